// The user's voice in a call on a manual clock, with scripted devices, a
// pass-through echo canceller and a scripted call: what ends the session
// and what crosses each way.
#include "kova/voice/host/telephone_user_voice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telephone_user_voice_test {

using namespace kova::voice::host::telephone;
using namespace std::chrono_literals;
namespace media = kova::media;

// The near frame comes back as it went in, so what reaches the call depends on the session alone.
// Frames handed over without a reference are not counted, which lets a test compare the count with
// the frames offered to the call.
struct PassThroughAec final : media::near_end::AecPort {
  std::expected<media::SessionFrame, media::near_end::AecFault> process(
      const media::SessionFrame& near, const media::SessionFrame* reference) override {
    references += reference != nullptr ? 1 : 0;
    return near;
  }
  void cancel(std::uint64_t) override {}
  int references = 0;
};

// Gives the frame back in another shape: half its samples, or another rate.
struct MisshapingAec final : media::near_end::AecPort {
  // Looked at on each process call: true halves the samples and keeps the stated rate, false keeps
  // the samples and states 8000, so each setting spoils a different property of the frame.
  bool halves = true;
  std::expected<media::SessionFrame, media::near_end::AecFault> process(
      const media::SessionFrame& near, const media::SessionFrame*) override {
    media::SessionFrame out = near;
    if (halves) {
      out.frame.samples.resize(out.frame.samples.size() / 2);
    } else {
      out.frame.sample_rate = 8000;
    }
    return out;
  }
  void cancel(std::uint64_t) override {}
};

// Devices that answer at once from fixed data. The clock belongs to the test and must be set
// before permission_until is used, because microphone_permitted reads through the pointer.
struct ScriptedDevices final : UserVoiceDevices {
  std::chrono::steady_clock::time_point* now = nullptr;
  std::optional<std::chrono::milliseconds> permission_until;
  bool capture_stops = false;
  std::size_t played_samples = 0;
  bool microphone_permitted() override {
    // With no limit set the clock is not read at all. With a limit of 10000 ms the answer is yes
    // at 9995 and no from exactly 10000 on.
    return !permission_until || *now - std::chrono::steady_clock::time_point{} < *permission_until;
  }
  CapturedFrame capture() override {
    if (capture_stops) return CaptureStopped{};
    return std::vector<std::int16_t>(kCaptureFrameSamples, 100);
  }
  std::optional<std::vector<std::int16_t>> reference() override {
    // Silence, but never an empty optional, so the session has a reference to hand to the
    // canceller in every pass.
    return std::vector<std::int16_t>(kCaptureFrameSamples, 0);
  }
  SpeakerWrite play(std::span<const std::int16_t> block) override {
    played_samples += block.size();
    return SpeakerWrite::Played;
  }
  bool speakers_running() override { return true; }
};

struct ScriptedCall final : CallAudioLink {
  std::chrono::steady_clock::time_point* now = nullptr;
  std::chrono::milliseconds talks_until{0};  // a block every pass before this time
  bool uplink_full = false;
  bool downlink_closes = false;
  std::size_t offered = 0;
  std::size_t offered_samples = 0;
  bool offer(std::vector<std::int16_t> samples) override {
    // A refused block is not counted, so both totals cover accepted blocks only.
    if (uplink_full) return false;
    ++offered;
    offered_samples += samples.size();
    return true;
  }
  CallFrame receive() override {
    if (downlink_closes) return CallEnded{};
    // Blocks and NoFrame alternate while the call talks. The clock stands still between sleeps, so
    // without the flag a reader that empties the link until NoFrame would never come out.
    if (*now - std::chrono::steady_clock::time_point{} < talks_until && !given_now) {
      given_now = true;
      return std::vector<std::int16_t>(160, 50);  // 20 ms at 8 kHz
    }
    given_now = false;
    return NoFrame{};
  }
  bool given_now = false;
};

// Cases that are not about silence talk for 3600000 ms, past the 1800000 ms limit, so silence
// cannot end them first. For the call silent after 20 s, passes of 5 ms put the last block at
// 19995, and 15000 ms of silence from there gives 34995. The time limit case moves 1000 ms a pass,
// about 1800 passes instead of 360000.
TEST(TelephoneUserVoice, WhatEndsTheSession) {
  struct Case {
    const char* name;
    std::chrono::milliseconds talks_until;
    std::optional<std::chrono::milliseconds> permission_until;
    bool capture_stops;
    bool uplink_full;
    bool downlink_closes;
    std::optional<std::chrono::milliseconds> stop_at;
    UserVoiceEnd end;
    // Time on the manual clock when the session returns; 0 means it ended before its first sleep.
    // It is exact except for the revoked permission, where it is the base of an upper bound.
    std::chrono::milliseconds ended_at;
    // How far the clock moves in one pass's sleep; none: the pass's 5 ms.
    std::optional<std::chrono::milliseconds> pass = {};
  };
  const Case cases[] = {
      {"a silent call", 0ms, {}, false, false, false, {}, UserVoiceEnd::CallSilent, 15000ms},
      {"silent after 20 s",
       20000ms,
       {},
       false,
       false,
       false,
       {},
       UserVoiceEnd::CallSilent,
       34995ms},
      {"a call that keeps talking",
       3600000ms,
       {},
       false,
       false,
       false,
       {},
       UserVoiceEnd::TimeLimit,
       1800000ms,
       1000ms},
      {"the permission revoked",
       3600000ms,
       10000ms,
       false,
       false,
       false,
       {},
       UserVoiceEnd::PermissionRevoked,
       10005ms},
      {"the capture stopped",
       3600000ms,
       {},
       true,
       false,
       false,
       {},
       UserVoiceEnd::CaptureEnded,
       0ms},
      {"a full uplink", 3600000ms, {}, false, true, false, {}, UserVoiceEnd::UplinkClosed, 0ms},
      {"the downlink closed", 3600000ms, {}, false, false, true, {}, UserVoiceEnd::CallEnded, 0ms},
      {"stopped", 3600000ms, {}, false, false, false, 60000ms, UserVoiceEnd::Stopped, 60000ms},
  };
  for (const Case& c : cases) {
    // Starting at the clock's epoch makes the subtraction of an empty time_point give the time
    // elapsed in this case.
    std::chrono::steady_clock::time_point now{};
    std::atomic<bool> stop{false};
    ScriptedDevices devices;
    devices.now = &now;
    devices.permission_until = c.permission_until;
    devices.capture_stops = c.capture_stops;
    ScriptedCall call;
    call.now = &now;
    call.talks_until = c.talks_until;
    call.uplink_full = c.uplink_full;
    call.downlink_closes = c.downlink_closes;
    PassThroughAec aec;
    const CallTiming timing{
        .now = [&] { return now; },
        .sleep =
            [&](std::chrono::milliseconds step) {
              now += c.pass.value_or(step);
              // The flag is raised from inside the sleep, so no second thread is needed. An end at
              // exactly 60000 ms requires the session to look at the flag before it sleeps again.
              if (c.stop_at && now - std::chrono::steady_clock::time_point{} >= *c.stop_at) {
                stop = true;
              }
            }};
    EXPECT_EQ(run_user_voice(devices, aec, call, stop, timing), c.end) << c.name;
    const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(
        now - std::chrono::steady_clock::time_point{});
    // The permission is looked at every 0.5 s, so its end may lag that much.
    if (c.end == UserVoiceEnd::PermissionRevoked) {
      EXPECT_GE(ended, 10000ms) << c.name;
      EXPECT_LE(ended, c.ended_at + kPermissionRecheck) << c.name;
    } else {
      EXPECT_EQ(ended, c.ended_at) << c.name;
    }
    if (c.end == UserVoiceEnd::CallSilent || c.end == UserVoiceEnd::TimeLimit) {
      // A 10 ms frame went to the call each pass, at 8 kHz, after the echo
      // canceller was given what the speakers played.
      EXPECT_GT(call.offered, 0U) << c.name;
      // The samples are averaged over the frames, so single frames may differ a little: 10 ms at 8
      // kHz is 80 samples, and an average from 78 to 82 passes.
      EXPECT_NEAR(static_cast<double>(call.offered_samples) / static_cast<double>(call.offered),
                  80.0, 2.0)
          << c.name;
      EXPECT_EQ(aec.references, static_cast<int>(call.offered)) << c.name;
    }
  }
}

// A call that talks for its first second, on a clock that moves only when
// the session sleeps.
struct TalkingSecond {
  std::chrono::steady_clock::time_point now{};
  std::atomic<bool> stop{false};
  ScriptedDevices devices;
  ScriptedCall call;
  CallTiming timing{.now = [this] { return now; },
                    .sleep = [this](std::chrono::milliseconds step) { now += step; }};
  TalkingSecond() {
    devices.now = &now;
    call.now = &now;
    // With passes of 5 ms the blocks come at 0, 5 and so on up to 995, which makes 200.
    call.talks_until = 1000ms;
  }
  // The devices and the call point at this object's clock and the timing lambdas hold this, so a
  // copy would go on reading and moving the clock of the original.
  TalkingSecond(const TalkingSecond&) = delete;
  TalkingSecond& operator=(const TalkingSecond&) = delete;
};

// The expected total is 96000 samples, with a slack of 800, or 4 a block, for what a rate
// conversion may hold back. Audio played without conversion would give 32000 and fail.
TEST(TelephoneUserVoice, TheCallsAudioIsPlayedAtThreeTimesItsRate) {
  TalkingSecond rig;
  PassThroughAec aec;
  EXPECT_EQ(run_user_voice(rig.devices, aec, rig.call, rig.stop, rig.timing),
            UserVoiceEnd::CallSilent);
  // 200 blocks of 160 samples heard in the first second, each 480 on the speakers.
  EXPECT_NEAR(static_cast<double>(rig.devices.played_samples), 200.0 * 480.0, 200.0 * 4.0);
}

TEST(TelephoneUserVoice, AFrameTheCancellerGivesBackMisshapenIsLeftOut) {
  struct Case {
    const char* name;
    bool halves;
  };
  const Case cases[] = {{"half its samples", true}, {"another rate", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TalkingSecond rig;
    MisshapingAec aec;
    aec.halves = c.halves;
    EXPECT_EQ(run_user_voice(rig.devices, aec, rig.call, rig.stop, rig.timing),
              UserVoiceEnd::CallSilent);
    // Ending by silence shows that a misshapen frame does not stop the session; the zero shows
    // that no such frame was passed on, neither cut nor padded.
    EXPECT_EQ(rig.call.offered, 0U);
    EXPECT_GT(rig.devices.played_samples, 0U) << "the call's audio is still played";
  }
}

}  // namespace telephone_user_voice_test
