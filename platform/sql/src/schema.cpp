/*
 * Reads and checks the layout of a database through its sqlite_schema table. Objects can be
 * listed, counted, reduced to a digest of their SQL tokens, or compared with a reference layout
 * built in memory. Table names are bound as parameters where SQL allows it and quoted as
 * identifiers where it does not. A layout that is not as required is reported as Invalid, while
 * SQLite's own errors pass through `mapped`.
 */
#include "kova/sql/schema.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "kova/base/try.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"

namespace kova::sql {
namespace {

// Expects the columns type, name, tbl_name and sql in that order. Both callers filter out rows
// with a NULL sql, such as automatic indexes, because column_text fails on NULL.
std::expected<std::vector<SchemaObject>, StoreFailure> read_objects(Statement& statement) {
  std::vector<SchemaObject> objects;
  while (TRY(mapped(statement.step()))) {
    SchemaObject object;
    object.type = TRY(mapped(statement.column_text(0)));
    object.name = TRY(mapped(statement.column_text(1)));
    object.tbl_name = TRY(mapped(statement.column_text(2)));
    object.sql = TRY(mapped(statement.column_text(3)));
    objects.push_back(std::move(object));
  }
  return objects;
}

// ASCII only: any other letter ends a word and becomes a token by itself.
bool is_word_character(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
         c == U'_' || c == U'$';
}

}  // namespace

std::expected<std::vector<SchemaObject>, StoreFailure> read_schema_objects(Connection& db) {
  Statement statement = TRY(
      mapped(db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_schema "
                        "WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' ORDER BY type, name")));
  return read_objects(statement);
}

// Matching on tbl_name brings in the indexes and triggers of a table along with the table. The
// fixed order lets two databases' lists be compared item by item.
std::expected<std::vector<SchemaObject>, StoreFailure> table_schema_objects(
    Connection& db, std::span<const std::string_view> tables) {
  if (tables.empty()) return std::vector<SchemaObject>();
  // Only "?" placeholders are joined into the text; the names are bound.
  std::string sql = "SELECT type, name, tbl_name, sql FROM sqlite_schema WHERE tbl_name IN (";
  for (std::size_t i = 0; i < tables.size(); ++i) sql += i == 0 ? "?" : ", ?";
  sql += ") AND sql IS NOT NULL ORDER BY type, name";
  Statement statement = TRY(mapped(db.prepare(sql)));
  TRY(mapped(statement.bind_all(tables)));
  return read_objects(statement);
}

// Splits SQL into words, quoted pieces and single characters, and drops the white space between
// them: CREATE TABLE t(a) gives CREATE, TABLE, t, (, a and ). The tokens are views into `sql`,
// which must outlive them. Comments get no special treatment, so their characters become tokens as
// well.
std::expected<std::vector<std::string_view>, StoreFailure> sql_tokens(std::string_view sql) {
  if (!base::utf8::is_valid(sql)) return std::unexpected(StoreFailure::Invalid);
  std::vector<std::string_view> tokens;
  const base::utf8::Scalars scalars(sql);
  auto it = scalars.begin();
  const auto end = scalars.end();
  while (it != end) {
    const char32_t c = *it;
    const std::size_t start = it.offset();
    if (base::unicode::is_white_space(c)) {
      ++it;
      continue;
    }
    // A quoted piece is one token with its quotes, so white space inside it is kept. In 'it''s'
    // the doubled quote does not end the token; brackets have no such escape and end at the first
    // ].
    if (c == U'\'' || c == U'"' || c == U'`' || c == U'[') {
      const char32_t close = c == U'[' ? U']' : c;
      const bool doubling = c != U'[';
      ++it;
      for (;;) {
        // The text ended inside a quoted piece.
        if (it == end) return std::unexpected(StoreFailure::Invalid);
        const char32_t d = *it;
        ++it;
        if (d != close) continue;
        if (doubling && it != end && *it == close) {
          ++it;  // a doubled quote stays in the token
          continue;
        }
        break;
      }
      tokens.push_back(sql.substr(start, it.offset() - start));
      continue;
    }
    ++it;
    if (is_word_character(c)) {
      while (it != end && is_word_character(*it)) ++it;
    }
    tokens.push_back(sql.substr(start, it.offset() - start));
  }
  return tokens;
}

// Two texts that differ only in white space between tokens get the same digest; a change of letter
// case or quoting changes it.
std::expected<base::Sha256Digest, StoreFailure> sql_token_digest(std::string_view sql) {
  const std::vector<std::string_view> tokens = TRY(sql_tokens(sql));
  base::Sha256 digest;
  for (const std::string_view token : tokens) {
    std::array<std::uint8_t, 8> length{};
    std::uint64_t n = token.size();
    // Writes the size as eight bytes, highest first: 300 ends in 0x01 0x2C. With the length in
    // front, the tokens ab, c and a, bc hash differently although their joined bytes are equal.
    for (std::size_t i = length.size(); i-- > 0; n >>= 8) length[i] = static_cast<std::uint8_t>(n);
    digest.update(length);
    digest.update(token);
  }
  return std::move(digest).finish();
}

namespace {

// "?, ?, ?" for n parameters; only placeholders are joined into query text.
std::string placeholders(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += i == 0 ? "?" : ", ?";
  return text;
}

// `condition` is either empty or ends in AND, since the name test follows it directly.
std::expected<std::int64_t, StoreFailure> count_where_name_in(
    Connection& db, std::string_view condition, std::span<const std::string_view> names) {
  std::string sql = "SELECT count(*) FROM sqlite_schema WHERE ";
  sql += condition;
  sql += "name IN (" + placeholders(names.size()) + ")";
  Statement statement = TRY(mapped(db.prepare(sql)));
  TRY(mapped(statement.bind_all(names)));
  TRY(mapped(statement.step_row()));
  return mapped(statement.column_int64(0));
}

}  // namespace

// Some tables without the others is Invalid, not a third kind of presence. The names must be
// distinct: one existing table listed twice counts 1 against a size of 2 and is reported as
// Invalid. An empty list counts as All.
std::expected<TablePresence, StoreFailure> tables_present(
    Connection& db, std::span<const std::string_view> tables) {
  if (tables.empty()) return TablePresence::All;
  const std::int64_t count = TRY(count_where_name_in(db, "type = 'table' AND ", tables));
  if (count == 0) return TablePresence::None;
  if (count == static_cast<std::int64_t>(tables.size())) return TablePresence::All;
  return std::unexpected(StoreFailure::Invalid);
}

// Counts objects of any type, so an index or trigger that holds a name counts as well as a table.
std::expected<std::int64_t, StoreFailure> count_named_objects(
    Connection& db, std::span<const std::string_view> names) {
  if (names.empty()) return 0;
  return count_where_name_in(db, "", names);
}

// Compiles the statement against the current schema and drops it without a step, so a missing
// table or column shows up but nothing runs.
std::expected<void, StoreFailure> prepares(Connection& db, std::string_view sql) {
  TRY(mapped(db.prepare(sql)));
  return {};
}

std::expected<void, StoreFailure> require_empty_tables(Connection& db,
                                                       std::span<const std::string_view> tables) {
  for (const std::string_view table : tables) {
    const std::string_view one[] = {table};
    // A table that does not exist counts as empty; querying it would fail in prepare instead.
    if (TRY(tables_present(db, one)) == TablePresence::None) continue;
    // An identifier cannot be a bound parameter, so the name is put in double quotes with inner
    // quotes doubled. EXISTS stops at the first row, so a large table costs no full scan.
    std::string sql = "SELECT EXISTS (SELECT 1 FROM \"";
    for (const char c : table) {
      sql += c;
      if (c == '"') sql += c;
    }
    sql += "\")";
    Statement statement = TRY(mapped(db.prepare(sql)));
    TRY(mapped(statement.step_row()));
    if (TRY(mapped(statement.column_int64(0))) != 0) return std::unexpected(StoreFailure::Invalid);
  }
  return {};
}

// Builds the reference layout by running its SQL in a private in-memory database, then compares
// what both databases hold for `tables`. An extra index or trigger on a listed table makes the
// lists differ. Tables outside the list are not looked at, and a listed name missing from both
// sides goes unnoticed.
std::expected<void, StoreFailure> matches_reference(Connection& db,
                                                    std::span<const std::string_view> reference_sql,
                                                    std::span<const std::string_view> tables) {
  Connection reference = TRY(mapped(Connection::open_in_memory()));
  for (const std::string_view batch : reference_sql) TRY(mapped(reference.execute_batch(batch)));
  const std::vector<SchemaObject> expected = TRY(table_schema_objects(reference, tables));
  const std::vector<SchemaObject> actual = TRY(table_schema_objects(db, tables));
  if (expected != actual) return std::unexpected(StoreFailure::Invalid);
  return {};
}

}  // namespace kova::sql
