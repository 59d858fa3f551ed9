// The mail draft and the operation history through a real scene host and
// node: the letter filled, checked and saved through the local-domains
// reader, its recipient added on the user's word, and what was done listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kova/contracts/calendar.h"
#include "kova/contracts/wall_clock.h"
#include "kova/intake/understand.h"
#include "kova/node_calendar/local_calendar.h"
#include "kova/place_desk/place.h"
#include "kova/store/admission.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace desk_screens_test {

using Show = wire::Event::Show;

// Gives the tests the desk place behind the node, so they can check which draft it holds as well
// as the screens it shows.
class DeskScreensTest : public NodeScreensTest {
 protected:
  // The node's desk place.
  [[nodiscard]] place_desk::DeskPlace& desk() const {
    // The cast gives null both when no place has the name and when the place is of another type.
    // It throws because the ASSERT macros need a function that returns void; the exception fails
    // the running test before null can be dereferenced.
    auto* place = dynamic_cast<place_desk::DeskPlace*>(node_->find_place(place_desk::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no desk place");
    return *place;
  }
};

// Follows one letter from the empty form to the history. The recipient is unknown at first, so
// saving raises a question, and a single confirmation then leads to two operations: the contact is
// added and the draft is saved.
TEST_F(DeskScreensTest, ALetterIsSavedAsADraftAfterItsRecipientIsAdded) {
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{
      session::desk_action::OpenDraft{mail::composer::Draft(contracts::Uuid{})}}));
  const std::optional<Show> form = settle();
  ASSERT_TRUE(form && desk().mail_draft());
  EXPECT_EQ(form->view.line.text, "Сохранится черновик. Отправки нет.");
  // Field names have the form "draft.<id>.<field>", with the id read from the draft the desk
  // holds. A fill that names another draft is refused, so text typed for one letter cannot land in
  // another.
  const std::string prefix = "draft." + desk().mail_draft()->id().to_string() + ".";
  ASSERT_TRUE(fill(prefix + "recipient", "Анна"));
  ASSERT_TRUE(fill(prefix + "subject", "Встреча"));
  ASSERT_TRUE(fill(prefix + "body", "Увидимся в пятницу?"));
  EXPECT_FALSE(fill("draft.00000000-0000-0000-0000-000000000000.body", "чужое"));

  // The button is pressed on the form as it was first shown. The fills since then went into the
  // draft on the desk and did not make that screen stale.
  const auto check = try_act(*form, "Проверить");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->view.kind, wire::NodeView::Kind::Decision);
  const auto question = try_act(*check, "Сохранить");
  ASSERT_TRUE(question);
  EXPECT_EQ(question->view.line.text, "Добавить получателя и сохранить черновик?");
  // While the question stands, the letter is no longer open in the editor; it is held with the
  // question instead.
  EXPECT_EQ(desk().mail_draft(), std::nullopt);
  const auto saved = try_act(*question, "Подтвердить");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->view.line, (wire::Line{"Черновик сохранён", wire::Mark::Done}));
  const auto drafts = try_act(*saved, "Открыть черновики");
  ASSERT_TRUE(drafts);
  ASSERT_TRUE(drafts->view.column);
  // One save leaves one row, with the subject as its title and the recipients' joined names as its
  // detail. A single recipient shows without a separator.
  ASSERT_EQ(drafts->view.column->rows.size(), 1U);
  EXPECT_EQ(drafts->view.column->rows[0].title, "Встреча");
  EXPECT_EQ(drafts->view.column->rows[0].detail, "Анна");

  // What was done, newest first; finished operations do not open.
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Desk{session::desk_action::ReadHistory{}}));
  const auto history = settle();
  ASSERT_TRUE(history);
  EXPECT_EQ(history->view.name, "Что делал Кова");
  // The one letter left two entries. The contact had to be added before the draft could be saved,
  // so in a list with the newest first the draft is row 0 and the contact row 1.
  ASSERT_EQ(history->view.rows.size(), 2U);
  EXPECT_EQ(history->view.rows[0].title, "Черновик сообщения");
  EXPECT_EQ(history->view.rows[1].title, "Добавление контакта");
  EXPECT_EQ(history->view.rows[0].detail, "Выполнено");
  EXPECT_EQ(history->view.rows[0].open, std::nullopt);
  EXPECT_TRUE(history->view.actions.empty());
}

// Covers the stop that arrives while the save is on its way. The reply then brings a recipient
// question that nobody wants any more; the desk answers it no by itself, so neither the contact
// nor the draft is stored.
TEST_F(DeskScreensTest, AStopWhileADraftIsSavedDeclinesTheRecipientQuestion) {
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{
      session::desk_action::OpenDraft{mail::composer::Draft(contracts::Uuid{})}}));
  const std::optional<Show> form = settle();
  ASSERT_TRUE(form && desk().mail_draft());
  const std::string prefix = "draft." + desk().mail_draft()->id().to_string() + ".";
  ASSERT_TRUE(fill(prefix + "recipient", "Анна"));
  ASSERT_TRUE(fill(prefix + "subject", "Встреча"));
  ASSERT_TRUE(fill(prefix + "body", "Увидимся в пятницу?"));
  const auto check = try_act(*form, "Проверить");
  ASSERT_TRUE(check);
  // "Сохранить", and the stop before its answer is taken.
  const auto save = std::ranges::find(check->view.actions, "Сохранить", &wire::Action::verb);
  // The action is looked up and sent by hand, so that the stop can follow with no settle between
  // them. The check comes first because the next line reads through the iterator.
  ASSERT_NE(save, check->view.actions.end());
  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Act{.action = save->id.checked().value(), .version = check->version}}));
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Stop{}}));
  const auto stopped = settle();
  ASSERT_TRUE(stopped);
  // The line is said as soon as the save's reply is handled. The decline is a job of its own and
  // may still be running at this point.
  EXPECT_EQ(stopped->view.line, (wire::Line{"Остановился.", wire::Mark::None}));
  // The recipient was not added: the question was answered no.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::optional<Show> people;
  // The history is read again until its newest row stops waiting, because the decline ends some
  // time after the line was shown. Ten seconds bound the loop; past that the checks below judge
  // the last history read. The variable people holds that history.
  while (std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(
        node_->dispatch_session_action(session::action::Desk{session::desk_action::ReadHistory{}}));
    people = settle();
    if (people && !people->view.rows.empty() && people->view.rows[0].detail != "Ждёт решения")
      break;
  }
  ASSERT_TRUE(people);
  // A single row means that no draft was saved after the decline. The contact operation stays in
  // the history, and the test asks only that it was not carried out.
  ASSERT_EQ(people->view.rows.size(), 1U);
  EXPECT_EQ(people->view.rows[0].title, "Добавление контакта");
  EXPECT_NE(people->view.rows[0].detail, "Выполнено");
}

// Leaving the question for something else must not keep the operation waiting. Each case raises
// the question anew, opens another screen over it and then waits until the history has no
// undecided row.
TEST_F(DeskScreensTest, ADraftOrAnEditorOpenedOverTheRecipientQuestionAnswersItNo) {
  // What opens over the question: an action, or the phrase the calendar
  // takes for a new event.
  struct Case {
    // The name goes into the trace and into the recipient, so every case writes to a person of its
    // own and raises its own question.
    std::string name;
    // The type held here chooses the way in: a session action is dispatched, an understood phrase
    // is carried out.
    std::variant<session::SessionAction, intake::Understood> then;
  };
  // The two times are 1777964400 - 1777960800 = 3600 seconds apart, an event of one hour at offset
  // zero.
  const intake::Understood::AddEvent event{
      .start = {.utc = *contracts::Timestamp::from_parts(1777960800, 0), .offset_seconds = 0},
      .end = {.utc = *contracts::Timestamp::from_parts(1777964400, 0), .offset_seconds = 0},
      .title = "Созвон"};
  const std::vector<Case> cases = {
      {"a new draft", session::action::Desk{session::desk_action::OpenDraft{
                          mail::composer::Draft(contracts::Uuid{})}}},
      {"the saved drafts", session::action::Desk{session::desk_action::CloseDraft{}}},
      {"the calendar's event editor", intake::Understood{event}},
      {"the home screen", session::action::Home{}},
  };
  // The cases run on one node and one store, so the history grows from case to case. The checks
  // below therefore look at row 0, the newest, for the case in hand.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{
        session::desk_action::OpenDraft{mail::composer::Draft(contracts::Uuid{})}}));
    const std::optional<Show> form = settle();
    ASSERT_TRUE(form && desk().mail_draft());
    const std::string prefix = "draft." + desk().mail_draft()->id().to_string() + ".";
    ASSERT_TRUE(fill(prefix + "recipient", "Получатель " + c.name));
    // The subject is left empty. The check and the save let such a letter through to the recipient
    // question all the same.
    ASSERT_TRUE(fill(prefix + "body", "Текст"));
    const auto check = try_act(*form, "Проверить");
    ASSERT_TRUE(check);
    const auto question = try_act(*check, "Сохранить");
    ASSERT_TRUE(question);
    ASSERT_EQ(question->view.line.text, "Добавить получателя и сохранить черновик?");

    if (const auto* action = std::get_if<session::SessionAction>(&c.then)) {
      ASSERT_TRUE(node_->dispatch_session_action(*action));
    } else {
      ASSERT_TRUE(node_->carry_out("", std::get<intake::Understood>(c.then)));
    }
    ASSERT_TRUE(settle());
    // The recipient's operation is answered no: none waits for a word.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<Show> history;
    // Starts as true so that the history is read at least once. If the deadline passes with a row
    // still waiting, it stays true and the check after the loop fails.
    bool waiting = true;
    while (waiting && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(node_->dispatch_session_action(
          session::action::Desk{session::desk_action::ReadHistory{}}));
      history = settle();
      ASSERT_TRUE(history);
      // All rows are searched, not just the newest, so an operation left waiting by an earlier
      // case would be found as well.
      waiting = std::ranges::any_of(
          history->view.rows, [](const types::Row& row) { return row.detail == "Ждёт решения"; });
    }
    EXPECT_FALSE(waiting);
    ASSERT_FALSE(history->view.rows.empty());
    EXPECT_EQ(history->view.rows[0].title, "Добавление контакта");
    EXPECT_NE(history->view.rows[0].detail, "Выполнено");
  }
}

// The review works in two steps, tasks and then calendar, and shows its progress in between. The
// test catches the progress screen before the final one replaces it and then checks the counts.
TEST_F(DeskScreensTest, TheEveningReviewShowsProgressThenTheDaysCounts) {
  // One event of today in the local calendar document.
  const contracts::Timestamp now = contracts::wall_clock_now().truncated_to_millis();
  contracts::calendar::CalendarEvent today;
  today.uid = contracts::Uuid::new_v4().to_string();
  today.title = "Встреча";
  // The event starts at the current second and lasts 60, so it lies in the current day without the
  // test having to work out where local midnight falls.
  today.start = *contracts::Timestamp::from_parts(now.seconds(), 0);
  today.end = *contracts::Timestamp::from_parts(now.seconds() + 60, 0);
  // The event is put straight into the node's store before the review is asked for, so no calendar
  // screen takes part and the expected count depends on this one event.
  const auto saved = local_calendar::handle(
      *node_->host().store(),
      local_calendar::SaveLocal{
          .expected_revision = std::nullopt,
          .submitted_at = contracts::format_timestamp(now, contracts::TimestampForm::Millis),
          .events = {today},
          .intent_id = contracts::Uuid::new_v4(),
          .conflicts_allowed = true},
      now.utc_date(), 0);
  // The two parts of the error are cast to int so that the failure message can print them.
  ASSERT_TRUE(saved) << int(saved.error().class_) << "/" << int(saved.error().code);
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Desk{session::desk_action::DayReview{.evening = true}}));
  // The first poll may already carry the counts when the job was quick.
  std::vector<wire::Event> events;
  // Polled by hand, since the first screen matters here as well as the last.
  node_->poll(events);
  std::optional<Show> progress;
  std::optional<Show> review;
  for (wire::Event& event : events) {
    if (auto* show = std::get_if<Show>(&event.v)) {
      // The first screen seen is the progress and the last one seen is the review. It is copied
      // into progress before it is moved into review; in the other order progress would receive an
      // emptied view.
      if (!progress) progress = *show;
      review = std::move(*show);
    }
  }
  // The review first shows its steps, the first running.
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->view.kind, wire::NodeView::Kind::Process);
  EXPECT_EQ(progress->view.name, "Итоги дня");
  EXPECT_EQ(progress->view.line, (wire::Line{"Читаю задачи", wire::Mark::Loading}));
  EXPECT_EQ(progress->view.body,
            (types::Body{std::vector<types::Step>{{"Читаю задачи", types::StepState::Now},
                                                  {"Смотрю календарь", types::StepState::Next},
                                                  {"Собираю итог", types::StepState::Next}}}));
  // Nothing may be left to settle if the poll above already brought the counts. In that case
  // review keeps the last screen from the loop.
  if (auto later = settle()) review = std::move(later);
  ASSERT_TRUE(review);
  EXPECT_EQ(review->view.name, "Итоги дня");
  EXPECT_EQ(review->view.line.text, "На сегодня срочных задач нет.");
  // The 1 is the event saved above. It reaches the screen through the second step, which carries
  // the tasks along while the calendar is read.
  EXPECT_EQ(review->view.caption, "Сегодня в календаре: 1");
  ASSERT_EQ(review->view.actions.size(), 1U);
  EXPECT_EQ(review->view.actions[0].verb, "Задачи дня");
}

// Goes through the refusals that need no job, then a memory and a person with real text, and ends
// with the history that those two leave. Both forms name their fields anew when reopened, which
// the test uses to show that old fields are dead.
TEST_F(DeskScreensTest, TheMemoryEditorAndThePeopleFormRefuseEmptyTextWithoutAJob) {
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{
      session::desk_action::OpenMemory{memory::presentation::Draft{.field = ""}}}));
  const auto editor = settle();
  ASSERT_TRUE(editor && desk().memory_draft());
  // The draft was opened with an empty field name and the desk gave it one, so the name is read
  // from the desk and not from what was passed in.
  const std::string field = desk().memory_draft()->field;
  EXPECT_TRUE(field.starts_with("memory."));
  const auto refused = try_act(*editor, "Проверить");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->view.line.text, "Нужен текст воспоминания");
  // The refusal is decided on the editor's own text. No pending job means that nothing was sent to
  // be saved.
  EXPECT_EQ(node_->pending_jobs(), 0U);
  // The link lists the projects once their list arrives; until then the
  // editor's actions are no longer offered.
  const auto send_act = [&](std::string_view verb) {
    // Presses an action of the refused screen at that screen's version without waiting for what
    // follows. This lets the next two calls come one right after the other; a missing verb is
    // recorded as a failure, and the empty answer is there just to return something.
    for (const wire::Action& action : refused->view.actions) {
      if (action.verb != verb) continue;
      return node_->send(wire::Request{
          wire::Request::Act{.action = action.id.checked().value(), .version = refused->version}});
    }
    ADD_FAILURE() << "no action " << verb;
    return Answer{};
  };
  ASSERT_TRUE(send_act("Связать проект"));
  // Pressing the link ended the offers of the editor, so the second press is stale although its
  // screen was the last one shown.
  EXPECT_EQ(send_act("Проверить"), std::unexpected(wire::Refusal::Stale));
  const auto choice = settle();
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->view.name, "Проект записи");
  EXPECT_EQ(choice->view.line.text, "Проектов пока нет");
  EXPECT_TRUE(choice->view.rows.empty());

  ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{
      session::desk_action::OpenMemory{memory::presentation::Draft{.field = ""}}}));
  const auto reopened = settle();
  ASSERT_TRUE(reopened);
  // The first editor's field name is refused after the reopening, so text typed late into the old
  // editor cannot reach the new draft.
  EXPECT_FALSE(fill(field, "старое поле"));
  ASSERT_TRUE(fill(desk().memory_draft()->field, "ключи у соседа"));
  const auto check = try_act(*reopened, "Проверить");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->view.kind, wire::NodeView::Kind::Decision);
  (void)try_act(*check, "Запомнить");

  // The people form: numbered afresh each time, an empty name saves nothing.
  desk().show_person_form(std::nullopt);
  const auto first = settle();
  desk().show_person_form(std::nullopt);
  const auto second = settle();
  ASSERT_TRUE(first && second);
  // Reads the name of the form's first field, the one that takes the person's name.
  const auto field_of = [](const Show& show) {
    return std::get<std::vector<types::Field>>(show.view.body->v).at(0).id.value();
  };
  // Two openings in a row give two different field names, and the next line shows that the first
  // no longer takes text.
  EXPECT_NE(field_of(*first), field_of(*second));
  EXPECT_FALSE(fill(field_of(*first), "Анна"));
  const auto again = try_act(*second, "Сохранить");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->view.line.mark, wire::Mark::Failed);
  EXPECT_EQ(node_->pending_jobs(), 0U);
  // The field is read from the screen that came back with the refusal, because that form was built
  // anew.
  ASSERT_TRUE(fill(field_of(*again), "Анна"));
  (void)try_act(*again, "Сохранить");

  // With no memory open the link's list ends in "Не удалось прочитать".
  ASSERT_EQ(desk().memory_draft(), std::nullopt);
  // The action is accepted even with no memory open. That it cannot be done shows on the screen
  // that follows, not in the answer.
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Desk{session::desk_action::LinkMemoryProject{}}));
  const auto unread = settle();
  ASSERT_TRUE(unread);
  EXPECT_EQ(unread->view.line, (wire::Line{"Не удалось прочитать", wire::Mark::Failed}));

  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Desk{session::desk_action::ReadHistory{}}));
  const auto history = settle();
  ASSERT_TRUE(history);
  ASSERT_EQ(history->view.rows.size(), 2U);
  // The person was saved last, so that operation comes first. It stopped at its question, which
  // was not answered, and so it still waits and can be opened, unlike the finished rows of the
  // letter's history.
  EXPECT_EQ(history->view.rows[0].title, "Добавление контакта");
  EXPECT_EQ(history->view.rows[0].detail, "Ждёт решения");
  EXPECT_TRUE(history->view.rows[0].open.has_value());
  EXPECT_EQ(history->view.rows[1].title, "Сохранение в память");
}

// Takes one memory from writing to listing, opening and a declined deletion. After the decline the
// memory must still be in the list.
TEST_F(DeskScreensTest, AMemoryIsListedOpenedAndKeptWhenItsDeletionIsDeclined) {
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{
      session::desk_action::OpenMemory{memory::presentation::Draft{.field = ""}}}));
  const auto editor = settle();
  // The text has two lines on purpose: the row of the list must later show both, with the line
  // break kept.
  ASSERT_TRUE(editor && fill(desk().memory_draft()->field, "ключи у соседа\nв синей коробке"));
  const auto check = try_act(*editor, "Проверить");
  ASSERT_TRUE(check);
  const auto saved = try_act(*check, "Запомнить");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->view.line, (wire::Line{"Запомнил", wire::Mark::Done}));

  // The list shows the whole text and offers nothing besides its rows.
  const auto list = try_act(*saved, "Память");
  ASSERT_TRUE(list);
  // Going to the list ends the editor, so the saved draft is no longer held.
  EXPECT_EQ(desk().memory_draft(), std::nullopt);
  ASSERT_EQ(list->view.rows.size(), 1U);
  EXPECT_EQ(list->view.rows[0].title, "ключи у соседа\nв синей коробке");
  EXPECT_TRUE(list->view.actions.empty());
  // A row is opened by an action of its own, sent with the version of the list it stands on.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = list->view.rows[0].open->checked().value(), .version = list->version}}));
  const auto stored = settle();
  // The episode is what tells a stored memory from a new draft. It is set when the memory is
  // opened from the list and empty while a new one is being written.
  ASSERT_TRUE(stored && desk().memory_draft() && desk().memory_draft()->episode);
  // A stored memory keeps its link whatever project is chosen.
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Desk{session::desk_action::ChooseMemoryLink{contracts::Uuid::new_v4()}}));
  const auto unlinked = settle();
  ASSERT_TRUE(unlinked);
  EXPECT_EQ(unlinked->view.line.text, "Связь сохранённой записи изменить нельзя");
  // The refused choice left no trace in the draft: no project was set, not even for a moment
  // visible here.
  EXPECT_EQ(desk().memory_draft()->project, std::nullopt);
  const auto asked = try_act(*unlinked, "Удалить");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->view.kind, wire::NodeView::Kind::Decision);
  // Declining the deletion is shown as a finished action with its own line, through the Keep
  // branch of the memory write view.
  const auto kept = try_act(*asked, "Оставить");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->view.line, (wire::Line{"Оставил запись", wire::Mark::Done}));
  const auto again = try_act(*kept, "Память");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->view.rows.size(), 1U);
}

// Choosing a project for a new memory asks to link and save it, or shows the
// editor's refusal without text; the draft keeps its own link until saved.
TEST_F(DeskScreensTest, ChoosingAProjectAsksToLinkAndSaveTheDraft) {
  // One row of the table: the text typed into the editor, and the kind of screen and the line
  // expected once a project is chosen.
  struct Case {
    const char* name;
    const char* text;
    wire::NodeView::Kind kind;
    const char* line;
  };
  // The second case types a single space. It counts as no text, so the editor comes back with its
  // refusal and no question is asked.
  const Case cases[] = {
      {"with text", "ключи у соседа", wire::NodeView::Kind::Decision,
       "Свяжу запись с проектом и запомню её."},
      {"blank", " ", wire::NodeView::Kind::Object, "Нужен текст воспоминания"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{
        session::desk_action::OpenMemory{memory::presentation::Draft{.field = ""}}}));
    ASSERT_TRUE(settle() && fill(desk().memory_draft()->field, c.text));
    // A fresh random id stands for the project. The choice is answered without a job, so the
    // question is asked before anything is read or saved.
    const contracts::Uuid project = contracts::Uuid::new_v4();
    ASSERT_TRUE(node_->dispatch_session_action(
        session::action::Desk{session::desk_action::ChooseMemoryLink{project}}));
    const auto shown = settle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->view.kind, c.kind);
    EXPECT_EQ(shown->view.line.text, c.line);
    // The chosen project belongs to the question, not to the draft, so declining would leave the
    // draft as it was.
    EXPECT_EQ(desk().memory_draft()->project, std::nullopt);
    EXPECT_EQ(node_->pending_jobs(), 0U);
  }
}

// A memory action that finds no draft for it answers "stale", and the
// screen it was pressed on offers nothing any more.
TEST_F(DeskScreensTest, AMemoryActionWithoutItsDraftIsStaleAndEndsTheOffersOfTheScreen) {
  namespace da = session::desk_action;
  // One row of the table: the action to try and whether the editor holds a new memory when it
  // comes.
  struct Case {
    const char* name;
    bool new_draft;  // a new memory is open in the editor
    session::action::Desk action;
  };
  // Three cases have no memory open at all. In the other a new memory is open, but it has no
  // stored episode that could be deleted.
  const Case cases[] = {
      {"check without a draft", false, {da::CheckMemory{}}},
      {"delete without a draft", false, {da::DeleteStoredMemory{}}},
      {"delete of a memory not stored", true, {da::DeleteStoredMemory{}}},
      {"choose a link without a draft", false, {da::ChooseMemoryLink{contracts::Uuid::new_v4()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recall drops the draft a case before left open.
    ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{da::RecallMemory{}}));
    (void)settle();
    if (c.new_draft) {
      ASSERT_TRUE(node_->dispatch_session_action(
          session::action::Desk{da::OpenMemory{memory::presentation::Draft{.field = ""}}}));
    } else {
      // The people screen is used when no draft is wanted, since it holds none and still has an
      // action to press. The recalled list would not do: besides its rows it offers nothing.
      ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{da::ListPeople{}}));
    }
    const std::optional<Show> screen = settle();
    ASSERT_TRUE(screen);
    ASSERT_FALSE(screen->view.actions.empty());
    // Checks the starting point before the action is tried, so a draft left by an earlier case
    // cannot make the result look right.
    ASSERT_EQ(desk().memory_draft().has_value(), c.new_draft);
    EXPECT_EQ(node_->dispatch_session_action(c.action),
              Answer(std::unexpected(wire::Refusal::Stale)));
    // The first action of the screen is pressed at the screen's own version. It is stale as well,
    // so the refused action ended the offers of the whole screen and not just itself.
    EXPECT_EQ(
        node_->send(wire::Request{wire::Request::Act{
            .action = screen->view.actions[0].id.checked().value(), .version = screen->version}}),
        Answer(std::unexpected(wire::Refusal::Stale)));
    EXPECT_EQ(node_->pending_jobs(), 0U);
  }
}

// The memory points to a project that the node has not loaded, so it cannot be opened directly.
// The projects are listed in its place and the memory editor ends.
TEST_F(DeskScreensTest, OpeningALinkedProjectNoLongerLoadedListsTheProjectsAndEndsTheEditor) {
  memory::presentation::Draft draft{.field = "", .text = "ключи у соседа"};
  // A random id links the draft to a project that is in no list, which is the state under test.
  draft.project = contracts::Uuid::new_v4();
  ASSERT_TRUE(node_->dispatch_session_action(
      session::action::Desk{session::desk_action::OpenMemory{std::move(draft)}}));
  const auto editor = settle();
  ASSERT_TRUE(editor);
  // Looks the action up by its verb on the editor's screen. It throws when there is none, because
  // it has no id to return and would otherwise run off its end.
  const auto id_of = [&](std::string_view verb) {
    for (const wire::Action& action : editor->view.actions) {
      if (action.verb == verb) return action.id.checked().value();
    }
    throw std::runtime_error("no action");
  };
  ASSERT_TRUE(node_->send(wire::Request{
      wire::Request::Act{.action = id_of("Открыть проект"), .version = editor->version}}));
  // While the projects are read, nothing of the editor is offered.
  EXPECT_EQ(node_->send(wire::Request{
                wire::Request::Act{.action = id_of("Вернуться"), .version = editor->version}}),
            Answer(std::unexpected(wire::Refusal::Stale)));
  const auto listed = settle();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->view.name, "Проекты");
  EXPECT_FALSE(desk().memory_draft().has_value());
}

// Follows a person from the empty list through the question to the list and the card, then starts
// a letter from that card. The last part reads the notes screen, which has the same kind of empty
// state.
TEST_F(DeskScreensTest, APersonIsAddedOnTheUsersWordAndListed) {
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Desk{session::desk_action::ListPeople{}}));
  const auto none = settle();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->view.line.text, "Пока никого.");
  const auto form = try_act(*none, "Добавить человека");
  ASSERT_TRUE(form);
  // The spaces around the name are there on purpose: the question below must already show "Анна"
  // without them.
  ASSERT_TRUE(
      fill(std::get<std::vector<types::Field>>(form->view.body->v).at(0).id.value(), " Анна "));
  const auto asked = try_act(*form, "Сохранить");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(asked->view.line.text, "Такого человека ещё нет в записях.");
  // The question shows the name as it would be stored, so the trimming is done before the user
  // gives their word.
  EXPECT_EQ(std::get<types::Change>(asked->view.body->v).after, "Анна");
  // One form saves one person: a second save from it is stale.
  EXPECT_EQ(
      node_->dispatch_session_action(session::action::Desk{session::desk_action::SavePerson{}}),
      std::unexpected(wire::Refusal::Stale));
  // The save's line stands on the people read again.
  const auto people = try_act(*asked, "Сохранить");
  ASSERT_TRUE(people);
  EXPECT_EQ(people->view.name, "Люди");
  EXPECT_EQ(people->view.line, (wire::Line{"Запомнил человека", wire::Mark::Done}));
  // One row shows that the refused second save added nobody.
  ASSERT_EQ(people->view.rows.size(), 1U);
  EXPECT_EQ(people->view.rows[0].title, "Анна");
  // The person's card writes a letter to them: a draft, never sent.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = people->view.rows[0].open->checked().value(), .version = people->version}}));
  const auto card = settle();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->view.name, "Анна");
  ASSERT_EQ(card->view.facts.size(), 1U);
  EXPECT_EQ(card->view.facts[0].label, "Добавлен");
  const auto letter = try_act(*card, "Написать письмо");
  ASSERT_TRUE(letter && desk().mail_draft());
  // The letter opened from the card already has its recipient filled in with the person's name;
  // nothing was typed for it.
  EXPECT_EQ(desk().mail_draft()->recipient(), "Анна");
  EXPECT_EQ(letter->view.line.text, "Сохранится черновик. Отправки нет.");

  // The notes screen reads its page the same way.
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Desk{session::desk_action::ReadNotes{}}));
  const auto notes = settle();
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->view.name, "Заметки");
  EXPECT_EQ(notes->view.line.text, "Здесь пока нет заметок.");
}

// Tries the name at its limits: exactly 200 characters, an ordinary name, 201 characters, blanks
// and nothing. The accepted ones reach a question, the others bring the form back with a refusal.
TEST_F(DeskScreensTest, APersonsNameIsAtMost200CharactersAndNotBlank) {
  // EXPECT is used inside the lambda because ASSERT cannot be used where a value is returned. If
  // no form comes, the caller's own ASSERT ends the test.
  const auto open_form = [this] {
    EXPECT_TRUE(
        node_->dispatch_session_action(session::action::Desk{session::desk_action::AddPerson{}}));
    return settle();
  };
  struct Case {
    std::string name;
    bool accepted;
    // An accepted name: the answer to its question, the line it ends on
    // and who the people list holds then.
    std::string answer{};
    wire::Line outcome{};
    std::vector<std::string> listed{};
  };
  std::string long_name;
  // Each "я" takes two bytes in UTF-8, so this name has 200 characters and 400 bytes. That it is
  // accepted shows that the limit counts characters and not bytes.
  for (int i = 0; i < 200; ++i) long_name += "я";
  // The order matters, as all cases share one list of people. The declined name comes first and
  // must leave the list empty; "Борис" is then saved and must be the only one in it.
  const std::vector<Case> cases = {
      {long_name, true, "Оставить", {"Не сохранял.", wire::Mark::None}, {}},
      {"Борис", true, "Сохранить", {"Запомнил человека", wire::Mark::Done}, {"Борис"}},
      {long_name + "я", false},
      {"   ", false},
      {"", false}};
  for (const Case& each : cases) {
    // The size in bytes tells the cases apart in a failure message: 400, 10, 402, 3 and 0.
    SCOPED_TRACE(each.name.size());
    const auto form = open_form();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->view.line.text, "Имя нового человека.");
    const auto& field = std::get<std::vector<types::Field>>(form->view.body->v).at(0);
    EXPECT_EQ(field.label, "Имя");
    ASSERT_TRUE(fill(field.id.value(), each.name));
    const auto saved = try_act(*form, "Сохранить");
    ASSERT_TRUE(saved);
    if (each.accepted) {
      EXPECT_EQ(saved->view.kind, wire::NodeView::Kind::Decision);
      // The name has to reach the question whole, all 200 characters of it in the first case.
      EXPECT_EQ(std::get<types::Change>(saved->view.body->v).after, each.name);
      const auto kept = try_act(*saved, each.answer);
      ASSERT_TRUE(kept);
      EXPECT_EQ(kept->view.line, each.outcome);
      // A declined name leads to the people with "Люди"; a saved one is
      // listed at once.
      const auto people = kept->view.name == "Люди" ? kept : try_act(*kept, "Люди");
      ASSERT_TRUE(people);
      EXPECT_EQ(people->view.name, "Люди");
      std::vector<std::string> listed;
      for (const auto& row : people->view.rows) listed.push_back(row.title);
      // The whole list is compared, so a person added by mistake fails the test as surely as one
      // missing.
      EXPECT_EQ(listed, each.listed);
    } else {
      EXPECT_EQ(saved->view.line, (wire::Line{"Нужно имя.", wire::Mark::Failed}));
      // The form comes back under a new id: the earlier form's fill is no one's.
      EXPECT_NE(std::get<std::vector<types::Field>>(saved->view.body->v).at(0).id, field.id);
      EXPECT_FALSE(fill(field.id.value(), "Анна"));
    }
  }
}

// A memory said with its text is saved without an editor or a question, and one said without text
// opens the editor. A recall by a word then finds the one memory that has it.
TEST_F(DeskScreensTest, SaidMemoriesAreRememberedAtOnceAndRecalledByTheirWords) {
  using U = intake::Understood;
  // The phrase comes already understood, so this test covers what the node does with it and not
  // how it is parsed.
  ASSERT_TRUE(
      node_->handle_understood("запомни ключи у соседа", U{U::Remember{.text = "ключи у соседа"}}));
  const auto saved = settle();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->view.line, (wire::Line{"Запомнил", wire::Mark::Done}));
  ASSERT_TRUE(node_->handle_understood("запомни дача", U{U::Remember{.text = "дача"}}));
  (void)settle();

  // Without words, or with only blanks, the editor opens; nothing is saved.
  for (const char* words : {"", "  \n"}) {
    ASSERT_TRUE(node_->handle_understood("запомни", U{U::Remember{.text = words}}));
    const auto editor = settle();
    ASSERT_TRUE(editor && desk().memory_draft());
    EXPECT_EQ(editor->view.name, "Память");
    EXPECT_EQ(editor->view.line.text, "");
    // An empty episode shows that the editor holds a new memory and that nothing was stored.
    EXPECT_EQ(desk().memory_draft()->episode, std::nullopt);
  }

  ASSERT_TRUE(node_->handle_understood("что я знаю про ключи", U{U::Recall{.query = "ключи"}}));
  const auto found = settle();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->view.name, "Память");
  // The recall closed the editor that the loop above had left open.
  EXPECT_EQ(desk().memory_draft(), std::nullopt);
  // Two memories are stored and the query matches one of them, so a single row shows that the word
  // was really used to choose.
  ASSERT_EQ(found->view.rows.size(), 1U);
  EXPECT_EQ(found->view.rows[0].title, "ключи у соседа");
}

// Opening memories one after another counts their uses and links them in the memory graph. The
// test reads the graph from the store twice: after both were opened, and after one of them was
// deleted.
TEST_F(DeskScreensTest, RecalledMemoriesOpenedTogetherAreLinkedAndADeletionIsConfirmedFirst) {
  using U = intake::Understood;
  for (const char* words : {"ключи у соседа", "дача по субботам"}) {
    ASSERT_TRUE(node_->handle_understood(words, U{U::Remember{.text = words}}));
    (void)settle();
  }
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Desk{session::desk_action::RecallMemory{}}));
  const auto list = settle();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->view.rows.size(), 2U);
  EXPECT_EQ(list->view.line.text, "");
  const auto first = try_act(*list, list->view.rows[0].title);
  ASSERT_TRUE(first && desk().memory_draft() && desk().memory_draft()->episode);
  const auto back = try_act(*first, "Вернуться");
  ASSERT_TRUE(back);
  // The second memory is opened from the list that the return brought, not from the first list,
  // whose screen has been replaced since.
  const auto second = try_act(*back, back->view.rows[1].title);
  ASSERT_TRUE(second && desk().memory_draft() && desk().memory_draft()->episode);
  // The id is noted while the memory is still open, because it is needed after the deletion.
  // Despite the name kept, this is the memory that gets deleted.
  const std::string kept = desk().memory_draft()->episode->episode_id.to_string();

  {
    // The store is opened on the node's database file in a scope of its own, so this handle is
    // closed before the deletion below is made.
    auto store = store::admission::open(dir_.file("kova.sqlite3"));
    ASSERT_TRUE(store);
    const auto graph = store->memory_graph(384, 1200);
    ASSERT_TRUE(graph);
    std::size_t touched = 0;
    for (const auto& entity : graph->entities()) touched += entity.use_count;
    // Two memories were opened once each, so the uses add up to 2.
    EXPECT_EQ(touched, 2U);
    // Two memories form one pair, so there is one link, and its weight is 1 because the two came
    // together once.
    ASSERT_EQ(graph->links().size(), 1U);
    EXPECT_EQ(graph->links()[0].weight, 1U);
  }

  // The second memory deleted after its question: its links go with it.
  const auto asked = try_act(*second, "Удалить");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(asked->view.line.text, "Удалю только эту запись. Вернуть её будет нельзя.");
  const auto deleted = try_act(*asked, "Удалить");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->view.line, (wire::Line{"Удалил из памяти", wire::Mark::Done}));
  const auto remaining = try_act(*deleted, "Память");
  ASSERT_TRUE(remaining);
  ASSERT_EQ(remaining->view.rows.size(), 1U);
  // Opened again after the deletion, so that the graph is read from what is stored now.
  auto store = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(store);
  const auto graph = store->memory_graph(384, 1200);
  ASSERT_TRUE(graph);
  EXPECT_TRUE(graph->links().empty());
  // A memory stands in the graph under "episode:" and its id. The deletion has to remove this
  // entry as well as the links to it.
  for (const auto& entity : graph->entities()) EXPECT_NE(entity.id.str(), "episode:" + kept);
}

// One search covers notes and memories. The cases vary the phrase and the form of the word, and
// the last finds nothing and must say so. After them come a found note and the phrase that opens a
// letter.
TEST_F(DeskScreensTest, AKnowledgeSearchFindsNotesAndMemoriesAndSaysWhenNothingMatches) {
  using U = intake::Understood;
  ASSERT_TRUE(
      node_->handle_understood("запомни ключи у соседа", U{U::Remember{.text = "ключи у соседа"}}));
  (void)settle();
  ASSERT_TRUE(desk().write_said_note("Дача", "Полить огурцы в субботу"));
  (void)settle();
  // Sends the words as typed text, so these cases go through the understanding of phrases as well
  // as the search.
  const auto say = [this](const char* text) {
    EXPECT_TRUE(node_->send(
        wire::Request{wire::Request::Say{.text = text, .origin = wire::Origin::Typed}}));
    return settle();
  };
  struct Case {
    const char* said;
    std::vector<std::string> titles;
    std::string line;
  };
  // The words stand in other forms than the stored text: "огурцами" must find a note that says
  // "огурцы", and "соседе" a memory that says "соседа". The search for "даче" matches the note by
  // its title, not its body.
  const std::vector<Case> cases = {
      {"найди в знаниях огурцы", {"Дача"}, ""},
      {"найди в знаниях ключи", {"ключи у соседа"}, ""},
      {"что я знаю о соседе", {"ключи у соседа"}, ""},
      {"что ты знаешь о ключах", {"ключи у соседа"}, ""},
      {"найди в знаниях огурцами", {"Дача"}, ""},
      {"что я знаю о даче", {"Дача"}, ""},
      {"что я знаю о марсе", {}, "Ничего не нашёл."},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.said);
    const auto found = say(each.said);
    ASSERT_TRUE(found);
    std::vector<std::string> titles;
    for (const types::Row& row : found->view.rows) titles.push_back(row.title);
    // The titles are compared as a whole, so a result too many fails the case too. The line stays
    // empty whenever something was found.
    EXPECT_EQ(titles, each.titles);
    EXPECT_EQ(found->view.line.text, each.line);
  }
  // A found note opens on its own screen.
  const auto found = say("найди в знаниях огурцы");
  ASSERT_TRUE(found);
  const auto note = try_act(*found, "Дача");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->view.name, "Дача");

  // «напиши письмо», typed with a capital and two marks, opens the empty
  // draft; with another word after it, it does not.
  const auto draft = say("Напиши письмо!!");
  ASSERT_TRUE(draft && desk().mail_draft());
  EXPECT_EQ(draft->view.line.text, "Сохранится черновик. Отправки нет.");
  EXPECT_EQ(desk().mail_draft()->recipient(), "");
  (void)say("напиши письмо маме");
  // The longer phrase did not open another empty letter, and the one that was open is gone.
  EXPECT_EQ(desk().mail_draft(), std::nullopt);
}

// Opening ten memories in turn shows how far back the links reach. The number of links in the
// stored graph gives the answer.
TEST_F(DeskScreensTest, AChosenMemoryIsUsedWithTheEightChosenJustBeforeIt) {
  using U = intake::Understood;
  // Ten are needed because the limit first shows at the tenth: the ninth still has just eight
  // before it and is linked to all of them.
  const std::vector<std::string> words{"ключи у соседа",    "дача по субботам", "паспорт в столе",
                                       "пароль от роутера", "врач по средам",   "сосед Иван",
                                       "кот любит рыбу",    "зонт в машине",    "книга у Оли",
                                       "велосипед в гараже"};
  for (const std::string& said : words) {
    ASSERT_TRUE(node_->handle_understood(said, U{U::Remember{.text = said}}));
    (void)settle();
  }
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Desk{session::desk_action::RecallMemory{}}));
  auto list = settle();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->view.rows.size(), words.size());
  // Opens one row after another, going back to the list each time. The list is replaced by the one
  // the return shows, so the next press uses a current screen.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto opened = try_act(*list, list->view.rows[i].title);
    ASSERT_TRUE(opened && desk().memory_draft() && desk().memory_draft()->episode) << i;
    list = try_act(*opened, "Вернуться");
    ASSERT_TRUE(list) << i;
  }

  auto store = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(store);
  // The first eight opened give 0 + 1 + ... + 7 = 28 links, and the ninth and tenth add 8 each, 44
  // in all. Ten memories form 45 pairs; the one left out is the first with the tenth.
  const auto graph = store->memory_graph(384, 1200);
  ASSERT_TRUE(graph);
  std::size_t used = 0;
  for (const auto& entity : graph->entities()) used += entity.use_count;
  EXPECT_EQ(used, words.size());
  // The first eight are linked with all before them; the ninth and the
  // tenth only with the eight chosen just before each.
  EXPECT_EQ(graph->links().size(), 28U + 8U + 8U);
}

// Takes a note through its whole life: a refused check, a save, an edit, an edit from an outdated
// version, a deletion, and a typed note undone from its receipt. Each step starts from the screen
// the step before it left.
TEST_F(DeskScreensTest, ANoteIsWrittenEditedAndDeletedFromItsScreens) {
  namespace da = session::desk_action;
  // The editor's first field is the title and the second the body; the test relies on this order
  // throughout.
  const auto field_ids = [](const Show& show) {
    const auto& fields = std::get<std::vector<types::Field>>(show.view.body->v);
    return std::pair{fields.at(0).id.value(), fields.at(1).id.value()};
  };
  // "Заметки" from the palette, then a new note from the list.
  ASSERT_TRUE(node_->send(
      wire::Request{wire::Request::Say{.text = "Заметки", .origin = wire::Origin::Typed}}));
  const auto none = settle();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->view.name, "Заметки");
  const auto editor = try_act(*none, "Записать заметку");
  ASSERT_TRUE(editor && desk().note_draft());
  EXPECT_EQ(editor->view.name, "Записать заметку");
  const auto [title, body] = field_ids(*editor);
  ASSERT_TRUE(fill(title, " Покупки "));
  // The title alone is not enough, so the check is refused and the editor comes back. Its field
  // names are unchanged, which is why the body can be filled under the name taken before.
  const auto refused = try_act(*editor, "Проверить");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->view.line.text, "Нужны название и текст допустимой длины.");
  ASSERT_TRUE(fill(body, "хлеб"));
  const auto review = try_act(*refused, "Проверить");
  ASSERT_TRUE(review);
  EXPECT_EQ(review->view.kind, wire::NodeView::Kind::Decision);
  const auto saved = try_act(*review, "Сохранить");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->view.line, (wire::Line{"Сохранил заметку.", wire::Mark::Done}));
  ASSERT_TRUE(saved->view.receipt);
  EXPECT_EQ(saved->view.receipt->operation, "Заметка создана");
  // The title was typed with spaces around it and is stored without them.
  EXPECT_EQ(saved->view.receipt->title, "Покупки");
  EXPECT_EQ(desk().note_draft(), std::nullopt);
  ASSERT_EQ(saved->view.rows.size(), 1U);
  // The undo was carried through the reading of the list and is offered together with its rows.
  ASSERT_TRUE(saved->view.receipt->undo);

  // The note's screen edits it at the version shown.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = saved->view.rows[0].open->checked().value(), .version = saved->version}}));
  const auto shown = settle();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->view.name, "Покупки");
  const auto edit = try_act(*shown, "Изменить");
  ASSERT_TRUE(edit && desk().note_draft() && desk().note_draft()->note);
  // A copy of the draft as it was before the edit. It still refers to the earlier version of the
  // note and is used below to try an outdated save.
  const notes::presentation::draft::Draft opened = *desk().note_draft();
  ASSERT_TRUE(fill(field_ids(*edit).second, "хлеб, молоко"));
  const auto changed = try_act(*try_act(*edit, "Проверить"), "Сохранить");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->view.receipt->operation, "Заметка изменена");

  // An editor opened on the earlier version is refused and keeps its text.
  ASSERT_TRUE(node_->dispatch_session_action(session::action::Desk{da::EditNote{opened}}));
  const auto stale_editor = settle();
  ASSERT_TRUE(stale_editor && fill(field_ids(*stale_editor).second, "только хлеб"));
  const auto stale = try_act(*try_act(*stale_editor, "Проверить"), "Сохранить");
  ASSERT_TRUE(stale);
  // The note has changed since this draft was made, so the save fails instead of writing over the
  // newer text. The editor comes back with what was typed.
  EXPECT_EQ(stale->view.line,
            (wire::Line{"Не сохранил. Изменения остались в редакторе.", wire::Mark::Failed}));
  ASSERT_TRUE(desk().note_draft());
  EXPECT_EQ(desk().note_draft()->body, "только хлеб");

  // Back at the list, the note as the first edit left it, then deleted.
  const auto list = try_act(*stale, "Отменить");
  ASSERT_TRUE(list);
  EXPECT_EQ(desk().note_draft(), std::nullopt);
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = list->view.rows.at(0).open->checked().value(), .version = list->version}}));
  const auto again = settle();
  ASSERT_TRUE(again);
  // The stored text is that of the accepted edit, so the outdated save changed nothing.
  EXPECT_EQ(std::get<std::string>(again->view.body->v), "хлеб, молоко");
  const auto deleted = try_act(*again, "Удалить");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->view.line, (wire::Line{"Удалил.", wire::Mark::Done}));
  // The deleted note's title leaves the header for the body.
  EXPECT_NE(deleted->view.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(deleted->view.name, "Заметка удалена");
  ASSERT_TRUE(deleted->view.body);
  EXPECT_EQ(std::get<std::string>(deleted->view.body->v), "Покупки");
  const auto empty = try_act(*deleted, "Заметки");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->view.rows.empty());

  // A typed note is saved at once, and its creation is undone from the
  // receipt.
  ASSERT_TRUE(node_->handle_understood(
      "запиши заметку", intake::Understood{intake::Understood::WriteNote{"План", "позвонить"}}));
  const auto typed = settle();
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->view.line.text, "Сохранил заметку.");
  // One row, because the earlier note was deleted and the typed one was saved without an editor.
  ASSERT_EQ(typed->view.rows.size(), 1U);
  EXPECT_EQ(typed->view.rows[0].title, "План");
  ASSERT_TRUE(typed->view.receipt && typed->view.receipt->undo);
  // The undo is an ordinary action of the screen and is sent with its version. Undoing a creation
  // deletes the note, so it ends with the line of a deletion.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = typed->view.receipt->undo->checked().value(), .version = typed->version}}));
  const auto undone = settle();
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->view.line, (wire::Line{"Удалил.", wire::Mark::Done}));
  const auto after = try_act(*undone, "Заметки");
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->view.rows.empty());
}

// A note editor left for another screen is taken up again by the next
// editor of a new note, under the same field names and with what reached
// it; one cancelled or saved is not.
TEST_F(DeskScreensTest, ANoteEditorLeftForAnotherScreenIsTakenUpAgain) {
  // The ways to leave the editor. Day and Notes leave it unfinished; Cancel and Save end the
  // draft.
  enum class Leave : std::uint8_t { Day, Notes, Cancel, Save };
  struct Case {
    const char* name;
    Leave leave;
    bool taken_up;
  };
  const Case cases[] = {
      {"the day opened", Leave::Day, true},
      {"the notes from the palette", Leave::Notes, true},
      {"cancelled", Leave::Cancel, false},
      {"saved", Leave::Save, false},
  };
  const auto fields = [](const Show& show) { return form_fields(show); };
  // Opens the editor as a user would, from the palette to the list to the button. It returns
  // nothing on a failure, so the caller's ASSERT reports it.
  const auto new_editor = [&]() -> std::optional<Show> {
    if (!node_->send(
            wire::Request{wire::Request::Say{.text = "Заметки", .origin = wire::Origin::Typed}})) {
      return std::nullopt;
    }
    const auto notes = settle();
    if (!notes) return std::nullopt;
    return try_act(*notes, "Записать заметку");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto editor = new_editor();
    ASSERT_TRUE(editor && editor->view.body);
    const auto first = fields(*editor);
    // The text is filled in but no button is pressed, so what is taken up later is what had
    // reached the draft by then.
    ASSERT_TRUE(fill(first[0].first, "Покупки"));
    ASSERT_TRUE(fill(first[1].first, "хлеб"));
    switch (c.leave) {
      case Leave::Day:
        ASSERT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Day}}));
        ASSERT_TRUE(settle());
        break;
      case Leave::Notes:
        break;  // the next editor opens from there
      case Leave::Cancel:
        ASSERT_TRUE(try_act(*editor, "Отменить"));
        break;
      case Leave::Save: {
        const auto review = try_act(*editor, "Проверить");
        // Both steps must succeed, the question and the save; otherwise the draft would still be
        // open and the case would test something else.
        ASSERT_TRUE(review && try_act(*review, "Сохранить"));
        break;
      }
    }
    const auto again = new_editor();
    ASSERT_TRUE(again && again->view.body);
    const auto second = fields(*again);
    if (c.taken_up) {
      // Both the names and the values must be the same, so a client that still holds the first
      // form can go on filling it.
      EXPECT_EQ(second, (decltype(first){{first[0].first, "Покупки"}, {first[1].first, "хлеб"}}));
    } else {
      // A new name shows that this is another draft. Its empty values show that nothing of the
      // ended one came along.
      EXPECT_NE(second[0].first, first[0].first);
      EXPECT_EQ(second[0].second, "");
      EXPECT_EQ(second[1].second, "");
    }
    // Cancelled, it leaves nothing for the next case.
    ASSERT_TRUE(try_act(*again, "Отменить"));
  }
}

// While the day is the place, a note's deletion is said on the day read
// again, with its receipt, instead of on a screen of its own.
TEST_F(DeskScreensTest, ANoteDeletedWhileTheDayIsOpenIsSaidOnTheDayReadAgain) {
  // The day is opened first to make it the current place. The notes are then shown from there, and
  // the place must still be the day when the deletion's reply arrives.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Open{.place = wire::Place::Day}}));
  const auto day = settle();
  ASSERT_TRUE(day && day->view.column);
  ASSERT_TRUE(node_->handle_understood(
      "запиши заметку", intake::Understood{intake::Understood::WriteNote{"План", "позвонить"}}));
  const auto listed = settle();
  ASSERT_TRUE(listed && listed->view.rows.size() == 1U);
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Act{
      .action = listed->view.rows[0].open->checked().value(), .version = listed->version}}));
  const auto shown = settle();
  ASSERT_TRUE(shown);

  const auto refreshed = try_act(*shown, "Удалить");
  ASSERT_TRUE(refreshed);
  // The screen after the deletion has the name of the day and its column, so it is the day read
  // again and not the notice of a deleted note.
  EXPECT_EQ(refreshed->view.name, day->view.name);
  EXPECT_TRUE(refreshed->view.column);
  EXPECT_EQ(refreshed->view.line, (wire::Line{"Удалил.", wire::Mark::Done}));
  ASSERT_TRUE(refreshed->view.receipt);
  EXPECT_EQ(refreshed->view.receipt->operation, "Заметка удалена");
  EXPECT_EQ(refreshed->view.receipt->title, "План");
  // The line on the day only says that the note is gone; reading the list confirms it.
  ASSERT_TRUE(
      node_->dispatch_session_action(session::action::Desk{session::desk_action::ReadNotes{}}));
  const auto notes = settle();
  ASSERT_TRUE(notes);
  EXPECT_TRUE(notes->view.rows.empty());
}

// The desk has one slot for an editor. The test moves through the letter, the memory, the person
// form, the history and the file move, and checks each time that the draft held before is gone.
TEST_F(DeskScreensTest, OneEditorIsOpenAtATimeAndTheHistoryTakesItsPlace) {
  using session::action::Desk;
  namespace da = session::desk_action;
  const auto open_memory = [this] {
    return node_->dispatch_session_action(
        Desk{da::OpenMemory{memory::presentation::Draft{.field = ""}}});
  };
  ASSERT_TRUE(open_memory());
  (void)settle();
  ASSERT_TRUE(desk().mail_draft() == std::nullopt && desk().memory_draft());
  ASSERT_TRUE(node_->dispatch_session_action(Desk{da::OpenDraft{mail::composer::Draft({})}}));
  (void)settle();
  EXPECT_TRUE(desk().mail_draft());
  EXPECT_EQ(desk().memory_draft(), std::nullopt);
  // The change is tried in the other direction as well: the letter replaced a memory above, and
  // now a memory replaces the letter.
  ASSERT_TRUE(open_memory());
  (void)settle();
  EXPECT_EQ(desk().mail_draft(), std::nullopt);
  ASSERT_TRUE(desk().memory_draft());

  // The people form's field is taken only while the form holds the slot.
  desk().show_person_form(std::nullopt);
  const auto form = settle();
  ASSERT_TRUE(form);
  EXPECT_EQ(desk().memory_draft(), std::nullopt);
  // The name is taken while the form is open, to be tried again after the memory editor has
  // replaced it.
  const std::string field =
      std::get<std::vector<types::Field>>(form->view.body->v).at(0).id.value();
  ASSERT_TRUE(open_memory());
  (void)settle();
  // The form's field is refused once the memory holds the slot, so a late fill cannot bring the
  // form back.
  EXPECT_FALSE(fill(field, "Анна"));

  // Reading the history takes the slot too: the memory being written goes.
  ASSERT_TRUE(node_->dispatch_session_action(Desk{da::ReadHistory{}}));
  (void)settle();
  EXPECT_EQ(desk().memory_draft(), std::nullopt);

  // So does the file move draft, asked for by the app: the note being
  // written goes.
  ASSERT_TRUE(node_->dispatch_session_action(Desk{da::EditNote{notes::presentation::draft::Draft{
      .id = contracts::Uuid::new_v4(), .title = "Покупки", .body = "хлеб"}}}));
  (void)settle();
  ASSERT_TRUE(desk().note_draft());
  // This comes as a request of the app and not as a session action, and it empties the slot all
  // the same.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::FileMove{}}));
  const auto move = settle();
  ASSERT_TRUE(move);
  EXPECT_EQ(move->view.name, "Перемещение файла");
  EXPECT_EQ(desk().note_draft(), std::nullopt);
}

}  // namespace desk_screens_test
}  // namespace kova::node_host::testing
