// Frames, the capture queue, both buses and the playback block rule: the
// bound and layout checks, the buses' refusal order and their capacity.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kova/media/near_end/bus.h"
#include "kova/media/near_end/ports.h"
#include "kova/media/playback.h"
#include "kova/media/queue.h"
#include "kova/media/types.h"

namespace frames_test {

using namespace kova::media;
using namespace kova::media::near_end;

TEST(AudioFrame, FromSliceChecksTheBoundBeforeTheLayout) {
  struct Case {
    std::string name;
    std::size_t samples;
    std::uint16_t channels;
    std::size_t max_samples;
    // An empty initializer means success here, because the expected type holds void.
    std::expected<void, FrameError> expected;
  };
  using std::unexpected;
  // Rows that are wrong in two ways pin the order of the checks: 161 samples in 2 channels are
  // TooLarge against a bound of 160, but BadLayout against 192,000. The largest bound accepted is
  // 192,000 itself, and one more is refused even for a single sample.
  const Case cases[] = {
      {"the largest frame", 192'000, 1, 192'000, {}},
      {"one sample too many", 192'001, 1, 192'001, unexpected(FrameError::TooLarge)},
      {"above the caller's bound", 161, 1, 160, unexpected(FrameError::TooLarge)},
      {"above the bound, bad layout too", 161, 2, 160, unexpected(FrameError::TooLarge)},
      {"bound 0", 1, 1, 0, unexpected(FrameError::TooLarge)},
      {"bound 0 with no channels", 1, 0, 0, unexpected(FrameError::TooLarge)},
      {"bound 192,001", 1, 1, 192'001, unexpected(FrameError::TooLarge)},
      {"bound 192,001 with no samples", 0, 1, 192'001, unexpected(FrameError::TooLarge)},
      {"no samples", 0, 1, 160, unexpected(FrameError::BadLayout)},
      {"a partial channel group", 161, 2, 192'000, unexpected(FrameError::BadLayout)},
      {"no channels", 160, 0, 160, unexpected(FrameError::BadLayout)},
      {"no channels, one sample", 1, 0, 192'000, unexpected(FrameError::BadLayout)},
      {"a capture frame", 160, 1, 160, {}},
      {"stereo", 320, 2, 320, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> samples(c.samples);
    // The cast wraps after 32,767, so index 32,768 becomes -32,768. Neighbouring samples still
    // differ, and a shifted or shortened copy would not compare equal.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i);
    const auto frame = AudioFrame::from_slice(7, 1500, 16'000, c.channels, samples, c.max_samples);
    if (!c.expected) {
      ASSERT_FALSE(frame) << c.name;
      EXPECT_EQ(frame.error(), c.expected.error()) << c.name;
      // A refused frame holds no value, so the field checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(frame) << c.name;
    EXPECT_EQ(frame->samples, samples) << c.name;
    EXPECT_EQ(frame->sequence, 7U) << c.name;
    EXPECT_EQ(frame->captured_at_ms, 1500U) << c.name;
    EXPECT_EQ(frame->sample_rate, 16'000U) << c.name;
    EXPECT_EQ(frame->channels, c.channels) << c.name;
  }
}

// Builds a mono frame of two samples whose first value marks it, so a test can tell frames apart
// after they went through a queue. The unchecked dereference holds because two samples in one
// channel always pass a bound of 2.
SessionFrame session_frame(std::uint64_t session, std::int16_t first) {
  return {.frame = *AudioFrame::from_slice(1, 0, 16'000, 1, std::vector<std::int16_t>{first, 2}, 2),
          .session = session};
}

ProcessedNearEndFrame near_frame(std::uint64_t session, std::int16_t first) {
  return {.frame = session_frame(session, first).frame, .session = session, .marker = false};
}

TEST(NearEndFrameBus, RefusesInOrderUnboundSessionClosed) {
  struct Case {
    std::string name;
    std::optional<std::uint64_t> bound;
    bool closed;
    std::uint64_t frame_session;
    PublishOutcome expected;
  };
  // Unbound is reported before a session mismatch, and a mismatch before Closed: session 6 on a
  // closed bus bound to 5 gives SessionMismatch. Session 0 on a bus never bound is still Unbound,
  // so 0 does not pass for a missing session.
  const Case cases[] = {
      {"never bound", std::nullopt, false, 0, Refused{RefusedReason::Unbound}},
      {"never bound, session 5", std::nullopt, false, 5, Refused{RefusedReason::Unbound}},
      {"another session", 5, false, 6, Refused{RefusedReason::SessionMismatch}},
      {"another session on a closed bus", 5, true, 6, Refused{RefusedReason::SessionMismatch}},
      {"closed", 5, true, 5, Refused{RefusedReason::Closed}},
      {"open", 5, false, 5, Published{1}},
  };
  for (const Case& c : cases) {
    NearEndFrameBus bus(8);
    if (c.bound) bus.bind(*c.bound);
    // Dereferencing the bound is valid because the rows marked closed also have a bound session.
    if (c.closed) bus.close(*c.bound);
    EXPECT_EQ(bus.publish(near_frame(c.frame_session, 1)), c.expected) << c.name;
    // The playback bus goes through the same row, so both buses have to keep one refusal order.
    PlaybackReferenceBus reference(8);
    if (c.bound) reference.bind(*c.bound);
    if (c.closed) reference.close(*c.bound);
    EXPECT_EQ(reference.publish(session_frame(c.frame_session, 1)), c.expected) << c.name;
  }
}

TEST(NearEndFrameBus, FullAtCapacityKeepsTheQueuedFramesInOrder) {
  NearEndFrameBus bus(8);
  bus.bind(3);
  // Published carries the depth after the push, so it counts from 1 to 8.
  for (std::size_t i = 1; i <= 8; ++i) {
    EXPECT_EQ(bus.publish(near_frame(3, static_cast<std::int16_t>(i))),
              PublishOutcome{Published{i}});
  }
  // The ninth frame is refused and not stored. The loop below takes out 1 to 8 in order and then
  // finds the bus empty, so nothing older was dropped to make room.
  EXPECT_EQ(bus.publish(near_frame(3, 9)), PublishOutcome{(Full{8, 8})});
  EXPECT_EQ(bus.depth(), 8U);
  for (std::int16_t i = 1; i <= 8; ++i) {
    const auto taken = bus.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->frame.samples.front(), i);
  }
  EXPECT_FALSE(bus.take());
}

TEST(NearEndFrameBus, BindingClearsAndReopensClosingOnlyForItsSession) {
  PlaybackReferenceBus bus(4);
  bus.bind(1);
  ASSERT_EQ(bus.publish(session_frame(1, 1)), PublishOutcome{Published{1}});
  bus.close(2);  // another session ended: nothing changes
  EXPECT_FALSE(bus.is_closed());
  EXPECT_EQ(bus.depth(), 1U);
  bus.close(1);
  EXPECT_TRUE(bus.is_closed());
  EXPECT_EQ(bus.depth(), 0U);
  // Binding another session reopens the bus, and frames of session 1 are refused from then on.
  bus.bind(2);
  EXPECT_FALSE(bus.is_closed());
  EXPECT_EQ(bus.publish(session_frame(1, 1)),
            PublishOutcome{Refused{RefusedReason::SessionMismatch}});
  EXPECT_EQ(bus.publish(session_frame(2, 1)), PublishOutcome{Published{1}});
  // Clearing empties the queue but leaves session 2 bound, unlike closing, which also shuts the
  // bus.
  bus.clear();
  EXPECT_EQ(bus.depth(), 0U);
  EXPECT_EQ(bus.session(), std::optional<std::uint64_t>(2));
}

TEST(ProcessedNearEndFrame, DuplicateIsIndependentAndKeepsEveryField) {
  ProcessedNearEndFrame first = near_frame(9, 100);
  first.frame.sequence = 42;
  first.frame.captured_at_ms = 420;
  first.marker = true;
  ProcessedNearEndFrame second = first.duplicate_bounded();
  EXPECT_EQ(second, first);
  // Equal content at a different address shows that the samples were copied, so the write to the
  // second frame below cannot reach the first.
  EXPECT_NE(second.frame.samples.data(), first.frame.samples.data());
  second.frame.samples[0] = -1;
  EXPECT_EQ(first.frame.samples[0], 100);
  EXPECT_TRUE(second.marker);
  EXPECT_EQ(second.session, 9U);
}

TEST(BoundedFrameQueue, PushNeverRefusesAndTheProducerSeesTheBound) {
  BoundedFrameQueue queue(2);
  queue.push(session_frame(1, 1));
  EXPECT_FALSE(queue.is_full());
  queue.push(session_frame(1, 2));
  EXPECT_TRUE(queue.is_full());
  queue.push(session_frame(1, 3));  // the bound is the producer's to check
  // Three frames sit in a queue with a bound of 2. Unlike the buses, push stores the frame anyway,
  // so a producer has to ask is_full() first.
  EXPECT_EQ(queue.len(), 3U);
  EXPECT_EQ(queue.take()->frame.samples.front(), 1);
  EXPECT_EQ(queue.take()->frame.samples.front(), 2);
  EXPECT_EQ(queue.take()->frame.samples.front(), 3);
  EXPECT_FALSE(queue.take());
}

TEST(PlaybackPort, BlockRuleRefusesEmptyAndOversizedBlocks) {
  EXPECT_EQ(playback_block_refusal(0), PlaybackRefusal::Empty);
  // 1 and 192,000 are the smallest and largest blocks allowed; the values on either side of them
  // are refused.
  EXPECT_EQ(playback_block_refusal(1), std::nullopt);
  EXPECT_EQ(playback_block_refusal(192'000), std::nullopt);
  EXPECT_EQ(playback_block_refusal(192'001), PlaybackRefusal::TooLarge);
}

}  // namespace frames_test
