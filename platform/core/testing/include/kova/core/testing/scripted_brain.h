// A language model that answers from a script, for tests of everything that
// asks the brain.
//
//   ScriptedBrainPlanner brain;
//   brain.then_text(R"({"answer":"Привет"})").then_failure(BrainError::Timeout);
//   auto answer = short_answer(kSystem, "текст", 450, brain);
//   EXPECT_EQ(brain.requests().size(), 1U);
//   EXPECT_EQ(brain.requests()[0].max_tokens, 256);
//
// Every call records its request and takes the next step of the script. A
// text passes BrainCompletion::try_new as a real lane's completion does, so
// a blank text answers Protocol and an over-long one Rejected. A streamed
// step hands its pieces to the sink one by one (to a plain call it answers
// their concatenation). A call past the end of the script answers
// Unavailable.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <string>
#include <vector>

#include "kova/core/brain.h"

namespace kova::core::testing {

class ScriptedBrainPlanner final : public BrainPlanner {
 public:
  ScriptedBrainPlanner& then_text(std::string text);
  ScriptedBrainPlanner& then_failure(BrainError error);
  ScriptedBrainPlanner& then_streamed(std::vector<std::string> pieces);

  [[nodiscard]] std::expected<BrainCompletion, BrainError> complete(
      const BrainRequest& request) override;
  [[nodiscard]] std::expected<BrainCompletion, BrainError> complete_streaming(
      const BrainRequest& request, BrainSink& sink) override;

  // The requests in the order they came, with how each was asked.
  [[nodiscard]] const std::vector<BrainRequest>& requests() const noexcept { return requests_; }
  [[nodiscard]] std::size_t streaming_calls() const noexcept { return streaming_calls_; }
  // The steps not yet taken.
  [[nodiscard]] std::size_t remaining() const noexcept { return script_.size(); }

 private:
  struct Step {
    std::vector<std::string> pieces;  // one piece for a text
    std::expected<void, BrainError> outcome;
  };
  std::expected<BrainCompletion, BrainError> answer(const BrainRequest& request, BrainSink* sink);

  std::deque<Step> script_;
  std::vector<BrainRequest> requests_;
  std::size_t streaming_calls_ = 0;
};

}  // namespace kova::core::testing
