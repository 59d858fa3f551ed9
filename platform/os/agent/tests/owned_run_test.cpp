// The built-in agent in a real git worktree against a loopback HTTPS model
// (a certificate of the test authority), with its checkpoints in a real
// store file and a manual clock: the tools end to end, retries, the shared back-off after a
// 429, resumed runs and the refusals before a run starts.
#include "kova/os/agent/owned_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kova/engine/coding_ports.h"
#include "kova/http/testing/loopback_server.h"
#include "kova/http/testing/test_ca.h"
#include "kova/json/value.h"
#include "kova/os/agent/contributor.h"
#include "kova/os/agent/owned.h"
#include "kova/os/agent/proposal.h"
#include "kova/os/agent/registry.h"
#include "kova/os/agent/workspace.h"
#include "kova/os/git/worktree.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace owned_run_test {

namespace fs = std::filesystem;
namespace agent = kova::os::agent;
namespace coding = kova::contracts::coding;
using namespace std::chrono_literals;
using kova::engine::ExecutionOutcome;
using kova::http::testing::LoopbackServer;
using kova::http::testing::ScriptedAnswer;

// Installed in SetUp and repeated by policy(). The two must agree, since a run whose policy names
// another model is refused.
constexpr std::string_view kModel = "ruvov-test";
constexpr std::string_view kKey = "sk-test";

// Time that moves only when the loop sleeps.
struct ManualClock {
  // Shared, because the functions handed out by clock() each keep a copy of the pointer. A sleep
  // inside a run thus moves the same counter that the test reads through elapsed().
  std::shared_ptr<std::atomic<std::int64_t>> elapsed_ms =
      std::make_shared<std::atomic<std::int64_t>>(0);
  // Both bases are read once and the same elapsed time is added to each, so the wall clock and the
  // monotonic clock advance in step and real time never leaks into a test.
  std::chrono::system_clock::time_point wall_base = std::chrono::system_clock::now();
  std::chrono::steady_clock::time_point steady_base = std::chrono::steady_clock::now();

  // The sleep returns at once and only adds the wait to the counter. A back-off of 60 s costs no
  // real time and can be compared exactly.
  [[nodiscard]] agent::ContributorClock clock() const {
    return {.wall = [e = elapsed_ms, b = wall_base] { return b + std::chrono::milliseconds(*e); },
            .monotonic = [e = elapsed_ms,
                          b = steady_base] { return b + std::chrono::milliseconds(*e); },
            .sleep = [e = elapsed_ms](std::chrono::milliseconds wait) { *e += wait.count(); }};
  }
  [[nodiscard]] std::chrono::milliseconds elapsed() const {
    return std::chrono::milliseconds(*elapsed_ms);
  }
};

// A chat-completions answer whose message content is `content`.
std::string completion(std::string_view content, std::string_view finish = "stop") {
  using kova::json::JsonValue;
  // The content goes in as a JSON string, so a proposal such as {"tool":"check"} arrives escaped
  // and has to be parsed a second time, after the answer around it.
  return kova::json::to_json_text(JsonValue::object(
      {{"choices",
        JsonValue::array({JsonValue::object(
            {{"finish_reason", JsonValue::string(std::string(finish))},
             {"index", JsonValue::u64(0)},
             {"message", JsonValue::object({{"content", JsonValue::string(std::string(content))},
                                            {"role", JsonValue::string("assistant")}})}})})},
       {"id", JsonValue::string("x")}}));
}

ScriptedAnswer says(std::string_view content, std::string_view finish = "stop") {
  return {.status = 200,
          .headers = {{"Content-Type", "application/json"}},
          .body = completion(content, finish)};
}

ScriptedAnswer status(std::uint16_t code) {
  return {.status = code, .body = "{}"};
}

// An error answer whose page is longer than any answer the run reads.
ScriptedAnswer status_with_long_page(std::uint16_t code) {
  return {.status = code, .body = std::string(300 * 1024, 'x')};
}

// Binary mode keeps line ends byte for byte. A file that cannot be opened reads as an empty
// string, so a comparison with expected text fails instead of throwing.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only the last byte varies, so distinct n give distinct ids. The tests keep run ids in separate
// ranges from the 201 to 203 used by execute().
kova::contracts::Uuid uuid_of(std::uint8_t n) {
  kova::contracts::Uuid::Bytes bytes{};
  bytes[15] = n;
  return kova::contracts::Uuid(bytes);
}

// The run finished and its outcome carries evidence, which the tests then unpack.
bool is_observed(const ExecutionOutcome& outcome) {
  return std::holds_alternative<kova::engine::ExecutionObserved>(outcome.v);
}
// The tests expect this when a run is turned away before it sends a request: a bad configuration,
// a full checkpoint table or no free run slot.
bool is_failed(const ExecutionOutcome& outcome) {
  return std::holds_alternative<kova::engine::ExecutionFailed>(outcome.v);
}
// The tests expect this when a run got as far as the model but ended without an accepted finish,
// for example after its retries or its steps ran out.
bool is_unknown(const ExecutionOutcome& outcome) {
  return std::holds_alternative<kova::engine::ExecutionUnknown>(outcome.v);
}

// Each test gets its own repository, worktree, server, store, registry and clock. The installed
// agent configuration is the exception: it belongs to the process, so SetUp installs it and
// TearDown clears it.
class OwnedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = temp_.path() / "repo";
    fs::create_directories(repo_);
    // The commit takes its author and committer from the environment set by the members below,
    // because HOME points to an empty directory. a.txt holds the four bytes "one\n", whose digest
    // the write proposals quote as before_sha256.
    const std::string init = "cd '" + repo_.string() +
                             "' && git init -q -b main . && printf 'one\\n' > a.txt"
                             " && git add -A && git commit -q -m first >/dev/null 2>&1";
    ASSERT_EQ(std::system(init.c_str()), 0);
    ASSERT_TRUE(kova::os::git::create_worktree(repo_, "task").has_value());
    // Symlinks in the temporary path are resolved, because root_ goes into checkpoint_key(). The
    // key computed by a test has to equal the one under which the run saves its checkpoint.
    root_ = fs::canonical(kova::os::git::worktree_path(repo_, "task"));
    // The loopback server's certificate is signed by the test authority, which no system store
    // knows, so the client must be given it as an extra anchor.
    seams_.client.extra_trust_anchor_pem = kova::http::testing::TestCa::shared().certificate_pem();
    seams_.client.loopback_ports = {{"localhost", server_.port()}};
    seams_.clock = clock_.clock();
    // The endpoint and the model must be the ones policy() puts into each effect, or execute()
    // refuses the run.
    agent::owned::install(endpoint(), kModel, std::string(kKey));
    auto opened = kova::store::testing::open_new_store((temp_.path() / "kova.sqlite3").string());
    ASSERT_TRUE(opened.has_value());
    store_.emplace(*std::move(opened));
  }
  // An install without a key leaves the process unconfigured, so later tests do not inherit an
  // endpoint whose server is gone.
  void TearDown() override { agent::owned::install("", "", std::nullopt); }

  // The name localhost matters: the server's certificate is issued for it, and a numeric address
  // would fail the name check of TLS.
  std::string endpoint() const {
    return "https://localhost:" + std::to_string(server_.port()) + "/v1";
  }

  // Without verify a finish is accepted directly. With it, a finish that no check has preceded
  // makes the run carry out a check first.
  coding::Policy policy(std::uint32_t steps = 32, std::optional<std::string> verify = std::nullopt,
                        bool resume = false) const {
    return {.endpoint = endpoint(),
            .model = std::string(kModel),
            .steps = steps,
            .verify = std::move(verify),
            .resume = resume,
            .atlas = std::nullopt};
  }

  // The goal selects the checkpoint row, while the run id only tells runs apart in the registry.
  // Two runs with different ids and one goal therefore share a checkpoint.
  coding::RunAgentEffect payload(std::uint8_t run, std::string goal,
                                 std::optional<coding::Policy> owned) const {
    return {.run_id = uuid_of(run),
            .repo = *coding::WorkspacePath::try_new(repo_.string()),
            .name = *coding::CodingName::try_new("task"),
            .goal = *coding::AgentGoal::try_new(std::move(goal)),
            .provider = coding::AgentProvider::KovaRuvov,
            .owned = std::move(owned)};
  }

  // The operation and evidence ids given here come back in the evidence. Passing runs_ and seams_
  // ties the run to this fixture's registry, manual clock and loopback server.
  ExecutionOutcome execute(const coding::RunAgentEffect& effect) {
    return agent::owned::execute({.operation_id = uuid_of(201),
                                  .effect_id = uuid_of(202),
                                  .evidence_id = uuid_of(203),
                                  .observed_at = {}},
                                 effect, &*store_, {.registry = &runs_, .contributor = &seams_});
  }

  // The worktree root and the goal together name a row, so the tests give each case its own goal
  // to keep checkpoints apart.
  std::string key(std::string_view goal) const { return agent::owned::checkpoint_key(root_, goal); }

  // A failed load and a missing row both give nullopt, so callers assert has_value() before they
  // look inside.
  std::optional<coding::Checkpoint> stored_checkpoint(std::string_view goal) {
    auto loaded = store_->load_coding(key(goal));
    if (!loaded || !*loaded) return std::nullopt;
    return (*loaded)->checkpoint;
  }
  std::size_t checkpoints() {
    auto listed = store_->list_coding();
    return listed ? listed->size() : 0;
  }

  // Declared first, so it is built before the members that use its path and destroyed after them:
  // the store is closed before its directory's owner goes away.
  kova::testkit::TempDir temp_;
  // An empty home and GIT_CONFIG_NOSYSTEM keep the settings of the machine's user and system out
  // of git, so hooks or signing rules set there cannot change a test.
  kova::testkit::ScopedEnv home_{"HOME", temp_.path().string()};
  kova::testkit::ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
  kova::testkit::ScopedEnv author_{"GIT_AUTHOR_NAME", "Test"};
  kova::testkit::ScopedEnv author_mail_{"GIT_AUTHOR_EMAIL", "test@example.invalid"};
  kova::testkit::ScopedEnv committer_{"GIT_COMMITTER_NAME", "Test"};
  kova::testkit::ScopedEnv committer_mail_{"GIT_COMMITTER_EMAIL", "test@example.invalid"};
  fs::path repo_;
  fs::path root_;
  LoopbackServer server_{LoopbackServer::Tls{{"localhost"}}};
  ManualClock clock_;
  agent::ContributorSeams seams_;
  // Empty until SetUp has opened the file, and execute() dereferences it, so no run may start
  // before that.
  std::optional<kova::store::SqliteStore> store_;
  agent::AgentRunRegistry runs_;
};

TEST_F(OwnedRun, ListsReadsWritesChecksAndFinishesWithEvidence) {
  const std::string before = agent::sha256_hex("one\n");
  server_.answer(says(R"({"tool":"list","directory":""})"));
  server_.answer(says(R"({"tool":"read","path":"a.txt"})"));
  server_.answer(says(R"({"tool":"write","path":"a.txt","before_sha256":")" + before +
                      R"(","content":"uno\n"})"));
  // The summary "early" is lost: the run replaces this finish with a check, shows the model the
  // result and needs a second finish.
  server_.answer(says(R"({"tool":"finish","summary":"early"})"));  // no check yet: a check runs
  server_.answer(says(R"({"tool":"finish","summary":"renamed it"})"));

  // grep finds "uno" only after the write has landed, so exit code 0 also proves that the check
  // ran in the worktree after the write. With -q it prints nothing, hence the empty output in the
  // stored check result.
  const auto outcome = execute(payload(1, "rename one", policy(32, "grep -q uno a.txt")));

  ASSERT_TRUE(is_observed(outcome));
  const auto& evidence = *std::get<kova::engine::ExecutionObserved>(outcome.v).evidence;
  const auto& ran = std::get<coding::AgentRanEvidence>(evidence.as<coding::Evidence>()->v);
  EXPECT_EQ(ran.evidence_id, uuid_of(203));
  EXPECT_EQ(ran.operation_id, uuid_of(201));
  EXPECT_EQ(ran.run_id, uuid_of(1));
  EXPECT_EQ(ran.exit_code, 0);
  EXPECT_TRUE(ran.turn_completed);
  EXPECT_EQ(ran.last_message, "renamed it");
  EXPECT_EQ(read_text(root_ / "a.txt"), "uno\n");

  const auto requests = server_.requests();
  // One request for each scripted answer. The check that replaced the early finish needed no
  // request of its own.
  ASSERT_EQ(requests.size(), 5U);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Pins the byte length of the prompt, so an edit that changes its length has to change this
  // number too.
  EXPECT_EQ(agent::contributor_system_prompt().size(), 1538U);
  EXPECT_TRUE(
      requests[0].body.starts_with(R"({"max_tokens":8192,"messages":[{"content":"You are)"));
  EXPECT_TRUE(requests[0].body.ends_with(
      R"(],"model":"ruvov-test","response_format":{"type":"json_object"},"stream":false})"));

  const auto stored = stored_checkpoint("rename one");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->phase, coding::CheckpointPhase::AwaitingReview);
  // The list, the read, the write and the forced check make four steps. The finish that ends the
  // run is not counted, and neither is the early one.
  EXPECT_EQ(stored->steps, 4U);
  EXPECT_FALSE(stored->pending.has_value());
  const auto& m = stored->messages;
  // The goal, then four pairs of proposal and result, then the accepted finish: 1 + 4 * 2 + 1 =
  // 10. Even indexes from 2 to 8 are therefore results.
  ASSERT_EQ(m.size(), 10U);
  EXPECT_TRUE(
      m[0].content.starts_with("Goal:\nrename one\n\nUntrusted workspace root listing "
                               "(bounded observation):\n{\"entries\":[\"a.txt\"]"));
  EXPECT_EQ(m[2].content, R"({"entries":["a.txt"],"possibly_truncated":false})");
  EXPECT_EQ(m[4].content, R"({"content":"one\n","path":"a.txt","sha256":")" + before + "\"}");
  EXPECT_EQ(m[6].content,
            R"({"sha256":")" + agent::sha256_hex("uno\n") + R"(","written":"a.txt"})");
  // The stored conversation shows a check in place of the early finish, so the result after it has
  // a proposal that it answers.
  EXPECT_EQ(m[7].content, R"({"tool":"check"})");
  EXPECT_EQ(m[8].content, R"({"exit_code":0,"output":"","passed":true,"truncated":false})");
  EXPECT_EQ(m[9].content, R"({"tool":"finish","summary":"renamed it"})");
  // The check's conversation reached the model before the second finish.
  EXPECT_NE(requests[4].body.find(R"(\"passed\":true)"), std::string::npos);
  // A finished run gives up its active slot but stays listed among the entries.
  EXPECT_EQ(runs_.active_runs(), 0U);
  EXPECT_EQ(runs_.entries(), std::vector<agent::RunId>{uuid_of(1)});
}

// Each Cyrillic letter here takes two bytes in UTF-8. The limits are 8192 characters of check
// output and 1024 of summary, so 9000 letters are cut to 16384 bytes and 1100 letters to 2048. A
// limit in bytes would keep half as much.
TEST_F(OwnedRun, CheckOutputAndSummaryAreCutInCharacters) {
  std::string cyrillic;
  for (int i = 0; i < 9000; ++i) cyrillic += "я";
  std::ofstream(root_ / "long.txt", std::ios::binary) << cyrillic;
  std::string summary;
  for (int i = 0; i < 1100; ++i) summary += "ю";
  // The model asks for the check itself, so the finish that follows is accepted without another
  // one and two answers are enough.
  server_.answer(says(R"({"tool":"check"})"));
  server_.answer(says(R"({"tool":"finish","summary":")" + summary + "\"}"));

  const auto outcome = execute(payload(5, "cut", policy(32, "cat long.txt")));

  ASSERT_TRUE(is_observed(outcome));
  const auto& evidence = *std::get<kova::engine::ExecutionObserved>(outcome.v).evidence;
  const auto& ran = std::get<coding::AgentRanEvidence>(evidence.as<coding::Evidence>()->v);
  EXPECT_EQ(ran.last_message, summary.substr(0, 2 * 1024));
  const auto stored = stored_checkpoint("cut");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->messages.at(2).content, R"({"exit_code":0,"output":")" +
                                                cyrillic.substr(0, 2 * 8192) +
                                                R"(","passed":true,"truncated":true})");
}

TEST_F(OwnedRun, ModelAnswersAreRetriedWithinTheBudget) {
  // The code fence keeps the content from being bare JSON, so it cannot be read as a proposal,
  // although the object inside is a valid finish.
  const std::string fenced = "```json\n{\"tool\":\"finish\",\"summary\":\"x\"}\n```";
  const std::string finish = R"({"tool":"finish","summary":"ok"})";
  const std::string list = R"({"tool":"list","directory":""})";
  struct Case {
    std::string name;
    std::vector<ScriptedAnswer> answers;
    std::uint32_t steps;
    std::size_t requests;
    bool observed;
    std::chrono::milliseconds waited;
  };
  // Each retry waits 250 ms, and four failed tries end the run: four fenced answers give three
  // waits, 750 ms. An answer cut for length is thrown away even when it parses, so the list is not
  // carried out. A content filter or a 401 ends the run at once. With one step allowed, the list
  // uses it up and no second request follows.
  const std::vector<Case> cases = {
      {"fenced four times",
       {says(fenced), says(fenced), says(fenced), says(fenced)},
       32,
       4,
       false,
       750ms},
      {"fenced then finish", {says(fenced), says(finish)}, 32, 2, true, 250ms},
      {"length is retried", {says(list, "length"), says(finish)}, 32, 2, true, 250ms},
      {"content filter ends", {says(finish, "content_filter"), says(finish)}, 32, 1, false, 0ms},
      {"server errors retry", {status(503), status(408), says(finish)}, 32, 3, true, 500ms},
      {"a server error's long page retries",
       {status_with_long_page(503), says(finish)},
       32,
       2,
       true,
       250ms},
      {"refused key ends", {status(401), says(finish)}, 32, 1, false, 0ms},
      {"one step allowed", {says(list), says(list)}, 1, 1, false, 0ms},
      {"finish is no step", {says(finish)}, 1, 1, true, 0ms},
  };
  // Drain runs take ids from this counter as well, so no id is used twice in the registry.
  std::uint8_t run = 10;
  // The server keeps every request since the start of the test, so each case is measured as the
  // difference from this count.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const ScriptedAnswer& answer : c.answers) server_.answer(answer);
    // The clock is not reset between cases either, and the drain runs may sleep, so the starting
    // time is read anew.
    const auto started = clock_.elapsed();
    const auto outcome = execute(payload(run++, c.name, policy(c.steps)));
    EXPECT_EQ(is_observed(outcome), c.observed);
    if (!c.observed) {
      EXPECT_TRUE(is_unknown(outcome));
    }
    const std::size_t total = server_.requests().size();
    EXPECT_EQ(total - seen, c.requests);
    EXPECT_EQ(clock_.elapsed() - started, c.waited);
    // Answers left over are not taken by the next case.
    for (std::size_t i = c.requests; i < c.answers.size(); ++i) {
      (void)execute(payload(run++, c.name + " drain", policy(32)));
    }
    // Read again after the drain, because a drain run can send more than one request: a left-over
    // list is carried out and the model is asked again.
    seen = server_.requests().size();
  }
  // The drain runs use a goal of their own ending in " drain", so the row of this case still holds
  // what the case left.
  const auto budget = stored_checkpoint("one step allowed");
  ASSERT_TRUE(budget.has_value());
  EXPECT_EQ(budget->phase, coding::CheckpointPhase::Stopped);
  EXPECT_EQ(budget->steps, 1U);
}

TEST_F(OwnedRun, ARateLimitHoldsBackEveryRunOfTheConfiguration) {
  // The first run meets 429 four times: three waits of 60 s spend its budget.
  for (int i = 0; i < 4; ++i) server_.answer(status(429));
  // The fourth 429 comes at 180 s and ends the run, but it still moves the shared back-off on to
  // 240 s.
  EXPECT_TRUE(is_unknown(execute(payload(1, "first", policy()))));
  EXPECT_EQ(server_.requests().size(), 4U);
  EXPECT_EQ(clock_.elapsed(), 180s);

  // The second run starts inside the last back-off: it sends nothing for
  // 60 s, then its one request.
  server_.answer(says(R"({"tool":"finish","summary":"ok"})"));
  // The configuration is not installed again between the runs, so this run meets the back-off that
  // the first one left: 180 s + 60 s = 240 s.
  EXPECT_TRUE(is_observed(execute(payload(2, "second", policy()))));
  EXPECT_EQ(server_.requests().size(), 5U);
  EXPECT_EQ(clock_.elapsed(), 240s);
}

TEST_F(OwnedRun, AResumedRunCarriesItsPendingProposalOutFirst) {
  const std::string before = agent::sha256_hex("one\n");
  struct Case {
    std::string goal;
    coding::Proposal pending;
    std::string file;  // a.txt when the run resumes
    bool observed;
    std::size_t requests;
    std::string observation;  // the conversation's last user message
  };
  // A landed write finds the proposed content already in the file, so it is only reconciled,
  // although the old digest no longer matches. A lost write finds the old content and is carried
  // out now. The digest "0000" fits neither, so the run ends before it asks the model, and so does
  // the pending check under a policy without a verify command.
  const std::vector<Case> cases = {
      {"landed write",
       {coding::Proposal::Write{"a.txt", before, "uno\n"}},
       "uno\n",
       true,
       1,
       R"({"reconciled":true})"},
      {"lost write",
       {coding::Proposal::Write{"a.txt", before, "uno\n"}},
       "one\n",
       true,
       1,
       R"({"sha256":")" + agent::sha256_hex("uno\n") + R"(","written":"a.txt"})"},
      {"refused again", {coding::Proposal::Write{"a.txt", "0000", "uno\n"}}, "one\n", false, 0, ""},
      {"pending check", {coding::Proposal::Check{}}, "one\n", false, 0, ""},
  };
  std::uint8_t run = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goal);
    // Written anew for each case, since the one before may have left "uno" in the file.
    std::ofstream(root_ / "a.txt", std::ios::binary | std::ios::trunc) << c.file;
    // The state of a run that stopped between saving a proposal and recording its result: the
    // phase is ToolPrepared, and the last message is the same proposal as pending, with no
    // observation after it.
    const coding::Checkpoint saved{
        .revision = 1,
        .goal = c.goal,
        .repo = *coding::WorkspacePath::try_new(repo_.string()),
        .name = *coding::CodingName::try_new("task"),
        .phase = coding::CheckpointPhase::ToolPrepared,
        .steps = 2,
        .pending = c.pending,
        .messages = {{coding::MessageRole::User, "Goal:\n" + c.goal},
                     {coding::MessageRole::Assistant, agent::write_proposal(c.pending)}}};
    // Revision 0 goes with a key that has no row yet, and the checkpoint saved is revision 1.
    ASSERT_TRUE(store_->save_coding(key(c.goal), 0, saved).has_value());
    // An answer is queued only where a request is expected. Otherwise it would stay in the queue
    // and be served to a later case.
    if (c.requests > 0) server_.answer(says(R"({"tool":"finish","summary":"ok"})"));
    const std::size_t before_requests = server_.requests().size();

    const auto outcome = execute(payload(run++, c.goal, policy(32, std::nullopt, true)));

    EXPECT_EQ(is_observed(outcome), c.observed);
    EXPECT_EQ(server_.requests().size() - before_requests, c.requests);
    const auto stored = stored_checkpoint(c.goal);
    ASSERT_TRUE(stored.has_value());
    if (c.observed) {
      EXPECT_EQ(read_text(root_ / "a.txt"), "uno\n");
      // The goal, the pending proposal, its observation and the finish. The proposal is not added
      // a second time on resuming.
      ASSERT_EQ(stored->messages.size(), 4U);
      EXPECT_EQ(stored->messages[2].content, c.observation);
      EXPECT_EQ(stored->steps, 3U);  // a pending proposal keeps the steps it had
    } else {
      // A run that cannot carry its proposal out changes neither the file nor the pending
      // proposal, so the same state can be resumed later.
      EXPECT_EQ(read_text(root_ / "a.txt"), c.file);
      EXPECT_EQ(stored->phase, coding::CheckpointPhase::ToolPrepared);
      EXPECT_EQ(stored->pending, c.pending);
    }
  }
}

TEST_F(OwnedRun, RefusalsComeBeforeAnythingRuns) {
  struct Case {
    std::string name;
    std::function<void(coding::RunAgentEffect&)> change;
  };
  // Each change is applied after a good install and a good payload, so it is the only reason for
  // the refusal. The slash case shows that the policy's endpoint is compared as written, although
  // install() drops trailing slashes from its own. The last case stops an id that the registry has
  // not yet admitted, and that stop must still count.
  const std::vector<Case> cases = {
      {"no configuration",
       [](coding::RunAgentEffect&) { agent::owned::install("", "", std::nullopt); }},
      {"endpoint with a slash", [](coding::RunAgentEffect& e) { e.owned->endpoint += "/"; }},
      {"another model", [](coding::RunAgentEffect& e) { e.owned->model = "other"; }},
      {"no policy", [](coding::RunAgentEffect& e) { e.owned.reset(); }},
      {"resume without checkpoint", [](coding::RunAgentEffect& e) { e.owned->resume = true; }},
      {"missing worktree",
       [](coding::RunAgentEffect& e) { e.name = *coding::CodingName::try_new("gone"); }},
      {"stopped before admission",
       [this](coding::RunAgentEffect& e) { EXPECT_TRUE(runs_.stop(e.run_id)); }},
  };
  // Queued although no request is expected: a run that got through by mistake would finish and
  // show up as observed, not hang on a silent server.
  server_.answer(says(R"({"tool":"finish","summary":"ok"})"));
  std::uint8_t run = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case clears the configuration, so each round puts it back before applying its
    // change.
    agent::owned::install(endpoint(), kModel, std::string(kKey));
    auto effect = payload(run++, "refused " + c.name, policy());
    c.change(effect);
    EXPECT_TRUE(is_failed(execute(effect)));
    // A refused run leaves no row behind, so nothing could later be resumed from it.
    EXPECT_EQ(checkpoints(), 0U);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(OwnedRun, AFullCheckpointTableFailsANewRunAtItsFirstSave) {
  // Fills the table with 256 rows under distinct goals. A further goal needs row 257, while a goal
  // already stored can reuse its own row.
  for (int i = 0; i < 256; ++i) {
    const std::string goal = "goal " + std::to_string(i);
    const coding::Checkpoint other{.revision = 1,
                                   .goal = goal,
                                   .repo = *coding::WorkspacePath::try_new(repo_.string()),
                                   .name = *coding::CodingName::try_new("task"),
                                   .phase = coding::CheckpointPhase::Ready,
                                   .steps = 0,
                                   .pending = std::nullopt,
                                   .messages = {{coding::MessageRole::User, "Goal:\n" + goal}}};
    ASSERT_TRUE(store_->save_coding(key(goal), 0, other).has_value());
  }
  server_.answer(says(R"({"tool":"finish","summary":"ok"})"));
  EXPECT_TRUE(is_failed(execute(payload(80, "one too many", policy()))));
  // The first save comes before the first request, so the answer queued above is still there for
  // the run of "goal 7".
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(runs_.active_runs(), 0U);
  // A stored goal starts afresh over its own row: the start, the accepted
  // finish and the finish itself each save once more.
  EXPECT_TRUE(is_observed(execute(payload(81, "goal 7", policy()))));
  // The row was stored at revision 1 and three saves follow, so the count carries on from the old
  // row even though the run itself starts afresh.
  EXPECT_EQ(stored_checkpoint("goal 7")->revision, 4U);
}

TEST_F(OwnedRun, AFourthRunIsRefusedWhileThreeAreActive) {
  std::vector<std::shared_ptr<agent::AgentRunState>> active;
  for (std::uint8_t i = 0; i < 3; ++i) {
    // The states are admitted by hand without running anything. They count as active until their
    // finished flag is set.
    active.push_back(runs_.new_state());
    ASSERT_TRUE(runs_.admit(uuid_of(60 + i), active.back()));
  }
  EXPECT_TRUE(is_failed(execute(payload(70, "fourth", policy()))));
  // Setting the flag is enough to free a slot. The next run uses id 70 again, which shows that the
  // refusal did not leave that id taken.
  active[0]->finished = true;
  server_.answer(says(R"({"tool":"finish","summary":"ok"})"));
  EXPECT_TRUE(is_observed(execute(payload(70, "fourth", policy()))));
}

}  // namespace owned_run_test
