// Asking the language model for one tool call when the phrase rules cannot
// settle an utterance.
//
// The model is shown a fixed Russian tool catalogue, the local time and the
// request, and answers with one tool call; the answer only proposes, and
// becomes the same PlannedCommand that plan_command produces once it has
// passed validate_brain_completion:
//
//   auto command = brain_escalate(text, now, planner);
//   if (!command) report(command.error());   // the model's failure or Rejected
//
// The contextual escalation adds what the request refers to (history, the
// selected note, a request being clarified, a work item being continued)
// as one JSON object, and three tools of its own:
//
//   InContext in{.request = text, .now = now, .history = turns, .selected_note = &note};
//   auto proposal = escalate_in_context(in, planner);
//
// Each call builds its prompt afresh, calls the planner once on the
// caller's thread and keeps no state. A lane failure is passed on with
// Rejected folded into Protocol; Rejected means the core refused the input
// or the answer.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kova/core/brain.h"
#include "kova/core/brain_context.h"
#include "kova/core/command.h"
#include "kova/core/spoken_time.h"

namespace kova::contracts::cortex {
struct Snapshot;
}

namespace kova::core {

// The most characters of the user text of a tool escalation; a longer
// request is cut (never refused) until the text fits.
inline constexpr std::size_t kEscalationUserMaxChars = 12288;
// The longest request and pending request of the contextual escalation.
inline constexpr std::size_t kContextualRequestMaxChars = 4000;
// The most bytes of the contextual escalation's system and user texts.
inline constexpr std::size_t kContextualPromptMaxBytes = 32768;

// The request of a tool escalation: the catalogue with `extra_tools` (one or
// more lines, trimmed) in its middle, the local time with its offset and the
// request as a JSON string; 256 tokens, no answer limit. While the user text
// has more than 12288 characters and the request more than 16, the request
// is cut to its first 11/12.
[[nodiscard]] BrainRequest build_escalation_request(std::string_view request, LocalNow now,
                                                    std::string_view extra_tools);

// One tool call for `request`, with create_note by title among the tools. A
// refused answer is Rejected, except that an "unsupported" call naming one
// of the features the phrase rules handle ("time", "reminder",
// "memory_recall", "calendar_event", "knowledge_search") gives plan_command's
// result for the whole request.
[[nodiscard]] std::expected<PlannedCommand, BrainError> brain_escalate(std::string_view request,
                                                                       LocalNow now,
                                                                       BrainPlanner& planner);

// ---------------------------------------------------------------- in context

// The model proposes to rewrite the selected note.
struct UpdateSelectedNote {
  contracts::knowledge_memory::NoteTitle title;
  contracts::knowledge_memory::MemoryText body;
  friend bool operator==(const UpdateSelectedNote&, const UpdateSelectedNote&) = default;
};

// The model asks the user one short question.
struct Ask {
  std::string answer;
  friend bool operator==(const Ask&, const Ask&) = default;
};

struct ContextualProposal {
  std::variant<PlannedCommand, UpdateSelectedNote, Ask> v;
  friend bool operator==(const ContextualProposal&, const ContextualProposal&) = default;
};

// The inputs of a contextual escalation; the pointed-to values must outlive
// the call.
struct InContext {
  std::string_view request{};
  LocalNow now{};
  std::span<const ConversationTurn> history{};
  const SelectedNote* selected_note = nullptr;
  std::optional<std::string_view> pending_request{};
  // A work item being continued, and the index of its selected step.
  const contracts::cortex::Snapshot* continuing_work = nullptr;
  std::optional<std::size_t> selected_step{};
};

// One proposal for a request in its context. Refused before the call: a
// blank request, a request or pending request over 4000 characters, a note
// over 32768 bytes, a selected step without continuing work or outside its
// candidates, a prompt over 32768 bytes.
[[nodiscard]] std::expected<ContextualProposal, BrainError> escalate_in_context(
    const InContext& in, BrainPlanner& planner);

// The selected step (when `selected` is set) of a continuing work item: the
// snapshot must be valid, and the step a ready candidate whose "generate"
// action keeps the candidate's lane and whose query is the request, byte for
// byte; else Rejected before the call. Then escalate_in_context with no
// history, note or pending request.
[[nodiscard]] std::expected<ContextualProposal, BrainError> propose_work_step(
    std::string_view request, LocalNow now, const contracts::cortex::Snapshot& snapshot,
    bool selected, std::size_t selected_index, BrainPlanner& planner);

// The answer to a contextual escalation: create_note (title and body both
// required, nothing trimmed), update_selected_note (only with a selected
// note), ask (an answer of at most 450 characters; an input over 2048
// characters is Protocol), or any base tool through validate_brain_completion.
// Every other refusal is Rejected.
[[nodiscard]] std::expected<ContextualProposal, BrainError> validate_contextual_completion(
    std::string_view completion, LocalNow now, bool had_selected_note);

}  // namespace kova::core
