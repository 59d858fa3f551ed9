// The observed planner: what it records of each completion, and that it
// changes nothing it forwards.
#include "kova/brain/observed_planner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/core/testing/scripted_brain.h"

namespace observed_planner_test {

using namespace kova;
using brain::CompletionShape;
using core::BrainError;
using core::testing::ScriptedBrainPlanner;

TEST(ObservedPlanner, CompletionShapes) {
  struct Case {
    std::string text;
    CompletionShape shape;
  };
  // A shape holds whether the text is JSON, how many keys the top object has, and the length of a
  // text "answer". The length counts characters and not bytes: "привет" gives 6, though it takes
  // 12 bytes in UTF-8. It stops at 65535, so 70000 letters do not wrap. An array is JSON with no
  // keys, and an answer that is a number, or is named "Answer", has no length.
  const Case cases[] = {
      {R"({"answer":"привет"})", {true, 1, 6}},
      {R"({"answer":5,"mood":"x"})", {true, 2, std::nullopt}},
      {R"([{"answer":"x"}])", {true, 0, std::nullopt}},
      {"просто текст", {false, 0, std::nullopt}},
      {R"({"answer":")" + std::string(70000, 'a') + R"("} )", {true, 1, 65535}},
      {R"({"Answer":"x"})", {true, 1, std::nullopt}},
  };
  for (const Case& c : cases) {
    // Cuts the trace so that a failure does not print the case with 70000 letters.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(brain::completion_shape(c.text), c.shape);
  }
}

TEST(ObservedPlanner, ForwardsUnchangedAndRecordsOnlyCompletions) {
  ScriptedBrainPlanner wrapped;
  // The script is used up in order, so the calls below must follow it: a completion, a failure, a
  // streamed completion and a plain text.
  wrapped.then_text(R"({"answer":"да"})")
      .then_failure(BrainError::Timeout)
      .then_streamed({R"({"answer":)", R"("ok"})"})
      .then_text("не JSON");
  std::vector<CompletionShape> recorded;
  const brain::ShapeRecorder recorder = [&](const CompletionShape& shape) {
    recorded.push_back(shape);
  };
  brain::ObservedLocalPlanner observed(wrapped, recorder);
  const core::BrainRequest request{
      .answer_limit = 450, .system = "s", .user = "u", .max_tokens = 256};

  EXPECT_EQ(observed.complete(request)->text(), R"({"answer":"да"})");
  // The error comes through as it is and leaves no entry in `recorded`.
  EXPECT_EQ(observed.complete(request).error(), BrainError::Timeout);
  struct Sink final : core::BrainSink {
    void partial(std::string_view text) override { pieces.emplace_back(text); }
    std::vector<std::string> pieces;
  } sink;
  EXPECT_EQ(observed.complete_streaming(request, sink)->text(), R"({"answer":"ok"})");
  // The pieces reach the sink with their original boundaries; joining them first would delay what
  // the user sees.
  EXPECT_EQ(sink.pieces, (std::vector<std::string>{R"({"answer":)", R"("ok"})"}));
  EXPECT_EQ(observed.complete(request)->text(), "не JSON");

  // Four calls give three shapes. The streamed one is recorded once, from the joined text, and not
  // once for each piece.
  EXPECT_EQ(recorded,
            (std::vector<CompletionShape>{{true, 1, 2}, {true, 1, 2}, {false, 0, std::nullopt}}));
  ASSERT_EQ(wrapped.requests().size(), 4U);
  // The whole request is compared, so a changed limit or prompt would show.
  EXPECT_EQ(wrapped.requests()[0], request);
}

// A planner whose server never comes up: `warmup` fails; calls are counted.
class ColdPlanner final : public core::BrainPlanner {
 public:
  std::expected<core::BrainCompletion, BrainError> complete(const core::BrainRequest&) override {
    return std::unexpected(BrainError::Unavailable);
  }
  std::expected<core::BrainCompletion, BrainError> complete_streaming(const core::BrainRequest&,
                                                                      core::BrainSink&) override {
    return std::unexpected(BrainError::Unavailable);
  }
  std::expected<void, BrainError> warmup() override {
    // Counted before failing, so a call would be noticed even if its error were swallowed.
    ++warmups;
    return std::unexpected(BrainError::Unavailable);
  }
  void cool_down() override { ++cool_downs; }
  int warmups = 0;
  int cool_downs = 0;
};

TEST(ObservedPlanner, WarmupSucceedsAndCoolDownDoesNothingWithoutReachingTheWrappedPlanner) {
  ColdPlanner wrapped;
  const brain::ShapeRecorder recorder = [](const CompletionShape&) {};
  brain::ObservedLocalPlanner observed(wrapped, recorder);
  // The calls go through the base type, so the test covers the overrides that a holder of any
  // planner would reach.
  core::BrainPlanner& planner = observed;
  // The wrapped planner can only answer with a failure here, so this success must come from the
  // observer itself.
  EXPECT_TRUE(planner.warmup().has_value());
  planner.cool_down();
  EXPECT_EQ(wrapped.warmups, 0);
  EXPECT_EQ(wrapped.cool_downs, 0);
}

}  // namespace observed_planner_test
