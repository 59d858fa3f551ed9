/*
 * Builds one planner prompt from a request and its surroundings (history, a selected note, work in
 * progress) and turns the completion into a proposal. escalate_in_context checks the input,
 * assembles the system text and a JSON user message, calls the planner and passes the result to
 * validate_contextual_completion, which chooses the proposal by tool name. propose_work_step is a
 * narrower way into the same path that first checks a snapshot and, if one is selected, its step.
 * Refusals and planner failures come back as BrainError values, and unfit input is refused before
 * the planner is called.
 */
#include <string>
#include <utility>
#include <vector>

#include "brain_context_json.h"
#include "escalation_prompts.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/json/cortex.h"
#include "kova/core/brain_escalation.h"
#include "kova/core/brain_reply.h"
#include "kova/core/brain_validation.h"
#include "kova/json/value.h"
#include "reply_shape.h"

namespace kova::core {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;
namespace cortex_values = contracts::cortex;
namespace km = contracts::knowledge_memory;
using json::JsonValue;

namespace {

// Replaces whatever token limit build_escalation_request has put in the request.
constexpr std::uint16_t kContextualMaxTokens = 2048;

std::unexpected<BrainError> rejected() {
  return std::unexpected(BrainError::Rejected);
}

// A contract value in its JSON form, as a value tree (keys in byte order).
template <class T>
JsonValue contract_value(const T& value) {
  // Writing the value as text and parsing it again nests it in the message as a JSON structure
  // instead of a quoted string.
  auto parsed = json::parse_json(json::to_json(value));
  // A form that does not parse becomes a default JsonValue, not an error, so contract_list still
  // yields one element per input.
  return parsed ? std::move(*parsed) : JsonValue();
}

template <class T>
JsonValue contract_list(const std::vector<T>& values) {
  JsonValue::Array out;
  out.reserve(values.size());
  for (const T& value : values) out.push_back(contract_value(value));
  return JsonValue::array(std::move(out));
}

// A given `selected_step` must be below snapshot.candidates.size(); it is used as an index
// unchecked, and escalate_in_context makes the check.
JsonValue continuing_work_value(const cortex_values::Snapshot& snapshot,
                                std::optional<std::size_t> selected_step,
                                std::string_view request) {
  JsonValue work = JsonValue::object({
      {"events", contract_list(snapshot.events)},
      {"goal", contract_value(snapshot.work.goal)},
      {"materials", contract_list(snapshot.entities)},
      {"omissions", contract_list(snapshot.omissions)},
      {"state", contract_value(snapshot.work.state)},
  });
  // The key "selected_step" is present only when a step was chosen. It carries the user's request
  // next to the step's own description.
  if (selected_step) {
    const cortex_values::Candidate& step = snapshot.candidates[*selected_step];
    JsonValue::Array required;
    for (const std::uint16_t index : step.requires_) required.push_back(JsonValue::u64(index));
    work.set("selected_step",
             JsonValue::object({{"description", JsonValue::string(step.description)},
                                {"id", JsonValue::string(step.id)},
                                {"lane", contract_value(step.lane)},
                                {"request", JsonValue::string(std::string(request))},
                                {"required_sources", JsonValue::array(std::move(required))}}));
  }
  return work;
}

// Counts characters and passes a text of exactly `limit`; with limit 3, "кот" passes and "коты" is
// over.
bool escalation_over_chars(std::string_view text, std::size_t limit) {
  return utf8::count_up_to(text, limit) > limit;
}

// Creating and updating share the same checks of title and body; only the wrapping differs. An
// update names no note, so the caller has to know which one was selected.
std::expected<ContextualProposal, BrainError> note_proposal(const WireEnvelope& envelope,
                                                            bool update, bool had_selected_note) {
  const auto note = read_tool_input<Note>(envelope.tool.input);
  if (!note) return rejected();
  // Nothing is trimmed here: surrounding white space refuses the title.
  auto title = km::NoteTitle::try_new(note->title);
  auto body = km::MemoryText::try_new(note->body);
  if (!title || !body) return rejected();
  if (!update) {
    return ContextualProposal{
        PlannedCommand{PlannedCommand::CreateNote{std::move(*title), std::move(*body)}}};
  }
  // Without a selected note an update has no target, even if its title and body are good.
  if (!had_selected_note) return rejected();
  return ContextualProposal{UpdateSelectedNote{std::move(*title), std::move(*body)}};
}

// Reports two kinds of failure: Protocol for blank or overlong text, Rejected for malformed input
// or an answer that does not parse. The text is checked first, so input that is both blank and
// malformed gives Protocol.
std::expected<ContextualProposal, BrainError> ask_proposal(const WireEnvelope& envelope) {
  const std::string text = tool_input_text(envelope.tool.input);
  if (unicode::is_blank(text) || escalation_over_chars(text, kBrainCompletionMaxChars)) {
    return std::unexpected(BrainError::Protocol);
  }
  if (envelope.tool.input.malformed) return rejected();
  auto answer = parse_answer_with_limit(text, kShortAnswerChars);
  if (!answer) return rejected();
  return ContextualProposal{Ask{std::move(*answer)}};
}

}  // namespace

std::expected<ContextualProposal, BrainError> validate_contextual_completion(
    std::string_view completion, LocalNow now, bool had_selected_note) {
  // Looks for the two keys in the raw text, so a completion that cannot be an envelope is refused
  // before it is read as one.
  if (!may_hold_json_record(completion, {R"("schemaVersion")", R"("tool")"},
                            {"schemaVersion", "tool"}, kStartsNumber)) {
    return rejected();
  }
  const auto envelope = read_wire_envelope(completion);
  // Only schema version 1 is understood; any other number is refused along with unreadable text.
  if (!envelope || envelope->schema_version != 1) return rejected();
  const std::string_view name = envelope->tool.name;
  // These three tool names exist only in the contextual path and must be picked out first. Every
  // other name goes to envelope_command below.
  if (name == "create_note") return note_proposal(*envelope, false, had_selected_note);
  if (name == "update_selected_note") return note_proposal(*envelope, true, had_selected_note);
  if (name == "ask") return ask_proposal(*envelope);
  // validate_brain_completion of the same text, which is not read again.
  if (escalation_over_chars(completion, kBrainCompletionMaxChars)) return rejected();
  auto command = envelope_command(*envelope, now);
  if (!command) return rejected();
  return ContextualProposal{std::move(*command)};
}

std::expected<ContextualProposal, BrainError> escalate_in_context(const InContext& in,
                                                                  BrainPlanner& planner) {
  // A pending request is optional, but when present it obeys the same character limit as the
  // request.
  if (unicode::is_blank(in.request) ||
      escalation_over_chars(in.request, kContextualRequestMaxChars) ||
      (in.pending_request &&
       escalation_over_chars(*in.pending_request, kContextualRequestMaxChars))) {
    return rejected();
  }
  // This limit is in bytes over title and body together, unlike the character limits above, so
  // Cyrillic text uses it up twice as fast as Latin.
  if (in.selected_note != nullptr &&
      in.selected_note->title.size() + in.selected_note->body.size() > kSelectedNoteMaxBytes) {
    return rejected();
  }
  // A step needs work to belong to, and the null test must come before the dereference. With 3
  // candidates, index 2 passes and 3 is refused. continuing_work_value relies on this.
  if (in.selected_step && (in.continuing_work == nullptr ||
                           *in.selected_step >= in.continuing_work->candidates.size())) {
    return rejected();
  }

  std::string extra_tools;
  for (const std::string_view line : prompts::kContextualTools) {
    // Puts a line break between lines but not after the last: "a" and "b" become "a\nb".
    if (!extra_tools.empty()) extra_tools.push_back('\n');
    extra_tools.append(line);
  }
  BrainRequest request = build_escalation_request(in.request, in.now, extra_tools);
  for (const std::string_view line : prompts::kContextBlock) {
    request.system.push_back('\n');
    request.system.append(line);
  }
  // Together with the line break added for continuing work below, this leaves an empty line before
  // that section.
  request.system.push_back('\n');

  // The user text made by build_escalation_request becomes the "contract" string of the new
  // message. It is moved out here, so request.user must not be read until it is assigned again
  // below.
  JsonValue context = JsonValue::object({
      {"contract", JsonValue::string(std::move(request.user))},
      {"history", history_value(in.history)},
      {"pending_request",
       in.pending_request ? JsonValue::string(std::string(*in.pending_request)) : JsonValue()},
      {"request", JsonValue::string(std::string(in.request))},
      {"selected_material", note_value(in.selected_note)},
  });
  // Without work the key "continuing_work" is left out altogether, whereas "pending_request" is
  // always there, with a default value when nothing is pending.
  if (in.continuing_work != nullptr) {
    request.system.push_back('\n');
    request.system.append(prompts::kContinuingWorkLine);
    if (in.selected_step) {
      request.system.push_back('\n');
      request.system.append(prompts::kSelectedStepLine);
    }
    context.set("continuing_work",
                continuing_work_value(*in.continuing_work, in.selected_step, in.request));
  }
  request.user = json::to_json_text(context);
  request.max_tokens = kContextualMaxTokens;
  // Measured in bytes on the finished texts, since only now are the system lines and the escaped
  // JSON complete. Nothing may be added to either after this check.
  if (request.system.size() + request.user.size() > kContextualPromptMaxBytes) return rejected();

  auto completion = planner.complete(request);
  if (!completion) return std::unexpected(lane_failure(completion.error()));
  // Passing on whether a note was selected is what lets an update through or refuses it.
  return validate_contextual_completion(completion->text(), in.now, in.selected_note != nullptr);
}

// `selected_index` counts only when `selected` is true; otherwise it is ignored and the snapshot
// goes out without a chosen step.
std::expected<ContextualProposal, BrainError> propose_work_step(
    std::string_view request, LocalNow now, const cortex_values::Snapshot& snapshot, bool selected,
    std::size_t selected_index, BrainPlanner& planner) {
  if (!snapshot.valid()) return rejected();
  if (selected) {
    if (selected_index >= snapshot.candidates.size()) return rejected();
    const cortex_values::Candidate& step = snapshot.candidates[selected_index];
    const auto* generate = std::get_if<cortex_values::CandidateAction::Generate>(&step.action.v);
    // The step must be Ready, hold a Generate action for its own lane, and have a query equal to
    // the request byte for byte. The null test has to precede the reads through `generate`.
    if (step.state != cortex_values::CandidateState::Ready || generate == nullptr ||
        generate->lane != step.lane || generate->query != request) {
      return rejected();
    }
  }
  // No history and no note are passed, so a completion that asks to update the selected note is
  // refused on this path.
  InContext in{
      .request = request,
      .now = now,
      .history = {},
      .selected_note = nullptr,
      .pending_request = std::nullopt,
      .continuing_work = &snapshot,
      .selected_step = selected ? std::optional<std::size_t>(selected_index) : std::nullopt};
  return escalate_in_context(in, planner);
}

}  // namespace kova::core
