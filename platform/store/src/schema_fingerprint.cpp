/*
 * Works out what a store's schema should be at each version and compares live stores with it. The
 * expected schemas come from replaying the catalogue's SQL in an in-memory database, and are kept
 * in one slot guarded by a mutex. Because the replay is costly, verify_schema_at_version first
 * tries a shortcut for the latest version: if the catalogue and the live schema both match
 * recorded digests, nothing is replayed. Otherwise compare_schema goes through the objects one by
 * one.
 */
#include "kova/store/schema_fingerprint.h"

#include <array>
#include <memory>
#include <mutex>

#include "kova/base/try.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/task_schema/schema.h"
#include "store_sql.h"

namespace kova::store {
namespace {

using sql::mapped;

std::expected<Connection, StoreFailure> reference_database() {
  auto db = Connection::open_in_memory();
  if (!db) return std::unexpected(StoreFailure::Invalid);
  if (!db->execute_batch("PRAGMA foreign_keys = ON;")) {
    return std::unexpected(StoreFailure::Invalid);
  }
  return std::move(*db);
}

// Any failure of a build is `Invalid`: a program that cannot replay its own
// catalogue cannot vouch for any store.
std::expected<std::vector<Schema>, StoreFailure> build_schemas(
    std::span<const Migration> migrations) {
  Connection db = TRY(reference_database());
  std::vector<Schema> schemas;
  for (const Migration& m : migrations) {
    // Only the entry's SQL is replayed, not its hooks, so a hook that changed the schema would
    // make real stores differ from this result. schemas[v - 1] is the state after version v.
    if (!db.execute_batch(m.sql)) return std::unexpected(StoreFailure::Invalid);
    auto objects = sql::read_schema_objects(db);
    if (!objects) return std::unexpected(StoreFailure::Invalid);
    schemas.push_back(std::move(*objects));
  }
  return schemas;
}

// Each field ends in a zero so that neighbours cannot run together; the version is written
// big-endian, 258 as 00 00 01 02.
base::Sha256Digest digest_of_catalogue(std::span<const Migration> migrations) {
  base::Sha256 digest;
  const std::string_view zero("\0", 1);
  for (const Migration& m : migrations) {
    const std::array<std::uint8_t, 4> version = {
        static_cast<std::uint8_t>(m.version >> 24), static_cast<std::uint8_t>(m.version >> 16),
        static_cast<std::uint8_t>(m.version >> 8), static_cast<std::uint8_t>(m.version)};
    digest.update(version);
    digest.update(zero);
    digest.update(m.name);
    digest.update(zero);
    digest.update(m.sql);
    digest.update(zero);
  }
  return std::move(digest).finish();
}

}  // namespace

base::Sha256Digest catalogue_digest(std::span<const Migration> migrations) {
  // The program's own catalogue does not change while it runs: its digest
  // is taken once.
  const std::span<const Migration> own = catalogue();
  // A match needs the same address and length, so a copy or a leading part of the own catalogue is
  // hashed afresh.
  if (migrations.data() == own.data() && migrations.size() == own.size()) {
    static const base::Sha256Digest digest = digest_of_catalogue(own);
    return digest;
  }
  return digest_of_catalogue(migrations);
}

// Object order and exact text both count, so two schemas that differ only in spacing get different
// digests.
base::Sha256Digest schema_digest(std::span<const sql::SchemaObject> schema) {
  base::Sha256 digest;
  const std::string_view zero("\0", 1);
  for (const sql::SchemaObject& object : schema) {
    for (const std::string* text : {&object.type, &object.name, &object.tbl_name, &object.sql}) {
      digest.update(*text);
      digest.update(zero);
    }
  }
  return std::move(digest).finish();
}

// False means only that the shortcut does not apply, not that the store is wrong; callers then
// fall back to the replayed schemas. A catalogue that no longer matches the recorded digest takes
// that slower way each time.
std::expected<bool, StoreFailure> schema_is_recorded_latest(Connection& db,
                                                            std::span<const Migration> migrations) {
  const RecordedSchema recorded = recorded_schema();
  if (catalogue_digest(migrations) != recorded.catalogue) return false;
  const Schema live = TRY(sql::read_schema_objects(db));
  return schema_digest(live) == recorded.latest_schema;
}

namespace {

// The expected schemas of this process, with the digest of the catalogue
// they were built from; a failed build stays failed.
struct BuiltSchemas {
  base::Sha256Digest catalogue;
  std::expected<std::vector<Schema>, StoreFailure> schemas;
};
std::mutex built_mutex;
std::unique_ptr<const BuiltSchemas> built;  // guarded by built_mutex

}  // namespace

// The first catalogue asked for fills the one slot, and a different one gets an error until
// forget_expected_schemas. The lock is held during the build, so a second thread waits and then
// shares the result. The returned span points into the slot and must not be used after it is
// forgotten.
std::expected<std::span<const Schema>, StoreFailure> expected_schemas(
    std::span<const Migration> migrations) {
  const base::Sha256Digest digest = catalogue_digest(migrations);
  std::lock_guard lock(built_mutex);
  if (!built) {
    built = std::make_unique<const BuiltSchemas>(BuiltSchemas{digest, build_schemas(migrations)});
  }
  if (!built->schemas) return std::unexpected(built->schemas.error());
  // Schemas of another catalogue vouch for no store of this one.
  if (built->catalogue != digest) return std::unexpected(StoreFailure::Invalid);
  return std::span<const Schema>(*built->schemas);
}

void forget_expected_schemas() {
  std::lock_guard lock(built_mutex);
  built.reset();
}

std::expected<void, StoreFailure> verify_schema_at_version(Connection& db,
                                                           std::span<const Migration> migrations,
                                                           std::uint32_t version) {
  // The recorded digest covers only the last version, so an intermediate one, such as 3 of 5,
  // needs the replayed schemas and is compared with schemas[2].
  if (version != 0 && version == migrations.size() &&
      TRY(schema_is_recorded_latest(db, migrations))) {
    return {};
  }
  const std::span<const Schema> schemas = TRY(expected_schemas(migrations));
  if (version == 0 || version > schemas.size()) return std::unexpected(StoreFailure::Invalid);
  return compare_schema(db, schemas[version - 1]);
}

// Built once per process, and a failure is kept too. schema_migrations is left out because
// classify_store treats a store that has this table as managed, not legacy.
std::expected<Schema, StoreFailure> legacy_fingerprint() {
  static const std::expected<Schema, StoreFailure> fingerprint =
      []() -> std::expected<Schema, StoreFailure> {
    Connection db = TRY(reference_database());
    if (!db.execute_batch(schema_sql::wave_one_baseline())) {
      return std::unexpected(StoreFailure::Invalid);
    }
    auto objects = sql::read_schema_objects(db);
    if (!objects) return std::unexpected(StoreFailure::Invalid);
    std::erase_if(*objects,
                  [](const sql::SchemaObject& o) { return o.name == "schema_migrations"; });
    return std::move(*objects);
  }();
  return fingerprint;
}

// Compares by position, so both lists must come in the same order; a missing or extra object
// already shows in the sizes.
std::expected<void, StoreFailure> compare_schema(Connection& db,
                                                 std::span<const sql::SchemaObject> expected) {
  const Schema live = TRY(sql::read_schema_objects(db));
  if (live.size() != expected.size()) return std::unexpected(StoreFailure::Invalid);
  for (std::size_t i = 0; i < live.size(); ++i) {
    const sql::SchemaObject& a = live[i];
    const sql::SchemaObject& b = expected[i];
    if (a.type != b.type || a.name != b.name || a.tbl_name != b.tbl_name) {
      return std::unexpected(StoreFailure::Invalid);
    }
    // The same text has the same tokens; SQLite keeps a schema's text as it
    // was created, so only a store whose text differs is read token by token.
    if (a.sql == b.sql) continue;
    if (TRY(sql::sql_token_digest(a.sql)) != TRY(sql::sql_token_digest(b.sql))) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  return {};
}

// Wants all three tables or none: a count of 0 passes, 1 or 2 is Invalid, and 3 leads to a
// comparison with the reference SQL.
std::expected<void, StoreFailure> verify_knowledge_tables_v5(Connection& db) {
  constexpr std::array<std::string_view, 3> kTables = {"knowledge_notes", "knowledge_note_versions",
                                                       "memory_episodes"};
  const std::int64_t count = TRY(sql::count_named_objects(db, kTables));
  if (count == 0) return {};
  if (count != 3) return std::unexpected(StoreFailure::Invalid);
  const std::string_view reference[] = {schema_sql::knowledge_memory_local_records()};
  return sql::matches_reference(db, reference, kTables);
}

// The tables decide first, whatever the version says. Without them, versions 0 to 3 answer false,
// while 4 or a negative value is Invalid.
std::expected<bool, StoreFailure> task_schema_is_v4(Connection& db) {
  if (TRY(task_schema::v4_tables_exist(db))) return true;
  sql::Statement version = TRY(mapped(db.prepare("PRAGMA user_version")));
  TRY(mapped(version.step_row()));
  const std::int64_t value = TRY(mapped(version.column_int64(0)));
  if (!std::in_range<std::uint32_t>(value) || value > 3) {
    return std::unexpected(StoreFailure::Invalid);
  }
  return false;
}

}  // namespace kova::store
