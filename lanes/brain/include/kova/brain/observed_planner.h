// The planner the brain lane hands to the core when it answers with the
// local model: it forwards every request to the planner it wraps and, for
// every completion, records the completion's shape (never its text).
//
//   ObservedLocalPlanner observed(local_planner, recorder);
//   auto reply = core::short_answer(kSystem, text, 4000, observed);
//
// The shape: whether the whole text is one JSON value, its member count when
// it is an object (capped at 65535), and the characters of its "answer"
// member when that is a string (capped at 65535). Errors pass through
// unchanged and record nothing. The wrapper owns nothing and reads no flag.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "kova/core/brain.h"

namespace kova::brain {

struct CompletionShape {
  bool valid_json = false;
  std::uint16_t fields = 0;
  std::optional<std::uint16_t> answer_chars;
  friend bool operator==(const CompletionShape&, const CompletionShape&) = default;
};

[[nodiscard]] CompletionShape completion_shape(std::string_view text);

// Where shapes go (the node host appends them to the diagnostics log).
using ShapeRecorder = std::function<void(const CompletionShape&)>;

class ObservedLocalPlanner final : public core::BrainPlanner {
 public:
  // REQUIRES: `wrapped` and `record` outlive the wrapper.
  ObservedLocalPlanner(core::BrainPlanner& wrapped, const ShapeRecorder& record)
      : wrapped_(wrapped), record_(record) {}

  [[nodiscard]] std::expected<core::BrainCompletion, core::BrainError> complete(
      const core::BrainRequest& request) override;
  // The sink goes to the wrapped planner untouched; one record at the end.
  [[nodiscard]] std::expected<core::BrainCompletion, core::BrainError> complete_streaming(
      const core::BrainRequest& request, core::BrainSink& on_delta) override;
  // `warmup` and `cool_down` are the interface's own: the wrapped planner is
  // neither warmed up nor cooled down through the wrapper.

 private:
  void observe(const std::expected<core::BrainCompletion, core::BrainError>& result) const;

  core::BrainPlanner& wrapped_;
  const ShapeRecorder& record_;
};

}  // namespace kova::brain
