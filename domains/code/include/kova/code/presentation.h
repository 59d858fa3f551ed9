// The code domain's screen copy: the progress ladder of a coding task and
// the acknowledgement after a terminal was closed.
#pragma once

#include <cstdint>
#include <vector>

#include "kova/types/body.h"
#include "kova/wire/view.h"

namespace kova::code::presentation {

// The state of a coding task.
enum class TaskState : std::uint8_t {
  Planning,
  Review,
  Queued,
  Running,
  Finished,
  Interrupted,
  Cancelled,
};

// The receipt outcome of an operation, or none when it ended without one.
enum class Outcome : std::uint8_t { Succeeded, Failed, Unknown, NoReceipt };

namespace tasks {

// The steps of the task's ladder; it always begins with "Запрос принят".
[[nodiscard]] std::vector<types::Step> ladder(TaskState state);

}  // namespace tasks

namespace terminal {

// The "ack" screen with only its line, after closing a terminal.
[[nodiscard]] wire::NodeView closed(Outcome outcome, bool exit_code_known, std::uint32_t exit_code);

}  // namespace terminal

}  // namespace kova::code::presentation
