// The computer screens: as tables over a given machine state, and through a
// real node whose requests run as reviewed commands against a scripted
// machine service.
#include "kova/place_computer/computer_screens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "kova/place_computer/place.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "node_screens_test_support.h"

namespace kova::place_computer {
namespace computer_screens_test {

namespace m = contracts::machine;

// Keeps the order of the view's actions, so a comparison with the result also fixes the order in
// which the buttons stand.
std::vector<std::string> verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}
// Row titles in screen order. The tests compare the whole list, so an extra, missing or moved row
// fails just as a misnamed one does.
std::vector<std::string> titles(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const types::Row& row : view.rows) out.push_back(row.title);
  return out;
}

// The machine state most of the table tests start from. Bluetooth, the brightness level and the
// dark theme are left unset on purpose of being unknown: an unset optional means the machine did
// not report it, which the screens treat differently from false.
MachineReading reading() {
  MachineReading r;
  r.volume = 40;
  r.state.mute = true;
  // The first string of a pair is the identifier that current and ChooseLayout refer to. The third
  // and fourth entries carry a space and Cyrillic letters, which keeps them out of the layout
  // list; the last one is labelled by the end of its second string, "de", as "DE".
  r.state.sources = {{"xkb:us::eng", "us"},
                     {"xkb:ru::rus", "ru"},
                     {"us intl", "intl"},
                     {"ru.русская", "ru"},
                     {"com.apple.keylayout.German", "com.apple.keylayout.de"}};
  // Names the second source by its identifier. It is seen twice: as the detail "RUS" on the
  // computer screen and as the selected "RU" row of the layout list.
  r.state.current = "xkb:ru::rus";
  r.state.wifi = true;
  r.state.do_not_disturb = false;
  return r;
}

// Checks both ends: a reading with most of the state known, and an empty one. Rows are then
// addressed by index, so a row added in the middle shifts the numbers used below the title list.
TEST(ComputerScreens, TheComputerScreenOffersWhatTheMachineReports) {
  session::Offers offers;
  // The second argument says whether brightness can be set. It is apart from the level: the row is
  // shown here although no level was read.
  const wire::NodeView full = computer_screen(reading(), true, offers);
  EXPECT_EQ(full.name, "Компьютер");
  EXPECT_EQ(full.caption, "Звук, экран, связь и сеанс.");
  EXPECT_EQ(titles(full),
            (std::vector<std::string>{"Громкость", "Звук", "Следующий трек", "Предыдущий трек",
                                      "Пауза или продолжить", "Остановить музыку", "Яркость",
                                      "Раскладка", "Тёмная тема", "Wi-Fi", "Не беспокоить", "Фокус",
                                      "Заблокировать", "Усыпить"}));
  EXPECT_EQ(full.rows[0].detail, "40 %");
  // The flag is mute while the row speaks of the sound, so the sense turns over: mute = true reads
  // as sound off, and the offered change is to turn it on.
  EXPECT_EQ(full.rows[1].detail, "выключен");
  EXPECT_EQ(full.rows[1].meta, "Включить звук");
  // Brightness is offered but its level is unset, so the row stays and says that the state is not
  // known.
  EXPECT_EQ(full.rows[6].detail, "состояние не знаю");
  EXPECT_EQ(full.rows[7].detail, "RUS");
  EXPECT_EQ(full.rows[8].detail, "состояние не знаю");
  // A switch in an unknown state offers turning on. Wi-Fi, known to be on, offers turning off in
  // the check that follows.
  EXPECT_EQ(full.rows[8].meta, "Включить");
  EXPECT_EQ(full.rows[9].meta, "Выключить");

  // Nothing known: no brightness, layout, do-not-disturb or focus.
  const wire::NodeView bare = computer_screen(MachineReading{}, false, offers);
  EXPECT_EQ(titles(bare),
            (std::vector<std::string>{"Громкость", "Звук", "Следующий трек", "Предыдущий трек",
                                      "Пауза или продолжить", "Остановить музыку", "Тёмная тема",
                                      "Wi-Fi", "Заблокировать", "Усыпить"}));
  EXPECT_EQ(bare.rows[0].detail, "состояние не знаю");
  // With the mute state unknown there is no opposite state to offer, so the sound row is shown but
  // has nothing to open.
  EXPECT_EQ(bare.rows[1].open, std::nullopt);
}

// Only an unset value hides a switch; a reported false still shows it, with the offer to turn it
// on. The focus row comes and goes with do-not-disturb, since a focus works by that setting.
TEST(ComputerScreens, BluetoothAndDoNotDisturbAreSwitchesOnlyWhenTheMachineReportsThem) {
  struct Case {
    std::optional<bool> bluetooth;
    std::optional<bool> do_not_disturb;
    std::vector<std::string> between;  // the rows after "Wi-Fi", before "Заблокировать"
  };
  // The cases cover neither switch, Bluetooth alone, both, and do-not-disturb alone. In the third,
  // Bluetooth is off and do-not-disturb is on, so the two rows must offer opposite changes.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {true, std::nullopt, {"Bluetooth"}},
      {false, true, {"Bluetooth", "Не беспокоить", "Фокус"}},
      {std::nullopt, false, {"Не беспокоить", "Фокус"}},
  };
  for (const Case& c : cases) {
    // Only these two switches vary between cases; the rest stays as in the common reading, so a
    // difference in rows comes from them.
    MachineReading r = reading();
    r.state.bluetooth = c.bluetooth;
    r.state.do_not_disturb = c.do_not_disturb;
    session::Offers offers;
    const wire::NodeView view = computer_screen(r, false, offers);
    const auto all = titles(view);
    // Wi-Fi is the anchor, so the check does not depend on how many rows stand before it. It must
    // be found before the slice below steps past it.
    const auto wifi = std::ranges::find(all, std::string("Wi-Fi"));
    ASSERT_NE(wifi, all.end());
    // The last two rows are lock and sleep, hence end - 2. In the first case wifi + 1 equals end -
    // 2 and the slice is empty.
    EXPECT_EQ(std::vector<std::string>(wifi + 1, all.end() - 2), c.between);
    // Each switch offers the change to the other state, reviewed first.
    for (const auto& [title, on] :
         {std::pair{"Bluetooth", c.bluetooth}, std::pair{"Не беспокоить", c.do_not_disturb}}) {
      // The search may come back empty for a switch that was not reported; the iterator is read
      // only after the check for a reported value and the assertion below.
      const auto found = std::ranges::find(view.rows, std::string(title), &types::Row::title);
      if (!on) continue;
      ASSERT_NE(found, view.rows.end()) << title;
      EXPECT_EQ(found->detail, *on ? "включён" : "выключен") << title;
      EXPECT_EQ(found->meta, *on ? "Выключить" : "Включить") << title;
      // A row holds only an opaque id; the step behind it is kept in offers. Taking it back out
      // shows what pressing the row would really do.
      const auto offered = offers.take(found->open->value());
      ASSERT_TRUE(offered) << title;
      // Positions of the two switches among the setting alternatives: 5 is Bluetooth, 6 is
      // do-not-disturb. The same 6 shows up in the "setting 6 on" calls recorded by the scripted
      // machine, so reordering the alternatives breaks both.
      const std::size_t index = std::string_view(title) == "Bluetooth" ? 5 : 6;
      EXPECT_EQ(
          *offered,
          computer_step(computer_steps::ReviewSetting{.setting = switch_setting(index, !*on)}))
          << title;
    }
  }
}

// Five sources go in and three rows come out, in the order of the machine's list. Filtering also
// shifts positions: the German source is fifth in the reading but third on the screen.
TEST(ComputerScreens, TheLayoutListLeavesOutSourcesWithASpaceOrACyrillicLetter) {
  session::Offers offers;
  const wire::NodeView view = layout_list_view(reading(), offers);
  EXPECT_EQ(view.line.text, "Какой раскладкой печатать?");
  EXPECT_EQ(titles(view), (std::vector<std::string>{"US", "RU", "DE"}));
  EXPECT_EQ(view.rows[0].mark, types::RowMark::None);
  EXPECT_EQ(view.rows[1].mark, types::RowMark::Selected);
  // The step must carry the full source identifier, not the short "DE" shown to the user or the
  // row's position, which counts only the sources that were kept.
  auto chosen = offers.take(view.rows[2].open->value());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen,
            computer_step(computer_steps::ChooseLayout{.source = "com.apple.keylayout.German"}));
}

// The session views are built for both actions, then one outcome view is tried with every ending
// that matters for which buttons it offers.
TEST(ComputerScreens, LockSleepAndOutcomeScreens) {
  session::Offers offers;
  const wire::NodeView lock = session_control_view(m::SessionAction::Lock, offers);
  EXPECT_EQ(lock.name, "Сеанс");
  EXPECT_EQ(lock.line.text, "Заблокирую экран. Работа не закроется.");
  EXPECT_EQ(lock.body,
            (types::Body{types::Change{"Экран открыт", "Экран заблокирован",
                                       "Запрос системе: проверить блокировку изнутри нельзя."}}));
  EXPECT_EQ(verbs(lock), (std::vector<std::string>{"Заблокировать", "Отмена"}));
  const wire::NodeView sleep = session_control_view(m::SessionAction::Sleep, offers);
  EXPECT_EQ(sleep.line.text, "Уложу компьютер спать.");
  EXPECT_EQ(sleep.body, (types::Body{types::Change{"Компьютер работает", "Компьютер спит",
                                                   "Запрос системе: разбудит человек."}}));
  EXPECT_EQ(verbs(sleep), (std::vector<std::string>{"Усыпить", "Отмена"}));

  struct Case {
    ComputerOutcome outcome;
    std::optional<ComputerAction> failed;
    wire::Line line;
    std::vector<std::string> verbs;
  };
  // Stands for the action that was asked for. The view can offer to repeat or check only when it
  // is told which action that was.
  const ComputerAction mute = computer_steps::SetMute{.on = true};
  // The offered button follows from what is known. A definite failure may be repeated, if the
  // action is given; an unknown outcome offers only a check, because the action may already have
  // taken effect and repeating it could do it twice.
  const std::vector<Case> cases{
      {ComputerOutcome::Succeeded, mute, {"Медиаклавишу отправил.", wire::Mark::Done}, {}},
      {ComputerOutcome::Failed, mute, {"Не получилось.", wire::Mark::Failed}, {"Повторить"}},
      {ComputerOutcome::Failed, std::nullopt, {"Не получилось.", wire::Mark::Failed}, {}},
      {ComputerOutcome::Unknown,
       mute,
       {"Не знаю, получилось ли. Сам повторять не буду.", wire::Mark::Unknown},
       {"Проверить"}},
  };
  for (const Case& c : cases) {
    const wire::NodeView view = computer_outcome_view(c.outcome, "Медиаклавишу отправил.",
                                                      "Не получилось.", c.failed, offers);
    EXPECT_EQ(view.line, c.line);
    EXPECT_EQ(verbs(view), c.verbs);
  }
}

// Covers the three stages of a focus: the review of accepted minutes, the form shown again for
// refused ones, and the running view with its steps.
TEST(ComputerScreens, TheFocusReviewNamesTheStateItWillPutBack) {
  session::Offers offers;
  struct Case {
    std::string minutes;
    std::optional<bool> dnd;
    std::string before;
    std::optional<std::string> note;
    bool prior;
  };
  // The accepted minutes include a leading plus and the upper bound, 480. An unread state is put
  // back as off, and only that case carries a note, so the user learns of the assumption before
  // starting.
  const std::vector<Case> cases{
      {"25", false, "Не беспокоить · выключен", std::nullopt, false},
      {"+45", true, "Не беспокоить · включён", std::nullopt, true},
      {"480", std::nullopt, "Не беспокоить · состояние не знаю",
       "Прежнее состояние не прочиталось — верну выключенным.", false},
  };
  for (const Case& c : cases) {
    const wire::NodeView view =
        focus_review_view({.text = c.minutes, .generation = 0}, c.dnd, offers);
    ASSERT_EQ(view.kind, wire::NodeView::Kind::Decision) << c.minutes;
    // std::get throws if the body is not a change, which fails the test instead of comparing the
    // wrong kind of body.
    const auto& change = std::get<types::Change>(view.body->v);
    EXPECT_EQ(change.before, c.before);
    EXPECT_EQ(change.note, c.note);
    const auto start = offers.take(view.actions[0].id.value());
    // The expected minutes come from the same reader the form uses, so this checks that the offer
    // carries the parsed number together with the state to restore; \"+45\" is offered as a count
    // and not as text.
    const auto minutes = computer::presentation::read_focus_minutes(c.minutes);
    EXPECT_EQ(*start,
              computer_step(computer_steps::StartFocus{.prior_on = c.prior, .minutes = *minutes}));
  }
  // 0 and 481 lie just outside the range. "0025" is refused though its value would be 25, so the
  // form of the text counts as well as the number.
  for (const std::string bad : {"0", "481", "0025", "-5", ""}) {
    const wire::NodeView view = focus_review_view({.text = bad, .generation = 3}, false, offers);
    EXPECT_EQ(view.line.text, "Нужны минуты от 1 до 480.") << bad;
    const auto& field = std::get<std::vector<types::Field>>(view.body->v).at(0);
    // The field id ends in the form's generation, 3 here, so input is tied to the form it was
    // typed into.
    EXPECT_EQ(field.id.value(), "computer.focus.3");
    // The refused text stays in the field, for the user to correct instead of typing it again.
    EXPECT_EQ(field.value, bad);
  }
  const wire::NodeView running = focus_running_view(1, 25, offers);
  EXPECT_EQ(running.line.text, "Идёт фокус · 25 мин");
  // The restoring step is listed as next from the start, so the user sees that the setting will be
  // put back once the focus ends.
  EXPECT_EQ(
      running.body,
      (types::Body{std::vector<types::Step>{{"Включаю не беспокоить", types::StepState::Done},
                                            {"Идёт фокус · 25 мин", types::StepState::Now},
                                            {"Возвращаю как было", types::StepState::Next}}}));
  EXPECT_EQ(verbs(running), (std::vector<std::string>{"Стоп"}));
}

// Two questions are kept apart: whether the request ended, still waits or was not run at all
// (end), and what is known of its effect (outcome). A request can have ended with its outcome
// unknown.
TEST(ComputerScreens, ARequestsReplyIsReadByHowItCouldHaveEnded) {
  using C = contracts::OperationErrorCode;
  using O = contracts::ReceiptOutcome;
  // Builds a finished operation in which only the outcome and the error are set. An error is not
  // recoverable unless a case says so, which is what tells the two execution failures in the
  // element cases apart.
  const auto ended = [](O outcome, std::optional<C> code, bool recoverable = false) {
    contracts::TerminalOperation terminal{};
    terminal.receipt.outcome = outcome;
    if (code)
      terminal.receipt.error = contracts::OperationError{.code = *code, .recoverable = recoverable};
    return node_host::host_effects::OperationReply{contracts::OperationStatusProjection{terminal}};
  };
  struct Case {
    node_host::host_effects::OperationReply reply;
    ComputerResult::End end;
    ComputerOutcome outcome;
  };
  // Only a denial by policy counts as a plain failure, as it comes before execution. A failed
  // execution or a storage failure may follow an act that took place, so both read as unknown.
  const std::vector<Case> cases{
      {ended(O::Succeeded, std::nullopt), ComputerResult::End::Ended, ComputerOutcome::Succeeded},
      {ended(O::Failed, C::PolicyDenied), ComputerResult::End::Ended, ComputerOutcome::Failed},
      {ended(O::Failed, C::ExecutionFailed), ComputerResult::End::Ended, ComputerOutcome::Unknown},
      {ended(O::Failed, C::StorageUnavailable), ComputerResult::End::Ended,
       ComputerOutcome::Unknown},
      {ended(O::Unknown, std::nullopt), ComputerResult::End::Ended, ComputerOutcome::Unknown},
      {node_host::host_effects::Refusal{}, ComputerResult::End::NotRun, ComputerOutcome::Unknown},
  };
  for (const Case& c : cases) {
    // Called without a second argument, a failed execution is read cautiously, as unknown. The
    // element cases below pass RefusedBeforeActing to change just that reading.
    const ComputerResult result = computer_result(c.reply);
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.outcome, c.outcome);
  }
  // An element's act or a typed text the desktop refused before acting (not
  // to be tried again) failed; one that may be tried again is unknown.
  const struct {
    node_host::host_effects::OperationReply reply;
    ComputerOutcome outcome;
  } element_cases[] = {
      {ended(O::Failed, C::ExecutionFailed), ComputerOutcome::Failed},
      {ended(O::Failed, C::ExecutionFailed, true), ComputerOutcome::Unknown},
      {ended(O::Unknown, C::ExecutionFailed, true), ComputerOutcome::Unknown},
      {ended(O::Failed, C::StorageUnavailable), ComputerOutcome::Unknown},
      {ended(O::Succeeded, std::nullopt), ComputerOutcome::Succeeded},
  };
  for (const auto& c : element_cases) {
    // With this argument, ExecutionFailed that is not recoverable becomes a failure. The
    // recoverable flag alone moves the same receipt back to unknown, and a storage failure stays
    // unknown whichever way it is read.
    EXPECT_EQ(computer_result(c.reply, FailedExecution::RefusedBeforeActing).outcome, c.outcome);
  }
  contracts::PendingOperation pending{};
  // A confirmation as created, with no status set, counts as one the user has yet to answer.
  pending.confirmation = contracts::ConfirmationProjection{};
  const ComputerResult awaiting = computer_result(
      node_host::host_effects::OperationReply{contracts::OperationStatusProjection{pending}});
  EXPECT_EQ(awaiting.end, ComputerResult::End::Awaiting);
  // The operation is still a pending one, but with its confirmation cancelled nobody can answer it
  // any more. It must not read as awaiting, or the screen would ask for a consent that can no
  // longer be given; without a receipt the outcome stays unknown.
  pending.confirmation->status = contracts::ConfirmationStatus::Cancelled;
  const ComputerResult closed = computer_result(
      node_host::host_effects::OperationReply{contracts::OperationStatusProjection{pending}});
  EXPECT_EQ(closed.end, ComputerResult::End::Ended);
  EXPECT_EQ(closed.outcome, ComputerOutcome::Unknown);

  session::Offers offers;
  // The verb passed in becomes the first button, and cancelling is added by the view itself.
  const wire::NodeView consent = computer_consent_view(
      {}, {}, "Звук включён", "Звук выключен", "Выставить", "Медиаклавишу отправил.", offers);
  EXPECT_EQ(consent.line.text, "Операция ждёт согласия.");
  EXPECT_EQ(verbs(consent), (std::vector<std::string>{"Выставить", "Отмена"}));
}

// The view does not make action ids; it asks the caller for one per element that can be acted on.
TEST(ComputerScreens, WindowElementsOpenOnlyThoseThatCanBeActedOn) {
  const std::vector<WindowElement> elements{
      {.id = "ax2:1", .title = "Сохранить", .detail = "кнопка", .choice = 1, .actionable = true},
      {.id = "ax2:2", .title = "Заголовок", .detail = "текст", .choice = 0, .actionable = false}};
  std::vector<std::size_t> asked;
  // Records each index it is asked for. The list must hold just 0: an id requested for the heading
  // would register an act that no row can reach.
  const wire::NodeView view = window_elements_view(elements, [&](std::size_t i) {
    asked.push_back(i);
    return *types::ActionId::try_from("o" + std::to_string(i + 1));
  });
  EXPECT_EQ(view.line.text, "Выбор действует минуту.");
  EXPECT_EQ(asked, (std::vector<std::size_t>{0}));
  EXPECT_TRUE(view.rows[0].open);
  EXPECT_FALSE(view.rows[1].open);
  EXPECT_EQ(view.rows[1].detail, "текст");
  // An empty list gets a line of its own, since a time limit on choosing means nothing when there
  // is nothing to choose.
  EXPECT_EQ(window_elements_view({}, [](std::size_t) { return *types::ActionId::try_from("o1"); })
                .line.text,
            "Подходящий элемент не найден.");
}

// The intent carries what the element looked like when listed and how long that holds, so an act
// can be tied to the element the user saw and not to whatever has taken its place.
TEST(ComputerScreens, AnElementActExpectsTheElementAsListedForAMinute) {
  os::desktop::ElementEntry listed{
      .element_id = "ax2:ok", .role = "push button", .label = "OK", .actions = {"click"}};
  // An arbitrary but uniform value, different from a zeroed fingerprint, so the comparison below
  // shows that it was copied from the listing.
  listed.fingerprint.fill(5);
  const computer_steps::PickedWindow window{.application = "Zenity",
                                            .element_id = "ax2:w",
                                            .window_number = 7,
                                            .process_id = 4242,
                                            .title = "kova-entry"};
  // The time of listing. The expectation expires 60 seconds later: 1797316200 becomes 1797316260,
  // with the 500 of the second part unchanged.
  const contracts::Timestamp at = *contracts::Timestamp::from_parts(1797316200, 500);
  const auto intent = element_act_intent(window, listed, m::ElementAction::Invoke, at);
  ASSERT_TRUE(intent);
  // Two runtime ids are in play: the target takes the window's, the intent itself the pressed
  // element's. Swapping them would address the window in place of the button.
  EXPECT_EQ(intent->target.runtime_id(), "ax2:w");
  EXPECT_EQ(intent->target.process_id(), 4242U);
  EXPECT_EQ(intent->element_runtime_id.str(), "ax2:ok");
  ASSERT_TRUE(intent->expected);
  EXPECT_EQ(intent->expected->fingerprint, listed.fingerprint);
  EXPECT_EQ(intent->expected->expires_at, *contracts::Timestamp::from_parts(1797316260, 500));

  // What cannot be named in an intent is not acted on.
  computer_steps::PickedWindow no_process = window;
  // Zero stands for a process that is not known, and each spoiled copy differs from the good input
  // in one field, so each refusal has one possible cause.
  no_process.process_id = 0;
  computer_steps::PickedWindow no_application = window;
  no_application.application.clear();
  os::desktop::ElementEntry no_id = listed;
  no_id.element_id.clear();
  EXPECT_FALSE(element_act_intent(no_process, listed, m::ElementAction::Invoke, at));
  EXPECT_FALSE(element_act_intent(no_application, listed, m::ElementAction::Invoke, at));
  EXPECT_FALSE(element_act_intent(window, no_id, m::ElementAction::Invoke, at));
}

TEST(ComputerScreens, ATextTypedForAFieldIsAnInsertionIntoItsWindow) {
  const computer_steps::PickedWindow window{.application = "Zenity",
                                            .element_id = "ax2:w",
                                            .window_number = 7,
                                            .process_id = 4242,
                                            .title = "kova-entry"};
  // No element is handed over, only the window and the text. The field is therefore not chosen
  // here: the text goes to whichever field of that window has the keyboard.
  const auto typed = [](const computer_steps::PickedWindow& into) {
    return typed_text_intent(into, *m::InsertTextValue::try_new("Обзор бюджета"));
  };
  const auto intent = typed(window);
  ASSERT_TRUE(intent);
  EXPECT_EQ(intent->text.str(), "Обзор бюджета");
  EXPECT_EQ(intent->target.application().str(), "Zenity");
  EXPECT_EQ(intent->target.process_id(), 4242U);
  // The window number of the picked window becomes the window id of the target, next to the
  // process and runtime ids that also identify it.
  EXPECT_EQ(intent->target.window_id(), 7U);
  EXPECT_EQ(intent->target.runtime_id(), "ax2:w");
  // No selection is claimed, as none was read when the window was listed.
  EXPECT_EQ(intent->selection, std::nullopt);

  computer_steps::PickedWindow no_process = window;
  no_process.process_id = 0;
  computer_steps::PickedWindow no_application = window;
  no_application.application.clear();
  EXPECT_FALSE(typed(no_process));
  EXPECT_FALSE(typed(no_application));
}

}  // namespace computer_screens_test
}  // namespace kova::place_computer

namespace kova::node_host::testing {
namespace computer_place_test {

namespace m = contracts::machine;
using place_computer::computer_step;
using place_computer::ComputerPlace;
namespace steps = place_computer::computer_steps;

// A machine whose state is set by the test and which records every
// request it is asked to carry out, answering with the status set.
class ScriptedMachine final : public os::native::NativeAdapter {
 public:
  // Turns the request's payload into a short text such as "volume 7" and answers with the status
  // set by the test, under the request's own operation id. A payload of another kind is recorded
  // as "other", so an unexpected request still shows up in the call list.
  std::expected<os::native::NativeOutcome, os::native::Unsupported> execute(
      const os::native::NativeRequest& request) override {
    // One lock covers recording the call and reading the answer, so a request cannot see a status
    // that changes halfway through.
    std::lock_guard lock(mutex_);
    std::string call = "other";
    if (const auto* volume = std::get_if<m::SetVolumeEffect>(&request.payload)) {
      call = "volume " + std::to_string(volume->level.value());
    } else if (const auto* set = std::get_if<m::SetSettingEffect>(&request.payload)) {
      // The index names the setting. Only do-not-disturb, alternative 6, also records its
      // direction; for others the text ends at the number.
      call = "setting " + std::to_string(set->setting.v.index());
      if (const auto* on = std::get_if<6>(&set->setting.v)) call += on->on ? " on" : " off";
    } else if (const auto* session = std::get_if<m::SessionControlEffect>(&request.payload)) {
      call = session->action == m::SessionAction::Lock ? "lock" : "sleep";
    } else if (const auto* media = std::get_if<m::MediaControlEffect>(&request.payload)) {
      // The action is recorded by its numeric value, so the expected texts depend on the
      // enumeration's order: the next track reads "media 2".
      call = "media " + std::to_string(static_cast<int>(media->action));
    } else if (const auto* quit = std::get_if<m::QuitApplicationEffect>(&request.payload)) {
      call = "quit " + quit->application.str();
    }
    // Recorded whatever the status will be. This is what lets the tests prove that a request with
    // an unknown outcome was sent once and not again.
    calls_.push_back(call);
    return os::native::NativeOutcome{
        .operation_id = request.operation_id, .status = status_, .data = os::native::Completed{}};
  }
  // Returns a copy made under the lock, so a test compares a fixed list even if another request
  // comes in.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Holds for every later request until it is changed; calls already answered keep their status.
  void answer(os::native::NativeStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  os::native::NativeStatus status_ = os::native::NativeStatus::Done;
};

// Runs a real node whose computer place has its machine replaced. State goes in through dnd_ and
// the fixed reading, requests come out through machine_, and the tests drive the node with
// screens, typed text or steps.
class ComputerPlaceTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    // Must come first: computer() looks the place up in node_, which has to exist before its
    // machine can be replaced.
    NodeScreensTest::SetUp();
    computer().use_machine(
        place_computer::MachineService{.read =
                                           [dnd = dnd_] {
                                             // The lambda holds the shared pointer, not the value,
                                             // so a test that changes *dnd_ later is seen by the
                                             // next reading.
                                             MachineReading reading;
                                             reading.volume = 30;
                                             reading.state.mute = false;
                                             reading.state.do_not_disturb = *dnd;
                                             return place_computer::MachineService::Reading{
                                                 .reading = reading, .brightness = false};
                                           },
                                       .applications =
                                           [] {
                                             return std::vector<std::string>{"Telegram", "Firefox"};
                                           },
                                       .adapter = machine_});
  }
  // Throws when the place is absent or of another type, so a test stops with a message instead of
  // going through a null pointer.
  [[nodiscard]] ComputerPlace& computer() const {
    auto* place = dynamic_cast<ComputerPlace*>(node_->find_place(place_computer::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no computer place");
    return *place;
  }
  // Sends the text as the user's words and waits for the screen it leads to. It takes the whole
  // path of recognition, unlike dispatching a step directly.
  Show say(std::string text) {
    EXPECT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = std::move(text)}}));
    return settled();
  }
  // Takes a fresh reading and returns the computer screen, so that rows pressed next come from the
  // current state and version.
  Show open() {
    EXPECT_TRUE(node_->dispatch_session_action(computer_step(steps::ReadComputer{})));
    return settled();
  }

  // Two layers with different roles: the pointer is shared with the reading lambda, and the inner
  // optional can be emptied to mean a state that was not read.
  std::shared_ptr<std::optional<bool>> dnd_ = std::make_shared<std::optional<bool>>(false);
  // Shared with the place, so the test can still read the calls and change the answer after
  // handing it over.
  std::shared_ptr<ScriptedMachine> machine_ = std::make_shared<ScriptedMachine>();
};

// Follows requests of three kinds: a volume that needs a valid number, lock and sleep that need a
// confirmation, and the mute, which goes out at once from its row.
TEST_F(ComputerPlaceTest, AVolumeIsTypedCheckedAndSetAndALockIsConfirmedFirst) {
  const Show form = act(open(), "Громкость");
  EXPECT_EQ(form.view.line.text, "Новая громкость в процентах.");
  // One above the upper bound. The refusal must keep the text in the field and send nothing to the
  // machine, as the empty call list shows.
  ASSERT_TRUE(fill("computer.amount.0", "101"));
  const Show refused = act(form, "Выставить");
  EXPECT_EQ(refused.view.line.text, "Нужен процент от 0 до 100.");
  EXPECT_EQ(std::get<std::vector<types::Field>>(refused.view.body->v)[0].value, "101");
  EXPECT_TRUE(machine_->calls().empty());
  // Spaces around the number and a plus sign are accepted, giving 7. The field id still ends in 0:
  // a refusal keeps the same form and does not start a new one.
  ASSERT_TRUE(fill("computer.amount.0", " +7 "));
  const Show set = act(refused, "Выставить");
  EXPECT_EQ(set.view.line, (wire::Line{"Громкость выставил.", wire::Mark::Done}));
  // A successful request drops the form, so the next visit does not start with the old number in
  // it.
  EXPECT_EQ(computer().amount_form(), std::nullopt);

  const Show lock = act(open(), "Заблокировать");
  EXPECT_EQ(lock.view.kind, wire::NodeView::Kind::Decision);
  // Opening the confirmation has sent nothing: the volume is still the only call.
  EXPECT_EQ(machine_->calls(), (std::vector<std::string>{"volume 7"}));
  const Show locked = act(lock, "Заблокировать");
  EXPECT_EQ(locked.view.line, (wire::Line{"Запрос системе отправил.", wire::Mark::Done}));
  EXPECT_EQ(machine_->calls(), (std::vector<std::string>{"volume 7", "lock"}));

  // A request the machine could not carry out is not sent again by itself.
  machine_->answer(os::native::NativeStatus::Unknown);
  // The same verb is pressed twice: first the row on the computer screen, then the confirming
  // button of the decision it opens.
  const Show unsure = act(act(open(), "Усыпить"), "Усыпить");
  EXPECT_EQ(unsure.view.line.mark, wire::Mark::Unknown);
  EXPECT_EQ(action_verbs(unsure.view), (std::vector<std::string>{"Проверить"}));
  // A failed execution may still have acted: it is not known either.
  machine_->answer(os::native::NativeStatus::Failed);
  const Show failed = act(open(), "Звук");
  EXPECT_EQ(failed.view.line,
            (wire::Line{"Не знаю, получилось ли. Сам повторять не буду.", wire::Mark::Unknown}));
  EXPECT_EQ(action_verbs(failed.view), (std::vector<std::string>{"Проверить"}));
}

// "Проверить" reads where the last request's operation stands in the
// journal and says that, repeating nothing: a consent still awaited is asked
// again, a request since carried out says so, one whose outcome is not
// known stays so.
TEST_F(ComputerPlaceTest, ACheckReadsWhereTheLastRequestStandsAndRepeatsNothing) {
  // Dispatches the step directly and returns the node's answer, so the test can see a refusal that
  // no button on a screen would lead to.
  const auto check = [this](const steps::CheckComputer& c) {
    return node_->dispatch_session_action(computer_step(c));
  };
  // Before any request there is nothing to check, and a check made up by the caller is refused as
  // stale instead of being matched to something.
  EXPECT_EQ(computer().last_request_check(), std::nullopt);
  EXPECT_EQ(check(steps::CheckComputer{}), Answer(std::unexpected(wire::Refusal::Stale)));

  const kova::testkit::TempDir desktop;
  std::filesystem::create_directories(desktop.path() / "applications");
  // The stream is a temporary, closed at the end of the statement, so the entry is fully written
  // before the node looks for it.
  std::ofstream(desktop.path() / "applications" / "telegram.desktop")
      << "[Desktop Entry]\nType=Application\nName=Telegram\nExec=/bin/true\n";
  const kova::testkit::ScopedEnv data_home("XDG_DATA_HOME", desktop.path().string());
  // The folder "none" is not created. Together with the data home above, this leaves the one entry
  // written here, whatever is installed on the machine running the test.
  const kova::testkit::ScopedEnv data_dirs("XDG_DATA_DIRS", (desktop.path() / "none").string());
  const Show quit = say("закрой телеграм");
  ASSERT_EQ(quit.view.line.text, "Операция ждёт согласия.");
  // Kept for the whole test: valid while the quit is the last request, and used at the end to show
  // that it has gone stale.
  const std::optional<steps::CheckComputer> quitting = computer().last_request_check();
  ASSERT_TRUE(quitting);
  ASSERT_TRUE(check(*quitting));
  const Show waiting = settled();
  EXPECT_EQ(waiting.view.line.text, "Операция ждёт согласия.");
  // The consent is asked again with the same buttons, and the line after this confirms that asking
  // again carried nothing out.
  EXPECT_EQ(action_verbs(waiting.view), action_verbs(quit.view));
  EXPECT_TRUE(machine_->calls().empty());
  const wire::Line quitted{"Закрыл «Telegram».", wire::Mark::Done};
  // Consent is given on the screen brought back by the check, which shows that it is a working
  // question and not just a copy of the text.
  EXPECT_EQ(act(waiting, "Закрыть").view.line, quitted);
  // The same check is still accepted after the operation has ended, as no other request was made
  // since; it now reports the result, and the call list still holds a single quit.
  ASSERT_TRUE(check(*quitting));
  EXPECT_EQ(settled().view.line, quitted);
  EXPECT_EQ(machine_->calls(), (std::vector<std::string>{"quit Telegram"}));

  machine_->answer(os::native::NativeStatus::Unknown);
  const Show unsure = act(open(), "Звук");
  ASSERT_EQ(unsure.view.line.mark, wire::Mark::Unknown);
  const Show checked = act(unsure, "Проверить");
  EXPECT_EQ(checked.view.line,
            (wire::Line{"Не знаю, получилось ли. Сам повторять не буду.", wire::Mark::Unknown}));
  EXPECT_EQ(action_verbs(checked.view), (std::vector<std::string>{"Проверить"}));
  // Two calls in all: the quit and the mute. A check that repeated the request would make it
  // three.
  EXPECT_EQ(machine_->calls().size(), 2u) << "the mute is not sent again";
  // The same after a consent whose outcome could not tell.
  const Show unsure_quit = act(say("закрой телеграм"), "Закрыть");
  ASSERT_EQ(unsure_quit.view.line.mark, wire::Mark::Unknown);
  EXPECT_EQ(act(unsure_quit, "Проверить").view.line.mark, wire::Mark::Unknown);
  // The second quit is the third call. The check after it adds none, though the outcome is as
  // unknown as before.
  EXPECT_EQ(machine_->calls().size(), 3u) << "the quit is not sent again";
  // A check of an earlier request is stale once another was made.
  EXPECT_EQ(check(*quitting), Answer(std::unexpected(wire::Refusal::Stale)));
}

// Runs the whole path twice, with do-not-disturb off and then on beforehand: form, review, start,
// stop. The state to restore is taken at the review and travels with the start.
TEST_F(ComputerPlaceTest, AFocusPutsDoNotDisturbBackAsItWas) {
  for (const bool before : {false, true}) {
    *dnd_ = before;
    // The scripted machine does not write back to dnd_, so what is read here is what the loop set,
    // not what the previous round asked for.
    const Show form = act(open(), "Фокус");
    EXPECT_EQ(form.view.line.text, "Сколько минут фокуса?");
    ASSERT_TRUE(fill("computer.focus.0", "25"));
    const Show review = act(form, "Проверить");
    EXPECT_EQ(std::get<types::Change>(review.view.body->v).before,
              before ? "Не беспокоить · включён" : "Не беспокоить · выключен");
    const Show running = act(review, "Начать фокус");
    EXPECT_EQ(running.view.line.text, "Идёт фокус · 25 мин");
    EXPECT_TRUE(computer().focus().running);
    const Show stopped = act(running, "Стоп");
    EXPECT_EQ(stopped.view.line, (wire::Line{"Не беспокоить включил", wire::Mark::Done}));
    EXPECT_FALSE(computer().focus().running);
  }
  // Each round gives two calls, one at the start and one at the stop. The first round goes on and
  // then off, as it was off before; the second goes on and on, because ending a focus must not
  // turn off what the user already had on.
  EXPECT_EQ(machine_->calls(), (std::vector<std::string>{"setting 6 on", "setting 6 off",
                                                         "setting 6 on", "setting 6 on"}));
}

// The same recognition serves commands, applications and plain talk, so the test also checks what
// must not reach the machine.
TEST_F(ComputerPlaceTest, DeviceCommandsTypedOrSaidAreCarriedOut) {
  EXPECT_EQ(say("Следующий трек").view.line,
            (wire::Line{"Медиаклавишу отправил.", wire::Mark::Done}));
  // Outer spaces do not matter, and a switch named outright is set at once, without the review
  // that its row on the screen opens.
  EXPECT_EQ(say("  включи режим не беспокоить ").view.line,
            (wire::Line{"Не беспокоить включил", wire::Mark::Done}));
  // Said outright, the lock needs no second word.
  EXPECT_EQ(say("заблокируй экран").view.line,
            (wire::Line{"Запрос системе отправил.", wire::Mark::Done}));
  // An application is quit only when a desktop entry of that name is there.
  const kova::testkit::TempDir desktop;
  std::filesystem::create_directories(desktop.path() / "applications");
  // The name in the entry is Latin while the command says it in Cyrillic; the match has to bridge
  // the two, and the recorded call uses the entry's spelling.
  std::ofstream(desktop.path() / "applications" / "telegram.desktop")
      << "[Desktop Entry]\nType=Application\nName=Telegram\nExec=/bin/true\n";
  const kova::testkit::ScopedEnv data_home("XDG_DATA_HOME", desktop.path().string());
  const kova::testkit::ScopedEnv data_dirs("XDG_DATA_DIRS", (desktop.path() / "none").string());
  // Quitting waits for the user's word.
  const Show quit = say("закрой телеграм");
  EXPECT_EQ(quit.view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(act(quit, "Закрыть").view.line, (wire::Line{"Закрыл «Telegram».", wire::Mark::Done}));
  // The list fixes the order too. The quit appears only after its button was pressed, while the
  // other three went out on the words alone.
  EXPECT_EQ(machine_->calls(),
            (std::vector<std::string>{"media 2", "setting 6 on", "lock", "quit Telegram"}));

  // An application that is not there, and what is no device command at all.
  EXPECT_EQ(say("открой блокнот").view.line,
            (wire::Line{"Не понял, что сделать с компьютером.", wire::Mark::Failed}));
  // "закрой" alone keeps the intake's answer; talk goes on to the
  // conversation, which has no model here.
  EXPECT_EQ(say("закрой").view.line.text, "Здесь этого пока не умею.");
  EXPECT_EQ(say("как думаешь, пойдёт дождь").view.line.text,
            "Ответ модели недоступен. Запрос сохранён; действие не выполнялось.");
  // Still the four calls from before: neither the unknown application, the bare verb nor the talk
  // sent anything to the machine.
  EXPECT_EQ(machine_->calls().size(), 4U);
}

// An operation must be traceable to the recognition that caused it, so the journal is read
// directly: its row is found by the intent id and must carry the time of recognition, not of
// execution.
TEST_F(ComputerPlaceTest, ARecognisedCommandIsPlannedUnderItsIntentAndItsTimeOfRecognition) {
  // Recognised a while before it is carried out, as when the recognition's
  // job came back late.
  const contracts::Timestamp recognised_at = *contracts::Timestamp::from_unix_millis(
      host_effects::canonical_host_now().seconds() * 1000 - 2'500);
  // A fresh id, so the journal query below can match only the operation made by this test.
  const contracts::Uuid intent_id = contracts::Uuid::new_v4();
  // Dispatches the recognised command with its stamp, leaving out the recognition itself, so the
  // id and the time are known to the test.
  ASSERT_TRUE(
      node_->dispatch_session_action(computer_step(steps::CarryOut{node_skills::native::Media{
          .action = m::MediaAction::Next,
          .stamp = {.intent_id = intent_id, .recognised_at = recognised_at}}})));
  EXPECT_EQ(settled().view.line, (wire::Line{"Медиаклавишу отправил.", wire::Mark::Done}));

  // Opens the node's own database file; the request has settled by now, so its row is expected to
  // be there.
  auto db = sql::Connection::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(db.has_value());
  auto row =
      db->prepare("SELECT operation_id, plan_json FROM operation_journal WHERE intent_id = ?1");
  ASSERT_TRUE(row.has_value());
  ASSERT_TRUE(row->bind(intent_id.to_string()).has_value());
  const auto step = row->step();
  // Two failures are told apart from success: the query could not run, or it ran and found no row.
  ASSERT_TRUE(step.has_value() && *step) << "no operation under the recognised intent";
  // The operation id is derived from the intent id, not drawn at random, which is why the test can
  // compute it again. Carrying out the same intent once more would lead to the same operation id.
  EXPECT_EQ(row->column_text(0).value(),
            host_effects::derived_id(intent_id, "operation").to_string());
  const std::string plan = row->column_text(1).value();
  // The plan is searched as text, so this relies on the key's spelling and on there being no space
  // after the colon. The time is written by the same formatter to match its digits.
  const std::string planned_at =
      "\"plannedAt\":\"" +
      contracts::format_timestamp(recognised_at, contracts::TimestampForm::Automatic) + "\"";
  // The recognition time lies at least 2.5 seconds back, so a plan stamped with the current time
  // would not contain this text.
  EXPECT_NE(plan.find(planned_at), std::string::npos) << plan;
}

}  // namespace computer_place_test
}  // namespace kova::node_host::testing

namespace kova::place_computer {
namespace computer_role_names_test {

// An empty role and one that is not in the table both get the general word for an element, so a
// row always has a readable name and a toolkit's new role does not leak onto the screen.
TEST(ComputerElementRoles, RolesAreNamedInRussian) {
  struct Case {
    const char* role;
    const char* name;
  };
  const Case cases[] = {
      {"push button", "кнопка"},    {"text", "текст"},  {"check box", "флажок"},
      {"menu item", "пункт меню"},  {"link", "ссылка"}, {"", "элемент"},
      {"some new role", "элемент"},
  };
  for (const Case& c : cases) EXPECT_EQ(element_role_name(c.role), c.name) << c.role;
}

}  // namespace computer_role_names_test
}  // namespace kova::place_computer
