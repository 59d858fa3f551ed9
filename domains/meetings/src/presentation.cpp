/*
 * Turns meeting data into screen views, one function per screen, with the wording and the choice
 * of buttons decided here. Each function starts from a NodeView with its kind and line, adds rows
 * or a body, and then appends the actions. Every button and every row that opens something gets
 * its id from the caller's MeetingOffers, which is the one object these functions call back into
 * while building. Since asking for an id may change that table, the order of the calls matters as
 * much as the order on the screen. Small helpers build the rows, lines and buttons so that the
 * screens stay uniform.
 */
#include "kova/meetings/presentation.h"

#include <optional>
#include <utility>
#include <vector>

namespace kova::meetings {
namespace {

using wire::Mark;
using wire::NodeView;
using wire::Role;
using Kind = wire::NodeView::Kind;

constexpr std::string_view kInterrupted =
    "Запись прервана. В журнале можно сохранить доступную часть или удалить её.";
constexpr std::string_view kFinished = "Запись завершена";
// Serves both as the verb of the button that leads to the journals and as the line above a journal
// list that is not empty, so rewording it changes both.
constexpr std::string_view kJournals = "Открыть журнал встреч";
// Two different actions carry this verb: NewMeeting on the session list and CreateMeeting in the
// editor.
constexpr std::string_view kCreate = "Создать встречу";

// The id is requested at the moment of the call, so the order in which the builders call this is
// the order in which the offers see the actions.
wire::Action act(MeetingOffers& offers, MeetingAction action, std::string_view verb, Role role) {
  return wire::Action{.id = offers.id(action), .verb = std::string(verb), .role = role};
}

// A row of the meeting screens: its title, and any of detail, meta, mark
// and open.
types::Row meeting_row(std::string title, std::optional<std::string> detail = std::nullopt,
                       std::optional<std::string> meta = std::nullopt,
                       std::optional<types::ActionId> open = std::nullopt,
                       types::RowMark mark = types::RowMark::None) {
  types::Row made;
  made.title = std::move(title);
  made.detail = std::move(detail);
  made.meta = std::move(meta);
  made.mark = mark;
  made.open = std::move(open);
  return made;
}

// These rows carry a name and no open id, so listing participants asks nothing of the offers.
std::vector<types::Row> participant_rows(std::span<const cm::PersonRecordProjection> people) {
  std::vector<types::Row> rows;
  rows.reserve(people.size());
  for (const auto& person : people) rows.push_back(meeting_row(person.display_name.str()));
  return rows;
}

wire::Line line_of(std::string text, Mark mark = Mark::None) {
  return wire::Line{.text = std::move(text), .mark = mark};
}

struct ScopeRow {
  cm::MeetingConsentScope scope;
  std::string_view detail;
};
// This table drives the consent screen: its order is the order of the rows under each participant,
// and an added entry gives every participant one more row.
constexpr ScopeRow kScopeRows[] = {
    {cm::MeetingConsentScope::AudioCapture, "Запись аудио"},
    {cm::MeetingConsentScope::Transcription, "Расшифровка речи"},
    {cm::MeetingConsentScope::AutomatedNotes, "Автоматические заметки"},
};

}  // namespace

namespace presentation {

// `id` must be text that FieldId::try_from accepts, because the result is dereferenced without a
// check. The builders below pass fixed names such as "meeting.title"; text typed by a user belongs
// in `value`.
types::Field field(std::string_view id, std::string label, std::string value, bool multiline) {
  return types::Field{.id = *types::FieldId::try_from(std::string(id)),
                      .label = std::move(label),
                      .value = std::move(value),
                      .placeholder = "",
                      .secret = false,
                      .multiline = multiline};
}

NodeView sessions(MeetingOffers& offers, std::span<const cm::MeetingSessionProjection> sessions) {
  // With no sessions the view keeps its line and both actions, so a meeting can still be started
  // from an empty list.
  NodeView view{.kind = Kind::List, .line = line_of("Последние встречи")};
  for (const auto& session : sessions) {
    view.rows.push_back(meeting_row(
        session.title.str(), std::nullopt,
        contracts::format_timestamp(session.scheduled_start, contracts::TimestampForm::Offset),
        offers.id(MeetingAction{MeetingAction::OpenSession{session.session_id}})));
  }
  // The actions are added after the loop so that the offers are asked for the rows' ids first.
  // Moving them up would change the order of the requests.
  view.actions.push_back(act(offers, {MeetingAction::NewMeeting{}}, kCreate, Role::Primary));
  view.actions.push_back(act(offers, {MeetingAction::OpenJournals{}}, kJournals, Role::Quiet));
  return view;
}

NodeView editor(MeetingOffers& offers, std::string title_value, std::string participant_value,
                std::span<const cm::PersonRecordProjection> participants, std::string line) {
  // The typed title and participant come back in as values, so redrawing the screen, for instance
  // after a participant was added, keeps what the caller passes on.
  NodeView view{.kind = Kind::Setup,
                .name = "Встреча",
                .rows = participant_rows(participants),
                .body = types::Body{std::vector<types::Field>{
                    field("meeting.title", "Тема встречи", std::move(title_value), false),
                    field("meeting.person", "Участник", std::move(participant_value), false)}},
                .line = line_of(std::move(line))};
  view.actions.push_back(act(offers, {MeetingAction::CreateMeeting{}}, kCreate, Role::Primary));
  view.actions.push_back(
      act(offers, {MeetingAction::AddParticipant{}}, "Добавить участника", Role::Quiet));
  view.actions.push_back(act(offers, {MeetingAction::OpenJournals{}}, kJournals, Role::Quiet));
  return view;
}

NodeView process(MeetingOffers& offers, std::string title,
                 std::span<const cm::PersonRecordProjection> participants, std::size_t stage,
                 std::string line, bool recording_supported, bool recording_allowed,
                 std::string note) {
  // Without recording support the caller's `line` is dropped and the fixed notice takes its place
  // at every stage.
  NodeView view{.kind = Kind::Process,
                .name = std::move(title),
                .rows = participant_rows(participants),
                .line = line_of(recording_supported
                                    ? std::move(line)
                                    : std::string("В этой сборке запись встречи недоступна."))};
  // While recording, the note field takes the place of the steps, since a view has one body. The
  // stop and note buttons do not depend on the two recording flags, which govern starting a
  // recording and saving the protocol.
  if (stage == 2) {
    view.body = types::Body{std::vector<types::Field>{
        field("meeting.note", "Заметка во время встречи", std::move(note), true)}};
    view.actions.push_back(
        act(offers, {MeetingAction::StopRecording{}}, "Остановить запись", Role::Danger));
    view.actions.push_back(
        act(offers, {MeetingAction::AddNote{}}, "Добавить заметку", Role::Quiet));
  } else {
    constexpr std::string_view kSteps[] = {"Встреча создана", "Проверить согласия",
                                           "Записываю встречу", "Протокол сохранён"};
    std::vector<types::Step> steps;
    // Steps before `stage` are done, the one at `stage` is current and later ones are still to
    // come. At stage 1 that gives Done, Now, Next, Next. Stage 2 never gets here, so "Записываю
    // встречу" appears as Next or Done but not as Now. The bound 4 has to match the length of
    // kSteps.
    for (std::size_t position = 0; position < 4; ++position) {
      const types::StepState state = position < stage    ? types::StepState::Done
                                     : position == stage ? types::StepState::Now
                                                         : types::StepState::Next;
      steps.push_back(types::Step{.text = std::string(kSteps[position]), .state = state});
    }
    view.body = types::Body{std::move(steps)};
    // Both flags are needed before a primary button is shown: stages 0 and 1 offer to start
    // recording, stage 3 offers to save the protocol. If either flag is false, the quiet actions
    // below are all that remains.
    if (recording_supported && recording_allowed) {
      view.actions.push_back(
          stage == 3
              ? act(offers, {MeetingAction::SaveProtocol{}}, "Сохранить протокол", Role::Primary)
              : act(offers, {MeetingAction::StartRecording{}}, "Начать запись", Role::Primary));
    }
  }
  // Both branches end with these two actions, so consents and journals can be reached during a
  // recording as well.
  view.actions.push_back(
      act(offers, {MeetingAction::CheckConsents{}}, "Проверить согласия", Role::Quiet));
  view.actions.push_back(act(offers, {MeetingAction::OpenJournals{}}, kJournals, Role::Quiet));
  return view;
}

// The general form behind confirmation. The caller supplies both actions and the confirming verb,
// while the keeping button has a fixed verb.
NodeView decision(MeetingOffers& offers, std::string title, types::Change change, std::string line,
                  const MeetingAction& confirming, std::string verb, const MeetingAction& keeping) {
  NodeView view{.kind = Kind::Decision,
                .name = std::move(title),
                .body = types::Body{std::move(change)},
                .line = line_of(std::move(line))};
  // The confirming action is requested and placed first, the keeping one second.
  view.actions.push_back(act(offers, confirming, verb, Role::Primary));
  view.actions.push_back(act(offers, keeping, "Оставить", Role::Quiet));
  return view;
}

// Both buttons carry the same reference and differ in `keep` alone, so whoever handles the press
// learns from the action itself which item is meant and what was decided.
NodeView confirmation(MeetingOffers& offers, std::string title, std::string before,
                      std::string after, const std::array<std::uint8_t, 32>& reference) {
  return decision(
      offers, std::move(title),
      types::Change{.before = std::move(before), .after = std::move(after), .note = std::nullopt},
      "Подтвердить", {MeetingAction::Decide{.keep = false, .reference = reference}}, "Подтвердить",
      {MeetingAction::Decide{.keep = true, .reference = reference}});
}

}  // namespace presentation

namespace record {

// Gives one row for each pair of participant and scope: two participants make six rows. With no
// participants the line and the button to the meeting remain.
NodeView consents(MeetingOffers& offers, std::span<const cm::PersonRecordProjection> participants,
                  std::span<const cm::MeetingConsentProjection> consents) {
  NodeView view{
      .kind = Kind::List,
      .name = "Проверить согласия",
      .line = line_of("Для записи нужны отдельные согласия каждого участника. Их можно отозвать.")};
  for (const auto& person : participants) {
    for (const ScopeRow& scope : kScopeRows) {
      // A missing consent counts as not granted, so a pair without a record shows "Не разрешено".
      bool granted = false;
      // The search stops at the first record that matches, so the order of `consents` decides. If
      // a refusal comes before a grant for the same person and scope, the row shows the refusal; a
      // caller that wants the latest decision shown has to put it first.
      for (const auto& consent : consents) {
        if (consent.participant_person_id == person.person_id && consent.scope == scope.scope) {
          granted = consent.decision == cm::MeetingConsentDecision::Granted;
          break;
        }
      }
      // The row offers the opposite of what it shows: "Разрешено" carries grant = false and
      // withdraws the consent, "Не разрешено" carries grant = true and gives it.
      view.rows.push_back(meeting_row(
          person.display_name.str(), std::string(scope.detail),
          granted ? "Разрешено" : "Не разрешено",
          offers.id(MeetingAction{MeetingAction::SetConsent{
              .grant = !granted, .scope = scope.scope, .person_id = person.person_id}})));
    }
  }
  view.actions.push_back(
      act(offers, {MeetingAction::OpenMeeting{}}, "Открыть встречу", Role::Quiet));
  return view;
}

// The protocol text becomes the body as it stands. The tasks in it are not read here; the button
// leads on to them through CheckTasks.
NodeView note(MeetingOffers& offers, std::string title, std::string protocol) {
  NodeView view{.kind = Kind::Object,
                .name = std::move(title),
                .body = types::Body{std::move(protocol)},
                .line = line_of("Протокол сохранён", Mark::Done)};
  view.actions.push_back(
      act(offers, {MeetingAction::CheckTasks{}}, "Проверить задачи", Role::Primary));
  return view;
}

NodeView tasks(MeetingOffers& offers, std::span<const ProposedTask> tasks) {
  NodeView view{
      .kind = Kind::List,
      .line = line_of(tasks.empty() ? "В протоколе нет предложенных задач."
                                    : "Создать выбранные задачи из сохранённого протокола?")};
  // Gathered while the rows are built, so the button for creating tasks appears as soon as one
  // task is chosen.
  bool any_selected = false;
  for (std::size_t index = 0; index < tasks.size(); ++index) {
    any_selected = any_selected || tasks[index].selected;
    // A toggle names its task by position in `tasks`, not by title. The handler must therefore
    // read the index against a list in the same order as the one drawn here: 0 is the first row.
    view.rows.push_back(
        meeting_row(tasks[index].title, std::nullopt, std::nullopt,
                    offers.id(MeetingAction{MeetingAction::ToggleTask{index}}),
                    tasks[index].selected ? types::RowMark::Selected : types::RowMark::None));
  }
  // With nothing chosen, or an empty list, skipping is the one action offered, so a request to
  // create zero tasks cannot start from this screen.
  if (any_selected) {
    view.actions.push_back(
        act(offers, {MeetingAction::CreateTasks{}}, "Создать задачи", Role::Primary));
  }
  view.actions.push_back(act(offers, {MeetingAction::SkipTasks{}}, "Пропустить", Role::Quiet));
  return view;
}

// `name` is copied into the view and again into the actions, so it must not be moved in the first
// initializer.
NodeView journal(MeetingOffers& offers, std::string name, std::string_view state,
                 bool interrupted) {
  NodeView view{.kind = Kind::Object,
                .name = name,
                .line = line_of(std::string(interrupted ? kInterrupted : kFinished))};
  // `state` is compared as exact text. "interrupted" offers to save the available part and
  // "sealed" to save the protocol; any other state leaves deletion as the sole action.
  if (state == "interrupted") {
    view.actions.push_back(act(offers, {MeetingAction::SaveAvailablePart{name}},
                               "Сохранить доступную часть", Role::Primary));
  } else if (state == "sealed") {
    view.actions.push_back(
        act(offers, {MeetingAction::SaveProtocol{}}, "Сохранить протокол", Role::Primary));
  }
  view.actions.push_back(
      act(offers, {MeetingAction::DeleteRecording{name}}, "Удалить запись", Role::Danger));
  return view;
}

NodeView journals(MeetingOffers& offers, std::span<const Journal> journals) {
  // An empty list gets its own sentence; otherwise the line repeats the wording of the button that
  // leads here.
  NodeView view{
      .kind = Kind::List,
      .line = line_of(std::string(journals.empty() ? "Записей встреч пока нет." : kJournals))};
  for (const Journal& entry : journals) {
    // Either sign is enough: an entry with the flag unset but the state "interrupted" is still
    // listed as interrupted.
    const bool interrupted = entry.interrupted || entry.state == "interrupted";
    view.rows.push_back(meeting_row(entry.name, std::string(interrupted ? kInterrupted : kFinished),
                                    std::nullopt,
                                    offers.id(MeetingAction{MeetingAction::OpenJournal{
                                        entry.name, entry.state, entry.interrupted}})));
  }
  // The way back to the meeting is offered for an empty list too.
  view.actions.push_back(
      act(offers, {MeetingAction::OpenMeeting{}}, "Открыть встречу", Role::Quiet));
  return view;
}

}  // namespace record

}  // namespace kova::meetings
