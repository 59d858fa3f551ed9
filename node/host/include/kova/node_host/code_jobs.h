// The code family of the scene jobs: a coding request for "kova-scene-code"
// and its answer. scene_jobs.h gathers every family into the job and result
// variants; the code lane needs only this one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/code_queue.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/engine/coding_ports.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/job_key.h"

namespace kova::node_host {

namespace scene_jobs {
// A coding request, served by "kova-scene-code": the coding checkpoints
// and queue, worktrees, a worktree's changes, a code operation, a decision,
// terminal input and output, and the outside agents' status and login.
struct Code {
  struct List {
    friend bool operator==(const List&, const List&) = default;
  };
  struct LoadCheckpoint {
    std::string key;
    std::optional<std::uint32_t> expected_revision;
    friend bool operator==(const LoadCheckpoint&, const LoadCheckpoint&) = default;
  };
  struct Prioritize {
    contracts::Uuid task_id;
    contracts::coding::QueuePriority priority = contracts::coding::QueuePriority::Normal;
    friend bool operator==(const Prioritize&, const Prioritize&) = default;
  };
  struct Cancel {
    contracts::Uuid task_id;
    friend bool operator==(const Cancel&, const Cancel&) = default;
  };
  struct ListWorktrees {
    std::string repository;
    friend bool operator==(const ListWorktrees&, const ListWorktrees&) = default;
  };
  struct ReadChanges {
    std::string repository;
    std::string name;
    friend bool operator==(const ReadChanges&, const ReadChanges&) = default;
  };
  struct Run {
    contracts::coding::Intent intent;
    friend bool operator==(const Run&, const Run&) = default;
  };
  struct Decide {
    contracts::ConfirmationIntent decision;
    friend bool operator==(const Decide&, const Decide&) = default;
  };
  struct TerminalWrite {
    contracts::TerminalSessionId session_id;
    std::string text;
    friend bool operator==(const TerminalWrite&, const TerminalWrite&) = default;
  };
  struct TerminalRead {
    contracts::TerminalSessionId session_id;
    std::uint64_t cursor = 0;
    friend bool operator==(const TerminalRead&, const TerminalRead&) = default;
  };
  struct ProviderStatus {
    contracts::coding::AgentProvider provider = contracts::coding::AgentProvider::Codex;
    friend bool operator==(const ProviderStatus&, const ProviderStatus&) = default;
  };
  struct ProviderLogin {
    contracts::coding::AgentProvider provider = contracts::coding::AgentProvider::Codex;
    friend bool operator==(const ProviderLogin&, const ProviderLogin&) = default;
  };
  KOVA_COMPILED_VARIANT(Request, List, LoadCheckpoint, Prioritize, Cancel, ListWorktrees,
                        ReadChanges, Run, Decide, TerminalWrite, TerminalRead, ProviderStatus,
                        ProviderLogin);
  Request v;
  std::optional<contracts::WorkId> work_id;  // the work item the request is made for
  friend bool operator==(const Code&, const Code&) = default;
};
}  // namespace scene_jobs

namespace job_results {
// The answer to a code job, or its failure.
struct Code {
  // Done, with nothing to show (a terminal write, a login started).
  struct Done {
    friend bool operator==(const Done&, const Done&) = default;
  };
  // The coding checkpoints (newest first, at most 256) and the queue.
  struct Listed {
    std::vector<engine::CodingCheckpointEntry> checkpoints;
    std::vector<contracts::coding::Task> queue;
    friend bool operator==(const Listed&, const Listed&) = default;
  };
  struct Loaded {
    std::string key;
    engine::LoadedCodingCheckpoint checkpoint;
    friend bool operator==(const Loaded&, const Loaded&) = default;
  };
  // The queue task as a queue operation left it.
  struct QueueChange {
    contracts::coding::Task task;
    friend bool operator==(const QueueChange&, const QueueChange&) = default;
  };
  struct Worktree {
    std::string name;
    std::string path;
    friend bool operator==(const Worktree&, const Worktree&) = default;
  };
  // At most 16 worktrees (`more` past 15), the atlas file's digest.
  struct Worktrees {
    std::string repository;
    std::vector<Worktree> entries;
    std::optional<std::string> summary;
    bool more = false;
    friend bool operator==(const Worktrees&, const Worktrees&) = default;
  };
  // A worktree's candidate and its binary patch from the repository's head.
  struct Changes {
    std::string repository;
    std::string name;
    contracts::coding::CodeCandidate candidate;
    std::string diff;
    bool truncated = false;
    friend bool operator==(const Changes&, const Changes&) = default;
  };
  struct Status {
    contracts::OperationStatusProjection status;
    friend bool operator==(const Status&, const Status&) = default;
  };
  struct Provider {
    contracts::coding::AgentProvider provider = contracts::coding::AgentProvider::Codex;
    bool logged_in = false;  // the agent answered and said so
    friend bool operator==(const Provider&, const Provider&) = default;
  };
  struct TerminalOutput {
    contracts::TerminalSessionId session_id;
    std::string bytes;  // raw
    std::optional<std::uint32_t> exit_code;
    std::uint64_t next_cursor = 0;
    bool truncated = false;
    bool exited = false;
    friend bool operator==(const TerminalOutput&, const TerminalOutput&) = default;
  };
  KOVA_COMPILED_VARIANT(Answer, Done, Listed, Loaded, QueueChange, Worktrees, Changes, Status,
                        Provider, TerminalOutput);

  JobKey key;
  std::expected<Answer, DesktopFailure> outcome;
  friend bool operator==(const Code&, const Code&) = default;
};
}  // namespace job_results

}  // namespace kova::node_host
