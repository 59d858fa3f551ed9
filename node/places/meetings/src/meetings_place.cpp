// The meetings place: its jobs on "kova-scene-host", the meeting screens'
// outcomes and the tasks a note proposes. The meeting state's offers are the
// node's own, each a session action.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/meetings/task_titles.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/voice_backend.h"
#include "kova/place_meetings/meeting_lists.h"
#include "kova/place_meetings/meeting_requests.h"
#include "kova/place_meetings/meeting_tasks.h"
#include "kova/place_meetings/place.h"
#include "kova/session/record_screens.h"
#include "kova/sql/vocabulary.h"

namespace kova::place_meetings {
namespace {

using node_host::Answer;

// The meeting screens' offers in the node's table; the way back leads to
// the current place.
class NodeMeetingOffers final : public MeetingScreenOffers {
 public:
  // Made on the stack for one screen at a time. It borrows the node's offer table by reference and
  // keeps its own copy of the place, so back() leads to the place that was current when the screen
  // was built.
  NodeMeetingOffers(session::Offers& offers, wire::Place place) : offers_(offers), place_(place) {}

  // The pressed button comes back as a session Meeting action, which act() unwraps for
  // handle_meeting_action().
  types::ActionId id(const meetings::MeetingAction& action) override {
    return offers_.offer(session::action::Meeting{action});
  }
  // The offer carries the title and text themselves, not a reference to the record. edit_record()
  // later compares them with the stored note to decide whether the edit belongs to it.
  types::ActionId edit_record(const MeetingRecord& record, const contracts::Uuid& edit) override {
    return offers_.offer(session::action::EditMeetingRecord{
        .title = record.title, .text = record.text, .edit = edit});
  }
  types::ActionId back() override { return offers_.offer(session::action::Home{place_}); }
  // Preparing material is a step under the place's name, not a MeetingAction, so it returns
  // through the PlaceStep branch of act() and skips handle_meeting_action() with its gate. That is
  // why prepare_material() checks for a running job itself.
  types::ActionId prepare() override {
    return offers_.offer(session::action::PlaceStep::of(kPlaceName, PrepareMaterial{}));
  }
  // A screen drawn by meetings::record or by a decision needs this call first. Called after the
  // view is built, it would drop the offers the new buttons stand on.
  void clear() override { offers_.clear(); }

 private:
  session::Offers& offers_;
  wire::Place place_;
};

const node_host::PlaceModule kMeetingsModule{
    .name = kPlaceName, .make = node_host::make_place<MeetingsPlace>, .stop_turn = -1};

}  // namespace

const node_host::PlaceModule& module() noexcept {
  return kMeetingsModule;
}

// Meeting and EditMeetingRecord are claimed as whole action types. PlaceStep is not claimed here
// although act() answers it, because such a step is made with the place's name.
node_host::PlaceRoutes MeetingsPlace::routes() const {
  node_host::PlaceRoutes routes;
  routes.palette.push_back(session::PaletteKind::Meeting);
  routes.take_action<session::action::Meeting>();
  routes.take_action<session::action::EditMeetingRecord>();
  return routes;
}

// The palette entry has no say in what opens: the answer is a queued listing of sessions, and the
// list itself is shown when the job's reply comes back.
Answer MeetingsPlace::open(const session::PaletteEntry&) {
  return list_meetings();
}

// Two refusals differ here. A PlaceStep with none of the three known payloads is Stale, while an
// action of another type gets the node's not_here().
Answer MeetingsPlace::act(const session::SessionAction& action) {
  if (const auto* meeting = std::get_if<session::action::Meeting>(&action)) {
    return handle_meeting_action(meeting->action);
  }
  if (const auto* edit = std::get_if<session::action::EditMeetingRecord>(&action)) {
    return edit_record(*edit);
  }
  if (const auto* step = std::get_if<session::action::PlaceStep>(&action)) {
    if (step->get<PrepareMaterial>() != nullptr) return prepare_material();
    if (step->get<SavedDrafts>() != nullptr) return list_saved_drafts();
    const auto* check = step->get<session::desk_action::CheckNoteTasks>();
    if (check == nullptr) return std::unexpected(wire::Refusal::Stale);
    return check_note_tasks(check->note);
  }
  return node_.not_here();
}

// There are three outcomes: nullopt for a field without the "meeting." prefix, an empty success
// when the draft takes the value, and Stale when the field carries the prefix but the draft does
// not take it.
std::optional<Answer> MeetingsPlace::fill_first(std::string_view field, const std::string& value) {
  if (!field.starts_with("meeting.")) return std::nullopt;
  // A job a "stop" forgot never finishes: with no job pending, none is out.
  if (node_.pending_jobs() == 0) meeting_.job_in_flight = false;
  if (meeting_draft_fill(meeting_, field, value)) return Answer{};
  return std::unexpected(wire::Refusal::Stale);
}

std::optional<node_host::FillRank> MeetingsPlace::open_form() const noexcept {
  // The meeting's fields are its own whatever screen stands.
  return node_host::FillRank::Meeting;
}

// The common path of the meeting jobs that answer with a MeetingReply. The first lambda does the
// work and captures no `this`: it has the moved request and its own copy of notes_. Only the
// second, which receives the reply, touches meeting_ and the screen. Keep that split when adding
// to a job.
Answer MeetingsPlace::start_meeting_job(MeetingRequest request, std::string_view queued) {
  Answer started = node_.start_job(
      node_host::JobKind::Meeting, node_host::Worker::Host,
      node_host::place_job(
          [request = std::move(request), notes = notes_](node_host::PlaceWork& work) {
            return run_meeting_request(work, request, notes);
          },
          [this](const MeetingReply& reply) {
            // The flag goes down before the outcome is shown, so the next screen is built from a
            // state with no job out.
            meeting_.job_in_flight = false;
            show_meeting_outcome(meeting_job_result(reply));
          }));
  // A job that did not start leaves both the flag and the standing screen as they were, and the
  // caller gets the refusal.
  if (started) show_queued(queued);
  return started;
}

Answer MeetingsPlace::list_meetings() {
  return start_meeting_job(MeetingRequest{meeting_request::ListSessions{}});
}

Answer MeetingsPlace::prepare_material() {
  // One meeting job at a time; a job a "stop" forgot never finishes.
  if (meeting_.job_in_flight && node_.pending_jobs() > 0) {
    return std::unexpected(wire::Refusal::Busy);
  }
  // An existing meeting's title wins over the topic field, even when the title is blank: the topic
  // is read only while there is no meeting.
  std::string topic(
      base::unicode::trim(meeting_.meeting ? meeting_.meeting->title : meeting_.topic));
  // An empty topic is answered with a hint on the meeting screen and a success. No job starts, so
  // the flag stays as it was.
  if (topic.empty()) {
    NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
    node_.present(meeting_with_line(meeting_, offers, "Укажите тему встречи."));
    return {};
  }
  return start_meeting_job(MeetingRequest{meeting_request::Prepare{std::move(topic)}},
                           kMeetingMaterialQueuedLine);
}

// Its reply is a list of drafts and not a MeetingReply, so it cannot go through
// start_meeting_job(). It has to repeat the busy check and to raise and lower job_in_flight
// itself.
Answer MeetingsPlace::list_saved_drafts() {
  if (meeting_.job_in_flight && node_.pending_jobs() > 0) {
    return std::unexpected(wire::Refusal::Busy);
  }
  using Listed = std::expected<std::vector<session::SavedDraft>, sql::StoreError>;
  Answer started = node_.start_job(
      node_host::JobKind::Meeting, node_host::Worker::Host,
      node_host::place_job(
          [notes = notes_](node_host::PlaceWork& work) -> Listed {
            // The services point at the store and lease of this piece of work, so they must stay
            // inside the lambda and not be kept beyond it.
            MeetingServices services{.store = work.store, .lease = &work.lease, .notes = notes};
            auto drafts = communications_meetings::list_saved_drafts(services);
            // Whatever the reason of the failure, the reader of the list sees Unavailable.
            if (!drafts) return std::unexpected(sql::StoreError::Unavailable);
            std::vector<session::SavedDraft> saved;
            saved.reserve(drafts->size());
            for (const auto& draft : *drafts) {
              std::string names;
              for (const std::string& name : draft.recipient_names) {
                // The separator goes in front of later names only: "A" and "B" give "A, B", and a
                // draft without recipients gives an empty address. The address field thus carries
                // names for display.
                names += names.empty() ? name : ", " + name;
              }
              saved.push_back(session::SavedDraft{
                  .subject = draft.subject, .body = draft.body, .address = std::move(names)});
            }
            return saved;
          },
          [this](const Listed& listed) {
            meeting_.job_in_flight = false;
            session::Offers& offers = node_.screen_offers();
            // The old offers go before drafts_view() makes its own. The result is passed whole, so
            // the same view function handles both a list and an error.
            offers.clear();
            node_.present(session::drafts_view(offers, listed));
          }));
  // Only the flag is raised. Unlike start_meeting_job(), no queued screen is shown, and the
  // present one stands until the reply.
  if (started) meeting_.job_in_flight = true;
  return started;
}

// Works in three stages: the one-job gate, the taking of the open journal question, then a branch
// for each kind of action. An action turned away as Busy leaves before the question is taken, so a
// question on the screen can still be answered once the job is done.
Answer MeetingsPlace::handle_meeting_action(const meetings::MeetingAction& action) {
  using MA = meetings::MeetingAction;
  // One meeting job at a time; the recording may always be stopped. A job
  // a "stop" forgot never finishes: with no job pending, none is out.
  if (meeting_.job_in_flight && node_.pending_jobs() > 0 &&
      !std::holds_alternative<MA::StopRecording>(action.v)) {
    return std::unexpected(wire::Refusal::Busy);
  }
  // A journal's question holds for the action that answers it only.
  const std::optional<std::pair<std::string, bool>> question =
      std::exchange(journal_question_, std::nullopt);
  if (const auto* open = std::get_if<MA::OpenSession>(&action.v)) {
    return open_session(open->session_id);
  }
  if (std::holds_alternative<MA::SaveProtocol>(action.v)) return save_minutes();
  // The action itself carries the name, state and interruption mark, so showing a journal needs no
  // job.
  if (const auto* open = std::get_if<MA::OpenJournal>(&action.v)) {
    return show_journal(meetings::Journal{
        .name = open->name, .state = open->state, .interrupted = open->interrupted});
  }
  if (const auto* save = std::get_if<MA::SaveAvailablePart>(&action.v)) {
    // The question's second value is true for deletion and false for saving. Deleting J the first
    // time finds no question, so it asks and remembers {J, true}; the second press matches and
    // starts the job. If saving J comes in between, {J, true} is taken, does not match {J, false},
    // and saving is asked about afresh.
    if (question && *question == std::pair{save->name, false}) {
      return manage_journal(save->name, false);
    }
    return ask_manage_journal(save->name, false);
  }
  if (const auto* remove = std::get_if<MA::DeleteRecording>(&action.v)) {
    if (question && *question == std::pair{remove->name, true}) {
      return manage_journal(remove->name, true);
    }
    return ask_manage_journal(remove->name, true);
  }
  if (std::holds_alternative<MA::OpenJournals>(action.v)) {
    return start_meeting_job(MeetingRequest{meeting_request::ListJournals{}});
  }
  if (std::holds_alternative<MA::StopRecording>(action.v)) return stop_recording();
  if (std::holds_alternative<MA::NewMeeting>(action.v)) {
    // The whole meeting state is replaced below, which must not happen while a capture still
    // belongs to it.
    if (capture_) return std::unexpected(wire::Refusal::Busy);
    // Support for recording is the one value carried over into the fresh state.
    const bool supported = meeting_.recording_supported;
    meeting_ = MeetingState{};
    meeting_.recording_supported = supported;
    // Without a start time confirm_meeting() answers Stale, so a button from the former draft
    // cannot create a meeting until create_meeting() has asked again.
    creation_start_.reset();
    NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
    node_.present(meeting_with_line(meeting_, offers, "Укажите тему и участников встречи."));
    return {};
  }
  if (std::holds_alternative<MA::StartRecording>(action.v)) return start_recording();
  if (std::holds_alternative<MA::AddNote>(action.v)) return add_note();
  if (const auto* decide = std::get_if<MA::Decide>(&action.v)) {
    // The button has to name the very decision that is waiting; one left over from an earlier
    // decision is refused.
    if (!meeting_.pending_decision || *meeting_.pending_decision != decide->reference) {
      return std::unexpected(wire::Refusal::Stale);
    }
    // Taken before the job starts, so a second press finds nothing pending and gets Stale.
    meeting_.pending_decision.reset();
    contracts::Uuid::Bytes confirmation{};
    contracts::Uuid::Bytes operation{};
    // The reference is two identifiers end to end: elements 0 to 15 are the confirmation, 16 to 31
    // the operation. Swapping the two copies would still compile and would send the wrong pair.
    std::copy_n(decide->reference.begin(), 16, confirmation.begin());
    std::copy_n(decide->reference.begin() + 16, 16, operation.begin());
    const contracts::ConfirmationId confirmation_id{contracts::Uuid(confirmation)};
    const contracts::OperationId operation_id{contracts::Uuid(operation)};
    // Mind the direction: keep means leaving things as they are, so it cancels the operation, and
    // its absence confirms it. Both arms are spelled as the variant type because a conditional
    // expression needs one common type.
    contracts::ConfirmationIntent intent{
        decide->keep ? decltype(intent.v){contracts::CancelIntent{confirmation_id, operation_id}}
                     : decltype(intent.v){contracts::ConfirmIntent{confirmation_id, operation_id}}};
    return start_meeting_job(MeetingRequest{meeting_request::Decide{std::move(intent)}});
  }
  if (std::holds_alternative<MA::CheckConsents>(action.v)) {
    NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
    offers.clear();
    node_.present(meetings::record::consents(offers, meeting_.participants, meeting_.consents));
    return {};
  }
  // SetConsent only puts the question. Its yes button carries RecordConsent, which starts the job
  // that writes the answer.
  if (const auto* change = std::get_if<MA::SetConsent>(&action.v)) return ask_consent(*change);
  if (const auto* change = std::get_if<MA::RecordConsent>(&action.v)) {
    return record_consent(*change);
  }
  // Also the way out of the question create_meeting() asks. Nothing is reset, so the topic and
  // participants typed so far remain.
  if (std::holds_alternative<MA::OpenMeeting>(action.v)) {
    NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
    node_.present(meeting_with_line(meeting_, offers, "Укажите тему и участников встречи."));
    return {};
  }
  if (std::holds_alternative<MA::AddParticipant>(action.v)) return add_participant();
  if (const auto* chosen = std::get_if<MA::ChooseParticipant>(&action.v)) {
    const auto choice =
        std::find_if(meeting_.participant_choices.begin(), meeting_.participant_choices.end(),
                     [&](const auto& person) { return person.person_id == chosen->person_id; });
    // Participants can be chosen only while no meeting exists yet, and only from the choices still
    // held. A press after the choices were cleared is Stale.
    if (meeting_.meeting || choice == meeting_.participant_choices.end()) {
      return std::unexpected(wire::Refusal::Stale);
    }
    // The same limit of 100 stands in add_participant() and confirm_meeting(): with 99 people one
    // more is accepted, with 100 it is refused.
    if (meeting_.participants.size() >= 100) return std::unexpected(wire::Refusal::Busy);
    // Copied before the list is cleared, because `choice` is an iterator into that list and
    // clear() invalidates it.
    contracts::communications_meetings::PersonRecordProjection person = *choice;
    meeting_.participant_choices.clear();
    add_meeting_participant(meeting_, std::move(person));
    NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
    node_.present(meeting_with_line(meeting_, offers, "Участник добавлен"));
    return {};
  }
  if (std::holds_alternative<MA::CreateMeeting>(action.v)) return create_meeting();
  if (std::holds_alternative<MA::ConfirmMeeting>(action.v)) return confirm_meeting();
  if (std::holds_alternative<MA::CheckTasks>(action.v)) return show_tasks();
  if (const auto* toggle = std::get_if<MA::ToggleTask>(&action.v)) {
    if (toggle->index >= meeting_.task_titles.size()) return std::unexpected(wire::Refusal::Stale);
    // Titles without a flag count as chosen, as in proposed_tasks(), so the missing flags are
    // filled with true before one is flipped. With three titles and no flags, toggling index 1
    // gives true, false, true.
    meeting_.task_chosen.resize(meeting_.task_titles.size(), true);
    meeting_.task_chosen[toggle->index] = !meeting_.task_chosen[toggle->index];
    return show_tasks();
  }
  if (std::holds_alternative<MA::CreateTasks>(action.v)) return ask_create_tasks();
  if (std::holds_alternative<MA::ConfirmTasks>(action.v)) return confirm_tasks();
  // Only the task lists are dropped; the record and its protocol stay in the state.
  if (std::holds_alternative<MA::SkipTasks>(action.v)) {
    meeting_.task_titles.clear();
    meeting_.task_chosen.clear();
    meeting_.selected_tasks.clear();
    NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
    offers.clear();
    node_.present(meeting_with_line(meeting_, offers, "Протокол сохранён"));
    return {};
  }
  // The meeting's editor, consents, recording and journals' management
  // come with the meeting screens.
  return node_.not_here();
}

void MeetingsPlace::show_meeting_outcome(MeetingJobResult result) {
  const auto* recent = std::get_if<meeting_results::RecentMeetings>(&result.v);
  // Worked out before the result is moved into meeting_outcome(), since `recent` points inside it
  // and must not be read afterwards.
  const bool listed = recent != nullptr && recent->sessions.has_value();
  NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
  wire::NodeView view = meeting_outcome(meeting_, offers, std::move(result), node_.now().utc);
  // The drafts button is added to a successful list of meetings only. Its step returns through
  // act() to list_saved_drafts().
  if (listed) {
    view.actions.push_back(node_.screen_offers().action(
        session::action::PlaceStep::of(kPlaceName, SavedDrafts{}), "Черновики", wire::Role::Quiet));
  }
  node_.present(std::move(view));
}

// Puts a note in the place of a saved protocol: with record, protocol and task lists filled from
// it, ask_create_tasks() and confirm_tasks() work on it unchanged. No job is needed, as the note
// arrives with the action.
Answer MeetingsPlace::check_note_tasks(const contracts::knowledge_memory::NoteProjection& note) {
  std::vector<std::string> titles = meetings::task_titles(note.body.str());
  // Leaves before the editor is taken or any state changes, so a note that proposes no tasks does
  // not disturb the current meeting.
  if (titles.empty()) return std::unexpected(wire::Refusal::Stale);
  node_.take_editor(*this);
  meeting_.record = MeetingRecord{.title = note.title.str(), .text = note.body.str()};
  meeting_.protocol = SavedProtocol{.id = note.note_id, .saved_at = note.updated_at};
  meeting_.task_chosen.assign(titles.size(), true);
  // Copied here and moved on the next line. In the other order task_titles would be filled from a
  // moved-from vector.
  meeting_.task_titles = titles;
  meeting_.selected_tasks = std::move(titles);
  std::vector<meetings::ProposedTask> proposed;
  proposed.reserve(meeting_.task_titles.size());
  for (const std::string& title : meeting_.task_titles) {
    proposed.push_back({.title = title, .selected = true});
  }
  // The way back leads to the note the tasks came from, and the action carries that note whole.
  node_.set_back(session::action::Desk{session::desk_action::ShowNote{note}});
  NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
  offers.clear();
  node_.present(meetings::record::tasks(offers, proposed));
  return {};
}

// Pairs each title with its flag. The flags may be shorter than the titles, and a title without
// one counts as chosen: three titles with the single flag false give false, true, true.
std::vector<meetings::ProposedTask> MeetingsPlace::proposed_tasks() const {
  std::vector<meetings::ProposedTask> proposed;
  proposed.reserve(meeting_.task_titles.size());
  for (std::size_t index = 0; index < meeting_.task_titles.size(); ++index) {
    const bool chosen = index >= meeting_.task_chosen.size() || meeting_.task_chosen[index];
    proposed.push_back({.title = meeting_.task_titles[index], .selected = chosen});
  }
  return proposed;
}

// Draws from the state alone, so it can be called again after each toggle. The decline button of
// the creation question leads here too, and the choices made are still there.
Answer MeetingsPlace::show_tasks() {
  NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
  offers.clear();
  const std::vector<meetings::ProposedTask> proposed = proposed_tasks();
  node_.present(meetings::record::tasks(offers, proposed));
  return {};
}

Answer MeetingsPlace::ask_create_tasks() {
  const std::vector<meetings::ProposedTask> proposed = proposed_tasks();
  std::string chosen;
  // The chosen titles come back as views, read while `proposed` still lives. They are joined one
  // to a line for the question.
  for (const std::string_view title : selected_action_items(proposed)) {
    if (!chosen.empty()) chosen += '\n';
    chosen += title;
  }
  // Nothing chosen means there is nothing to ask about.
  if (chosen.empty()) return std::unexpected(wire::Refusal::Stale);
  using MA = meetings::MeetingAction;
  NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
  offers.clear();
  // The yes button carries no titles. confirm_tasks() works out the chosen list again from the
  // state.
  node_.present(meetings::presentation::decision(
      offers, "Проверить задачи",
      types::Change{.before = "Задачи ещё не созданы", .after = chosen, .note = std::nullopt},
      "Создать выбранные задачи из сохранённого протокола?", MA{MA::ConfirmTasks{}},
      "Создать задачи", MA{MA::CheckTasks{}}));
  return {};
}

Answer MeetingsPlace::confirm_tasks() {
  // Both are needed: the requests are made from the protocol, and the record must be there with
  // it. check_note_tasks() sets the two together.
  if (!meeting_.record || !meeting_.protocol) return std::unexpected(wire::Refusal::Stale);
  const std::vector<meetings::ProposedTask> proposed = proposed_tasks();
  auto drafts = protocol_task_requests(*meeting_.protocol, proposed);
  // A failed conversion and an empty result are treated alike, so no job is started without a task
  // in it.
  if (!drafts || drafts->empty()) return std::unexpected(wire::Refusal::Stale);
  Answer queued =
      start_meeting_job(MeetingRequest{meeting_request::CreateTasks{std::move(*drafts)}});
  // When the job did not start, the lists stay untouched and the same choice can be confirmed
  // again.
  if (!queued) return queued;
  // The chosen tasks are asked for once: the results name them, and the
  // list they were chosen from goes.
  const std::vector<std::string_view> chosen = selected_action_items(proposed);
  // These are copies made from `proposed`, which holds its own strings, so clearing the state's
  // titles next does not affect them.
  meeting_.selected_tasks.assign(chosen.begin(), chosen.end());
  meeting_.task_titles.clear();
  meeting_.task_chosen.clear();
  return queued;
}

Answer MeetingsPlace::start_recording() {
  // A journal that has not been shown yet blocks a new recording just as a running one does.
  // show_journal() is what lowers that flag.
  if (!meeting_.session || meeting_.recording || capture_ || meeting_.journal_pending ||
      !meeting_recording_allowed(meeting_)) {
    return std::unexpected(wire::Refusal::Stale);
  }
  // Shared, because the capture request keeps hold of the flag after this call has returned.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  using Started =
      std::expected<std::shared_ptr<meeting_capture::CaptureHandle>, meeting_capture::StartFailure>;
  // The job lasts only until the capture has started or failed to. The recording then runs on
  // outside it, with job_in_flight down, so other meeting jobs may run meanwhile and have to check
  // capture_ themselves. Its end is learnt in poll().
  Answer queued = node_.start_job(
      node_host::JobKind::Meeting, node_host::Worker::Host,
      node_host::place_job(
          [session = *meeting_.session, stop, listening = listening_(),
           start = start_capture_](node_host::PlaceWork& work) mutable -> Started {
            meeting_capture::CaptureRequest request{
                .store = work.store,
                .session = session,
                .stop = stop,
                .listening = std::move(listening),
                .lease = std::make_unique<node_host::ProcessAudioLeaseGate>(),
                .now = {}};
            auto started = start(std::move(request));
            if (!started) return std::unexpected(started.error());
            return std::make_shared<meeting_capture::CaptureHandle>(std::move(*started));
          },
          [this](Started started) {
            meeting_.job_in_flight = false;
            NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
            if (!started) {
              // A failed start changes neither `recording` nor the stage, so another attempt can
              // follow at once. Only a busy microphone has a line of its own.
              node_.present(
                  meeting_with_line(meeting_, offers,
                                    started.error() == meeting_capture::StartFailure::AudioBusy
                                        ? "Микрофон занят. Запись не началась."
                                        : "Запись не началась."));
              return;
            }
            // From here until poll() resets it, a set capture_ is the mark of a running recording.
            // It blocks a new meeting, opening a session, saving minutes and a second start.
            capture_ = std::move(*started);
            meeting_.recording = true;
            meeting_.stage = MeetingStage::PreparingRecording;
            node_.present(meeting_with_line(meeting_, offers, "Записываю встречу"));
          }));
  if (queued) show_queued();
  return queued;
}

// The flag is raised before the view is built, so the queued screen is drawn from a state that has
// the job in it.
void MeetingsPlace::show_queued(std::string_view line) {
  meeting_.job_in_flight = true;
  NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
  node_.present(meeting_queued_view(meeting_, offers, line));
}

// Asks the recording to end and does not wait for it. capture_ stays set until poll() takes the
// result. With no recording it succeeds without doing anything, so record_consent() can call it
// unconditionally.
Answer MeetingsPlace::stop_recording() {
  if (!capture_) return {};
  capture_->stop->store(true);
  // The meeting takes the microphone: the node's own listening ends too.
  if (node_.voice().active()) (void)node_.voice().end_turn();
  NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
  kova::wire::NodeView view = meeting_with_line(meeting_, offers, "Останавливаю запись");
  // The end is still to come, so the line is marked as loading after the view is made.
  view.line.mark = wire::Mark::Loading;
  node_.present(std::move(view));
  return {};
}

// True means that a recording was there and has been asked to stop, not that it has already ended.
bool MeetingsPlace::stop() {
  if (!capture_) return false;
  (void)stop_recording();
  return true;
}

Answer MeetingsPlace::add_note() {
  const std::string note(base::unicode::trim(meeting_.note));
  // The limit applies to the trimmed text as utf8::count() measures it, not to its size in bytes;
  // exactly 1000 still passes. A note needs a running capture to go to.
  if (!capture_ || note.empty() || base::utf8::count(note) > 1000) {
    return std::unexpected(wire::Refusal::Stale);
  }
  // The field is cleared only once the recording has taken the note, so after Busy the text is
  // still there to send again.
  if (!meeting_capture::send_meeting_note(*capture_, note)) {
    return std::unexpected(wire::Refusal::Busy);
  }
  meeting_.note.clear();
  NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
  node_.present(meeting_with_line(meeting_, offers, "Заметка передана на запись"));
  return {};
}

// Has to be called repeatedly for a recording's end to be noticed. It never waits: with no result
// and the channel still connected it returns and leaves everything as it is.
void MeetingsPlace::poll() {
  if (!capture_) return;
  auto ended = capture_->result.try_recv();
  if (!ended && capture_->result.disconnected()) {
    // The thread went without a word: the recording failed, and what it
    // wrote is what it counted.
    ended = meeting_capture::CaptureResult{.session = capture_->session,
                                           .ok = false,
                                           .failure = std::string(meeting_capture::kNoReportText),
                                           .lines = capture_->lines ? capture_->lines->load() : 0};
  }
  if (!ended) return;
  // `ended` holds the result by itself, so the handle can go before the journal is filled from it.
  capture_.reset();
  meeting_.recording = false;
  meeting_.stage = MeetingStage::Created;
  // The journal it wrote waits to be shown before the minutes are made of
  // it or another recording starts.
  meeting_.journal = meetings::Journal{.name = ended->session.to_string(),
                                       .state = ended->ok ? "sealed" : "interrupted",
                                       .interrupted = !ended->ok};
  meeting_.journal_pending = true;
  NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
  std::string_view line = "Запись завершена";
  // A failure with 0 lines says that nothing was saved, while one with 12 lines points to the
  // journal, where the part written can be kept or deleted.
  if (!ended->ok) {
    line = ended->lines == 0
               ? "Сохранённой записи нет. Проверьте микрофон и локальные модели."
               : "Запись прервана. В журнале можно сохранить доступную часть или удалить её.";
  }
  node_.present(meeting_with_line(meeting_, offers, std::string(line)));
}

Answer MeetingsPlace::open_session(const contracts::MeetingSessionId& session) {
  // The gate in handle_meeting_action() does not cover this case, as a running recording is no
  // longer a job in flight.
  if (capture_) return std::unexpected(wire::Refusal::Busy);
  return start_meeting_job(MeetingRequest{meeting_request::OpenSession{session.uuid()}});
}

// The minutes come from a finished journal, so they wait until the recording has ended and its
// journal has been shown.
Answer MeetingsPlace::save_minutes() {
  if (capture_ || meeting_.recording || meeting_.journal_pending) {
    return std::unexpected(wire::Refusal::Stale);
  }
  std::optional<contracts::Uuid> journal = meeting_.session;
  // A held journal takes precedence over the session. If its name does not parse, the answer is
  // Stale and the session is not used in its stead.
  if (meeting_.journal) {
    const auto named = contracts::Uuid::parse_canonical(meeting_.journal->name);
    if (!named) return std::unexpected(wire::Refusal::Stale);
    journal = *named;
  }
  if (!journal) return std::unexpected(wire::Refusal::Stale);
  std::string title(
      base::unicode::trim(meeting_.meeting ? meeting_.meeting->title : meeting_.topic));
  // With a meeting whose title is blank the default is used straight away; the topic is not tried
  // as a second choice.
  if (title.empty()) title = "Встреча";
  return start_meeting_job(
      MeetingRequest{meeting_request::FinishNotes{.session = *journal, .title = std::move(title)}});
}

Answer MeetingsPlace::show_journal(const meetings::Journal& journal) {
  // A name that does not parse is refused before the held journal is replaced.
  if (!contracts::Uuid::parse_canonical(journal.name)) return std::unexpected(wire::Refusal::Stale);
  meeting_.journal = journal;
  // This is the step that opens the way to the minutes and to the next recording, both of which
  // refuse while the flag stands.
  meeting_.journal_pending = false;
  NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
  offers.clear();
  node_.present(
      meetings::record::journal(offers, journal.name, journal.state, journal.interrupted));
  return {};
}

Answer MeetingsPlace::ask_manage_journal(const std::string& name, bool discard) {
  if (!contracts::Uuid::parse_canonical(name)) return std::unexpected(wire::Refusal::Stale);
  using MA = meetings::MeetingAction;
  // The yes button offers the same action once more. What makes the second press act instead of
  // ask is journal_question_, set at the end.
  const MA again = discard ? MA{MA::DeleteRecording{name}} : MA{MA::SaveAvailablePart{name}};
  // The held journal supplies the state for the way back. A journal known by name only goes back
  // with an empty state and no interruption mark.
  const meetings::Journal shown =
      meeting_.journal && meeting_.journal->name == name
          ? *meeting_.journal
          : meetings::Journal{.name = name, .state = "", .interrupted = false};
  NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
  offers.clear();
  node_.present(meetings::presentation::decision(
      offers, name,
      types::Change{
          .before = "Запись прервана. В журнале можно сохранить доступную часть или удалить её.",
          .after = discard ? "Запись удалена" : "Запись завершена",
          .note = std::nullopt},
      discard ? "Удалить запись этой встречи? Восстановить её будет нельзя."
              : "Сохранить только доступную часть? Она будет отмечена как неполная.",
      again, discard ? "Удалить запись" : "Сохранить доступную часть",
      MA{MA::OpenJournal{
          .name = shown.name, .state = shown.state, .interrupted = shown.interrupted}}));
  // Set only once the question is on the screen. The next action that passes the gate takes it,
  // whether or not it is the answer.
  journal_question_ = std::pair{name, discard};
  return {};
}

Answer MeetingsPlace::manage_journal(const std::string& name, bool discard) {
  const auto journal = contracts::Uuid::parse_canonical(name);
  if (!journal) return std::unexpected(wire::Refusal::Stale);
  // `confirmed` can be fixed at true because both calls come from handle_meeting_action() after
  // the remembered question has matched the name and the kind of action.
  Answer queued = start_meeting_job(MeetingRequest{
      meeting_request::ManageJournal{.discard = discard, .confirmed = true, .journal = *journal}});
  // A deleted journal makes no minutes.
  if (queued && discard && meeting_.journal && meeting_.journal->name == name) {
    meeting_.journal.reset();
  }
  return queued;
}

// The draft's id was fixed when the button was offered, so pressing the same button again carries
// the same edit.
Answer MeetingsPlace::edit_record(const session::action::EditMeetingRecord& edit) {
  notes::presentation::draft::Draft draft{.id = edit.edit, .title = edit.title, .body = edit.text};
  // The stored note when the record shown is it: the edit updates it.
  if (meeting_.protocol_note && meeting_.protocol_note->title.str() == edit.title &&
      meeting_.protocol_note->body.str() == edit.text) {
    draft.note = meeting_.protocol_note;
  }
  // The editor belongs to the desk: this place only fills in the draft and sends it through the
  // node's dispatch.
  return node_.dispatch(
      session::action::Desk{session::desk_action::EditNote{.draft = std::move(draft)}});
}

namespace {

// There is no default case, so a compiler that checks enum switches can point out a new scope. A
// value outside the enum gives an empty name.
std::string_view consent_scope_name(contracts::communications_meetings::MeetingConsentScope scope) {
  using Scope = contracts::communications_meetings::MeetingConsentScope;
  switch (scope) {
    case Scope::AudioCapture:
      return "Запись аудио";
    case Scope::Transcription:
      return "Расшифровка речи";
    case Scope::AutomatedNotes:
      return "Автоматические заметки";
  }
  return "";
}

}  // namespace

// Shows the question and changes nothing. The person must be among the participants, whose list
// also supplies the name for the title.
Answer MeetingsPlace::ask_consent(const meetings::MeetingAction::SetConsent& change) {
  const auto person =
      std::find_if(meeting_.participants.begin(), meeting_.participants.end(),
                   [&](const auto& known) { return known.person_id == change.person_id; });
  if (person == meeting_.participants.end()) return std::unexpected(wire::Refusal::Stale);
  const std::string name = person->display_name.str();
  // For a participant N who allows audio capture this reads "N · Запись аудио · Разрешено".
  std::string after = name + " · " + std::string(consent_scope_name(change.scope)) + " · " +
                      (change.grant ? "Разрешено" : "Не разрешено");
  using MA = meetings::MeetingAction;
  NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
  offers.clear();
  node_.present(meetings::presentation::decision(
      offers, name,
      types::Change{.before = change.grant ? "Не разрешено" : "Разрешено",
                    .after = std::move(after),
                    .note = std::nullopt},
      change.grant ? "Записать согласие участника на указанный способ обработки?"
                   : "Отозвать это согласие? Запись будет остановлена.",
      MA{MA::RecordConsent{
          .grant = change.grant, .scope = change.scope, .person_id = change.person_id}},
      change.grant ? "Разрешить" : "Отозвать", MA{MA::CheckConsents{}}));
  return {};
}

Answer MeetingsPlace::record_consent(const meetings::MeetingAction::RecordConsent& change) {
  namespace cm = contracts::communications_meetings;
  if (!meeting_.session) return std::unexpected(wire::Refusal::Stale);
  const bool listed =
      std::any_of(meeting_.participants.begin(), meeting_.participants.end(),
                  [&](const auto& known) { return known.person_id == change.person_id; });
  if (!listed) return std::unexpected(wire::Refusal::Stale);
  // Finds the highest sequence for this person and this scope; other people's entries and other
  // scopes are skipped. With sequences 1 and 2 here and 5 for another scope, current is 2 and the
  // job expects 3. With no entry at all it expects 1.
  std::uint64_t current = 0;
  for (const auto& consent : meeting_.consents) {
    if (consent.participant_person_id == change.person_id && consent.scope == change.scope) {
      current = std::max(current, consent.sequence);
    }
  }
  // Revisions stay exact in every reader's double.
  if (current + 1 >= (std::uint64_t{1} << 53)) return std::unexpected(wire::Refusal::Stale);
  // Withdrawing a consent asks the recording to stop before the job is even started, so the stop
  // does not depend on the job being accepted.
  if (!change.grant) (void)stop_recording();
  return start_meeting_job(MeetingRequest{meeting_request::AttestConsent{
      .submitted_at = meeting_stamp_now(),
      .intent_id = contracts::Uuid::new_v4(),
      .session = *meeting_.session,
      .participant = change.person_id.uuid(),
      .scope = change.scope,
      .decision =
          change.grant ? cm::MeetingConsentDecision::Granted : cm::MeetingConsentDecision::Revoked,
      .expected_sequence = current + 1}});
}

Answer MeetingsPlace::add_participant() {
  const std::string name(base::unicode::trim(meeting_.person));
  if (name.empty() || base::utf8::count(name) > 200) return std::unexpected(wire::Refusal::Stale);
  if (meeting_.participants.size() >= 100) return std::unexpected(wire::Refusal::Busy);
  // The former choices go before the new search starts, so an old choice button is answered with
  // Stale and cannot add someone from the earlier list.
  meeting_.participant_choices.clear();
  return start_meeting_job(
      MeetingRequest{meeting_request::AddParticipant{.submitted_at = meeting_stamp_now(),
                                                     .display_name = name,
                                                     .intent_id = contracts::Uuid::new_v4()}});
}

// Only checks the draft and asks; confirm_meeting() does the creating. A missing or overlong topic
// and an empty list of participants share one hint, given as a success.
Answer MeetingsPlace::create_meeting() {
  const std::string topic(base::unicode::trim(meeting_.topic));
  NodeMeetingOffers offers(node_.screen_offers(), node_.current_place());
  if (topic.empty() || base::utf8::count(topic) > 300 || meeting_.participants.empty()) {
    node_.present(meeting_with_line(meeting_, offers, "Нужны тема и хотя бы один участник."));
    return {};
  }
  const contracts::Timestamp start = node_host::host_effects::canonical_host_now();
  // The meeting is set to last 3600 seconds with the same fraction: a start at 10:00:00.250 ends
  // at 11:00:00.250. If the sum does not make a valid timestamp, the answer is Stale.
  const auto end = contracts::Timestamp::from_parts(start.seconds() + 3600, start.nanos());
  if (!end) return std::unexpected(wire::Refusal::Stale);
  // Kept so that confirm_meeting() sends the times shown in the question and not those of the
  // later press.
  creation_start_ = start;
  std::string after = topic + "\n";
  for (const std::string_view name : participant_names(meeting_.participants)) {
    after += name;
    after += '\n';
  }
  after += node_host::millis_text(start) + " — " + node_host::millis_text(*end);
  using MA = meetings::MeetingAction;
  offers.clear();
  node_.present(meetings::presentation::decision(
      offers, topic,
      types::Change{.before = "Встречи ещё нет", .after = std::move(after), .note = std::nullopt},
      "Создать встречу", MA{MA::ConfirmMeeting{}}, "Создать встречу", MA{MA::OpenMeeting{}}));
  return {};
}

// The draft is checked again because its fields can be filled in between the question and the
// answer. A failure is now Stale, as the question no longer matches the draft.
Answer MeetingsPlace::confirm_meeting() {
  const std::string topic(base::unicode::trim(meeting_.topic));
  if (topic.empty() || base::utf8::count(topic) > 300 || !creation_start_ ||
      meeting_.participants.empty() || meeting_.participants.size() > 100) {
    return std::unexpected(wire::Refusal::Stale);
  }
  std::vector<contracts::Uuid> people = participant_ids(meeting_.participants);
  for (auto id = people.begin(); id != people.end(); ++id) {
    // Searching only the part before `id` returns `id` itself when there is no earlier equal. For
    // A, B, A the third step finds the first A and refuses; an all-zero identifier is refused as
    // well.
    if (*id == contracts::Uuid{} || std::find(people.begin(), id, *id) != id) {
      return std::unexpected(wire::Refusal::Stale);
    }
  }
  // The end is worked out from the kept start by the same rule as in create_meeting(). The two
  // must stay alike, or the meeting created would differ from the one confirmed.
  const contracts::Timestamp start = *creation_start_;
  const auto end = contracts::Timestamp::from_parts(start.seconds() + 3600, start.nanos());
  if (!end) return std::unexpected(wire::Refusal::Stale);
  // submitted_at is the moment of this press, while the scheduled times come from the moment the
  // question was asked.
  return start_meeting_job(MeetingRequest{meeting_request::PrepareSession{
      .submitted_at = meeting_stamp_now(),
      .title = topic,
      .participants = std::move(people),
      .scheduled_start = node_host::millis_text(start),
      .scheduled_end = node_host::millis_text(*end),
      .intent_id = contracts::Uuid::new_v4(),
      .project_id = std::nullopt}});
}

}  // namespace kova::place_meetings
