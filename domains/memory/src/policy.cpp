/*
 * Judges a plan by comparing its recorded capability, risk and confirmation with the catalogue's
 * values for its kind. judge unwraps the core's plan and passes a knowledge-memory one to
 * evaluate_policy.
 */
#include "kova/memory/policy.h"

#include <array>
#include <variant>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"

namespace kova::memory {
namespace {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;

// Each plan kind's own capability, in the order of the plan variants.
constexpr std::array<c::Capability, 7> kCapabilities = {
    c::Capability::KnowledgeNoteCreate, c::Capability::KnowledgeNoteUpdate,
    c::Capability::KnowledgeNoteDelete, c::Capability::MemoryEpisodeRemember,
    c::Capability::MemoryEpisodeUpdate, c::Capability::MemoryEpisodeDelete,
    c::Capability::MemoryEpisodeImport,
};

}  // namespace

core::PolicyEvaluation evaluate_policy(const km::Plan& plan) {
  // The lookup is by position and unchecked: index 5, a delete episode plan, gives
  // MemoryEpisodeDelete. A new plan kind needs its entry at the same position.
  const c::Capability own = kCapabilities[plan.v.index()];
  return std::visit(
      [own](const auto& p) -> core::PolicyEvaluation {
        // Expected values come from `own`, not from the plan's capability, so a plan cannot pass
        // by naming another kind's capability with matching risk.
        if (p.capability != own || p.risk != c::risk(own) ||
            p.confirmation != c::confirmation(own)) {
          return std::unexpected(types::CoreError::policy_denied());
        }
        return core::PolicyDecision{.risk = p.risk, .confirmation = p.confirmation};
      },
      plan.v);
}

core::PolicyEvaluation judge(const c::Plan& plan) {
  const auto* memory_plan = plan.as<km::Plan>();
  if (memory_plan == nullptr) return std::unexpected(types::CoreError::policy_denied());
  return evaluate_policy(*memory_plan);
}

}  // namespace kova::memory
