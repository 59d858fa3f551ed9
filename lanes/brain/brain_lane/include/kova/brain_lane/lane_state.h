// The node's one shared handle on the language model: the admitted brain
// bundle with the local planner built from it, whether conversation may use
// the cloud, the cancellation flag of the node's brain work and the persona
// encoder slot.
//
//   auto lane = BrainLaneState::with_cancellation(worker_flag, diag::brain_lane_events());
//   lane.set_bundle_dir(admitted_folder);                  // after the bundle verified
//   lane.configure_dialogue({.cloud_dialogue = true, .cloud_key = key});
//   if (lane.brain_admitted()) ...                         // never blocks
//
// Copies are cheap and share everything. Every brain call takes the local
// slot without waiting (brain_calls.h): a second call while one runs fails
// at once instead of queueing, so one model turn of the lane runs at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kova/brain/node_failure.h"
#include "kova/brain/observed_planner.h"
#include "kova/core/brain.h"
#include "kova/llama/loopback_http.h"

namespace kova::brain_lane {

using brain::NodeFailure;

// Whether conversation turns go to the cloud planner, and its key.
struct DialogueAccess {
  bool cloud_dialogue = false;
  std::optional<std::string> cloud_key;
  friend bool operator==(const DialogueAccess&, const DialogueAccess&) = default;
};

// The diagnostics events of the lane, handed to the node's log writer with
// the data folder.
struct DialogueCloudEvent {
  std::uint64_t elapsed_ms = 0;
  bool succeeded = false;
  bool cancelled = false;
};
struct LocalFailureEvent {
  core::BrainError reason = core::BrainError::Unavailable;
};
struct PersonaEncodedEvent {
  bool ok = false;
  std::uint32_t elapsed_ms = 0;
};
// A screen reading under a grant: outcome 0 read, 1 failed, 2 unavailable
// or timed out; `vision` for every reading that is not a text reading.
struct ScreenReadingEvent {
  std::uint8_t outcome = 0;
  std::uint32_t elapsed_ms = 0;
  bool vision = false;
};
using LaneEvent = std::variant<DialogueCloudEvent, LocalFailureEvent, brain::CompletionShape,
                               PersonaEncodedEvent, ScreenReadingEvent>;
using LaneEventSink =
    std::function<void(const std::filesystem::path& data_dir, const LaneEvent& event)>;

// How the lane makes a cloud planner for one turn; tests point it at their
// own service.
using CloudPlannerFactory =
    std::function<std::expected<std::unique_ptr<core::BrainPlanner>, core::BrainError>(
        std::string key, llama::CancelFlag cancel)>;

class BrainLaneState {
 public:
  // No bundle folder, no planner; cloud dialogue off without a key; not
  // admitted; the encoder not tried. `events` may be empty (nothing logged).
  [[nodiscard]] static BrainLaneState with_cancellation(llama::CancelFlag cancel,
                                                        LaneEventSink events = {});

  // Whether a bundle folder is set. When a brain call holds the slot, the
  // answer of the last uncontended call; never waits.
  [[nodiscard]] bool brain_admitted() const;

  // Sets the admitted bundle folder, trying the slot 50 times 10 ms apart;
  // false, with the old folder kept, when it stays busy. The same folder
  // (equal as a path, a trailing separator included) keeps the cached
  // planner; another drops it, and its server with it.
  bool set_bundle_dir(const std::filesystem::path& folder);

  // Replaces the dialogue access (waits for its lock).
  void configure_dialogue(DialogueAccess access);
  [[nodiscard]] DialogueAccess dialogue() const;

  // Switching on changes nothing and answers false. Switching off writes
  // "vision.json" of the data folder with vision off and the persona
  // encoder switch kept; true once written, else the store's failure.
  [[nodiscard]] std::expected<bool, NodeFailure> set_vision_enabled(bool enabled) const;

  // The next brain call drops the cached planner and builds a new one.
  void request_rebuild() const;

  [[nodiscard]] const llama::CancelFlag& cancellation() const noexcept;
  [[nodiscard]] bool cancelled() const noexcept;

  // Reached only from tests: the cloud planner of a turn.
  void set_cloud_factory(CloudPlannerFactory factory) const;

  // The running local server's process id, when a planner holds one and
  // the slot is free.
  [[nodiscard]] std::optional<int> local_server_pid() const;

  struct Shared;
  [[nodiscard]] Shared& shared() const noexcept { return *shared_; }

 private:
  explicit BrainLaneState(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// Writes `event` to the lane's sink when the data folder is known.
void emit(const BrainLaneState& lane, const LaneEvent& event);
void emit(const LaneEventSink& sink, const LaneEvent& event);

// Milliseconds since `start`, saturating.
[[nodiscard]] std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start) noexcept;

}  // namespace kova::brain_lane
