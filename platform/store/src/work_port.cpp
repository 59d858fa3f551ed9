// SqliteStore's work memory: each method takes the store's mutex and hands
// the connection to the work storage, translating its failures.

#include <utility>

#include "kova/store/sqlite_store.h"
#include "kova/work_storage/context.h"
#include "kova/work_storage/execution.h"
#include "kova/work_storage/memory.h"
#include "kova/work_storage/read.h"

namespace kova::store {
namespace {

// The error is cast by its number, so the two enumerations must give the same value to the same
// meaning; an enumerator added or moved in one has to be matched in the other.
template <class T>
engine::WorkMemoryResult<T> to_port(std::expected<T, work_storage::WorkMemoryError>&& result) {
  if (!result) return std::unexpected(static_cast<engine::WorkMemoryFailure>(result.error()));
  return std::move(*result);
}

// Here the error goes through store_failure, a real mapping, so the numbers of the two error types
// need not match.
template <class T>
std::expected<T, sql::StoreFailure> to_store(
    std::expected<T, work_storage::StorageError>&& result) {
  if (!result) return std::unexpected(work_storage::store_failure(result.error()));
  return std::move(*result);
}

}  // namespace

engine::WorkMemoryResult<std::uint64_t> SqliteStore::work_sequence(
    const contracts::WorkId& work_id) {
  return to_port(with_connection(
      [&](sql::Connection& db) { return work_storage::memory::work_sequence(db, work_id); }));
}

// `limit` is passed on as given; no default or upper bound is applied at this level.
engine::WorkMemoryResult<std::vector<contracts::work::Work>> SqliteStore::list_work(
    std::uint32_t limit) {
  return to_port(with_connection(
      [&](sql::Connection& db) { return work_storage::memory::list_work(db, limit); }));
}

engine::WorkMemoryResult<std::optional<contracts::work::Work>> SqliteStore::read_work(
    const contracts::WorkId& work_id) {
  auto head =
      with_connection([&](sql::Connection& db) { return work_storage::read::read(db, work_id); });
  // This read reports a storage error rather than the memory calls' own error type, so to_port
  // does not fit and every failure becomes Storage. A work that does not exist is a success with
  // an empty optional.
  if (!head) return std::unexpected(engine::WorkMemoryFailure::Storage);
  return std::move(*head);
}

std::expected<std::vector<contracts::work::WorkRef>, sql::StoreFailure> SqliteStore::work_processes(
    const contracts::WorkId& work_id) const {
  return to_store(with_connection(
      [&](sql::Connection& db) { return work_storage::execution::work_processes(db, work_id); }));
}

std::expected<std::vector<contracts::Uuid>, sql::StoreFailure> SqliteStore::work_operations(
    const contracts::WorkId& work_id) const {
  return to_store(with_connection(
      [&](sql::Connection& db) { return work_storage::execution::work_operations(db, work_id); }));
}

// From here on the methods return StorageError untranslated, so their callers handle the work
// storage's own errors.
std::expected<std::optional<work_storage::context::WorkChoice>, work_storage::StorageError>
SqliteStore::work_choice(const contracts::WorkId& work_id) const {
  return with_connection(
      [&](sql::Connection& db) { return work_storage::context::work_choice(db, work_id); });
}

// `binding` and `latent` are views of the caller's memory and must stay valid until the call
// returns. The bool is an answer separate from an error, and callers need to look at both.
std::expected<bool, work_storage::StorageError> SqliteStore::cache_work_latent(
    const contracts::WorkId& work_id, std::uint64_t revision, std::uint64_t sequence,
    std::string_view binding, std::span<const std::uint8_t> latent) const {
  return with_connection([&](sql::Connection& db) {
    return work_storage::context::cache::cache_work_latent(db, work_id, revision, sequence, binding,
                                                           latent);
  });
}

// An empty optional and an empty vector are different answers, and both are passed on unchanged; a
// caller should not fold them into one.
std::expected<std::optional<std::vector<contracts::work::Event>>, work_storage::StorageError>
SqliteStore::work_context_events(const contracts::WorkId& work_id, std::uint64_t through) const {
  return with_connection([&](sql::Connection& db) {
    return work_storage::context::work_context_events(db, work_id, through);
  });
}

// `now` is the caller's, and no clock is read here, so a search can be repeated for the same
// moment.
std::expected<std::vector<work_storage::context::WorkMaterial>, work_storage::StorageError>
SqliteStore::search_work_materials(const contracts::WorkId& work_id, std::string_view query,
                                   std::uint32_t limit, contracts::Timestamp now) const {
  return with_connection([&](sql::Connection& db) {
    return work_storage::context::cache::search_work_materials(db, work_id, query, limit, now);
  });
}

}  // namespace kova::store
