// Memory recall activation: when the user selects a passage of a knowledge
// note or a memory episode, the entry counts as used together with the
// entries used shortly before it, so that associations grow from real use.
//
//   MemoryRecallState recall;   // one per scene-host worker
//   recall.record_selected(store, {.text = "лодка", .source = NoteSource{id, 3},
//                                  .selection_id = id128});
//
// A selection counts once (its identifier is remembered, the newest 64),
// only when its text occurs in the stored entry (case folded) of the same
// revision; the co-activated entries are the newest 8 selected within 600 s.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <variant>

#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"

namespace kova::store {
class SqliteStore;
}

namespace kova::brain_lane {

inline constexpr std::size_t kRecentEntries = 8;
inline constexpr std::size_t kCountedSelections = 64;
inline constexpr auto kCoActivationWindow = std::chrono::seconds(600);

struct EpisodeSource {
  contracts::Uuid episode_id;
  contracts::Uuid revision;  // the operation that last wrote the episode
};
struct NoteSource {
  contracts::Uuid note_id;
  std::uint64_t version = 1;
};

struct MemorySelection {
  std::string text;
  std::variant<EpisodeSource, NoteSource> source;
  std::array<std::uint8_t, 16> selection_id{};
};

class MemoryRecallState {
 public:
  using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
  using WallClock = std::function<contracts::Timestamp()>;

  MemoryRecallState();
  // Tests pass their clocks.
  MemoryRecallState(MonotonicClock monotonic, WallClock wall);

  // True when an activation was recorded in the store.
  bool record_selected(const store::SqliteStore& store, const MemorySelection& selection);

  // The entries that would be co-activated now, oldest first.
  [[nodiscard]] std::vector<contracts::knowledge_memory::MemoryEntityId> recent();

 private:
  struct Recent {
    contracts::knowledge_memory::MemoryEntityId entity;
    std::chrono::steady_clock::time_point at;
  };
  // REQUIRES: recent_mutex_ is held.
  void prune(std::chrono::steady_clock::time_point now);

  MonotonicClock monotonic_;
  WallClock wall_;
  std::mutex recent_mutex_;
  std::deque<Recent> recent_;  // REQUIRES: recent_mutex_ is held.
  std::mutex counted_mutex_;
  std::deque<std::array<std::uint8_t, 16>> counted_;  // REQUIRES: counted_mutex_ is held.
};

}  // namespace kova::brain_lane
