/*
 * Adapts the brain lane to the answer function a telephone conversation calls after each thing it
 * hears; no answer comes back as nullopt.
 */
#include <utility>

#include "kova/brain_lane/brain_calls.h"
#include "kova/voice/host/telephone.h"

namespace kova::voice::host::telephone {

TelephoneAnswers telephone_answers_from_lane(const brain_lane::BrainLaneState& lane,
                                             std::shared_ptr<std::atomic<bool>> cancel) {
  // The lane is copied into the closure, while the cancel flag stays shared with whoever raises
  // it.
  return [lane, cancel = std::move(cancel)](std::string_view errand,
                                            std::span<const core::CallExchange> exchanges,
                                            std::string_view heard) -> std::optional<std::string> {
    auto answer =
        brain_lane::telephone_answer_with_context(lane, cancel, errand, exchanges, heard);
    if (!answer) return std::nullopt;
    return std::move(*answer);
  };
}

}  // namespace kova::voice::host::telephone
