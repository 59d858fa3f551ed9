// Reading a window: the screens as tables, then through a real node over a
// scripted desktop the window chosen from the open ones, its reading
// allowed under a window grant, and the read shown with how it was read and
// its truncation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kova/brain/vision_settings.h"
#include "kova/contracts/wall_clock.h"
#include "kova/node_host/reviewed_command.h"
#include "kova/os/native/executor.h"
#include "kova/place_sources/place.h"
#include "kova/place_sources/reading_screens.h"
#include "kova/session/desk_actions.h"
#include "kova/store/admission.h"
#include "node_screens_test_support.h"
#include "text_window_fake.h"

namespace kova::place_sources {
namespace reading_screens_test {

namespace c = kova::contracts;
namespace dt = kova::os::desktop;

// The views are built directly, with no node: the one Offers object ties each action's id to the
// step it stands for, and offers.take on that id gives the step back. Checking the step as well as
// the verb catches a button whose wording is right but which leads elsewhere.
TEST(ReadingScreens, WindowsConsentAndTheRead) {
  session::Offers offers;
  // With no windows and no line passed in, the view supplies the no-access line itself and puts
  // the way to grant access first, as the primary action.
  const wire::NodeView none = window_sources_view({}, std::nullopt, offers);
  EXPECT_EQ(none.line.text, "Нет окна — нет доступа.");
  EXPECT_EQ(
      node_host::testing::action_verbs(none),
      (std::vector<std::string>{"Разрешить доступ", "Обновить", "Снимок экрана", "Папка снимков"}));
  EXPECT_EQ(none.actions[0].verb, "Разрешить доступ");
  EXPECT_EQ(none.actions[0].role, wire::Role::Primary);
  EXPECT_EQ(offers.take(none.actions[0].id.value()),
            session::SessionAction(
                session::action::Setup{.step = session::SetupStep::OpenAccessibilitySettings}));
  // The second window has no title at all, which the list and the consent both show as "без
  // заголовка". The order matters too: the consent views below are given a window together with
  // its position here.
  const std::vector<dt::WindowEntry> windows = {{.owner_name = "Telegram",
                                                 .element_id = "ax2:a",
                                                 .title = "Чат",
                                                 .window_number = 7,
                                                 .process_id = 42},
                                                {.owner_name = "Терминал",
                                                 .element_id = "ax2:b",
                                                 .title = std::nullopt,
                                                 .window_number = 8,
                                                 .process_id = 43}};
  const wire::NodeView list = window_sources_view(windows, std::nullopt, offers);
  EXPECT_EQ(list.line.text, "");
  ASSERT_EQ(list.rows.size(), 2u);
  // Once there are windows the access action is gone, so the capture and its folder move up from
  // places 2 and 3 to places 1 and 2. The two checks that follow index by these new places.
  EXPECT_EQ(node_host::testing::action_verbs(list),
            (std::vector<std::string>{"Обновить", "Снимок экрана", "Папка снимков"}));
  EXPECT_EQ(offers.take(list.actions[1].id.value()), reading_step(ReadingStep::Arg::CaptureScreen));
  EXPECT_EQ(offers.take(list.actions[2].id.value()), reading_step(ReadingStep::Arg::OpenCaptures));
  EXPECT_EQ(list.rows[1].detail, "без заголовка");
  // A line passed in replaces the one the view would choose. It is how the list can be shown again
  // with the reason the user was sent back to it.
  EXPECT_EQ(window_sources_view(windows, "Окно закрылось.", offers).line.text, "Окно закрылось.");

  // The 1 is the window's place in the list, and the step behind "Изображение окна" carries it on.
  // The consent and the step after it therefore speak of the same row.
  const wire::NodeView consent = reading_consent_view(windows[1], 1, offers);
  EXPECT_EQ(consent.line.text, "Только видимый текст окна, локально, 10 минут.");
  EXPECT_EQ(consent.body,
            (types::Body{types::Change{"Окно закрыто для чтения", "Видимый текст окна",
                                       "Терминал · без заголовка"}}));
  EXPECT_EQ(node_host::testing::action_verbs(consent),
            (std::vector<std::string>{"Разрешить чтение", "Изображение окна", "Отменить"}));
  EXPECT_EQ(offers.take(consent.actions[1].id.value()),
            reading_step(ReadingStep::Arg::PickScreen, 1));
  // The last argument turns the consent from the visible text to the window's image: the line and
  // the change shown differ, the switch to an image is no longer offered, and allowing leads to
  // AllowScreen with the window's place, here 0.
  const wire::NodeView image = reading_consent_view(windows[0], 0, offers, true);
  EXPECT_EQ(image.line.text,
            "Пиксели и распознанный текст не сохраняются; ответ готовится локально.");
  EXPECT_EQ(image.body, (types::Body{types::Change{"Окно закрыто для чтения", "Изображение окна",
                                                   "Telegram · Чат"}}));
  EXPECT_EQ(node_host::testing::action_verbs(image),
            (std::vector<std::string>{"Разрешить чтение экрана", "Отменить"}));
  EXPECT_EQ(image.actions[0].role, wire::Role::Primary);
  EXPECT_EQ(offers.take(image.actions[0].id.value()),
            reading_step(ReadingStep::Arg::AllowScreen, 0));

  // What an allowed reading offers follows the grant's kind.
  struct AllowedCase {
    // Whether the grant is for the window's image; false stands for its visible text.
    bool image;
    std::vector<std::string> verbs;
    // The step behind each verb, in the same order. Keep both lists of a case the same length,
    // since the loop below pairs them by index.
    std::vector<session::SessionAction> steps;
  };
  const AllowedCase allowed_cases[] = {
      {false,
       {"Прочитать", "Разрешение"},
       {reading_step(ReadingStep::Arg::Read, kReadText),
        reading_step(ReadingStep::Arg::ShowGrant)}},
      {true,
       {"Прочитать", "Описать экран", "Разрешение", "Зрение"},
       {reading_step(ReadingStep::Arg::Read, kReadImage),
        reading_step(ReadingStep::Arg::Read, kDescribeScreen),
        reading_step(ReadingStep::Arg::ShowGrant), reading_step(ReadingStep::Arg::VisionMenu)}},
  };
  // Inside this loop c is the case and hides the namespace alias of the same name; after the loop
  // the alias is back in use.
  for (const AllowedCase& c : allowed_cases) {
    const wire::NodeView allowed = reading_allowed_view(offers, c.image);
    EXPECT_EQ(allowed.line, (wire::Line{"Чтение разрешено.", wire::Mark::Done}));
    // This has to stop the test on a mismatch: the loop below indexes the actions by the number of
    // steps, and a shorter list of actions would be read past its end.
    ASSERT_EQ(node_host::testing::action_verbs(allowed), c.verbs) << c.image;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(offers.take(allowed.actions[i].id.value()), c.steps[i]) << c.image << i;
    }
  }

  // The read is made at this second and stays fresh for 60 more, up to the 1'772'355'660 given as
  // fresh_until. Both moments are passed in as fixed values, so the result does not depend on the
  // clock of the machine.
  const c::Timestamp at = *c::Timestamp::from_parts(1'772'355'600, 0);
  SourceRead read{.source_id = c::Uuid::new_v4(),
                  .origin = "Telegram",
                  .text = "Привет",
                  .read_at = at,
                  .fresh_until = *c::Timestamp::from_parts(1'772'355'660, 0),
                  .how_read = "Текст окна",
                  .truncated = false,
                  .reading_limit = 4096};
  const wire::NodeView fresh = source_read_view(read, at, offers);
  EXPECT_EQ(fresh.line.text, "Прочитал источник.");
  // An untruncated read shows four facts. The truncation is a fifth, added when the flag is set,
  // as the stale view below shows.
  EXPECT_EQ(fresh.facts.size(), 4u);
  EXPECT_EQ(
      node_host::testing::action_verbs(fresh),
      (std::vector<std::string>{"Разобрать источник", "Изменить выделение", "Выбрать элемент"}));
  EXPECT_EQ(fresh.actions[0].role, wire::Role::Primary);
  EXPECT_EQ(fresh.actions[1].role, wire::Role::Quiet);
  EXPECT_EQ(offers.take(fresh.actions[2].id.value()),
            reading_step(ReadingStep::Arg::ChooseElement));
  // The added action has the verb of the element choice but the id of the first action. Both
  // actions with that verb must go while the first one stays, which would fail if the removal
  // matched ids instead.
  std::vector<wire::Action> kept = fresh.actions;
  kept.push_back(wire::Action{
      .id = fresh.actions[0].id, .verb = "Выбрать элемент", .role = wire::Role::Quiet});
  without_choose_element(kept);
  EXPECT_EQ(kept, (std::vector<wire::Action>{fresh.actions[0], fresh.actions[1]}));
  read.truncated = true;
  // The moment passed as now is exactly fresh_until, and the read already counts as stale: the
  // bound itself lies outside the fresh time. A stale read keeps its facts but loses its three
  // actions to the single one that reads it again.
  const wire::NodeView stale = source_read_view(read, read.fresh_until, offers);
  EXPECT_EQ(stale.line.text, "Чтение устарело. Перед новой задачей прочитаю заново.");
  ASSERT_EQ(stale.facts.size(), 5u);
  EXPECT_EQ(stale.facts[4], (wire::Fact{"Усечён", "да"}));
  ASSERT_EQ(stale.actions.size(), 1u);
  EXPECT_EQ(stale.actions[0].verb, "Прочитать заново");
  // The step names the read's source id and its limit, so the node can tell a request for the read
  // on screen from one for another read.
  EXPECT_EQ(offers.take(stale.actions[0].id.value()),
            read_again_step(read.source_id, read.reading_limit));

  EXPECT_EQ(refusal_line(workflows::capture::RefusalReason::Denied), "Источник отказал.");
  EXPECT_EQ(refusal_line(workflows::capture::RefusalReason::BudgetExhausted),
            "Предел чтения исчерпан.");
}

TEST(ReadingScreens, TheControlsOfAWindowAndTheKeyOfTheirAct) {
  session::Offers offers;
  // The second control has no role, so its detail is the act alone, "развернуть", with no
  // separator left in front. With a role the two are joined, as in "push button · нажать".
  const std::vector<OfferedElement> offered = {
      {.name = "Отправить", .role = "push button", .act = c::machine::ElementAction::Invoke},
      {.name = "Ещё", .role = "", .act = c::machine::ElementAction::Expand}};
  const wire::NodeView view = offered_elements_view(offered, offers);
  EXPECT_EQ(view.name, "Элементы окна");
  ASSERT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.rows[0].detail, "push button · нажать");
  EXPECT_EQ(view.rows[1].detail, "развернуть");
  // A row leads to picking a control by its place in the offered list, not by an id of the
  // control. The list the user saw and the list the node keeps must therefore have the same order.
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(view.rows[i].open);
    EXPECT_EQ(offers.take(view.rows[i].open->value()),
              reading_step(ReadingStep::Arg::PickElement, i));
  }
  EXPECT_EQ(node_host::testing::action_verbs(view), (std::vector<std::string>{"К прочитанному"}));
  // An empty label falls back to the role, so a control without a name still gets a title the user
  // can recognise in the list.
  EXPECT_EQ(offered_element_name({.element_id = "ax2:x",
                                  .role = "check box",
                                  .label = "",
                                  .actions = {"toggle"},
                                  .editable = false,
                                  .fingerprint = {}}),
            "check box");

  const c::Uuid confirmation = c::Uuid::new_v4();
  const c::Uuid operation = c::Uuid::new_v4();
  // The key is the 16 bytes of the confirmation followed by the 16 of the operation. The order is
  // part of the key: swapping the two ids gives another key, which the EXPECT_NE checks with two
  // freshly made ids.
  const auto key = element_act_key(confirmation, operation);
  EXPECT_TRUE(std::equal(confirmation.bytes().begin(), confirmation.bytes().end(), key.begin()));
  EXPECT_TRUE(std::equal(operation.bytes().begin(), operation.bytes().end(), key.begin() + 16));
  EXPECT_NE(key, element_act_key(operation, confirmation));
  // No outcome means the act may or may not have happened. The view says so with the unknown mark
  // and offers no action, so nothing on it invites the user to run the act a second time.
  const wire::NodeView unknown = element_act_outcome_view(std::nullopt);
  EXPECT_EQ(unknown.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(unknown.line, (wire::Line{"Исход неизвестен. Сам не повторяю.", wire::Mark::Unknown}));
  EXPECT_EQ(unknown.name, std::nullopt);
  EXPECT_TRUE(unknown.actions.empty());
}

TEST(ReadingScreens, TheAnalysisChoiceAndTheComparisonCriteria) {
  session::Offers offers;
  const wire::NodeView menu = source_actions_view(offers);
  EXPECT_EQ(menu.name, "Разбор источника");
  EXPECT_EQ(menu.line.text, "Что сделать с прочитанным?");
  ASSERT_EQ(menu.rows.size(), 3u);
  // Retelling and explaining start the analysis at once, while comparing first opens a form, as it
  // needs the user's criteria. The fourth kind, the list of steps, is an action under the rows and
  // not a row, hence three entries here.
  const std::pair<std::string_view, session::SessionAction> expected[] = {
      {"Пересказать", reading_step(ReadingStep::Arg::Analyze, kRetell)},
      {"Объяснить", reading_step(ReadingStep::Arg::Analyze, kExplain)},
      {"Сравнить", reading_step(ReadingStep::Arg::CompareForm)}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(menu.rows[i].title, expected[i].first);
    ASSERT_TRUE(menu.rows[i].open);
    EXPECT_EQ(offers.take(menu.rows[i].open->value()), expected[i].second) << expected[i].first;
  }
  ASSERT_EQ(node_host::testing::action_verbs(menu), (std::vector<std::string>{"Список шагов"}));
  EXPECT_EQ(offers.take(menu.actions[0].id.value()),
            reading_step(ReadingStep::Arg::Analyze, kChecklist));

  // The first argument fills the field, so what was typed is still there when the form comes back.
  // The second says whether the criteria were just refused, and swaps the question for the limit
  // of 300 characters.
  const wire::NodeView form = compare_form_view("цена", false, offers);
  EXPECT_EQ(form.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(form.line.text, "Чем сравнить варианты из материала?");
  // The body is a variant. std::get throws when it holds something other than fields, which ends
  // this test with an error and not with a wrong reading.
  const auto& fields = std::get<std::vector<types::Field>>(form.body->v);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].id.value(), "context.compare");
  EXPECT_EQ(fields[0].label, "Критерии сравнения");
  EXPECT_EQ(fields[0].value, "цена");
  ASSERT_EQ(form.actions.size(), 1u);
  EXPECT_EQ(form.actions[0].verb, "Сравнить");
  EXPECT_EQ(compare_form_view("", true, offers).line.text, "Нужны критерии до 300 знаков.");

  // Each of these letters takes two bytes in UTF-8, so the string is 300 characters but 600 bytes
  // long. A limit counted in bytes would refuse it; the case with one letter more checks the bound
  // from the other side.
  std::string cyrillic_300;
  for (int i = 0; i < 300; ++i) cyrillic_300 += "я";
  struct Case {
    std::string typed;
    // The criteria as used, trimmed at both ends, or nothing when they do not fit. Blank input
    // gives nothing, not an empty string, so a caller need not test for both.
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"  цена и срок \n", "цена и срок"},
      {cyrillic_300, cyrillic_300},
      {cyrillic_300 + "я", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  // The message prints the length in bytes, which tells the long cases apart without filling the
  // log: 600 for the one that fits, 602 for the one that does not.
  for (const Case& c : cases) EXPECT_EQ(compare_criteria(c.typed), c.kept) << c.typed.size();
}

TEST(ReadingScreens, TheSelectionChoiceOffersTheFourEditsInOrder) {
  session::Offers offers;
  const wire::NodeView choice = selection_choice_view(offers);
  EXPECT_EQ(choice.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(choice.name, "Правка выделения");
  EXPECT_EQ(choice.line.text, "Что сделать с выделением?");
  EXPECT_TRUE(choice.actions.empty());
  const std::string_view edits[] = {"Сократить", "Переформулировать", "На русский",
                                    "На английский"};
  ASSERT_EQ(choice.rows.size(), std::size(edits));
  // The row's place is the mode the step carries: "Сократить" is 0 and "На английский" is 3.
  // Moving a title without its mode would show one edit and run another, so title and step are
  // checked in the same pass.
  for (std::size_t mode = 0; mode < std::size(edits); ++mode) {
    const types::Row& row = choice.rows[mode];
    EXPECT_EQ(row.title, edits[mode]);
    EXPECT_EQ(row.mark, types::RowMark::None) << edits[mode];
    EXPECT_EQ(row.icon, std::nullopt) << edits[mode];
    ASSERT_TRUE(row.open) << edits[mode];
    EXPECT_EQ(offers.take(row.open->value()), reading_step(ReadingStep::Arg::EditSelection, mode))
        << edits[mode];
  }
}

}  // namespace reading_screens_test
}  // namespace kova::place_sources

namespace kova::node_host::testing {
namespace window_reading_place_test {

namespace ps = kova::place_sources;

// Runs a real node over a scripted desktop and model. The readers and ports are set process-wide
// through free functions, not handed to the node, so a test can swap them while the node runs, and
// TearDown has to take them out again.
class WindowReadingPlaceTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    // The window holds 5000 letters against a reading limit of 4096, so a read of it comes back
    // truncated: 4096 letters are shown and 904 are left out. The tests on the "Усечён" fact rest
    // on this length.
    ps::use_desktop_readers(std::make_shared<os::desktop::Readers>(
        std::make_shared<ps::sources_test_desktop::TextWindow>(std::string(5000, 'a'))));
    // Several of these lambdas hold a pointer to the fixture, and the ports outlive a test body.
    // They stay valid just until TearDown replaces them with an empty set.
    ps::use_selection_edit_ports(
        {.rewrite = [](core::SelectionEdit,
                       std::string_view) -> std::expected<std::string, brain::NodeFailure> {
           return std::string("Короткий текст");
         },
         .dispatch = [this](const contracts::machine::Intent& intent)
             -> std::expected<brain_lane::MachineOutcome, brain::NodeFailure> {
           // Jobs may call a port while the test is looking at what was recorded, so each port
           // that records, and each look at its list, takes the same lock.
           std::lock_guard lock(dispatched_mutex_);
           dispatched_.push_back(intent);
           // The intent is recorded and then answered with a failure, so the node knows that a
           // write was asked for but not how it ended. This is what leads to the "Исход замены
           // неизвестен" line.
           return std::unexpected(
               brain::NodeFailure::desktop(brain::DesktopError::NativeUnavailable));
         },
         .analyze =
             [this](std::string_view material) -> std::expected<std::string, brain::NodeFailure> {
           // The material is kept as handed over. Tests use it to see both how often the model was
           // asked and what it was given.
           std::lock_guard lock(dispatched_mutex_);
           analysed_.emplace_back(material);
           return std::string("Коротко: одни буквы.");
         },
         .checklist = [this](std::string_view material)
             -> std::expected<std::vector<std::string>, brain::NodeFailure> {
           std::lock_guard lock(dispatched_mutex_);
           analysed_.emplace_back(material);
           return std::vector<std::string>{"Оплатить счёт", "Позвонить"};
         },
         // The desktop gives no picture unless the test sets one.
         .window_image = [this](const contracts::machine::WindowRef& window, std::uint32_t limit)
             -> std::expected<brain_lane::WindowImage, brain::ContextRefusalReason> {
           std::lock_guard lock(dispatched_mutex_);
           // The request is recorded before the answer is chosen, so a refused picture counts as
           // asked for too. The image test relies on this in its refused case.
           pictured_.push_back({window.window_id(), limit});
           if (!picture_) return std::unexpected(brain::ContextRefusalReason::Denied);
           return *picture_;
         }});
    NodeScreensTest::SetUp();
  }
  // The node goes first, while the readers and ports it may still use are in place. Then both are
  // cleared, so that no lambda pointing at this fixture is left for the next test.
  void TearDown() override {
    node_.reset();
    ps::use_desktop_readers(nullptr);
    ps::use_selection_edit_ports({});
    NodeScreensTest::TearDown();
  }
  std::size_t dispatched() {
    std::lock_guard lock(dispatched_mutex_);
    return dispatched_.size();
  }

  // Guards the three records and the picture below. Take it in a narrow scope: holding it across a
  // step that reaches one of the ports makes that port wait on the test.
  std::mutex dispatched_mutex_;
  std::vector<contracts::machine::Intent> dispatched_;
  std::vector<std::string> analysed_;
  // The window pictured and the byte limit asked, for each picture taken.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> pictured_;
  // What the window_image port gives back. Empty, it makes the port answer Denied, which is how a
  // test plays a desktop that refuses.
  std::optional<brain_lane::WindowImage> picture_;
};

// Follows the whole path in one go: the list, the consent, the grant, the read, then an edit of
// the selection up to its write. Each act presses a verb on the screen before it, so a missing
// button fails at the step where it is missing.
TEST_F(WindowReadingPlaceTest, AChosenWindowIsAllowedAndReadWithItsTruncation) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show sources = settled();
  EXPECT_EQ(sources.view.name, "Источники");
  ASSERT_EQ(sources.view.rows.size(), 1u);
  EXPECT_EQ(sources.view.rows[0].title, "Telegram");
  EXPECT_EQ(sources.view.rows[0].detail, "Чат");

  const Show consent = act(sources, "Telegram");
  EXPECT_EQ(consent.view.kind, wire::NodeView::Kind::Decision);
  const Show allowed = act(consent, "Разрешить чтение");
  EXPECT_EQ(allowed.view.line, (wire::Line{"Чтение разрешено.", wire::Mark::Done}));
  const Show read = act(allowed, "Прочитать");
  EXPECT_EQ(read.view.name, "Telegram");
  EXPECT_EQ(read.view.line.text, "Прочитал источник.");
  // Five facts and not four, because the read was cut at the limit; the truncation is the last of
  // them.
  ASSERT_EQ(read.view.facts.size(), 5u);
  EXPECT_EQ(read.view.facts[3], (wire::Fact{"Как прочитано", "Текст окна"}));
  EXPECT_EQ(read.view.facts[4], (wire::Fact{"Усечён", "да"}));
  ASSERT_TRUE(read.view.body);
  // The body is the first 4096 letters exactly, so the cut falls at the limit and nothing is added
  // to mark it.
  EXPECT_EQ(std::get<std::string>(read.view.body->v), std::string(4096, 'a'));

  // The selection edit is shown before anything is written.
  const Show choice = act(read, "Изменить выделение");
  EXPECT_EQ(choice.view.line.text, "Что сделать с выделением?");
  ASSERT_EQ(choice.view.rows.size(), 4u);
  const Show preview = act(choice, "Сократить");
  EXPECT_EQ(preview.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(preview.view.line.text, "Предпросмотр. Заменю только это выделение в том же поле.");
  ASSERT_TRUE(preview.view.body);
  const auto& change = std::get<types::Change>(preview.view.body->v);
  EXPECT_EQ(change.before, "Старый длинный текст");
  EXPECT_EQ(change.after, "Короткий текст");
  // Searching backwards from position 0 can match just at the start, so this checks that the note
  // begins with the window's name. A missing note becomes an empty string, which does not match
  // and fails the check.
  EXPECT_EQ(change.note.value_or("").rfind("Telegram · ", 0), 0u);
  EXPECT_EQ(action_verbs(preview.view), (std::vector<std::string>{"Заменить", "Не менять"}));
  // Up to here the text was rewritten and shown, but no intent was sent to the desktop. Moving the
  // write any earlier than the user's "Заменить" breaks this line.
  EXPECT_EQ(dispatched(), 0u);
  const Show applied = act(preview, "Заменить");
  // At least one, not exactly one: a write may take more than one intent, and this test does not
  // fix how many are sent.
  EXPECT_GE(dispatched(), 1u);
  EXPECT_EQ(applied.view.kind, wire::NodeView::Kind::Ack);
  // The write gave no outcome: it may have reached the field.
  EXPECT_EQ(applied.view.line,
            (wire::Line{"Исход замены неизвестен. Сам не повторяю.", wire::Mark::Unknown}));
  // The preview was used up.
  EXPECT_EQ(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::ApplyEdit)),
            Answer(std::unexpected(wire::Refusal::Stale)));

  // The window's grant is among the permissions.
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::SourcePermissions}));
  const Show permissions = settled();
  ASSERT_EQ(permissions.view.rows.size(), 1u);
  EXPECT_EQ(permissions.view.rows[0].title, "Telegram");
}

// The list of open sources and the read each take the one editor slot: a
// form open before them no longer takes what is typed into it.
TEST_F(WindowReadingPlaceTest, TheSourcesAndTheReadTakeTheEditorSlot) {
  struct Case {
    const char* name;
    // Returns nothing because ASSERT_TRUE needs a void function around it. A failed assertion
    // inside leaves the lambda alone, not the test, so the check after the call still runs.
    std::function<void()> show;
  };
  const Case cases[] = {
      {"the sources",
       [&] {
         ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
         EXPECT_EQ(settled().view.name, "Источники");
       }},
      {"the read",
       [&] {
         ASSERT_TRUE(node_->dispatch_session_action(
             ps::reading_step(ps::ReadingStep::Arg::Read, ps::kReadText)));
         EXPECT_EQ(settled().view.line.text, "Прочитал источник.");
       }},
  };
  // The grant is given once ahead of the cases, as the second one starts a reading straight away
  // and needs a window already allowed.
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  (void)act(act(settled(), "Telegram"), "Разрешить чтение");
  for (const Case& c : cases) {
    // The form is opened anew in each round, since the round before has taken the slot from it.
    // Its name is asserted so that the later refusal to fill is known to concern an open form that
    // lost its place.
    ASSERT_TRUE(
        node_->dispatch_session_action(session::action::Desk{session::desk_action::AddPerson{}}))
        << c.name;
    const Show form = settled();
    ASSERT_EQ(form.view.name, "Добавить человека") << c.name;
    const auto& field = std::get<std::vector<types::Field>>(form.view.body->v).front();
    c.show();
    // The field id is the one the form really had, so the refusal comes from the form no longer
    // holding the slot and not from an unknown field.
    EXPECT_FALSE(fill(field.id.value(), "Анна")) << c.name;
  }
}

// One source reading at a time: a second while the first runs is busy;
// once the first is in, another starts.
TEST_F(WindowReadingPlaceTest, ASecondReadingWhileOneRunsIsBusy) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  (void)act(act(settled(), "Telegram"), "Разрешить чтение");
  const auto read = ps::reading_step(ps::ReadingStep::Arg::Read, ps::kReadText);
  // Dispatching starts the job and returns without waiting for its screen. The second dispatch
  // comes before settled(), so it meets the first still holding the slot; a call to settled()
  // between the two would make both succeed.
  ASSERT_TRUE(node_->dispatch_session_action(read));
  EXPECT_EQ(node_->dispatch_session_action(read), Answer(std::unexpected(wire::Refusal::Busy)));
  EXPECT_EQ(settled().view.line.text, "Прочитал источник.");
  // With the first result taken the slot is free again, so the refusal above was for the moment
  // and did not wear out the step.
  ASSERT_TRUE(node_->dispatch_session_action(read));
  EXPECT_EQ(settled().view.line.text, "Прочитал источник.");
}

// Every job on the read source takes the same one slot: while one runs a
// reading, or the same job again, is busy; once it is in, a reading starts.
TEST_F(WindowReadingPlaceTest, AContextJobWhileAnotherRunsIsBusy) {
  using ArgR = ps::ReadingStep::Arg;
  struct Case {
    const char* name;
    // Some jobs need something waiting for them: a replacement needs a preview, a capture decision
    // needs a capture to decide. This step prepares it, and its screen is taken before the job
    // starts, so that it does not hold the slot itself.
    std::optional<session::SessionAction> before;  // settled first
    session::SessionAction job;
  };
  const Case cases[] = {
      {"the retelling", std::nullopt, ps::reading_step(ArgR::Analyze, ps::kRetell)},
      {"the checklist", std::nullopt, ps::reading_step(ArgR::Analyze, ps::kChecklist)},
      {"the analysis check", std::nullopt, ps::reading_step(ArgR::AnalysisMenu)},
      {"the selection preview", std::nullopt, ps::reading_step(ArgR::EditSelection, 0)},
      {"the replacement", ps::reading_step(ArgR::EditSelection, 0),
       ps::reading_step(ArgR::ApplyEdit)},
      {"the element listing", std::nullopt, ps::reading_step(ArgR::ChooseElement)},
      {"the list of open sources", std::nullopt, ps::reading_step(ArgR::ListSources)},
      {"the window grant", std::nullopt, ps::reading_step(ArgR::Allow, 0)},
      {"the vision switch", std::nullopt, ps::reading_step(ArgR::SetVision, 1)},
      {"the screen capture", std::nullopt, ps::reading_step(ArgR::CaptureScreen)},
      {"the captures folder", std::nullopt, ps::reading_step(ArgR::OpenCaptures)},
      {"the capture decision", ps::reading_step(ArgR::CaptureScreen),
       ps::reading_step(ArgR::Decide, ps::kDecline)},
  };
  // Each round goes the same way: the job starts, a reading is refused while it runs, its screen
  // is taken, and then a reading goes through. The last step shows that the job gave the slot back
  // however it ended.
  const Answer busy = std::unexpected(wire::Refusal::Busy);
  const auto read = ps::reading_step(ArgR::Read, ps::kReadText);
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  (void)act(act(act(settled(), "Telegram"), "Разрешить чтение"), "Прочитать");
  for (const Case& c : cases) {
    if (c.before) {
      ASSERT_TRUE(node_->dispatch_session_action(*c.before)) << c.name;
      (void)settle();
    }
    ASSERT_TRUE(node_->dispatch_session_action(c.job)) << c.name;
    EXPECT_EQ(node_->dispatch_session_action(read), busy) << c.name;
    // The same job is tried twice just where nothing had to be prepared for it. A replacement or a
    // capture decision uses up what the step before made ready, so a repeat of it would not test
    // the slot alone.
    if (!c.before) {
      EXPECT_EQ(node_->dispatch_session_action(c.job), busy) << c.name;
    }
    (void)settle();
    // This reading also serves the next round: it leaves a fresh read behind for the jobs that
    // work on one.
    ASSERT_TRUE(node_->dispatch_session_action(read)) << c.name;
    EXPECT_EQ(settled().view.line.text, "Прочитал источник.") << c.name;
  }
  // A replacement refused as busy keeps its preview for the next try.
  ASSERT_TRUE(node_->dispatch_session_action(ps::reading_step(ArgR::EditSelection, 0)));
  (void)settle();
  // A preview is waiting and a reading now takes the slot. The replacement is refused as busy, yet
  // is accepted once the reading is in, so neither the refusal nor the new reading drops the
  // preview.
  ASSERT_TRUE(node_->dispatch_session_action(read));
  EXPECT_EQ(node_->dispatch_session_action(ps::reading_step(ArgR::ApplyEdit)), busy);
  (void)settle();
  EXPECT_TRUE(node_->dispatch_session_action(ps::reading_step(ArgR::ApplyEdit)));
  (void)settle();
}

// The number of entries in analysed_ tells when the model was asked: one after the retelling,
// still one after the blank criteria, two after the comparison, three after the list of steps.
TEST_F(WindowReadingPlaceTest, AReadSourceIsRetoldAndComparedOnlyByCriteriaThatFit) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show allowed = act(act(settled(), "Telegram"), "Разрешить чтение");
  const Show read = act(allowed, "Прочитать");
  const Show menu = act(read, "Разобрать источник");
  EXPECT_EQ(menu.view.line.text, "Что сделать с прочитанным?");

  const Show retold = act(menu, "Пересказать");
  EXPECT_EQ(retold.view.kind, wire::NodeView::Kind::Answer);
  EXPECT_EQ(retold.view.line.text, "Готово по источнику.");
  ASSERT_TRUE(retold.view.body);
  EXPECT_EQ(std::get<std::string>(retold.view.body->v), "Коротко: одни буквы.");
  ASSERT_FALSE(retold.view.facts.empty());
  EXPECT_EQ(retold.view.facts[0], (wire::Fact{"Источник", "Telegram"}));
  {
    std::lock_guard lock(dispatched_mutex_);
    ASSERT_EQ(analysed_.size(), 1u);
    // A piece of the window's text is looked for, not the whole material, so the words the node
    // puts around it may change without breaking the test.
    EXPECT_NE(analysed_[0].find("aaaa"), std::string::npos);
  }

  // Blank criteria bring the form back and ask nothing of the model.
  ASSERT_TRUE(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::AnalysisMenu)));
  const Show form = act(settled(), "Сравнить");
  EXPECT_EQ(form.view.line.text, "Чем сравнить варианты из материала?");
  // The field itself takes the blanks; they are refused when the comparison is pressed. The form
  // that comes back is live, so the next criteria are typed into it without opening it again.
  ASSERT_TRUE(fill("context.compare", "   ").has_value());
  const Show refused = act(form, "Сравнить");
  EXPECT_EQ(refused.view.line.text, "Нужны критерии до 300 знаков.");
  ASSERT_TRUE(fill("context.compare", " цена ").has_value());
  const Show compared = act(refused, "Сравнить");
  EXPECT_EQ(compared.view.line.text, "Готово по источнику.");
  {
    std::lock_guard lock(dispatched_mutex_);
    // The retelling and this comparison make two. A third entry here would mean that the blank
    // criteria had reached the model.
    ASSERT_EQ(analysed_.size(), 2u);
    EXPECT_NE(analysed_[1].find("цена"), std::string::npos);
  }

  // The steps the material asks for, from the window read again.
  ASSERT_TRUE(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::AnalysisMenu)));
  const Show steps = act(settled(), "Список шагов");
  EXPECT_EQ(steps.view.line.text, "Готово по источнику.");
  ASSERT_TRUE(steps.view.body);
  // The checklist port gives separate steps, and the answer shows them as one text with a step on
  // each line.
  EXPECT_EQ(std::get<std::string>(steps.view.body->v), "Оплатить счёт\nПозвонить");
  // Held to the end of the test. A step added below that reaches one of the ports would wait for
  // this lock without end, so put it above or close the scope first.
  std::lock_guard lock(dispatched_mutex_);
  ASSERT_EQ(analysed_.size(), 3u);
  EXPECT_NE(analysed_[2].find("aaaa"), std::string::npos);
}

TEST_F(WindowReadingPlaceTest, AScreenGrantIsIssuedFromTheScreensAndItsReadingRefusedClearly) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show text_consent = act(settled(), "Telegram");
  const Show consent = act(text_consent, "Изображение окна");
  EXPECT_EQ(consent.view.line.text,
            "Пиксели и распознанный текст не сохраняются; ответ готовится локально.");
  const Show allowed = act(consent, "Разрешить чтение экрана");
  EXPECT_EQ(allowed.view.line, (wire::Line{"Чтение разрешено.", wire::Mark::Done}));
  EXPECT_EQ(action_verbs(allowed.view),
            (std::vector<std::string>{"Прочитать", "Описать экран", "Разрешение", "Зрение"}));
  // The text reading is not what this grant allows.
  EXPECT_EQ(
      node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::Read, ps::kReadText)),
      Answer(std::unexpected(wire::Refusal::Stale)));

  // The broker reads no screen yet: each mode says why, and nothing is
  // shown as read.
  struct Case {
    // The reading asked for under the screen grant: the window's image or a description of the
    // screen.
    std::size_t mode;
    std::string_view line;
  };
  // The two modes fail for different reasons, and the user is told which. The image is refused
  // because picture_ is empty and the port answers Denied; the description fails because there is
  // no vision to make it.
  for (const Case& c : {Case{ps::kReadImage, "Источник отказал."},
                        Case{ps::kDescribeScreen, "Зрение недоступно."}}) {
    ASSERT_TRUE(
        node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::Read, c.mode)));
    const Show refused = settled();
    EXPECT_EQ(refused.view.name, "Чтение экрана") << c.mode;
    EXPECT_EQ(refused.view.line.text, c.line) << c.mode;
    EXPECT_EQ(refused.view.line.mark, wire::Mark::Failed) << c.mode;
  }
  // The refused readings left nothing to work on, so the analysis menu is stale and does not open
  // over an empty read.
  EXPECT_EQ(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::AnalysisMenu)),
            Answer(std::unexpected(wire::Refusal::Stale)));

  // The grant is a screen reading one, and revoked from its detail.
  ASSERT_TRUE(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::ShowGrant)));
  const Show detail = settled();
  EXPECT_EQ(detail.view.name, "Telegram");
  ASSERT_GE(detail.view.facts.size(), 2u);
  EXPECT_EQ(detail.view.facts[1], (wire::Fact{"Данные", "Чтение экрана"}));
  // Revoking takes two presses with the same verb: the first, on the grant's detail, asks for
  // confirmation, and the second, on that confirmation, revokes.
  const Show confirm = act(detail, "Отозвать");
  Show after = act(confirm, "Отозвать");
  // The revocation may still be under way when its first screen arrives, so later screens are
  // taken until the line changes, for up to 2000 waits of 2 ms, about 4 seconds. A round in which
  // settle() gives nothing keeps the last screen.
  for (int i = 0; i < 2000 && after.view.line.text == "Отзываю разрешение."; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (auto shown = settle()) after = *std::move(shown);
  }
  EXPECT_EQ(after.view.line.text, "Разрешение отозвано.");
  EXPECT_TRUE(after.view.rows.empty());
  // A second handle on the node's own database shows that the grant is gone from the store and not
  // just from the screen.
  auto store = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(store);
  const auto active = store->active_context_grants(contracts::wall_clock_now(), 64);
  ASSERT_TRUE(active);
  EXPECT_TRUE(active->empty());
}

TEST_F(WindowReadingPlaceTest, AnImageGrantTakesTheWindowsPictureFromTheScreens) {
  struct Case {
    const char* name;
    std::optional<brain_lane::WindowImage> picture;
    wire::Line line;
    std::vector<wire::Fact> facts;
  };
  // Eight bytes of PNG signature and 292 of filler make 300, the size the facts below show as "300
  // байт".
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(292, 'p');
  // The last case is a single byte over the grant's limit, so it checks the bound itself. The
  // middle one has no picture, which the port turns into a refusal; neither shows facts, as
  // nothing was taken.
  const Case cases[] = {
      {"pictured",
       brain_lane::WindowImage{png, 64, 48},
       {"Снимок окна получен.", wire::Mark::Done},
       {{"Изображение", "64 × 48 пикселей"}, {"Размер", "300 байт"}}},
      {"refused by the desktop", std::nullopt, {"Источник отказал.", wire::Mark::Failed}, {}},
      {"over the grant's limit",
       brain_lane::WindowImage{std::string(contracts::context::kMaxByteLimit + 1, 'p'), 64, 48},
       {"Источник слишком большой.", wire::Mark::Failed},
       {}},
  };
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show allowed =
      act(act(act(settled(), "Telegram"), "Изображение окна"), "Разрешить чтение экрана");
  EXPECT_EQ(allowed.view.line.text, "Чтение разрешено.");
  for (const Case& c : cases) {
    {
      // The record is emptied along with setting the picture, so that the check at the end of the
      // round sees this round's request and no earlier one.
      std::lock_guard lock(dispatched_mutex_);
      picture_ = c.picture;
      pictured_.clear();
    }
    ASSERT_TRUE(node_->dispatch_session_action(
        ps::reading_step(ps::ReadingStep::Arg::Read, ps::kReadImage)))
        << c.name;
    const Show taken = settled();
    EXPECT_EQ(taken.view.line, c.line) << c.name;
    if (!c.facts.empty()) {
      EXPECT_EQ(taken.view.name, "Telegram") << c.name;
      EXPECT_EQ(taken.view.facts, c.facts) << c.name;
      EXPECT_EQ(action_verbs(taken.view), (std::vector<std::string>{"Разрешение", "К источникам"}))
          << c.name;
    }
    // Taken after the screen has arrived and released at the end of the round. The next round's
    // reading needs the same lock in the port, so it must not be held any longer.
    std::lock_guard lock(dispatched_mutex_);
    // The grant's window, within the image grant's limit.
    EXPECT_EQ(pictured_, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{
                             {7, contracts::context::kMaxByteLimit}}))
        << c.name;
  }
  // Taken again from the same grant, the picture is taken anew.
  {
    std::lock_guard lock(dispatched_mutex_);
    picture_ = brain_lane::WindowImage{png, 64, 48};
    pictured_.clear();
  }
  ASSERT_TRUE(
      node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::Read, ps::kReadImage)));
  EXPECT_EQ(settled().view.line.text, "Снимок окна получен.");
  {
    std::lock_guard lock(dispatched_mutex_);
    // One new request after the record was emptied: the node went back to the desktop and did not
    // show the picture from the first case again.
    EXPECT_EQ(pictured_.size(), 1u);
  }

  // A grant for the visible text takes no picture.
  ASSERT_TRUE(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::ListSources)));
  // The same window is allowed again, now for its text. The grant in use is then a text one, so
  // asking for the image is stale although an image grant was in use a moment before.
  EXPECT_EQ(act(act(settled(), "Telegram"), "Разрешить чтение").view.line.text,
            "Чтение разрешено.");
  EXPECT_EQ(
      node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::Read, ps::kReadImage)),
      Answer(std::unexpected(wire::Refusal::Stale)));
}

TEST_F(WindowReadingPlaceTest, AWindowWhoseControlsCannotBeOfferedStopsOfferingThem) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show read = act(act(act(settled(), "Telegram"), "Разрешить чтение"), "Прочитать");
  // Listing this window's controls fails, and the failure is remembered for the read: going back
  // shows the same read without "Выбрать элемент", so the user is not led into the same dead end
  // twice.
  const Show refused = act(read, "Выбрать элемент");
  EXPECT_EQ(refused.view.name, "Элементы окна");
  EXPECT_EQ(refused.view.line, (wire::Line{"Источник недоступен.", wire::Mark::Failed}));
  const Show back = act(refused, "К прочитанному");
  EXPECT_EQ(back.view.line.text, "Прочитал источник.");
  EXPECT_EQ(action_verbs(back.view),
            (std::vector<std::string>{"Разобрать источник", "Изменить выделение"}));
}

// An analysis that gives nothing says the source failed while a model was
// there to run it, else that the model is offline; a read without a model
// is then no longer offered for analysis.
TEST_F(WindowReadingPlaceTest, AnAnalysisThatGaveNothingIsToldByWhetherTheModelWasThere) {
  struct Case {
    const char* name;
    std::size_t choice;
    std::optional<brain::NodeFailure> failure;  // none: no model since the read
    wire::Line line;
    // What the read still offers after the failure. A model that was there and failed keeps the
    // analysis on offer, while a model that is gone takes it away.
    std::vector<std::string> read_verbs;
  };
  const std::vector<std::string> with_analysis{"Разобрать источник", "Изменить выделение",
                                               "Выбрать элемент"};
  const Case cases[] = {
      {"the model answered nothing",
       ps::kRetell,
       brain::NodeFailure::desktop(brain::DesktopError::NativeUnavailable),
       {"Источник недоступен.", wire::Mark::Failed},
       with_analysis},
      {"the source refused",
       ps::kExplain,
       brain::NodeFailure::context(brain::ContextRefusalReason::Denied),
       {"Источник недоступен.", wire::Mark::Failed},
       with_analysis},
      {"the steps answered nothing",
       ps::kChecklist,
       brain::NodeFailure::desktop(brain::DesktopError::NativeUnavailable),
       {"Источник недоступен.", wire::Mark::Failed},
       with_analysis},
      {"no model since the read",
       ps::kRetell,
       std::nullopt,
       {"Модель недоступна.", wire::Mark::Failed},
       {"Изменить выделение", "Выбрать элемент"}},
  };
  for (const Case& c : cases) {
    // A fresh set for each case, with just the two analysis ports filled. The failure is copied
    // into the lambdas, because the ports stay set after the loop's own variables are gone.
    ps::SelectionEditPorts ports;
    ports.analyze =
        [failure = c.failure](std::string_view) -> std::expected<std::string, brain::NodeFailure> {
      // Valid only when the case has a failure. The case without one never gets here, as its ports
      // are taken out before the analysis is asked for.
      return std::unexpected(*failure);
    };
    ports.checklist =
        [failure = c.failure](
            std::string_view) -> std::expected<std::vector<std::string>, brain::NodeFailure> {
      return std::unexpected(*failure);
    };
    ps::use_selection_edit_ports(ports);
    ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow})) << c.name;
    const Show read = act(act(act(settled(), "Telegram"), "Разрешить чтение"), "Прочитать");
    ASSERT_EQ(read.view.line.text, "Прочитал источник.") << c.name;
    // The read above was made while a model was there, so it was offered for analysis. Taking the
    // ports away between the read and the analysis gives the case of a model lost in the meantime;
    // doing it before the read would test something else.
    if (!c.failure) ps::use_selection_edit_ports({});
    ASSERT_TRUE(
        node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::Analyze, c.choice)))
        << c.name;
    const Show failed = settled();
    EXPECT_EQ(failed.view.kind, wire::NodeView::Kind::Ack) << c.name;
    EXPECT_EQ(failed.view.line, c.line) << c.name;
    // Brings back the read already made, without reading the window again, to see which verbs the
    // failed analysis left on it.
    ASSERT_TRUE(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::ShowRead)))
        << c.name;
    EXPECT_EQ(action_verbs(settled().view), c.read_verbs) << c.name;
  }
}

// Without an admitted local model (and no analysis given), a read is not
// offered for analysis, its analysis step is stale, and an edit of its
// selection answers that the model is offline.
TEST_F(WindowReadingPlaceTest, AReadIsNotOfferedForAnalysisWithoutALocalModel) {
  // Replaces the ports of the fixture with empty ones, which leaves the node with neither a
  // scripted analysis nor a rewrite.
  ps::use_selection_edit_ports({});
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show read = act(act(act(settled(), "Telegram"), "Разрешить чтение"), "Прочитать");
  EXPECT_EQ(read.view.line.text, "Прочитал источник.");
  EXPECT_EQ(action_verbs(read.view),
            (std::vector<std::string>{"Изменить выделение", "Выбрать элемент"}));
  EXPECT_EQ(node_->dispatch_session_action(
                ps::reading_step(ps::ReadingStep::Arg::AnalysisMenu)),
            Answer(std::unexpected(wire::Refusal::Stale)));
  // The edit is still offered without a model, unlike the analysis, and says that the model is
  // offline when pressed. It ends there: the screen has no action to follow.
  const Show offline = act(read, "Изменить выделение");
  EXPECT_EQ(offline.view.line, (wire::Line{"Модель недоступна.", wire::Mark::Failed}));
  EXPECT_TRUE(offline.view.actions.empty());
}

TEST_F(WindowReadingPlaceTest,
       AReadWhoseGrantWasRevokedIsShownStaleAndReadingAgainClosesTheSource) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show read = act(act(act(settled(), "Telegram"), "Разрешить чтение"), "Прочитать");
  EXPECT_EQ(read.view.line.text, "Прочитал источник.");
  {
    // The grant is revoked through a separate handle on the database, so the node is not told and
    // has to find out by itself. The block closes the handle before the node goes on.
    auto store = store::admission::open(dir_.file("kova.sqlite3"));
    ASSERT_TRUE(store);
    const auto active = store->active_context_grants(contracts::wall_clock_now(), 64);
    ASSERT_TRUE(active);
    ASSERT_EQ(active->size(), 1u);
    ASSERT_TRUE(
        store->revoke_context_grant(active->front().grant_id(), contracts::wall_clock_now()));
  }
  // Asking for the analysis makes the node check the grant again. The read is still within its
  // fresh time, yet it is shown as stale because the permission it was made under is gone.
  const Show stale = act(read, "Разобрать источник");
  EXPECT_EQ(stale.view.line.text, "Чтение устарело. Перед новой задачей прочитаю заново.");
  EXPECT_EQ(action_verbs(stale.view), (std::vector<std::string>{"Прочитать заново"}));
  // Only the read shown is read again.
  EXPECT_EQ(node_->dispatch_session_action(ps::read_again_step(contracts::Uuid::new_v4(), 4096)),
            Answer(std::unexpected(wire::Refusal::Stale)));
  // Read again under the revoked grant: the source is closed and the
  // windows listed with the reason.
  const Show again = act(stale, "Прочитать заново");
  EXPECT_EQ(again.view.name, "Источники");
  EXPECT_EQ(again.view.line.text, "Разрешение отозвано.");
  ASSERT_EQ(again.view.rows.size(), 1u);
  // With the source closed there is no read, grant or material left, so the steps that need one
  // are stale and do not fall back to the windows listed.
  for (const auto arg : {ps::ReadingStep::Arg::ReadAgain, ps::ReadingStep::Arg::ShowGrant,
                         ps::ReadingStep::Arg::AnalysisMenu}) {
    EXPECT_EQ(node_->dispatch_session_action(ps::reading_step(arg)),
              Answer(std::unexpected(wire::Refusal::Stale)));
  }
}

// A read through a social platform's API is not read again from the
// sources: stale, it offers nothing, and reading it again is stale.
TEST_F(WindowReadingPlaceTest, AStaleSocialReadIsNotOfferedToBeReadAgain) {
  namespace cx = contracts::context;
  const contracts::Timestamp now = contracts::wall_clock_now();
  // Captured 120 seconds ago and fresh until 60 seconds ago, so the record is already stale when
  // it is shown and the test need not wait. Its ids are made up here; no grant is issued for it.
  const cx::ObservationRecord record{
      .observation_id = contracts::Uuid::new_v4(),
      .grant_id = contracts::Uuid::new_v4(),
      .grant_revision = 1,
      .source = cx::ObservationSource{cx::SocialSource{
          .social_account = {.platform = contracts::social::Platform::Vk, .id = "-42"},
          .resource = "42",
          .connection_revision = contracts::Uuid::new_v4()}},
      .captured_at = *contracts::Timestamp::from_parts(now.seconds() - 120, 0),
      .fresh_until = *contracts::Timestamp::from_parts(now.seconds() - 60, 0),
      .digest = {},
      .truncated = false,
      .linked_operation = std::nullopt,
      .linked_intent = std::nullopt,
      .reading_method = cx::ReadingMethod::SocialApi};
  // The step carries the whole read, text and record, into the node, so the screen appears without
  // any window being listed or allowed.
  ASSERT_TRUE(node_->dispatch_session_action(ps::social_read_step(
      {.origin = "VK", .text = "3: Отличный пост", .record = record, .reading_limit = 4096})));
  const Show stale = settled();
  EXPECT_EQ(stale.view.line.text, "Чтение устарело. Перед новой задачей прочитаю заново.");
  EXPECT_TRUE(stale.view.actions.empty());
  // The id and the limit are those of the read shown, so the refusal here is for the kind of
  // source and not for a mismatch, unlike the random id in the test before.
  EXPECT_EQ(node_->dispatch_session_action(ps::read_again_step(record.observation_id, 4096)),
            Answer(std::unexpected(wire::Refusal::Stale)));
}

TEST_F(WindowReadingPlaceTest, OpeningAnotherSourceRevokesTheGrantOfTheOneBefore) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show sources = settled();
  const Show first = act(act(sources, "Telegram"), "Разрешить чтение");
  EXPECT_EQ(first.view.line.text, "Чтение разрешено.");
  // Back to the list with the first grant still standing. The same window is then allowed for its
  // image, which is another kind of data and so needs a grant of its own.
  ASSERT_TRUE(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::ListSources)));
  const Show again = settled();
  const Show screen =
      act(act(act(again, "Telegram"), "Изображение окна"), "Разрешить чтение экрана");
  EXPECT_EQ(action_verbs(screen.view),
            (std::vector<std::string>{"Прочитать", "Описать экран", "Разрешение", "Зрение"}));
  auto store = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(store);
  std::vector<contracts::context::ContextGrant> active;
  // The old grant may be revoked a little after the new one is on screen, so the store is asked
  // until one active grant is left, up to 2000 times with 2 ms between. If that does not happen
  // the assertion after the loop reports it.
  for (int i = 0; i < 2000; ++i) {
    active = store->active_context_grants(contracts::wall_clock_now(), 64).value();
    if (active.size() == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].data_kind(), contracts::context::DataKind::ScreenReading);
  const auto recent = store->recent_context_grants(64).value();
  // Both grants stay on record. The newest comes first, so the second entry is the text grant from
  // the first opening, and it carries the time it was revoked.
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_TRUE(recent[1].revoked_at().has_value());
}

TEST_F(WindowReadingPlaceTest, AWindowAllowedAgainWhileItsGrantStandsKeepsThatGrant) {
  auto store = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(store);
  // Goes through the list and the consent afresh each time, as a user would. It returns a screen,
  // so it uses EXPECT_TRUE: ASSERT_TRUE would not compile in a function that returns a value.
  const auto allow_telegram = [&] {
    EXPECT_TRUE(
        node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::ListSources)));
    return act(act(settled(), "Telegram"), "Разрешить чтение");
  };
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  (void)settle();
  EXPECT_EQ(allow_telegram().view.line.text, "Чтение разрешено.");
  const Show again = allow_telegram();
  EXPECT_EQ(again.view.line.text, "Чтение разрешено.");
  auto recent = store->recent_context_grants(64).value();
  // Two consents but one grant: the second found a grant for the same window and the same kind of
  // data still standing and kept it. The reading that follows shows that the kept grant works.
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_FALSE(recent[0].revoked_at());
  EXPECT_EQ(act(again, "Прочитать").view.line.text, "Прочитал источник.");

  // Once it no longer stands, allowing the window issues a new one.
  ASSERT_TRUE(store->revoke_context_grant(recent[0].grant_id(), contracts::wall_clock_now()));
  EXPECT_EQ(allow_telegram().view.line.text, "Чтение разрешено.");
  recent = store->recent_context_grants(64).value();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(store->active_context_grants(contracts::wall_clock_now(), 64).value().size(), 1u);
}

TEST_F(WindowReadingPlaceTest, VisionSwitchedOffFromTheScreenReadingRefusesDescribingAtOnce) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show allowed =
      act(act(act(settled(), "Telegram"), "Изображение окна"), "Разрешить чтение экрана");
  const Show vision = act(allowed, "Зрение");
  EXPECT_EQ(vision.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(vision.view.line.text, "Выключить зрение?");
  EXPECT_EQ(action_verbs(vision.view),
            (std::vector<std::string>{"Выключить зрение", "К источникам"}));
  const Show off = act(vision, "Выключить зрение");
  EXPECT_EQ(off.view.line, (wire::Line{"Зрение выключено.", wire::Mark::Done}));
  // The switch is written to the node's data directory and then loaded from there afresh, so the
  // choice is shown to be stored and not merely held by the running node.
  EXPECT_TRUE(std::filesystem::exists(dir_.file("vision.json")));
  EXPECT_FALSE(brain::vision_settings::load(dir_.path()).vision_enabled);

  // Describing the screen is refused now without a job.
  ASSERT_TRUE(node_->dispatch_session_action(
      ps::reading_step(ps::ReadingStep::Arg::Read, ps::kDescribeScreen)));
  // The step is accepted, but the answer is ready without work in the background. This has to be
  // checked before settled() takes the screen, or a job that had just finished would look the same
  // as none.
  EXPECT_EQ(node_->pending_jobs(), 0u);
  const Show refused = settled();
  EXPECT_EQ(refused.view.line, (wire::Line{"Зрение недоступно.", wire::Mark::Failed}));
  // The switch takes 1, as the busy cases above show. A 2 is neither on nor off and is refused
  // before anything is stored.
  EXPECT_EQ(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::SetVision, 2)),
            Answer(std::unexpected(wire::Refusal::Stale)));
}

TEST_F(WindowReadingPlaceTest, TheScreenIsCapturedAndTheCapturesFolderOpenedFromTheSources) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show sources = settled();
  // A capture waits for the user's decision; declined, it is not made.
  const Show captured = act(sources, "Снимок экрана");
  EXPECT_EQ(captured.view.name, "Снимок экрана");
  EXPECT_EQ(captured.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(captured.view.line.text, "Выполню ровно это действие.");
  EXPECT_EQ(action_verbs(captured.view), (std::vector<std::string>{"Выполнить", "Не выполнять"}));
  const Show declined = act(captured, "Не выполнять");
  EXPECT_EQ(declined.view.line, (wire::Line{"Не выполнил.", wire::Mark::Failed}));
  // Declining used up the capture, so a confirmation that arrives late finds nothing to run and is
  // stale.
  EXPECT_EQ(
      node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::Decide, ps::kConfirm)),
      Answer(std::unexpected(wire::Refusal::Stale)));
  const Show folder = act(act(declined, "К источникам"), "Папка снимков");
  EXPECT_EQ(folder.view.name, "Папка снимков");
  // Opening a folder asks nothing; where it ends is the desktop's.
  EXPECT_EQ(folder.view.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(action_verbs(folder.view), (std::vector<std::string>{"К источникам"}));
}

// Carries out the acts on windows' controls a confirmed operation asks for,
// and records them.
class SourcesHandOffRecorder final : public os::native::NativeAdapter {
 public:
  // Answers Done to whatever it is asked and echoes the operation id, but keeps just the acts on
  // controls. Other requests, such as focusing a window, succeed without being counted, so the
  // tests can compare plain numbers of acts.
  std::expected<os::native::NativeOutcome, os::native::Unsupported> execute(
      const os::native::NativeRequest& request) override {
    std::lock_guard lock(mutex_);
    if (const auto* act = std::get_if<contracts::machine::ActEffect>(&request.payload))
      acts_.push_back(*act);
    return os::native::NativeOutcome{.operation_id = request.operation_id,
                                     .status = os::native::NativeStatus::Done,
                                     .data = os::native::Completed{}};
  }
  // Returns a copy made under the lock, so the caller can look through it while further requests
  // come in.
  std::vector<contracts::machine::ActEffect> acts() {
    std::lock_guard lock(mutex_);
    return acts_;
  }

 private:
  std::mutex mutex_;
  std::vector<contracts::machine::ActEffect> acts_;
};

// The window holds a button as well.
class WindowElementsPlaceTest : public WindowReadingPlaceTest {
 protected:
  // The base SetUp has set its own desktop and ports, and both are replaced here. The whole set of
  // ports is swapped, so the scripted analysis and pictures are gone as well, and what remains is
  // the recorder that gets the confirmed acts.
  void SetUp() override {
    WindowReadingPlaceTest::SetUp();
    ps::use_desktop_readers(readers_);
    ps::use_selection_edit_ports({.rewrite = {}, .dispatch = {}, .hand_off = hand_off_});
  }

  // Kept by the fixture as well as given to the node, so a test can list the same desktop itself
  // and compare the control the node acted on with the one listed.
  std::shared_ptr<os::desktop::Readers> readers_ = std::make_shared<os::desktop::Readers>(
      std::make_shared<ps::sources_test_desktop::TextWindow>("Привет", true));
  std::shared_ptr<SourcesHandOffRecorder> hand_off_ = std::make_shared<SourcesHandOffRecorder>();
};

TEST_F(WindowElementsPlaceTest, AControlOfTheReadWindowIsActedOnOnceAsListedAfterConsent) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show read = act(act(act(settled(), "Telegram"), "Разрешить чтение"), "Прочитать");
  const Show elements = act(read, "Выбрать элемент");
  EXPECT_EQ(elements.view.name, "Элементы окна");
  ASSERT_EQ(elements.view.rows.size(), 1u);
  EXPECT_EQ(elements.view.rows[0].title, "Отправить");
  EXPECT_EQ(elements.view.rows[0].detail, "AXButton · нажать");

  const Show confirm = act(elements, "Отправить");
  // Picking a control does not run it: the node shows what it is about to do and waits. The
  // recorder is still empty a few lines further down.
  EXPECT_EQ(confirm.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(confirm.view.name, "Telegram");
  EXPECT_EQ(confirm.view.body,
            (types::Body{types::Change{"Ничего не выполняю", "Telegram · нажать «Отправить»",
                                       "Отправить"}}));
  EXPECT_EQ(action_verbs(confirm.view), (std::vector<std::string>{"Выполнить", "Не выполнять"}));
  // The control's preview was spent by its choice.
  EXPECT_EQ(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::PickElement, 0)),
            Answer(std::unexpected(wire::Refusal::Stale)));
  EXPECT_TRUE(hand_off_->acts().empty());

  const Show done = act(confirm, "Выполнить");
  EXPECT_EQ(done.view.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(done.view.line, (wire::Line{"Выполнил.", wire::Mark::Done}));
  EXPECT_EQ(done.view.name, std::nullopt);
  EXPECT_TRUE(done.view.actions.empty());
  // One act, although the control was listed, picked and confirmed in three separate steps; each
  // of the first two left the desktop alone.
  const auto acts = hand_off_->acts();
  ASSERT_EQ(acts.size(), 1u);
  const auto windows = readers_->list_windows(32);
  ASSERT_EQ(windows.size(), 1u);
  // Lists the controls of the window the node read, found by its element id, window number and
  // process, to get the id and fingerprint the act should carry.
  const auto listed = readers_->window_elements({.owner_name = "Telegram",
                                                 .element_id = windows[0].element_id,
                                                 .window_number = 7,
                                                 .process_id = 4242},
                                                64);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(acts[0].element_runtime_id.str(), listed->front().element_id);
  EXPECT_EQ(acts[0].act, contracts::machine::ElementAction::Invoke);
  ASSERT_TRUE(acts[0].expected);
  // The act takes along the fingerprint the control had when it was listed. It ties the act to the
  // control the user saw and not merely to an id that could by now belong to something else.
  EXPECT_EQ(acts[0].expected->fingerprint, listed->front().fingerprint);
  // The act is decided: a decision now reaches nothing.
  EXPECT_EQ(node_->dispatch_session_action(session::SessionAction(
                session::action::DecideSourceAction{.key = {}, .run = true})),
            Answer(std::unexpected(wire::Refusal::Stale)));

  // Declined, the control is left alone.
  ASSERT_TRUE(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::ShowRead)));
  // Despite its name this holds the confirmation still waiting for an answer; the user's refusal
  // is the press on the next line.
  const Show declined = act(act(settled(), "Выбрать элемент"), "Отправить");
  const Show left = act(declined, "Не выполнять");
  EXPECT_EQ(left.view.line, (wire::Line{"Не выполнил.", wire::Mark::Failed}));
  EXPECT_TRUE(left.view.actions.empty());
  // Still the one act from the first half of the test: the declined one added nothing.
  EXPECT_EQ(hand_off_->acts().size(), 1u);
}

// Picking a control and deciding its act are context jobs as well: while
// another runs each is busy, and changes nothing.
TEST_F(WindowElementsPlaceTest, AControlPickOrItsDecisionWhileAnotherJobRunsIsBusy) {
  const Answer busy = std::unexpected(wire::Refusal::Busy);
  // Listing the sources stands for any other job here: it takes the slot and leaves the control on
  // offer as it was.
  const auto other = ps::reading_step(ps::ReadingStep::Arg::ListSources);
  const auto pick = ps::reading_step(ps::ReadingStep::Arg::PickElement, 0);
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show read = act(act(act(settled(), "Telegram"), "Разрешить чтение"), "Прочитать");
  EXPECT_EQ(act(read, "Выбрать элемент").view.name, "Элементы окна");
  ASSERT_TRUE(node_->dispatch_session_action(other));
  EXPECT_EQ(node_->dispatch_session_action(pick), busy);
  (void)settle();
  // The control refused as busy is still offered.
  ASSERT_TRUE(node_->dispatch_session_action(pick));
  const Show confirm = settled();
  ASSERT_EQ(confirm.view.kind, wire::NodeView::Kind::Decision);
  ASSERT_EQ(action_verbs(confirm.view), (std::vector<std::string>{"Выполнить", "Не выполнять"}));
  ASSERT_TRUE(node_->dispatch_session_action(other));
  // Sent as a client would send it, with the action's id and the version of the screen it was on.
  // act gives back the next screen, while here the answer to the request itself is what counts.
  EXPECT_EQ(
      node_->send(wire::Request{wire::Request::Act{
          .action = confirm.view.actions[0].id.checked().value(), .version = confirm.version}}),
      busy);
  (void)settle();
  EXPECT_TRUE(hand_off_->acts().empty());
}

// The edit's write goes through the engine on a desktop that carries a
// text out as a press on the field, which the engine holds for the user's
// confirmation: the window is focused at once, the field pressed only when
// confirmed, with the edit's text.
class ConfirmedEditPlaceTest : public WindowElementsPlaceTest {
 protected:
  void SetUp() override {
    WindowElementsPlaceTest::SetUp();
    // The dispatch port below needs the node's own store, so that the engine and the node see the
    // same grants and waiting operations. It can be had only once the node is up, hence after the
    // base SetUp.
    store_handle_ = node_->scene_host().store();
    ASSERT_TRUE(store_handle_);
    ps::use_selection_edit_ports(
        {.rewrite = [](core::SelectionEdit,
                       std::string_view) -> std::expected<std::string, brain::NodeFailure> {
           return std::string("Короткий текст");
         },
         .dispatch = [this](const contracts::machine::Intent& intent)
             -> std::expected<brain_lane::MachineOutcome, brain::NodeFailure> {
           // The engine is built for each intent from the kept store handle and hands its work to
           // the recorder, so a confirmed press ends up in the same list as the acts on controls.
           const brain_lane::MachineDispatch engine = node_host::granted_machine_dispatch(
               *store_handle_, {.data_dir = {}, .adapter = hand_off_});
           // Just the insertion of text is changed into a press on the field, with the same
           // target. Any other intent goes to the engine as it came.
           const auto* insert = std::get_if<contracts::machine::InsertTextIntent>(&intent.v);
           if (insert == nullptr) return engine(intent);
           // Recorded when the write is asked for, before the user has confirmed it. An entry here
           // does not mean that the text was written; the acts of the recorder tell that.
           inserted_.push_back(insert->text.str());
           return engine(contracts::machine::Intent{contracts::machine::ActIntent{
               .intent_id = contracts::Uuid::new_v4(),
               .target = insert->target,
               .element_runtime_id = *contracts::machine::ElementRuntimeId::try_new("ax2:field"),
               .expected = std::nullopt,
               .act = contracts::machine::ElementAction::Invoke}});
         },
         .analyze = [](std::string_view) -> std::expected<std::string, brain::NodeFailure> {
           return std::string("Коротко.");
         },
         .hand_off = hand_off_});
  }
  // The dispatch port uses the store handle, so the ports are cleared before the handle is
  // dropped. The base TearDown then takes the node down and puts the desktop back.
  void TearDown() override {
    ps::use_selection_edit_ports({});
    store_handle_.reset();
    WindowElementsPlaceTest::TearDown();
  }

  std::optional<store::SqliteStore> store_handle_;
  // The texts the edits asked to insert, in order.
  std::vector<std::string> inserted_;
};

TEST_F(ConfirmedEditPlaceTest, AnEditWaitingForConfirmationIsWrittenOnlyWhenConfirmed) {
  struct Case {
    const char* name;
    const char* verb;
    // How many presses on the field the answer should cause: one when confirmed, none when
    // declined.
    std::size_t writes;
    wire::Line line;
  };
  const Case cases[] = {
      {"confirmed", "Заменить", 1, {"Заменил выделение.", wire::Mark::Done}},
      {"declined", "Не менять", 0, {"Не заменил.", wire::Mark::Failed}},
  };
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  Show read = act(act(act(settled(), "Telegram"), "Разрешить чтение"), "Прочитать");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder runs through both cases without being emptied, so each case looks at the growth
    // from this number. For the declined one it starts at 1 and has to stay there.
    const std::size_t before = hand_off_->acts().size();
    // The last press is on the edit's own preview. The engine holds the write, so a second
    // decision comes back with the same texts and verbs in place of a result, and that is the
    // screen checked below.
    const Show preview = act(act(act(read, "Изменить выделение"), "Сократить"), "Заменить");
    EXPECT_EQ(preview.view.kind, wire::NodeView::Kind::Decision);
    EXPECT_EQ(preview.view.name, "Правка выделения");
    EXPECT_EQ(preview.view.line.text, "Предпросмотр. Заменю только это выделение в том же поле.");
    ASSERT_TRUE(preview.view.body);
    const auto& change = std::get<types::Change>(preview.view.body->v);
    EXPECT_EQ(change.before, "Старый длинный текст");
    EXPECT_EQ(change.after, "Короткий текст");
    EXPECT_EQ(change.note.value_or("").rfind("Telegram · ", 0), 0u);
    EXPECT_EQ(action_verbs(preview.view), (std::vector<std::string>{"Заменить", "Не менять"}));
    EXPECT_EQ(hand_off_->acts().size(), before);
    // The waiting write is answered, not applied again.
    EXPECT_EQ(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::ApplyEdit)),
              Answer(std::unexpected(wire::Refusal::Stale)));

    const Show decided = act(preview, c.verb);
    EXPECT_EQ(decided.view.line, c.line);
    const auto acts = hand_off_->acts();
    // Has to stop the test on a mismatch, since the confirmed case goes on to look at the last
    // act, which must exist.
    ASSERT_EQ(acts.size(), before + c.writes);
    if (c.writes == 1) {
      EXPECT_EQ(acts.back().element_runtime_id.str(), "ax2:field");
      ASSERT_FALSE(inserted_.empty());
      EXPECT_EQ(inserted_.back(), "Короткий текст");
    }
    // Decided: a second answer reaches nothing.
    EXPECT_EQ(node_->dispatch_session_action(
                  ps::reading_step(ps::ReadingStep::Arg::DecideEdit, ps::kConfirm)),
              Answer(std::unexpected(wire::Refusal::Stale)));
    // Goes back to the read the edit began from, so that the next case starts on the same screen
    // as the first.
    ASSERT_TRUE(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::ShowRead)));
    read = settled();
  }
}

// The answer to a waiting write is a context job: while another runs it is
// busy, and the write still waits for it.
TEST_F(ConfirmedEditPlaceTest, AnEditDecisionWhileAnotherJobRunsIsBusy) {
  ASSERT_TRUE(node_->open_palette_entry({.kind = session::PaletteKind::ReadWindow}));
  const Show read = act(act(act(settled(), "Telegram"), "Разрешить чтение"), "Прочитать");
  const Show preview = act(act(act(read, "Изменить выделение"), "Сократить"), "Заменить");
  ASSERT_EQ(preview.view.kind, wire::NodeView::Kind::Decision);
  const auto decline = ps::reading_step(ps::ReadingStep::Arg::DecideEdit, ps::kDecline);
  // The listing starts and is left running, so the refusal below comes from the slot and not from
  // the waiting write.
  ASSERT_TRUE(node_->dispatch_session_action(ps::reading_step(ps::ReadingStep::Arg::ListSources)));
  EXPECT_EQ(node_->dispatch_session_action(decline), Answer(std::unexpected(wire::Refusal::Busy)));
  (void)settle();
  // The same answer is accepted once the slot is free and ends in "Не заменил.", so the refused
  // try neither used up the waiting write nor decided it.
  ASSERT_TRUE(node_->dispatch_session_action(decline));
  EXPECT_EQ(settled().view.line, (wire::Line{"Не заменил.", wire::Mark::Failed}));
}

}  // namespace window_reading_place_test
}  // namespace kova::node_host::testing
