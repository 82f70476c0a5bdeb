/*
 * Owns SQLite connection and statement handles and turns failed calls into error texts. A database
 * opens the connection and prepares statements on it; a statement is then bound, stepped, read
 * column by column, and reset or destroyed. SQLite keeps only the latest error per connection, so
 * its message is copied straight after the failing call. Column reads check the storage class
 * before fetching, because SQLite would otherwise convert the value. A moved-from object holds a
 * null handle, which SQLite's finalize and close calls accept as a no-op.
 */
#include "offline/index/sqlite.hpp"

#include <sqlite3.h>

#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace app::offline::sqlite {
namespace {

std::string_view storage_class(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    case SQLITE_NULL:
      return "NULL";
    default:
      return "an unknown storage class";
  }
}

}  // namespace

// Decodes one code point per round and checks both its byte pattern and its value. Empty text is
// valid.
bool valid_utf8(std::string_view text) noexcept {
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const auto *end = p + text.size();
  while (p < end) {
    // Most stored text is ASCII: eight bytes at a time while none has its top bit set.
    while (end - p >= 8) {
      // memcpy allows a read from any alignment, and the mask tests the top bit of all eight
      // bytes, so byte order does not matter. On a hit, the code below handles one character and
      // the outer loop tries whole words again.
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // `extra` is the number of continuation bytes, and `min` the smallest code point that needs
    // this length. C0 80 decodes to 0, below 0x80, and is refused as overlong.
    std::size_t extra = 0;
    std::uint32_t code = 0;
    std::uint32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // Keeps the loop below inside the text: a lead byte E2 needs two more bytes, so with only two
    // bytes left in total, 2 <= 2 refuses it.
    if (static_cast<std::size_t>(end - p) <= extra) return false;
    for (std::size_t i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

// --- statement -------------------------------------------------------------------------

statement::statement(statement &&other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)) {}

statement &statement::operator=(statement &&other) noexcept {
  // Without this test, a self-assignment would finalize the handle and then keep using it.
  if (this != &other) {
    sqlite3_finalize(m_stmt);
    m_stmt = std::exchange(other.m_stmt, nullptr);
  }
  return *this;
}

statement::~statement() {
  sqlite3_finalize(m_stmt);
}

std::string statement::last_error() const {
  return sqlite3_errmsg(sqlite3_db_handle(m_stmt));
}

result<> statement::bound(int rc) const {
  if (rc != SQLITE_OK) return std::unexpected(last_error());
  return {};
}

result<> statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may end
  // before step().
  return bound(sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

result<> statement::bind_optional_text(int index, const std::optional<std::string> &value) {
  if (!value) return bound(sqlite3_bind_null(m_stmt, index));
  return bind_text(index, *value);
}

result<> statement::bind_int(int index, std::int64_t value) {
  return bound(sqlite3_bind_int64(m_stmt, index, value));
}

result<> statement::bind_optional_int(int index, std::optional<std::int64_t> value) {
  if (!value) return bound(sqlite3_bind_null(m_stmt, index));
  return bind_int(index, *value);
}

result<> statement::bind_real(int index, double value) {
  return bound(sqlite3_bind_double(m_stmt, index, value));
}

result<bool> statement::step() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is copied before the reset, which leaves the statement ready for another run after
  // a failure. A finished statement is not reset here; that is left to run() or the caller.
  std::string message = last_error();
  sqlite3_reset(m_stmt);
  return std::unexpected(std::move(message));
}

result<> statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
  }
  // SQLite refuses new bindings on a statement that has been stepped and not reset. The error path
  // needs no reset, as step() has already done it.
  sqlite3_reset(m_stmt);
  return {};
}

void statement::reset() noexcept {
  sqlite3_reset(m_stmt);
}

std::string statement::type_error(int column, std::string_view expected) const {
  const char *name = sqlite3_column_name(m_stmt, column);
  return fmt::format("column {} ({}): expected {}, found {}", column, name ? name : "?", expected,
                     storage_class(sqlite3_column_type(m_stmt, column)));
}

result<std::string> statement::text(int column) const {
  if (sqlite3_column_type(m_stmt, column) != SQLITE_TEXT) return std::unexpected(type_error(column, "TEXT"));
  // The text is fetched before its byte count, so the count belongs to the UTF-8 form. Using the
  // count rather than a terminator keeps embedded zero bytes.
  const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
  std::string value(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
  if (!valid_utf8(value)) {
    return std::unexpected(
        fmt::format("column {} ({}): text is not valid UTF-8", column, sqlite3_column_name(m_stmt, column)));
  }
  return value;
}

result<std::optional<std::string>> statement::optional_text(int column) const {
  const int type = sqlite3_column_type(m_stmt, column);
  if (type == SQLITE_NULL) return std::optional<std::string>{};
  if (type != SQLITE_TEXT) return std::unexpected(type_error(column, "NULL or TEXT"));
  auto value = text(column);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<std::string>(std::move(*value));
}

result<std::int64_t> statement::i64(int column) const {
  if (sqlite3_column_type(m_stmt, column) != SQLITE_INTEGER) {
    return std::unexpected(type_error(column, "INTEGER"));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, column));
}

result<std::optional<std::int64_t>> statement::optional_i64(int column) const {
  const int type = sqlite3_column_type(m_stmt, column);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>{};
  if (type != SQLITE_INTEGER) return std::unexpected(type_error(column, "NULL or INTEGER"));
  return std::optional<std::int64_t>(sqlite3_column_int64(m_stmt, column));
}

// Any nonzero integer is true, so 2 and -1 are too; NULL is an error, not false.
result<bool> statement::flag(int column) const {
  auto value = i64(column);
  if (!value) return std::unexpected(std::move(value.error()));
  return *value != 0;
}

result<std::uint32_t> statement::u32(int column) const {
  auto value = i64(column);
  if (!value) return std::unexpected(std::move(value.error()));
  // The limit is widened to 64 bits so that the comparison stays signed: 4294967295 passes,
  // 4294967296 and -1 are refused.
  if (*value < 0 || *value > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
    return std::unexpected(
        fmt::format("column {} ({}): integer {} is out of range for an unsigned 32-bit number", column,
                    sqlite3_column_name(m_stmt, column), *value));
  }
  return static_cast<std::uint32_t>(*value);
}

// --- database --------------------------------------------------------------------------

database::database(database &&other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

database &database::operator=(database &&other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(m_db);
    m_db = std::exchange(other.m_db, nullptr);
  }
  return *this;
}

database::~database() {
  // The v2 close waits for statements that are still alive: the connection is freed once the last
  // of them is finalized, so a statement may outlive its database object.
  sqlite3_close_v2(m_db);
}

std::string database::last_error() const {
  return sqlite3_errmsg(m_db);
}

result<database> database::open(const std::filesystem::path &path, const open_options &options) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(ec.message());
  sqlite3 *raw = nullptr;
  const int rc = sqlite3_open_v2(absolute.c_str(), &raw, options.flags, nullptr);
  database db(raw);  // owns the handle even when the open failed
  if (rc != SQLITE_OK) {
    // The handle is null when SQLite could not allocate it; then only the return code can supply a
    // message.
    return std::unexpected(raw ? std::string(sqlite3_errmsg(raw)) : std::string(sqlite3_errstr(rc)));
  }
  sqlite3_extended_result_codes(raw, options.extended_codes ? 1 : 0);
  // With 0 or less no busy handler is set here, so the connection does not wait for a lock through
  // one.
  if (options.busy_timeout_ms > 0) {
    if (sqlite3_busy_timeout(raw, options.busy_timeout_ms) != SQLITE_OK)
      return std::unexpected(db.last_error());
  }
  return db;
}

result<> database::exec(const char *sql) {
  char *message = nullptr;
  const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // SQLite allocates the message, so it is copied first and then released with sqlite3_free, which
  // accepts null.
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return std::unexpected(std::move(text));
}

result<statement> database::prepare(std::string_view sql) {
  sqlite3_stmt *raw = nullptr;
  // The length is passed because the view need not end in a zero byte. Only the first statement in
  // the text is compiled, and the rest is ignored.
  const int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  statement stmt(raw);
  if (rc != SQLITE_OK) return std::unexpected(last_error());
  // Blank or comment-only SQL compiles without an error but yields no handle; failing here keeps a
  // null statement from reaching the caller.
  if (raw == nullptr) return std::unexpected(std::string("no statement in the SQL text"));
  return stmt;
}

bool database::in_transaction() const noexcept {
  // SQLite turns autocommit off from BEGIN until the commit or rollback, so 0 means an open
  // transaction. The null test covers a default-constructed or moved-from database.
  return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0;
}

}  // namespace app::offline::sqlite
