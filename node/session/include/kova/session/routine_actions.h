// What the routines screens offer, kept with the offer and carried out by
// the node when the app acts on it; and what the routines reading job
// brings back.
//
//   SessionAction again = action::Routine{routine_action::ListRoutines{}};
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kova/contracts/timestamp.h"
#include "kova/routines/editor.h"
#include "kova/routines/routine.h"

namespace kova::session {

// One run of a routine: its identity, run state (0 to 7, as the workflow
// run states), time, and its steps with their states.
struct RoutineRun {
  std::string run_id;
  std::uint8_t state = 0;
  contracts::Timestamp at;
  std::vector<std::string> step_labels;
  std::vector<std::uint8_t> step_states;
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

}  // namespace routine_action

using RoutineAction = std::variant<routine_action::ListRoutines, routine_action::OpenRoutine,
                                   routine_action::NewRoutine, routine_action::OpenRun>;

}  // namespace kova::session
