#include <gtest/gtest.h>

#include "kova/presence/director.h"
#include "kova/presence/runtime.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace presence_test {

namespace fs = std::filesystem;
using kova::presence::PresenceDirector;
using kova::presence::PresenceDisplayMode;
using kova::presence::PresenceError;
using kova::presence::PresenceOccurrence;
using kova::presence::PresenceRuntime;
using kova::presence::PresenceSettings;
using kova::presence::PresenceSubject;
using kova::testkit::read_file;
using kova::testkit::TempDir;
using kova::testkit::write_file;

constexpr std::uint64_t kT = 1'800'000'000'000;  // an even 14 s period

PresenceDirector director(PresenceDisplayMode mode = PresenceDisplayMode::Animated) {
  PresenceSettings settings;
  settings.display_mode = mode;
  return *PresenceDirector::new_(settings);
}

std::uint64_t g_now = kT;
std::uint64_t fixed_clock() {
  return g_now;
}

TEST(PresenceDirector, PriorityTiesAndExpiry) {
  auto d = director();
  d.publish_occurrence(PresenceOccurrence::MeetingRecording, std::nullopt, kT, 30000);
  d.publish_occurrence(PresenceOccurrence::Privacy, std::nullopt, kT, 30000);
  auto s = d.snapshot(kT);
  EXPECT_EQ(s.occurrence, PresenceOccurrence::Privacy);
  EXPECT_EQ(s.clip, "lockin");
  EXPECT_EQ(s.detail_key, "presence.privacy.detail");
  EXPECT_TRUE(s.capturing);  // from the entry that does not win

  auto ties = director();
  ties.publish_occurrence(PresenceOccurrence::Automation, std::nullopt, kT, 30000);
  ties.publish_occurrence(PresenceOccurrence::GameFocus, std::nullopt, kT, 30000);
  EXPECT_EQ(ties.snapshot(kT).occurrence, PresenceOccurrence::GameFocus);

  auto timer = director();
  timer.publish_occurrence(PresenceOccurrence::TimerFired, std::nullopt, kT, 30000);
  const auto live = timer.snapshot(kT + 29999);
  EXPECT_EQ(live.occurrence, PresenceOccurrence::TimerFired);
  EXPECT_TRUE(live.attention);
  EXPECT_FALSE(live.looping);
  EXPECT_EQ(live.deadline_ms, kT + 30000);
  const auto gone = timer.snapshot(kT + 30000);
  EXPECT_EQ(gone.occurrence, PresenceOccurrence::Ambient);
  EXPECT_EQ(gone.generation, live.generation + 1);
  EXPECT_FALSE(gone.deadline_ms);
}

TEST(PresenceDirector, AmbientAlternationAndSmartHiding) {
  struct Case {
    PresenceDisplayMode mode;
    std::uint64_t at;
    std::string clip;
    bool visible;
  };
  const Case cases[] = {
      {PresenceDisplayMode::Animated, kT, "idle_01_loop", true},
      {PresenceDisplayMode::Animated, kT + 14000, "idle_variation_loop", true},
      {PresenceDisplayMode::Animated, kT + 28000, "idle_01_loop", true},
      {PresenceDisplayMode::Calm, kT + 14000, "idle_01_loop", true},
      {PresenceDisplayMode::Smart, kT, "idle_01_loop", false},
  };
  for (const Case& c : cases) {
    auto d = director(c.mode);
    const auto s = d.snapshot(c.at);
    EXPECT_EQ(s.clip, c.clip) << static_cast<int>(c.mode) << " at " << c.at - kT;
    EXPECT_EQ(s.visible, c.visible) << static_cast<int>(c.mode);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.presence_key, "presence.ambient");
    EXPECT_EQ(s.generation, 1u);
  }
  auto smart = director(PresenceDisplayMode::Smart);
  smart.publish_occurrence(PresenceOccurrence::Search, std::nullopt, kT, 30000);
  EXPECT_TRUE(smart.snapshot(kT).visible);
}

TEST(PresenceDirector, RepublishingTheSameSubjectChangesNothing) {
  auto d = director();
  const PresenceSubject subject{.number = 15, .timer_event = kova::presence::TimerEventId::new_()};
  d.publish_occurrence(PresenceOccurrence::TimerFired, subject, kT, 30000);
  const auto first = d.snapshot(kT);
  d.publish_occurrence(PresenceOccurrence::TimerFired, subject, kT + 5000, 30000);
  EXPECT_EQ(d.snapshot(kT + 5000).deadline_ms, first.deadline_ms);
  EXPECT_EQ(d.generation(), first.generation);
  d.publish_occurrence(PresenceOccurrence::TimerFired, std::nullopt, kT + 5000, 30000);
  EXPECT_EQ(d.snapshot(kT + 5000).deadline_ms, kT + 35000);
  EXPECT_EQ(d.generation(), first.generation + 1);
  EXPECT_EQ(subject.timer_event.bytes()[6] >> 4, 4);
  EXPECT_EQ(subject.timer_event.bytes()[8] >> 6, 2);
  // A fresh timer event is another subject.
  d.publish_occurrence(PresenceOccurrence::TimerFired, subject, kT + 6000, 30000);
  const std::uint64_t held = d.generation();
  d.publish_occurrence(
      PresenceOccurrence::TimerFired,
      PresenceSubject{.number = 15, .timer_event = kova::presence::TimerEventId::new_()}, kT + 7000,
      30000);
  EXPECT_EQ(d.generation(), held + 1);
}

TEST(PresenceRuntime, LoadsDefaultsWithoutWritingAndSweepsLeftovers) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.path() / ".presence.json.17.tmp", "half"));
  ASSERT_TRUE(write_file(dir.path() / "presence.json.tmp", "kept"));
  g_now = kT;
  auto runtime = PresenceRuntime::load(dir.path(), &fixed_clock);
  ASSERT_TRUE(runtime.has_value());
  const auto s = (*runtime)->snapshot();
  EXPECT_EQ(s.settings, PresenceSettings{});
  EXPECT_EQ(s.clip, "idle_01_loop");
  EXPECT_EQ(kova::testkit::file_names(dir.path()), std::vector<std::string>{"presence.json.tmp"});
}

TEST(PresenceRuntime, DamagedFilesAreMovedAside) {
  const std::string good =
      "{\n  \"enabled\": false,\n  \"displayMode\": \"calm\",\n  \"anchor\": \"top-left\",\n"
      "  \"clickThroughWhenIdle\": false,\n  \"ambientAnimationId\": \"idle_02_loop\"\n}";
  struct Case {
    std::string name;
    std::string text;
    bool damaged;
  };
  const Case cases[] = {
      {"good", good, false},
      {"array form", R"([true,"smart","top-right",true,"idle_01_loop"])", false},
      {"missing key",
       R"({"enabled":true,"displayMode":"calm","anchor":"top-left","ambientAnimationId":"idle_01_loop"})",
       true},
      {"extra key", good.substr(0, good.size() - 2) + ",\n  \"x\": 1\n}", true},
      {"repeated key",
       R"({"enabled":true,"displayMode":"calm","anchor":"top-left","anchor":"top-left","clickThroughWhenIdle":true,"ambientAnimationId":"idle_01_loop"})",
       true},
      {"anchor spelled top-centre",
       R"({"enabled":true,"displayMode":"calm","anchor":"top-centre","clickThroughWhenIdle":true,"ambientAnimationId":"idle_01_loop"})",
       true},
      {"display mode as a one-key object",
       R"({"enabled":true,"displayMode":{"smart":null},"anchor":"top-left","clickThroughWhenIdle":true,"ambientAnimationId":"idle_01_loop"})",
       false},
      {"unknown anchor",
       R"({"enabled":true,"displayMode":"calm","anchor":"bottom","clickThroughWhenIdle":true,"ambientAnimationId":"idle_01_loop"})",
       true},
      {"clip that does not loop",
       R"({"enabled":true,"displayMode":"calm","anchor":"top-left","clickThroughWhenIdle":true,"ambientAnimationId":"wow"})",
       true},
      {"not JSON", "{", true},
      // Size alone does not make a file damaged; only its content does.
      {"good padded past a mebibyte", good + std::string((1 << 20) + 1, ' '), false},
      {"not JSON past a mebibyte", "{" + std::string((1 << 20) + 1, ' '), true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.path() / "presence.json", c.text));
    g_now = kT + 123;
    auto runtime = PresenceRuntime::load(dir.path(), &fixed_clock);
    ASSERT_TRUE(runtime.has_value()) << c.name;
    const auto settings = (*runtime)->snapshot().settings;
    if (c.damaged) {
      EXPECT_EQ(settings, PresenceSettings{}) << c.name;
      EXPECT_EQ(read_file(dir.path() / "presence.corrupt.1800000000123.json"), c.text) << c.name;
      EXPECT_FALSE(fs::exists(dir.path() / "presence.json")) << c.name;
    } else {
      EXPECT_NE(settings, PresenceSettings{}) << c.name;
      EXPECT_EQ(kova::testkit::file_names(dir.path()), std::vector<std::string>{"presence.json"})
          << c.name;
    }
  }
}

TEST(PresenceRuntime, UpdateWritesThePrettyFormOrRefusesBeforeWriting) {
  TempDir dir;
  auto runtime = *PresenceRuntime::load(dir.path());
  PresenceSettings changed;
  changed.enabled = false;
  changed.display_mode = PresenceDisplayMode::Calm;
  const auto after = runtime->update_settings(changed);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->settings, changed);
  EXPECT_EQ(after->generation, 2u);
  const std::string written = read_file(dir.path() / "presence.json");
  EXPECT_EQ(
      written,
      "{\n  \"enabled\": false,\n  \"displayMode\": \"calm\",\n  \"anchor\": \"top-center\",\n"
      "  \"clickThroughWhenIdle\": true,\n  \"ambientAnimationId\": \"idle_01_loop\"\n}");
  changed.ambient_animation_id = "yeah";
  EXPECT_EQ(runtime->update_settings(changed).error(), PresenceError::InvalidSettings);
  EXPECT_EQ(read_file(dir.path() / "presence.json"), written);
  EXPECT_EQ(kova::testkit::file_names(dir.path()), std::vector<std::string>{"presence.json"});
}

// A write that cannot be moved into place (a folder holds the name) fails
// with Storage, keeps the old settings and leaves its temporary file, which
// the next load sweeps away.
TEST(PresenceRuntime, AFailedWriteLeavesItsTemporaryForTheNextLoad) {
  TempDir dir;
  g_now = kT;
  auto runtime = *PresenceRuntime::load(dir.path(), &fixed_clock);
  ASSERT_TRUE(fs::create_directories(dir.path() / "presence.json" / "held"));
  PresenceSettings changed;
  changed.enabled = false;
  EXPECT_EQ(runtime->update_settings(changed).error(), PresenceError::Storage);
  EXPECT_EQ(runtime->snapshot().settings, PresenceSettings{});
  EXPECT_EQ(kova::testkit::file_names(dir.path()),
            (std::vector<std::string>{".presence.json.1800000000000.tmp", "presence.json"}));
  fs::remove_all(dir.path() / "presence.json");
  ASSERT_TRUE(PresenceRuntime::load(dir.path(), &fixed_clock).has_value());
  EXPECT_TRUE(kova::testkit::file_names(dir.path()).empty());
}

}  // namespace presence_test
