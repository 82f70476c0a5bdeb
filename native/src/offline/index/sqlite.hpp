#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A thin RAII layer over the SQLite C API: one owner per connection and per prepared
// statement, failures as SQLite's own message text, and strict typed column reads (a
// value of another storage class is an error, never a silent conversion). Values only
// ever reach SQL as bound parameters; there is no way here to splice one into SQL text.
namespace app::offline::sqlite {

template <class T = void>
using result = std::expected<T, std::string>;

class statement {
public:
  statement() = default;
  statement(statement &&other) noexcept;
  statement &operator=(statement &&other) noexcept;
  statement(const statement &) = delete;
  statement &operator=(const statement &) = delete;
  ~statement();

  // Parameters are numbered from 1 (?1, ?2, ...). Texts are copied.
  [[nodiscard]] result<> bind_text(int index, std::string_view value);
  [[nodiscard]] result<> bind_optional_text(int index, const std::optional<std::string> &value);
  [[nodiscard]] result<> bind_int(int index, std::int64_t value);
  [[nodiscard]] result<> bind_optional_int(int index, std::optional<std::int64_t> value);
  [[nodiscard]] result<> bind_real(int index, double value);

  // true: a row is ready for the column reads; false: the statement has finished.
  [[nodiscard]] result<bool> step();
  // Steps to the end, ignoring any rows, then resets for the next use.
  [[nodiscard]] result<> run();
  // Ready to run again; bindings are kept until they are bound anew.
  void reset() noexcept;

  // Strict reads of column `column` (from 0) of the current row.
  [[nodiscard]] result<std::string> text(int column) const;                          // TEXT, valid UTF-8
  [[nodiscard]] result<std::optional<std::string>> optional_text(int column) const;  // NULL or TEXT
  [[nodiscard]] result<bool> flag(int column) const;                                 // INTEGER
  [[nodiscard]] result<std::uint32_t> u32(int column) const;                         // INTEGER 0 .. 2^32 - 1
  [[nodiscard]] result<std::int64_t> i64(int column) const;                          // INTEGER
  [[nodiscard]] result<std::optional<std::int64_t>> optional_i64(int column) const;  // NULL or INTEGER

private:
  friend class database;
  explicit statement(sqlite3_stmt *stmt) : m_stmt(stmt) {}
  [[nodiscard]] std::string last_error() const;
  [[nodiscard]] std::string type_error(int column, std::string_view expected) const;
  [[nodiscard]] result<> bound(int rc) const;

  sqlite3_stmt *m_stmt = nullptr;
};

struct open_options {
  int flags = 0;               // SQLITE_OPEN_* flags
  int busy_timeout_ms = 0;     // how long to wait for another connection's lock
  bool extended_codes = true;  // report extended result codes
};

class database {
public:
  database() = default;
  database(database &&other) noexcept;
  database &operator=(database &&other) noexcept;
  database(const database &) = delete;
  database &operator=(const database &) = delete;
  ~database();

  // Opens (and per `flags` creates) the database file. The path is made absolute first,
  // so it can never be read as a "file:" address when URI names are enabled.
  [[nodiscard]] static result<database> open(const std::filesystem::path &path, const open_options &options);

  // Runs fixed SQL text: one statement or a batch. Never pass text that holds a value.
  [[nodiscard]] result<> exec(const char *sql);
  [[nodiscard]] result<statement> prepare(std::string_view sql);
  // True while a transaction is open on this connection.
  [[nodiscard]] bool in_transaction() const noexcept;

private:
  explicit database(sqlite3 *db) : m_db(db) {}
  [[nodiscard]] std::string last_error() const;

  sqlite3 *m_db = nullptr;
};

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
[[nodiscard]] bool valid_utf8(std::string_view text) noexcept;

}  // namespace app::offline::sqlite
