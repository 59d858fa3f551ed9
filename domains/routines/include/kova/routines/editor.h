// The routine editor's working copy. Every field id carries the draft's
// generation, so input from an older rendering of the screen cannot land
// in a newer draft:
//
//   Draft draft = Draft::edit(saved, 7);
//   draft.fill("routine.step.0.7", "https://example.org");   // true
//   draft.fill("routine.name.6", "Старое");                   // false: another generation
//   auto steps = draft.steps();                               // or DraftInvalid
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/routines/routine.h"

namespace kova::routines::presentation::editor {

enum class StepKind : std::uint8_t { App, Link, Volume };

struct DraftStep {
  std::string text;
  StepKind kind = StepKind::App;
  friend bool operator==(const DraftStep&, const DraftStep&) = default;
};

// A step of the draft does not make a routine step.
struct DraftInvalid {
  friend bool operator==(const DraftInvalid&, const DraftInvalid&) = default;
};

struct Draft {
  std::string name;
  std::vector<DraftStep> steps;
  std::optional<SavedRoutine> editing;
  std::uint32_t generation = 0;

  [[nodiscard]] static Draft edit(const SavedRoutine& saved, std::uint32_t generation);
  // "routine.name.<generation>" or "routine.step.<i>.<generation>".
  bool fill(std::string_view field_id, std::string value);
  [[nodiscard]] Draft with_step(StepKind kind) const;
  [[nodiscard]] Draft without_last_step() const;
  [[nodiscard]] std::expected<std::vector<RoutineStep>, DraftInvalid> to_steps() const;

  friend bool operator==(const Draft&, const Draft&) = default;
};

}  // namespace kova::routines::presentation::editor
