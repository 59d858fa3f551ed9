// The coding goal of a work step, queued for a coding agent.

#include "kova/place_work/coding_handoff.h"

#include <string>
#include <utility>
#include <variant>

#include "kova/node_code/code_lane.h"
#include "kova/node_host/host_effects.h"

namespace kova::place_work::coding_handoff {

namespace coding = contracts::coding;
namespace w = contracts::work;

// The goal is checked before any link is read, so a goal that AgentGoal refuses gives BadGoal even
// for a work with no links. The repository and name come from the first coding link whose
// checkpoint is found; later links are not looked at.
std::expected<coding::Intent, HandOffFailure> agent_intent(store::SqliteStore& store,
                                                           const w::Work& work,
                                                           std::string_view goal,
                                                           const contracts::Uuid& intent_id) {
  auto agent_goal = coding::AgentGoal::try_new(std::string(goal));
  if (!agent_goal) return std::unexpected(HandOffFailure::BadGoal);
  for (const w::WorkRef& link : work.links) {
    if (link.v.index() != w::WorkRef::kCoding) continue;
    auto loaded = store.load_coding(std::get<w::WorkRef::kCoding>(link.v));
    if (!loaded) return std::unexpected(HandOffFailure::Storage);
    // A link without a stored checkpoint is skipped and the next one is tried, while a failed load
    // above ends the search as Storage.
    if (!*loaded) continue;
    const coding::Checkpoint& checkpoint = (*loaded)->checkpoint;
    return coding::Intent{coding::RunAgentIntent{.intent_id = intent_id,
                                                 .repo = checkpoint.repo,
                                                 .name = checkpoint.name,
                                                 .goal = *std::move(agent_goal),
                                                 .provider = coding::AgentProvider::Codex,
                                                 .owned = std::nullopt}};
  }
  return std::unexpected(HandOffFailure::NoRepository);
}

// A failure of agent_intent is passed on as it is, but any error of the queue becomes Refused.
HandOffResult hand_off(store::SqliteStore& store, const w::Work& work, std::string_view goal,
                       const contracts::Uuid& intent_id) {
  auto intent = agent_intent(store, work, goal, intent_id);
  if (!intent) return std::unexpected(intent.error());
  auto task = node_host::coding_lane::queue::operations::enqueue(store, *intent);
  if (!task) return std::unexpected(HandOffFailure::Refused);
  return *std::move(task);
}

// Only the accepted identifier and the goal text go in, with nothing random added here. For the
// goal "fix tests" the derived name is "work.coding-goal:fix tests".
contracts::Uuid handoff_intent_id(const contracts::Uuid& accepted, std::string_view goal) noexcept {
  std::string name = "work.coding-goal:";
  name += goal;
  return node_host::host_effects::derived_id(accepted, name);
}

std::string_view line_of(HandOffFailure failure) noexcept {
  switch (failure) {
    case HandOffFailure::NoRepository:
      return "У работы нет связанного репозитория: агенту кода задачу не передать.";
    case HandOffFailure::BadGoal:
      return "Такую задачу агент кода не примет.";
    // Storage and Refused share this line.
    default:
      return "Не получилось передать задачу агенту кода.";
  }
}

}  // namespace kova::place_work::coding_handoff
