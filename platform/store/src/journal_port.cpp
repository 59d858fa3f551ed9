// SqliteStore as the engine's journal: each call takes the store's mutex and
// hands the connection, with the handle's work binding and sync context, to
// the journal routines; their store failures become the port's failures.

#include <utility>

#include "journal_internal.h"
#include "journal_statements.h"
#include "kova/base/try.h"
#include "kova/core/domain_registry.h"
#include "kova/sql/statement.h"
#include "kova/store/journal_columns.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/sync.h"
#include "kova/work_storage/read.h"

namespace kova::store {
namespace {

// Moves a routine's value into the port's result type, or turns its store failure into a journal
// failure through the same mapping that the early checks below use. It takes an rvalue because the
// value is moved out of the result.
template <class T>
engine::JournalResult<T> to_port(std::expected<T, sql::StoreFailure>&& result) {
  if (!result) return std::unexpected(journal::to_journal_failure(result.error()));
  return std::move(*result);
}

}  // namespace

// Copies of a store share the one Shared object made here, and so its connection. The core, domain
// registry, work binding and sync context belong to each handle, which is why the clone methods
// below can change them without touching other handles.
SqliteStore::SqliteStore(sql::Connection connection)
    : shared_(std::make_shared<Shared>(std::move(connection))),
      core_(&journal::system_core()),
      domains_(&core::domain_registry()) {}

// Only the address of `core` is kept, so it must outlive the clone and every handle copied from
// it.
SqliteStore SqliteStore::with_core(const engine::CoreServices& core) const {
  SqliteStore clone = *this;
  clone.core_ = &core;
  return clone;
}

// The binding is taken as given, with no look at the database. In this file only admission reads
// it; claims, pages and lookups are the same on any handle.
SqliteStore SqliteStore::for_work(const contracts::WorkId& work_id, std::uint64_t revision) const {
  SqliteStore clone = *this;
  clone.work_ = WorkBinding{work_id, revision};
  return clone;
}

SqliteStore SqliteStore::for_work(const std::optional<contracts::WorkId>& work_id) const {
  // No work id clears a binding that this handle may already carry, so the clone is unbound and
  // not a plain copy.
  if (!work_id) {
    SqliteStore clone = *this;
    clone.work_.reset();
    return clone;
  }
  // The revision is the head's at this moment, and the clone does not follow later changes. It is
  // 0 both when no head exists and when the read fails.
  const auto revision = with_connection([&](sql::Connection& db) -> std::uint64_t {
    const auto head = work_storage::read::read(db, *work_id);
    return head && *head ? (*head)->revision : 0;
  });
  return for_work(*work_id, revision);
}

std::expected<SqliteStore, sql::StoreFailure> SqliteStore::for_work_intent(
    const contracts::Uuid& intent_id) const {
  const auto row = with_connection(
      [&](sql::Connection& db) -> std::expected<std::optional<WorkBinding>, sql::StoreFailure> {
        auto select = TRY(
            sql::mapped(db.prepare("SELECT work_id,revision FROM work_intake WHERE intent_id=?1")));
        TRY(sql::mapped(select.bind(intent_id.to_string())));
        // An intent without an intake row is not a failure: the empty binding goes out as a
        // success.
        if (!TRY(sql::mapped(select.step()))) return std::optional<WorkBinding>();
        const auto work_id =
            contracts::Uuid::parse_canonical(TRY(sql::mapped(select.column_text_view(0))));
        const std::int64_t revision = TRY(sql::mapped(select.column_int64(1)));
        // The sign is checked before the cast below, since -1 would become 18446744073709551615 as
        // an unsigned revision.
        if (!work_id || revision < 0) return std::unexpected(sql::StoreFailure::Invalid);
        return std::optional<WorkBinding>(
            WorkBinding{contracts::WorkId{*work_id}, static_cast<std::uint64_t>(revision)});
      });
  if (!row) return std::unexpected(row.error());
  SqliteStore clone = *this;
  // Assigned even when empty, so a binding inherited from this handle never survives an intent
  // that has none.
  clone.work_ = *row;
  return clone;
}

engine::JournalResult<engine::JournalWrite> SqliteStore::admit_operation(
    const engine::Plan& plan, const engine::PreparedEffect& prepared,
    const std::optional<engine::ConfirmationDescriptor>& descriptor,
    const std::optional<engine::OperationOrigin>& origin) {
  const journal::Admission admission{plan, prepared, descriptor, origin};
  // Checked before the connection is taken, so a refused admission never waits for the mutex or
  // reaches the database.
  if (auto checked = journal::check_admission(*core_, admission); !checked) {
    return std::unexpected(journal::to_journal_failure(checked.error()));
  }
  // The step works on the connection it is handed and does not call with_connection again, as it
  // is passed to a routine that already runs inside it. It captures locals by reference and must
  // not be kept beyond this call.
  const journal::SyncInputStep record_sync_input = [&](sql::Connection& db,
                                                       const contracts::Effect& effect) {
    return sync::admit_sync_input(db, plan.operation_id(), effect, sync_context_, origin);
  };
  return to_port(with_connection([&](sql::Connection& db) {
    return journal::admit_checked(db, *core_, admission, work_, record_sync_input);
  }));
}

engine::JournalResult<engine::JournalWrite> SqliteStore::admit(
    const engine::Plan& plan, const engine::PreparedEffect& prepared,
    const std::optional<engine::ConfirmationDescriptor>& descriptor) {
  return admit_operation(plan, prepared, descriptor, std::nullopt);
}

engine::JournalResult<engine::JournalWrite> SqliteStore::admit_with_origin(
    const engine::Plan& plan, const engine::PreparedEffect& prepared,
    const std::optional<engine::ConfirmationDescriptor>& descriptor,
    const std::optional<engine::OperationOrigin>& origin) {
  return admit_operation(plan, prepared, descriptor, origin);
}

engine::JournalResult<engine::JournalWrite> SqliteStore::admit_prepared(
    const engine::Plan& plan, const engine::PreparedEffect& prepared) {
  return admit_operation(plan, prepared, std::nullopt, std::nullopt);
}

engine::JournalResult<engine::JournalWrite> SqliteStore::confirm(
    const engine::OperationId& operation_id, const engine::ConfirmationId& confirmation_id) {
  return to_port(with_connection([&](sql::Connection& db) {
    return journal::confirm_operation(db, *core_, operation_id, confirmation_id);
  }));
}

// The time comes from the caller. A row reads back only if its claim is not before the effect's
// prepared time, nor after its observation or end.
engine::JournalResult<engine::JournalWrite> SqliteStore::claim(
    const engine::OperationId& operation_id, const engine::ClaimToken& token,
    engine::Timestamp claimed_at) {
  return to_port(with_connection([&](sql::Connection& db) {
    return journal::claim_operation(db, *core_, operation_id, token, claimed_at);
  }));
}

engine::JournalResult<engine::JournalWrite> SqliteStore::observe(
    const engine::OperationId& operation_id, const engine::ClaimToken& token,
    const engine::Evidence& evidence) {
  return to_port(with_connection([&](sql::Connection& db) {
    return journal::observe_operation(db, *core_, operation_id, token, evidence);
  }));
}

engine::JournalResult<engine::JournalWrite> SqliteStore::finish(
    const engine::TerminalTransition& transition) {
  // The shape check needs only the transition itself, so it too comes before the connection is
  // taken.
  if (auto shaped = journal::check_terminal_shape(transition); !shaped) {
    return std::unexpected(journal::to_journal_failure(shaped.error()));
  }
  return to_port(with_connection(
      [&](sql::Connection& db) { return journal::finish_operation(db, *core_, transition); }));
}

// The first call passes no snapshot and gets the largest rowid as one; later calls pass that
// snapshot and the page's `next` back. With unfinished rows 3, 5 and 9, largest rowid 10 and limit
// 2, the first page holds 3 and 5 and the next starts after 5 and gives 9. A row added later as 11
// stays out.
engine::JournalResult<engine::JournalPage> SqliteStore::interrupted_page(
    std::optional<std::uint64_t> snapshot, const std::optional<engine::JournalCursor>& after,
    std::uint32_t limit) {
  // A limit from 1 to 64 passes; 0 or 65 is refused here before any lock.
  if (auto checked = journal::check_page_request(limit); !checked) {
    return std::unexpected(journal::to_journal_failure(checked.error()));
  }
  return to_port(with_connection([&](sql::Connection& db) {
    return journal::read_journal_page(db, *core_, snapshot, after, limit);
  }));
}

engine::JournalResult<std::optional<engine::JournalRecord>> SqliteStore::lookup(
    const engine::OperationLookup& key) {
  return to_port(with_connection(
      [&](sql::Connection& db) { return journal::lookup_operation(db, *core_, key); }));
}

// An operation without a row fails as NotFound, while one that has not ended succeeds with an
// empty receipt. Failures leave as StoreError here, not as the port's failures, so to_port is not
// used.
std::expected<std::optional<engine::Receipt>, sql::StoreError> SqliteStore::receipt(
    const engine::OperationId& operation_id) const {
  auto record = with_connection(
      [&](sql::Connection& db) { return journal::read_record(db, operation_id, *core_); });
  if (!record) return std::unexpected(sql::to_store_error(record.error()));
  return std::move(record->receipt);
}

}  // namespace kova::store
