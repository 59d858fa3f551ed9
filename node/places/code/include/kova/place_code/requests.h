// The code screens' jobs for "kova-scene-code" and their answers, and how
// the coding worker serves each (code_requests.cpp): the coding checkpoints
// and queue, worktrees, a worktree's changes, a code operation, a decision,
// terminal input and output, and the outside agents' status and login.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/contracts/code_queue.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/engine/coding_ports.h"
#include "kova/node_code/code_lane.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/place.h"
#include "kova/node_host/system_runtime.h"

namespace kova::place_code {

// A coding request of the code screens; `work_id` names the work item it
// is made for.
struct CodeRequest {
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
  using Request =
      std::variant<List, LoadCheckpoint, Prioritize, Cancel, ListWorktrees, ReadChanges, Run,
                   Decide, TerminalWrite, TerminalRead, ProviderStatus, ProviderLogin>;
  Request v;
  std::optional<contracts::WorkId> work_id;  // the work item the request is made for
  friend bool operator==(const CodeRequest&, const CodeRequest&) = default;
};

// The answer to a code job, or its failure.
struct CodeReply {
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
  using Worktree = node_host::coding_lane::Worktree;
  // At most 16 worktrees (`more` past 15), the atlas file's digest.
  using Worktrees = node_host::coding_lane::Worktrees;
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
  using Answer = std::variant<Done, Listed, Loaded, QueueChange, Worktrees, Changes, Status,
                              Provider, TerminalOutput>;

  std::expected<Answer, node_host::DesktopFailure> outcome;
  friend bool operator==(const CodeReply&, const CodeReply&) = default;
};

// Serves `request` on the coding worker. A decision is checked against its
// confirmation's expiry at the time `clock` reads, to the nanosecond. A job
// error of the coding lane is answered as the failure of the same code (its
// refusal is "desktop.invalid_input").
[[nodiscard]] std::expected<CodeReply::Answer, node_host::DesktopFailure> serve(
    const CodeRequest& request, node_host::CodeWork& work,
    node_host::SystemRuntime::Clock clock = &node_host::SystemRuntime::system_now);

}  // namespace kova::place_code
