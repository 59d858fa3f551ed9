/*
 * Turns a prepared work change into stored rows and evidence, checks such evidence against the
 * store again, and appends events to a work's log. The change and verify functions are handed out
 * as a pair through one static route, and the journal row check reuses the verify step. Two
 * counters on a work's head row guard the writes: a change must name the current revision, and an
 * event must name both that revision and the sequence just before its own. The change path begins
 * no transaction itself, so its statements are one unit only inside the caller's, while the event
 * path begins and commits its own.
 */
#include "kova/store/work_memory.h"

#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/work.h"
#include "kova/json/api.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/journal_record.h"
#include "kova/work/state.h"
#include "kova/work_storage/execution.h"
#include "kova/work_storage/read.h"
#include "kova/work_storage/search.h"

namespace kova::store::work_memory {
namespace {

namespace c = kova::contracts;
namespace w = kova::contracts::work;
using sql::mapped;

// These three are positions in the variant that holds a change. Reordering that variant silently
// moves them: the link position is also used with std::get, and the assess position must stay that
// of w::Change::Assess, which is fetched by type.
constexpr std::size_t kLinkKind = 2;
constexpr std::size_t kAssessKind = 6;
constexpr std::size_t kClearHistoryKind = 8;
// Counted in bytes of the event's JSON text; a body of exactly 32768 bytes is still accepted.
constexpr std::size_t kMaxEventBody = 32768;
constexpr std::int64_t kKeptEventCount = 512;
// 30 days of 86,400 seconds.
constexpr std::int64_t kKeptEventSeconds = 2'592'000;

// A refusal carries an operation error code and failed() a store failure, both inside
// MaterialiseRefusal, so the caller can tell a change that was turned down from a read or write
// that broke.
std::unexpected<MaterialiseRefusal> refused(c::OperationErrorCode code) {
  return std::unexpected(MaterialiseRefusal{c::OperationError{code, false}});
}
std::unexpected<MaterialiseRefusal> failed(StoreFailure failure) {
  return std::unexpected(MaterialiseRefusal{failure});
}
StoreFailure failure_of(work_storage::StorageError error) {
  return work_storage::store_failure(error);
}

// The goal's description, then each constraint on a line of its own.
std::string search_text(const w::Goal& goal) {
  std::string text = goal.description.str();
  for (const auto& constraint : goal.constraints) {
    text += '\n';
    text += constraint.str();
  }
  return text;
}

// Whether the record exists; a read failure as the materialiser's.
std::expected<void, MaterialiseRefusal> require_linked(Connection& db,
                                                       const w::WorkRef& reference) {
  // Two answers are nested here: the outer error means the look-up itself failed, the inner false
  // that it worked and found no such record.
  auto linked = work_storage::read::linked(db, reference);
  if (!linked) return failed(failure_of(linked.error()));
  if (!*linked) return refused(c::OperationErrorCode::EntityNotFound);
  return {};
}

// Prepares a fresh statement for each call and binds the values in argument order, so the first
// goes to ?1. TRY returns at the first failure.
std::expected<void, StoreFailure> run(Connection& db, std::string_view statement,
                                      const auto&... values) {
  auto prepared = TRY(mapped(db.prepare(statement)));
  TRY(mapped(prepared.bind(values...)));
  return mapped(prepared.step_done());
}

// Stops at the first failing statement and leaves the earlier ones done, so undoing them is up to
// the transaction around the call. `body` must be the JSON text of `work`, since the head and the
// version row both store it as given.
std::expected<void, StoreFailure> write_item(Connection& db, const w::Work& work,
                                             const std::string& body,
                                             const std::string& operation_id, bool clear_history) {
  const std::string work_id = work.id.to_string();
  const auto revision = static_cast<std::int64_t>(work.revision);
  // The update names neither the sequence column nor resets it, so event numbers run on across
  // revisions.
  TRY(run(db,
          "INSERT INTO work_heads(work_id,revision,body,operation_id) VALUES(?1,?2,?3,?4) "
          "ON CONFLICT(work_id) DO UPDATE SET revision=excluded.revision,body=excluded.body,"
          "operation_id=excluded.operation_id",
          work_id, revision, body, operation_id));
  // The head keeps just the latest body; this row is added beside those of earlier revisions.
  TRY(run(db, "INSERT INTO work_versions(work_id,revision,operation_id,body) VALUES(?1,?2,?3,?4)",
          work_id, revision, operation_id, body));
  TRY(run(db, "DELETE FROM work_latents WHERE work_id=?1", work_id));
  TRY(work_storage::search::replace(db, work_id, revision, search_text(work.goal)));
  // The events go but the head's sequence stays: if the last event was 40, the next one must still
  // be 41.
  if (clear_history) {
    TRY(run(db, "DELETE FROM work_events WHERE work_id=?1", work_id));
    if (auto cleared = work_storage::execution::clear(db, work.id); !cleared) {
      return std::unexpected(failure_of(cleared.error()));
    }
  }
  return {};
}

}  // namespace

// The checks all come before write_item, so a refusal is returned before this function has written
// a row.
std::expected<c::Evidence, MaterialiseRefusal> materialize_work_change(
    Connection& db, const c::PreparedEffect& prepared, const c::EvidenceId& evidence_id,
    c::Timestamp now) {
  const auto* envelope = prepared.effect.as<w::Effect>();
  if (envelope == nullptr) return refused(c::OperationErrorCode::EffectMismatch);
  const w::ChangeEffect& effect = std::get<w::ChangeEffect>(envelope->v);

  auto head = work_storage::read::read(db, effect.work_id);
  if (!head) return failed(failure_of(head.error()));
  // A work without a head counts as revision 0, so the change that creates it must expect 0.
  // Expecting 0 once the head is at 3 is a version conflict.
  const std::uint64_t current = *head ? (*head)->revision : 0;
  if (current != effect.expected_revision) return refused(c::OperationErrorCode::VersionConflict);
  auto next = kova::work::state::apply(*head, effect);
  if (!next) return refused(c::OperationErrorCode::InvalidIntent);

  // Tests the goal as it will be after the change, so a project is looked up whichever kind of
  // change is being made.
  if (next->goal.project) {
    TRY(require_linked(
        db, w::WorkRef{decltype(w::WorkRef::v){std::in_place_index<0>, *next->goal.project}}));
  }
  const std::size_t kind = effect.change.v.index();
  if (kind == kLinkKind) {
    TRY(require_linked(db, std::get<kLinkKind>(effect.change.v).reference));
  }
  if (kind == kAssessKind) {
    const auto& proof = std::get<w::Change::Assess>(effect.change.v).assessment.proof;
    // A proof that names an operation needs that operation to have succeeded and to hold a
    // receipt. No record at all is a store failure, while a record in another state or without a
    // receipt refuses the change. Other kinds of proof are not looked up here.
    if (const auto* operation = std::get_if<w::CriterionProof::Operation>(&proof.v)) {
      auto record =
          journal::read_record_optional(db, operation->operation_id, journal::system_core());
      if (!record) return failed(record.error());
      if (!*record) return failed(StoreFailure::NotFound);
      if ((*record)->state != c::OperationState::Succeeded || !(*record)->receipt) {
        return refused(c::OperationErrorCode::EvidenceMismatch);
      }
    }
  }

  // Serialised before `next` is moved into the evidence below, which leaves it unusable.
  const std::string body = json::to_json(*next);
  if (auto written =
          write_item(db, *next, body, prepared.operation_id.to_string(), kind == kClearHistoryKind);
      !written) {
    return failed(written.error());
  }
  return c::Evidence{w::Evidence{w::ChangedEvidence{.evidence_id = evidence_id,
                                                    .operation_id = prepared.operation_id,
                                                    .effect_id = prepared.effect_id,
                                                    .observed_at = now,
                                                    .effect = effect,
                                                    .work = std::move(*next)}}};
}

std::expected<engine::VerifiedEffect, StoreFailure> verify_work_effect(
    Connection& db, const c::PreparedEffect& prepared, const c::Evidence& evidence) {
  const auto* effect = prepared.effect.as<w::Effect>();
  const auto* work_evidence = evidence.as<w::Evidence>();
  if (effect == nullptr || work_evidence == nullptr) return std::unexpected(StoreFailure::Invalid);
  auto verified = work_storage::materialize::verify(db, prepared, *effect, *work_evidence);
  if (!verified) {
    // Only Unavailable keeps its meaning; every other verify error becomes Invalid.
    return std::unexpected(verified.error() == work_storage::materialize::VerifyError::Unavailable
                               ? StoreFailure::Unavailable
                               : StoreFailure::Invalid);
  }
  return engine::VerifiedEffect{c::Projection{std::move(verified->projection)},
                                c::ObservedEntity{work_evidence->observed_entity()},
                                c::ReceiptVerification::TransactionalProjection};
}

const EffectRoute& route() noexcept {
  static const EffectRoute kRoute{&materialize_work_change, &verify_work_effect};
  return kRoute;
}

// A record without evidence passes, as there is nothing to compare. Otherwise the verified effect
// is dropped and just success or failure is kept.
std::expected<void, StoreFailure> verify_materialized(Connection& db,
                                                      const engine::JournalRecord& record) {
  if (!record.evidence) return {};
  TRY(verify_work_effect(db, record.prepared, *record.evidence));
  return {};
}

const DomainTables& tables() noexcept {
  static const DomainTables kTables{
      .check_rows = &verify_materialized, .check_tables = nullptr, .check_migrated = nullptr};
  return kTables;
}

// Refused means the event is not acceptable as given, Conflict that it disagrees with what is
// stored, and Failed that a read, a write or a conversion did not work. Each return between begin
// and commit leaves the transaction uncommitted.
EventAppendOutcome append_work_event(Connection& db, std::uint64_t previous,
                                     const w::Event& event) {
  using enum EventAppendOutcome;
  // With `previous` 7 the event must be number 8. The test for the maximum comes first because
  // previous + 1 would wrap to 0 there.
  if (!event.valid() || previous == std::numeric_limits<std::uint64_t>::max() ||
      event.sequence != previous + 1) {
    return Refused;
  }
  const std::string body = json::to_json(event);
  if (body.size() > kMaxEventBody) return Refused;
  // Immediate takes SQLite's write lock at the start, so no other writer can come between the
  // identity look-up and the head update.
  auto transaction = sql::Transaction::begin(db, sql::TransactionKind::Immediate);
  if (!transaction) return Failed;
  const std::string work_id = event.work_id.to_string();

  // Makes a repeated append harmless while the first row is still kept: the same identity with the
  // same text answers Appended and writes nothing, with another text Conflict. It has to precede
  // the head update. When event 8 is sent again with `previous` 7, the head already stands at 8,
  // and the update would match no row.
  auto same = db.prepare("SELECT body FROM work_events WHERE work_id=?1 AND identity=?2");
  if (!same || !same->bind(work_id, event.identity)) return Failed;
  const auto found = same->step();
  if (!found) return Failed;
  if (*found) {
    const auto stored = same->column_text_view(0);
    if (!stored) return Failed;
    return *stored == body ? Appended : Conflict;
  }
  // An observation may only refer to an operation that has its receipt; one whose record is not
  // found is a failure, not a refusal.
  if (const auto* observed = std::get_if<w::EventKind::Observed>(&event.event.v)) {
    auto record = journal::read_record_optional(db, observed->operation_id, journal::system_core());
    if (!record || !*record) return Failed;
    if (!(*record)->receipt) return Refused;
  }
  // Compare and set: the WHERE clause checks revision and sequence in the same statement that
  // moves the sequence on.
  auto advance = db.prepare(
      "UPDATE work_heads SET sequence=?1 WHERE work_id=?2 AND revision=?3 AND sequence=?4");
  if (!advance || previous > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      !advance->bind(static_cast<std::int64_t>(event.sequence), work_id,
                     static_cast<std::int64_t>(event.work_revision),
                     static_cast<std::int64_t>(previous))) {
    return Failed;
  }
  const auto changed = advance->execute();
  if (!changed) return Failed;
  // No row changed means the work has no head, or its revision or sequence differs from the
  // event's; the three are not told apart.
  if (*changed != 1) return Conflict;

  const auto sequence = static_cast<std::int64_t>(event.sequence);
  // The age limit counts back from the event's own time, not from a clock, so the row inserted
  // below is never older than it.
  const auto oldest = c::Timestamp::from_parts(event.occurred_at.seconds() - kKeptEventSeconds,
                                               event.occurred_at.nanos());
  if (!oldest) return Failed;
  const bool drops_latent = std::holds_alternative<w::EventKind::Correction>(event.event.v) ||
                            std::holds_alternative<w::Bare>(event.event.v);
  // The || chain runs the statements in order and stops at the first failure. At sequence 600 the
  // delete removes numbers up to 88 and leaves at most the 512 from 89 to 600; up to 512 the bound
  // is 0. The age test compares texts, so stored times and the limit must come from the same
  // formatter.
  if (!run(db,
           "INSERT INTO work_events(work_id,sequence,identity,occurred_at,body) "
           "VALUES(?1,?2,?3,?4,?5)",
           work_id, sequence, event.identity, c::format_utc_rfc3339(event.occurred_at), body) ||
      !run(db, "DELETE FROM work_events WHERE work_id=?1 AND (sequence<=?2 OR occurred_at<?3)",
           work_id, sequence >= kKeptEventCount ? sequence - kKeptEventCount : std::int64_t{0},
           c::format_utc_rfc3339(*oldest)) ||
      (drops_latent && !run(db, "DELETE FROM work_latents WHERE work_id=?1", work_id))) {
    return Failed;
  }
  return transaction->commit() ? Appended : Failed;
}

}  // namespace kova::store::work_memory
