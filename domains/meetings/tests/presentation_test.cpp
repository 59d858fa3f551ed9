/*
 * Checks the views built for the meeting screens, from the session list through recording and
 * consents to journals and confirmations. Plain values and projections go in, and the tests read
 * the resulting lines, rows, bodies and actions. A recording source of offers hands out numbered
 * identifiers, so the order in which a view asks can be matched with its rows and buttons. The
 * Russian texts are compared exactly, so a change of wording in a view has to be made here too.
 */
#include "kova/meetings/presentation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/testkit/text.h"

namespace kova::meetings {
namespace presentation_test {

namespace c = kova::contracts;
using wire::Role;
using Kind = wire::NodeView::Kind;

// Offers "a1", "a2", ... in the order asked, and keeps what was asked.
class Recorded : public MeetingOffers {
 public:
  // The action is stored before the id is made, so numbering starts at 1: asked[0] belongs to "a1"
  // and asked[3] to "a4". The list is never cleared, so tests that rely on positions need a fresh
  // object.
  types::ActionId id(const MeetingAction& action) override {
    asked.push_back(action);
    return *types::ActionId::try_from("a" + std::to_string(asked.size()));
  }
  std::vector<MeetingAction> asked;
};

c::Uuid uuid(std::uint8_t n) {
  return *c::Uuid::parse_canonical(testkit::numbered_uuid(n));
}
cm::PersonRecordProjection person(std::uint8_t n, std::string name) {
  return cm::PersonRecordProjection{.person_id = c::PersonId(uuid(n)),
                                    .display_name = *cm::DisplayName::try_new(std::move(name)),
                                    .created_at = {}};
}
// The verbs and roles of a view's actions.
std::vector<std::pair<std::string, Role>> actions(const wire::NodeView& view) {
  // Keeps the view's order, so comparing these pairs checks the order of the buttons as well as
  // their wording.
  std::vector<std::pair<std::string, Role>> out;
  for (const auto& action : view.actions) out.emplace_back(action.verb, action.role);
  return out;
}
// An absent action becomes empty text, so a row that cannot be opened fails the comparison instead
// of dereferencing an empty optional.
std::string id(const std::optional<types::ActionText>& action) {
  return action ? std::string(action->value()) : "";
}

TEST(MeetingScreens, SessionsShowTheStartInTheOffsetFormAndAskOffersInOrder) {
  Recorded offers;
  EXPECT_TRUE(presentation::sessions(offers, {}).rows.empty());
  // Without sessions two offers are still asked for, because the two actions of the list do not
  // depend on its rows.
  EXPECT_EQ(offers.asked.size(), 2u);

  // Start times differ only in their nanoseconds: 500,000,000 must print as .500, while a whole
  // second prints no fraction at all.
  const auto session = [](std::uint8_t n, std::uint32_t nanos) {
    std::vector<c::PersonId> ids = {c::PersonId(uuid(1))};
    // 2025-03-01T09:30:00Z
    return cm::MeetingSessionProjection{
        .session_id = c::MeetingSessionId(uuid(n)),
        .title = *cm::MeetingTitle::try_new("Встреча " + std::to_string(n)),
        .participant_person_ids = *cm::PersonIdList::try_new(ids),
        .scheduled_start = *c::Timestamp::from_parts(1'740'821'400, nanos),
        .scheduled_end = *c::Timestamp::from_parts(1'740'825'000, 0),
        .prepared_at = {},
        .project_id = std::nullopt};
  };
  const std::vector<cm::MeetingSessionProjection> sessions = {session(5, 0),
                                                              session(6, 500'000'000)};
  Recorded ordered;
  const wire::NodeView view = presentation::sessions(ordered, sessions);
  EXPECT_EQ(view.kind, Kind::List);
  EXPECT_EQ(view.line.text, "Последние встречи");
  ASSERT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.rows[0].meta, "2025-03-01T09:30:00+00:00");
  EXPECT_EQ(view.rows[1].meta, "2025-03-01T09:30:00.500+00:00");
  // Rows ask for their offers first, in list order, and the actions follow: a1 and a2 open the
  // sessions, a3 and a4 are the buttons. If the view asked in another order, these ids would shift
  // although the screen looked the same.
  EXPECT_EQ(id(view.rows[1].open), "a2");
  EXPECT_EQ(std::get<MeetingAction::OpenSession>(ordered.asked[1].v).session_id,
            c::MeetingSessionId(uuid(6)));
  EXPECT_EQ(actions(view),
            (std::vector<std::pair<std::string, Role>>{{"Создать встречу", Role::Primary},
                                                       {"Открыть журнал встреч", Role::Quiet}}));
  EXPECT_EQ(view.actions[1].id.value(), "a4");
}

TEST(MeetingScreens, EditorAndProcessFollowTheStage) {
  Recorded offers;
  // With nothing entered and nobody to choose from, the rows vanish but the form keeps both of its
  // fields.
  const wire::NodeView empty = presentation::editor(offers, "", "", {}, "Новая встреча");
  EXPECT_TRUE(empty.rows.empty());
  const auto& fields = std::get<std::vector<types::Field>>(empty.body->v);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].id.value(), "meeting.title");
  EXPECT_EQ(fields[0].value, "");
  EXPECT_EQ(fields[1].label, "Участник");

  const std::vector<cm::PersonRecordProjection> people = {person(1, "Анна"), person(2, "Борис")};
  using S = types::StepState;
  struct Case {
    std::size_t stage;
    bool supported, allowed;
    std::vector<S> steps;  // none while recording
    std::vector<std::string> verbs;
  };
  // The step at index stage is Now, those before it Done and those after it Next. Stage 4 lies
  // past the last of the four steps, so all are Done. Stage 2 is the recording itself, where a
  // note field takes the place of the steps. Checking consents and opening the journals close the
  // list at each stage.
  const Case cases[] = {
      {0,
       true,
       true,
       {S::Now, S::Next, S::Next, S::Next},
       {"Начать запись", "Проверить согласия", "Открыть журнал встреч"}},
      {1,
       true,
       false,
       {S::Done, S::Now, S::Next, S::Next},
       {"Проверить согласия", "Открыть журнал встреч"}},
      {2,
       false,
       false,
       {},
       {"Остановить запись", "Добавить заметку", "Проверить согласия", "Открыть журнал встреч"}},
      {3,
       true,
       true,
       {S::Done, S::Done, S::Done, S::Now},
       {"Сохранить протокол", "Проверить согласия", "Открыть журнал встреч"}},
      {4,
       false,
       true,
       {S::Done, S::Done, S::Done, S::Done},
       {"Проверить согласия", "Открыть журнал встреч"}},
  };
  for (const Case& k : cases) {
    const wire::NodeView view = presentation::process(offers, "Планёрка", people, k.stage, "Идёт",
                                                      k.supported, k.allowed, "заметка");
    EXPECT_EQ(view.kind, Kind::Process);
    EXPECT_EQ(view.rows.size(), 2u);
    // When recording is not supported, a fixed sentence replaces the status passed in. At stage 2
    // the stop action stays on offer even then.
    EXPECT_EQ(view.line.text, k.supported ? "Идёт" : "В этой сборке запись встречи недоступна.");
    std::vector<std::string> verbs;
    for (const auto& [verb, role] : actions(view)) verbs.push_back(verb);
    EXPECT_EQ(verbs, k.verbs) << k.stage;
    // An empty list marks the recording case and decides which type the body must hold. std::get
    // throws on the wrong alternative, so steps shown in place of the note field fail the test.
    if (k.steps.empty()) {
      const auto& note = std::get<std::vector<types::Field>>(view.body->v);
      EXPECT_EQ(note[0].id.value(), "meeting.note");
      EXPECT_TRUE(note[0].multiline);
      EXPECT_EQ(view.actions[0].role, Role::Danger);
    } else {
      std::vector<S> states;
      for (const auto& step : std::get<std::vector<types::Step>>(view.body->v)) {
        states.push_back(step.state);
      }
      EXPECT_EQ(states, k.steps) << k.stage;
    }
  }
}

TEST(MeetingScreens, ConsentRowsGoParticipantByParticipantScopeByScope) {
  const std::vector<cm::PersonRecordProjection> people = {person(1, "Анна"), person(2, "Борис")};
  const auto consent = [](std::uint8_t who, cm::MeetingConsentScope scope,
                          cm::MeetingConsentDecision decision) {
    return cm::MeetingConsentProjection{.attestation_id = c::ConsentAttestationId(uuid(50)),
                                        .session_id = c::MeetingSessionId(uuid(40)),
                                        .participant_person_id = c::PersonId(uuid(who)),
                                        .scope = scope,
                                        .decision = decision,
                                        .sequence = 1,
                                        .attested_at = {}};
  };
  // Only four of the six pairs of person and scope have an entry, and the notes entry of the
  // second person comes before the audio one. The rows must not follow this input order.
  const std::vector<cm::MeetingConsentProjection> consents = {
      consent(1, cm::MeetingConsentScope::AudioCapture, cm::MeetingConsentDecision::Granted),
      consent(1, cm::MeetingConsentScope::Transcription, cm::MeetingConsentDecision::Declined),
      consent(2, cm::MeetingConsentScope::AutomatedNotes, cm::MeetingConsentDecision::Revoked),
      consent(2, cm::MeetingConsentScope::AudioCapture, cm::MeetingConsentDecision::Granted)};
  Recorded offers;
  const wire::NodeView view = record::consents(offers, people, consents);
  ASSERT_EQ(view.rows.size(), 6u);
  const std::vector<std::string> details = {"Запись аудио", "Расшифровка речи",
                                            "Автоматические заметки"};
  // Row i belongs to person i / 3 and scope i % 3, so row 5 is the second person's automated
  // notes. Row 1 is declined, row 5 revoked, and rows 2 and 4 have no entry; all four read as not
  // allowed, because only a grant counts.
  const bool granted[] = {true, false, false, true, false, false};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(view.rows[i].title, i < 3 ? "Анна" : "Борис");
    EXPECT_EQ(view.rows[i].detail, details[i % 3]);
    EXPECT_EQ(view.rows[i].meta, granted[i] ? "Разрешено" : "Не разрешено") << i;
    // The rows ask before the closing action does, so asked[i] belongs to row i. Each offer is the
    // opposite of the present state: row 0 is granted and offers to withdraw, row 1 offers to
    // grant.
    const auto& set = std::get<MeetingAction::SetConsent>(offers.asked[i].v);
    EXPECT_EQ(set.grant, !granted[i]) << i;
    EXPECT_EQ(set.person_id, people[i / 3].person_id);
  }
  EXPECT_EQ(actions(view),
            (std::vector<std::pair<std::string, Role>>{{"Открыть встречу", Role::Quiet}}));
}

TEST(MeetingScreens, TasksJournalAndJournalsOfferByTheirState) {
  Recorded offers;
  std::vector<ProposedTask> tasks = {{"один", false}, {"два", false}, {"три", false}};
  // Creating tasks is offered only once one is selected. Until then skipping is the sole action,
  // and an empty list also ends up with a single one.
  EXPECT_EQ(actions(record::tasks(offers, tasks)),
            (std::vector<std::pair<std::string, Role>>{{"Пропустить", Role::Quiet}}));
  tasks[1].selected = true;
  const wire::NodeView chosen = record::tasks(offers, tasks);
  EXPECT_EQ(chosen.rows[1].mark, types::RowMark::Selected);
  EXPECT_EQ(chosen.line.text, "Создать выбранные задачи из сохранённого протокола?");
  EXPECT_EQ(actions(chosen), (std::vector<std::pair<std::string, Role>>{
                                 {"Создать задачи", Role::Primary}, {"Пропустить", Role::Quiet}}));
  const wire::NodeView none = record::tasks(offers, {});
  EXPECT_EQ(none.line.text, "В протоколе нет предложенных задач.");
  EXPECT_EQ(none.actions.size(), 1u);

  const std::string interrupted_line =
      "Запись прервана. В журнале можно сохранить доступную часть или удалить её.";
  struct Case {
    std::string state;
    bool interrupted;
    std::string line;
    std::vector<std::string> verbs;
  };
  // The state decides what can be saved: a sealed journal gives a protocol, an interrupted one its
  // available part, and one in the recording state nothing, which leaves deletion alone.
  const Case cases[] = {
      {"sealed", false, "Запись завершена", {"Сохранить протокол", "Удалить запись"}},
      {"interrupted", true, interrupted_line, {"Сохранить доступную часть", "Удалить запись"}},
      {"recording", false, "Запись завершена", {"Удалить запись"}},
  };
  for (const Case& k : cases) {
    const wire::NodeView view = record::journal(offers, "встреча-1", k.state, k.interrupted);
    EXPECT_EQ(view.line.text, k.line) << k.state;
    std::vector<std::string> verbs;
    for (const auto& [verb, role] : actions(view)) verbs.push_back(verb);
    EXPECT_EQ(verbs, k.verbs) << k.state;
    // Deletion comes last and is marked as dangerous, whether or not a saving action stands before
    // it.
    EXPECT_EQ(view.actions.back().role, Role::Danger);
  }

  EXPECT_EQ(record::journals(offers, {}).line.text, "Записей встреч пока нет.");
  // The last member is false in both entries, so the different details below come from the state
  // text and not from that flag.
  const std::vector<Journal> journals = {{"первая", "interrupted", false},
                                         {"вторая", "sealed", false}};
  const wire::NodeView listed = record::journals(offers, journals);
  EXPECT_EQ(listed.line.text, "Открыть журнал встреч");
  EXPECT_EQ(listed.rows[0].detail, interrupted_line);
  EXPECT_EQ(listed.rows[1].detail, "Запись завершена");

  // The first byte is 7 and the others are zero, so a reference left at a zero default would not
  // compare equal below.
  const std::array<std::uint8_t, 32> reference{7};
  // A fresh recorder, since the earlier views have already filled the other one; here confirming
  // is asked[0] and leaving is asked[1].
  Recorded decided;
  const wire::NodeView confirm =
      presentation::confirmation(decided, "Встреча", "было", "стало", reference);
  EXPECT_EQ(confirm.kind, Kind::Decision);
  EXPECT_EQ(confirm.line.text, "Подтвердить");
  EXPECT_EQ(std::get<types::Change>(confirm.body->v).after, "стало");
  EXPECT_EQ(actions(confirm), (std::vector<std::pair<std::string, Role>>{
                                  {"Подтвердить", Role::Primary}, {"Оставить", Role::Quiet}}));
  // Both buttons send the same kind of action and differ in keep: false goes with confirming, true
  // with leaving. The reference given to the view comes back inside the action unchanged.
  EXPECT_FALSE(std::get<MeetingAction::Decide>(decided.asked[0].v).keep);
  EXPECT_TRUE(std::get<MeetingAction::Decide>(decided.asked[1].v).keep);
  EXPECT_EQ(std::get<MeetingAction::Decide>(decided.asked[1].v).reference, reference);
}

}  // namespace presentation_test
}  // namespace kova::meetings
