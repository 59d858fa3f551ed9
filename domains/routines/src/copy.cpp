/*
 * Turns routine steps, run times and step states into what the user is shown. steps_text joins the
 * labels made by step_label, while run_date and run_progress work on their own. Nothing is kept
 * between calls, but run_date depends on the process's time zone.
 */
#include "kova/routines/copy.h"

#include <ctime>

namespace kova::routines::copy {

std::string step_label(const RoutineStep& step) {
  if (const auto* app = std::get_if<RoutineStep::App>(&step.v)) {
    return "Открыть " + app->application;
  }
  if (const auto* link = std::get_if<RoutineStep::Link>(&step.v)) {
    return "Передать браузеру " + link->link;
  }
  return "Громкость " + std::to_string(std::get<RoutineStep::Volume>(step.v).percent) + "%";
}

std::string steps_text(std::span<const RoutineStep> steps) {
  std::string text;
  for (const RoutineStep& step : steps) {
    if (!text.empty()) text += '\n';
    text += step_label(step);
  }
  return text;
}

std::string run_date(contracts::Timestamp instant) {
  const std::time_t seconds = static_cast<std::time_t>(instant.seconds());
  std::tm local{};
  // A time that cannot be broken down gives an empty string.
  if (localtime_r(&seconds, &local) == nullptr) return {};
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%d.%m %H:%M", &local);
  return std::string(text, n);
}

std::vector<StepProgress> run_progress(std::span<const RunStep> steps) {
  namespace wf = contracts::workflow;
  std::vector<StepProgress> out;
  // Set by the first unfinished or failed step. Completed, Running, Pending gives Done, Current,
  // Waiting; Completed, Failed, Pending gives Done, Failed, Waiting.
  bool current_given = false;
  for (const RunStep& step : steps) {
    ProgressMark mark = ProgressMark::Done;
    if (step.state == wf::WorkflowStepState::Failed) {
      // The run stopped at it: the steps after it only wait.
      mark = ProgressMark::Failed;
      current_given = true;
    } else if (step.state != wf::WorkflowStepState::Completed &&
               step.state != wf::WorkflowStepState::Skipped) {
      mark = current_given ? ProgressMark::Waiting : ProgressMark::Current;
      current_given = true;
    }
    out.push_back({step.label, mark});
  }
  return out;
}

}  // namespace kova::routines::copy
