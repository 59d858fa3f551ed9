/*
 * Holds the fixed names of workflow runs and the rules drawn from them: which intents may be
 * steps, how failures are named, and how a step's operation gets its identity. An intent is judged
 * by the kind at the start of its JSON form.
 */
#include "kova/workflows/vocabulary.h"

#include <algorithm>
#include <array>

#include "kova/contracts/json/envelope.h"
#include "kova/json/api.h"

namespace kova::workflows {
namespace {

namespace c = kova::contracts;

// Browser steps, element actions, file actions, screen captures and every
// other domain stay out: a run must not act where the user cannot follow.
constexpr std::array<std::string_view, 15> kAcceptedStepKinds = {
    "dayTaskCreate",         "knowledgeNoteCreate",
    "webLinkOpen",           "automationAppOpen",
    "automationVolumeSet",   "automationWindowFocus",
    "automationMedia",       "automationTextInsert",
    "automationSettingSet",  "automationSessionControl",
    "automationAppQuit",     "socialPostPublish",
    "socialPostUpdate",      "socialCommentReply",
    "socialCommentModerate",
};

// Indexed by the number of the WorkflowFailure value, so the order here has to follow that enum.
constexpr std::array<std::string_view, 6> kFailureNames = {"missing", "busy",    "storage",
                                                           "invalid", "refused", "conflict"};

}  // namespace

std::string_view name(WorkflowFailure failure) noexcept {
  return kFailureNames[static_cast<std::size_t>(failure)];
}

// The cast is right as long as both enums give the same number to the same state.
AdvanceOutcome reached(c::workflow::WorkflowRunState state) noexcept {
  return static_cast<AdvanceOutcome>(state);
}

std::span<const std::string_view> accepted_step_kinds() noexcept {
  return kAcceptedStepKinds;
}

bool step_kind_accepted(std::string_view kind) noexcept {
  return std::ranges::find(kAcceptedStepKinds, kind) != kAcceptedStepKinds.end();
}

// Cuts the kind out of the text without parsing it: {"kind":"dayTaskCreate",... gives
// dayTaskCreate. An unexpected form gives an empty string, which is not in the accepted list, so
// the intent is refused.
std::string intent_kind(const c::Intent& intent) {
  // The envelope form opens with its string "kind", which holds no escapes.
  constexpr std::string_view kOpening = "{\"kind\":\"";
  const std::string text = json::to_json(intent);
  if (!text.starts_with(kOpening)) return {};
  const std::size_t end = text.find('"', kOpening.size());
  if (end == std::string::npos) return {};
  return text.substr(kOpening.size(), end - kOpening.size());
}

bool step_intent_accepted(const c::Intent& intent) {
  return step_kind_accepted(intent_kind(intent));
}

namespace resolve_wait {

// Equal inputs give equal results, which lets a repeated attempt find its operation. Ordinal 2
// enters the id as "step/2/operation" but the digest as a single raw byte.
StepIdentity derive_step_identity(const c::Uuid& run_id, std::uint8_t ordinal,
                                  const c::Uuid& step_intent_id) {
  const auto raw = [](const c::Uuid& id) {
    return std::string_view(reinterpret_cast<const char*>(id.bytes().data()), id.bytes().size());
  };
  c::FieldDigest digest("kova.workflow.step.request-binding.v1");
  digest.add_text(raw(run_id));
  const char ordinal_byte = static_cast<char>(ordinal);
  digest.add_text(std::string_view(&ordinal_byte, 1));
  digest.add_text(raw(step_intent_id));
  return StepIdentity{c::Uuid::new_v5(run_id, "step/" + std::to_string(ordinal) + "/operation"),
                      std::move(digest).finish()};
}

}  // namespace resolve_wait

}  // namespace kova::workflows
