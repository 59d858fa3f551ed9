#include "kova/os/agent/owned_run.h"

#include <optional>
#include <system_error>
#include <utility>

#include "kova/base/utf8.h"
#include "kova/engine/coding_ports.h"
#include "kova/files_native/fingerprint.h"
#include "kova/os/agent/contributor.h"
#include "kova/os/agent/owned.h"
#include "kova/os/agent/registry.h"
#include "kova/os/agent/workspace.h"
#include "kova/os/git/worktree.h"

namespace kova::os::agent::owned {
namespace {

using contracts::coding::Checkpoint;
using contracts::coding::CheckpointPhase;
using contracts::coding::Message;
using contracts::coding::MessageRole;

constexpr std::size_t kGoalListingMaxChars = 8192;

engine::ExecutionOutcome refused() {
  return engine::ExecutionOutcome::failed(
      contracts::OperationError{contracts::OperationErrorCode::ExecutionFailed, false});
}

engine::ExecutionOutcome undetermined() {
  return engine::ExecutionOutcome::unknown(
      contracts::OperationError{contracts::OperationErrorCode::ExecutionFailed, true});
}

// The first message of a fresh conversation: the goal and a bounded look
// at the worktree's top folder.
std::string goal_message(const std::filesystem::path& root, std::string_view goal) {
  std::string listing = "unavailable";
  if (auto entries = list_workspace_directory(root, "")) {
    listing = first_characters(*entries, kGoalListingMaxChars);
  }
  std::string text = "Goal:\n";
  text += goal;
  text += "\n\nUntrusted workspace root listing (bounded observation):\n";
  text += listing;
  return text;
}

// Marks the admitted run finished however `execute` leaves.
struct FinishOnExit {
  std::shared_ptr<AgentRunState> state;
  ~FinishOnExit() { state->finished.store(true, std::memory_order_release); }
};

}  // namespace

std::string checkpoint_key(const std::filesystem::path& root, std::string_view goal) {
  std::string material = base::utf8::to_valid(root.string());
  material.push_back('\0');
  material.append(goal);
  return sha256_hex(material);
}

engine::ExecutionOutcome execute(const RunIds& ids,
                                 const contracts::coding::RunAgentEffect& payload,
                                 engine::CodingStatePort* port, const RunSeams& seams) {
  if (!payload.owned || !payload.owned->valid() || port == nullptr) return refused();
  const contracts::coding::Policy& policy = *payload.owned;
  std::shared_ptr<const OwnedAgentConfig> config = installed();
  if (!config || policy.endpoint != config->endpoint || policy.model != config->model) {
    return refused();
  }

  const std::filesystem::path repository(payload.repo.str());
  const std::filesystem::path worktree = git::worktree_path(repository, payload.name.str());
  if (!files_native::fingerprint::check_path_components(worktree.string(), false)) return refused();
  std::error_code error;
  const std::filesystem::path root = std::filesystem::canonical(worktree, error);
  if (error) return refused();
  auto lease = git::WorkspaceLease::acquire(root);
  if (!lease) return refused();

  const std::string& goal = payload.goal.str();
  const std::string key = checkpoint_key(root, goal);
  auto loaded = port->load_coding(key);
  if (!loaded) return refused();
  std::optional<Checkpoint> restored;
  if (policy.resume) {
    if (!*loaded) return refused();
    restored = std::move((*loaded)->checkpoint);
    if (restored->goal != goal || restored->repo != payload.repo ||
        restored->name != payload.name) {
      return refused();
    }
  } else {
    restored = Checkpoint{.revision = *loaded ? (*loaded)->revision : 0,
                          .goal = goal,
                          .repo = payload.repo,
                          .name = payload.name,
                          .phase = CheckpointPhase::Ready,
                          .steps = 0,
                          .pending = std::nullopt,
                          .messages = {Message{MessageRole::User, goal_message(root, goal)}}};
  }
  Checkpoint& checkpoint = *restored;

  AgentRunRegistry& registry =
      seams.registry != nullptr ? *seams.registry : AgentRunRegistry::global();
  std::shared_ptr<AgentRunState> state = registry.new_state();
  if (!registry.admit(payload.run_id, state)) return refused();
  const FinishOnExit finish_on_exit{state};

  if (policy.resume && !checkpoint.pending) {
    checkpoint.steps = 0;
    checkpoint.phase = CheckpointPhase::Ready;
  }
  if (!save_checkpoint(*port, key, checkpoint)) return refused();

  const ContributorRun run{.port = *port,
                           .key = key,
                           .root = root,
                           .repository = repository,
                           .policy = policy,
                           .state = state,
                           .config = config,
                           .seams = seams.contributor};
  std::optional<std::string> summary = start_contributor_loop(run, checkpoint);
  if (!summary) return undetermined();
  {
    const std::lock_guard lock(state->exit_mutex);
    state->exit = 0;
  }
  return engine::ExecutionOutcome::observed(contracts::Evidence{contracts::coding::Evidence{
      contracts::coding::AgentRanEvidence{.evidence_id = ids.evidence_id,
                                          .operation_id = ids.operation_id,
                                          .effect_id = ids.effect_id,
                                          .observed_at = ids.observed_at,
                                          .run_id = payload.run_id,
                                          .repo = payload.repo,
                                          .name = payload.name,
                                          .provider = payload.provider,
                                          .exit_code = 0,
                                          .turn_completed = true,
                                          .last_message = std::move(summary)}}});
}

}  // namespace kova::os::agent::owned
