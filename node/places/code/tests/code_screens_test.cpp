// The code screens through a real scene host and node on a real store file:
// the empty task list, a queued worktree whose task screen follows, a
// worktree's changes whose acceptance is queued, a terminal opened from the
// screens that takes what the user types, and its close; in process, tables
// of the task screen by phase (ladder, line, actions), of the changes,
// worktrees and terminal screens' lines, and the kept terminal output.
#include "kova/session/code_screens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "kova/os/process.h"
#include "kova/os/terminal/terminal_registry.h"
#include "kova/place_code/place.h"
#include "kova/store/admission.h"
#include "kova/testkit/scoped_env.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace code_screens_test {

using namespace std::chrono_literals;
using Show = wire::Event::Show;
namespace ca = session::code_action;
namespace coding = contracts::coding;

// Drives the screens the way a user does: a test dispatches an action or presses an offered one,
// waits until the node has settled and checks the screen that came back.
class CodeScreens : public NodeScreensTest {
 protected:
  // The node's workers read the environment: it is set before the node
  // starts and put back only after the node has stopped.
  void TearDown() override { node_.reset(); }

  // Together with HOME below this keeps the machine's own git settings out of the tests. These
  // members are destroyed before the base class and its `node_`, so `TearDown` has to drop the
  // node first.
  const testkit::ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
  const testkit::ScopedEnv home_{"HOME", dir_.path().string()};

  // Dispatches one code action and returns the screen left once the node has settled. The workers
  // run on their own, so reading a screen without that wait could give the previous one.
  Show code(session::CodeAction action) {
    EXPECT_TRUE(node_->dispatch_session_action(session::action::Code{std::move(action)}));
    return settled();
  }
  // The node's code place.
  [[nodiscard]] place_code::CodePlace& place() const {
    // The cast gives null both when no place has that name and when it is of another type. The
    // method returns a reference, so it throws in either case.
    auto* place = dynamic_cast<place_code::CodePlace*>(node_->find_place(place_code::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no code place");
    return *place;
  }
};

// Goes from the empty list to a list of one; both lists come from the same action.
TEST_F(CodeScreens, AnEmptyStoreListsNoTasksAndAQueuedWorktreeShowsItsTask) {
  const Show empty = code(ca::ShowTasks{});
  EXPECT_EQ(empty.view.caption, "Код");
  EXPECT_EQ(empty.view.line.text, session::kNoCodeTasks);
  // The whole list is compared, so an empty store may offer nothing besides the refresh.
  EXPECT_EQ(action_verbs(empty.view), std::vector<std::string>{"Обновить"});

  const std::filesystem::path repo = dir_.path() / "proj";
  // A plain folder and not a git repository. The checks below look at the task's name alone, so it
  // does not matter how far a worker gets with it.
  std::filesystem::create_directories(repo);
  const Show task = code(ca::Run{coding::Intent{coding::CreateWorktreeIntent{
      contracts::Uuid::new_v4(), *coding::WorkspacePath::try_new(repo.string()),
      *coding::CodingName::try_new("fix-login"), std::nullopt}}});
  // The answer to a queued run is the screen of its task, named after the worktree.
  EXPECT_EQ(task.view.name, "fix-login");
  const Show listed = code(ca::ShowTasks{});
  ASSERT_EQ(listed.view.rows.size(), 1U);
  EXPECT_EQ(listed.view.rows[0].title, "fix-login");
  EXPECT_EQ(listed.view.line.text, session::kCodeTasksLine);
}

// Starts from a stored checkpoint with no queue task, so the one row of the list has to come from
// the checkpoint.
TEST_F(CodeScreens, ACheckpointIsListedAndComesBackContinuedWithANewTerminal) {
  const std::filesystem::path repo = dir_.path() / "proj";
  std::filesystem::create_directories(repo);
  // A second handle on the node's store file.
  auto store = store::admission::open(dir_.file("kova.sqlite3"));
  ASSERT_TRUE(store.has_value());
  // Stored behind the node's back; the node finds it when it next reads the list from the same
  // file. 0 is the revision before the first save.
  ASSERT_TRUE(
      store->save_coding(std::string(64, 'c'), 0,
                         coding::Checkpoint{.version = coding::kCheckpointVersion,
                                            .revision = 1,
                                            .goal = "Почини вход",
                                            .repo = *coding::WorkspacePath::try_new(repo.string()),
                                            .name = *coding::CodingName::try_new("fix-login"),
                                            .phase = coding::CheckpointPhase::Stopped,
                                            .steps = 3,
                                            .pending = std::nullopt,
                                            .messages = {}}));
  const Show listed = code(ca::ShowTasks{});
  ASSERT_EQ(listed.view.rows.size(), 1U);
  // The row shows the stage in words and the step count as text, here Stopped and 3.
  EXPECT_EQ(listed.view.rows[0].detail, "Остановлена");
  EXPECT_EQ(listed.view.rows[0].meta, "3");

  // The row is titled by the checkpoint's goal, so the goal is what opens it.
  const Show shown = act(listed, "Почини вход");
  EXPECT_EQ(shown.view.caption, "proj");
  EXPECT_EQ(shown.view.name, "fix-login");
  const std::vector<std::string> rows{"Изменения", "Рабочие копии", "Терминал"};
  // ASSERT, because the loop below indexes both lists by the same number.
  ASSERT_EQ(shown.view.rows.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(shown.view.rows[i].title, rows[i]);

  // Pressing the action answers with the same screen and a new line, and the action stays on offer
  // so it can be pressed again.
  const Show continued = act(shown, "Запустить");
  EXPECT_EQ(continued.view.line.text, "Продолжил задачу.");
  EXPECT_EQ(continued.view.line.mark, wire::Mark::Done);
  EXPECT_EQ(action_verbs(continued.view), std::vector<std::string>{"Запустить"});
}

// Needs a real repository, as the diff and the candidate are both read from git.
TEST_F(CodeScreens, AWorktreesChangesOfferTheirAcceptanceWhichIsQueued) {
  const std::filesystem::path repo = dir_.path() / "proj";
  std::filesystem::create_directories(repo);
  // An empty first commit on main, then a worktree whose branch adds b.txt in a second commit, so
  // that there is a difference to show. The names are passed with -c because the temporary HOME
  // has no git settings. The && chain makes a failed step fail the whole command.
  const std::string git = "cd '" + repo.string() +
                          "' && { git init -q -b main . && git -c user.name=T -c user.email=t@e "
                          "commit -q --allow-empty -m first && git worktree add -q -b fix-login "
                          ".kova/worktrees/fix-login && cd .kova/worktrees/fix-login && echo new > "
                          "b.txt && git add b.txt && git -c user.name=T -c user.email=t@e commit "
                          "-q -m second ; } >/dev/null 2>&1";
  ASSERT_EQ(std::system(git.c_str()), 0);

  const Show worktrees = code(ca::Worktrees{repo.string()});
  EXPECT_EQ(worktrees.view.name, "Рабочие копии");
  // One row only: the repository's main checkout is not listed among its worktrees.
  ASSERT_EQ(worktrees.view.rows.size(), 1U);
  EXPECT_EQ(worktrees.view.rows[0].title, "fix-login");

  const Show changes = code(ca::Changes{repo.string(), "fix-login"});
  EXPECT_EQ(changes.view.caption, "proj");
  EXPECT_EQ(changes.view.line.text, "Правки рабочей копии.");
  ASSERT_TRUE(changes.view.body.has_value());
  // Looks for the file's name only, so the test does not hang on the rest of the diff's text.
  EXPECT_NE(std::get<std::string>(changes.view.body->v).find("b.txt"), std::string::npos);
  // The acceptance is on offer because git yielded a candidate; the table test further down has
  // rows without one.
  EXPECT_EQ(action_verbs(changes.view), std::vector<std::string>{"Принять"});

  // The acceptance is queued; its task's screen follows.
  const Show accepted = act(changes, "Принять");
  EXPECT_EQ(accepted.view.name, "fix-login");
  // The same actions as the table of phases gives a task in Planning at normal priority.
  EXPECT_EQ(action_verbs(accepted.view),
            (std::vector<std::string>{"Изменения", "Повысить", "Отменить"}));
  const Show listed = code(ca::ShowTasks{});
  ASSERT_EQ(listed.view.rows.size(), 1U);
  // The queue workers may have claimed it meanwhile; the row is there either way.
  EXPECT_EQ(listed.view.rows[0].title, "fix-login");
}

// Follows one shell from opening to close. Text reaches it in two ways, typed as a message and
// sent as a `TerminalInput` action.
TEST_F(CodeScreens, ATerminalOpenedFromTheScreensTakesTypedLinesUntilClosed) {
  // Set before the terminal opens, since that is when the program is started.
  os::set_tool_program(os::terminal::kZshProgram, "/bin/sh");
  const std::filesystem::path root = dir_.path() / "proj";
  std::filesystem::create_directories(root);
  Show shown = code(ca::Run{coding::Intent{coding::OpenTerminalIntent{
      contracts::Uuid::new_v4(), *coding::WorkspacePath::try_new(root.string())}}});
  EXPECT_EQ(shown.view.caption, "Терминал");
  EXPECT_EQ(shown.view.name, "proj");
  // The place remembers the session it follows, which is how a typed message without any session
  // id finds its shell.
  ASSERT_TRUE(place().followed_terminal().has_value());
  EXPECT_EQ(shown.view.line.text, "Терминал работает, команды — в поле ввода.");
  EXPECT_EQ(action_verbs(shown.view), (std::vector<std::string>{"Стоп", "Обновить"}));

  // Typed text goes to the shell, not to the command understanding, as a
  // thinking job that "stop" may withdraw.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "echo kova-$((40+2))"}}));
  // One poll without waiting, to catch the working event before the job is over.
  std::vector<wire::Event> events;
  node_->poll(events);
  // The working line takes the job as it is sent; a read of the shell's
  // output may follow within the same poll.
  std::optional<std::string> stage;
  for (wire::Event& event : events) {
    // `!stage` keeps the first active stage only, so the later read of the output cannot replace
    // the one being tested.
    if (const auto* working = std::get_if<wire::Event::Working>(&event.v);
        working && working->active && !stage) {
      stage = working->stage;
    }
    if (auto* show = std::get_if<Show>(&event.v)) shown = std::move(*show);
  }
  EXPECT_EQ(stage, "Думаю");
  // If nothing more arrives, the last screen from the poll stays the current one.
  if (std::optional<Show> later = settle()) shown = *std::move(later);
  // The shell prints in its own time, so the screen is refreshed until the text appears, with up
  // to 200 pauses of 10 ms, about two seconds. "kova-42" can only come from the shell working out
  // 40+2, as the typed line does not contain it.
  for (int i = 0; i < 200; ++i) {
    const auto* text = shown.view.body ? std::get_if<std::string>(&shown.view.body->v) : nullptr;
    if (text != nullptr && text->find("kova-42") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
    shown = act(shown, "Обновить");
  }
  ASSERT_TRUE(shown.view.body.has_value());
  EXPECT_NE(std::get<std::string>(shown.view.body->v).find("kova-42"), std::string::npos);
  // A line of 4,096 bytes is refused.
  EXPECT_EQ(node_->send(wire::Request{wire::Request::Say{.text = std::string(4096, 'x')}}),
            std::unexpected(wire::Refusal::Stale));

  // «стоп» on the terminal screen stops what runs, the line just sent to
  // the shell among it, and is not itself written to the shell.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "echo kova-before"}}));
  // Sent without a poll in between, so the echo just before it still counts as running work.
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "стоп"}}));
  const Show stopped = settled();
  EXPECT_EQ(stopped.view.line.text, "Остановился.");
  // Stopping the work leaves the terminal open and followed; only the close further down ends
  // that.
  const std::optional<contracts::TerminalSessionId> session = place().followed_terminal();
  ASSERT_TRUE(session.has_value());
  // The sum is now 43, so output left from the earlier 42 cannot satisfy the loop below.
  shown = code(ca::TerminalInput{*session, "echo kova-$((40+3))"});
  for (int i = 0; i < 200; ++i) {
    const auto* text = shown.view.body ? std::get_if<std::string>(&shown.view.body->v) : nullptr;
    if (text != nullptr && text->find("kova-43") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
    shown = act(shown, "Обновить");
  }
  ASSERT_TRUE(shown.view.body.has_value());
  // Refers into `shown`, which is not assigned again after this point.
  const std::string& output = std::get<std::string>(shown.view.body->v);
  EXPECT_NE(output.find("kova-43"), std::string::npos);
  // Had the word been written to the shell as a command, it would be expected to show up in the
  // output, at least in an error message.
  EXPECT_EQ(output.find("стоп"), std::string::npos);

  // The button closes the session, unlike the same word typed as a message, which only stopped the
  // work. The answer is a bare acknowledgement and the place follows no terminal any more.
  const Show closed = act(shown, "Стоп");
  EXPECT_EQ(closed.view.kind, wire::NodeView::Kind::Ack);
  EXPECT_FALSE(place().followed_terminal().has_value());
  os::set_tool_program(os::terminal::kZshProgram, "");
}

// Offers into `offered`, numbering the ids.
session::OfferAction offering_into(std::vector<session::SessionAction>& offered) {
  // Holds `offered` by reference, so the vector must outlive the returned function. Ids follow its
  // size: after a clear, numbering starts at "code.a1" again.
  return [&offered](session::SessionAction a) {
    offered.push_back(std::move(a));
    return *types::ActionId::try_from("code.a" + std::to_string(offered.size()));
  };
}

// A status whose confirmation is in `state`.
contracts::OperationStatusProjection awaiting(const contracts::Uuid& intent,
                                              contracts::ConfirmationStatus state) {
  // Only the confirmation's own status varies with `state`; the operation stays
  // AwaitingConfirmation even when that status is Expired.
  contracts::PendingOperation pending;
  pending.intent_id = intent;
  pending.operation_id = contracts::Uuid::new_v4();
  pending.capability = contracts::Capability::CodeWorktreeRemove;
  pending.state = contracts::OperationState::AwaitingConfirmation;
  // The descriptor repeats the operation's id, because a decision names both ids and the test
  // compares them with this status.
  pending.confirmation = contracts::ConfirmationProjection{
      .descriptor = {.confirmation_id = contracts::Uuid::new_v4(),
                     .operation_id = pending.operation_id,
                     .plan_id = contracts::Uuid::new_v4(),
                     .capability = pending.capability,
                     .risk = contracts::RiskClass::LocalIrreversible,
                     .requested_at = {},
                     .expires_at = {},
                     .prompt = contracts::ConfirmationPrompt::ApprovePlannedOperation},
      .status = state};
  return {pending};
}

// Builds each task by hand, without store or node, so that phases which pass quickly in a running
// node can be checked one by one.
TEST(CodeTaskScreen, LadderLineAndActionsFollowThePhase) {
  std::vector<session::SessionAction> offered;
  const session::OfferAction offer = offering_into(offered);
  const contracts::Uuid id = contracts::Uuid::new_v4();
  const coding::Intent removal{coding::RemoveWorktreeIntent{
      id, *coding::WorkspacePath::try_new("/src/proj"), *coding::CodingName::try_new("w")}};
  using P = coding::QueuePhase;
  using R = coding::QueuePriority;
  using S = contracts::ConfirmationStatus;
  // A row sets what the screen depends on; `verbs` must match in full and in order.
  struct Case {
    P phase;
    R priority;
    bool cancel_requested;
    std::optional<S> confirmation;  // the status's, when it awaits one
    bool decided;
    std::vector<std::string> verbs;
    std::string line;  // empty: none
  };
  const std::string working = std::string(session::kCodeTasksLine);
  const std::string consent = "Задача ждёт согласия.";
  // Neighbouring rows differ in few fields to show what each one does. High priority loses the
  // raise, a decision already made or an expired confirmation loses the consent, a requested
  // cancel loses the stop, and an interrupted task offers no consent although its status still
  // awaits one.
  const Case cases[] = {
      {P::Planning, R::Normal, false, {}, false, {"Изменения", "Повысить", "Отменить"}, ""},
      {P::Planning,
       R::Low,
       false,
       S::Awaiting,
       false,
       {"Изменения", "Подтвердить", "Повысить", "Отменить"},
       consent},
      {P::Review,
       R::High,
       false,
       S::Awaiting,
       false,
       {"Изменения", "Подтвердить", "Отменить"},
       consent},
      {P::Review, R::High, false, S::Awaiting, true, {"Изменения", "Отменить"}, ""},
      {P::Review, R::Normal, false, S::Expired, false, {"Изменения", "Повысить", "Отменить"}, ""},
      {P::Queued, R::Normal, false, {}, true, {"Изменения", "Стоп"}, working},
      {P::Running, R::Normal, false, {}, false, {"Изменения", "Стоп"}, working},
      {P::Running,
       R::Normal,
       true,
       {},
       false,
       {"Изменения"},
       "Остановку попросил, задача ещё работает."},
      {P::Finished, R::Normal, false, {}, false, {"Изменения"}, ""},
      {P::Interrupted, R::Normal, false, S::Awaiting, false, {"Изменения"}, ""},
      {P::Cancelled, R::Normal, true, {}, false, {"Изменения"}, ""},
  };
  for (const Case& c : cases) {
    // The phase, priority and confirmation as numbers, with -1 for no confirmation.
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.phase) << " " << static_cast<int>(c.priority) << " "
                 << (c.confirmation ? static_cast<int>(*c.confirmation) : -1));
    coding::Task task{.revision = 1,
                      .intent = removal,
                      .workspace = "/src/proj",
                      .priority = c.priority,
                      .phase = c.phase,
                      .decision = std::nullopt,
                      .status = std::nullopt,
                      .cancel_requested = c.cancel_requested};
    // Set before the decision below, which copies its ids from this status.
    if (c.confirmation) task.status = awaiting(id, *c.confirmation);
    if (c.decided) {
      // The queued row is decided but has no status, so it takes an empty descriptor. The
      // conditional yields a temporary copy, and the const reference keeps it alive to the end of
      // the block.
      const auto& descriptor = task.status ? task.status->confirmation()->descriptor
                                           : contracts::ConfirmationDescriptor{};
      task.decision = contracts::ConfirmationIntent{
          contracts::ConfirmIntent{descriptor.confirmation_id, descriptor.operation_id}};
    }
    // Restarts the list for each row, so that `offered.at(1)` below means this row's second
    // action.
    offered.clear();
    const wire::NodeView view = session::coding_task_view(task, offer);
    EXPECT_EQ(view.name, "w");
    EXPECT_EQ(action_verbs(view), c.verbs);
    EXPECT_EQ(view.line.text, c.line);
    // The stage ladder only while the task waits for a worker or runs.
    const bool ladder = c.phase == P::Queued || c.phase == P::Running;
    EXPECT_EQ(view.kind, ladder ? wire::NodeView::Kind::Process : wire::NodeView::Kind::Object);
    EXPECT_EQ(view.body.has_value(), ladder);
    // Guards the index below: with fewer than two facts the unsigned subtraction would wrap round.
    ASSERT_GE(view.facts.size(), 2U);
    // Priority and phase are the last two facts, so they are counted from the end whatever comes
    // before them.
    EXPECT_EQ(view.facts[view.facts.size() - 2].value, session::queue_priority_label(c.priority));
    EXPECT_EQ(view.facts.back().value, session::queue_phase_label(c.phase));
    // "Подтвердить" decides the status's own confirmation.
    if (c.line == consent) {
      // Offers are made in the order of the verbs: index 0 is the changes, index 1 the consent.
      const auto& decide = std::get<session::code_action::Decide>(
          std::get<session::action::Code>(offered.at(1)).action);
      EXPECT_EQ(decide.decision.confirmation_id(),
                task.status->confirmation()->descriptor.confirmation_id);
      EXPECT_EQ(decide.decision.operation_id(), task.status->operation_id());
    }
  }
}

// Feeds the screen functions hand-made answers, to reach states that are awkward to produce with a
// real repository or shell.
TEST(CodeScreensOfAnswers, ChangesWorktreesAndTerminalLines) {
  std::vector<session::SessionAction> offered;
  const session::OfferAction offer = offering_into(offered);
  const coding::CodeCandidate candidate{std::string(40, 'a'), std::string(40, 'b'),
                                        std::string(40, 'c'), std::string(40, 'd'),
                                        "refs/heads/main"};
  const contracts::Uuid accept = contracts::Uuid::new_v4();
  struct Changes {
    std::string diff;
    bool truncated;
    bool candidate;
    std::string line;
    std::vector<std::string> verbs;
  };
  // The second and third rows have the same text, so their different lines come from the truncated
  // flag alone. The acceptance appears only where a candidate is given.
  const Changes changes[] = {
      {"", false, false, "Правок нет.", {}},
      {"+a\n", false, false, "Правки рабочей копии.", {}},
      {"+a\n", true, true, "Правки длинные, показана часть.", {"Принять"}},
  };
  for (const Changes& c : changes) {
    SCOPED_TRACE(c.line);
    const wire::NodeView view = session::changes_screen(
        "/src/proj", "fix-login", c.diff, c.truncated,
        c.candidate ? std::optional(candidate) : std::nullopt, accept, offer);
    EXPECT_EQ(view.caption, "proj");
    EXPECT_EQ(view.name, "fix-login");
    EXPECT_EQ(view.line.text, c.line);
    // An empty diff gives no body at all, not an empty one.
    EXPECT_EQ(view.body.has_value(), !c.diff.empty());
    EXPECT_EQ(action_verbs(view), c.verbs);
  }

  std::vector<session::WorktreeShown> sixteen;
  for (int i = 0; i < 16; ++i) {
    sixteen.push_back({"w" + std::to_string(i), "/src/proj/.kova/worktrees/w" + std::to_string(i)});
  }
  // Capitals and an underscore break the name rule, so this one row is listed but has nothing to
  // open.
  sixteen[3].name = "Fix_Me";
  struct Listing {
    std::vector<session::WorktreeShown> entries;
    bool partial;
    std::string line;
  };
  // The partial line follows the flag passed in; here it is paired with a list of sixteen.
  const Listing listings[] = {
      {{}, false, "Рабочих копий нет."},
      {{sixteen[0]}, false, "Рабочие копии репозитория."},
      {sixteen, true, "Показана часть списка."},
  };
  for (const Listing& l : listings) {
    SCOPED_TRACE(l.line);
    const wire::NodeView view = session::worktrees_screen("/src/proj", l.entries, l.partial, offer);
    EXPECT_EQ(view.name, "Рабочие копии");
    EXPECT_EQ(view.line.text, l.line);
    // The loop below indexes rows and entries together, so their sizes must agree first.
    ASSERT_EQ(view.rows.size(), l.entries.size());
    for (std::size_t i = 0; i < view.rows.size(); ++i) {
      EXPECT_EQ(view.rows[i].detail, l.entries[i].path);
      // A name the worktree rule refuses opens nothing.
      EXPECT_EQ(view.rows[i].open.has_value(), l.entries[i].name != "Fix_Me") << i;
    }
  }

  // `shown` is empty until the first output has been read.
  struct Terminal {
    std::optional<session::TerminalShown> shown;
    std::string line;
    std::vector<std::string> verbs;
    bool part_shown;
  };
  session::TerminalShown exited{.output = "ok\n", .cursor = 3, .exit_code = 2, .exited = true};
  session::TerminalShown unknown_exit = exited;
  // Still exited, but with no code to show, so the line must say so and not print a number.
  unknown_exit.exit_code.reset();
  unknown_exit.truncated = true;
  // Without output the screen still offers the stop, while a shell that has exited offers a close
  // instead.
  const Terminal terminals[] = {
      {std::nullopt, "Открываю терминал…", {"Стоп"}, false},
      {exited, "Код выхода 2", {"Закрыть"}, false},
      {unknown_exit, "Код выхода неизвестен.", {"Закрыть"}, true},
  };
  for (const Terminal& t : terminals) {
    SCOPED_TRACE(t.line);
    const wire::NodeView view = session::terminal_screen(
        "/home/u/proj", contracts::TerminalSessionId{contracts::Uuid::new_v4()},
        contracts::Uuid::new_v4(), t.shown, offer);
    EXPECT_EQ(view.name, "proj");
    EXPECT_EQ(view.line.text, t.line);
    EXPECT_EQ(action_verbs(view), t.verbs);
    // Tests for emptiness first, as only the truncated row is sure to have a fact to read.
    EXPECT_EQ(!view.facts.empty() && view.facts[0].value == "показана часть", t.part_shown);
  }
}

// Two calls on the same buffer: the first must only repair it, the second must also cut it.
TEST(CodeTerminalOutput, KeepsWholeCharactersOfTheLast16KiB) {
  session::TerminalShown shown;
  // 0xFF never occurs in UTF-8, so it is replaced by the three bytes of U+FFFD. The result is
  // false because nothing was dropped.
  EXPECT_FALSE(session::append_terminal_output(shown, "ок\xff"));
  EXPECT_EQ(shown.output, "ок\xEF\xBF\xBD");
  std::string long_run;
  for (int i = 0; i < 10'000; ++i) long_run += "я";  // two bytes each
  // 7 bytes are kept from the first call, and 1 + 20,000 are added. That is 20,008 in all and over
  // 16 KiB, so the front is cut and the result is true.
  EXPECT_TRUE(session::append_terminal_output(shown, "x" + long_run));
  // At most, not exactly: a cut that would split a character has to drop the rest of it too.
  EXPECT_LE(shown.output.size(), session::kTerminalKeptBytes);
  // A byte inside a two-byte character has 10 as its top bits and would give 0x80 here. 0xC0 means
  // that the kept text starts at the first byte of a character.
  EXPECT_EQ(static_cast<unsigned char>(shown.output[0]) & 0xC0, 0xC0);
  // A slash at the end does not count as an empty last part, and the root, which has no last part,
  // is shown as it is.
  EXPECT_EQ(session::path_caption("/src/proj/"), "proj");
  EXPECT_EQ(session::path_caption("/"), "/");
}

// The code action a row's offer carried (the offers are numbered from 1).
const session::CodeAction& offered_code(const std::vector<session::SessionAction>& offered,
                                        const types::ActionText& id) {
  const std::string number = id.value().substr(std::string_view("code.a").size());
  return std::get<session::action::Code>(offered.at(std::stoul(number) - 1)).action;
}

// All rows share workspace and worktree name, so only the key, goal, stage and steps can tell them
// apart.
TEST(CodeTaskRows, EachCheckpointShowsItsGoalStageAndStepsAndOpensItself) {
  using Stage = coding::CheckpointPhase;
  struct Case {
    Stage stage;
    std::uint32_t steps;
    std::string label;
  };
  // The last count is the largest 32-bit unsigned value; read as signed it would be shown as -1.
  const Case cases[] = {
      {Stage::Ready, 0, "Готова"},
      {Stage::ToolPrepared, 1, "Инструмент готов"},
      {Stage::AwaitingReview, 12, "Ждёт решения"},
      {Stage::Stopped, 3, "Остановлена"},
      {Stage::Blocked, 4294967295U, "Заблокирована"},
  };
  std::vector<session::CheckpointSummary> checkpoints;
  for (const Case& c : cases) {
    // The size is read before the row is added, so the keys run from "k0" to "k4".
    checkpoints.push_back({.key = "k" + std::to_string(checkpoints.size()),
                           .workspace = "/src/proj",
                           .name = "w",
                           .goal = "Цель " + std::string(c.label),
                           .steps = c.steps,
                           .stage = c.stage});
  }
  std::vector<session::SessionAction> offered;
  const std::vector<types::Row> rows = session::code_task_rows(checkpoints, offering_into(offered));
  // Both sizes are checked before the loop indexes them; equal counts also mean one offer for each
  // row.
  ASSERT_EQ(rows.size(), std::size(cases));
  ASSERT_EQ(offered.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(rows[i].title, "Цель " + cases[i].label);
    EXPECT_EQ(rows[i].detail, cases[i].label);
    EXPECT_EQ(rows[i].meta, std::to_string(cases[i].steps));
    EXPECT_EQ(rows[i].mark, types::RowMark::None);
    EXPECT_FALSE(rows[i].check.has_value());
    EXPECT_FALSE(rows[i].icon.has_value());
    ASSERT_TRUE(rows[i].open.has_value());
    // The action carries the whole summary and not just its key, so the comparison covers every
    // field of it.
    EXPECT_EQ(offered_code(offered, *rows[i].open),
              (session::CodeAction{ca::ShowCheckpoint{checkpoints[i]}}));
  }
  EXPECT_TRUE(session::code_task_rows({}, offering_into(offered)).empty());
}

// Mixes names that may be opened with ones that may not, the empty name among them, to show that
// refused rows are still listed.
TEST(WorktreeRows, NameAndPathAndOnlyAValidNameOpensItsChanges) {
  const std::vector<session::WorktreeShown> entries{
      {"fix-login", "/src/proj/.kova/worktrees/fix-login"},
      {"Fix_Me", "/src/proj/.kova/worktrees/Fix_Me"},
      {"", "/src/proj"},
      {"w2", "/src/proj/.kova/worktrees/w2"},
  };
  std::vector<session::SessionAction> offered;
  const std::vector<types::Row> rows =
      session::worktree_rows("/src/proj", entries, offering_into(offered));
  ASSERT_EQ(rows.size(), entries.size());
  // In the order of `entries`: the second name breaks the rule and the third is empty.
  const bool opens[] = {true, false, false, true};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(rows[i].title, entries[i].name);
    EXPECT_EQ(rows[i].detail, entries[i].path);
    EXPECT_FALSE(rows[i].meta.has_value());
    ASSERT_EQ(rows[i].open.has_value(), opens[i]);
    if (opens[i]) {
      // Finds the offer by the row's id and not by its index, since refused rows take no number:
      // the fourth row holds "code.a2".
      EXPECT_EQ(offered_code(offered, *rows[i].open),
                (session::CodeAction{ca::Changes{"/src/proj", entries[i].name}}));
    }
  }
  // Only the rows that open something were offered.
  EXPECT_EQ(offered.size(), 2U);
}

}  // namespace code_screens_test
}  // namespace kova::node_host::testing
