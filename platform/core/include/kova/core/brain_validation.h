// The strict reading of the model's answer to a tool escalation.
//
// The answer names one of fourteen tools with its input; it becomes the
// same PlannedCommand that the phrase rules produce, after every value has
// passed the rules typed commands obey (task titles, project names, note
// limits, future times):
//
//   auto command = validate_brain_completion(completion.text(), now);
//   if (!command) log(static_cast<int>(command.error()));  // never shown
//
// No partial command is ever produced. It has no side effects.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "kova/core/command.h"
#include "kova/core/spoken_time.h"

namespace kova::core {

struct WireEnvelope;  // brain_reply.h

// Why an answer was refused; one byte.
enum class CompletionRefusal : std::uint8_t {
  Blank = 0,         // empty or white space only
  TooLong = 1,       // more than 2048 characters
  Malformed = 2,     // not a WireEnvelope, or its schemaVersion is not 1
  UnknownTool = 3,   // none of the fourteen tool names
  InvalidInput = 4,  // the input does not fit the tool, or a value breaks a rule
};

// The command of a tool call: create_task, remember_episode, create_note,
// create_project, select_project, create_project_record, complete_task,
// set_task_due, create_event, recall, navigate, reply, clarify, unsupported.
// Times are "YYYY-MM-DD HH:MM" local wall time in now's offset and must lie
// strictly after now.
[[nodiscard]] std::expected<PlannedCommand, CompletionRefusal> validate_brain_completion(
    std::string_view completion, LocalNow now);

// The command of the tool an envelope calls, for a caller that has read the
// envelope already: what validate_brain_completion answers for a text of at
// most 2048 characters that reads as this envelope (its schemaVersion is not
// looked at here).
[[nodiscard]] std::expected<PlannedCommand, CompletionRefusal> envelope_command(
    const WireEnvelope& envelope, LocalNow now);

// A local "YYYY-MM-DD HH:MM" (trimmed first) as an instant in now's offset,
// when it is a valid date and time strictly after now.
[[nodiscard]] std::optional<contracts::OffsetDateTime> future_local_time(std::string_view text,
                                                                         LocalNow now);

}  // namespace kova::core
