// A connection's schema as a list of objects, and a layout-blind digest of
// SQL text for comparing two schemas.
//
//   std::vector<SchemaObject> mine = TRY(read_schema_objects(db));
//   base::Sha256Digest d = TRY(sql_token_digest(mine[0].sql));
//
// Two SQL texts that differ only in white space between tokens have the same
// tokens and digest; a change inside a quoted or bracketed token, of letter
// case or of punctuation changes them.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/sha.h"
#include "kova/sql/error.h"

namespace kova::sql {

class Connection;

// One row of sqlite_schema.
struct SchemaObject {
  std::string type;
  std::string name;
  std::string tbl_name;
  std::string sql;

  friend bool operator==(const SchemaObject&, const SchemaObject&) = default;
};

// Every object of `db`'s main schema that has SQL text and whose name is not
// LIKE 'sqlite_%' (so SQLite's automatic indexes are left out), ordered by
// type, then name. SQLite failures are mapped.
[[nodiscard]] std::expected<std::vector<SchemaObject>, StoreFailure> read_schema_objects(
    Connection& db);

// The objects with SQL text whose tbl_name is one of `tables` (tables,
// their indexes and triggers), ordered by type, then name.
[[nodiscard]] std::expected<std::vector<SchemaObject>, StoreFailure> table_schema_objects(
    Connection& db, std::span<const std::string_view> tables);

// The tokens of an SQL text, each a slice of it:
// - Unicode white space separates tokens and is dropped;
// - ', " and ` open a quoted token that runs to the matching closing quote
//   (a doubled quote inside stays and does not close it);
// - "[" opens a token that runs to the next "]";
// - a run of ASCII letters, digits, "_" and "$" is one token (case kept);
// - any other character is a token of its own.
// `Invalid` for an unclosed quote or bracket, or text that is not UTF-8.
[[nodiscard]] std::expected<std::vector<std::string_view>, StoreFailure> sql_tokens(
    std::string_view sql);

// SHA-256 over the tokens in order, each as its byte length (8 bytes,
// big-endian) followed by its bytes. Failures as sql_tokens.
[[nodiscard]] std::expected<base::Sha256Digest, StoreFailure> sql_token_digest(
    std::string_view sql);

// Whether a group of tables exists: none of them, or all of them.
enum class TablePresence : std::uint8_t {
  None,
  All,
};

// Counts the tables of `tables` that exist (one query, names bound): none or
// all of them; some but not all is `Invalid`.
[[nodiscard]] std::expected<TablePresence, StoreFailure> tables_present(
    Connection& db, std::span<const std::string_view> tables);

// The number of schema objects of any type whose name is one of `names`.
[[nodiscard]] std::expected<std::int64_t, StoreFailure> count_named_objects(
    Connection& db, std::span<const std::string_view> names);

// Success when `sql` prepares on `db` (it is never run): the zero-row
// selects with which schema hooks prove that columns exist. The mapped
// failure otherwise.
[[nodiscard]] std::expected<void, StoreFailure> prepares(Connection& db, std::string_view sql);

// Success when none of `tables` that exist holds a row; `Invalid` when one
// does. A missing table counts as empty. The names must be the program's own
// table names: they are written into the query text, quoted.
[[nodiscard]] std::expected<void, StoreFailure> require_empty_tables(
    Connection& db, std::span<const std::string_view> tables);

// Runs `reference_sql` (batches, in order) in a fresh private in-memory
// database and compares, text for text and byte for byte, the objects with
// SQL text of `tables` there and in `db` (table_schema_objects). `Invalid` on
// any difference; failures to build the reference or read either side are
// mapped. Stored text differing only in white space is a difference here.
[[nodiscard]] std::expected<void, StoreFailure> matches_reference(
    Connection& db, std::span<const std::string_view> reference_sql,
    std::span<const std::string_view> tables);

}  // namespace kova::sql
