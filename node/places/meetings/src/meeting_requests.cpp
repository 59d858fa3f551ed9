/*
 * Carries out meeting requests against the store, the engine, the journals and the notes model,
 * and wraps each answer in a MeetingReply. run_meeting_request builds the services from the
 * place's work, and handle_meeting_request picks the handler by the kind of request. Handlers that
 * change meeting records go through the engine and answer with the operation's status as read back
 * afterwards, while plain reads ask the store directly. Errors of the different layers are reduced
 * to HostFailure on the way out.
 */
#include "kova/place_meetings/meeting_requests.h"

#include <utility>

#include "kova/base/overloaded.h"
#include "kova/brain_lane/brain_calls.h"
#include "kova/contracts/request_binding.h"
#include "kova/engine/engine.h"
#include "kova/meeting_storage/meetings.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/place.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/process_stop.h"
#include "kova/node_host/workspace.h"
#include "kova/people_storage/people.h"

namespace kova::place_meetings {

// The copies, moves and comparisons of the meeting requests and replies,
// compiled here once rather than with the scene jobs and results that carry
// them.
KOVA_COMPILED_VARIANT_MEMBERS_IN(MeetingRequest, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(MeetingReply, Kind)

namespace {

namespace c = kova::contracts;
namespace cm = kova::contracts::communications_meetings;
namespace mj = kova::voice::host::meeting_journal;
namespace rq = meeting_request;
namespace rp = meeting_reply;

// The people a typed name offers to choose from, at most.
constexpr std::size_t kParticipantChoices = 12;
using meeting_requests::HostFailure;
using node_host::CreateTaskRequest;
using node_host::DesktopFailureKind;
using node_host::JobError;
using node_host::with_host_engine;
namespace host_effects = node_host::host_effects;

// Counted per request: ten drafts are accepted, while none or eleven refuse the whole request
// before any task is created.
constexpr std::size_t kMaxTaskDrafts = 10;

HostFailure host_failure(DesktopFailureKind kind) noexcept {
  switch (kind) {
    case DesktopFailureKind::InvalidInput:
      return HostFailure::Refused;
    case DesktopFailureKind::OperationInProgress:
      return HostFailure::Busy;
    case DesktopFailureKind::StorageUnavailable:
    case DesktopFailureKind::NativeUnavailable:
      return HostFailure::Unavailable;
    case DesktopFailureKind::OperationFailed:
      return HostFailure::Failed;
  }
  // Needed for values outside the named ones: finish and dispatch_meeting_intent build a
  // DesktopFailureKind from a raw code, which need not match an enumerator.
  return HostFailure::Failed;
}

HostFailure host_failure(const engine::EngineError& error) noexcept {
  return host_failure(node_host::failure_kind(node_host::engine_failure_code(error)));
}

// The value is carried over by number, so both enumerations have to keep the same meanings at the
// same values; reordering one of them would silently change the answers.
HostFailure host_failure(mj::finished::HostFailure failure) noexcept {
  return static_cast<HostFailure>(failure);
}

// There are two layers to open: the engine's error is translated, while a lookup that succeeds but
// finds no operation becomes Refused.
std::expected<c::OperationStatusProjection, HostFailure> status_of(
    const engine::OperationEngine& engine, const engine::OperationLookup& key) {
  auto status = engine.operation_status(key);
  if (!status) return std::unexpected(host_failure(status.error()));
  if (!status->has_value()) return std::unexpected(HostFailure::Refused);
  return **std::move(status);
}

// The journals are the data folder's own: the listing and the management
// find it themselves, after the request and the journal lock are checked.
rp::Journals list_journals() {
  auto listed = mj::finished::read_journals();
  if (!listed) return {std::unexpected(host_failure(listed.error()))};
  return {*std::move(listed)};
}

// Discarding or otherwise managing a journal needs the lease, and a lease that is absent or
// already taken gives Busy without touching the journal.
rp::Journals manage_journal(MeetingServices& services, const rq::ManageJournal& request) {
  if (services.lease == nullptr || !services.lease->try_acquire()) {
    return {std::unexpected(HostFailure::Busy)};
  }
  auto managed = mj::finished::manage(request.journal, request.discard, request.confirmed);
  // The new listing is read before the lease is released, so it shows the journals as this change
  // left them. A failed change returns its error instead of a list. A return added between acquire
  // and release would have to release the lease itself.
  rp::Journals answer =
      managed ? list_journals() : rp::Journals{std::unexpected(host_failure(managed.error()))};
  services.lease->release();
  return answer;
}

// The detail is complete or not given at all: one participant or the consents failing to load ends
// the call with an error rather than a shorter list.
rp::SessionDetail open_session(const MeetingServices& services, const c::Uuid& id) {
  const c::MeetingSessionId session_id(id);
  auto stored = services.store.with_connection(
      [&](sql::Connection& db) { return meeting_storage::read_meeting_session(db, session_id); });
  // A failed read and an unknown session give the same answer here, whereas below a participant
  // without a record is told apart from a failed read.
  if (!stored || !stored->has_value()) return {std::unexpected(HostFailure::Unavailable)};
  rp::Detail detail{.session = (*stored)->session, .participants = {}, .consents = {}};
  for (const c::PersonId& person : detail.session.participant_person_ids.ids()) {
    auto record = services.store.with_connection(
        [&](sql::Connection& db) { return people_storage::read::read(db, person); });
    if (!record) return {std::unexpected(HostFailure::Unavailable)};
    if (!record->has_value()) return {std::unexpected(HostFailure::Refused)};
    // Appended in the order of the session's own id list, so the participants keep that order in
    // the reply.
    detail.participants.push_back((*record)->person);
  }
  auto consents = services.store.meeting_current_consents(session_id);
  if (!consents) return {std::unexpected(HostFailure::Unavailable)};
  detail.consents = *std::move(consents);
  return {std::move(detail)};
}

// The decision and the status read share one engine, and the status is looked up by the operation
// the decision names, so the reply shows the operation after the answer was applied.
rp::Operation decide(MeetingServices& services, const rq::Decide& request) {
  return with_host_engine(services.store, [&](const engine::OperationEngine& engine) {
    auto decided = engine.handle_confirmation(request.decision);
    if (!decided) return rp::Operation{std::unexpected(host_failure(decided.error()))};
    return rp::Operation{status_of(engine, engine::ByOperation{request.decision.operation_id()})};
  });
}

// The user answered the consent's own question before the request was sent:
// a confirmation the engine still waits for is that answer.
rp::Operation attest(MeetingServices& services, const rq::AttestConsent& request) {
  auto status = communications_meetings::attest_meeting_consent(services, request);
  // A failed attestation, one without a confirmation and one whose confirmation is no longer
  // awaited are all returned unchanged; there is nothing left to confirm.
  if (!status || !status->confirmation() ||
      status->confirmation()->status != c::ConfirmationStatus::Awaiting) {
    return {std::move(status)};
  }
  // Both ids come from the status just received, so the confirmation answers this attestation and
  // no other. attest_meeting_consent has already returned, so decide enters the engine anew rather
  // than from inside it.
  const c::ConfirmationIntent confirm{
      c::ConfirmIntent{status->confirmation()->descriptor.confirmation_id, status->operation_id()}};
  return decide(services, rq::Decide{confirm});
}

// The session is looked up first, so an id that the store does not know ends here, before the
// transcript is read or the model runs.
rp::Operation finish(MeetingServices& services, const rq::FinishNotes& request) {
  const c::MeetingSessionId session_id(request.session);
  auto stored = services.store.with_connection(
      [&](sql::Connection& db) { return meeting_storage::read_meeting_session(db, session_id); });
  if (!stored || !stored->has_value()) return {std::unexpected(HostFailure::Unavailable)};
  auto done =
      capture_archive::finish_notes(services.store, services.notes, request.session, request.title);
  if (!done) return {std::unexpected(host_failure(DesktopFailureKind{done.error().code}))};
  // The notes reply holds the operation id as text. It is parsed so the full status can be read
  // from the engine, which gives this request the same kind of answer as the other operations.
  const auto operation = c::Uuid::parse_canonical(done->operation_id);
  if (!operation) return {std::unexpected(HostFailure::Refused)};
  return with_host_engine(services.store, [&](const engine::OperationEngine& engine) {
    return rp::Operation{status_of(engine, engine::ByOperation{*operation})};
  });
}

rp::TaskOutcomes create_tasks(MeetingServices& services, const rq::CreateTasks& request) {
  if (request.drafts.empty() || request.drafts.size() > kMaxTaskDrafts) {
    return {std::unexpected(HostFailure::Refused)};
  }
  namespace ws = node_host::workspace;
  // One outcome is kept for each draft, in the same order, because the results screen pairs them
  // with the selected tasks by index.
  std::vector<std::expected<c::OperationStatusProjection, JobError>> outcomes;
  // One follow-up at a time, each a task made from an item of the workspace;
  // one that fails keeps its failure in its place and the rest go on.
  for (const CreateTaskRequest& draft : request.drafts) {
    ws::ContextSourceAnswer answered =
        ws::read_context_source(services.store, ws::source::TaskFromItem{draft});
    auto* created = std::get_if<ws::answer::Operation>(&answered);
    // Another kind of answer to this source would break the agreement with the workspace, so the
    // process stops rather than recording a made-up outcome.
    if (created == nullptr) {
      node_host::stop_process(
          "internal error: entered unreachable code: a task made from an item answers with its "
          "operation");
    }
    if (created->status) {
      // Of three drafts where the second fails, the list holds a status, an error and a status;
      // the loop does not stop and does not undo the first.
      outcomes.emplace_back(std::move(*created->status));
    } else {
      outcomes.emplace_back(std::unexpected(ws::job_error(created->status.error())));
    }
  }
  return {std::move(outcomes)};
}

// The saved people a typed participant names, as a person would name them:
// in any letter case, «е» for «ё», the surname or the first name alone or
// their starts («семенов», «петр сем» find «Пётр Семёнов»). The one whose
// full name it is goes alone; otherwise the user chooses among several.
rp::Participant find_participant(const MeetingServices& services, const rq::AddParticipant& form) {
  const people::names::Query query(form.display_name, people::names::Parts::WordStarts);
  auto found = services.store.with_connection([&](sql::Connection& db) {
    return people_storage::read::named_like(db, query, kParticipantChoices);
  });
  // Only a failed read is an error. An empty list passes through as a success, and the screen then
  // says that the participant does not exist yet.
  if (!found) return {std::unexpected(HostFailure::Unavailable)};
  return {std::move(*found)};
}

}  // namespace

namespace communications_meetings {

// The common path for intents that make a meeting record. The caller supplies the kind and id of
// the record to be made, since both are part of the planning context and not of the intent.
std::expected<c::OperationStatusProjection, HostFailure> dispatch_meeting_intent(
    MeetingServices& services, const c::Uuid& intent_id, std::string_view submitted_at,
    const cm::Intent& intent, std::uint8_t record_kind, const c::Uuid& record_id) {
  // The time is parsed before the engine is entered, so text in a form other than the canonical
  // one is refused with nothing dispatched.
  const auto planned_at = c::parse_canonical_submitted_at(submitted_at);
  if (!planned_at) return std::unexpected(HostFailure::Refused);
  using Result = std::expected<c::OperationStatusProjection, HostFailure>;
  return with_host_engine(services.store, [&](const engine::OperationEngine& engine) -> Result {
    const host_effects::PlanningContext context =
        host_effects::planning_context(intent_id, *planned_at, host_effects::NoBinding{});
    const core::CommunicationsMeetingsContext allocation{.tag = record_kind, .id = record_id};
    auto outcome = engine.dispatch_intent_with_origin(
        types::OperationOrigin::manual(), c::Intent{intent}, context.for_domain(allocation));
    // Only the error of the dispatch is used. What the caller gets is read back by intent id
    // below, so the answer comes from what the engine holds.
    if (!outcome) return std::unexpected(host_failure(outcome.error()));
    // An intent the journal does not hold is answered as the operation the
    // engine does not know is elsewhere: refused.
    auto status = host_effects::status_by_intent(
        engine, intent_id,
        host_effects::Refusal{2, static_cast<std::uint8_t>(DesktopFailureKind::InvalidInput)});
    if (const auto* refusal = std::get_if<host_effects::Refusal>(&status)) {
      return std::unexpected(host_failure(DesktopFailureKind{refusal->reason}));
    }
    // The refusal case has returned, so the status is the other alternative and can be moved out.
    return std::get<c::OperationStatusProjection>(std::move(status));
  });
}

// Times, title and participant list are all checked before the intent is built, so a form with one
// bad part is refused as a whole and leaves no operation behind.
std::expected<c::OperationStatusProjection, HostFailure> prepare_meeting_session(
    MeetingServices& services, const rq::PrepareSession& form) {
  const auto start = c::parse_canonical_submitted_at(form.scheduled_start);
  const auto end = c::parse_canonical_submitted_at(form.scheduled_end);
  if (!start || !end) return std::unexpected(HostFailure::Refused);
  auto title = cm::MeetingTitle::try_new(form.title);
  std::vector<c::PersonId> ids;
  for (const c::Uuid& person : form.participants) ids.emplace_back(person);
  auto participants = cm::PersonIdList::try_new(std::move(ids));
  // Both limits live in the types' own try_new; nothing is shortened or corrected here to make a
  // value fit.
  if (!title || !participants) return std::unexpected(HostFailure::Refused);
  const cm::Intent intent{
      cm::PrepareMeetingSessionIntent{.intent_id = form.intent_id,
                                      .title = *std::move(title),
                                      .participant_person_ids = *std::move(participants),
                                      .scheduled_start = *start,
                                      .scheduled_end = *end,
                                      .project_id = form.project_id}};
  // The record id is derived from the intent id and a label instead of being drawn at random, so
  // the same intent leads to the same session id when it is sent again.
  return dispatch_meeting_intent(services, form.intent_id, form.submitted_at, intent, 4,
                                 host_effects::derived_id(form.intent_id, "meeting-session"));
}

// No checks of its own: the form's fields go into the intent as they are, the expected sequence
// included, and the time is checked in dispatch_meeting_intent. The label for the derived id
// differs from the one used for sessions.
std::expected<c::OperationStatusProjection, HostFailure> attest_meeting_consent(
    MeetingServices& services, const rq::AttestConsent& form) {
  const cm::Intent intent{
      cm::AttestMeetingConsentIntent{.intent_id = form.intent_id,
                                     .session_id = c::MeetingSessionId(form.session),
                                     .participant_person_id = c::PersonId(form.participant),
                                     .scope = form.scope,
                                     .decision = form.decision,
                                     .expected_sequence = form.expected_sequence}};
  return dispatch_meeting_intent(services, form.intent_id, form.submitted_at, intent, 5,
                                 host_effects::derived_id(form.intent_id, "consent-attestation"));
}

std::expected<std::vector<mail_storage::CommunicationDraftSummary>, meeting_requests::HostFailure>
list_saved_drafts(MeetingServices& services) {
  auto drafts = services.store.list_communication_drafts(kSavedDraftsListed);
  if (!drafts) return std::unexpected(HostFailure::Unavailable);
  return *std::move(drafts);
}

}  // namespace communications_meetings

// There is no catch-all handler, so a new kind of request does not compile until it is handled
// here. The return types are written out because std::visit needs the same type from each handler.
MeetingReply handle_meeting_request(MeetingServices& services, const MeetingRequest& request) {
  namespace ops = communications_meetings;
  return std::visit(
      base::Overloaded{
          [&](const rq::ListSessions&) -> MeetingReply {
            auto sessions = services.store.meeting_sessions();
            if (!sessions) return {rp::Sessions{std::unexpected(HostFailure::Unavailable)}};
            return {rp::Sessions{*std::move(sessions)}};
          },
          [&](const rq::OpenSession& r) -> MeetingReply {
            return {open_session(services, r.session)};
          },
          [&](const rq::Prepare& r) -> MeetingReply {
            return {rp::Preparation{meeting_preparation_material(services.store, r.topic)}};
          },
          [&](const rq::AddParticipant& r) -> MeetingReply {
            return {find_participant(services, r)};
          },
          [&](const rq::PrepareSession& r) -> MeetingReply {
            return {rp::Operation{ops::prepare_meeting_session(services, r)}};
          },
          [&](const rq::AttestConsent& r) -> MeetingReply { return {attest(services, r)}; },
          [&](const rq::Decide& r) -> MeetingReply { return {decide(services, r)}; },
          [&](const rq::ListJournals&) -> MeetingReply { return {list_journals()}; },
          [&](const rq::ManageJournal& r) -> MeetingReply { return {manage_journal(services, r)}; },
          [&](const rq::FinishNotes& r) -> MeetingReply { return {finish(services, r)}; },
          [&](const rq::CreateTasks& r) -> MeetingReply { return {create_tasks(services, r)}; },
      },
      request.v);
}

// Passes an empty model, which the overload below replaces with the one backed by the brain.
MeetingReply run_meeting_request(node_host::PlaceWork& work, const MeetingRequest& request) {
  return run_meeting_request(work, request, {});
}

// The services point into work, so they are built for this one call and must not outlive it. The
// lease is set here in every case, so Busy from manage_journal means that it was already taken.
MeetingReply run_meeting_request(node_host::PlaceWork& work, const MeetingRequest& request,
                                 const capture_archive::NotesModel& notes) {
  MeetingServices services{
      .store = work.store,
      .lease = &work.lease,
      .notes = notes
                   ? notes
                   : capture_archive::NotesModel([brain = work.brain](std::string_view transcript) {
                       return brain_lane::meeting_notes_for_composition(*brain, transcript);
                     })};
  return handle_meeting_request(services, request);
}

}  // namespace kova::place_meetings
