// The computer domain's decisions: the twelve "automation" operations
// (applications, volume, windows, media keys, text, screen elements, files,
// screen capture, settings, session) are planned, turned into effects and
// judged here; the native services carry them out.
//
//   auto plan = TRY(computer::planning::plan(intent, location, context));
//   machine::Effect effect = computer::effect::effect_for_plan(plan);
//   core::PolicyEvaluation decision = computer::policy::evaluate_policy(plan);
//
// Nothing here keeps state.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/machine.h"
#include "kova/core/planning_context.h"
#include "kova/core/policy.h"
#include "kova/types/core_error.h"

namespace kova::computer {

// Where a screen capture goes: a file path inside the artifact root.
using CaptureLocation = core::CaptureLocation;

// Both are absolute UTF-8 ("/" first, at most 1024 characters, no ".."
// component), they are not the same place (as texts or as components), and
// the path lies inside the root component by component.
[[nodiscard]] bool capture_inside_root(std::string_view artifact_path,
                                       std::string_view artifact_root) noexcept;

namespace planning {

// The plan of `intent` with the context's identifiers and time and the
// catalogue's capability, risk and confirmation. Refused: a file to organise
// whose expected hash is not 64 lower-case hexadecimal digits, and a screen
// capture without a location or outside its root. The location is used only
// by a screen capture.
[[nodiscard]] std::expected<contracts::machine::Plan, types::CoreError> plan(
    contracts::machine::Intent intent, std::optional<CaptureLocation> location,
    const core::PlanningContext& context);

}  // namespace planning

namespace effect {

// The effect of the plan's kind with copies of its payload; file plans get
// theirs from the files domain. Never fails.
[[nodiscard]] contracts::machine::Effect effect_for_plan(const contracts::machine::Plan& plan);

}  // namespace effect

namespace policy {

// Allowed with the plan's risk and confirmation when they and its capability
// are its kind's in the catalogue, and a screen capture names a root that
// holds its path; else the policy refusal.
[[nodiscard]] core::PolicyEvaluation evaluate_policy(const contracts::machine::Plan& plan);

}  // namespace policy

namespace media_command {

// The media action of a spoken or typed command ("следующий трек", "play
// pause", ...), matched exactly after trimming and lower-casing; none for
// any other text or one longer than 160 bytes.
[[nodiscard]] std::optional<contracts::machine::MediaAction> media_command(std::string_view text);

}  // namespace media_command

}  // namespace kova::computer
