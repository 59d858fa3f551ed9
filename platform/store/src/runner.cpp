/*
 * Brings a store up to the catalogue's latest version, or proves that it is already there.
 * run_migrations classifies the store inside one immediate transaction, verifies the starting
 * point, then applies the remaining entries, recording and verifying each before the next, and
 * commits after a final check. run_migrations_then_check chooses between that path and a read-only
 * verification handed to the caller's check. Both run check_catalogue first, since later code
 * indexes the catalogue by version minus one and calls hooks without null tests. Three marks must
 * agree: application_id, user_version and the rows of schema_migrations.
 */
#include <malloc.h>
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kova/base/hex.h"
#include "kova/base/sha.h"
#include "kova/base/try.h"
#include "kova/core/domain_registry.h"
#include "kova/sql/connection.h"
#include "kova/sql/schema.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/effects.h"
#include "kova/store/integrity.h"
#include "kova/store/migration.h"
#include "kova/store/schema_fingerprint.h"
#include "kova/task_schema/schema.h"

namespace kova::store {
namespace {

using sql::mapped;
using sql::Statement;

std::expected<std::int64_t, StoreFailure> pragma_int(Connection& db, std::string_view pragma) {
  Statement statement = TRY(mapped(db.prepare(pragma)));
  TRY(mapped(statement.step_row()));
  return mapped(statement.column_int64(0));
}

// The page cache, in KiB, an entry that fills a full-text table or builds
// an index runs with.
constexpr std::int64_t kHeldCacheKib = 128;

// Holds the connection's page cache at another size until restored or
// destroyed; the size it had is set again either way.
class CacheSizeHold {
 public:
  static std::expected<CacheSizeHold, StoreFailure> begin(Connection& db, std::int64_t kib) {
    const std::int64_t before = TRY(pragma_int(db, "PRAGMA cache_size"));
    // SQLite reads a negative cache_size as KiB and a positive one as pages, so 128 is sent as
    // -128. The old value goes back with its own sign, whichever unit it had.
    TRY(set(db, -kib));
    return CacheSizeHold(db, before);
  }
  CacheSizeHold(CacheSizeHold&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), before_(other.before_) {}
  CacheSizeHold(const CacheSizeHold&) = delete;
  CacheSizeHold& operator=(const CacheSizeHold&) = delete;
  CacheSizeHold& operator=(CacheSizeHold&&) = delete;
  ~CacheSizeHold() {
    if (db_ != nullptr) (void)set(*db_, before_);
  }

  // Reports a failed reset, which the destructor has to swallow. Clearing db_ first keeps the
  // destructor from setting the size again, and means this may be called only once, on an object
  // not moved from.
  std::expected<void, StoreFailure> restore() {
    Connection* db = std::exchange(db_, nullptr);
    return set(*db, before_);
  }

 private:
  CacheSizeHold(Connection& db, std::int64_t before) : db_(&db), before_(before) {}

  // Program integers only reach the text.
  static std::expected<void, StoreFailure> set(Connection& db, std::int64_t size) {
    return mapped(db.execute_batch("PRAGMA cache_size = " + std::to_string(size) + ";"));
  }

  Connection* db_;
  std::int64_t before_;
};

// Writes the cache's changed pages into the transaction's log (where the
// commit would write them) so that the pages above the held size can be
// dropped, drops them, and hands the freed memory back to the system: the
// sort's one large buffer cannot be carved from the scattered pages.
std::expected<void, StoreFailure> give_back_cache(Connection& db) {
  const int flushed = sqlite3_db_cacheflush(db.raw());
  if (flushed != SQLITE_OK) {
    return std::unexpected(
        sql::map_sqlite_error(sql::SqlError{sql::SqlErrorKind::Sqlite, flushed, -1, {}}));
  }
  (void)sqlite3_db_release_memory(db.raw());
#ifdef __GLIBC__
  (void)::malloc_trim(0);
#endif
  return {};
}

// The small cache is set before give_back_cache, so that the dropped pages do not pile up again to
// the old size while the index is built. If the SQL fails, TRY returns early and the destructor
// resets the cache.
std::expected<void, StoreFailure> run_sql(Connection& db, const Migration& entry) {
  if (!entry.fills_full_text && !entry.builds_index) return mapped(db.execute_batch(entry.sql));
  CacheSizeHold hold = TRY(CacheSizeHold::begin(db, kHeldCacheKib));
  if (entry.builds_index) TRY(give_back_cache(db));
  TRY(mapped(db.execute_batch(entry.sql)));
  return hold.restore();
}

// SQLite keeps user_version as a signed 32-bit number, so a value such as -1 is possible; it is
// refused instead of wrapping to a huge version.
std::expected<std::uint32_t, StoreFailure> user_version(Connection& db) {
  const std::int64_t value = TRY(pragma_int(db, "PRAGMA user_version"));
  if (!std::in_range<std::uint32_t>(value)) return std::unexpected(StoreFailure::Invalid);
  return static_cast<std::uint32_t>(value);
}

std::expected<bool, StoreFailure> has_schema_migrations(Connection& db) {
  return TRY(pragma_int(db,
                        "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND "
                        "name = 'schema_migrations')")) != 0;
}

// Versions must run 1, 2, 3 without gaps, so that entry v sits at index v - 1 and subspan(v)
// starts with the first entry not yet applied. A repeated name shows as a failed set insert.
std::expected<void, StoreFailure> check_catalogue(std::span<const Migration> migrations) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    const Migration& m = migrations[i];
    if (m.version != i + 1 || m.name.empty() || m.sql.empty() || !names.insert(m.name).second) {
      return std::unexpected(StoreFailure::Invalid);
    }
    if (m.preflight == nullptr || m.data_step == nullptr || m.verify_schema == nullptr ||
        m.verify_data == nullptr) {
      return std::unexpected(StoreFailure::Invalid);
    }
  }
  return {};
}

// A store with a schema_migrations table must carry both the application_id and a version. One
// without it must carry neither, and must hold either the full legacy table set or nothing.
std::expected<MigrationContext, StoreFailure> classify_store(Connection& db, std::uint32_t latest) {
  const std::int64_t application_id = TRY(pragma_int(db, "PRAGMA application_id"));
  const std::uint32_t version = TRY(user_version(db));
  const bool managed = TRY(has_schema_migrations(db));
  if (version > latest) return std::unexpected(StoreFailure::Invalid);
  if (managed) {
    if (application_id != kApplicationId || version == 0) {
      return std::unexpected(StoreFailure::Invalid);
    }
    return MigrationContext{version, latest, StoreKind::Managed};
  }
  if (application_id != 0 || version != 0) return std::unexpected(StoreFailure::Invalid);
  const std::int64_t wave_one = TRY(pragma_int(
      db,
      "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('operation_journal', "
      "'day_projections', 'tasks')"));
  const std::int64_t tables = TRY(pragma_int(
      db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
  const std::int64_t objects = TRY(pragma_int(
      db, "SELECT count(*) FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%'"));
  // With all three legacy tables plus a stranger, 3 differs from 4 and the store is refused. With
  // only two of them, 2 equals 2 passes here but fails below. A lone view gives 0 tables but 1
  // object, so it is refused as not empty.
  if (wave_one != tables) return std::unexpected(StoreFailure::Invalid);
  if (wave_one == 3) return MigrationContext{0, latest, StoreKind::LegacyWaveOne};
  if (wave_one != 0 || objects != 0) return std::unexpected(StoreFailure::Invalid);
  return MigrationContext{0, latest, StoreKind::Empty};
}

// The schema is compared first, so that the checks that read rows work on tables of known shape.
// The domain checks get version 0, as no entry has run yet.
std::expected<void, StoreFailure> adopt_legacy_store(Connection& db) {
  const Schema legacy = TRY(legacy_fingerprint());
  TRY(compare_schema(db, legacy));
  TRY(task_schema::validate_task_keys(db, false));
  TRY(verify_legacy_journal_shapes(db));
  TRY(verify_legacy_records(db));
  return verify_domain_data(db, 0);
}

// The row and user_version are written in the caller's transaction, so a rollback undoes both. On
// an empty store the first entry must have created schema_migrations before this runs.
std::expected<void, StoreFailure> record_migration(Connection& db, std::uint32_t version,
                                                   std::string_view name,
                                                   std::string_view checksum) {
  Statement insert = TRY(mapped(
      db.prepare("INSERT INTO schema_migrations (version, name, checksum) VALUES (?1, ?2, ?3)")));
  TRY(mapped(insert.bind(version, name, checksum)));
  TRY(mapped(insert.execute()));
  // Program integers only: nothing from outside reaches these texts.
  TRY(mapped(db.execute_batch("PRAGMA user_version = " + std::to_string(version) + ";")));
  return {};
}

std::expected<void, StoreFailure> verify_final_state(Connection& db,
                                                     std::span<const Migration> migrations) {
  const auto latest = static_cast<std::uint32_t>(migrations.size());
  if (TRY(pragma_int(db, "PRAGMA application_id")) != kApplicationId ||
      TRY(user_version(db)) != latest) {
    return std::unexpected(StoreFailure::Invalid);
  }
  const auto records = verify_migration_records(db, latest, migrations);
  if (!records) {
    return std::unexpected(records.error() == StoreFailure::Unavailable ? StoreFailure::Unavailable
                                                                        : StoreFailure::Invalid);
  }
  return {};
}

}  // namespace

std::expected<void, StoreFailure> no_op_hook(Connection&, const MigrationContext&) {
  return {};
}

// Tests the live user_version, because the context stays the same for a whole run.
// record_migration raises the version before verify_data is called, so as a verify_data hook this
// passes at once until the entry that reaches kLatestVersion.
std::expected<void, StoreFailure> verify_data_when_current(Connection& db,
                                                           const MigrationContext&) {
  if (TRY(user_version(db)) < kLatestVersion) return {};
  return startup_semantic_checks(db);
}

std::expected<void, StoreFailure> verify_domain_data(Connection& db, std::uint32_t version) {
  for (std::size_t index = 0; index < contracts::kContractDomainCount; ++index) {
    const DomainTables* tables =
        core::domain_module(static_cast<contracts::ContractDomain>(index)).store_tables;
    if (tables != nullptr && tables->check_migrated != nullptr) {
      TRY(tables->check_migrated(db, version));
    }
  }
  return {};
}

namespace {

// Hashes the version as four big-endian bytes, a zero, the name, a zero and the SQL; version 258
// gives 00 00 01 02 00. The zeros keep name and SQL apart. The result is compared with stored
// rows, so another layout would make existing stores fail verification.
std::string checksum_of(const Migration& migration) {
  base::Sha256 digest;
  const std::array<std::uint8_t, 5> version = {static_cast<std::uint8_t>(migration.version >> 24),
                                               static_cast<std::uint8_t>(migration.version >> 16),
                                               static_cast<std::uint8_t>(migration.version >> 8),
                                               static_cast<std::uint8_t>(migration.version), 0};
  digest.update(version);
  digest.update(migration.name);
  digest.update(std::string_view("\0", 1));
  digest.update(migration.sql);
  return base::hex_encode(std::move(digest).finish());
}

}  // namespace

std::string migration_checksum(const Migration& migration) {
  // The checksums of the program's own catalogue are taken once.
  const std::span<const Migration> own = catalogue();
  const std::less<const Migration*> before;
  // std::less orders even pointers into unrelated arrays, which a plain < does not promise. A copy
  // of an own entry lies outside the range and is hashed anew.
  if (before(&migration, own.data()) || !before(&migration, own.data() + own.size())) {
    return checksum_of(migration);
  }
  static const std::vector<std::string> checksums = [own] {
    std::vector<std::string> all;
    all.reserve(own.size());
    for (const Migration& entry : own) all.push_back(checksum_of(entry));
    return all;
  }();
  return checksums[static_cast<std::size_t>(&migration - own.data())];
}

// Fills both one-time caches ahead of use: asking for the first entry's checksum computes those of
// the whole catalogue.
void take_catalogue_digests() {
  const std::span<const Migration> own = catalogue();
  (void)catalogue_digest(own);
  if (!own.empty()) (void)migration_checksum(own.front());
}

// Hashes the legacy baseline's schema objects, not an entry's SQL, so the first row of an adopted
// store differs from one written by running entry 1 on an empty store.
std::expected<std::string, StoreFailure> legacy_adoption_checksum() {
  const Schema legacy = TRY(legacy_fingerprint());
  base::Sha256 digest;
  const std::string_view zero("\0", 1);
  for (const sql::SchemaObject& object : legacy) {
    for (const std::string* text : {&object.type, &object.name, &object.tbl_name, &object.sql}) {
      digest.update(*text);
      digest.update(zero);
    }
  }
  return base::hex_encode(std::move(digest).finish());
}

// Expects exactly the rows 1 to version, each matching its catalogue entry. For version 3, rows 1,
// 2 and 4 have the right count but fail at index 2, where entry 3 is expected.
std::expected<void, StoreFailure> verify_migration_records(Connection& db, std::uint32_t version,
                                                           std::span<const Migration> migrations) {
  if (version == 0 || version > migrations.size()) return std::unexpected(StoreFailure::Invalid);
  Statement rows = TRY(
      mapped(db.prepare("SELECT version, name, checksum FROM schema_migrations ORDER BY version")));
  struct Record {
    std::uint32_t version;
    std::string name;
    std::string checksum;
  };
  // Every row is read before any is judged, so that a row that cannot be
  // read is reported as such whatever mismatch comes before it.
  std::vector<Record> records;
  while (TRY(mapped(rows.step()))) {
    const auto row_version = TRY(mapped(rows.column_int<std::uint32_t>(0)));
    std::string name = TRY(mapped(rows.column_text(1)));
    std::string checksum = TRY(mapped(rows.column_text(2)));
    records.push_back({row_version, std::move(name), std::move(checksum)});
  }
  if (records.size() != version) return std::unexpected(StoreFailure::Invalid);
  for (std::size_t index = 0; index < records.size(); ++index) {
    const Record& record = records[index];
    const Migration& entry = migrations[index];
    const bool recorded = record.version == entry.version && record.name == entry.name &&
                          record.checksum == migration_checksum(entry);
    // Only the first row may carry the adoption name instead. The checksum is tested last, so the
    // legacy schema is not built for rows with an ordinary name.
    const bool adopted = index == 0 && record.version == 1 && record.name == kLegacyAdoptedName &&
                         record.checksum == TRY(legacy_adoption_checksum());
    if (!recorded && !adopted) return std::unexpected(StoreFailure::Invalid);
  }
  return {};
}

// Checks the marks, then the migration rows, then the schema, then that entry's own schema hook.
// It does not call verify_data.
std::expected<void, StoreFailure> verify_current_store(Connection& db, std::uint32_t version,
                                                       std::span<const Migration> migrations) {
  if (TRY(pragma_int(db, "PRAGMA application_id")) != kApplicationId) {
    return std::unexpected(StoreFailure::Invalid);
  }
  if (TRY(user_version(db)) != version) return std::unexpected(StoreFailure::Invalid);
  TRY(verify_migration_records(db, version, migrations));
  const std::uint32_t current = TRY(user_version(db));
  if (current == 0 || current > migrations.size()) return std::unexpected(StoreFailure::Invalid);
  TRY(verify_schema_at_version(db, migrations, current));
  const MigrationContext context{version, version, StoreKind::Managed};
  return migrations[current - 1].verify_schema(db, context);
}

// Returns false if the store was already current and only verified, true if a transaction was
// committed. True does not prove that an entry ran: another process may have finished the work
// before the lock was taken.
std::expected<bool, StoreFailure> run_migrations(Connection& db,
                                                 std::span<const Migration> migrations) {
  TRY(check_catalogue(migrations));
  const auto latest = static_cast<std::uint32_t>(migrations.size());
  const std::uint32_t version = TRY(user_version(db));
  if (version > latest) return std::unexpected(StoreFailure::Invalid);
  if (version == latest && TRY(has_schema_migrations(db))) {
    TRY(verify_current_store(db, latest, migrations));
    return false;
  }

  // From here every failure leaves through the guard, which rolls back.
  sql::Transaction transaction =
      TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
  // The write lock is held by now, so the store is classified from fresh reads; the version read
  // above may be out of date.
  const MigrationContext context = TRY(classify_store(db, latest));
  switch (context.store_kind) {
    case StoreKind::Managed: {
      TRY(verify_migration_records(db, context.from_version, migrations));
      TRY(verify_schema_at_version(db, migrations, context.from_version));
      const Migration& at = migrations[context.from_version - 1];
      TRY(at.verify_schema(db, context));
      TRY(at.verify_data(db, context));
      break;
    }
    case StoreKind::LegacyWaveOne:
      TRY(adopt_legacy_store(db));
      break;
    case StoreKind::Empty:
      break;
  }

  // From version 3 of 5, subspan(3) leaves entries 4 and 5. The hooks get the same context
  // throughout, so from_version stays the version the run started at.
  for (const Migration& entry : migrations.subspan(context.from_version)) {
    TRY(entry.preflight(db, context));
    TRY(run_sql(db, entry));
    TRY(entry.data_step(db, context));
    // A legacy store runs entry 1's SQL over its existing tables too, but its row gets the
    // adoption name and the baseline's checksum.
    if (entry.version == 1 && context.store_kind == StoreKind::LegacyWaveOne) {
      const std::string checksum = TRY(legacy_adoption_checksum());
      TRY(record_migration(db, 1, kLegacyAdoptedName, checksum));
    } else {
      TRY(record_migration(db, entry.version, entry.name, migration_checksum(entry)));
    }
    TRY(verify_schema_at_version(db, migrations, entry.version));
    TRY(entry.verify_schema(db, context));
    TRY(entry.verify_data(db, context));
  }

  // classify_store needs this mark to accept the store as managed next time. It is set inside the
  // transaction, so it is kept only if the checks below pass and the commit succeeds.
  TRY(mapped(db.execute_batch("PRAGMA application_id = " + std::to_string(kApplicationId) + ";")));
  TRY(verify_final_state(db, migrations));
  TRY(startup_quick_check(db));
  TRY(mapped(transaction.commit()));
  return true;
}

std::expected<void, StoreFailure> run_migrations_then_check(Connection& db, CheckBeside check,
                                                            std::span<const Migration> migrations) {
  TRY(check_catalogue(migrations));
  const auto latest = static_cast<std::uint32_t>(migrations.size());
  const std::uint32_t version = TRY(user_version(db));
  if (version != latest || !TRY(has_schema_migrations(db))) {
    // False means the store was brought up to date by someone else after the version was read.
    // run_migrations has then verified it, so check gets an empty callback. After a committed run,
    // check is not called at all.
    if (!TRY(run_migrations(db, migrations))) TRY(check(db, {}));
    return {};
  }
  // The check only reads, and so does the verification: the check runs it
  // among its own, whose failures it decides over, as when it came first. A
  // store whose schema is the one the catalogue records needs no replay; for
  // any other the catalogue's schemas are built meanwhile.
  std::thread schemas;
  if (!TRY(schema_is_recorded_latest(db, migrations))) {
    try {
      // The result goes into the cache that verify_schema_at_version reads, whose mutex makes the
      // verification wait for a build in progress instead of starting its own.
      schemas = std::thread([migrations] { (void)expected_schemas(migrations); });
    } catch (const std::system_error&) {
      // Without a thread the verification builds them.
    }
  }
  const std::expected<void, StoreFailure> checked = check(db, [latest, migrations](Connection& on) {
    return verify_current_store(on, latest, migrations);
  });
  // Destroying a std::thread that is still joinable ends the program. Joining here also means the
  // thread no longer reads the catalogue once this returns.
  if (schemas.joinable()) schemas.join();
  return checked;
}

}  // namespace kova::store
