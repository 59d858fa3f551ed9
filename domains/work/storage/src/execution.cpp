/*
 * Ties intents and processes to a work item at a revision, and later uses that tie to log the end
 * of an operation. bind_intake writes the row that observe_terminal looks up by intent and that
 * work_operations joins with the operation journal, so an intent that was not bound at admission
 * leaves no trace in the item's log. bind_intake, observe_terminal and clear first ask whether the
 * intake table exists.
 */
#include "kova/work_storage/execution.h"

#include <string>
#include <utility>

#include "kova/base/try.h"
#include "kova/contracts/json/work.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/work/event_identity.h"
#include "kova/work_storage/read.h"

namespace kova::work_storage::execution {
namespace {

namespace c = kova::contracts;
namespace w = kova::contracts::work;

// This is 2^53 - 1; up to it a double holds every whole number exactly.
constexpr std::uint64_t kMaxSequence = 9'007'199'254'740'991ULL;
constexpr std::int64_t kKeptEvents = 512;
constexpr std::int64_t kKeptSeconds = 30LL * 24 * 60 * 60;

// Asks the schema instead of the table itself, because preparing a query on an absent table fails
// and could not be told from a real error.
std::expected<bool, StorageError> intake_table(sql::Connection& db) {
  auto probe = TRY(storage_mapped(
      db.prepare_cached("SELECT EXISTS(SELECT 1 FROM sqlite_schema WHERE name='work_intake')")));
  TRY(storage_mapped(probe->step_row()));
  return TRY(storage_mapped(probe->column_int64(0))) != 0;
}

std::expected<std::optional<Binding>, StorageError> intake_row(sql::Connection& db,
                                                               const c::Uuid& intent_id) {
  auto select = TRY(storage_mapped(
      db.prepare_cached("SELECT work_id,revision FROM work_intake WHERE intent_id=?1")));
  TRY(storage_mapped(select->bind(intent_id.to_string())));
  if (!TRY(storage_mapped(select->step()))) return std::optional<Binding>();
  const auto work_id = c::Uuid::parse_canonical(TRY(storage_mapped(select->column_text_view(0))));
  const std::int64_t revision = TRY(storage_mapped(select->column_int64(1)));
  // The sign is checked before the cast, which would turn a negative revision into a huge one.
  if (!work_id || revision <= 0) return std::unexpected(StorageError::Corrupt);
  return std::optional<Binding>(Binding{c::WorkId{*work_id}, static_cast<std::uint64_t>(revision)});
}

std::expected<void, StorageError> run(sql::Connection& db, std::string_view statement,
                                      const auto&... values) {
  auto prepared = TRY(storage_mapped(db.prepare_cached(statement)));
  TRY(storage_mapped(prepared->bind(values...)));
  return storage_mapped(prepared->step_done());
}

}  // namespace

std::expected<w::Work, StorageError> active(sql::Connection& db, const c::WorkId& work_id) {
  auto head = TRY(read::read(db, work_id));
  if (!head) return std::unexpected(StorageError::NotFound);
  // Only these two states are refused; any other state counts as active.
  if (head->state == w::WorkState::Paused || head->state == w::WorkState::Completed) {
    return std::unexpected(StorageError::Invalid);
  }
  return std::move(*head);
}

std::expected<void, StorageError> bind_intake(sql::Connection& db,
                                              const std::optional<Binding>& binding,
                                              const c::Uuid& intent_id) {
  if (!TRY(intake_table(db))) {
    if (binding) return std::unexpected(StorageError::Corrupt);
    return {};
  }
  // A stored row is checked even when the caller passes no binding. An intent bound at revision 3
  // and submitted again when the head is at 4 is Invalid, so a repeat cannot act on an item that
  // has changed.
  const auto row = TRY(intake_row(db, intent_id));
  if (row) {
    if (binding && *binding != *row) return std::unexpected(StorageError::Invalid);
    const w::Work head = TRY(active(db, row->work_id));
    if (head.revision != row->revision) return std::unexpected(StorageError::Invalid);
    return {};
  }
  // An intent that acts for no item is admitted without a row.
  if (!binding) return {};
  const w::Work head = TRY(active(db, binding->work_id));
  // The item is checked before the insert, so an intent is not bound to a revision that has
  // already been replaced.
  if (head.revision != binding->revision) return std::unexpected(StorageError::Invalid);
  return run(db, "INSERT INTO work_intake(intent_id,work_id,revision) VALUES(?1,?2,?3)",
             intent_id.to_string(), binding->work_id.to_string(),
             static_cast<std::int64_t>(binding->revision));
}

std::expected<void, StorageError> bind_process(sql::Connection& db,
                                               const std::optional<Binding>& binding,
                                               const w::WorkRef& reference) {
  if (!binding) return {};
  const auto head = TRY(read::read(db, binding->work_id));
  // An outdated binding is passed over without an error, unlike in bind_intake, and the item's
  // state is not looked at.
  if (!head || head->revision != binding->revision) return {};
  // The key includes the reference's JSON text, so recording a process again keeps the first row
  // and its place in the newest-first order. DO NOTHING covers that duplicate alone; a reference
  // that breaks the table's CHECK still fails.
  return run(db,
             "INSERT INTO work_processes(work_id,reference) VALUES(?1,?2) ON CONFLICT DO NOTHING",
             binding->work_id.to_string(), json::to_json(reference));
}

std::expected<std::vector<w::WorkRef>, StorageError> work_processes(sql::Connection& db,
                                                                    const c::WorkId& work_id) {
  // The table has no time column; the implicit rowid stands in for the order of insertion.
  auto select = TRY(storage_mapped(db.prepare(
      "SELECT reference FROM work_processes WHERE work_id=?1 ORDER BY rowid DESC LIMIT 64")));
  TRY(storage_mapped(select.bind(work_id.to_string())));
  std::vector<w::WorkRef> references;
  while (TRY(storage_mapped(select.step()))) {
    auto reference = json::from_text<w::WorkRef>(TRY(storage_mapped(select.column_text_view(0))));
    if (!reference) return std::unexpected(StorageError::Corrupt);
    references.push_back(std::move(*reference));
  }
  return references;
}

std::expected<std::vector<c::Uuid>, StorageError> work_operations(sql::Connection& db,
                                                                  const c::WorkId& work_id) {
  // The inner join leaves out intents that have no journal row.
  auto select = TRY(storage_mapped(
      db.prepare("SELECT j.operation_id FROM work_intake w JOIN operation_journal j "
                 "USING(intent_id) WHERE w.work_id=?1 ORDER BY j.rowid DESC LIMIT 64")));
  TRY(storage_mapped(select.bind(work_id.to_string())));
  std::vector<c::Uuid> operations;
  while (TRY(storage_mapped(select.step()))) {
    const auto operation =
        c::Uuid::parse_canonical(TRY(storage_mapped(select.column_text_view(0))));
    if (!operation || operation->is_nil()) return std::unexpected(StorageError::Corrupt);
    operations.push_back(*operation);
  }
  return operations;
}

// The duplicate check comes before any write, and the event, the counter, the trimming and the
// latent then change together. Stopping between them would leave a counter that disagrees with the
// log, so an error here must end in a rollback.
std::expected<void, StorageError> observe_terminal(sql::Connection& db, const c::Uuid& intent_id,
                                                   const c::Uuid& operation_id,
                                                   c::Timestamp terminal_at) {
  if (!TRY(intake_table(db))) return {};
  const auto bound = TRY(intake_row(db, intent_id));
  if (!bound) return {};
  const std::string work_text = bound->work_id.to_string();
  auto counter =
      TRY(storage_mapped(db.prepare_cached("SELECT sequence FROM work_heads WHERE work_id=?1")));
  TRY(storage_mapped(counter->bind(work_text)));
  TRY(storage_mapped(counter->step_row()));
  const std::int64_t sequence = TRY(storage_mapped(counter->column_int64(0)));

  const w::EventKind kind{w::EventKind::Observed{operation_id}};
  // The identity is derived from the item, the operation and the kind, so a second report of the
  // same end yields the same text and is found by the query below.
  std::string identity = work::event_identity(bound->work_id, operation_id.to_string(), kind);
  auto seen = TRY(storage_mapped(db.prepare_cached(
      "SELECT EXISTS(SELECT 1 FROM work_events WHERE work_id=?1 AND identity=?2)")));
  TRY(storage_mapped(seen->bind(work_text, identity)));
  TRY(storage_mapped(seen->step_row()));
  if (TRY(storage_mapped(seen->column_int64(0))) != 0) return {};

  // Checked before adding one, so the new sequence is at most kMaxSequence.
  if (sequence < 0 || static_cast<std::uint64_t>(sequence) >= kMaxSequence) {
    return std::unexpected(StorageError::Corrupt);
  }
  const std::int64_t next = sequence + 1;
  const w::Event event{.work_id = bound->work_id,
                       .work_revision = bound->revision,
                       .sequence = static_cast<std::uint64_t>(next),
                       .identity = std::move(identity),
                       .occurred_at = terminal_at,
                       .event = kind};
  if (!event.valid()) return std::unexpected(StorageError::Corrupt);
  TRY(run(db,
          "INSERT INTO work_events(work_id,sequence,identity,occurred_at,body) "
          "VALUES(?1,?2,?3,?4,?5)",
          work_text, next, event.identity, c::format_utc_rfc3339(terminal_at),
          json::to_json(event)));
  TRY(run(db, "UPDATE work_heads SET sequence=?1 WHERE work_id=?2", next, work_text));
  // Age is measured from the operation's end, not from the current clock, so the result depends on
  // the arguments and stored rows alone.
  const auto oldest =
      c::Timestamp::from_parts(terminal_at.seconds() - kKeptSeconds, terminal_at.nanos());
  if (!oldest) return std::unexpected(StorageError::Invalid);
  // With next at 600, sequences up to 88 go and 89 to 600 stay, which is 512 events; below 512 the
  // bound is 0 and the count removes nothing. Times are compared as text, so stored times must
  // keep the form format_utc_rfc3339 writes. The new event survives both tests.
  TRY(run(db, "DELETE FROM work_events WHERE work_id=?1 AND (sequence<=?2 OR occurred_at<?3)",
          work_text, next >= kKeptEvents ? next - kKeptEvents : std::int64_t{0},
          c::format_utc_rfc3339(*oldest)));
  // The cached latent was made for an earlier sequence, before this event was in the log.
  return run(db, "DELETE FROM work_latents WHERE work_id=?1", work_text);
}

std::expected<void, StorageError> clear(sql::Connection& db, const c::WorkId& work_id) {
  if (!TRY(intake_table(db))) return {};
  const std::string work_text = work_id.to_string();
  // Both tables reference work_heads, so where foreign keys are enforced these rows must go before
  // the head can be deleted.
  TRY(run(db, "DELETE FROM work_intake WHERE work_id=?1", work_text));
  return run(db, "DELETE FROM work_processes WHERE work_id=?1", work_text);
}

}  // namespace kova::work_storage::execution
