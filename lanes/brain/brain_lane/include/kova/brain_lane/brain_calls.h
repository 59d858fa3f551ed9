// The brain calls of the node: each takes the lane's local slot without
// waiting, runs one prompt-and-parse routine of the core on the local
// planner (wrapped so that completion shapes are logged) and logs a failed
// model turn as "brain_local_failure". Conversation and contextual requests
// run on the cloud planner instead when the lane's dialogue access says so,
// still holding the slot, and log each cloud turn as "dialogue_cloud".
//
//   ConversationReply reply = conversation(lane, store, text, context, &sink);
//   auto notes = meeting_notes_for_composition(lane, transcript);   // NodeFailure on any fault
//
// Every failure is a NodeFailure: "desktop.native_unavailable" when the
// slot is busy or no model answer came, a cloud refusal (detail 0 no key,
// 1 unavailable, 2 timed out or overloaded, 3 protocol, 4 rejected) for a
// failed cloud turn, "desktop.invalid_input" for a refused conversation
// text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/brain/node_failure.h"
#include "kova/brain_lane/lane_state.h"
#include "kova/contracts/ids.h"
#include "kova/core/assist_answers.h"
#include "kova/core/brain.h"
#include "kova/core/brain_context.h"
#include "kova/core/brain_escalation.h"
#include "kova/core/browser_step.h"
#include "kova/core/conversation_facts.h"
#include "kova/core/persona_classifier.h"
#include "kova/core/persona_tone.h"

namespace kova::store {
class SqliteStore;
}
namespace kova::contracts::cortex {
struct Snapshot;
}

namespace kova::brain_lane {

// The system prompts of the material answers; the answer is at most 450
// characters.
extern const std::string_view kExplainPrompt;
extern const std::string_view kSummaryPrompt;
extern const std::string_view kComparisonPrompt;
extern const std::string_view kMeetingNotesPrompt;
inline constexpr std::size_t kMaterialMaxChars = 65536;
inline constexpr std::size_t kConversationMaxChars = 4000;

// What a conversation turn brings along: earlier turns, the selected note
// and the facts of the user's situation.
struct TurnContext {
  std::vector<core::ConversationTurn> history;
  std::optional<core::SelectedNote> selected_note;
  core::ConversationFacts facts;
  // The operation the conversation carries (its receipt becomes a fact).
  std::optional<contracts::Uuid> last_operation;
};

struct ConversationReply {
  struct Answer {
    std::string text;
    friend bool operator==(const Answer&, const Answer&) = default;
  };
  struct Situation {
    core::PersonaSituation situation;
    friend bool operator==(const Situation&, const Situation&) = default;
  };
  struct ClassifierVerdict {
    core::PersonaClass verdict;
    friend bool operator==(const ClassifierVerdict&, const ClassifierVerdict&) = default;
  };
  struct Escalation {
    core::PlannedCommand command;
    friend bool operator==(const Escalation&, const Escalation&) = default;
  };
  struct Failed {
    NodeFailure failure;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Answer, Situation, ClassifierVerdict, Escalation, Failed> v;
  friend bool operator==(const ConversationReply&, const ConversationReply&) = default;
};

// The reply of a contextual request, or its failure.
using ContextualReply = std::expected<core::ContextualProposal, NodeFailure>;

// A conversation turn: a blank text or one over 4000 characters is
// "desktop.invalid_input"; a profile question is answered from the profile;
// a persona situation the encoder recognises is answered by the persona
// layer; otherwise the model answers with the store's projections as facts.
[[nodiscard]] ConversationReply conversation(const BrainLaneState& lane,
                                             const store::SqliteStore& store, std::string_view text,
                                             const TurnContext& context, core::BrainSink* sink);

// The command the brain makes of `text` (one tool of its catalogue), for a
// text the persona classifier took for a request to do something:
// Escalation, or Failed.
[[nodiscard]] ConversationReply escalation(const BrainLaneState& lane, std::string_view text);

// The conversation of the node's context answers: no input check, no
// profile question, no encoder.
[[nodiscard]] ConversationReply personal_conversation(const BrainLaneState& lane,
                                                      std::string_view text,
                                                      const TurnContext& context,
                                                      core::BrainSink* sink);

struct ContextualRequest {
  std::string_view text;
  std::span<const core::ConversationTurn> history;
  const core::SelectedNote* selected_note = nullptr;
  std::optional<std::string_view> pending_request;
};
[[nodiscard]] ContextualReply contextual_request(const BrainLaneState& lane,
                                                 const ContextualRequest& request);

// Calls on the local planner only, under the lane's flag unless named.
[[nodiscard]] std::expected<std::string, NodeFailure> author_assist(const BrainLaneState& lane,
                                                                    core::AuthorAssistTask task,
                                                                    std::string_view text);
[[nodiscard]] std::expected<std::string, NodeFailure> explain_material(const BrainLaneState& lane,
                                                                       std::string_view material);
[[nodiscard]] std::expected<std::string, NodeFailure> summarize_material(const BrainLaneState& lane,
                                                                         std::string_view material);
[[nodiscard]] std::expected<std::string, NodeFailure> compare_material(const BrainLaneState& lane,
                                                                       std::string_view material);
[[nodiscard]] std::expected<core::ChecklistAnswer, NodeFailure> checklist_from_material(
    const BrainLaneState& lane, std::string_view material);
// The brain's proposal for a work step; none when it answered without one
// (its answer was refused).
using WorkStepReply = std::expected<std::optional<core::ContextualProposal>, NodeFailure>;
[[nodiscard]] WorkStepReply work_step_proposal(const BrainLaneState& lane, std::string_view request,
                                               const contracts::cortex::Snapshot& snapshot,
                                               std::optional<std::size_t> selected_step);
[[nodiscard]] std::expected<std::string, NodeFailure> telephone_answer_with_context(
    const BrainLaneState& lane, llama::CancelFlag cancel, std::string_view mission,
    std::span<const core::CallExchange> previous, std::string_view interlocutor);
[[nodiscard]] std::expected<core::browser::BrowserSuggestion, NodeFailure> browser_suggestion(
    const BrainLaneState& lane, llama::CancelFlag cancel, std::string_view goal,
    const core::browser::PageSnapshot& snapshot, std::span<const std::string> reviewed);
[[nodiscard]] std::expected<core::SourcedAnswer, NodeFailure> web_answer(
    const BrainLaneState& lane, std::string_view question, std::string_view sources,
    std::span<const std::uint8_t> allowed);
[[nodiscard]] std::expected<std::string, NodeFailure> selection_edit(const BrainLaneState& lane,
                                                                     core::SelectionEdit edit,
                                                                     std::string_view selected);
[[nodiscard]] std::expected<std::string, NodeFailure> mail_for_composition(
    const BrainLaneState& lane, core::MailAssistMode mode, std::string_view letter,
    std::string_view wording_request);
[[nodiscard]] std::expected<std::string, NodeFailure> summarize_for_composition(
    BrainLaneState lane, std::string_view material);
[[nodiscard]] std::expected<std::string, NodeFailure> meeting_notes_for_composition(
    BrainLaneState lane, std::string_view transcript);

// Why a picture of the screen got no answer.
enum class VisionUnanswered : std::uint8_t { Busy, NoAnswer };
// `screen` is a PNG in Base64. It is never sent to a model: no answer,
// Busy while another request holds the local model.
[[nodiscard]] std::expected<std::string, VisionUnanswered> screen_vision_answer(
    const BrainLaneState& lane, std::string_view screen);

}  // namespace kova::brain_lane
