// The migration catalogue and the runner that brings a store file to the
// latest version.
//
//   bool migrated = TRY(run_migrations(db));   // inside admission, once per start
//
// The catalogue is one ordered table of named migrations, each a frozen SQL
// batch with hooks. A run happens inside one "BEGIN IMMEDIATE" transaction:
// the file is recognised (empty, legacy wave-one, or managed), what it holds
// is proven to be exactly what the catalogue (or the legacy program) made,
// the missing migrations are applied and recorded with checksums, the file is
// stamped and checked, and only then committed. A file is either fully
// migrated or left as it was.
//
// File stamps: "PRAGMA user_version" is the last applied version;
// "PRAGMA application_id" is kApplicationId once a run has committed.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::store {

using sql::Connection;
using sql::StoreFailure;

// The version of the last catalogue entry.
inline constexpr std::uint32_t kLatestVersion = 35;
// The bytes "KOVA", most significant first.
inline constexpr std::uint32_t kApplicationId = 1263490625;
// The name of row 1 of a store adopted from the legacy wave-one form.
inline constexpr std::string_view kLegacyAdoptedName = "legacy_v0_adopted";

enum class StoreKind : std::uint8_t {
  Empty = 0,          // no tables
  LegacyWaveOne = 1,  // the three wave-one tables of a program older than the catalogue
  Managed = 2,        // has `schema_migrations`
};

// The same record for every hook of one run.
struct MigrationContext {
  std::uint32_t from_version = 0;    // user_version when the run began
  std::uint32_t target_version = 0;  // the latest version; equals from_version when only verifying
  StoreKind store_kind = StoreKind::Empty;

  friend bool operator==(const MigrationContext&, const MigrationContext&) = default;
};

// A hook runs on the store connection inside the run's transaction (only the
// schema hook called by verify_current_store runs outside one, reading).
using Hook = std::expected<void, StoreFailure> (*)(Connection& db, const MigrationContext& context);

struct Migration {
  std::uint32_t version;
  std::string_view name;
  std::string_view sql;
  Hook preflight;      // before the SQL
  Hook data_step;      // after the SQL, before the version is recorded
  Hook verify_schema;  // after the version is recorded and the whole schema matched
  Hook verify_data;    // last
  // The SQL fills a full-text table from rows already stored; the runner
  // runs it with a small page cache (run_migrations says why).
  bool fills_full_text = false;
  // The SQL builds an index over rows already stored, sorting them all; the
  // runner gives the sort the page cache's memory (run_migrations says how).
  bool builds_index = false;
};

// The 32 entries, in order.
[[nodiscard]] std::span<const Migration> catalogue();

// The hooks that do nothing, and the data check of migrations 5 to 32: the
// start-up semantic checks once user_version has reached the latest version,
// nothing before.
[[nodiscard]] std::expected<void, StoreFailure> no_op_hook(Connection& db,
                                                           const MigrationContext& context);
[[nodiscard]] std::expected<void, StoreFailure> verify_data_when_current(
    Connection& db, const MigrationContext& context);

// The registered modules' checks of the data migration `version` leaves
// (DomainTables::check_migrated, 0 for a legacy store being adopted), in the
// order of the domains; a domain with nothing registered checks nothing.
[[nodiscard]] std::expected<void, StoreFailure> verify_domain_data(Connection& db,
                                                                   std::uint32_t version);

// SHA-256 of (version as 4 bytes big-endian, 0, name, 0, sql), as 64
// lower-case hexadecimal characters.
[[nodiscard]] std::string migration_checksum(const Migration& migration);

// Takes catalogue_digest and migration_checksum of the program's own
// catalogue, which are taken once per process and answered from then on:
// a start may take them on another thread before it needs them.
void take_catalogue_digests();

// SHA-256 over the legacy fingerprint (each object's type, name, tbl_name and
// sql, each followed by a zero byte), as hexadecimal text.
[[nodiscard]] std::expected<std::string, StoreFailure> legacy_adoption_checksum();

// Brings the store to the last version of `migrations` (the catalogue, or in
// tests a prefix of it standing for an older program). True when a
// transaction was committed, false when the store was current and only
// verified. On failure nothing of the run remains in the file.
//
// The SQL of an entry that fills a full-text table or builds an index runs
// with the page cache held at 128 KiB, and the connection's own size is set
// again after it, also when it fails: within one statement SQLite keeps the
// table's pending terms in memory (up to about a megabyte of them, near
// twice that allocated), and so they take the room of the pages the cache
// gives up instead of adding to it. An index build sorts every row it
// indexes in one buffer (up to 250 pages' worth, then in temporary files
// SQLite maps to read back), which cannot be carved from the scattered
// pages: before its SQL the cache's changed pages are written into the
// transaction's log, where the commit would write them, and the memory of
// the pages the held size drops goes back to the system. What the store
// holds after the run does not depend on it.
[[nodiscard]] std::expected<bool, StoreFailure> run_migrations(
    Connection& db, std::span<const Migration> migrations = catalogue());

// A check that runs `verify` (unless empty) as its first step, in the
// sense that its failure decides over the check's own.
using CheckBeside = std::expected<void, StoreFailure> (*)(
    Connection& db, const std::function<std::expected<void, StoreFailure>(Connection&)>& verify);

// run_migrations, then `check` when the store was current, with the same
// result: the first failure in that order. A current store is checked while
// the catalogue's schemas are built on another thread (they are built once
// per process), and is verified as run_migrations verifies it by the check,
// beside its own steps.
[[nodiscard]] std::expected<void, StoreFailure> run_migrations_then_check(
    Connection& db, CheckBeside check, std::span<const Migration> migrations = catalogue());

// Reads only: the stamps, the recorded history and the schema of a store at
// `version`, and that entry's schema hook.
[[nodiscard]] std::expected<void, StoreFailure> verify_current_store(
    Connection& db, std::uint32_t version, std::span<const Migration> migrations = catalogue());

// The rows of `schema_migrations` are exactly the records of entries 1 to
// `version` (row 1 may be the legacy adoption record).
[[nodiscard]] std::expected<void, StoreFailure> verify_migration_records(
    Connection& db, std::uint32_t version, std::span<const Migration> migrations = catalogue());

}  // namespace kova::store
