/*
 * Tests the SQLite wrapper against real database files: typed column reads must refuse a value of
 * the wrong storage class, range or encoding, and failed calls must return SQLite's own message. A
 * table of SQL literals is selected one at a time and read back through `reads`.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "offline/index/sqlite.hpp"
#include "support.hpp"

namespace sql = app::offline::sqlite;

namespace {

enum class read_as { text, optional_text, flag, u32, i64, optional_i64 };

// Reads column 0 of the current row, so a step must have produced one. Only acceptance is
// reported, which means that an optional read of NULL counts as success.
bool reads(sql::statement &s, read_as how) {
  switch (how) {
    case read_as::text:
      return s.text(0).has_value();
    case read_as::optional_text:
      return s.optional_text(0).has_value();
    case read_as::flag:
      return s.flag(0).has_value();
    case read_as::u32:
      return s.u32(0).has_value();
    case read_as::i64:
      return s.i64(0).has_value();
    case read_as::optional_i64:
      return s.optional_i64(0).has_value();
  }
  return false;
}

}  // namespace

TEST(SqliteTypedReads, AcceptOnlyTheirStorageClassAndRange) {
  test::temp_dir dir;
  auto db = sql::database::open(dir / "t.sqlite", {.flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE});
  ASSERT_TRUE(db.has_value()) << db.error();
  // The literal sets the storage class: '1' is text, 1.0 a real and X'41' a blob. 4294967296 is
  // 2^32, one past the u32 range, and 2 is accepted as a flag although it is neither 0 nor 1. CAST
  // keeps a blob's bytes, which is how malformed UTF-8 gets into a text value.
  struct {
    const char *value;
    read_as how;
    bool ok;
  } const cases[] = {
      // NULL only where the read is optional
      {"NULL", read_as::text, false},
      {"NULL", read_as::flag, false},
      {"NULL", read_as::u32, false},
      {"NULL", read_as::i64, false},
      {"NULL", read_as::optional_text, true},
      {"NULL", read_as::optional_i64, true},
      // no conversions between storage classes
      {"'1'", read_as::flag, false},
      {"'7'", read_as::i64, false},
      {"7", read_as::text, false},
      {"7", read_as::optional_text, false},
      {"1.0", read_as::flag, false},
      {"1.0", read_as::optional_i64, false},
      {"X'41'", read_as::text, false},
      // ranges and encodings
      {"0", read_as::u32, true},
      {"4294967295", read_as::u32, true},
      {"4294967296", read_as::u32, false},
      {"-1", read_as::u32, false},
      {"-9223372036854775808", read_as::i64, true},
      {"2", read_as::flag, true},
      {"'آهنگ'", read_as::text, true},
      {"CAST(X'C0AF' AS TEXT)", read_as::text, false},             // overlong
      {"CAST(X'EDA080' AS TEXT)", read_as::optional_text, false},  // a surrogate
      {"CAST(X'E282' AS TEXT)", read_as::text, false},             // cut short
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.value) + " as " + std::to_string(static_cast<int>(c.how)));
    auto stmt = db->prepare(std::string("SELECT ") + c.value);
    ASSERT_TRUE(stmt.has_value()) << stmt.error();
    auto row = stmt->step();
    // Both parts matter: the step must succeed, and it must yield a row.
    ASSERT_TRUE(row.has_value() && *row);
    EXPECT_EQ(reads(*stmt, c.how), c.ok);
  }
}

TEST(SqliteStatements, FailuresCarrySqlitesMessage) {
  test::temp_dir dir;
  auto db = sql::database::open(dir / "t.sqlite", {.flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE});
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(db->prepare("SELEKT 1").error(), "near \"SELEKT\": syntax error");
  ASSERT_TRUE(db->exec("CREATE TABLE t (v TEXT NOT NULL)").has_value());
  auto insert = db->prepare("INSERT INTO t (v) VALUES (?1)");
  ASSERT_TRUE(insert.has_value());
  // Binding NULL works; the constraint is enforced when the statement runs.
  ASSERT_TRUE(insert->bind_optional_text(1, std::nullopt).has_value());
  EXPECT_EQ(insert->run().error(), "NOT NULL constraint failed: t.v");
  EXPECT_FALSE(insert->bind_text(2, "x").has_value());  // no ?2
  // The parent folder does not exist and the create flag is absent, so there is nothing to open.
  EXPECT_FALSE(
      sql::database::open(dir / "missing" / "t.sqlite", {.flags = SQLITE_OPEN_READWRITE}).has_value());
}
