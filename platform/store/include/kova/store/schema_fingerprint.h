// Proofs that a store's schema is exactly what the program's migrations make.
//
//   TRY(verify_schema_at_version(db, catalogue(), 12));
//
// The expected schema of every version is built once per process by
// replaying the catalogue in a private in-memory database; stored SQL is
// compared by its tokens, so layout does not matter but every other byte does.
// The program's own catalogue comes with the digest of the schema its
// replay makes at the latest version: a store whose schema has exactly that
// digest is verified at that version without the replay.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kova/base/sha.h"
#include "kova/sql/schema.h"
#include "kova/store/migration.h"

namespace kova::store {

using Schema = std::vector<sql::SchemaObject>;

// SHA-256 over the entries: version (4 bytes big-endian), 0, name, 0, sql, 0.
[[nodiscard]] base::Sha256Digest catalogue_digest(std::span<const Migration> migrations);

// SHA-256 over the objects in order: type, 0, name, 0, tbl_name, 0, sql, 0.
[[nodiscard]] base::Sha256Digest schema_digest(std::span<const sql::SchemaObject> schema);

// The digests of the program's catalogue and of the schema its replay makes
// at the latest version, as the catalogue records them beside its entries.
struct RecordedSchema {
  base::Sha256Digest catalogue;
  base::Sha256Digest latest_schema;
};
[[nodiscard]] RecordedSchema recorded_schema();

// True when `migrations` is the catalogue recorded_schema() describes and
// the live schema's digest is its latest schema's: the store's schema is
// then the catalogue's at its latest version, byte for byte.
[[nodiscard]] std::expected<bool, StoreFailure> schema_is_recorded_latest(
    Connection& db, std::span<const Migration> migrations);

// The schema after migrations 1..v for every v (element v-1), built once per
// process from the first catalogue asked for; a failed build is `Invalid`
// for good, and so is any other catalogue.
[[nodiscard]] std::expected<std::span<const Schema>, StoreFailure> expected_schemas(
    std::span<const Migration> migrations);

// Drops the built expected schemas, so that the next catalogue asked for is
// built. Only for tests that stand for an older program with a prefix of the
// catalogue; no span expected_schemas gave may be in use.
void forget_expected_schemas();

// The live schema equals the expected schema of `version`; at the latest
// version a schema_is_recorded_latest store passes without the replay.
[[nodiscard]] std::expected<void, StoreFailure> verify_schema_at_version(
    Connection& db, std::span<const Migration> migrations, std::uint32_t version);

// What migration 1 makes in an empty database, without `schema_migrations`:
// the schema a program older than the catalogue left behind.
[[nodiscard]] std::expected<Schema, StoreFailure> legacy_fingerprint();

// Same objects in the same order, type, name and tbl_name byte-equal and the
// SQL token digests equal; else `Invalid`.
[[nodiscard]] std::expected<void, StoreFailure> compare_schema(
    Connection& db, std::span<const sql::SchemaObject> expected);

// Schema hook of migration 5: no object named like the three knowledge
// tables, or exactly three whose objects equal, byte for byte, what
// migration 5 makes; else `Invalid`.
[[nodiscard]] std::expected<void, StoreFailure> verify_knowledge_tables_v5(Connection& db);

// True when the task tables are at their version-4 form; false before it;
// `Invalid` when the store claims version 4 or later without them.
[[nodiscard]] std::expected<bool, StoreFailure> task_schema_is_v4(Connection& db);

}  // namespace kova::store
