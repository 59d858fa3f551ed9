/*
 * Fills a queue of steps at the back and replays it from the front. Plain and streaming calls
 * share one routine and differ there only by the sink, which is null for a plain call. A step
 * leaves the queue when taken, so no step answers twice.
 */
#include "kova/core/testing/scripted_brain.h"

#include <utility>

namespace kova::core::testing {

ScriptedBrainPlanner& ScriptedBrainPlanner::then_text(std::string text) {
  script_.push_back(Step{{std::move(text)}, {}});
  return *this;
}

ScriptedBrainPlanner& ScriptedBrainPlanner::then_failure(BrainError error) {
  script_.push_back(Step{{}, std::unexpected(error)});
  return *this;
}

ScriptedBrainPlanner& ScriptedBrainPlanner::then_streamed(std::vector<std::string> pieces) {
  script_.push_back(Step{std::move(pieces), {}});
  return *this;
}

std::expected<BrainCompletion, BrainError> ScriptedBrainPlanner::complete(
    const BrainRequest& request) {
  return answer(request, nullptr);
}

std::expected<BrainCompletion, BrainError> ScriptedBrainPlanner::complete_streaming(
    const BrainRequest& request, BrainSink& sink) {
  ++streaming_calls_;
  return answer(request, &sink);
}

std::expected<BrainCompletion, BrainError> ScriptedBrainPlanner::answer(const BrainRequest& request,
                                                                        BrainSink* sink) {
  // Recorded before the script is looked at, so a call that finds it empty still shows in
  // requests().
  requests_.push_back(request);
  if (script_.empty()) return std::unexpected(BrainError::Unavailable);
  Step step = std::move(script_.front());
  script_.pop_front();
  if (!step.outcome) return std::unexpected(step.outcome.error());
  std::string text;
  for (const std::string& piece : step.pieces) {
    // The sink has seen every piece before try_new judges the whole, so a streamed call can still
    // end in an error.
    if (sink != nullptr) sink->partial(piece);
    text += piece;
  }
  return BrainCompletion::try_new(std::move(text));
}

}  // namespace kova::core::testing
