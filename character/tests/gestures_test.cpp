// The clip player over clip files made in the test and listed in a test
// manifest, loaded by its real loader threads: which clip shows, when it
// is hidden, and where on its timeline it is.
#include "kova/character/gestures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "clip_fixtures.h"
#include "kova/character/presence.h"
#include "kova/testkit/temp_dir.h"

namespace kova::character {
namespace gestures_test {

using clip_fixtures::write_clip;

// Clips of 56 frames ("yeah"), 48 frames (2 s) and 12 frames.
struct Clips {
  // Each test makes its Clips before its player, so the player is destroyed first and the folder
  // outlives it. Loader threads can therefore still read the files while a test runs.
  testkit::TempDir dir;
  std::string manifest;
  Clips() {
    const auto& d = dir.path();
    // The entries differ in what the tests need: "quiet" and "vignette" are hidden by speech or
    // docking, "loop" is not. "near" and "off" take a frame rate in their rig that differs
    // slightly from 24, to probe how far a rig may stray from its manifest entry.
    manifest = R"({"schema":2,"clips":[)" + write_clip(d, "yeah", 56, "portrait", true) + "," +
               write_clip(d, "loop", 48, "portrait", true) + "," +
               write_clip(d, "vignette", 48, "vignette", false) + "," +
               write_clip(d, "quiet", 48, "portrait", false) + "," +
               write_clip(d, "near", 12, "portrait", true, 24.00005) + "," +
               write_clip(d, "off", 12, "portrait", true, 24.0002) + "]}";
  }
  [[nodiscard]] Gestures player() const { return Gestures(manifest, dir.path().string()); }
};

FrameInput shown() {
  FrameInput in;
  in.visible = true;
  return in;
}

// Steps at `t` until the loader has answered (a sample, or the clip
// failed); the clip's time stands still meanwhile.
std::optional<ClipSample> settle(Gestures& g, const FrameInput& in, double t) {
  // Loading runs on real threads, so the wait is bounded: after 20 s the last answer is returned
  // and the caller's expectation fails instead of the test hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    // Both the time and the elapsed time stand still here. However long the load takes, the first
    // sample is at the position for `t`, and no gaze easing has advanced.
    auto out = g.step(in, t, 0);
    if (out || g.failed() || std::chrono::steady_clock::now() > deadline) return out;
    // With no load pending, an empty answer is final: the clip has ended, is hidden or is unknown.
    // Without this exit such cases would wait for the whole deadline.
    if (!g.busy()) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The frame position a sample shows: the test rigs move their square from
// (right edge x 1.4) at frame 0 by 0.5 over the clip.
double position(const ClipSample& s, int frames) {
  // The square's right edge is its greatest x, so the search starts below every finite value.
  float most = -std::numeric_limits<float>::infinity();
  for (const auto& v : s.sample->vertices) most = std::max(most, v.x);
  // Inverts the rig's motion over its frames - 1 intervals. With 48 frames an edge at 1.65 gives
  // 0.25 / 0.5 x 47 = 23.5, so positions between frames come out as fractions. `frames` has to be
  // the clip's own count.
  return (most - 1.4) / 0.5 * (frames - 1);
}

TEST(CharacterGestures, ClickPlaysYeahThenTheRequestFromItsStart) {
  Clips clips;
  Gestures g = clips.player();
  g.play("loop", true);
  ASSERT_TRUE(settle(g, shown(), 10).has_value());
  ASSERT_TRUE(g.step(shown(), 11, 1).has_value());
  g.click(11);
  const auto first = settle(g, shown(), 11);
  ASSERT_TRUE(first.has_value()) << "yeah at once";
  EXPECT_EQ(g.current(), "yeah");
  EXPECT_NEAR(position(*first, 56), 0, 1e-3);
  // 56 frames at 24 a second last 2.333 s. At 2.2 s the position is 52.8, still before the last
  // frame, while 2.34 s is already past the end.
  const auto late = g.step(shown(), 11 + 2.2, 0.016f);
  ASSERT_TRUE(late.has_value());
  EXPECT_NEAR(position(*late, 56), 2.2 * 24, 0.01);
  for (const double after : {2.34, 2.6, 2.99}) {
    EXPECT_FALSE(g.step(shown(), 11 + after, 0.016f).has_value()) << "yeah has ended at " << after;
  }
  EXPECT_FALSE(g.busy());
  const auto back = settle(g, shown(), 14);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(g.current(), "loop");
  EXPECT_NEAR(position(*back, 48), 0, 1e-3) << "the request starts again";
}

TEST(CharacterGestures, ReducedMotionShowsNoClip) {
  Clips clips;
  Gestures g = clips.player();
  FrameInput still = shown();
  still.reduced_motion = true;
  // The click comes before the step that reports reduced motion, so the step itself has to drop it
  // rather than start "yeah".
  g.click(5);
  EXPECT_FALSE(g.step(still, 5, 0).has_value());
  EXPECT_NE(g.current(), "yeah");
  EXPECT_FALSE(g.busy()) << "nothing loads";
}

TEST(CharacterGestures, HiddenClipsKeepTheirTimeline) {
  Clips clips;
  {
    Gestures g = clips.player();
    g.play("vignette", true);
    ASSERT_TRUE(settle(g, shown(), 0).has_value());
    // Hiding a clip does not pause it. It started at 0, is hidden at 0.5 and shows again at 1.5,
    // at frame 1.5 x 24 = 36 and not at 12.
    FrameInput docked = shown();
    docked.docked = true;
    EXPECT_FALSE(g.step(docked, 0.5, 0.016f).has_value()) << "a vignette while docked";
    const auto back = g.step(shown(), 1.5, 0.016f);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(position(*back, 48), 36, 0.01) << "at its running phase";
  }
  {
    Gestures g = clips.player();
    g.play("quiet", true);
    ASSERT_TRUE(settle(g, shown(), 0).has_value());
    FrameInput speaking = shown();
    // Any viseme from 0 to 12 counts as speech, which hides "quiet" for that step. The next silent
    // step shows it again without a new request.
    speaking.viseme = 3;
    EXPECT_FALSE(g.step(speaking, 0.5, 0.016f).has_value()) << "not speech-compatible";
    EXPECT_TRUE(g.step(shown(), 0.6, 0.016f).has_value());
    g.play("loop", true);
    ASSERT_TRUE(settle(g, speaking, 1).has_value()) << "a speech-compatible clip shows";
  }
  {
    // Chosen while invisible at 0, shown at 5: a 2 s loop is at phase 1.0,
    // the same clip once through has ended.
    for (const bool looping : {true, false}) {
      Gestures g = clips.player();
      g.play("loop", looping);
      FrameInput hidden;
      // This step starts the timeline although the input is not visible. At 5 s the loop is at 5
      // mod 2 = 1 s, frame 24; played once, it ended at 2 s.
      EXPECT_FALSE(g.step(hidden, 0, 0).has_value());
      const auto later = settle(g, shown(), 5);
      EXPECT_EQ(later.has_value(), looping);
      if (later) {
        EXPECT_NEAR(position(*later, 48), 24, 0.01);
      }
    }
  }
}

TEST(CharacterGestures, OneSamplePerTickAndSpeakingFlag) {
  Clips clips;
  Gestures g = clips.player();
  g.play("loop", true);
  const auto first = settle(g, shown(), 0);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(g.step(shown(), 1.0, 0.016f).has_value());
  // 0.01 s is less than a tick of 1/60 s, so the sample from 1.0 is returned. A new one would be
  // at 24.24, far outside the tolerance.
  const auto same_tick = g.step(shown(), 1.0 + 0.01, 0.01f);
  ASSERT_TRUE(same_tick.has_value());
  EXPECT_NEAR(position(*same_tick, 48), 24, 1e-3) << "the tick's sample is kept";
  EXPECT_FALSE(same_tick->sample->mouth_centre.has_value());
  FrameInput speaking = shown();
  speaking.viseme = 9;
  // The same tick again, but now with speech: the kept sample has no mouth centre, so the change
  // of the speaking flag has to force a new one.
  const auto lip_sync = g.step(speaking, 1.0 + 0.01, 0);
  ASSERT_TRUE(lip_sync.has_value());
  EXPECT_TRUE(lip_sync->sample->mouth_centre.has_value()) << "sampled again for speech";
  const auto next_tick = g.step(speaking, 1.0 + 1 / 60.0 + 0.001, 0.016f);
  ASSERT_TRUE(next_tick.has_value());
  EXPECT_NEAR(position(*next_tick, 48), 24 * (1 + 1 / 60.0 + 0.001), 0.01);
}

TEST(CharacterGestures, RequestingTheCurrentIdNeverRestartsIt) {
  Clips clips;
  Gestures g = clips.player();
  g.play("loop", false);
  ASSERT_TRUE(settle(g, shown(), 0).has_value());
  EXPECT_FALSE(g.step(shown(), 2.5, 0.016f).has_value()) << "once through, it has ended";
  g.play("loop", false);
  EXPECT_FALSE(g.step(shown(), 2.6, 0.016f).has_value()) << "the same id does not replay";
  // Clearing the request is not enough by itself: the step at 2.7 has to see it empty before the
  // same id counts as new.
  g.play(std::nullopt, false);
  EXPECT_FALSE(g.step(shown(), 2.7, 0.016f).has_value());
  g.play("loop", false);
  const auto again = settle(g, shown(), 2.8);
  ASSERT_TRUE(again.has_value()) << "after a frame without it, it plays again";
  EXPECT_NEAR(position(*again, 48), 0, 1e-3);

  // A click while "yeah" itself plays as the request keeps its timeline.
  g.play("yeah", false);
  ASSERT_TRUE(settle(g, shown(), 3).has_value());
  // "yeah" is already current, so the click must not restart it. One second after its start at 3
  // it is at frame 24.
  g.click(4);
  const auto clicked = g.step(shown(), 4, 0.016f);
  ASSERT_TRUE(clicked.has_value());
  EXPECT_NEAR(position(*clicked, 56), 24, 0.01);
}

TEST(CharacterGestures, PortraitClipsEaseTheirGazeToThePointer) {
  Clips clips;
  FrameInput pointing = shown();
  pointing.pointer = Vec2{40, -30};
  const Vec2 target = gaze_target(pointing.pointer, false, false);
  ASSERT_NE(target, Vec2{});
  Gestures g = clips.player();
  g.play("loop", true);
  ASSERT_TRUE(settle(g, shown(), 0).has_value());
  const auto eased = g.step(pointing, 0.1, 0.1f);
  ASSERT_TRUE(eased.has_value());
  // The gaze closes a share 1 - exp(-28 x dt) of its distance to the target. For 0.1 s that is
  // about 0.939, starting from zero because settling passes no elapsed time and no pointer.
  const float k = 1 - std::exp(-2.8f);
  EXPECT_NEAR(eased->gaze.x, target.x * k, 1e-5);
  EXPECT_NEAR(eased->gaze.y, target.y * k, 1e-5);
  const auto capped = g.step(pointing, 1.0, 5.0f);  // dt counts at most 0.1 s
  ASSERT_TRUE(capped.has_value());
  // Two steps of 0.1 s leave (1 - k) squared of the distance, so about 0.9963 is covered. Counting
  // the full 5 s would land on the target itself.
  EXPECT_NEAR(capped->gaze.x, target.x * (1 - (1 - k) * (1 - k)), 1e-5);

  g.play("vignette", true);
  const auto vignette = settle(g, pointing, 2);
  ASSERT_TRUE(vignette.has_value());
  EXPECT_EQ(vignette->gaze, Vec2{}) << "only a portrait clip turns its gaze";
}

TEST(CharacterGestures, RigMustMatchItsManifestEntry) {
  Clips clips;
  Gestures g = clips.player();
  g.play("near", true);
  EXPECT_TRUE(settle(g, shown(), 0).has_value()) << "24.00005 against 24";
  EXPECT_FALSE(g.failed());
  // The allowed difference in frame rate lies between 0.00005 and 0.0002. Beyond it the clip is
  // marked failed, and a later step does not load it again.
  g.play("off", true);
  EXPECT_FALSE(settle(g, shown(), 1).has_value()) << "24.0002 against 24";
  EXPECT_TRUE(g.failed());
  EXPECT_FALSE(g.step(shown(), 2, 0.016f).has_value()) << "no retry";
}

TEST(CharacterGestures, UnknownIdShowsNothingAndMarksNothing) {
  Clips clips;
  Gestures g = clips.player();
  // An id that the manifest does not list is not a load failure, so the player stays idle and a
  // later request for a known clip works.
  g.play("absent", true);
  EXPECT_FALSE(g.step(shown(), 0, 0).has_value());
  EXPECT_FALSE(g.failed());
  EXPECT_FALSE(g.busy());
  g.play("loop", true);
  EXPECT_TRUE(settle(g, shown(), 1).has_value());
}

TEST(CharacterGestures, LoadFailuresMarkTheClipFailed) {
  Clips clips;
  // Without a folder there is nothing to load from, so the first step already reports the failure
  // and no waiting is needed.
  Gestures no_folder(clips.manifest, std::nullopt);
  no_folder.play("loop", true);
  EXPECT_FALSE(no_folder.step(shown(), 0, 0).has_value());
  EXPECT_TRUE(no_folder.failed());

  Gestures g = clips.player();
  // The manifest text still lists "quiet", so the player accepts the request and only the loader
  // finds that its file is gone.
  std::filesystem::remove(clips.dir.path() / "quiet.kovarig");
  g.play("quiet", true);
  EXPECT_FALSE(settle(g, shown(), 0).has_value());
  EXPECT_TRUE(g.failed()) << "the loader's empty answer";
  EXPECT_FALSE(g.busy());
}

}  // namespace gestures_test
}  // namespace kova::character
