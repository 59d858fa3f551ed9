// The meeting screen's outcomes, fed in process: each finished meeting job
// gives its screen and moves the meeting state as far as it says.
#include "kova/place_meetings/meeting_outcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <string>
#include <vector>

#include "kova/contracts/envelope.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/testkit/text.h"

namespace kova::place_meetings {
namespace meeting_outcome_test {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;
using Kind = kova::wire::NodeView::Kind;

// Offers "m1", "m2", ...; remembers the edits, the ways back and the clears.
class Offered : public MeetingScreenOffers {
 public:
  // Keeps the action before handing out its id, so tests can look up by position what a view asked
  // to offer.
  types::ActionId id(const meetings::MeetingAction& action) override {
    actions.push_back(action);
    return next();
  }
  // `edited` and `edits` grow together: index i in both belongs to the same call.
  types::ActionId edit_record(const MeetingRecord& record, const c::Uuid& edit) override {
    edited.push_back(record);
    edits.push_back(edit);
    return next();
  }
  // Leaves no trace except a used number; tests see this offer only through the verbs of the view.
  types::ActionId back() override { return next(); }
  types::ActionId prepare() override {
    ++prepares;
    return next();
  }
  void clear() override { ++clears; }

  std::vector<meetings::MeetingAction> actions;
  std::vector<MeetingRecord> edited;
  std::vector<c::Uuid> edits;
  int prepares = 0;
  int clears = 0;

 private:
  // One counter serves `id`, `edit_record`, `back` and `prepare`, and `clear` does not reset it,
  // so an id is not repeated within one `Offered`. The first offer of any kind gets "m1", the next
  // "m2".
  types::ActionId next() { return *types::ActionId::try_from("m" + std::to_string(++count_)); }
  int count_ = 0;
};

// The same number gives the same id, which lets a test build an id in one place and expect it in
// another, such as 50 for the operation in `awaiting`.
c::Uuid uuid(std::uint8_t n) {
  return *c::Uuid::parse_canonical(testkit::numbered_uuid(n));
}
// `created_at` stays at its default, so two calls with the same number and name build equal
// records; the duplicate-participant checks depend on that. The name must be one that
// `DisplayName` accepts, because the result is dereferenced unchecked.
cm::PersonRecordProjection person(std::uint8_t n, std::string name) {
  return cm::PersonRecordProjection{.person_id = c::PersonId(uuid(n)),
                                    .display_name = *cm::DisplayName::try_new(std::move(name)),
                                    .created_at = {}};
}
// Keeps the order of the view's actions, so comparing with a list checks both which buttons are
// shown and their order.
std::vector<std::string> verbs(const kova::wire::NodeView& view) {
  std::vector<std::string> out;
  for (const auto& action : view.actions) out.push_back(action.verb);
  return out;
}

// Every confirmation of these tests runs out at 60 s after the epoch; the
// outcomes are read at 30 s unless a test says otherwise.
c::Timestamp seconds(std::int64_t at) {
  return *c::Timestamp::from_parts(at, 0);
}

// The default reading time of 30 s falls before the 60 s expiry used by `awaiting`, so a
// confirmation is still open unless a test passes a later `now`.
kova::wire::NodeView outcome_now(MeetingState& state, MeetingScreenOffers& offers,
                                 MeetingJobResult result, c::Timestamp now = seconds(30)) {
  return meeting_outcome(state, offers, std::move(result), now);
}

// The status of `capability` awaiting the user's confirmation, which runs
// out at 60 s.
c::OperationStatusProjection awaiting(c::Capability capability) {
  // The confirmation repeats the operation id 50, the plan id 203 and the capability of the
  // pending operation below. Keep the two in step when changing either, so that they go on
  // describing one operation.
  const c::ConfirmationProjection waiting{
      .descriptor = {.confirmation_id = uuid(204),
                     .operation_id = uuid(50),
                     .plan_id = uuid(203),
                     .capability = capability,
                     .risk = c::risk(capability),
                     .requested_at = {},
                     .expires_at = seconds(60),
                     .prompt = c::ConfirmationPrompt::ApprovePlannedOperation},
      .status = c::ConfirmationStatus::Awaiting};
  return c::OperationStatusProjection{
      c::PendingOperation{.intent_id = uuid(202),
                          .operation_id = uuid(50),
                          .plan_id = uuid(203),
                          .effect_id = uuid(201),
                          .request_binding = c::RequestBinding(c::RequestBinding::Bytes{1}),
                          .capability = capability,
                          .state = c::OperationState::AwaitingConfirmation,
                          .confirmation = waiting}};
}

// A consistent terminal status of `capability` with `outcome`.
c::OperationStatusProjection terminal(c::Capability capability, c::ReceiptOutcome outcome,
                                      std::optional<c::Projection> projection,
                                      std::optional<c::ObservedEntity> observed, std::uint8_t n) {
  // What the user confirmed, for the capabilities that wait for it.
  std::optional<c::ConfirmationProjection> confirmed;
  // Only capabilities that require confirmation carry one, already Confirmed; for the others the
  // field stays empty. This keeps the status consistent whichever capability a test picks.
  if (c::confirmation(capability) == c::ConfirmationRequirement::Required) {
    confirmed = c::ConfirmationProjection{
        .descriptor = {.confirmation_id = uuid(204),
                       .operation_id = uuid(n),
                       .plan_id = uuid(203),
                       .capability = capability,
                       .risk = c::risk(capability),
                       .requested_at = {},
                       .expires_at = *c::Timestamp::from_parts(60, 0),
                       .prompt = c::ConfirmationPrompt::ApprovePlannedOperation},
        .status = c::ConfirmationStatus::Confirmed};
  }
  // Verification and error both follow the outcome. Succeeded gets `TransactionalProjection` and
  // no error; any other outcome, Unknown included, gets `Unverified` and a `VersionConflict`
  // error. `observed` is moved in here, so it must not be read afterwards.
  c::Receipt receipt{.receipt_id = uuid(200),
                     .operation_id = uuid(n),
                     .effect_id = uuid(201),
                     .capability = capability,
                     .outcome = outcome,
                     .verification = outcome == c::ReceiptOutcome::Succeeded
                                         ? c::ReceiptVerification::TransactionalProjection
                                         : c::ReceiptVerification::Unverified,
                     .observed = std::move(observed),
                     .error = outcome == c::ReceiptOutcome::Succeeded
                                  ? std::nullopt
                                  : std::optional(c::OperationError{
                                        c::OperationErrorCode::VersionConflict, false}),
                     .created_at = {}};
  // The operation id made from `n` appears in the confirmation, the receipt and here, and is the
  // only id that varies between calls. A test can therefore recognise its own operation in a view
  // by that number.
  return c::OperationStatusProjection{
      c::TerminalOperation{.intent_id = uuid(202),
                           .operation_id = uuid(n),
                           .plan_id = uuid(203),
                           .effect_id = uuid(201),
                           .request_binding = c::RequestBinding(c::RequestBinding::Bytes{1}),
                           .capability = capability,
                           .receipt = std::move(receipt),
                           .projection = std::move(projection),
                           .confirmation = confirmed}};
}

// Builds the state by running a real creation outcome instead of setting fields, so tests start
// from what creation leaves behind: the title, the details and one participant, person 1. The
// offers used here are local, so their counts do not leak into the caller's.
MeetingState created_meeting() {
  MeetingState state;
  Offered offers;
  (void)outcome_now(
      state, offers,
      {meeting_results::MeetingCreated{.meeting = {.title = "Планёрка", .details = "во вторник"},
                                       .participants = {person(1, "Анна")},
                                       .consents = {}}});
  return state;
}

TEST(MeetingOutcome, CreationMakesTheMeetingAndUnknownEndsSayItAndKeepIt) {
  MeetingState state;
  // Doubt and a record left from an earlier meeting are planted first, so the checks below show
  // that creation clears both rather than finding them empty.
  state.unsure = true;
  state.record = MeetingRecord{.title = "старая", .text = ""};
  // Recording support affects the line on the meeting screen: the next test leaves it unset and
  // gets the line about recording being unavailable after adding a participant.
  state.recording_supported = true;
  Offered offers;
  const kova::wire::NodeView shown = outcome_now(
      state, offers,
      {meeting_results::MeetingCreated{.meeting = {.title = "Планёрка", .details = "во вторник"},
                                       .participants = {person(1, "Анна")},
                                       .consents = {}}});
  EXPECT_EQ(shown.kind, Kind::Process);
  EXPECT_EQ(shown.line.text, "Встреча создана");
  EXPECT_EQ(state.stage, MeetingStage::Created);
  EXPECT_FALSE(state.unsure);
  EXPECT_FALSE(state.record.has_value());

  // Each case below works on its own copy of this snapshot, so `unsure` set by one case cannot
  // make a later one pass.
  const MeetingState before = state;
  struct Case {
    const char* name;
    MeetingJobResult result;
    c::Timestamp now = seconds(30);
  };
  // Three groups end the same way: results whose list is absent, a confirmation that is too late,
  // and operations whose end is not known. The late one is read at exactly 60 s, equal to its
  // expiry, so the boundary itself already counts as run out. The "not dispatched" case carries a
  // Failed receipt on purpose: the flag outweighs the receipt, since the same receipt without the
  // flag gives a definite failure further down.
  Case cases[] = {
      {"recent meetings without a list", {meeting_results::RecentMeetings{}}},
      {"a confirmation whose time ran out",
       {meeting_results::MeetingOperationStatus{.status =
                                                    awaiting(c::Capability::MeetingConsentAttest)}},
       seconds(60)},
      {"journals without a list", {meeting_results::MeetingJournals{}}},
      {"task results without a list", {meeting_results::MeetingTaskResults{}}},
      {"a job without an answer", {meeting_results::Unanswered{}}},
      {"not dispatched",
       {meeting_results::MeetingOperationStatus{
           .not_dispatched = true,
           .status = terminal(c::Capability::MeetingConsentAttest, c::ReceiptOutcome::Failed,
                              std::nullopt, std::nullopt, 50)}}},
      {"an unknown end",
       {meeting_results::MeetingOperationStatus{
           .status = terminal(c::Capability::MeetingConsentAttest, c::ReceiptOutcome::Unknown,
                              std::nullopt, std::nullopt, 50)}}},
  };
  // The reference is not const because each result is moved out of the table; a case can be used
  // only once.
  for (Case& k : cases) {
    MeetingState copy = before;
    const kova::wire::NodeView view = outcome_now(copy, offers, std::move(k.result), k.now);
    EXPECT_EQ(view.kind, Kind::Ack) << k.name;
    EXPECT_EQ(view.line.text, kMeetingUnsureLine) << k.name;
    EXPECT_EQ(view.line.mark, kova::wire::Mark::Unknown) << k.name;
    EXPECT_TRUE(view.actions.empty()) << k.name;
    EXPECT_TRUE(copy.unsure) << k.name;
    // Not knowing how a job ended must not lose what was known before it.
    EXPECT_EQ(copy.participants, before.participants) << k.name;
  }

  // A receipt that says Failed is a known end, so it clears doubt that was already there, unlike
  // the Unknown receipt above, which sets it.
  MeetingState failed = before;
  failed.unsure = true;
  const kova::wire::NodeView refused = outcome_now(
      failed, offers,
      {meeting_results::MeetingOperationStatus{
          .status = terminal(c::Capability::MeetingConsentAttest, c::ReceiptOutcome::Failed,
                             std::nullopt, std::nullopt, 50)}});
  EXPECT_EQ(refused.line.text, "Действие не выполнено");
  EXPECT_EQ(refused.line.mark, kova::wire::Mark::Failed);
  EXPECT_FALSE(failed.unsure);
}

TEST(MeetingOutcome, SucceededOperationsMoveTheStateByTheirProjection) {
  MeetingState state = created_meeting();
  Offered offers;
  // Captures the state by reference, so successive calls build on each other and the order of the
  // steps in this test matters. Each call wraps the projection and the observed entity in a
  // Succeeded status with operation id 60.
  const auto succeed = [&](c::Capability capability, c::Projection projection,
                           c::ObservedEntity observed) {
    return outcome_now(state, offers,
                       {meeting_results::MeetingOperationStatus{
                           .status = terminal(capability, c::ReceiptOutcome::Succeeded,
                                              std::move(projection), std::move(observed), 60)}});
  };
  // A participant already listed is not listed twice.
  for (const auto& added : {person(1, "Анна"), person(2, "Борис"), person(2, "Борис")}) {
    // The state comes from `created_meeting`, which does not turn recording support on, so every
    // pass of this loop gets the line about the build, duplicates included.
    const kova::wire::NodeView view =
        succeed(c::Capability::PersonRecordCreate, c::Projection{cm::Projection{added}},
                c::ObservedEntity{cm::ObservedEntity{added.person_id}});
    EXPECT_EQ(view.line.text, "В этой сборке запись встречи недоступна.");
  }
  // Traced: the list starts with person 1 from creation; adding person 1 changes nothing, person 2
  // makes two, and the second person 2 is skipped.
  EXPECT_EQ(state.participants.size(), 2u);

  // The participant is person 1, who is already on the meeting's list.
  const cm::MeetingConsentProjection consent{.attestation_id = c::ConsentAttestationId(uuid(70)),
                                             .session_id = c::MeetingSessionId(uuid(71)),
                                             .participant_person_id = c::PersonId(uuid(1)),
                                             .scope = cm::MeetingConsentScope::Transcription,
                                             .decision = cm::MeetingConsentDecision::Granted,
                                             .sequence = 1,
                                             .attested_at = {}};
  // From here on the screen can name the outcome itself instead of saying that recording is
  // unavailable.
  state.recording_supported = true;
  const kova::wire::NodeView recorded =
      succeed(c::Capability::MeetingConsentAttest, c::Projection{cm::Projection{consent}},
              c::ObservedEntity{cm::ObservedEntity{consent.attestation_id}});
  EXPECT_EQ(recorded.line.text, "Согласие записано");
  EXPECT_EQ(state.consents, std::vector<cm::MeetingConsentProjection>{consent});

  // The saved protocol becomes the record, with its proposed tasks.
  const km::NoteProjection note{.note_id = uuid(80),
                                .version = 1,
                                .title = *km::NoteTitle::try_new("Протокол планёрки"),
                                .body = *km::MemoryText::try_new("Итоги\nЗадача: позвонить"),
                                .created_at = {},
                                .updated_at = {},
                                .removed_at = std::nullopt};
  // `in_place_index<0>` selects the variant alternative by position, so the note id is stored in
  // the first one without relying on conversion from its type.
  const kova::wire::NodeView saved =
      succeed(c::Capability::KnowledgeNoteCreate, c::Projection{km::Projection{note}},
              c::ObservedEntity{km::ObservedEntity{
                  decltype(km::ObservedEntity::v){std::in_place_index<0>, note.note_id}}});
  EXPECT_EQ(saved.kind, Kind::Object);
  EXPECT_EQ(saved.line.text, "Встреча создана");
  // Of the two body lines, only the one starting with "Задача: " becomes a task, and the prefix is
  // dropped from its title.
  EXPECT_EQ(state.task_titles, std::vector<std::string>{"позвонить"});
  // The third button is there because a task was found; a record without tasks, tested below, gets
  // only the first two.
  EXPECT_EQ(verbs(saved), (std::vector<std::string>{"Изменить", "Вернуться", "Проверить задачи"}));
}

TEST(MeetingOutcome, AnOperationAwaitingTheUserShowsTheDecisionAndRemembersIt) {
  MeetingState state = created_meeting();
  Offered offers;
  const c::OperationStatusProjection status = awaiting(c::Capability::MeetingConsentAttest);
  const kova::wire::NodeView view =
      outcome_now(state, offers, {meeting_results::MeetingOperationStatus{.status = status}});
  EXPECT_EQ(view.kind, Kind::Decision);
  EXPECT_EQ(view.name, "Встреча");
  // The decision reuses a before/after body: the meeting's title stands in `before` and its
  // details in `after`.
  EXPECT_EQ(std::get<types::Change>(view.body->v).before, "Планёрка");
  EXPECT_EQ(std::get<types::Change>(view.body->v).after, "во вторник");
  ASSERT_TRUE(state.pending_decision.has_value());
  // The reference joins two 16-byte ids: the confirmation id starts at byte 0 and the operation id
  // ends at byte 31, which is 16 + 15. The test samples the first and the last byte, so swapping
  // the two ids would show.
  EXPECT_EQ((*state.pending_decision)[0], uuid(204).bytes()[0]);
  EXPECT_EQ((*state.pending_decision)[31], uuid(50).bytes()[15]);
  // The button must carry the same reference that the state remembers, so that an answer can be
  // matched to the pending decision. `std::get` throws if the first offer is of another kind.
  EXPECT_EQ(std::get<meetings::MeetingAction::Decide>(offers.actions[0].v).reference,
            *state.pending_decision);
  // These offers are new to this test, so the count covers this one outcome: old offers are
  // dropped once when the decision is shown.
  EXPECT_EQ(offers.clears, 1);
}

TEST(MeetingOutcome, TaskResultsPairEachSelectedTitleWithItsResult) {
  MeetingState state = created_meeting();
  // Four titles against three results below, so the last title has no result at its position.
  state.selected_tasks = {"позвонить", "написать", "купить", "встретиться"};
  Offered offers;
  // Results carry no titles; position alone ties them to the selection. The operation ids 90 and
  // 91 differ so that a row can be traced to its status.
  std::vector<meeting_results::TaskResult> results = {
      {.not_run = false,
       .status = terminal(c::Capability::DayTaskCreate, c::ReceiptOutcome::Succeeded, std::nullopt,
                          std::nullopt, 90)},
      {.not_run = false,
       .status = terminal(c::Capability::DayTaskCreate, c::ReceiptOutcome::Failed, std::nullopt,
                          std::nullopt, 91)},
      {.not_run = true, .status = std::nullopt},
  };
  const kova::wire::NodeView view =
      outcome_now(state, offers, {meeting_results::MeetingTaskResults{.results = results}});
  EXPECT_EQ(view.kind, Kind::List);
  EXPECT_EQ(view.line.text, "Результат каждой задачи");
  // Stops the test here if the count is wrong, since the rows are indexed below. One row per
  // selected title is expected, not one per result.
  ASSERT_EQ(view.rows.size(), 4u);
  const std::string unsure(kMeetingUnsureLine);
  EXPECT_EQ(view.rows[0].detail, "Задачи созданы");
  // The row's meta is the operation id, the one id in the status built from 90.
  EXPECT_EQ(view.rows[0].meta, testkit::numbered_uuid(90));
  EXPECT_EQ(view.rows[1].detail, "Действие не выполнено");
  // A task that was not run reads as unknown rather than failed, and with no status there is no
  // operation id to show.
  EXPECT_EQ(view.rows[2].detail, unsure);
  EXPECT_EQ(view.rows[2].meta, std::nullopt);
  EXPECT_EQ(view.rows[3].title, "встретиться");
  EXPECT_EQ(view.rows[3].detail, unsure) << "a list shorter than the selection";
  EXPECT_EQ(view.rows[3].meta, std::nullopt);
  EXPECT_EQ(verbs(view), std::vector<std::string>{"Открыть встречу"});
}

TEST(MeetingOutcome, ARecordWithoutTasksOffersEditAndBackOnly) {
  Offered offers;
  const MeetingRecord record{.title = "Протокол", .text = "Итоги без задач"};
  // Calls the record view directly, without a finished job behind it, so the line is empty.
  const kova::wire::NodeView view = meeting_record_view(offers, record);
  EXPECT_EQ(view.kind, Kind::Object);
  EXPECT_EQ(view.name, "Протокол");
  EXPECT_EQ(view.line.text, "");
  EXPECT_EQ(std::get<std::string>(view.body->v), "Итоги без задач");
  EXPECT_EQ(verbs(view), (std::vector<std::string>{"Изменить", "Вернуться"}));
  ASSERT_EQ(offers.edited.size(), 1u);
  EXPECT_EQ(offers.edited[0], record);
  // Version 4 is the random kind of UUID, so the test can check the version but not a fixed value.
  EXPECT_EQ(offers.edits[0].version(), 4u);
  (void)meeting_record_view(offers, record);
  // The same record shown twice must get two different edit ids.
  EXPECT_NE(offers.edits[0], offers.edits[1]) << "a fresh form each time";
}

// The scene host's preparation reply: the material under its topic, one
// row per entry and the way back; a refusal is said on the meeting screen,
// which keeps the meeting as it was.
TEST(MeetingOutcome, ThePreparationMaterialIsListedUnderItsTopicAndARefusalIsSaid) {
  namespace rp = meeting_reply;
  using Brief = std::expected<MeetingMaterial, node_host::host_effects::Refusal>;
  // Title, label and excerpt all differ within an entry, so a swap between a row's title, meta and
  // detail would be caught below.
  const std::vector<MeetingMaterialEntry> both{
      {.title = "Квартал",
       .label = "Заметка · v3 · 2025-03-01 09:30:03 UTC",
       .excerpt = "бюджет: черновик"},
      {.title = "Сохранённое воспоминание",
       .label = "Сохранённое воспоминание · 2025-02-28 15:00:00.250 UTC",
       .excerpt = "обсуждали бюджет с Анной"}};
  struct Case {
    const char* name;
    // Holds either the material found or the refusal, which is how one table covers both list and
    // refusal screens.
    Brief brief;
    Kind kind;
    const char* line;
    kova::wire::Mark mark;
    std::size_t rows;
  };
  // The "nothing found" case also sets `truncated`, to show that the flag adds its sentence only
  // when there are rows. The two refusals share the first number and differ in the second: 0 gives
  // the line about the topic without a mark, 2 gives the line about reading the store with
  // `Failed`.
  const Case cases[] = {
      {"a note and a memory",
       MeetingMaterial{.topic = "Бюджет", .materials = both, .truncated = false}, Kind::List,
       "Что уже известно по теме", kova::wire::Mark::None, 2},
      {"cut short", MeetingMaterial{.topic = "Бюджет", .materials = both, .truncated = true},
       Kind::List, "Что уже известно по теме. Показано не всё.", kova::wire::Mark::None, 2},
      {"nothing found", MeetingMaterial{.topic = "Бюджет", .materials = {}, .truncated = true},
       Kind::List, "По этой теме ничего не нашлось в заметках и памяти.", kova::wire::Mark::None,
       0},
      {"a topic refused", std::unexpected(node_host::host_effects::Refusal{2, 0}), Kind::Process,
       "Тема встречи не подходит: нужна одна строка до 300 символов.", kova::wire::Mark::None, 0},
      {"an unreadable store", std::unexpected(node_host::host_effects::Refusal{2, 2}),
       Kind::Process, "Не удалось прочитать заметки и воспоминания.", kova::wire::Mark::Failed, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MeetingState state;
    state.meeting = MeetingDetails{.title = "Бюджет", .details = ""};
    state.stage = MeetingStage::Created;
    state.recording_supported = true;
    const MeetingState before = state;
    Offered offers;
    // The reply goes through `meeting_job_result` first, so the conversion from host reply to job
    // result is tested together with the screen.
    const kova::wire::NodeView view =
        outcome_now(state, offers, meeting_job_result(MeetingReply{rp::Preparation{k.brief}}));
    EXPECT_EQ(view.kind, k.kind);
    EXPECT_EQ(view.line.text, k.line);
    EXPECT_EQ(view.line.mark, k.mark);
    ASSERT_EQ(view.rows.size(), k.rows);
    // These checks come before the `continue`, so they cover refusals too: neither a list nor a
    // refusal may raise doubt or move the meeting.
    EXPECT_FALSE(state.unsure);
    EXPECT_EQ(state.meeting, before.meeting);
    EXPECT_EQ(state.stage, before.stage);
    // A refusal is shown on the meeting's own screen, so the list checks below do not apply to it.
    if (k.kind != Kind::List) continue;
    EXPECT_EQ(view.name, "Бюджет");
    for (std::size_t i = 0; i < k.rows; ++i) {
      EXPECT_EQ(view.rows[i].title, both[i].title);
      EXPECT_EQ(view.rows[i].detail, both[i].excerpt);
      EXPECT_EQ(view.rows[i].meta, both[i].label);
    }
    EXPECT_EQ(verbs(view), std::vector<std::string>{"Открыть встречу"});
    ASSERT_FALSE(offers.actions.empty());
    // The last action offered must be the one that reopens the meeting, as its button is the only
    // one on the list.
    EXPECT_EQ(offers.actions.back(),
              (meetings::MeetingAction{meetings::MeetingAction::OpenMeeting{}}));
  }
}

// "Подготовиться" closes the editor and the meeting before it is recorded;
// a recording and a saved record do not offer it.
TEST(MeetingOutcome, TheEditorAndTheMeetingOfferPreparationExceptWhileRecording) {
  struct Case {
    const char* name;
    MeetingState state;
    bool offered;
  };
  // A default state has no meeting yet, which is what puts the editor on screen.
  MeetingState editing;
  MeetingState created;
  created.meeting = MeetingDetails{.title = "Планёрка", .details = ""};
  created.stage = MeetingStage::Created;
  created.recording_supported = true;
  // Copied from `created` so that only the stage and the recording flag differ; `recorded`
  // likewise differs only by its record. A changed result can then be put down to those fields.
  MeetingState recording = created;
  recording.stage = MeetingStage::PreparingRecording;
  recording.recording = true;
  MeetingState recorded = created;
  recorded.record = MeetingRecord{.title = "Протокол", .text = "Итоги"};
  const Case cases[] = {
      {"the editor", editing, true},
      {"a created meeting", created, true},
      {"a recording", recording, false},
      {"a saved record", recorded, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Offered offers;
    const kova::wire::NodeView view = meeting_with_line(k.state, offers, "строка");
    const std::vector<std::string> shown = verbs(view);
    // `back()` on an empty vector is undefined, so an empty list has to end the test first.
    ASSERT_FALSE(shown.empty());
    // Compares two booleans, so one line checks both directions: last when offered, not last when
    // not.
    EXPECT_EQ(shown.back() == "Подготовиться", k.offered);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Подготовиться"), k.offered ? 1 : 0);
    // The id must be requested only when the button is shown; an id taken for a hidden button
    // would make this count 1.
    EXPECT_EQ(offers.prepares, k.offered ? 1 : 0);
  }
}

}  // namespace meeting_outcome_test
}  // namespace kova::place_meetings

namespace kova::place_meetings {
namespace meeting_outcome_test {

// Which meeting field is kept in which state of the meeting.
TEST(MeetingDraftFill, KeepsAFieldOnlyWhileItMayBeEdited) {
  const auto composing = [] { return MeetingState{}; };
  const auto created = [] {
    MeetingState state;
    state.meeting = MeetingDetails{.title = "Планёрка", .details = ""};
    return state;
  };
  const auto recording = [&] {
    MeetingState state = created();
    state.recording = true;
    return state;
  };
  const auto waiting = [] {
    MeetingState state;
    state.job_in_flight = true;
    return state;
  };
  // The last two rows show that a field id must match in full: "meeting.title.x" begins with a
  // known id and "meeting." is only the common prefix, and both are turned down.
  const struct {
    const char* name;
    MeetingState state;
    const char* field;
    bool kept;
  } cases[] = {
      {"topic while composing", composing(), "meeting.title", true},
      {"participant while composing", composing(), "meeting.person", true},
      {"topic after creation", created(), "meeting.title", false},
      {"participant after creation", created(), "meeting.person", false},
      {"note before the recording", created(), "meeting.note", false},
      {"note while recording", recording(), "meeting.note", true},
      {"topic while a job is out", waiting(), "meeting.title", false},
      {"an id with a suffix", composing(), "meeting.title.x", false},
      {"an unknown id", composing(), "meeting.", false},
  };
  for (const auto& k : cases) {
    // The table is const and the call writes into the state, so it works on a copy.
    MeetingState state = k.state;
    // A known old topic makes an overwrite visible.
    state.topic = "старая";
    EXPECT_EQ(meeting_draft_fill(state, k.field, "новое"), k.kept) << k.name;
    // The `string_view` wrapper makes this a comparison of text; two `const char*` would compare
    // addresses. An id that is neither person nor note falls through to the topic.
    const std::string& field = std::string_view(k.field) == "meeting.person" ? state.person
                               : std::string_view(k.field) == "meeting.note" ? state.note
                                                                             : state.topic;
    if (k.kept) {
      EXPECT_EQ(field, "новое") << k.name;
    } else {
      EXPECT_NE(state.topic, "новое") << k.name;
    }
  }
}

// Strict RFC 3339 in UTC with exactly three fractional digits.
TEST(MeetingOutcome, TheStampIsUtcWithMilliseconds) {
  const std::string stamp = meeting_stamp_now();
  // 24 is 19 characters of date and time, 4 for the point and three digits, and 1 for the "Z". The
  // assertion also keeps the fixed indexes below in range.
  ASSERT_EQ(stamp.size(), 24U) << stamp;
  EXPECT_EQ(stamp[19], '.');
  EXPECT_TRUE(stamp.ends_with('Z')) << stamp;
  for (const std::size_t digit : {20U, 21U, 22U}) {
    EXPECT_TRUE(stamp[digit] >= '0' && stamp[digit] <= '9') << stamp;
  }
  // The checks above fix only the length and the tail; the strict parse covers the date and time
  // in front.
  EXPECT_TRUE(c::parse_rfc3339_strict(stamp).has_value()) << stamp;
}

}  // namespace meeting_outcome_test
}  // namespace kova::place_meetings
