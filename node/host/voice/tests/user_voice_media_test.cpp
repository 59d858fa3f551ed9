// The user-voice media of a call over the fake audio backend: no session
// without the permission or either device, the devices running while the
// media are prepared and stopped when they are released or have run, a
// microphone frame of another format ending the capture before it reaches
// the call, and a telephone session that cannot get ready without devices.
#include "kova/node_voice/user_voice_media.h"

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <thread>

#include "kova/node_voice/telephone_session.h"
#include "kova/os/audio/fake_audio_backend.h"

namespace user_voice_media_test {

namespace nv = kova::node_voice;
namespace audio = kova::os::audio;
namespace media = kova::media;
namespace tel = kova::voice::host::telephone;

const audio::StreamConfig kDevice{
    .sample_rate = 48000, .channels = 2, .format = audio::SampleFormat::F32};

struct HungUpCall final : tel::CallAudioLink {
  bool offer(std::vector<std::int16_t>) override { return true; }
  tel::CallFrame receive() override { return tel::CallEnded{}; }
};

// A microphone whose every frame has the one format it was given.
struct OneFormatMicrophone final : media::DevicePort, media::FramePort {
  std::uint32_t rate = 16000;
  std::uint16_t channels = 1;
  std::size_t samples = 160;
  std::uint64_t session = 0;
  bool running = false;
  int reads = 0;
  int stops = 0;

  std::expected<std::uint64_t, media::DeviceFault> start_device(
      const media::DeviceStart&) override {
    running = true;
    return ++session;
  }
  std::expected<void, media::DeviceFault> stop_device(std::uint64_t s) override {
    if (!running || s != session) return std::unexpected(media::DeviceFault::Session);
    running = false;
    ++stops;
    return {};
  }
  std::expected<std::optional<media::AudioFrame>, media::DeviceFault> read_frame(
      std::uint64_t s, std::size_t) override {
    if (!running || s != session) return std::unexpected(media::DeviceFault::Session);
    ++reads;
    media::AudioFrame frame;
    frame.samples.assign(samples, 1000);
    frame.sample_rate = rate;
    frame.channels = channels;
    return frame;
  }
};

// A call that counts what the user's side offered and hangs up at the
// first look at its downlink.
struct CountingCall final : tel::CallAudioLink {
  int offered = 0;
  bool offer(std::vector<std::int16_t>) override {
    ++offered;
    return true;
  }
  tel::CallFrame receive() override { return tel::CallEnded{}; }
};

TEST(UserVoiceMedia, AMicrophoneFrameOfAnotherFormatEndsTheCaptureBeforeTheCall) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t samples;
    int reads;  // the warm-up's 64 and the call's first, or the one refused
    int offered;
  };
  const Case cases[] = {
      {"16 kHz mono, 160 samples", 16000, 1, 160, 65, 1},
      {"48 kHz", 48000, 1, 160, 1, 0},
      {"two channels", 16000, 2, 160, 1, 0},
      {"longer than 10 ms", 16000, 1, 320, 1, 0},
  };
  for (const Case& c : cases) {
    auto fake = std::make_shared<audio::FakeAudioBackend>(kDevice, kDevice);
    auto microphone = std::make_shared<OneFormatMicrophone>();
    microphone->rate = c.rate;
    microphone->channels = c.channels;
    microphone->samples = c.samples;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto media = nv::prepare_user_voice_media(
        fake, {.device = microphone, .frames = microphone}, [] { return true; }, stop);
    ASSERT_TRUE(media) << c.name;
    ASSERT_TRUE(microphone->running) << c.name;
    auto call = std::make_shared<CountingCall>();
    media->run({.call_id = "call-1", .audio = call});
    EXPECT_EQ(microphone->reads, c.reads) << c.name;
    EXPECT_EQ(call->offered, c.offered) << c.name;
    EXPECT_FALSE(microphone->running) << c.name;
    EXPECT_EQ(microphone->stops, 1) << c.name;
    EXPECT_FALSE(fake->output_open()) << c.name;
  }
}

TEST(UserVoiceMedia, NoMediaWithoutThePermissionOrEitherDevice) {
  struct Case {
    const char* name;
    bool input;
    bool output;
    bool permitted;
  };
  const Case cases[] = {
      {"no microphone", false, true, true},
      {"no speakers", true, false, true},
      {"no permission", true, true, false},
  };
  for (const Case& c : cases) {
    auto fake =
        std::make_shared<audio::FakeAudioBackend>(c.input ? std::optional(kDevice) : std::nullopt,
                                                  c.output ? std::optional(kDevice) : std::nullopt);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(nv::prepare_user_voice_media(
        fake, [&] { return c.permitted; }, stop))
        << c.name;
    EXPECT_FALSE(fake->input_open()) << c.name;
    EXPECT_FALSE(fake->output_open()) << c.name;
  }
}

TEST(UserVoiceMedia, TheDevicesRunWhilePreparedAndStopWhenReleasedOrRun) {
  auto fake = std::make_shared<audio::FakeAudioBackend>(kDevice, kDevice);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto released = nv::prepare_user_voice_media(
      fake, [] { return true; }, stop);
  ASSERT_TRUE(released);
  EXPECT_TRUE(fake->input_open());
  EXPECT_TRUE(fake->output_open());
  released->release();
  EXPECT_FALSE(fake->input_open());
  EXPECT_FALSE(fake->output_open());

  auto ran = nv::prepare_user_voice_media(
      fake, [] { return true; }, stop);
  ASSERT_TRUE(ran);
  ran->run({.call_id = "call-1", .audio = std::make_shared<HungUpCall>()});
  EXPECT_FALSE(fake->input_open());
  EXPECT_FALSE(fake->output_open());
}

TEST(UserVoiceMedia, WithoutAudioDevicesTheSessionIsNeverReady) {
  auto fake = std::make_shared<audio::FakeAudioBackend>(std::nullopt, std::nullopt);
  std::atomic<bool> lease{false};
  const auto session = nv::prepare_telephone_session(
      std::nullopt, [&](const std::shared_ptr<std::atomic<bool>>& stop) {
        nv::TelephoneMediaPorts ports;
        ports.take_lease = [&] { return !lease.exchange(true); };
        ports.release_lease = [&] { lease.store(false); };
        ports.prepare = [fake, stop] {
          return nv::prepare_user_voice_media(
              fake, [] { return true; }, stop);
        };
        return ports;
      });
  EXPECT_EQ(session, nullptr);
  while (lease.load()) std::this_thread::yield();
}

}  // namespace user_voice_media_test
