// The two coding records that outlive a single operation: a coding queue
// `Task` (one code intent waiting, running or ended in the queue, with its
// operation status and the user's decision) and the owned agent's
// `Checkpoint` (its goal, worktree, phase, step count, prepared tool call and
// conversation). The store keeps both as JSON text
// (kova/contracts/json/code_queue.h) and admits a record only when its
// `valid()` answers true:
//
//   if (!task.valid()) return refuse_write();
//   store.save(key, kova::json::to_json(task));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/contracts/code.h"
#include "kova/contracts/operation.h"

namespace kova::contracts::coding {

// Both records are refused when their compact JSON text is longer.
inline constexpr std::size_t kCodingRecordMaxJsonBytes = 524288;

// ---------------------------------------------------------------- queue task

enum class QueuePriority : std::uint8_t {
  Low,     // "low"
  Normal,  // "normal"
  High,    // "high"
};

enum class QueuePhase : std::uint8_t {
  Planning,     // "planning": no status and no decision yet
  Review,       // "review": the operation's confirmation is awaiting the user
  Queued,       // "queued": the user's decision is in
  Running,      // "running"
  Finished,     // "finished"
  Interrupted,  // "interrupted"
  Cancelled,    // "cancelled"
};

inline constexpr std::size_t kQueueWorkspaceMaxBytes = 4096;

// One entry of the coding queue.
struct Task {
  std::uint32_t revision = 0;
  // A worktree or agent intent; never a terminal open or close.
  Intent intent;
  std::string workspace;
  QueuePriority priority = QueuePriority::Normal;
  QueuePhase phase = QueuePhase::Planning;
  // The user's confirm or cancel on the status's confirmation.
  std::optional<ConfirmationIntent> decision;
  std::optional<OperationStatusProjection> status;
  bool cancel_requested = false;

  // Whether the store may keep the task: a status of the task's own intent
  // that passes its consistency check, a decision only on the status's
  // confirmation, the phase's conditions, a revision from 1, a worktree or
  // agent intent, a workspace of 1 to 4096 bytes and a JSON text of at most
  // kCodingRecordMaxJsonBytes.
  [[nodiscard]] bool valid() const;
  friend bool operator==(const Task&, const Task&) = default;
};

// ---------------------------------------------------------------- owned-agent checkpoint

enum class CheckpointPhase : std::uint8_t {
  Ready,           // "ready"
  ToolPrepared,    // "tool_prepared": `pending` holds the prepared call
  AwaitingReview,  // "awaiting_review"
  Stopped,         // "stopped"
  Blocked,         // "blocked"
};

enum class MessageRole : std::uint8_t {
  User,       // "user"
  Assistant,  // "assistant"
};

struct Message {
  MessageRole role = MessageRole::User;
  std::string content;
  friend bool operator==(const Message&, const Message&) = default;
};

// A tool call the owned agent proposes, tagged by "tool". Texts are kept as
// given: the agent, not the record, bounds paths and file sizes.
struct Proposal {
  struct List {
    std::string directory;
    friend bool operator==(const List&, const List&) = default;
  };
  struct Read {
    std::string path;
    friend bool operator==(const Read&, const Read&) = default;
  };
  struct Search {
    std::string text;
    friend bool operator==(const Search&, const Search&) = default;
  };
  struct Context {
    std::string query;
    friend bool operator==(const Context&, const Context&) = default;
  };
  // Replaces or creates a file; `before_sha256` is the digest of the file as
  // it was read, none for a new file.
  struct Write {
    std::string path;
    std::optional<std::string> before_sha256;
    std::string content;
    friend bool operator==(const Write&, const Write&) = default;
  };
  // Runs the verification command the user authorised.
  struct Check {
    friend bool operator==(const Check&, const Check&) = default;
  };
  struct Finish {
    std::string summary;
    friend bool operator==(const Finish&, const Finish&) = default;
  };

  std::variant<List, Read, Search, Context, Write, Check, Finish> v;
  friend bool operator==(const Proposal&, const Proposal&) = default;
};

inline constexpr std::uint16_t kCheckpointVersion = 1;
inline constexpr std::uint32_t kCheckpointMaxSteps = 32;
inline constexpr std::size_t kCheckpointGoalMaxBytes = 16384;
inline constexpr std::size_t kCheckpointMaxMessages = 65;
inline constexpr std::size_t kCheckpointMessagesMaxBytes = 131072;

// The owned agent's resumable state.
struct Checkpoint {
  std::uint16_t version = kCheckpointVersion;
  std::uint32_t revision = 0;
  std::string goal;
  WorkspacePath repo;
  CodingName name;
  CheckpointPhase phase = CheckpointPhase::Ready;
  std::uint32_t steps = 0;
  // Present exactly in the phase ToolPrepared.
  std::optional<Proposal> pending;
  std::vector<Message> messages;

  // Whether the store may keep the checkpoint: version 1, a revision from 1,
  // at most 32 steps, a goal not blank and of at most 16384 bytes, at most 65
  // messages of at most 131072 content bytes together, `pending` exactly in
  // ToolPrepared and a JSON text of at most kCodingRecordMaxJsonBytes.
  [[nodiscard]] bool valid() const;
  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

}  // namespace kova::contracts::coding
