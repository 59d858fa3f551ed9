/*
 * Drives a CapturePipeline against a scripted microphone and a clock that the test moves by hand.
 * The microphone serves as both the device port and the frame port, so a test can change who holds
 * the stream between two pipeline calls. Frames or faults go into the script first, then read_one
 * takes them one at a time, and the returned event, snapshot or refusal is compared. The cases
 * cover a full queue, failed reads, restarts and a device that another owner has taken.
 */
#include "kova/media/capture_pipeline.h"

#include <gtest/gtest.h>

#include <deque>

namespace capture_pipeline_test {

using kova::media::AudioFrame;
using kova::media::CaptureEvent;
using kova::media::CapturePipeline;
using kova::media::CaptureRefusal;
using kova::media::DeviceFault;
using namespace std::chrono_literals;

// A device whose frames and faults the test lines up; another owner may
// take it over.
struct ScriptedMicrophone final : kova::media::DevicePort, kova::media::FramePort {
  // The session the device is running, or empty when it is idle. Tests write it directly to play
  // another owner.
  std::optional<std::uint64_t> running;
  std::uint64_t next = 1;
  std::deque<std::expected<std::optional<AudioFrame>, DeviceFault>> script;
  int stops = 0;

  std::expected<std::uint64_t, DeviceFault> start_device(const kova::media::DeviceStart&) override {
    if (running) return std::unexpected(DeviceFault::Busy);
    running = next++;
    return *running;
  }
  std::expected<void, DeviceFault> stop_device(std::uint64_t session) override {
    // An empty optional is unequal to any number, so stopping an idle device is refused the same
    // way as stopping another owner's session.
    if (running != session) return std::unexpected(DeviceFault::Session);
    running.reset();
    ++stops;
    return {};
  }
  // The session and the sample bound are ignored, so a read still succeeds after another owner
  // took the stream unless the script holds a fault. An empty script is a successful read without
  // a frame.
  std::expected<std::optional<AudioFrame>, DeviceFault> read_frame(std::uint64_t,
                                                                   std::size_t) override {
    if (script.empty()) return std::optional<AudioFrame>{};
    auto next_read = script.front();
    script.pop_front();
    return next_read;
  }
  // Appends n mono frames of 160 samples. Sequence numbers restart at 1 on each call and
  // captured_at_ms stays 0.
  void queue_frames(int n, std::uint32_t rate = 16000) {
    for (int i = 0; i < n; ++i) {
      script.emplace_back(AudioFrame{std::vector<std::int16_t>(160, 1),
                                     static_cast<std::uint64_t>(i + 1), 0, rate, 1});
    }
  }
};

// Copies of the pointer share one time point, so moving *now also moves the time a running
// pipeline sees. Starting one hour after the epoch leaves room to step back.
struct Clock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(
          std::chrono::steady_clock::time_point{} + 1h);
  CapturePipeline::Clock fn() const {
    return [now = now] { return *now; };
  }
};

TEST(CapturePipeline, QueuesFramesCountsOverflowsAndStops) {
  ScriptedMicrophone mic;
  Clock clock;
  CapturePipeline pipeline(
      mic, mic,
      {.device = {}, .sample_rate = 16000, .channels = 1, .max_frame = 160, .queue_capacity = 2},
      clock.fn());
  EXPECT_EQ(pipeline.read_one().error(), (CaptureRefusal{1, 0, 0})) << "read while idle";
  EXPECT_EQ(pipeline.stop().error(), (CaptureRefusal{3, 0, 0}));
  ASSERT_EQ(pipeline.start()->event, CaptureEvent::Started);
  EXPECT_EQ(pipeline.start().error(), (CaptureRefusal{0, 2, 0})) << "start twice";
  EXPECT_EQ(pipeline.read_one()->event, CaptureEvent::NoFrame);
  // Three frames meet a queue of two. The third read reports QueueFull and leaves its frame in the
  // script, and the read after take() picks it up, which is why accepted reaches 3.
  mic.queue_frames(3);
  *clock.now += 30ms;
  EXPECT_EQ(pipeline.read_one()->event, CaptureEvent::FrameQueued);
  EXPECT_EQ(pipeline.read_one()->event, CaptureEvent::FrameQueued);
  const auto full = pipeline.read_one();
  EXPECT_EQ(full->event, CaptureEvent::QueueFull);
  EXPECT_EQ(full->snapshot.state, 3);
  EXPECT_EQ(full->snapshot.overflows, 1U);
  EXPECT_EQ(pipeline.take()->session, 1U) << "records carry the capture number";
  const auto resumed = pipeline.read_one();
  EXPECT_EQ(resumed->event, CaptureEvent::FrameQueued);
  EXPECT_EQ(resumed->snapshot.state, 2);
  EXPECT_EQ(resumed->snapshot.accepted, 3U);
  // The frames carry captured_at_ms 0, so the 30 comes from the pipeline's clock, which was moved
  // on by 30 ms after the start.
  EXPECT_EQ(resumed->snapshot.last_ms, 30U);
  const auto stopped = pipeline.stop();
  EXPECT_EQ(stopped->snapshot.state, 7);
  // Two frames were still waiting here, and stop drops them.
  EXPECT_EQ(stopped->snapshot.queued, 0U);
  EXPECT_FALSE(mic.running);
  const auto again = pipeline.start();
  // The capture number goes on across a restart while the accepted count begins again at 0.
  EXPECT_EQ(again->snapshot.capture, 2U);
  EXPECT_EQ(again->snapshot.accepted, 0U);
}

// The resident contour's capture takes the default bound: 64 frames wait
// before a read is held back as an overflow.
TEST(CapturePipeline, TheDefaultQueueHolds64Frames) {
  ScriptedMicrophone mic;
  Clock clock;
  CapturePipeline pipeline(mic, mic, {}, clock.fn());
  ASSERT_EQ(pipeline.start()->event, CaptureEvent::Started);
  mic.queue_frames(65);
  for (int i = 1; i <= 64; ++i) {
    const auto read = pipeline.read_one();
    ASSERT_TRUE(read) << i;
    ASSERT_EQ(read->event, CaptureEvent::FrameQueued) << i;
  }
  const auto full = pipeline.read_one();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->event, CaptureEvent::QueueFull);
  EXPECT_EQ(full->snapshot.queued, 64U);
  EXPECT_EQ(full->snapshot.overflows, 1U);
  EXPECT_EQ(mic.script.size(), 1U) << "the 65th frame was not read";
}

TEST(CapturePipeline, FailsOnFormatFaultsAndAClockGoingBack) {
  struct Case {
    const char* name;
    std::function<void(ScriptedMicrophone&, Clock&)> setup;
    CaptureRefusal refusal;
    // Whether the failed read must also have stopped the device, counted by mic.stops.
    bool stream_stopped;
  };
  const Case cases[] = {
      {"a 48 kHz frame", [](auto& mic, auto&) { mic.queue_frames(1, 48000); }, {9, 8, 9}, true},
      {"the device stalled",
       [](auto& mic, auto&) { mic.script.emplace_back(std::unexpected(DeviceFault::Gone)); },
       {9, 8, 7},
       true},
      {"unsupported limit",
       [](auto& mic, auto&) { mic.script.emplace_back(std::unexpected(DeviceFault::Unsupported)); },
       {9, 8, 10},
       true},
      {"another session",
       [](auto& mic, auto&) { mic.script.emplace_back(std::unexpected(DeviceFault::Session)); },
       {9, 8, 11},
       true},
      {"the clock went back", [](auto&, auto& clock) { *clock.now -= 1ms; }, {9, 8, 17}, true},
      {"the clock went back on another owner's stream",
       [](auto& mic, auto& clock) {
         // With session 99 running, stop_device answers Session, so the stream is left alone and
         // the refusal differs from the plain clock case in its first two numbers.
         mic.running = 99;
         *clock.now -= 1ms;
       },
       {8, 5, 17},
       false},
  };
  for (const Case& c : cases) {
    ScriptedMicrophone mic;
    Clock clock;
    CapturePipeline pipeline(mic, mic, {}, clock.fn());
    ASSERT_TRUE(pipeline.start()) << c.name;
    *clock.now += 10ms;
    // This read finds no frame but lets the pipeline see the clock at 10 ms. The step back to 9 ms
    // is still later than the start, so it is caught against the last read and not against the
    // start.
    ASSERT_TRUE(pipeline.read_one()) << c.name;
    c.setup(mic, clock);
    EXPECT_EQ(pipeline.read_one().error(), c.refusal) << c.name;
    EXPECT_EQ(mic.stops, c.stream_stopped ? 1 : 0) << c.name;
    EXPECT_EQ(pipeline.snapshot().queued, 0U) << c.name;
  }
  // A start the device refuses keeps its fault kind.
  ScriptedMicrophone busy;
  busy.running = 5;
  // No clock is passed here, so the pipeline falls back on its default.
  CapturePipeline pipeline(busy, busy, {});
  EXPECT_EQ(pipeline.start().error(), (CaptureRefusal{9, 8, 2}));
}

TEST(CapturePipeline, RestartsAfterAFailureAndReleasesAStreamAnotherOwnerTook) {
  ScriptedMicrophone mic;
  CapturePipeline pipeline(mic, mic, {});
  ASSERT_TRUE(pipeline.start());
  mic.queue_frames(1);
  ASSERT_EQ(pipeline.read_one()->event, CaptureEvent::FrameQueued);
  mic.script.emplace_back(std::unexpected(DeviceFault::Gone));
  (void)pipeline.read_one();  // fails and empties the queue
  // The scripted device answers Busy while a session runs, so this start can succeed only because
  // the failed read already stopped session 1.
  ASSERT_TRUE(pipeline.start());
  mic.queue_frames(1);
  ASSERT_EQ(pipeline.read_one()->event, CaptureEvent::FrameQueued);
  // Another owner took the device: stop releases without stopping it.
  mic.running = 42;
  EXPECT_EQ(pipeline.stop().error(), (CaptureRefusal{8, 5, 7}));
  EXPECT_EQ(mic.running, 42U);
  EXPECT_EQ(pipeline.snapshot().queued, 1U) << "the queued frame stays for the consumer";
  // The refused stop leaves the pipeline in a state that start does not accept. A second stop is
  // needed first; it succeeds and empties the queue although session 42 still runs.
  EXPECT_EQ(pipeline.start().error(), (CaptureRefusal{0, 5, 7}));
  const auto stopped = pipeline.stop();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->snapshot.state, 7);
  EXPECT_EQ(stopped->snapshot.queued, 0U);
  EXPECT_EQ(mic.running, 42U);
}

}  // namespace capture_pipeline_test
