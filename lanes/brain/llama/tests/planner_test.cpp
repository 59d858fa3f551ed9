// The local planner against the fake llama-server: request bodies, whole
// and streamed answers, the failure window, and what each failure does to
// the server.
#include "kova/llama/planner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "fake_bundle.h"

namespace planner_test {

using namespace kova;
using namespace std::chrono_literals;
using core::BrainRequest;
using llama::BrainError;
using llama::LlamaBrainPlanner;
using llama_fake_bundle::FakeBundle;
using llama_fake_bundle::process_exists;

// Runs LlamaBrainPlanner against real child processes started from a FakeBundle. warmup starts the
// server, complete and complete_streaming talk to it, and the pid, the guard file and the count of
// recorded failures show what each outcome left behind. A request does not start a server itself:
// without a warmup it ends as Unavailable. Tests change the server's behaviour by rewriting bundle
// files between calls, and use a ManualClock where the failure window matters. In each test the
// bundle is declared before the planner, so the server is gone before its folder.
struct Pieces final : core::BrainSink {
  void partial(std::string_view text) override { pieces.emplace_back(text); }
  std::vector<std::string> pieces;
};

// A clock that moves only when told, and by every sleep.
struct ManualClock {
  // Shared, so that the planner's copy of the clock sees each later advance. It begins at the
  // clock's epoch, since only differences matter.
  std::shared_ptr<std::chrono::steady_clock::time_point> at =
      std::make_shared<std::chrono::steady_clock::time_point>();
  [[nodiscard]] llama::BrainClock clock() const {
    return {.now = [at = at] { return *at; },
            .sleep =
                [at = at](std::chrono::nanoseconds pause) {
                  *at += pause;
                  // The real pause is needed because the child runs in real time: without it a
                  // waiting loop could use up its deadline on the manual clock before the child
                  // got anywhere.
                  std::this_thread::sleep_for(pause);
                }};
  }
  // Moves the time without sleeping, which lets a minute pass at once.
  void advance(std::chrono::milliseconds by) const { *at += by; }
};

// Each entry is a JSON value as the server sends it. Decoded and joined they give {"answer":
// "Привет"}: the member name and the word are both split between deltas, and the null adds
// nothing.
const std::vector<std::string> kAnswerDeltas = {R"("{\"ans")", R"("wer\": \"При")", "null",
                                                R"("вет\"}")"};

// Exact strings, so the order of members counts too. The two requests differ in what shapes the
// body: the answer limit, the token cap and streaming.
TEST(LlamaPlanner, WritesTheGoldenRequestBodies) {
  const BrainRequest limited{
      .answer_limit = 300, .system = "Система \"s\"", .user = "u\n", .max_tokens = 2000};
  // The 2000 tokens asked for are cut to the cap of 512. The answer limit of 300 becomes maxLength
  // in a strict schema.
  EXPECT_EQ(
      llama::chat_request_body(limited, 512, true),
      R"({"model":"kova-brain","messages":[{"role":"system","content":"Система \"s\""},)"
      R"({"role":"user","content":"u\n"}],"temperature":0.0,"max_tokens":512,"stream":true,)"
      R"("response_format":{"type":"json_schema","json_schema":{"name":"kova_answer","schema":)"
      R"({"additionalProperties":false,"properties":{"answer":{"maxLength":300,"minLength":1,)"
      R"("type":"string"}},"required":["answer"],"type":"object"},"strict":true}},)"
      R"("chat_template_kwargs":{"enable_thinking":false}})");
  const BrainRequest open{
      .answer_limit = std::nullopt, .system = "s", .user = "u", .max_tokens = 100};
  // 100 tokens lie below the cap and stay as they are. Without an answer limit there is no schema,
  // only the demand for a JSON object.
  EXPECT_EQ(
      llama::chat_request_body(open, 512, false),
      R"({"model":"kova-brain","messages":[{"role":"system","content":"s"},)"
      R"({"role":"user","content":"u"}],"temperature":0.0,"max_tokens":100,"stream":false,)"
      R"("response_format":{"type":"json_object"},"chat_template_kwargs":{"enable_thinking":false}})");
}

TEST(LlamaPlanner, AnswersWholeAndStreamedThroughTheServer) {
  FakeBundle bundle;
  bundle.set_deltas(kAnswerDeltas);
  // Held in an optional so that the test can destroy the planner halfway and look at what remains.
  std::optional<LlamaBrainPlanner> held(std::in_place, bundle.config(), bundle.guard(), nullptr);
  LlamaBrainPlanner& planner = *held;
  const BrainRequest request{.answer_limit = 300, .system = "s", .user = "u", .max_tokens = 2000};
  EXPECT_EQ(planner.complete(request).error(), BrainError::Unavailable);  // no server yet
  ASSERT_TRUE(planner.warmup());
  EXPECT_TRUE(std::filesystem::exists(bundle.guard()));

  const auto whole = planner.complete(request);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->text(), "{\"answer\": \"Привет\"}");
  EXPECT_EQ(bundle.last_body(), llama::chat_request_body(request, 512, false));

  Pieces sink;
  const auto streamed = planner.complete_streaming(request, sink);
  ASSERT_TRUE(streamed.has_value());
  EXPECT_EQ(streamed->text(), "{\"answer\": \"Привет\"}");
  // The sink gets just the decoded text of the answer, without the JSON around it, so the first
  // delta and the null yield no piece. The returned completion still holds the whole object.
  EXPECT_EQ(sink.pieces, (std::vector<std::string>{"При", "вет"}));
  EXPECT_EQ(bundle.last_body(), llama::chat_request_body(request, 512, true));

  // Applies to the server that is already running. The pieces must come out the same as before,
  // whatever ends the body.
  bundle.set_conf("transfer=close\n");
  Pieces close_delimited;
  EXPECT_TRUE(planner.complete_streaming(request, close_delimited).has_value());
  EXPECT_EQ(close_delimited.pieces, sink.pieces);

  // Dropping the planner, as the lane does when the bundle changes, stops
  // its server.
  const pid_t pid = *planner.server_pid();
  held.reset();
  // A zombie would still count as existing, so this also shows that the planner reaped its child.
  EXPECT_FALSE(process_exists(pid));
  EXPECT_FALSE(std::filesystem::exists(bundle.guard()));
}

// A cool_down leaves neither process nor guard file, but the planner itself stays usable.
TEST(LlamaPlanner, CoolDownStopsTheServerAndTheNextWarmupStartsAnother) {
  FakeBundle bundle;
  LlamaBrainPlanner llama_planner(bundle.config(), bundle.guard(), nullptr);
  // The calls go through the base class, so they reach cool_down and warmup by virtual dispatch.
  core::BrainPlanner& planner = llama_planner;
  ASSERT_TRUE(planner.warmup());
  const pid_t first = *llama_planner.server_pid();
  planner.cool_down();
  EXPECT_EQ(llama_planner.server_pid(), std::nullopt);
  EXPECT_FALSE(process_exists(first));
  EXPECT_FALSE(std::filesystem::exists(bundle.guard()));
  const BrainRequest request{.answer_limit = 300, .system = "s", .user = "u", .max_tokens = 2000};
  // After cool_down a request fails as it does before the first warmup; it does not bring the
  // server back.
  EXPECT_EQ(planner.complete(request).error(), BrainError::Unavailable);
  planner.cool_down();  // nothing left to stop
  ASSERT_TRUE(planner.warmup());
  EXPECT_NE(*llama_planner.server_pid(), first);
  EXPECT_EQ(llama_planner.recorded_failures(), 0U);
}

// Steps a manual clock through the refusal that follows three failed starts, and uses argv.txt to
// tell a refused start from a failed one, as both return Unavailable.
TEST(LlamaPlanner, ThreeFailedStartsRefuseStartsUntilTheCoolDownEnds) {
  FakeBundle bundle("exit_at_start=1\n");
  ManualClock manual;
  LlamaBrainPlanner planner(bundle.config(), std::nullopt, nullptr, manual.clock());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(planner.warmup().error(), BrainError::Unavailable);
    manual.advance(10s);
  }
  EXPECT_EQ(planner.recorded_failures(), 3U);
  // The failed starts left this file behind. Once it is removed, its return would show that a
  // server was started.
  std::filesystem::remove(bundle.folder() / "argv.txt");
  manual.advance(29s);  // 39 s after the third failure
  EXPECT_EQ(planner.warmup().error(), BrainError::Unavailable);
  EXPECT_FALSE(std::filesystem::exists(bundle.folder() / "argv.txt"));  // nothing started

  manual.advance(22s);  // 61 s after the newest failure
  // Takes back exit_at_start, so that the start now allowed can succeed and clear the three
  // failures.
  bundle.set_conf("");
  EXPECT_TRUE(planner.warmup().has_value());
  EXPECT_EQ(planner.recorded_failures(), 0U);
}

// Contrasts two failures of a request: Overloaded leaves the same process running and records
// nothing, while Timeout stops the process and records one failure.
TEST(LlamaPlanner, OverloadKeepsTheServerAndATimeOutStopsItAndCounts) {
  FakeBundle bundle("chat_status=503\n");
  bundle.set_deltas(kAnswerDeltas);
  auto config = bundle.config();
  config.request_timeout = 400ms;
  // A flag, even one never set, makes receives wait in slices of 100 ms, so
  // the short deadline is seen on time.
  LlamaBrainPlanner planner(config, std::nullopt, std::make_shared<std::atomic<bool>>(false));
  ASSERT_TRUE(planner.warmup());
  const pid_t pid = *planner.server_pid();
  const BrainRequest request{
      .answer_limit = std::nullopt, .system = "s", .user = "u", .max_tokens = 64};
  EXPECT_EQ(planner.complete(request).error(), BrainError::Overloaded);
  EXPECT_EQ(planner.server_pid(), pid);
  EXPECT_EQ(planner.recorded_failures(), 0U);

  bundle.set_conf("chat_mode=stall\n");
  // The server that just answered 503 now stalls without a restart, so the 400 ms of the config
  // end the request.
  EXPECT_EQ(planner.complete(request).error(), BrainError::Timeout);
  EXPECT_EQ(planner.server_pid(), std::nullopt);
  EXPECT_FALSE(process_exists(pid));
  EXPECT_EQ(planner.recorded_failures(), 1U);

  // A stream cut by the time-out keeps the pieces already handed out.
  bundle.set_conf("line_gap_us=150000\n");
  // The time-out stopped the server, so the next request needs a new warmup.
  ASSERT_TRUE(planner.warmup());
  Pieces sink;
  // Two gaps of 150 ms fit into 400 ms and a third does not, so the stream is cut after "При" and
  // before "вет".
  EXPECT_EQ(planner.complete_streaming(request, sink).error(), BrainError::Timeout);
  EXPECT_EQ(sink.pieces, (std::vector<std::string>{"При"}));
  EXPECT_EQ(planner.server_pid(), std::nullopt);
  EXPECT_EQ(planner.recorded_failures(), 1U);  // a successful start cleared the earlier one
}

// The sink itself sets the job's flag while it takes the second piece, which fixes the point of
// cancellation. The outcome must differ from a failure in one respect: the server is stopped, but
// nothing is recorded.
TEST(LlamaPlanner, CancelMidStreamStopsTheServerWithoutRecordingAFailure) {
  FakeBundle bundle("line_gap_us=100000\n");
  std::vector<std::string> deltas = {R"("{\"answer\":\"")"};
  // With its opening and closing deltas the answer has 32 lines, over 3 s at 100 ms each, which
  // leaves ample time to cancel in the middle.
  for (int i = 0; i < 30; ++i) deltas.push_back(R"("abc")");
  deltas.push_back(R"("\"}")");
  bundle.set_deltas(deltas);
  auto lane_flag = std::make_shared<std::atomic<bool>>(false);
  LlamaBrainPlanner planner(bundle.config(), std::nullopt, lane_flag);
  auto job = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::time_point cancelled_at;
  {
    // For the life of this scope the planner obeys the job's flag instead of lane_flag; leaving
    // the block puts lane_flag back, as the last check shows.
    llama::JobCancellationScope scope(planner, job);
    EXPECT_EQ(planner.cancellation(), job);
    ASSERT_TRUE(planner.warmup());
    const pid_t pid = *planner.server_pid();
    struct Cancelling final : core::BrainSink {
      void partial(std::string_view text) override {
        pieces.emplace_back(text);
        if (pieces.size() == 2) {
          *at = std::chrono::steady_clock::now();
          flag->store(true, std::memory_order_release);
        }
      }
      std::shared_ptr<std::atomic<bool>> flag;
      std::chrono::steady_clock::time_point* at;
      std::vector<std::string> pieces;
    } sink;
    sink.flag = job;
    sink.at = &cancelled_at;
    const BrainRequest request{
        .answer_limit = std::nullopt, .system = "s", .user = "u", .max_tokens = 64};
    EXPECT_EQ(planner.complete_streaming(request, sink).error(), BrainError::Unavailable);
    // Most of the 3 s stream was still to come at the time of the cancel, so less than 2 s means
    // that it was cut and not read to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 2s);
    // Not one more piece may be handed out after the flag is set.
    EXPECT_EQ(sink.pieces.size(), 2U);
    EXPECT_EQ(planner.server_pid(), std::nullopt);
    EXPECT_FALSE(process_exists(pid));
    EXPECT_EQ(planner.recorded_failures(), 0U);
    EXPECT_EQ(planner.warmup().error(), BrainError::Unavailable);  // the job's flag is still set
    // A start refused because of the flag is not a failed start, so it brings the planner no
    // nearer to its cool-down.
    EXPECT_EQ(planner.recorded_failures(), 0U);
  }
  EXPECT_EQ(planner.cancellation(), lane_flag);
}

}  // namespace planner_test
