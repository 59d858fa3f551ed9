// Requests through the whole road on the private desktop: the effect's
// request, the system hand-off, and the evidence made of its answer.
#include "kova/os/native/handoff.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "desktop_fixture.h"
#include "kova/contracts/json/envelope.h"
#include "kova/os/native/executor.h"
#include "kova/os/native/machine.h"
#include "kova/testkit/temp_dir.h"

namespace handoff_test {

using namespace kova;
using contracts::OperationErrorCode;
using os::native::NativeStatus;
namespace machine = contracts::machine;

// Gives each effect fresh ids, so no two requests in these tests share an operation.
contracts::PreparedEffect prepared(contracts::Effect effect) {
  contracts::PreparedEffect p{.effect_id = contracts::Uuid::new_v4(),
                              .operation_id = contracts::Uuid::new_v4(),
                              .plan_id = contracts::Uuid::new_v4(),
                              .prepared_at = *contracts::Timestamp::from_parts(1740819600, 0),
                              .effect = std::move(effect)};
  // Read from p.effect because the parameter has been moved from by now.
  p.capability = p.effect.capability();
  return p;
}

// "evidence <kind>", "failed <code>" or "unknown <code>".
std::string summary(const engine::ExecutionOutcome& outcome) {
  if (const auto* seen = std::get_if<engine::ExecutionObserved>(&outcome.v)) {
    const std::string text = json::to_json(*seen->evidence);
    // Steps over the 8 characters of "kind":" and reads to the closing quote, so
    // "kind":"webLinkOpened" gives webLinkOpened.
    const std::size_t at = text.find("\"kind\":\"") + 8;
    return "evidence " + text.substr(at, text.find('"', at) - at);
  }
  // The recoverable flag is left out of these summaries, so the tables below compare the kind of
  // outcome and the code alone.
  if (const auto* failed = std::get_if<engine::ExecutionFailed>(&outcome.v)) {
    return "failed " + std::string(contracts::kOperationErrorCodeTexts[static_cast<int>(
                           failed->error.code)]);
  }
  const auto& unknown = std::get<engine::ExecutionUnknown>(outcome.v);
  return "unknown " +
         std::string(contracts::kOperationErrorCodeTexts[static_cast<int>(unknown.error.code)]);
}

// Takes an effect through native_execution with a real or scripted adapter. The observation time
// is one second after the prepared_at set above, keeping the two in order.
engine::ExecutionOutcome run(os::native::NativeAdapter& adapter, contracts::Effect effect) {
  return os::native::native_execution(prepared(std::move(effect)), adapter,
                                      contracts::Uuid::new_v4(),
                                      *contracts::Timestamp::from_parts(1740819601, 0));
}

// Picks the variant's alternative by index because several settings share the type Switch, so the
// type alone could not tell mute (1) from dark mode (3) or Wi-Fi (4).
template <std::size_t Kind, class Value>
machine::Effect setting(Value value) {
  return {machine::SetSettingEffect{machine::Setting{decltype(machine::Setting::v)(
      std::in_place_index<Kind>, std::move(value))}}};
}
template <std::size_t Kind>
machine::Effect switch_setting(bool on) {
  return setting<Kind>(machine::Setting::Switch{on});
}
// Dereferences without a check, so the name passed in has to be a valid one.
machine::ApplicationName app(const char* name) {
  return *machine::ApplicationName::try_new(name);
}

// All rows share one desktop and one hand-off, and their effects on the machine add up: the checks
// after the loop read what the earlier rows left behind.
TEST(SystemHandoff, CarriesEachRequestToTheDesktopAndProvesIt) {
  os::native::testing::Desktop desktop;
  if (!desktop.ready()) GTEST_SKIP() << "no private bus or sound server here";
  os::native::SystemNativeHandoff handoff;
  // Has to exist before the rows run, since the file row opens it, and its path is expected again
  // in the browser log.
  const std::string file = (desktop.dir() / "note.txt").string();
  os::native::testing::write_file(file, "x");

  // calls is what the fake services must have recorded for the row, in order. An empty list is a
  // check as well: nothing may have reached them.
  struct Row {
    const char* name;
    contracts::Effect effect;
    std::vector<std::string> calls;  // recorded by the fake services
    std::string outcome;
  };
  // Empty calls with evidence, as for mute, dark mode or the link, mean that the work went by
  // another way than the recorded services. Empty calls with a failure, as for media stop, mean
  // that the request was turned down without reaching them. The order matters: volume runs after
  // mute, and the link is opened before the file.
  const Row rows[] = {
      {"media play", machine::Effect{machine::MediaControlEffect{machine::MediaAction::PlayPause}},
       {"PlayPause"}, "evidence automationMediaKeyDelivered"},
      {"media next", machine::Effect{machine::MediaControlEffect{machine::MediaAction::Next}},
       {"Next"}, "evidence automationMediaKeyDelivered"},
      {"media stop", machine::Effect{machine::MediaControlEffect{machine::MediaAction::Stop}},
       {}, "failed executionFailed"},
      {"lock", machine::Effect{machine::SessionControlEffect{machine::SessionAction::Lock}},
       {"Lock"}, "evidence automationSessionControlled"},
      {"sleep", machine::Effect{machine::SessionControlEffect{machine::SessionAction::Sleep}},
       {"Suspend false"}, "evidence automationSessionControlled"},
      {"wifi on", switch_setting<4>(true), {"WirelessEnabled true"}, "evidence automationSettingChanged"},
      {"brightness 70",
       setting<0>(machine::Setting::Brightness{*machine::Percent::try_new(70)}),
       {"SetBrightness backlight panel 70"}, "evidence automationSettingChanged"},
      {"dark mode", switch_setting<3>(true), {},
       "evidence automationSettingChanged"},
      {"mute", switch_setting<1>(true), {}, "evidence automationSettingChanged"},
      {"bluetooth", switch_setting<5>(true), {}, "failed executionFailed"},
      {"do not disturb", switch_setting<6>(false), {}, "evidence automationSettingChanged"},
      {"keyboard layout",
       setting<2>(machine::Setting::KeyboardLayout{*machine::InputSourceId::try_new("ru")}),
       {}, "failed executionFailed"},
      {"volume", machine::Effect{machine::SetVolumeEffect{*machine::VolumeLevel::try_new(100)}},
       {}, "evidence automationVolumeChanged"},
      {"link",
       contracts::web::Effect{contracts::web::OpenWebLinkEffect{
           *contracts::web::WebLink::try_new("https://example.org/a?b=1")}},
       {}, "evidence webLinkOpened"},
      {"file", machine::Effect{machine::FileOpenEffect{*machine::FilePath::try_new(file)}}, {},
       "evidence automationFileOpened"},
      {"quit, not running", machine::Effect{machine::QuitApplicationEffect{app("Calm")}}, {},
       "failed executionFailed"},
      {"quit, no such application", machine::Effect{machine::QuitApplicationEffect{app("Nope")}},
       {}, "failed executionFailed"},
      {"open, no such application", machine::Effect{machine::OpenApplicationEffect{app("Nope")}},
       {}, "failed executionFailed"},
      {"calendar removal",
       contracts::calendar::Effect{contracts::calendar::RemoveEventEffect{
           *contracts::calendar::EventUid::try_new("event-1"), std::nullopt,
           contracts::calendar::EventSpan::ThisEvent}},
       {}, "failed executionFailed"},
      {"a terminal never opened",
       contracts::coding::Effect{contracts::coding::CloseTerminalEffect{
           contracts::TerminalSessionId{contracts::Uuid::new_v4()}}},
       {}, "failed entityNotFound"},
  };
  for (const Row& row : rows) {
    // Without this the list would still hold the calls of earlier rows, and the exact comparison
    // below would fail.
    desktop.services().clear();
    EXPECT_EQ(summary(run(handoff, row.effect)), row.outcome) << row.name;
    EXPECT_EQ(desktop.services().calls(), row.calls) << row.name;
  }
  // What the tools did is on the machine.
  EXPECT_EQ(os::native::system_volume(), 100);
  // Mute was set before the volume row, so setting the volume to 100 must not have unmuted the
  // output.
  EXPECT_EQ(os::native::output_muted(), true);
  EXPECT_EQ(os::native::dark_mode(), true);
  // The same 70 that the brightness row asked for, now read back from the machine.
  EXPECT_EQ(os::native::backlight_level(), 70);
  EXPECT_TRUE(desktop.services().wireless());
  // Two lines in the order of the rows: the link with its query intact, then the file. It also
  // shows that nothing else was opened.
  EXPECT_EQ(desktop.browser_log(), "https://example.org/a?b=1\n" + file + "\n");
}

// The service records the key, yet the answer must be a failure: neither delivered evidence nor an
// unknown outcome.
TEST(SystemHandoff, AMediaKeyThatMayNotHaveArrivedWasNotDelivered) {
  os::native::testing::Desktop desktop;
  if (!desktop.ready()) GTEST_SKIP() << "no private bus or sound server here";
  os::native::SystemNativeHandoff handoff;
  EXPECT_EQ(summary(run(handoff, machine::Effect{machine::MediaControlEffect{
                                     machine::MediaAction::Previous}})),
            "failed executionFailed");
  // Exactly one entry, so the key did go out and was not sent a second time after the doubtful
  // answer.
  EXPECT_EQ(desktop.services().calls(), std::vector<std::string>{"Previous"});
}

TEST(SystemHandoff, OpensAndQuitsAnApplicationByItsEntry) {
  os::native::testing::Desktop desktop;
  if (!desktop.ready()) GTEST_SKIP() << "no private bus or sound server here";
  os::native::SystemNativeHandoff handoff;
  EXPECT_EQ(summary(run(handoff, machine::Effect{machine::OpenApplicationEffect{app("Calm")}})),
            "evidence automationAppOpened");
  // The application may take a moment to show up as running after it was opened, so this polls up
  // to 100 times 50 ms, five seconds in all, and leaves as soon as it is seen.
  for (int i = 0; i < 100 && os::native::application_is_running("Calm") != true; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Quitting an application that is not running fails, so the second half makes sense only once
  // this holds.
  ASSERT_EQ(os::native::application_is_running("Calm"), true);
  EXPECT_EQ(summary(run(handoff, machine::Effect{machine::QuitApplicationEffect{app("Calm")}})),
            "evidence automationAppClosed");
  // Checked at once, without polling: closed evidence must mean that the process is already gone
  // when run returns.
  EXPECT_EQ(os::native::application_is_running("Calm"), false);
}

// A quit request that was sent but not obeyed is neither closed nor failed. The hand-off has to
// wait, see the application still running and answer unknown.
TEST(SystemHandoff, AnApplicationThatIgnoresTheQuitIsUnknown) {
  os::native::testing::Desktop desktop;
  os::native::SystemNativeHandoff handoff;
  // The empty trap makes the shell ignore SIGTERM, and the endless loop of short sleeps keeps the
  // process alive until it is killed.
  const std::vector<std::string> argv{desktop.program("stubborn"), "-c",
                                      "trap '' TERM; while :; do sleep 0.1; done"};
  const auto pid = os::spawn_process(argv);
  // The pid is dereferenced for the clean-up at the end, so there is no going on without it.
  ASSERT_TRUE(pid.has_value());
  // Up to 100 times 20 ms, two seconds, for the process to become visible under its name; before
  // that a quit would fail as not running.
  for (int i = 0; i < 100 && os::native::application_is_running("Stubborn") != true; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(summary(run(handoff, machine::Effect{machine::QuitApplicationEffect{app("Stubborn")}})),
            "unknown executionFailed");
  // The quit must have given the application time to leave: an answer in under 2.9 seconds means
  // that it gave up early.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900));
  // The process must have outlived the quit, so the hand-off did not resort to force. The test
  // then does so itself: SIGKILL cannot be ignored, and waitpid reaps the child so that no zombie
  // stays behind.
  EXPECT_EQ(os::native::application_is_running("Stubborn"), true);
  ::kill(*pid, SIGKILL);
  ::waitpid(*pid, nullptr, 0);
}

// The worktree and agent requests reach git and the agent run registry
// through the hand-off, in the order of the rows: none is refused as
// unsupported (the terminals' row is among the desktop's above).
TEST(SystemHandoff, CarriesTheCodeRequestsToGitAndTheRegistries) {
  namespace coding = contracts::coding;
  testkit::TempDir dir;
  const std::filesystem::path repo = dir.path() / "repo";
  // A directory that git was never run in, for the row that must fail outside a repository.
  const std::filesystem::path plain = dir.path() / "plain";
  std::filesystem::create_directories(repo);
  std::filesystem::create_directories(plain);
  // A new worktree needs a commit to start from, so an empty one is made. The identity is given on
  // the command line, which keeps the test independent of the user's git configuration.
  ASSERT_EQ(std::system(("git -C '" + repo.string() + "' init -q && git -C '" + repo.string() +
                         "' -c user.email=k@example.org -c user.name=k commit -q --allow-empty "
                         "-m start")
                            .c_str()),
            0);
  const auto at = [](const std::filesystem::path& path) {
    return *coding::WorkspacePath::try_new(path.string());
  };
  const auto name = *coding::CodingName::try_new("fix");
  // Passed into the creating effect and expected back in its evidence.
  const contracts::Uuid project = contracts::Uuid::new_v4();
  struct Row {
    const char* name;
    coding::Effect effect;
    std::string outcome;
  };
  // The rows build on each other and must keep this order. The first makes the worktree, so the
  // second finds it taken; the verification and the acceptance find no agent run to work on; after
  // the removal, removing it again or running an agent there gives entityNotFound.
  const Row rows[] = {
      {"a worktree made",
       {coding::CreateWorktreeEffect{at(repo), name, project}},
       "evidence codeWorktreeCreated"},
      {"the same worktree again",
       {coding::CreateWorktreeEffect{at(repo), name, project}},
       "failed executionFailed"},
      {"a worktree outside a repository",
       {coding::CreateWorktreeEffect{at(plain), name, std::nullopt}},
       "failed executionFailed"},
      {"a verification without its candidate",
       {coding::VerifyAgentEffect{at(repo), name, *coding::VerifyCommand::try_new("true"),
                                  std::nullopt}},
       "failed executionFailed"},
      {"an acceptance without its verification",
       {coding::AcceptAgentEffect{at(repo), name, std::nullopt, std::nullopt}},
       "failed executionFailed"},
      {"the worktree removed",
       {coding::RemoveWorktreeEffect{at(repo), name}},
       "evidence codeWorktreeRemoved"},
      {"removed again", {coding::RemoveWorktreeEffect{at(repo), name}}, "failed entityNotFound"},
      {"an agent run in a worktree that is gone",
       {coding::RunAgentEffect{contracts::Uuid::new_v4(), at(repo), name,
                               *coding::AgentGoal::try_new("почини вход"),
                               coding::AgentProvider::Codex, std::nullopt}},
       "failed entityNotFound"},
  };
  os::native::SystemNativeHandoff handoff;
  for (const Row& row : rows) {
    const auto outcome = run(handoff, contracts::Effect{row.effect});
    EXPECT_EQ(summary(outcome), row.outcome) << row.name;
    const auto* seen = std::get_if<engine::ExecutionObserved>(&outcome.v);
    // Rows that end in a failure have no evidence to look into.
    if (seen == nullptr) continue;
    const auto& evidence = seen->evidence->as<coding::Evidence>()->v;
    // The removal also gives evidence but of another type, for which get_if returns null, so these
    // checks apply to the creation.
    if (const auto* created = std::get_if<coding::WorktreeCreatedEvidence>(&evidence)) {
      EXPECT_EQ(created->project_id, project);
      // The worktree lies inside the repository, in .kova/worktrees under its coding name.
      EXPECT_EQ(created->path, (repo / ".kova" / "worktrees" / "fix").string());
      // Set because the repository has the initial commit made above.
      EXPECT_TRUE(created->head.has_value());
    }
  }
}

}  // namespace handoff_test
