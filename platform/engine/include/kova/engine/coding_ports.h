// The engine's ports for coding work: the queue of coding tasks (at most
// three run at a time, never two in one workspace) and the owned agent's
// resumable checkpoints. The store implements both over its coding tables;
// every write is a compare-and-set on the record's revision.
//
//   TRY(queue.save_coding_task(0, task));             // task.revision == 1
//   std::optional<Task> next = TRY(queue.claim_coding_task());
//   TRY(state.save_coding(key, 0, checkpoint));       // checkpoint.revision == 1
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/code_queue.h"

namespace kova::engine {

// One byte: the store cannot serve the request (0), the compare-and-set
// changed no row: another revision, a taken id or key, a full table (1),
// the argument is not acceptable (2).
enum class CodingError : std::uint8_t { Unavailable = 0, Conflict = 1, Invalid = 2 };

template <class T>
using CodingResult = std::expected<T, CodingError>;

class CodingQueuePort {
 public:
  virtual ~CodingQueuePort() = default;

  // The usable tasks in queue order.
  virtual CodingResult<std::vector<contracts::coding::Task>> coding_queue() = 0;
  // Creates the task (`expected_revision` 0) or replaces the stored one of
  // that revision; the task's revision must be the next one.
  virtual CodingResult<void> save_coding_task(std::uint32_t expected_revision,
                                              const contracts::coding::Task& task) = 0;
  // The task now running; none when no task can be claimed.
  virtual CodingResult<std::optional<contracts::coding::Task>> claim_coding_task() = 0;
};

struct CodingCheckpointEntry {
  std::string key;
  contracts::coding::Checkpoint checkpoint;
  friend bool operator==(const CodingCheckpointEntry&, const CodingCheckpointEntry&) = default;
};

struct LoadedCodingCheckpoint {
  std::uint32_t revision = 0;
  contracts::coding::Checkpoint checkpoint;
  friend bool operator==(const LoadedCodingCheckpoint&, const LoadedCodingCheckpoint&) = default;
};

class CodingStatePort {
 public:
  virtual ~CodingStatePort() = default;

  // Up to 256 checkpoints, the newest first; unreadable rows left out.
  virtual CodingResult<std::vector<CodingCheckpointEntry>> list_coding() = 0;
  // The checkpoint under `key` (64 hexadecimal digits, either case); none
  // when not stored.
  virtual CodingResult<std::optional<LoadedCodingCheckpoint>> load_coding(std::string_view key) = 0;
  // Creates (`expected_revision` 0) or replaces the checkpoint of that
  // revision; the checkpoint's revision must be the next one.
  virtual CodingResult<void> save_coding(std::string_view key, std::uint32_t expected_revision,
                                         const contracts::coding::Checkpoint& checkpoint) = 0;
};

}  // namespace kova::engine
