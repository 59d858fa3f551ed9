// The Russian copy of routines: step labels, the time of a run in the local
// zone, and the progress marks of a run's steps.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kova/contracts/timestamp.h"
#include "kova/contracts/workflow.h"
#include "kova/routines/routine.h"

namespace kova::routines::copy {

// "Открыть <application>", "Передать браузеру <link>", "Громкость <n>%".
[[nodiscard]] std::string step_label(const RoutineStep& step);
// The labels, one line each, no line feed after the last.
[[nodiscard]] std::string steps_text(std::span<const RoutineStep> steps);
// The instant in the system's local zone as "%d.%m %H:%M".
[[nodiscard]] std::string run_date(contracts::Timestamp instant);

enum class ProgressMark : std::uint8_t { Done, Current, Waiting, Failed };

struct RunStep {
  std::string label;
  contracts::workflow::WorkflowStepState state{};
};
struct StepProgress {
  std::string label;
  ProgressMark mark = ProgressMark::Waiting;
  friend bool operator==(const StepProgress&, const StepProgress&) = default;
};
// Done for completed and skipped steps, Failed for a failed one, Current for
// the first other one when none failed before it, Waiting for the later ones.
[[nodiscard]] std::vector<StepProgress> run_progress(std::span<const RunStep> steps);

}  // namespace kova::routines::copy
