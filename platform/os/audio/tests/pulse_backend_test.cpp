#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "kova/os/audio/audio_backend.h"
#include "kova/os/audio/testing/sound_server.h"
#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"

namespace pulse_backend_test {

using kova::os::audio::AudioError;
using kova::os::audio::SampleFormat;
using kova::os::audio::StreamConfig;

TEST(PulseBackend, WithoutAServerEveryDeviceIsUnavailable) {
  kova::testkit::TempDir dir;
  kova::testkit::ScopedEnv server("PULSE_SERVER", "unix:" + dir.file("no-server"));
  auto backend = kova::os::audio::pulse_backend("kova-test");
  EXPECT_EQ(backend->default_input().error(), AudioError::Unavailable);
  EXPECT_EQ(backend->default_output().error(), AudioError::Unavailable);
  EXPECT_EQ(backend->open_output({48000, 2, SampleFormat::F32}, {}).error(),
            AudioError::Unavailable);
}

TEST(PulseBackend, PlaysIntoTheNullSinkAndRecordsItsMonitor) {
  kova::os::audio::testing::PrivateSoundServer server(48000, 2, "float32le");
  if (!server.ready()) GTEST_SKIP() << "a private pulseaudio could not start";
  kova::testkit::ScopedEnv env("PULSE_SERVER", server.address());
  auto backend = kova::os::audio::pulse_backend("kova-test");
  const auto output = backend->default_output();
  const auto input = backend->default_input();
  ASSERT_TRUE(output && input);
  EXPECT_EQ(*output, (StreamConfig{48000, 2, SampleFormat::F32}));
  EXPECT_EQ(*input, (StreamConfig{48000, 2, SampleFormat::F32}));

  std::atomic<std::uint64_t> played{0};
  std::mutex mutex;
  float loudest = 0;
  auto recorder = backend->open_input(*input, {.s16 = {},
                                               .f32 =
                                                   [&](std::span<const float> s) {
                                                     const std::lock_guard lock(mutex);
                                                     for (const float x : s)
                                                       loudest = std::max(loudest, std::fabs(x));
                                                   },
                                               .error = {}});
  ASSERT_TRUE(recorder);
  auto player = backend->open_output(
      *output, {.s16 = {},
                .f32 =
                    [&](std::span<float> buffer) {
                      for (std::size_t i = 0; i < buffer.size(); i += 2) {
                        const auto n = played.fetch_add(1);
                        buffer[i] = buffer[i + 1] =
                            0.5F * std::sin(2 * 3.14159265F * 440 * static_cast<float>(n) / 48000);
                      }
                    },
                .error = {}});
  ASSERT_TRUE(player);
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::lock_guard lock(mutex);
    if (loudest > 0.4F) break;
  }
  player->reset();
  recorder->reset();
  EXPECT_GT(played.load(), 0U);
  const std::lock_guard lock(mutex);
  EXPECT_GT(loudest, 0.4F) << "the monitor carries what was played";
}

// A microphone is a default source that is not a sink's monitor.
TEST(PulseBackend, TellsAMicrophoneFromTheMonitorOfItsOutput) {
  using Source = kova::os::audio::testing::PrivateSoundServer::Source;
  struct Case {
    const char* name;
    Source source;
    bool microphone;
  };
  for (const Case c : {Case{"sink monitor", Source::SinkMonitor, false},
                       Case{"null source", Source::NullSource, true}}) {
    kova::os::audio::testing::PrivateSoundServer server(48000, 2, "float32le", c.source);
    if (!server.ready()) GTEST_SKIP() << "a private pulseaudio could not start";
    kova::testkit::ScopedEnv env("PULSE_SERVER", server.address());
    auto backend = kova::os::audio::pulse_backend("kova-test");
    EXPECT_EQ(backend->has_microphone(), c.microphone) << c.name;
  }
  kova::testkit::TempDir dir;
  kova::testkit::ScopedEnv none("PULSE_SERVER", "unix:" + dir.file("no-server"));
  EXPECT_EQ(kova::os::audio::pulse_backend("kova-test")->has_microphone(), false);
}

// The answer is kept between calls, and asked again once the server tells
// of a new default source: a microphone plugged in is seen.
TEST(PulseBackend, SeesAMicrophoneThatComesLater) {
  kova::os::audio::testing::PrivateSoundServer server(48000, 2, "float32le");
  if (!server.ready()) GTEST_SKIP() << "a private pulseaudio could not start";
  kova::testkit::ScopedEnv env("PULSE_SERVER", server.address());
  auto backend = kova::os::audio::pulse_backend("kova-test");
  EXPECT_EQ(backend->has_microphone(), false);
  EXPECT_EQ(backend->has_microphone(), false);
  ASSERT_EQ(std::system("pactl load-module module-null-source source_name=kova_plugged "
                        ">/dev/null && pactl set-default-source kova_plugged"),
            0);
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    seen = backend->has_microphone() == true;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen) << "the new default source is a microphone";
}

// A backend whose server went away, or was not there when it was made,
// connects again at its next call once a server answers.
TEST(PulseBackend, ConnectsAgainAfterTheServerRestarts) {
  kova::os::audio::testing::PrivateSoundServer server(48000, 2, "float32le");
  if (!server.ready()) GTEST_SKIP() << "a private pulseaudio could not start";
  kova::testkit::ScopedEnv env("PULSE_SERVER", server.address());
  auto backend = kova::os::audio::pulse_backend("kova-test");
  const auto input = backend->default_input();
  ASSERT_TRUE(input);
  auto recording = backend->open_input(*input, {.s16 = {}, .f32 = [](auto) {}, .error = {}});
  ASSERT_TRUE(recording);
  server.kill();
  EXPECT_EQ(backend->default_input().error(), AudioError::Unavailable);
  recording->reset();  // a stream of the broken connection goes quietly
  ASSERT_TRUE(server.start());
  EXPECT_EQ(backend->default_input(), input);
  std::atomic<std::size_t> heard{0};
  auto again = backend->open_input(
      *input,
      {.s16 = {}, .f32 = [&](std::span<const float> s) { heard += s.size(); }, .error = {}});
  ASSERT_TRUE(again);
  for (int i = 0; i < 100 && heard.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(heard.load(), 0U) << "the new stream records";
}

}  // namespace pulse_backend_test
