#include "kova/computer/planning.h"

#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/text.h"
#include "kova/files/operation.h"

namespace kova::computer {

namespace c = contracts;
namespace m = contracts::machine;
using c::Capability;

namespace {

constexpr std::size_t kMaxCapturePathChars = 1024;
constexpr std::size_t kMaxMediaCommandBytes = 160;

// The capability of each plan kind; its risk and confirmation are the
// catalogue's.
template <class PlanKind>
constexpr Capability capability_of() {
  if constexpr (std::is_same_v<PlanKind, m::OpenApplicationPlan>) return Capability::AutomationAppOpen;
  if constexpr (std::is_same_v<PlanKind, m::SetVolumePlan>) return Capability::AutomationVolumeSet;
  if constexpr (std::is_same_v<PlanKind, m::FocusWindowPlan>) return Capability::AutomationWindowFocus;
  if constexpr (std::is_same_v<PlanKind, m::MediaControlPlan>) return Capability::AutomationMedia;
  if constexpr (std::is_same_v<PlanKind, m::InsertTextPlan>) return Capability::AutomationTextInsert;
  if constexpr (std::is_same_v<PlanKind, m::ActPlan>) return Capability::AutomationElementAct;
  if constexpr (std::is_same_v<PlanKind, m::FileOpenPlan>) return Capability::AutomationFileOpen;
  if constexpr (std::is_same_v<PlanKind, m::FileOrganizePlan>) {
    return Capability::AutomationFileOrganize;
  }
  if constexpr (std::is_same_v<PlanKind, m::ScreenCapturePlan>) {
    return Capability::AutomationScreenCapture;
  }
  if constexpr (std::is_same_v<PlanKind, m::SetSettingPlan>) return Capability::AutomationSettingSet;
  if constexpr (std::is_same_v<PlanKind, m::SessionControlPlan>) {
    return Capability::AutomationSessionControl;
  }
  if constexpr (std::is_same_v<PlanKind, m::QuitApplicationPlan>) return Capability::AutomationAppQuit;
}

// The path's components: split at "/", empty and "." components dropped.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(part);
    start = end + 1;
  }
  return out;
}

bool absolute_capture_path(std::string_view path) {
  // The path is stored as JSON text, which holds only UTF-8: a plan with any
  // other bytes could be written but never read back.
  if (!base::utf8::is_valid(path)) return false;
  if (!path.starts_with('/') || core::char_count(path) > kMaxCapturePathChars) return false;
  for (const std::string_view part : components(path)) {
    if (part == "..") return false;
  }
  return true;
}

bool lower_hex_digest(std::string_view hash) noexcept {
  if (hash.size() != 64) return false;
  for (const char ch : hash) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  }
  return true;
}

}  // namespace

bool capture_inside_root(std::string_view artifact_path, std::string_view artifact_root) noexcept {
  if (!absolute_capture_path(artifact_path) || !absolute_capture_path(artifact_root)) return false;
  if (artifact_path == artifact_root || m::same_file_path(artifact_path, artifact_root)) {
    return false;
  }
  const std::vector<std::string_view> path = components(artifact_path);
  const std::vector<std::string_view> root = components(artifact_root);
  return path.size() > root.size() && std::equal(root.begin(), root.end(), path.begin());
}

namespace planning {

// A plan of kind `Kind` whose payload members are the macro's further
// arguments, between the members every plan begins and ends with.
#define KOVA_COMPUTER_PLAN(Kind, ...)                                         \
  m::Plan {                                                                   \
    m::Kind {                                                                 \
      .operation_id = context.operation_id, .plan_id = context.plan_id,       \
      .intent_id = held.intent_id, .capability = capability_of<m::Kind>(),    \
      __VA_ARGS__, .risk = c::risk(capability_of<m::Kind>()),                 \
      .confirmation = c::confirmation(capability_of<m::Kind>()),              \
      .planned_at = context.planned_at                                        \
    }                                                                         \
  }

std::expected<m::Plan, types::CoreError> plan(m::Intent intent,
                                              std::optional<CaptureLocation> location,
                                              const core::PlanningContext& context) {
  return std::visit(
      [&](auto& held) -> std::expected<m::Plan, types::CoreError> {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, m::OpenApplicationIntent>) {
          return KOVA_COMPUTER_PLAN(OpenApplicationPlan, .application = std::move(held.application));
        } else if constexpr (std::is_same_v<T, m::SetVolumeIntent>) {
          return KOVA_COMPUTER_PLAN(SetVolumePlan, .level = held.level);
        } else if constexpr (std::is_same_v<T, m::FocusWindowIntent>) {
          return KOVA_COMPUTER_PLAN(FocusWindowPlan, .application = std::move(held.application));
        } else if constexpr (std::is_same_v<T, m::MediaControlIntent>) {
          return KOVA_COMPUTER_PLAN(MediaControlPlan, .action = held.action);
        } else if constexpr (std::is_same_v<T, m::InsertTextIntent>) {
          return KOVA_COMPUTER_PLAN(InsertTextPlan, .text = std::move(held.text),
                                    .target = std::move(held.target),
                                    .selection = std::move(held.selection));
        } else if constexpr (std::is_same_v<T, m::ActIntent>) {
          return KOVA_COMPUTER_PLAN(ActPlan, .target = std::move(held.target),
                                    .element_runtime_id = std::move(held.element_runtime_id),
                                    .expected = std::move(held.expected), .act = held.act);
        } else if constexpr (std::is_same_v<T, m::FileOpenIntent>) {
          return KOVA_COMPUTER_PLAN(FileOpenPlan, .path = std::move(held.path));
        } else if constexpr (std::is_same_v<T, m::FileOrganizeIntent>) {
          if (!lower_hex_digest(held.expected.content_hash)) {
            return std::unexpected(types::CoreError::plan_invariant());
          }
          return KOVA_COMPUTER_PLAN(FileOrganizePlan, .source = std::move(held.source),
                                    .destination = std::move(held.destination),
                                    .expected = std::move(held.expected));
        } else if constexpr (std::is_same_v<T, m::ScreenCaptureIntent>) {
          if (!location || !capture_inside_root(location->artifact_path, location->artifact_root)) {
            return std::unexpected(types::CoreError::plan_invariant());
          }
          return KOVA_COMPUTER_PLAN(ScreenCapturePlan, .target = std::move(held.target),
                                    .artifact_path = std::move(location->artifact_path),
                                    .artifact_root = std::move(location->artifact_root));
        } else if constexpr (std::is_same_v<T, m::SetSettingIntent>) {
          return KOVA_COMPUTER_PLAN(SetSettingPlan, .setting = std::move(held.setting));
        } else if constexpr (std::is_same_v<T, m::SessionControlIntent>) {
          return KOVA_COMPUTER_PLAN(SessionControlPlan, .action = held.action);
        } else {
          static_assert(std::is_same_v<T, m::QuitApplicationIntent>);
          return KOVA_COMPUTER_PLAN(QuitApplicationPlan,
                                    .application = std::move(held.application));
        }
      },
      intent.v);
}

#undef KOVA_COMPUTER_PLAN

}  // namespace planning

namespace effect {

m::Effect effect_for_plan(const m::Plan& plan) {
  if (auto file = files::operation::effect(plan)) return std::move(*file);
  return std::visit(
      [](const auto& p) -> m::Effect {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, m::OpenApplicationPlan>) {
          return {m::OpenApplicationEffect{.application = p.application}};
        } else if constexpr (std::is_same_v<T, m::SetVolumePlan>) {
          return {m::SetVolumeEffect{.level = p.level}};
        } else if constexpr (std::is_same_v<T, m::FocusWindowPlan>) {
          return {m::FocusWindowEffect{.application = p.application}};
        } else if constexpr (std::is_same_v<T, m::MediaControlPlan>) {
          return {m::MediaControlEffect{.action = p.action}};
        } else if constexpr (std::is_same_v<T, m::InsertTextPlan>) {
          return {m::InsertTextEffect{.text = p.text, .target = p.target, .selection = p.selection}};
        } else if constexpr (std::is_same_v<T, m::ActPlan>) {
          return {m::ActEffect{.target = p.target,
                               .element_runtime_id = p.element_runtime_id,
                               .expected = p.expected,
                               .act = p.act}};
        } else if constexpr (std::is_same_v<T, m::FileOpenPlan>) {
          return {m::FileOpenEffect{.path = p.path}};
        } else if constexpr (std::is_same_v<T, m::FileOrganizePlan>) {
          return {m::FileOrganizeEffect{
              .source = p.source, .destination = p.destination, .expected = p.expected}};
        } else if constexpr (std::is_same_v<T, m::ScreenCapturePlan>) {
          // The root only bounds where the planner may put the capture.
          return {m::ScreenCaptureEffect{.target = p.target, .artifact_path = p.artifact_path}};
        } else if constexpr (std::is_same_v<T, m::SetSettingPlan>) {
          return {m::SetSettingEffect{.setting = p.setting}};
        } else if constexpr (std::is_same_v<T, m::SessionControlPlan>) {
          return {m::SessionControlEffect{.action = p.action}};
        } else {
          return {m::QuitApplicationEffect{.application = p.application}};
        }
      },
      plan.v);
}

}  // namespace effect

namespace policy {

core::PolicyEvaluation evaluate_policy(const m::Plan& plan) {
  return std::visit(
      [](const auto& p) -> core::PolicyEvaluation {
        using T = std::decay_t<decltype(p)>;
        constexpr Capability capability = capability_of<T>();
        if (p.capability != capability || p.risk != c::risk(capability) ||
            p.confirmation != c::confirmation(capability)) {
          return std::unexpected(types::CoreError::policy_denied());
        }
        if constexpr (std::is_same_v<T, m::ScreenCapturePlan>) {
          if (!p.artifact_root || !capture_inside_root(p.artifact_path, *p.artifact_root)) {
            return std::unexpected(types::CoreError::policy_denied());
          }
        }
        return core::PolicyDecision{.risk = p.risk, .confirmation = p.confirmation};
      },
      plan.v);
}

}  // namespace policy

namespace media_command {

std::optional<m::MediaAction> media_command(std::string_view text) {
  if (text.size() > kMaxMediaCommandBytes) return std::nullopt;
  struct Phrase {
    std::string_view text;
    m::MediaAction action;
  };
  static constexpr std::array<Phrase, 12> kPhrases = {{
      {"play pause", m::MediaAction::PlayPause},
      {"переключи воспроизведение", m::MediaAction::PlayPause},
      {"переключить воспроизведение", m::MediaAction::PlayPause},
      {"stop music", m::MediaAction::Stop},
      {"останови музыку", m::MediaAction::Stop},
      {"остановить музыку", m::MediaAction::Stop},
      {"next track", m::MediaAction::Next},
      {"следующий трек", m::MediaAction::Next},
      {"следующая песня", m::MediaAction::Next},
      {"previous track", m::MediaAction::Previous},
      {"предыдущий трек", m::MediaAction::Previous},
      {"предыдущая песня", m::MediaAction::Previous},
  }};
  const std::string lower = core::to_lower(base::unicode::trim(text));
  for (const Phrase& phrase : kPhrases) {
    if (lower == phrase.text) return phrase.action;
  }
  return std::nullopt;
}

}  // namespace media_command

}  // namespace kova::computer
