/*
 * Keeps event frames so that a returning client can catch up. push numbers each frame, adds it to
 * a bounded ring and, unless it is RingOnly, stores it as the newest of its turn or kind. since
 * answers from the ring while that reaches back far enough, and otherwise with a snapshot of those
 * newest frames: the latest state, not every event.
 */
#include "kova/daemon/event_log.h"

#include <algorithm>
#include <limits>

namespace kova::daemon {

void EventLog::push(LogPlace place, std::uint64_t turn, SharedFrame frame) {
  const std::uint64_t seq = ++last_seq_;
  if (ring_.size() >= kEventRingLen) ring_.pop_front();
  ring_.emplace_back(seq, frame);
  switch (place) {
    case LogPlace::TurnScreen: {
      TurnEntry& entry = turn_entry(turn);
      entry.screen.emplace(seq, std::move(frame));
      // A new screen replaces the turn's earlier ack. An ack leaves the screen in place, so a
      // snapshot may hold both.
      entry.ack.reset();
      break;
    }
    case LogPlace::TurnAck:
      turn_entry(turn).ack.emplace(seq, std::move(frame));
      break;
    case LogPlace::KindWorking:
      latest_working_.emplace(seq, std::move(frame));
      break;
    case LogPlace::KindVoiceChoice:
      latest_voice_choice_.emplace(seq, std::move(frame));
      break;
    case LogPlace::KindDevices:
      latest_devices_.emplace(seq, std::move(frame));
      break;
    case LogPlace::KindPalette:
      latest_palette_.emplace(seq, std::move(frame));
      break;
    case LogPlace::RingOnly:
      break;
  }
}

// The reference is good only until the entry is evicted, so use it at once.
EventLog::TurnEntry& EventLog::turn_entry(std::uint64_t turn) {
  for (TurnEntry& entry : turns_) {
    if (entry.turn == turn) return entry;
  }
  // Eviction follows the order turns were first seen, not their last update.
  if (turns_.size() >= kTurnSlots) turns_.pop_front();
  turns_.push_back(TurnEntry{.turn = turn, .screen = {}, .ack = {}});
  return turns_.back();
}

std::vector<SharedFrame> EventLog::since(std::uint64_t after) const {
  if (ring_.empty()) {
    if (after == last_seq_) return {};
    return snapshot();
  }
  const std::uint64_t oldest = ring_.front().first;
  // The largest value plus one would wrap to 0.
  const std::uint64_t next = after == std::numeric_limits<std::uint64_t>::max() ? after : after + 1;
  // With 5 to 9 in the ring, 4 gets all five frames and 9 gets none. 3 gets a snapshot because
  // event 4 is gone, and so does 12, a number not yet given out.
  if (after > last_seq_ || (after != last_seq_ && next < oldest)) return snapshot();
  std::vector<SharedFrame> frames;
  frames.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(ring_.size(), last_seq_ - after)));
  for (const auto& [seq, frame] : ring_) {
    if (seq > after) frames.push_back(frame);
  }
  return frames;
}

std::vector<SharedFrame> EventLog::snapshot() const {
  std::vector<std::pair<std::uint64_t, SharedFrame>> filled;
  const auto take = [&](const Slot& slot) {
    if (slot) filled.push_back(*slot);
  };
  for (const TurnEntry& entry : turns_) {
    take(entry.screen);
    take(entry.ack);
  }
  take(latest_working_);
  take(latest_voice_choice_);
  take(latest_devices_);
  take(latest_palette_);
  // The slots were gathered by turn and kind; clients need them in the order of their numbers.
  std::sort(filled.begin(), filled.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SharedFrame> frames;
  frames.reserve(filled.size());
  for (auto& [seq, frame] : filled) frames.push_back(std::move(frame));
  return frames;
}

std::vector<std::uint64_t> EventLog::ring_seqs() const {
  std::vector<std::uint64_t> seqs;
  seqs.reserve(ring_.size());
  for (const auto& entry : ring_) seqs.push_back(entry.first);
  return seqs;
}

}  // namespace kova::daemon
