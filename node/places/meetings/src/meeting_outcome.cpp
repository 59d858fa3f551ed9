/*
 * Turns the results of meeting jobs into changes of MeetingState and the next screen to show. A
 * MeetingReply first passes through meeting_job_result, which only reshapes it, and
 * meeting_outcome then applies the result to the state and draws the view. Most paths end in
 * meeting_with_line, which picks the screen from the state, so the state has to be updated before
 * it is called. The offers hold the actions of the screen being drawn, so each full redraw clears
 * them before adding new ones. A result that cannot be trusted to say what happened sets the
 * unsure flag instead of guessing.
 */
#include "kova/place_meetings/meeting_outcome.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "kova/base/overloaded.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/meetings/task_titles.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/host_effects.h"
#include "kova/place_meetings/meeting_lists.h"

namespace kova::place_meetings {
namespace {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
using Kind = kova::wire::NodeView::Kind;

// The flag is set together with the view, so state and screen agree. No offers are passed in, so
// those of the previous screen stay as they were.
kova::wire::NodeView meeting_unsure(MeetingState& state) {
  state.unsure = true;
  return kova::wire::NodeView{.kind = Kind::Ack,
                              .line = kova::wire::Line{.text = std::string(kMeetingUnsureLine),
                                                       .mark = kova::wire::Mark::Unknown}};
}

// The local day a person was saved on, as a person reads it: "05.03.2026".
std::string saved_day_text(c::Timestamp at) {
  // localtime_r fills a caller's buffer instead of a shared one, and gives null when the time
  // cannot be converted; the text is then empty.
  const std::time_t seconds = static_cast<std::time_t>(at.seconds());
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  char text[40];
  // Months count from 0 and years from 1900 in std::tm, hence the two corrections: day 5, month 2,
  // year 126 prints as 05.03.2026. Three ints of at most 11 characters, two dots and the
  // terminator need 36 bytes, so 40 are enough.
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900);
  return text;
}

// Every participant's latest consent is a grant for each kind.

MeetingDecisionReference meeting_reference_of(const c::ConfirmationDescriptor& descriptor) {
  // The confirmation id goes to the front and the operation id starts at byte 16, just after the
  // 16 bytes of the first. Both are kept because answering a confirmation takes both ids; whoever
  // unpacks the reference must use the same order.
  MeetingDecisionReference reference{};
  std::copy(descriptor.confirmation_id.bytes().begin(), descriptor.confirmation_id.bytes().end(),
            reference.begin());
  std::copy(descriptor.operation_id.bytes().begin(), descriptor.operation_id.bytes().end(),
            reference.begin() + 16);
  return reference;
}

// Outcomes other than success and failure share the unsure line, so one added later is not shown
// as done or failed by mistake.
std::string_view task_outcome_label(c::ReceiptOutcome outcome) {
  switch (outcome) {
    case c::ReceiptOutcome::Succeeded:
      return "Задачи созданы";
    case c::ReceiptOutcome::Failed:
      return "Действие не выполнено";
    default:
      return kMeetingUnsureLine;
  }
}

// The kind of projection decides what the state takes over: a note, a person, a consent or a
// session. Each branch writes the state first and draws afterwards, because meeting_with_line
// reads what was just written.
kova::wire::NodeView meeting_succeeded(MeetingState& state, MeetingScreenOffers& offers,
                                       const std::optional<c::Projection>& projection) {
  if (projection) {
    if (const auto* knowledge = projection->as<km::Projection>()) {
      if (const auto* note = std::get_if<km::NoteProjection>(&knowledge->v)) {
        state.task_titles = meetings::task_titles(note->body.str());
        // Every task starts out chosen. The two vectors run in step by index, so three titles give
        // three true flags; a change to one must be made to the other.
        state.task_chosen.assign(state.task_titles.size(), true);
        // Once a record is set, meeting_with_line draws it in place of the editor or the process
        // screen.
        state.record = MeetingRecord{.title = note->title.str(), .text = note->body.str()};
        state.protocol = SavedProtocol{.id = note->note_id, .saved_at = note->updated_at};
        state.protocol_note = *note;
        return meeting_with_line(state, offers, "Встреча создана");
      }
    }
    if (const auto* family = projection->as<cm::Projection>()) {
      if (const auto* person = std::get_if<cm::PersonRecordProjection>(&family->v)) {
        // A person can come back who is already on the list, for instance when the same one is
        // added twice; comparing ids keeps a single entry.
        const bool listed =
            std::any_of(state.participants.begin(), state.participants.end(),
                        [&](const auto& known) { return known.person_id == person->person_id; });
        if (!listed) state.participants.push_back(*person);
        return meeting_with_line(state, offers, "Участник добавлен");
      }
      if (const auto* consent = std::get_if<cm::MeetingConsentProjection>(&family->v)) {
        // One current decision per participant and scope: the recorded one
        // replaces what the screen showed.
        without_same_consent(state.consents, *consent);
        state.consents.push_back(*consent);
        return meeting_with_line(state, offers, "Согласие записано");
      }
      if (const auto* session = std::get_if<cm::MeetingSessionProjection>(&family->v)) {
        // The projection brings just the title here, so the details already in the state are
        // carried over; without a meeting they start empty.
        state.meeting =
            MeetingDetails{.title = session->title.str(),
                           .details = state.meeting ? state.meeting->details : std::string()};
        state.stage = MeetingStage::Created;
        state.session = session->session_id.uuid();
        return meeting_with_line(state, offers, "Встреча создана");
      }
    }
  }
  // Reached when the operation succeeded with no projection, or with one that none of the branches
  // above takes. The state is left as it is and the current screen is redrawn.
  return meeting_with_line(state, offers, "Встреча создана");
}

kova::wire::NodeView meeting_operation(MeetingState& state, MeetingScreenOffers& offers,
                                       const meeting_results::MeetingOperationStatus& result,
                                       c::Timestamp now) {
  const c::OperationStatusProjection& status = result.status;
  // These checks come before the variant is opened: a status that was never dispatched, or that
  // breaks its own invariants, says nothing reliable about the outcome.
  if (result.not_dispatched || status.invariant_error()) return meeting_unsure(state);
  if (const auto* pending = std::get_if<c::PendingOperation>(&status.v)) {
    const auto& confirmation = pending->confirmation;
    // A confirmation past its time can no longer be answered.
    if (pending->state != c::OperationState::AwaitingConfirmation || !confirmation ||
        confirmation->status != c::ConfirmationStatus::Awaiting ||
        !(now < confirmation->descriptor.expires_at)) {
      // The comparison is strict: with an expiry of 12:00:00, a now of 11:59:59 can still be
      // answered, while 12:00:00 already ends here.
      return meeting_unsure(state);
    }
    const MeetingDecisionReference reference = meeting_reference_of(confirmation->descriptor);
    // The reference is stored as well as handed to the view, so the state knows which decision the
    // screen is asking for.
    state.pending_decision = reference;
    offers.clear();
    return meetings::presentation::confirmation(
        offers, "Встреча", state.meeting ? state.meeting->title : std::string(),
        state.meeting ? state.meeting->details : std::string(), reference);
  }
  // The pending case has returned above, so a terminal operation is expected here; std::get throws
  // if the variant holds something else.
  const auto& terminal = std::get<c::TerminalOperation>(status.v);
  switch (terminal.receipt.outcome) {
    case c::ReceiptOutcome::Succeeded:
      return meeting_succeeded(state, offers, terminal.projection);
    case c::ReceiptOutcome::Failed:
      // A failure is a definite answer, so it clears the doubt an earlier result may have left.
      state.unsure = false;
      return kova::wire::NodeView{.kind = Kind::Ack,
                                  .line = kova::wire::Line{.text = "Действие не выполнено",
                                                           .mark = kova::wire::Mark::Failed}};
    default:
      return meeting_unsure(state);
  }
}

// The way back from a meeting's lists to the meeting.
kova::wire::Action open_meeting_action(MeetingScreenOffers& offers) {
  return kova::wire::Action{
      .id = offers.id(meetings::MeetingAction{meetings::MeetingAction::OpenMeeting{}}),
      .verb = "Открыть встречу",
      .role = kova::wire::Role::Quiet};
}

kova::wire::NodeView meeting_task_results(MeetingState& state, MeetingScreenOffers& offers,
                                          const std::vector<meeting_results::TaskResult>& results) {
  offers.clear();
  kova::wire::NodeView view{
      .kind = Kind::List,
      .line = kova::wire::Line{.text = "Результат каждой задачи", .mark = kova::wire::Mark::None}};
  // Rows follow the selected tasks, not the results, so each choice gets a row even when results
  // run short. With three tasks and two results, the third row keeps the unsure line. Pairing is
  // by index, which relies on create_tasks keeping its outcomes in the order of the drafts.
  for (std::size_t index = 0; index < state.selected_tasks.size(); ++index) {
    types::Row row;
    row.title = state.selected_tasks[index];
    row.detail = std::string(kMeetingUnsureLine);
    const meeting_results::TaskResult* result = index < results.size() ? &results[index] : nullptr;
    // The row starts as unsure and is changed only by an operation that has ended; one not run or
    // still pending keeps that line and shows no operation id.
    if (result != nullptr && !result->not_run && result->status) {
      if (const auto* ended = std::get_if<c::TerminalOperation>(&result->status->v)) {
        row.detail = std::string(task_outcome_label(ended->receipt.outcome));
        row.meta = ended->operation_id.to_string();
      }
    }
    view.rows.push_back(std::move(row));
  }
  view.actions.push_back(open_meeting_action(offers));
  return view;
}

// Declared ahead because meeting_outcome calls it, while its definition stands in the second
// unnamed namespace further down.
kova::wire::NodeView meeting_created(MeetingState& state, MeetingScreenOffers& offers,
                                     meeting_results::MeetingCreated created,
                                     std::optional<c::Uuid> session);

// What the notes and memories hold on the topic, the way back to the
// meeting last; a refusal is said on the meeting screen.
kova::wire::NodeView meeting_material(MeetingState& state, MeetingScreenOffers& offers,
                                      const meeting_results::Material& material) {
  // Two particular refusals are explained on the meeting screen, and the second is also marked as
  // failed. Any other refusal counts as an unknown outcome and sets the unsure flag.
  if (!material.brief) {
    if (material.brief.error() == node_host::host_effects::Refusal{2, 0}) {
      return meeting_with_line(state, offers,
                               "Тема встречи не подходит: нужна одна строка до 300 символов.");
    }
    if (material.brief.error() == node_host::host_effects::Refusal{2, 2}) {
      kova::wire::NodeView view =
          meeting_with_line(state, offers, "Не удалось прочитать заметки и воспоминания.");
      view.line.mark = kova::wire::Mark::Failed;
      return view;
    }
    return meeting_unsure(state);
  }
  const MeetingMaterial& brief = *material.brief;
  offers.clear();
  std::string line = "По этой теме ничего не нашлось в заметках и памяти.";
  // An empty brief keeps the line saying nothing was found, even if it is flagged as truncated;
  // the flag matters only when there are entries to show.
  if (!brief.materials.empty()) {
    line =
        brief.truncated ? "Что уже известно по теме. Показано не всё." : "Что уже известно по теме";
  }
  kova::wire::NodeView view{
      .kind = Kind::List,
      .name = brief.topic,
      .line = kova::wire::Line{.text = std::move(line), .mark = kova::wire::Mark::None}};
  for (const MeetingMaterialEntry& entry : brief.materials) {
    types::Row row;
    row.title = entry.title;
    row.detail = entry.excerpt;
    row.meta = entry.label;
    view.rows.push_back(std::move(row));
  }
  view.actions.push_back(open_meeting_action(offers));
  return view;
}

}  // namespace

// Recording needs a grant from each participant for capture, transcription and automated notes
// alike, so two participants need six. No participants means no, since the loops would otherwise
// find nothing missing and allow it.
bool meeting_recording_allowed(const MeetingState& state) {
  if (state.participants.empty()) return false;
  for (const auto& person : state.participants) {
    for (const auto scope :
         {cm::MeetingConsentScope::AudioCapture, cm::MeetingConsentScope::Transcription,
          cm::MeetingConsentScope::AutomatedNotes}) {
      const c::communications_meetings::MeetingConsentProjection* latest = nullptr;
      // The highest sequence wins, wherever it stands in the list. A grant with sequence 1
      // followed by another decision with sequence 3 therefore forbids recording, and so does
      // having no consent at all for the scope.
      for (const auto& consent : state.consents) {
        if (consent.participant_person_id == person.person_id && consent.scope == scope &&
            (latest == nullptr || consent.sequence > latest->sequence)) {
          latest = &consent;
        }
      }
      if (latest == nullptr || latest->decision != cm::MeetingConsentDecision::Granted) {
        return false;
      }
    }
  }
  return true;
}

// Text is taken only while the screen can use it: topic and person before a meeting exists, the
// note while recording, and nothing while a job is in flight. False tells the caller that nothing
// was stored, which also covers unknown field names.
bool meeting_draft_fill(MeetingState& state, std::string_view field, const std::string& value) {
  if (state.job_in_flight) return false;
  const bool composing = !state.meeting;
  std::string* kept = nullptr;
  if (field == "meeting.title" && composing) kept = &state.topic;
  if (field == "meeting.person" && composing) kept = &state.person;
  if (field == "meeting.note" && state.recording) kept = &state.note;
  if (kept == nullptr) return false;
  *kept = value;
  return true;
}

// Adds its offers without clearing the old ones; meeting_with_line clears them before calling, and
// other callers have to see to that themselves.
kova::wire::NodeView meeting_record_view(MeetingScreenOffers& offers, const MeetingRecord& record) {
  kova::wire::NodeView view{.kind = Kind::Object,
                            .name = record.title,
                            .body = types::Body{record.text},
                            .line = kova::wire::Line{.text = "", .mark = kova::wire::Mark::None}};
  // Each drawing makes a fresh id for the edit, so two drawings of the same record do not share
  // one.
  view.actions.push_back(kova::wire::Action{.id = offers.edit_record(record, c::Uuid::new_v4()),
                                            .verb = "Изменить",
                                            .role = kova::wire::Role::Primary});
  view.actions.push_back(kova::wire::Action{
      .id = offers.back(), .verb = "Вернуться", .role = kova::wire::Role::Quiet});
  // The button depends on the text itself: the same parser that fills the task list is asked
  // whether it finds a title.
  if (!meetings::task_titles(record.text).empty()) {
    view.actions.push_back(kova::wire::Action{
        .id = offers.id(meetings::MeetingAction{meetings::MeetingAction::CheckTasks{}}),
        .verb = "Проверить задачи",
        .role = kova::wire::Role::Quiet});
  }
  return view;
}

// Adding someone already listed changes nothing, and the first entry is kept rather than replaced
// by the newer one.
void add_meeting_participant(MeetingState& state, cm::PersonRecordProjection person) {
  const bool listed =
      std::any_of(state.participants.begin(), state.participants.end(),
                  [&](const auto& known) { return known.person_id == person.person_id; });
  if (!listed) state.participants.push_back(std::move(person));
}

kova::wire::NodeView meeting_with_line(const MeetingState& state, MeetingScreenOffers& offers,
                                       std::string line) {
  // This must come before any action is made, since the builders below put their ids into the same
  // offers.
  offers.clear();
  // The record takes precedence over everything else, so code that wants the meeting screen back
  // has to empty state.record first.
  if (state.record) {
    kova::wire::NodeView view = meeting_record_view(offers, *state.record);
    view.line.text = std::move(line);
    return view;
  }
  // Without a meeting the editor is drawn, with one the process screen. Recording is offered as
  // allowed only when all consents are granted and no journal is pending; either condition alone
  // is not enough.
  kova::wire::NodeView view =
      !state.meeting
          ? meetings::presentation::editor(offers, state.topic, state.person, state.participants,
                                           std::move(line))
          : meetings::presentation::process(
                offers, state.meeting->title, state.participants,
                static_cast<std::size_t>(state.stage), std::move(line), state.recording_supported,
                meeting_recording_allowed(state) && !state.journal_pending, state.note);
  // People of the same name are told apart by when each was saved.
  if (!state.meeting) {
    // Each row carries the person id in its action, so the choice does not depend on the name,
    // which several rows may share.
    for (const cm::PersonRecordProjection& person : state.participant_choices) {
      types::Row row;
      row.title = person.display_name.str();
      row.detail = "Сохранён " + saved_day_text(person.created_at);
      row.meta = "Выбрать";
      row.open = offers.id(
          meetings::MeetingAction{meetings::MeetingAction::ChooseParticipant{person.person_id}});
      view.rows.push_back(std::move(row));
    }
  }
  // Before the meeting, what is already known of its topic.
  if (!state.recording) {
    view.actions.push_back(kova::wire::Action{
        .id = offers.prepare(), .verb = "Подготовиться", .role = kova::wire::Role::Quiet});
  }
  return view;
}

std::string meeting_stamp_now() {
  return node_host::millis_text(node_host::host_effects::canonical_host_now());
}

// Shown while a job waits or runs. The argument after recording_supported is a fixed false, so
// recording is never offered as allowed here, whatever the consents say.
kova::wire::NodeView meeting_queued_view(const MeetingState& state, MeetingScreenOffers& offers,
                                         std::string_view line) {
  offers.clear();
  // The meeting's title comes first, then the typed topic, then a general word, so the screen has
  // a name even before anything was typed.
  std::string title = state.meeting ? state.meeting->title : state.topic;
  if (title.empty()) title = "Встреча";
  kova::wire::NodeView view = meetings::presentation::process(
      offers, std::move(title), state.participants, static_cast<std::size_t>(state.stage),
      std::string(line), state.recording_supported, false, state.note);
  // The line is set a second time to give it the loading mark, which the call above has no
  // argument for.
  view.line = kova::wire::Line{.text = std::string(line), .mark = kova::wire::Mark::Loading};
  return view;
}

// The result is taken by value, so the handlers may move lists and captures out of it into the
// state. The time comes in as an argument and is used only to tell whether a confirmation has
// expired.
kova::wire::NodeView meeting_outcome(MeetingState& state, MeetingScreenOffers& offers,
                                     MeetingJobResult result, c::Timestamp now) {
  namespace r = meeting_results;
  return std::visit(
      base::Overloaded{
          [&](r::RecentMeetings& recent) {
            if (!recent.sessions) return meeting_unsure(state);
            offers.clear();
            return meetings::presentation::sessions(offers, *recent.sessions);
          },
          [&](r::MeetingCreated& created) {
            return meeting_created(state, offers, std::move(created), std::nullopt);
          },
          [&](r::MeetingOpened& opened) {
            return meeting_created(state, offers, std::move(opened.meeting), opened.session);
          },
          [&](r::RecordingCapture& capture) {
            if (!capture.capture) {
              // The old capture is dropped too, so the state does not go on holding one that the
              // failed attempt was meant to replace.
              state.capture.reset();
              state.unsure = true;
              return meeting_with_line(state, offers, std::string(kMeetingUnsureLine));
            }
            state.capture = std::move(capture.capture);
            state.stage = MeetingStage::PreparingRecording;
            return meeting_with_line(state, offers, "Подготавливаю запись");
          },
          [&](r::MeetingJournals& journals) {
            if (!journals.journals) return meeting_unsure(state);
            offers.clear();
            return meetings::record::journals(offers, *journals.journals);
          },
          [&](r::ParticipantFound& found) {
            // Old choices go first in every case; otherwise the rows of an earlier search would
            // appear under the answer to this one.
            state.participant_choices.clear();
            if (found.people.empty()) return meeting_with_line(state, offers, "Участника ещё нет");
            // Several matches are only offered, not added: they become rows in meeting_with_line.
            // A single match skips that step and joins the participants directly.
            if (found.people.size() > 1) {
              state.participant_choices = std::move(found.people);
              return meeting_with_line(state, offers, std::string(kChooseParticipantLine));
            }
            add_meeting_participant(state, std::move(found.people.front()));
            return meeting_with_line(state, offers, "Участник добавлен");
          },
          [&](r::MeetingOperationStatus& status) {
            return meeting_operation(state, offers, status, now);
          },
          [&](r::MeetingTaskResults& results) {
            if (!results.results) return meeting_unsure(state);
            return meeting_task_results(state, offers, *results.results);
          },
          [&](r::Material& material) { return meeting_material(state, offers, material); },
          [&](auto&) { return meeting_unsure(state); },
      },
      result.v);
}

namespace {

// Used for a new meeting and for an opened one alike. The state is refilled from the result, so
// participants and consents of the previous meeting do not carry over.
kova::wire::NodeView meeting_created(MeetingState& state, MeetingScreenOffers& offers,
                                     meeting_results::MeetingCreated created,
                                     std::optional<c::Uuid> session) {
  state.meeting = std::move(created.meeting);
  state.participants = std::move(created.participants);
  state.consents = std::move(created.consents);
  // The meeting the store named, else the one the consents were given for.
  if (session) {
    state.session = session;
  } else if (!state.consents.empty()) {
    state.session = state.consents.front().session_id.uuid();
  }
  // A meeting of its own: the record and the tasks of another go.
  state.record.reset();
  // These go with the record because they were derived from its note; left in place, they would
  // belong to a different meeting's text.
  state.protocol.reset();
  state.protocol_note.reset();
  state.task_titles.clear();
  state.task_chosen.clear();
  state.journal.reset();
  state.journal_pending = false;
  state.stage = MeetingStage::Created;
  state.unsure = false;
  // With the record emptied, this draws the process screen of the new meeting instead of the old
  // record.
  return meeting_with_line(state, offers, "Встреча создана");
}

}  // namespace

// A plain translation that touches no state. A reply without a usable answer becomes Unanswered or
// an empty optional, and meeting_outcome turns both into the unsure view.
MeetingJobResult meeting_job_result(const MeetingReply& reply) {
  namespace r = meeting_results;
  namespace rp = meeting_reply;
  return std::visit(
      base::Overloaded{
          [](const rp::Sessions& sessions) -> MeetingJobResult {
            if (!sessions.sessions) return {r::Unanswered{}};
            return {r::RecentMeetings{*sessions.sessions}};
          },
          [](const rp::Journals& journals) -> MeetingJobResult {
            if (!journals.journals) return {r::MeetingJournals{std::nullopt}};
            std::vector<meetings::Journal> rows;
            rows.reserve(journals.journals->size());
            for (const voice::host::meeting_journal::JournalEntry& entry : *journals.journals) {
              rows.push_back(meetings::Journal{
                  .name = entry.id,
                  .state = std::string(voice::host::meeting_journal::state_text(entry.state)),
                  .interrupted =
                      entry.state == voice::host::meeting_journal::JournalState::Interrupted});
            }
            // No journals gives an empty list, which is shown as a list; only a failed read gives
            // nullopt and the unsure view.
            return {r::MeetingJournals{std::move(rows)}};
          },
          [](const rp::SessionDetail& opened) -> MeetingJobResult {
            if (!opened.detail) return {r::Unanswered{}};
            return {r::MeetingOpened{
                .session = opened.detail->session.session_id.uuid(),
                .meeting = {.meeting = {.title = opened.detail->session.title.str(), .details = ""},
                            .participants = opened.detail->participants,
                            .consents = opened.detail->consents}}};
          },
          [](const rp::Operation& operation) -> MeetingJobResult {
            if (!operation.status) return {r::Unanswered{}};
            return {
                r::MeetingOperationStatus{.not_dispatched = false, .status = *operation.status}};
          },
          [](const rp::Participant& found) -> MeetingJobResult {
            if (!found.people) {
              // A refusal is treated as nobody found, so the user reads that the participant does
              // not exist yet. Other failures say nothing about the person and stay unanswered.
              if (found.people.error() == rp::HostFailure::Refused) return {r::ParticipantFound{}};
              return {r::Unanswered{}};
            }
            return {r::ParticipantFound{*found.people}};
          },
          [](const rp::TaskOutcomes& tasks) -> MeetingJobResult {
            if (!tasks.outcomes) return {r::MeetingTaskResults{std::nullopt}};
            std::vector<r::TaskResult> results;
            results.reserve(tasks.outcomes->size());
            // A failed task keeps its place as an entry marked not run, without a status. For
            // success, failure, success the result has three entries, and the rows still match
            // their tasks.
            for (const auto& outcome : *tasks.outcomes) {
              results.push_back(
                  r::TaskResult{.not_run = !outcome.has_value(),
                                .status = outcome ? std::optional(*outcome) : std::nullopt});
            }
            return {r::MeetingTaskResults{std::move(results)}};
          },
          [](const rp::Preparation& preparation) -> MeetingJobResult {
            return {r::Material{preparation.brief}};
          },
          [](const auto&) -> MeetingJobResult { return {r::Unanswered{}}; },
      },
      reply.v);
}

}  // namespace kova::place_meetings
