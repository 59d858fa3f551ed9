// The event log: the numbered event frames kept for clients that connect or
// come back later.
//
// It keeps the last kEventRingLen frames (consecutive sequence numbers) and,
// besides them, the newest screen and acknowledgement of each of the last
// kTurnSlots turns and the newest "working", "voiceChoice", "devices" and
// "palette" frames. A resuming client gets either a gap-free continuation or,
// when it missed too much or counts from another run, that snapshot in
// sequence order:
//
//   log.push(LogPlace::TurnScreen, turn, frame);   // numbered log.last_seq()
//   for (const SharedFrame& f : log.since(after)) send(f);
//
// Every slot refers to the same bytes as the ring; nothing is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "kova/daemon/frame.h"

namespace kova::daemon {

inline constexpr std::size_t kEventRingLen = 256;
inline constexpr std::size_t kTurnSlots = 12;

// Where an event is kept besides the ring, decided from the event.
enum class LogPlace : std::uint8_t {
  TurnScreen,       // "show" of any view kind but "ack": the turn's screen; its ack is emptied
  TurnAck,          // "show" of an "ack" view: the turn's acknowledgement
  KindWorking,      // "working"
  KindVoiceChoice,  // "voiceChoice"
  KindDevices,      // "devices"
  KindPalette,      // "palette"
  RingOnly,         // "stream", "askSystem"
};

class EventLog {
 public:
  // The sequence number of the newest numbered frame; 0 before the first.
  [[nodiscard]] std::uint64_t last_seq() const noexcept { return last_seq_; }
  // The sequence number the next push will give.
  [[nodiscard]] std::uint64_t next_seq() const noexcept { return last_seq_ + 1; }

  // Numbers and keeps `frame` (which already carries next_seq()). `turn` is
  // read only for the two turn places.
  void push(LogPlace place, std::uint64_t turn, SharedFrame frame);

  // The frames to send a client that has applied everything up to `after`,
  // in sending order: the ring frames after it, or the snapshot when it
  // missed dropped frames or counts beyond last_seq().
  [[nodiscard]] std::vector<SharedFrame> since(std::uint64_t after) const;

  // The numbers of the frames held in the ring, oldest first (for tests).
  [[nodiscard]] std::vector<std::uint64_t> ring_seqs() const;

 private:
  using Slot = std::optional<std::pair<std::uint64_t, SharedFrame>>;
  struct TurnEntry {
    std::uint64_t turn = 0;
    Slot screen;
    Slot ack;
  };

  TurnEntry& turn_entry(std::uint64_t turn);
  [[nodiscard]] std::vector<SharedFrame> snapshot() const;

  std::deque<std::pair<std::uint64_t, SharedFrame>> ring_;
  std::deque<TurnEntry> turns_;
  std::uint64_t last_seq_ = 0;
  Slot latest_working_;
  Slot latest_voice_choice_;
  Slot latest_devices_;
  Slot latest_palette_;
};

}  // namespace kova::daemon
