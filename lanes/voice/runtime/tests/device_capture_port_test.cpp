/*
 * Drives the capture port against a fake audio backend: samples go in with feed() as a device
 * would deliver them, and come out of read_frame() as numbered 16 kHz mono frames of 160 samples.
 * The session id that start_device() returns ties the two ends together, and reads and stops must
 * name it. The tests pin the conversion arithmetic, the ring that drops old frames, the stall
 * timeout, and which fault wins when several conditions hold at once. Feeding and reading happen
 * on one thread, so the results depend on call order alone.
 */
#include "kova/voice/device_capture_port.h"

#include <gtest/gtest.h>

#include <limits>

#include "kova/os/audio/fake_audio_backend.h"

namespace device_capture_port_test {

using kova::media::DeviceFault;
using kova::os::audio::AudioError;
using kova::os::audio::FakeAudioBackend;
using kova::os::audio::SampleFormat;
using kova::os::audio::StreamConfig;
using kova::voice::DeviceCapturePort;
using namespace std::chrono_literals;

// Already the rate and channel count the port hands out, so fed samples map one to one to output
// samples and 160 of them make exactly one frame.
constexpr StreamConfig kMono16k{16000, 1, SampleFormat::S16};

// A clock the test moves by hand.
struct ManualClock {
  // Held by shared pointer so that the function given to the port and this object look at the same
  // time point; a plain member would leave the port with a frozen copy.
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();
  // The lambda copies the pointer rather than capturing this, so it stays valid even if the
  // ManualClock goes first.
  kova::voice::MonotonicClock clock() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::nanoseconds by) const { *now += by; }
};

// Reads until no frame is ready. A fault ends the outer loop in the same way, so an empty or short
// result can also mean a failed read; callers therefore check the exact size.
std::vector<kova::media::AudioFrame> drain(DeviceCapturePort& port, std::uint64_t session) {
  std::vector<kova::media::AudioFrame> frames;
  while (auto frame = port.read_frame(session, 160)) {
    if (!*frame) break;
    frames.push_back(**frame);
  }
  return frames;
}

// The device runs at three times the output rate, so 480 stereo frames become 160 mono samples.
// Mixing averages the channels: (0.5 + 0.25) / 2 = 0.375, and 0.375 x 32767 = 12287.6, which
// rounds to 12288.
TEST(DeviceCapturePort, MixesResamplesAndCutsFramesOf160) {
  FakeAudioBackend fake(StreamConfig{48000, 2, SampleFormat::F32}, {});
  DeviceCapturePort port(fake);
  const auto session = port.start_device({16000, 1, {}});
  ASSERT_TRUE(session);
  // 4,800 stereo frames of 0.5 and 0.25: 1,600 mono samples at 16 kHz.
  std::vector<float> stereo(2 * 4800);
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = i % 2 == 0 ? 0.5F : 0.25F;
  // The buffer is interleaved, so 480 device frames take 2 x 480 floats.
  ASSERT_TRUE(fake.feed(std::span<const float>(stereo).first(2 * 480)));
  EXPECT_EQ(drain(port, *session).size(), 1U) << "one frame per 480 device frames";
  ASSERT_TRUE(fake.feed(std::span<const float>(stereo).subspan(2 * 480)));
  const auto frames = drain(port, *session);
  ASSERT_EQ(frames.size(), 9U);
  // Only the last frame is compared, because the first samples after a start may still show the
  // resampler settling on the constant input.
  for (const auto s : frames.back().samples) EXPECT_EQ(s, 12288) << "0.375 x 32767, settled";
  EXPECT_EQ(frames.back().sample_rate, 16000U);
  EXPECT_EQ(frames.back().channels, 1U);
  // One frame came from the first drain and nine from the second: numbering runs on across reads.
  EXPECT_EQ(frames.back().sequence, 10U);
}

// A block need not be a whole frame: 100 samples wait in the port until 60 more complete the 160,
// and the order of the two blocks is kept within the frame.
TEST(DeviceCapturePort, CarriesPartFramesAndScales16BitInput) {
  FakeAudioBackend fake(kMono16k, {});
  DeviceCapturePort port(fake);
  const auto session = port.start_device({16000, 1, {}});
  ASSERT_TRUE(session);
  ASSERT_TRUE(fake.feed(std::vector<std::int16_t>(100, -32768)));
  EXPECT_TRUE(drain(port, *session).empty()) << "100 samples make no frame";
  ASSERT_TRUE(fake.feed(std::vector<std::int16_t>(60, 16384)));
  const auto frames = drain(port, *session);
  ASSERT_EQ(frames.size(), 1U);
  // Input is divided by 32768 and output multiplied by 32767, so the lowest input, -32768, becomes
  // -1.0 and then -32767.
  EXPECT_EQ(frames[0].samples[0], -32767);
  EXPECT_EQ(frames[0].samples[159], 16384);  // 0.5 x 32767 rounded half away
}

// The ring holds 64 frames. Feeding 164 without a read evicts the first 100, so the frames left
// are those fed as 101 to 164.
TEST(DeviceCapturePort, AFullRingEvictsItsOldestFrames) {
  FakeAudioBackend fake(kMono16k, {});
  DeviceCapturePort port(fake);
  const auto session = port.start_device({16000, 1, {}});
  ASSERT_TRUE(session);
  // Each block is filled with its own number, so a sample value tells which block a frame came
  // from.
  for (std::int16_t k = 1; k <= 164; ++k) {
    ASSERT_TRUE(fake.feed(std::vector<std::int16_t>(160, k)));
  }
  EXPECT_EQ(port.evicted_frames(), 100U);
  const auto frames = drain(port, *session);
  ASSERT_EQ(frames.size(), 64U);
  // The expected value goes through the same scaling as the captured sample, so the check does not
  // depend on how rounding treats small values.
  EXPECT_EQ(frames.front().samples[0], kova::voice::float_to_sample(101 / 32768.0F));
  EXPECT_EQ(frames.back().samples[0], kova::voice::float_to_sample(164 / 32768.0F));
  ASSERT_TRUE(port.stop_device(*session));
  EXPECT_EQ(port.evicted_frames(), 100U) << "the count stays until the next start";
  ASSERT_TRUE(port.start_device({16000, 1, {}}));
  EXPECT_EQ(port.evicted_frames(), 0U);
}

// A read limit must lie between 160, one whole frame, and 192,000. It is checked before a frame is
// taken, so a refused read costs the caller nothing.
TEST(DeviceCapturePort, ReadsCheckTheLimitAndTheStall) {
  ManualClock clock;
  FakeAudioBackend fake(kMono16k, {});
  DeviceCapturePort port(fake, clock.clock());
  const auto session = port.start_device({16000, 1, {}});
  ASSERT_TRUE(session);
  ASSERT_TRUE(fake.feed(std::vector<std::int16_t>(320, 7)));
  clock.advance(25ms);
  const auto small = port.read_frame(*session, 159);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error(), DeviceFault::Unsupported);
  const auto frame = port.read_frame(*session, 160);
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ((*frame)->sequence, 1U) << "the refused read took no frame and no number";
  // The block was fed at 0 ms and read at 25 ms, so the stamp reflects the clock at the read and
  // not at the feed.
  EXPECT_EQ((*frame)->captured_at_ms, 25U);
  EXPECT_EQ(port.read_frame(*session, 192'001).error(), DeviceFault::Unsupported);
  const auto second = port.read_frame(*session, 160);
  ASSERT_TRUE(second && *second) << "the frame waited through the refused read";
  EXPECT_EQ((*second)->sequence, 2U);
  const auto none = port.read_frame(*session, 192'001);
  ASSERT_FALSE(none) << "with no frame ready the limit is checked all the same";
  EXPECT_EQ(none.error(), DeviceFault::Unsupported);

  // The last frame was handed out at 25 ms. This step brings the gap to 2,900 ms, still an
  // ordinary empty read; the next 100 ms bring it to exactly 3,000 ms, which already counts as
  // stalled.
  clock.advance(2900ms);
  const auto quiet = port.read_frame(*session, 160);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(*quiet) << "2.9 s without a frame";
  clock.advance(100ms);
  const auto stalled = port.read_frame(*session, 160);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), DeviceFault::Gone) << "3.0 s without a frame";
}

TEST(DeviceCapturePort, StartAndStopKeepTheirOrderOfChecks) {
  struct Case {
    const char* name;
    // No value means the backend has no input device.
    std::optional<StreamConfig> device;
    kova::media::DeviceStart start;
    std::optional<AudioError> config_error;
    std::optional<AudioError> open_error;
    DeviceFault fault;
  };
  // Each row has one thing wrong. A request the port cannot serve is Unsupported, a device that
  // cannot be had is Unavailable, and a backend error is Io. An Unsupported from opening the
  // stream still comes out as Io; the port's own Unsupported is for what it can tell from the
  // request or the device's format.
  const Case cases[] = {
      {"8 kHz", kMono16k, {8000, 1, {}}, {}, {}, DeviceFault::Unsupported},
      {"two channels", kMono16k, {16000, 2, {}}, {}, {}, DeviceFault::Unsupported},
      {"a chosen device", kMono16k, {16000, 1, "usb"}, {}, {}, DeviceFault::Unavailable},
      {"no input device", std::nullopt, {16000, 1, {}}, {}, {}, DeviceFault::Unavailable},
      {"config unreadable", kMono16k, {16000, 1, {}}, AudioError::DeviceLayer, {}, DeviceFault::Io},
      {"stream fails", kMono16k, {16000, 1, {}}, {}, AudioError::DeviceLayer, DeviceFault::Io},
      {"stream refused", kMono16k, {16000, 1, {}}, {}, AudioError::Unsupported, DeviceFault::Io},
      {"24-bit device",
       StreamConfig{16000, 1, SampleFormat::Other},
       {16000, 1, {}},
       {},
       {},
       DeviceFault::Unsupported},
  };
  for (const Case& c : cases) {
    FakeAudioBackend fake(c.device, {});
    fake.fail_config(c.config_error);
    fake.fail_opens(c.open_error);
    DeviceCapturePort port(fake);
    const auto session = port.start_device(c.start);
    ASSERT_FALSE(session) << c.name;
    EXPECT_EQ(session.error(), c.fault) << c.name;
    // A failed start must leave the port idle, whichever step failed.
    EXPECT_FALSE(port.running()) << c.name;
  }

  FakeAudioBackend fake(kMono16k, {});
  DeviceCapturePort port(fake);
  const auto first = port.start_device({16000, 1, {}});
  ASSERT_TRUE(first);
  EXPECT_EQ(port.start_device({16000, 1, {}}).error(), DeviceFault::Busy);
  ASSERT_TRUE(port.stop_device(*first));
  const auto second = port.start_device({16000, 1, {}});
  ASSERT_TRUE(second);
  // Ids go up by one per successful start; the Busy attempt in between used none.
  EXPECT_EQ(*second, *first + 1);
  EXPECT_EQ(port.stop_device(*first).error(), DeviceFault::Session);
  EXPECT_TRUE(port.running()) << "an earlier session cannot stop capture";
  EXPECT_EQ(port.read_frame(*first, 160).error(), DeviceFault::Session);

  // A stream error fails the session's reads until the next start.
  fake.raise_input_error();
  EXPECT_EQ(port.read_frame(*second, 160).error(), DeviceFault::Gone);
  // Stopping still works after the stream has failed, and is what frees the port for another
  // start.
  ASSERT_TRUE(port.stop_device(*second));
  EXPECT_FALSE(fake.input_open());
  EXPECT_EQ(port.read_frame(*second, 160).error(), DeviceFault::Gone) << "the stopped session";
  EXPECT_EQ(port.read_frame(*first, 160).error(), DeviceFault::Session) << "an earlier one";
  // A new start clears the failure, and its frames are numbered from 1 again.
  const auto third = port.start_device({16000, 1, {}});
  ASSERT_TRUE(third);
  ASSERT_TRUE(fake.feed(std::vector<std::int16_t>(160, 1)));
  const auto frame = port.read_frame(*third, 160);
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ((*frame)->sequence, 1U);
}

// One read after a given start: the checks come in the order the session
// just stopped (gone), not running or another session, then the stream's
// failure, then the limit, and only then the frame.
TEST(DeviceCapturePort, AReadAnswersByItsOrderOfChecks) {
  // The state the port is brought to before the read under test; Restarted means stopped and
  // started again, with the read naming the first session.
  enum class Before : std::uint8_t { NeverStarted, Stopped, Restarted, Running };
  struct Case {
    const char* name;
    Before before;
    bool failed;         // the stream reported an error before the read
    std::size_t frames;  // frames of 160 fed before the read
    std::size_t limit;
    std::optional<DeviceFault> fault;
    // Numbering starts at 1, so 0 is free to mean that no frame is expected.
    std::uint64_t sequence;  // of the frame handed out; 0: no frame
    std::size_t left;        // frames a running port hands out after the read
    std::uint64_t next;      // the sequence of the first of them
  };
  constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();
  // Rows that combine conditions fix the order: a stopped session with a limit of 0 answers Gone,
  // not Unsupported, and so does a failed stream with a limit of 159. In the row with a limit of
  // 160, two frames are waiting: the read hands out number 1 and leaves one frame, number 2.
  const Case cases[] = {
      {"never started", Before::NeverStarted, false, 0, 160, DeviceFault::Session, 0, 0, 0},
      {"stopped, nothing captured", Before::Stopped, false, 0, 160, DeviceFault::Gone, 0, 0, 0},
      {"stopped with frames waiting", Before::Stopped, false, 2, 160, DeviceFault::Gone, 0, 0, 0},
      {"stopped, a bad limit", Before::Stopped, false, 2, 0, DeviceFault::Gone, 0, 0, 0},
      {"stopped after a failure", Before::Stopped, true, 2, 160, DeviceFault::Gone, 0, 0, 0},
      {"the session before a restart", Before::Restarted, false, 2, 160, DeviceFault::Session, 0, 2,
       1},
      {"failed, frames waiting", Before::Running, true, 2, 160, DeviceFault::Gone, 0, 0, 0},
      {"failed, a limit below", Before::Running, true, 2, 159, DeviceFault::Gone, 0, 0, 0},
      {"failed, a limit above", Before::Running, true, 2, 192'001, DeviceFault::Gone, 0, 0, 0},
      {"failed, nothing waiting", Before::Running, true, 0, 0, DeviceFault::Gone, 0, 0, 0},
      {"empty, a limit of 0", Before::Running, false, 0, 0, DeviceFault::Unsupported, 0, 0, 0},
      {"empty, a limit of 159", Before::Running, false, 0, 159, DeviceFault::Unsupported, 0, 0, 0},
      {"empty, a limit above", Before::Running, false, 0, kHuge, DeviceFault::Unsupported, 0, 0, 0},
      {"a limit of 159 leaves the frames", Before::Running, false, 2, 159, DeviceFault::Unsupported,
       0, 2, 1},
      {"a limit of 0 leaves the frames", Before::Running, false, 2, 0, DeviceFault::Unsupported, 0,
       2, 1},
      {"a limit above leaves the frames", Before::Running, false, 2, 192'001,
       DeviceFault::Unsupported, 0, 2, 1},
      {"no limit at all leaves the frames", Before::Running, false, 2, kHuge,
       DeviceFault::Unsupported, 0, 2, 1},
      {"a limit of 160", Before::Running, false, 2, 160, std::nullopt, 1, 1, 2},
      {"a limit of 192,000", Before::Running, false, 2, 192'000, std::nullopt, 1, 1, 2},
  };
  for (const Case& c : cases) {
    FakeAudioBackend fake(kMono16k, {});
    DeviceCapturePort port(fake);
    // For the port that never started, an id it has not issued; the answer must be Session and not
    // the Gone of a stopped session.
    std::uint64_t session = 1;
    if (c.before != Before::NeverStarted) {
      const auto started = port.start_device({16000, 1, {}});
      ASSERT_TRUE(started) << c.name;
      session = *started;
      if (c.frames > 0) {
        ASSERT_TRUE(fake.feed(std::vector<std::int16_t>(160 * c.frames, 5))) << c.name;
      }
      // Raised after the feed, so whole frames are waiting when the stream fails and the read must
      // still answer with the fault.
      if (c.failed) fake.raise_input_error();
      if (c.before == Before::Stopped) {
        ASSERT_TRUE(port.stop_device(session)) << c.name;
      }
      if (c.before == Before::Restarted) {
        ASSERT_TRUE(port.stop_device(session)) << c.name;
        const auto again = port.start_device({16000, 1, {}});
        ASSERT_TRUE(again) << c.name;
        // The first session was fed the same number of frames. Finding only these, numbered from
        // 1, shows that frames waiting at the stop do not leak into the next session.
        ASSERT_TRUE(fake.feed(std::vector<std::int16_t>(160 * c.frames, 5))) << c.name;
        const auto earlier = port.read_frame(session, c.limit);
        ASSERT_FALSE(earlier) << c.name;
        EXPECT_EQ(earlier.error(), DeviceFault::Session) << c.name;
        session = *again;
        const auto kept = drain(port, session);
        ASSERT_EQ(kept.size(), c.left) << c.name << ": the new session lost nothing";
        EXPECT_EQ(kept.front().sequence, c.next) << c.name;
        continue;
      }
    }
    const auto read = port.read_frame(session, c.limit);
    if (c.fault) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error(), *c.fault) << c.name;
    } else {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a read that succeeded.
      ASSERT_TRUE(read) << c.name << ": fault " << static_cast<int>(read.error());
      ASSERT_EQ(read->has_value(), c.sequence != 0) << c.name;
      if (*read) {
        EXPECT_EQ((*read)->sequence, c.sequence) << c.name;
      }
    }
    // In these states the fault is lasting: a second read with a valid limit gets the same answer,
    // so the first one did not use it up.
    if (c.before != Before::Running || c.failed) {
      const auto again = port.read_frame(session, 160);
      ASSERT_FALSE(again) << c.name << ": the same answer on the next read";
      EXPECT_EQ(again.error(), c.fault.value_or(DeviceFault::Session)) << c.name;
      continue;
    }
    // The running rows drain what is left, which shows that a refused read took neither a frame
    // nor a sequence number.
    const auto after = drain(port, session);
    ASSERT_EQ(after.size(), c.left) << c.name;
    if (!after.empty()) {
      EXPECT_EQ(after.front().sequence, c.next) << c.name;
    }
  }
}

}  // namespace device_capture_port_test
