// The file discovery index's methods: the store's lock around the files
// domain's storage functions, which own the SQL.
#include "kova/files_storage/discovery.h"
#include "kova/store/sqlite_store.h"

namespace kova::store {

std::expected<std::vector<files_storage::DiscoveryScope>, sql::StoreFailure>
SqliteStore::discovery_scopes() const {
  return with_connection([](sql::Connection& db) { return files_storage::scope::scopes(db); });
}

std::expected<bool, sql::StoreFailure> SqliteStore::discovery_publish(
    const files_storage::DiscoveryPublication& publication,
    std::span<const files_storage::DiscoveryEntry> entries) const {
  return with_connection([&](sql::Connection& db) {
    return files_storage::publish::publish(db, publication, entries);
  });
}

bool SqliteStore::discovery_authorized(std::string_view path, std::uint64_t revision) const {
  return with_connection([&](sql::Connection& db) {
    return files_storage::scope::authorized(db, path, revision).value_or(false);
  });
}

}  // namespace kova::store
