// What the routines screens offer, kept with the offer and carried out by
// the node when the app acts on it; and what the routines reading job
// brings back.
//
//   SessionAction again = action::Routine{routine_action::ListRoutines{}};
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/routines/editor.h"
#include "kova/routines/routine.h"

namespace kova::session {

// The confirmation an operation step of a run waits for.
struct RunConfirmation {
  contracts::Uuid confirmation_id;
  contracts::Uuid operation_id;
  // What the waiting operation does, and the text of its step.
  contracts::Capability capability = contracts::Capability::DayTaskCreate;
  contracts::RiskClass risk = contracts::RiskClass::ReadOnly;
  std::string step_text{};
  friend bool operator==(const RunConfirmation&, const RunConfirmation&) = default;
};

// One run of a routine: its identity, run state (0 to 7, as the workflow
// run states), time, and its steps with their states (as the workflow
// step states); the confirmation it waits for, when one is pending.
// Where the operation linked to a run's step stands.
enum class StepOperation : std::uint8_t {
  Running,
  AwaitingConfirmation,
  Succeeded,
  Failed,
  Unknown,
};

struct RoutineRun {
  std::string run_id;
  std::uint8_t state = 0;
  contracts::Timestamp at;
  std::vector<std::string> step_labels;
  std::vector<std::uint8_t> step_states;
  std::optional<RunConfirmation> confirmation = std::nullopt;
  // The question of the step it waits at for the user's answer, and the
  // run's revision that the answer is given at.
  std::optional<std::string> gate = std::nullopt;
  std::uint32_t revision = 0;
  // Step by step, where its linked operation stands; none for a step
  // without one.
  std::vector<std::optional<StepOperation>> step_operations = {};
  friend bool operator==(const RoutineRun&, const RoutineRun&) = default;
};

// The routines reading job's result: the saved routines, the recent runs,
// and whether some stored routines could not be read.
struct RoutinesRead {
  std::vector<routines::SavedRoutine> routines;
  std::vector<RoutineRun> runs;
  bool some_unreadable = false;
  friend bool operator==(const RoutinesRead&, const RoutinesRead&) = default;
};

namespace routine_action {

// Read the routines again.
struct ListRoutines {
  friend bool operator==(const ListRoutines&, const ListRoutines&) = default;
};
// Show one routine.
struct OpenRoutine {
  routines::SavedRoutine routine;
  friend bool operator==(const OpenRoutine&, const OpenRoutine&) = default;
};
// Open the routine editor on an empty draft.
struct NewRoutine {
  routines::presentation::editor::Draft draft;
  friend bool operator==(const NewRoutine&, const NewRoutine&) = default;
};
// Show one run.
struct OpenRun {
  RoutineRun run;
  friend bool operator==(const OpenRun&, const OpenRun&) = default;
};

// Ask before running the routine once / before archiving it.
struct AskRunRoutine {
  routines::SavedRoutine routine;
  friend bool operator==(const AskRunRoutine&, const AskRunRoutine&) = default;
};
struct AskArchiveRoutine {
  routines::SavedRoutine routine;
  friend bool operator==(const AskArchiveRoutine&, const AskArchiveRoutine&) = default;
};
// Run the routine once, as a new run.
struct RunRoutine {
  routines::SavedRoutine routine;
  friend bool operator==(const RunRoutine&, const RunRoutine&) = default;
};
// Archive the routine: it leaves the list, its runs stay.
struct ArchiveRoutine {
  routines::SavedRoutine routine;
  friend bool operator==(const ArchiveRoutine&, const ArchiveRoutine&) = default;
};
// Stop a run, or advance it once more.
struct StopRun {
  std::string run_id;
  friend bool operator==(const StopRun&, const StopRun&) = default;
};
struct ContinueRun {
  std::string run_id;
  friend bool operator==(const ContinueRun&, const ContinueRun&) = default;
};
// The user's answer to the confirmation a run's operation waits for.
struct DecideRun {
  std::string run_id;
  RunConfirmation confirmation;
  bool confirm = false;
  friend bool operator==(const DecideRun&, const DecideRun&) = default;
};
// The user's answer to the question a run waits at, at the revision shown.
struct DecideStep {
  std::string run_id;
  std::uint32_t revision = 0;
  bool approve = false;
  friend bool operator==(const DecideStep&, const DecideStep&) = default;
};
// Open the routine editor on a draft (a new one, or a routine's).
struct EditRoutine {
  routines::presentation::editor::Draft draft;
  friend bool operator==(const EditRoutine&, const EditRoutine&) = default;
};
// Choose the kind of the step to add to the editor's draft.
struct ChooseRoutineStep {
  friend bool operator==(const ChooseRoutineStep&, const ChooseRoutineStep&) = default;
};
// Add a step of `kind` to the editor's draft, or drop its last one.
struct AddRoutineStep {
  routines::presentation::editor::StepKind kind{};
  friend bool operator==(const AddRoutineStep&, const AddRoutineStep&) = default;
};
struct DropRoutineStep {
  friend bool operator==(const DropRoutineStep&, const DropRoutineStep&) = default;
};
// Check the editor's draft and ask before saving it.
struct ReviewRoutine {
  friend bool operator==(const ReviewRoutine&, const ReviewRoutine&) = default;
};
// Save the editor's draft.
struct SaveRoutine {
  friend bool operator==(const SaveRoutine&, const SaveRoutine&) = default;
};

// Start a run that asks whether to create the task `title`, and creates it
// once the user agrees.
struct PrepareTask {
  std::string title;
  friend bool operator==(const PrepareTask&, const PrepareTask&) = default;
};
// Start the summary run over one window as the user chose it: its text is
// read once and summarised, then the run asks about the task and the note.
struct SummarizeWindow {
  std::string application;
  std::string window_title;  // as the user saw it
  std::uint64_t window_number = 0;
  std::uint32_t process_id = 0;
  std::string task_title;
  std::string note_title;
  std::string draft_heading;
  friend bool operator==(const SummarizeWindow&, const SummarizeWindow&) = default;
};

}  // namespace routine_action

KOVA_COMPILED_VARIANT(RoutineAction, routine_action::ListRoutines, routine_action::OpenRoutine,
                      routine_action::NewRoutine, routine_action::OpenRun,
                      routine_action::AskRunRoutine, routine_action::AskArchiveRoutine,
                      routine_action::RunRoutine, routine_action::ArchiveRoutine,
                      routine_action::StopRun, routine_action::ContinueRun,
                      routine_action::DecideRun, routine_action::EditRoutine,
                      routine_action::AddRoutineStep, routine_action::DropRoutineStep,
                      routine_action::SaveRoutine, routine_action::ChooseRoutineStep,
                      routine_action::DecideStep, routine_action::PrepareTask,
                      routine_action::SummarizeWindow, routine_action::ReviewRoutine);

}  // namespace kova::session
