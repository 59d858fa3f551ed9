// The microphone check of the settings screen: the thread
// "kova-microphone-check" listens until the user says the check phrase and
// moves one shared state byte the node shows on every pass.
//
//   auto shared = std::make_shared<MicrophoneCheckShared>();
//   auto thread = spawn_microphone_check(start_listening, shared, {}, std::move(release));
//   ... shared->state.load() ...          // 0 connecting .. 5 other speech heard
//   shared->cancel->store(true);           // ends with 3 unless already final
//
// States: 0 connecting, 1 listening (the user must speak; a 12 s window
// starts), 2 the phrase was heard, 3 no matching speech in time or
// cancelled, 4 the check could not run (start failure, no voice state
// within 60 s, the runtime ended or failed), 5 other speech was heard.
// States 4 and 5 are never replaced by 3.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "kova/node_runtime/channel.h"
#include "kova/voice/listening_runtime.h"
#include "kova/voice/monotonic_clock.h"

namespace kova::node_voice {

// The text, lower-cased, as its runs of letters joined with single
// spaces, is one of the eight forms of «(ков) (да) всё/все слышно».
[[nodiscard]] bool is_check_phrase(std::string_view text);

struct MicrophoneCheckShared {
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::atomic<std::uint8_t> state{0};
};

// A started listening: its events and how to stop it.
struct CheckListening {
  node_runtime::Receiver<voice::ListeningEvent> events;
  std::function<void()> stop;
};
// Starts listening (the plain form, with the check's cancel flag); the
// failure line otherwise.
using StartCheckListening =
    std::function<std::expected<CheckListening, std::string>(std::shared_ptr<std::atomic<bool>>)>;

struct MicrophoneCheckTiming {
  voice::MonotonicClock now = voice::system_monotonic_clock();
  // The next event, waiting at most 50 ms; none when nothing came. Empty:
  // the channel's own wait.
  std::function<std::optional<voice::ListeningEvent>(node_runtime::Receiver<voice::ListeningEvent>&,
                                                     std::chrono::milliseconds)>
      next_event;
  // Where the hearing byte (event 8) and the level (event 9) go; empty: nowhere.
  std::function<void(std::uint8_t)> hearing;
  std::function<void(std::uint8_t)> level;
};

inline constexpr std::chrono::seconds kCheckStartLimit{60};
inline constexpr std::chrono::seconds kCheckWindow{12};

// The thread's body: returns once the check has a final state; the lease is
// released last, on every path.
void run_microphone_check(const StartCheckListening& start, MicrophoneCheckShared& shared,
                          const MicrophoneCheckTiming& timing,
                          const std::function<void()>& release_lease);

// Starts "kova-microphone-check" over run_microphone_check; the lease is
// released at once when no thread starts.
[[nodiscard]] std::expected<std::thread, std::error_code> spawn_microphone_check(
    StartCheckListening start, std::shared_ptr<MicrophoneCheckShared> shared,
    MicrophoneCheckTiming timing, std::function<void()> release_lease);

}  // namespace kova::node_voice
