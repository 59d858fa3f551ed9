// The record of one admitted coding-agent run or verification, shared by
// the run registry, the thread carrying the run out and its output reader.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "kova/contracts/code.h"
#include "kova/contracts/ids.h"
#include "kova/os/process/owned_process.h"
#include "kova/os/process/workers.h"

namespace kova::os::agent {

// A run is named by a UUID, compared and ordered by its bytes.
using RunId = contracts::Uuid;
using CodeAgentProvider = contracts::coding::AgentProvider;

// The newest 262,144 bytes of a run's output, with the count of all bytes.
using OutputTail = process::VerificationTranscript;

// How waiting for an outside agent ended.
enum class WaitOutcome : std::uint8_t {
  Signalled = 0,  // a signal ended it
  Exited = 1,     // it exited by itself
  Stopped = 2,    // stopped, timed out or not waitable
};

struct AgentRunState {
  explicit AgentRunState(std::chrono::steady_clock::time_point at) : started(at) {}

  const std::chrono::steady_clock::time_point started;
  OutputTail output;  // the tail's own lock is the transcript lock

  std::mutex exit_mutex;
  std::optional<std::int32_t> exit;  // guarded by exit_mutex; only a code it exited with

  std::mutex child_mutex;
  std::optional<process::OwnedProcess> child;  // guarded by child_mutex

  std::atomic<bool> stop_requested{false};
  std::atomic<bool> finished{false};

  [[nodiscard]] bool active() const noexcept { return !finished.load(std::memory_order_acquire); }
  // Takes the agent out of its slot and ends it with its process group:
  // killed, input closed, reaped, pipes closed. Nothing when the slot is empty.
  void terminate_child();
};

}  // namespace kova::os::agent
