// The user-voice media of a call over the fake audio backend: no session
// without the permission or either device, the devices running while the
// media are prepared and stopped when they are released or have run, and a
// telephone session that cannot get ready without devices.
#include "kova/node_voice/user_voice_media.h"

#include <gtest/gtest.h>

#include <thread>

#include "kova/node_voice/telephone_session.h"
#include "kova/os/audio/fake_audio_backend.h"

namespace user_voice_media_test {

namespace nv = kova::node_voice;
namespace audio = kova::os::audio;
namespace tel = kova::voice::host::telephone;

const audio::StreamConfig kDevice{
    .sample_rate = 48000, .channels = 2, .format = audio::SampleFormat::F32};

struct HungUpCall final : tel::CallAudioLink {
  bool offer(std::vector<std::int16_t>) override { return true; }
  tel::CallFrame receive() override { return tel::CallEnded{}; }
};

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
