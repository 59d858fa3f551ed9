// The skill runtime over real pack folders and a recording host.
#include "kova/skills/skill_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kova/testkit/temp_dir.h"
#include "kova/testkit/text.h"

namespace kova::skills {
namespace skill_runtime_test {

using testkit::repeat;

// Records every call; answers from its fields.
class RecordingHost final : public SkillHost {
 public:
  // One switch for the answers of all the accepts_ methods. Tests change these fields between runs
  // through the shared pointer they keep.
  bool accept = true;
  bool machine_actions = true;
  std::string application = "Telegram";
  std::int64_t volume = 40;

  // Returns a copy taken under the lock, so a caller can keep it or search it while later runs add
  // more calls.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // The two answers differ, so a script that reads index 1 shows that the order of the list
  // survives the way into the script.
  std::vector<std::string> memory_episodes() const override {
    record("memory_episodes");
    return {"встреча", "отпуск"};
  }
  std::vector<std::string> task_titles() const override {
    record("task_titles");
    return {"купить хлеб"};
  }
  // The answer is fixed at two stems whatever the text is; the argument shows up only in the
  // record.
  std::vector<std::string> stems(std::string_view text) const override {
    record("stems " + std::string(text));
    return {"куп", "хлеб"};
  }
  // Recording comes before the answer here and in the other methods, so refused attempts appear in
  // the list too.
  bool accepts_speech(std::string_view text) const override {
    record("accepts_speech " + std::string(text));
    return accept;
  }
  bool accepts_task_title(std::string_view title) const override {
    record("accepts_task_title " + std::string(title));
    return accept;
  }
  bool accepts_episode(std::string_view text) const override {
    record("accepts_episode " + std::string(text));
    return accept;
  }
  bool accepts_search_query(std::string_view query) const override {
    record("accepts_search_query " + std::string(query));
    return accept;
  }
  std::string find_application(std::string_view name) const override {
    record("find_application " + std::string(name));
    return application;
  }
  std::int64_t find_volume(std::string_view text) const override {
    record("find_volume " + std::string(text));
    return volume;
  }
  bool accepts_application(std::string_view name) const override {
    record("accepts_application " + std::string(name));
    return accept;
  }
  // The parameter is a byte, so -1 or 256 cannot be passed on as they are; the runtime has to deal
  // with them before asking. The answer goes through the real volume_acceptable rule, so a level
  // of 101 is refused even when accept is true.
  bool accepts_volume(std::uint8_t level) const override {
    record("accepts_volume " + std::to_string(level));
    return accept && volume_acceptable(machine_actions, level);
  }

 private:
  void record(std::string call) const {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Mutable because the host's methods are const and still have to record; the mutex guards the
  // list below in both record and calls.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
};

// The identifier becomes the file name, so it must be one that a pack accepts: letters, digits and
// hyphens, but no underscore or dot. The default trigger lets most cases leave the third value
// out.
struct Script {
  std::string id;
  std::string body;
  SkillTrigger trigger = SkillTrigger::AfterTask;
};

// Writes the scripts as a pack folder and loads it.
SkillPack pack_of(const testkit::TempDir& dir, const std::vector<Script>& scripts) {
  for (const Script& s : scripts) {
    const char* trigger = s.trigger == SkillTrigger::AfterTask ? "after_task" : "planning_failed";
    // The trigger line goes first because code before it would make the load refuse the file. The
    // stream is a temporary and closes at the end of the statement, so the load below sees the
    // full text.
    std::ofstream(dir.path() / (s.id + ".rhai"), std::ios::binary)
        << "// kova:trigger " << trigger << "\n"
        << s.body << "\n";
  }
  auto pack = SkillPack::load(dir.path());
  EXPECT_TRUE(pack);
  return std::move(*pack);
}

// The values cap, in order, the scripts run, the proposals kept, the spoken lines kept and the
// operations spent in one event. Proposals and lines are set above what a single script may add,
// so a test with one script meets the per-script caps first.
constexpr SkillEventLimits kNodeLimits{16, 16, 8, 1000000};

// Fires an AfterTask event, so a script with the other trigger takes no part. Folder, pack and
// runtime are new on each call, while the host belongs to the test: its list of calls grows over
// several runs and can still be read when the runtime is gone.
SkillEventOutcome run(const std::vector<Script>& scripts, std::shared_ptr<RecordingHost> host,
                      const SkillEventLimits& limits = kNodeLimits,
                      std::string_view subject = "купить хлеб") {
  testkit::TempDir dir;
  const SkillPack pack = pack_of(dir, scripts);
  SkillRuntime runtime(std::move(host));
  return runtime.run_event(pack, SkillTrigger::AfterTask, subject, limits);
}

SkillProposalRecord task(std::string skill, std::string title) {
  return {std::move(skill), proposal::Task{std::move(title)}};
}

// In these tests the bare x in a script body is an undeclared variable. Reaching it fails the
// script, so "if wrong { x }" works as an assertion inside the script, and "exit(); x" passes only
// if nothing runs after the exit.
TEST(SkillRuntime, EachScriptEndsAsSuccessOrFailureOfItsKind) {
  struct Case {
    std::string name;
    std::string body;
    // No value means the script must end without a failure.
    std::optional<SkillFailureKind> failure;
  };
  // The size cases come in pairs around a limit. A literal of 8191 bytes plus one more makes 8192
  // and passes, while 8192 plus one fails. f(16) calls itself down to f(1), which makes 16 nested
  // calls, and f(17) makes one too many. Malformed JSON counts as a Parse failure although it is
  // met while the script runs.
  const Case cases[] = {
      {"eval", "eval(\"1\");", SkillFailureKind::Parse},
      {"syntax", "let = ;", SkillFailureKind::Parse},
      {"bad JSON", "parse_json(\"{\");", SkillFailureKind::Parse},
      {"JSON", "let j = parse_json(\"[1]\"); if j.len() != 1 { x }", std::nullopt},
      {"endless loop", "loop {}", SkillFailureKind::Execution},
      {"endless do loop", "do { say(subject); } while true;", SkillFailureKind::Execution},
      {"throw", "propose_task(\"x\"); throw \"stop\";", SkillFailureKind::Execution},
      {"recursion 16 deep", "fn f(n) { if n > 1 { f(n - 1) } } f(16);", std::nullopt},
      {"recursion 17 deep", "fn f(n) { if n > 1 { f(n - 1) } } f(17);",
       SkillFailureKind::Execution},
      {"8192-byte string", "let s = \"" + repeat("x", 8191) + "\"; s += \"y\";", std::nullopt},
      {"8193-byte string", "let s = \"" + repeat("x", 8192) + "\"; s += \"y\";",
       SkillFailureKind::Execution},
      {"1024 elements", "let a = []; for i in 0..1024 { a.push(i); }", std::nullopt},
      {"1025 elements", "let a = []; for i in 0..1025 { a.push(i); }", SkillFailureKind::Execution},
      {"256 entries", "let m = #{}; for i in 0..256 { m[i.to_string()] = i; }", std::nullopt},
      {"257 entries", "let m = #{}; for i in 0..257 { m[i.to_string()] = i; }",
       SkillFailureKind::Execution},
      {"assigning subject", "subject = \"x\";", SkillFailureKind::Execution},
      {"host function with a wrong argument", "say(1);", SkillFailureKind::Execution},
      {"host function with too many arguments", "task_titles(1);", SkillFailureKind::Execution},
      {"import", "import \"fs\" as fs;", SkillFailureKind::Execution},
      {"print and debug are silent", "print(subject); debug(subject);", std::nullopt},
      {"exit ends normally", "exit(); x", std::nullopt},
      {"top-level return ends normally", "return; x", std::nullopt},
  };
  for (const Case& c : cases) {
    const SkillEventOutcome outcome = run({{"s", c.body}}, std::make_shared<RecordingHost>());
    // A script that does not even parse still counts as run, so the number is 1 for each case.
    EXPECT_EQ(outcome.scripts_run, 1U) << c.name;
    if (c.failure) {
      // Comparing the whole list checks the script's identifier and the kind, and that one script
      // leaves exactly one failure.
      EXPECT_EQ(outcome.failures, (std::vector<SkillFailure>{{"s", *c.failure}})) << c.name;
    } else {
      EXPECT_TRUE(outcome.failures.empty()) << c.name;
    }
  }
}

TEST(SkillRuntime, ScriptsSeeTheSubjectAndTheHostsReadings) {
  auto host = std::make_shared<RecordingHost>();
  // Each reading adds one part to a single spoken line, so one comparison covers them all. The
  // numbers, 2 stems and volume 40, are turned into text by the joining.
  const std::string body =
      "say(subject + \"|\" + memory_episodes()[1] + \"|\" + task_titles()[0] + \"|\" + "
      "stems(subject).len() + \"|\" + find_application(\"телега\") + \"|\" + "
      "find_volume(\"громче\"));";
  SkillEventOutcome outcome = run({{"s", body}}, host);
  EXPECT_EQ(outcome.spoken,
            std::vector<std::string>{"купить хлеб|отпуск|купить хлеб|2|Telegram|40"});
  // The exact list shows that the readings reach the host from left to right, once each, and that
  // the finished line is offered for acceptance last.
  EXPECT_EQ(host->calls(), (std::vector<std::string>{
                               "memory_episodes", "task_titles", "stems купить хлеб",
                               "find_application телега", "find_volume громче",
                               "accepts_speech купить хлеб|отпуск|купить хлеб|2|Telegram|40"}));
  // An empty subject reaches the script as an empty string that can be compared, not as a missing
  // variable.
  outcome = run({{"s", "if subject == \"\" { say(\"пусто\"); }"}}, host, kNodeLimits, "");
  EXPECT_EQ(outcome.spoken, std::vector<std::string>{"пусто"});
}

TEST(SkillRuntime, PerScriptCapsAndRepeats) {
  auto host = std::make_shared<RecordingHost>();
  // The script collects each answer and checks them itself. Of 5 lines the fifth gets false, and
  // of 9 tasks the ninth gets false. The repeat of task 0 then gets true although the cap of 8 is
  // already reached, because an equal proposal is taken as already present: it is neither stored
  // again nor counted as dropped. The asserted total of 15 calls is 5 + 9 + 1.
  const std::string body =
      "let r = [];"
      "for i in 0..5 { r.push(say(\"строка \" + i)); }"
      "for i in 0..9 { r.push(propose_task(\"задача \" + i)); }"
      "r.push(propose_task(\"задача 0\"));"
      "if r != [true, true, true, true, false, true, true, true, true, true, true, true, true, "
      "false, true] { x }";
  const SkillEventOutcome outcome = run({{"s", body}}, host);
  ASSERT_TRUE(outcome.failures.empty());
  EXPECT_EQ(outcome.spoken.size(), 4U);
  EXPECT_EQ(outcome.dropped_spoken, 1U);
  EXPECT_EQ(outcome.proposals.size(), 8U);
  EXPECT_EQ(outcome.proposals[7], task("s", "задача 7"));
  EXPECT_EQ(outcome.dropped_proposals, 1U);
  // The host was asked about every attempt, the dropped ones too.
  EXPECT_EQ(std::ranges::count_if(host->calls(),
                                  [](const std::string& c) { return c.starts_with("accepts_"); }),
            15);
}

TEST(SkillRuntime, VolumeLevelsOutsideAByteAreRefusedWithoutAskingTheHost) {
  auto host = std::make_shared<RecordingHost>();
  host->machine_actions = true;
  // -1 and 256 lie just outside a byte and must return false. 255 fits a byte, so the host is
  // asked and its rule refuses it for being over 100. That makes three dropped proposals, with
  // only the 100 from find_volume kept.
  const std::string body =
      "if propose_set_volume(-1) || propose_set_volume(256) { x }"
      "if !propose_set_volume(find_volume(\"x\")) { x }"
      "propose_set_volume(255);";
  host->volume = 100;
  const SkillEventOutcome outcome = run({{"s", body}}, host);
  ASSERT_TRUE(outcome.failures.empty());
  EXPECT_EQ(outcome.proposals, (std::vector<SkillProposalRecord>{{"s", proposal::SetVolume{100}}}));
  EXPECT_EQ(outcome.dropped_proposals, 3U);
  // The list has no accepts_volume entry for -1 or 256, which shows that the runtime refused them
  // itself.
  EXPECT_EQ(host->calls(), (std::vector<std::string>{"find_volume x", "accepts_volume 100",
                                                     "accepts_volume 255"}));
  // A "no level" answer passed on is refused by the runtime alone.
  host->volume = -1;
  const SkillEventOutcome none = run({{"s", "propose_set_volume(find_volume(\"x\"));"}}, host);
  EXPECT_EQ(none.dropped_proposals, 1U);
  // The host still holds the calls of the first run, so only the last entry is checked: had the
  // runtime asked about -1, an accepts_volume entry would follow this one.
  EXPECT_EQ(host->calls().back(), "find_volume x");
}

TEST(SkillRuntime, TheVolumeRuleAcceptsUpToAHundredOnlyWithMachineActions) {
  // The counter is an int because a byte would wrap from 255 to 0 and the loop would never end.
  for (int level = 0; level <= 255; ++level) {
    const auto byte = static_cast<std::uint8_t>(level);
    EXPECT_EQ(volume_acceptable(true, byte), level <= 100) << level;
    EXPECT_FALSE(volume_acceptable(false, byte)) << level;
  }
  // The same rule is now checked through a script. With machine actions, 100 and 0 pass and 101 is
  // dropped; without them all three are dropped, even level 0.
  for (const bool allowed : {true, false}) {
    auto host = std::make_shared<RecordingHost>();
    host->machine_actions = allowed;
    const SkillEventOutcome outcome = run(
        {{"s", "propose_set_volume(100); propose_set_volume(101); propose_set_volume(0);"}}, host);
    std::vector<SkillProposalRecord> expected;
    if (allowed) expected = {{"s", proposal::SetVolume{100}}, {"s", proposal::SetVolume{0}}};
    EXPECT_EQ(outcome.proposals, expected) << allowed;
    EXPECT_EQ(outcome.dropped_proposals, allowed ? 1U : 3U) << allowed;
  }
}

TEST(SkillRuntime, AHostThatRefusesEverythingLeavesReadingWorking) {
  auto host = std::make_shared<RecordingHost>();
  host->accept = false;
  host->application = "";
  // The readings must still work, so the script first checks the task list. The six offers must
  // then all return false: one spoken line and five proposals, which are the two drop counts
  // below.
  const std::string body =
      "if task_titles().len() != 1 { x }"
      "let r = [say(\"a\"), propose_task(\"t\"), propose_episode(\"e\"), propose_search(\"q\"),"
      " propose_open_app(find_application(\"nothing\")), propose_set_volume(5)];"
      "if r.contains(true) { x }";
  const SkillEventOutcome outcome = run({{"s", body}}, host);
  ASSERT_TRUE(outcome.failures.empty());
  EXPECT_TRUE(outcome.proposals.empty());
  EXPECT_EQ(outcome.dropped_spoken, 1U);
  EXPECT_EQ(outcome.dropped_proposals, 5U);
  const std::vector<std::string> calls = host->calls();
  // The entry ends in a space because the name is empty. Unlike a volume outside the byte range,
  // an empty application name is still put to the host, which makes the decision.
  EXPECT_NE(std::ranges::find(calls, "accepts_application "), calls.end());
}

TEST(SkillRuntime, TheEventKeepsTheFirstOfEqualProposalsAndOnlySuccessfulScripts) {
  auto host = std::make_shared<RecordingHost>();
  // The scripts are listed out of order on purpose. They run by identifier, so a-first makes the
  // search proposal before b-second does, and the record keeps a-first as its source.
  const SkillEventOutcome outcome = run(
      {
          {"b-second", "propose_search(\"погода\"); propose_episode(\"э\"); say(\"b\");"},
          {"a-first", "propose_search(\"погода\"); propose_open_app(\"Notes\"); say(\"a\");"},
          {"c-fails", "propose_task(\"t\"); say(\"c\"); 1 / 0;"},
          {"d-other", "propose_task(\"д\");", SkillTrigger::PlanningFailed},
      },
      host);
  EXPECT_EQ(outcome.proposals,
            (std::vector<SkillProposalRecord>{{"a-first", proposal::Search{"погода"}},
                                              {"a-first", proposal::OpenApp{"Notes"}},
                                              {"b-second", proposal::Episode{"э"}}}));
  // The line "c" is missing because a failure discards what the script had already offered, its
  // task as well as its speech.
  EXPECT_EQ(outcome.spoken, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(outcome.failures,
            (std::vector<SkillFailure>{{"c-fails", SkillFailureKind::Execution}}));
  // The failed script counts as run. The one with the other trigger counts neither as run nor as
  // skipped, since it does not belong to this event.
  EXPECT_EQ(outcome.scripts_run, 3U);
  EXPECT_EQ(outcome.scripts_skipped, 0U);
  // Neither the repeated search nor the task of the failed script counts as dropped.
  EXPECT_EQ(outcome.dropped_proposals, 0U);
}

TEST(SkillRuntime, TheOtherTriggerRunsOnlyItsScriptsInIdentifierOrder) {
  testkit::TempDir dir;
  const SkillPack pack =
      pack_of(dir, {
                       {"b", "propose_task(\"b\");", SkillTrigger::PlanningFailed},
                       {"a", "propose_task(\"a\");", SkillTrigger::AfterTask},
                       {"C", "propose_task(\"C\");", SkillTrigger::PlanningFailed},
                   });
  // One runtime serves both events here, unlike in the run helper, because the test must show that
  // no proposals carry over from one event to the next.
  SkillRuntime runtime(std::make_shared<RecordingHost>());
  const SkillEventOutcome failed =
      runtime.run_event(pack, SkillTrigger::PlanningFailed, "x", kNodeLimits);
  // Upper case sorts before lower case in byte order, so "C" runs before "b" although the scripts
  // were given the other way round.
  EXPECT_EQ(failed.proposals, (std::vector<SkillProposalRecord>{task("C", "C"), task("b", "b")}));
  EXPECT_EQ(failed.scripts_run, 2U);
  // Nothing of the first event reaches the next one.
  const SkillEventOutcome after =
      runtime.run_event(pack, SkillTrigger::AfterTask, "x", kNodeLimits);
  EXPECT_EQ(after.proposals, (std::vector<SkillProposalRecord>{task("a", "a")}));
}

TEST(SkillRuntime, EventLimitsCapRecordsLinesScriptsAndOperations) {
  auto host = std::make_shared<RecordingHost>();
  const std::vector<Script> three = {
      {"a", "propose_task(\"1\"); propose_task(\"2\"); say(\"1\"); say(\"2\");"},
      {"b", "propose_task(\"3\"); say(\"3\");"},
      {"c", "propose_task(\"4\");"},
  };
  // Two scripts, two proposals and one spoken line are allowed. Script a fills both proposals and
  // the only line, so its second line is dropped. Script b still runs, but its task and its line
  // are dropped, which gives 1 and 2. Script c is skipped, so its task never counts as dropped.
  SkillEventOutcome outcome = run(three, host, {2, 2, 1, 1000000});
  EXPECT_EQ(outcome.proposals, (std::vector<SkillProposalRecord>{task("a", "1"), task("a", "2")}));
  EXPECT_EQ(outcome.dropped_proposals, 1U);
  EXPECT_EQ(outcome.spoken, std::vector<std::string>{"1"});
  EXPECT_EQ(outcome.dropped_spoken, 2U);
  EXPECT_EQ(outcome.scripts_run, 2U);
  EXPECT_EQ(outcome.scripts_skipped, 1U);

  // A limit of zero scripts and a budget of zero operations must give the same result: nothing
  // starts, and all three scripts are skipped.
  for (const SkillEventLimits& none :
       {SkillEventLimits{0, 16, 8, 1000000}, SkillEventLimits{16, 16, 8, 0}}) {
    outcome = run(three, host, none);
    SkillEventOutcome skipped;
    skipped.scripts_skipped = 3;
    // Comparing with an outcome that has only the skip count set shows that there are no failures,
    // drops or scripts run either.
    EXPECT_EQ(outcome, skipped);
  }
}

TEST(SkillRuntime, ARunawayScriptIsChargedToTheEventBudget) {
  auto host = std::make_shared<RecordingHost>();
  // With a budget of 150000 the endless loop uses up 100000, the engine's own limit for one
  // script. The second script needs about 70000 but has only 50000 left, so it fails as well, and
  // the third is skipped because nothing remains.
  const std::vector<Script> scripts = {
      {"a", "loop {}"},
      {"b", "let n = 0; while n < 10000 { n += 1; } propose_task(\"b\");"},
      {"c", "propose_task(\"c\");"},
  };
  // Alone, the second script (about 70000 operations) fits the budget;
  // after the runaway first only 50000 are left.
  SkillEventOutcome outcome = run({scripts[1]}, host, {16, 16, 8, 150000});
  EXPECT_TRUE(outcome.failures.empty());
  outcome = run(scripts, host, {16, 16, 8, 150000});
  EXPECT_EQ(outcome.failures, (std::vector<SkillFailure>{{"a", SkillFailureKind::Execution},
                                                         {"b", SkillFailureKind::Execution}}));
  EXPECT_EQ(outcome.scripts_run, 2U);
  EXPECT_EQ(outcome.scripts_skipped, 1U);
  // With the node's budget the loop is stopped by the engine's own limit
  // and the others still run.
  outcome = run(scripts, host, kNodeLimits);
  // Out of 1000000 operations the loop takes 100000, which leaves plenty for b and c, so only the
  // loop itself is reported as a failure.
  EXPECT_EQ(outcome.failures, (std::vector<SkillFailure>{{"a", SkillFailureKind::Execution}}));
  EXPECT_EQ(outcome.proposals, (std::vector<SkillProposalRecord>{task("b", "b"), task("c", "c")}));
}

}  // namespace skill_runtime_test
}  // namespace kova::skills
