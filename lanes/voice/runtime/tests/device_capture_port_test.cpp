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

constexpr StreamConfig kMono16k{16000, 1, SampleFormat::S16};

// A clock the test moves by hand.
struct ManualClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();
  kova::voice::MonotonicClock clock() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::nanoseconds by) const { *now += by; }
};

std::vector<kova::media::AudioFrame> drain(DeviceCapturePort& port, std::uint64_t session) {
  std::vector<kova::media::AudioFrame> frames;
  while (auto frame = port.read_frame(session, 160)) {
    if (!*frame) break;
    frames.push_back(**frame);
  }
  return frames;
}

TEST(DeviceCapturePort, MixesResamplesAndCutsFramesOf160) {
  FakeAudioBackend fake(StreamConfig{48000, 2, SampleFormat::F32}, {});
  DeviceCapturePort port(fake);
  const auto session = port.start_device({16000, 1, {}});
  ASSERT_TRUE(session);
  // 4,800 stereo frames of 0.5 and 0.25: 1,600 mono samples at 16 kHz.
  std::vector<float> stereo(2 * 4800);
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = i % 2 == 0 ? 0.5F : 0.25F;
  ASSERT_TRUE(fake.feed(std::span<const float>(stereo).first(2 * 480)));
  EXPECT_EQ(drain(port, *session).size(), 1U) << "one frame per 480 device frames";
  ASSERT_TRUE(fake.feed(std::span<const float>(stereo).subspan(2 * 480)));
  const auto frames = drain(port, *session);
  ASSERT_EQ(frames.size(), 9U);
  for (const auto s : frames.back().samples) EXPECT_EQ(s, 12288) << "0.375 x 32767, settled";
  EXPECT_EQ(frames.back().sample_rate, 16000U);
  EXPECT_EQ(frames.back().channels, 1U);
  EXPECT_EQ(frames.back().sequence, 10U);
}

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
  EXPECT_EQ(frames[0].samples[0], -32767);
  EXPECT_EQ(frames[0].samples[159], 16384);  // 0.5 x 32767 rounded half away
}

TEST(DeviceCapturePort, AFullRingEvictsItsOldestFrames) {
  FakeAudioBackend fake(kMono16k, {});
  DeviceCapturePort port(fake);
  const auto session = port.start_device({16000, 1, {}});
  ASSERT_TRUE(session);
  for (std::int16_t k = 1; k <= 164; ++k) {
    ASSERT_TRUE(fake.feed(std::vector<std::int16_t>(160, k)));
  }
  EXPECT_EQ(port.evicted_frames(), 100U);
  const auto frames = drain(port, *session);
  ASSERT_EQ(frames.size(), 64U);
  EXPECT_EQ(frames.front().samples[0], kova::voice::float_to_sample(101 / 32768.0F));
  EXPECT_EQ(frames.back().samples[0], kova::voice::float_to_sample(164 / 32768.0F));
  ASSERT_TRUE(port.stop_device(*session));
  EXPECT_EQ(port.evicted_frames(), 100U) << "the count stays until the next start";
  ASSERT_TRUE(port.start_device({16000, 1, {}}));
  EXPECT_EQ(port.evicted_frames(), 0U);
}

TEST(DeviceCapturePort, ReadsCheckTheLimitAndTheStall) {
  ManualClock clock;
  FakeAudioBackend fake(kMono16k, {});
  DeviceCapturePort port(fake, clock.clock());
  const auto session = port.start_device({16000, 1, {}});
  ASSERT_TRUE(session);
  // A bound outside 160 to 192,000 fails at once, with or without a frame
  // ready, and takes no frame.
  const std::size_t bad_bounds[] = {0, 159, 192'001, std::numeric_limits<std::size_t>::max()};
  for (const std::size_t bound : bad_bounds) {
    const auto idle = port.read_frame(*session, bound);
    ASSERT_FALSE(idle) << bound << " with no frame ready";
    EXPECT_EQ(idle.error(), DeviceFault::Unsupported) << bound << " with no frame ready";
  }
  ASSERT_TRUE(fake.feed(std::vector<std::int16_t>(320, 7)));
  clock.advance(25ms);
  for (const std::size_t bound : bad_bounds) {
    const auto ready = port.read_frame(*session, bound);
    ASSERT_FALSE(ready) << bound << " with frames ready";
    EXPECT_EQ(ready.error(), DeviceFault::Unsupported) << bound << " with frames ready";
  }
  const auto frame = port.read_frame(*session, 160);
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ((*frame)->sequence, 1U);
  EXPECT_EQ((*frame)->captured_at_ms, 25U);
  const auto widest = port.read_frame(*session, 192'000);
  ASSERT_TRUE(widest && *widest) << "the refused reads lost no frame";
  EXPECT_EQ((*widest)->sequence, 2U);
  EXPECT_EQ((*widest)->samples.size(), 160U);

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
    std::optional<StreamConfig> device;
    kova::media::DeviceStart start;
    std::optional<AudioError> config_error;
    std::optional<AudioError> open_error;
    DeviceFault fault;
  };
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
  EXPECT_EQ(*second, *first + 1);
  EXPECT_EQ(port.stop_device(*first).error(), DeviceFault::Session);
  EXPECT_TRUE(port.running()) << "an earlier session cannot stop capture";
  EXPECT_EQ(port.read_frame(*first, 160).error(), DeviceFault::Session);

  // A stream error fails the session's reads until the next start.
  fake.raise_input_error();
  EXPECT_EQ(port.read_frame(*second, 160).error(), DeviceFault::Gone);
  ASSERT_TRUE(port.stop_device(*second));
  EXPECT_FALSE(fake.input_open());
  EXPECT_EQ(port.read_frame(*second, 160).error(), DeviceFault::Gone) << "a stopped device";
  EXPECT_EQ(port.read_frame(*first, 160).error(), DeviceFault::Session);
  const auto third = port.start_device({16000, 1, {}});
  ASSERT_TRUE(third);
  ASSERT_TRUE(fake.feed(std::vector<std::int16_t>(160, 1)));
  const auto frame = port.read_frame(*third, 160);
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ((*frame)->sequence, 1U);
  EXPECT_EQ(port.read_frame(*second, 160).error(), DeviceFault::Session)
      << "once restarted, the stopped handle is another's";
}

TEST(DeviceCapturePort, ReadsAfterAStopFindTheDeviceGone) {
  struct Case {
    const char* name;
    bool feed_before_stop;
    std::size_t bound;
  };
  const Case cases[] = {
      {"nothing was captured", false, 160},
      {"frames were waiting", true, 160},
      {"with a bad bound too", true, 0},
  };
  for (const Case& c : cases) {
    FakeAudioBackend fake(kMono16k, {});
    DeviceCapturePort port(fake);
    EXPECT_EQ(port.read_frame(1, c.bound).error(), DeviceFault::Session)
        << c.name << ": never started";
    const auto session = port.start_device({16000, 1, {}});
    ASSERT_TRUE(session) << c.name;
    if (c.feed_before_stop) {
      ASSERT_TRUE(fake.feed(std::vector<std::int16_t>(320, 3))) << c.name;
    }
    ASSERT_TRUE(port.stop_device(*session)) << c.name;
    for (int read = 0; read < 2; ++read) {
      const auto after = port.read_frame(*session, c.bound);
      ASSERT_FALSE(after) << c.name;
      EXPECT_EQ(after.error(), DeviceFault::Gone) << c.name << ", read " << read;
    }
    EXPECT_EQ(port.read_frame(*session + 1, c.bound).error(), DeviceFault::Session)
        << c.name << ": a handle never given";
  }
}

}  // namespace device_capture_port_test
