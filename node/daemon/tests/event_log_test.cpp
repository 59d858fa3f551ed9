/*
 * Checks what the log answers for a sequence number: the frames after it while the ring still
 * holds them, otherwise a snapshot of the frames kept in slots. Payloads carry their own sequence
 * number, so answers compare as plain number lists. Tests that want the snapshot first push enough
 * RingOnly frames to drive the slot frames out of the ring, because until then since(0) answers
 * with the continuation.
 */
#include "kova/daemon/event_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::daemon {
namespace {

// A frame whose payload names its sequence number, so answers read as numbers.
SharedFrame frame_for(std::uint64_t seq) {
  // Dereferenced unchecked: a decimal number of at most 20 digits is far below the frame limit.
  return *SharedFrame::from_payload(std::to_string(seq));
}

std::vector<std::uint64_t> seqs(const std::vector<SharedFrame>& frames) {
  std::vector<std::uint64_t> out;
  for (const SharedFrame& f : frames) out.push_back(std::stoull(std::string(f.payload())));
  return out;
}

// Both ends are included: range(45, 300) holds 256 numbers.
std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t s = first; s <= last; ++s) out.push_back(s);
  return out;
}

// The payload is built from next_seq() before the push, so it equals the number the log then
// assigns.
void push(EventLog& log, LogPlace place, std::uint64_t turn = 0) {
  log.push(place, turn, frame_for(log.next_seq()));
}

TEST(EventLog, SinceGivesTheContinuationOrTheSnapshot) {
  EventLog log;
  push(log, LogPlace::KindWorking);                             // 1
  push(log, LogPlace::TurnScreen, 7);                           // 2
  for (int i = 0; i < 298; ++i) push(log, LogPlace::RingOnly);  // 3..300
  EXPECT_EQ(log.last_seq(), 300u);
  // 300 frames went in and the ring keeps 256, so its oldest is 300 - 256 + 1 = 45.
  EXPECT_EQ(log.ring_seqs(), range(45, 300));

  const std::vector<std::uint64_t> snapshot = {1, 2};
  struct Case {
    std::uint64_t after;
    std::vector<std::uint64_t> expected;
  };
  // 44 is the edge: its next frame, 45, is still in the ring, while 43 would need the lost 44. 300
  // is up to date and gets nothing. 301 and UINT64_MAX were never given out, so they get the
  // snapshot.
  const std::vector<Case> cases = {
      {100, range(101, 300)}, {44, range(45, 300)},   {43, snapshot}, {0, snapshot}, {300, {}},
      {301, snapshot},        {UINT64_MAX, snapshot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    EXPECT_EQ(seqs(log.since(c.after)), c.expected);
  }
}

TEST(EventLog, TheRingHolds256Frames) {
  EventLog log;
  for (int i = 0; i < 256; ++i) push(log, LogPlace::RingOnly);
  EXPECT_EQ(seqs(log.since(0)), range(1, 256));
  push(log, LogPlace::RingOnly);
  EXPECT_TRUE(log.since(0).empty());  // the snapshot, without stream events
  EXPECT_EQ(seqs(log.since(1)), range(2, 257));
}

TEST(EventLog, AFreshLogAnswersNothingOrAnEmptySnapshot) {
  const EventLog log;
  EXPECT_EQ(log.last_seq(), 0u);
  EXPECT_TRUE(log.since(0).empty());
  EXPECT_TRUE(log.since(5).empty());
}

TEST(EventLog, AScreenEmptiesItsTurnsAcknowledgementButNotTheOtherWayRound) {
  struct Case {
    std::string name;
    std::vector<LogPlace> places;
    std::vector<std::uint64_t> snapshot;
  };
  const std::vector<Case> cases = {
      {"ack then screen", {LogPlace::TurnAck, LogPlace::TurnScreen}, {2}},
      {"screen then ack", {LogPlace::TurnScreen, LogPlace::TurnAck}, {1, 2}},
      {"two screens", {LogPlace::TurnScreen, LogPlace::TurnScreen}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventLog log;
    for (const LogPlace place : c.places) push(log, place, 4);
    // Moves both turn frames out of the ring; since(0) must then answer from the slots.
    for (int i = 0; i < 300; ++i) push(log, LogPlace::RingOnly);
    EXPECT_EQ(seqs(log.since(0)), c.snapshot);
  }
}

TEST(EventLog, TurnsAreEvictedInTheOrderTheyWereFirstSeen) {
  EventLog log;
  for (std::uint64_t turn = 1; turn <= 12; ++turn) push(log, LogPlace::TurnScreen, turn);  // 1..12
  push(log, LogPlace::TurnScreen, 1);    // 13: turn 1 updated, still the oldest
  push(log, LogPlace::TurnScreen, 13);   // 14: evicts turn 1
  push(log, LogPlace::KindPalette);      // 15
  push(log, LogPlace::KindPalette);      // 16 replaces 15
  push(log, LogPlace::KindDevices);      // 17
  push(log, LogPlace::KindVoiceChoice);  // 18
  push(log, LogPlace::KindWorking);      // 19
  for (int i = 0; i < 300; ++i) push(log, LogPlace::RingOnly);
  std::vector<std::uint64_t> expected = range(2, 12);
  // 13 is absent because it updated turn 1, which turn 13 evicted; 15 was replaced by 16.
  for (const std::uint64_t s : {14, 16, 17, 18, 19}) expected.push_back(s);
  EXPECT_EQ(seqs(log.since(3)), expected);
}

TEST(EventLog, SlotsShareTheRingsBytes) {
  EventLog log;
  const SharedFrame frame = frame_for(1);
  log.push(LogPlace::TurnScreen, 1, frame);
  const auto continued = log.since(0);
  ASSERT_EQ(continued.size(), 1u);
  EXPECT_TRUE(continued[0].same_bytes(frame));
  // 2 is beyond the last number, 1, so this answer comes from the slot, not from the ring.
  const auto snapshot = log.since(2);
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_TRUE(snapshot[0].same_bytes(frame));
}

}  // namespace
}  // namespace kova::daemon
