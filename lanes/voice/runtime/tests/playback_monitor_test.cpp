/*
 * Checks how rendered PCM becomes mouth shapes: samples go in through push_rendered, complete
 * windows are classified, and snapshot reports the latest viseme together with running counts. The
 * expected codes are written out by hand for synthetic signals, so a change to the window length
 * or to the classifier shows up here. A monitor needs begin before a push has any effect, and its
 * copies share one analysis.
 */
#include "kova/voice/playback_monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace playback_monitor_test {

using kova::voice::PcmLipSync;
using kova::voice::PlaybackMonitor;

// The amplitude is a fraction of full scale and must stay below 1, because a peak of 32768 does
// not fit in 16 bits. At 0.2 the peak is 6554.
std::vector<std::int16_t> tone(std::size_t n, double hz, double amplitude, std::uint32_t rate) {
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::int16_t>(std::lround(
        32768.0 * amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate)));
  }
  return out;
}

// The viseme of each completed window, one snapshot per window.
std::vector<int> codes_of(PlaybackMonitor& monitor, std::span<const std::int16_t> samples,
                          std::size_t window) {
  std::vector<int> codes;
  // Samples left over after the last whole window are not pushed. When window equals the monitor's
  // own length, each push completes one window, so the snapshot dereferenced below exists once
  // begin has run.
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    monitor.push_rendered(samples.subspan(at, window));
    codes.push_back(monitor.snapshot()->viseme);
  }
  return codes;
}

TEST(PcmLipSync, WindowIsAThirtySecondOfASecond) {
  struct Case {
    std::uint32_t rate;
    std::uint64_t window;
  };
  // The length is the rate divided by 32 and rounded up, but at least one: 44100 / 32 = 1378.125
  // gives 1379, and a rate of 0 gives 1.
  for (const Case c :
       {Case{24000, 750}, Case{48000, 1500}, Case{16000, 500}, Case{0, 1}, Case{44100, 1379}}) {
    EXPECT_EQ(PcmLipSync(c.rate, "p").window_length(), c.window) << c.rate;
  }
}

TEST(PlaybackMonitor, ClassifiesWindowsIntoVisemes) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> samples;
    std::vector<int> codes;
    std::uint64_t voiced;
  };
  std::vector<std::int16_t> silence_then_tone(750, 0);
  const auto t = tone(750 * 3, 200, 0.2, 24000);
  silence_then_tone.insert(silence_then_tone.end(), t.begin(), t.end());
  // +,+,-,-: a crossing every second sample, level 0.1.
  std::vector<std::int16_t> noise(750 * 3);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = (i / 2) % 2 == 0 ? 3277 : -3277;
  const Case cases[] = {
      {"silence, then a 200 Hz tone", silence_then_tone, {0, 1, 10, 10}, 3},
      {"noise crossing every second sample", noise, {1, 7, 7}, 3},
      {"silence", std::vector<std::int16_t>(1500, 0), {0, 0}, 0},
  };
  for (const Case& c : cases) {
    PlaybackMonitor monitor;
    monitor.begin(24000, "id");
    EXPECT_EQ(codes_of(monitor, c.samples, 750), c.codes) << c.name;
    EXPECT_EQ(monitor.snapshot()->voiced_windows, c.voiced) << c.name;
  }
}

TEST(PlaybackMonitor, SnapshotsFollowTheAnalysisLifetime) {
  PlaybackMonitor monitor;
  EXPECT_FALSE(monitor.snapshot()) << "no analysis yet";
  monitor.push_rendered(std::vector<std::int16_t>(48000, 1000));
  EXPECT_FALSE(monitor.snapshot()) << "pushes without an analysis are dropped";
  monitor.begin(48000, "3f2c");
  monitor.push_rendered(std::vector<std::int16_t>(1499, 0));
  EXPECT_FALSE(monitor.snapshot()) << "no window completed";
  // The 1499 samples pushed before carry over: 48000 in total make 48000 / 1500 = 32 windows, or
  // 1000 ms.
  monitor.push_rendered(std::vector<std::int16_t>(48000 - 1499, 0));
  auto snap = monitor.snapshot();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->rendered_ms, 1000U);
  EXPECT_EQ(snap->windows, 32U);
  EXPECT_EQ(snap->playback_id, "3f2c");

  // A copy shares the analysis; a held lock makes the snapshot none.
  PlaybackMonitor copy = monitor;
  {
    const auto held = copy.try_analysis();
    ASSERT_NE(held.analysis(), nullptr);
    EXPECT_FALSE(monitor.snapshot()) << "busy";
  }
  monitor.clear();
  EXPECT_FALSE(copy.snapshot()) << "cleared";
  EXPECT_EQ(copy.try_analysis().analysis(), nullptr);
}

TEST(PlaybackMonitor, KeepsTheNewest256Entries) {
  PlaybackMonitor monitor;
  monitor.begin(32, "p");  // one sample per window
  // One window more than the monitor keeps: an entry is dropped, yet the window count still says
  // 257.
  monitor.push_rendered(std::vector<std::int16_t>(257, 0));
  const auto snap = monitor.snapshot();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->windows, 257U);
  EXPECT_EQ(snap->dropped_entries, 1U);
  EXPECT_EQ(kova::voice::lip_sync_sample(-32768), -1.0F);
}

}  // namespace playback_monitor_test
