// The call leg: binding and its flags, and the port's writes into a call
// with their sizes, back-pressure estimate and drain on a manual clock.
#include "kova/voice/host/call_leg.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "kova/voice/speak_and_drain.h"

namespace kova::voice::host {
namespace {

using namespace std::chrono_literals;

// A bounded queue that nothing empties: capacity is the total number of frames it takes in its
// life. A test can therefore fill it for good and see how the port behaves without a free slot.
class CallLegTestSink final : public CallAudioSink {
 public:
  explicit CallLegTestSink(std::size_t capacity = 64) : capacity_(capacity) {}
  bool try_send(std::string call_id, std::vector<std::int16_t> samples) override {
    std::lock_guard lock(mutex_);
    // Closed and full give the same false; closed() is what tells them apart.
    if (closed_ || frames_.size() >= capacity_) return false;
    frames_.push_back({std::move(call_id), std::move(samples)});
    return true;
  }
  bool closed() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::size_t free_slots() const override {
    std::lock_guard lock(mutex_);
    // try_send checks the capacity before it adds a frame, so the queue never outgrows it and the
    // subtraction cannot wrap.
    return closed_ ? 0 : capacity_ - frames_.size();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  std::size_t frames() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::size_t capacity_;
  bool closed_ = false;
  std::deque<std::pair<std::string, std::vector<std::int16_t>>> frames_;
};

// Leaves the process-wide feed as it found it.
struct CallLegFeedReset {
  // The destructor also runs when an ASSERT leaves the test early, so the next test in the process
  // starts with no call, both flags down and no reporter.
  ~CallLegFeedReset() {
    call_leg_feed::unbind_call();
    call_leg_feed::set_user_absent(false);
    call_leg_feed::set_handoff_requested(false);
    call_leg_feed::set_spoke_reporter({});
  }
};

TEST(CallLegFeed, BindsOneCallAndFollowsItsFlags) {
  CallLegFeedReset reset;
  auto first = std::make_shared<CallLegTestSink>();
  auto second = std::make_shared<CallLegTestSink>();
  // Watches the sink without owning it. The test moves its own pointer into the binding below, so
  // expiry shows that the feed kept no copy either.
  std::weak_ptr<CallLegTestSink> second_seen = second;
  EXPECT_FALSE(call_leg_feed::unbind_call());
  EXPECT_TRUE(call_leg_feed::bind_call({"call-1", first}));
  EXPECT_FALSE(call_leg_feed::bind_call({"call-2", std::move(second)}));
  EXPECT_TRUE(second_seen.expired());  // the refused binding was released at once
  EXPECT_EQ(call_leg_feed::bound_call(), "call-1");

  EXPECT_FALSE(call_leg_feed::call_ear_is_call());
  // A bound call is not enough: with both flags down there is no port to take.
  EXPECT_EQ(CallLegPlaybackPort::take_bound(), nullptr);
  // The setter reports whether the value changed, hence true for the first call and false for the
  // repeat.
  EXPECT_TRUE(call_leg_feed::set_user_absent(true));
  EXPECT_FALSE(call_leg_feed::set_user_absent(true));
  EXPECT_TRUE(call_leg_feed::call_ear_is_call());
  EXPECT_NE(CallLegPlaybackPort::take_bound(), nullptr);
  // The absence flag is lowered before the handoff flag is raised, which shows that either one
  // alone is enough.
  call_leg_feed::set_user_absent(false);
  call_leg_feed::set_handoff_requested(true);
  EXPECT_TRUE(call_leg_feed::call_ear_is_call());

  EXPECT_TRUE(call_leg_feed::unbind_call());
  EXPECT_FALSE(call_leg_feed::call_ear_is_call());  // the flag stays but no call is bound
  EXPECT_EQ(CallLegPlaybackPort::take_bound(), nullptr);
}

// At 8 kHz one sample lasts 125 us. An advance takes off whole samples and moves the instant by
// just the time they cover: 300 us drains two samples and leaves the instant at 250 us, so the
// other 50 us count next time.
TEST(DrainClock, AdvancesByWholeSamplesAtEightKilohertz) {
  using Time = std::chrono::steady_clock::time_point;
  const Time t0 = Time{} + 1s;
  struct Case {
    const char* name;
    std::uint64_t queued;
    std::optional<Time> last;
    std::vector<Time> advances;
    std::uint64_t queued_after;
    std::optional<Time> last_after;
  };
  const Case cases[] = {
      {"the first advance only sets the instant", 100, std::nullopt, {t0}, 100, t0},
      {"an earlier instant changes nothing", 100, t0, {t0 - 1ms}, 100, t0},
      {"the same instant changes nothing", 100, t0, {t0}, 100, t0},
      {"under one sample consumes nothing and keeps the instant", 100, t0, {t0 + 124us}, 100, t0},
      {"a millisecond drains eight", 100, t0, {t0 + 1ms}, 92, t0 + 1ms},
      {"the fraction of a sample stays for the next advance",
       100,
       t0,
       {t0 + 300us},
       98,
       t0 + 250us},
      {"two advances closer than a sample count it on the second",
       100,
       t0,
       {t0 + 100us, t0 + 200us},
       99,
       t0 + 125us},
      {"more than is queued stops at empty", 5, t0, {t0 + 10ms}, 0, t0 + 10ms},
  };
  for (const Case& c : cases) {
    DrainClock clock{.queued = c.queued, .last = c.last};
    // Take the advances at 100 us and 200 us. The first is shorter than a sample and leaves the
    // instant at t0; the second then sees 200 us, drains one sample and moves the instant to 125
    // us. Had the first moved the instant, neither would have drained anything.
    for (const Time now : c.advances) clock.advance(now);
    EXPECT_EQ(clock.queued, c.queued_after) << c.name;
    EXPECT_EQ(clock.last, c.last_after) << c.name;
  }
}

// A port with one playback already started, on a clock that stands still until a test changes now.
// The clock lambda captures this, so a bench must stay where it was built and not be copied or
// moved.
struct CallLegPortBench {
  std::chrono::steady_clock::time_point now{};
  // Must stay above port: members are initialised in declaration order, and the port is built from
  // this sink.
  std::shared_ptr<CallLegTestSink> sink = std::make_shared<CallLegTestSink>();
  std::shared_ptr<CallLegPlaybackPort> port =
      CallLegPlaybackPort::for_call({"call-1", sink}, [this] { return now; });
  std::uint64_t session = 0;
  CallLegPortBench() {
    session = *port->start_playback({.sample_rate = 24000, .channels = 1, .device = std::nullopt});
  }
  // Here n counts samples at 24 kHz, so 480 of them last 20 ms.
  media::WriteOutcome write(std::size_t n) {
    const std::vector<std::int16_t> block(n, 1000);
    return port->write_playback(session, block);
  }
};

TEST(CallLegPort, RefusesWritesByStreamAndSize) {
  CallLegPortBench b;
  using media::PlaybackRefusal;
  // The block has a size the port accepts, so the session number alone is the reason for the
  // refusal.
  EXPECT_EQ(b.port->write_playback(b.session + 1, std::vector<std::int16_t>(480, 0)),
            media::WriteOutcome(PlaybackRefusal::OtherSession));
  struct Case {
    std::size_t samples;
    media::WriteOutcome outcome;
  };
  const Case cases[] = {
      {0, PlaybackRefusal::Empty},
      {1921, PlaybackRefusal::TooLarge},
      {192001, PlaybackRefusal::TooLarge},
  };
  for (const Case& c : cases) EXPECT_EQ(b.write(c.samples), c.outcome) << c.samples;
  // The largest block accepted lasts 80 ms and comes out as about 640 samples at 8 kHz. It fits
  // the limit of 960 because the refused blocks queued nothing; another 640 before it would have
  // left no room.
  EXPECT_TRUE(std::holds_alternative<media::PlaybackAccepted>(b.write(1920)));
  EXPECT_EQ(b.port->stop_playback(b.session), media::StopOutcome::Stopped);
  // Once stopped, the port answers NotStarted even to the session it used to play, not
  // OtherSession as it does while a playback runs.
  EXPECT_EQ(b.write(480), media::WriteOutcome(PlaybackRefusal::NotStarted));
}

TEST(CallLegPort, StopsOnlyTheActivePlaybackOfItsSession) {
  struct Case {
    const char* name;
    bool start;
    int stops_before;  // stops of the playing session before the one checked
    // Added to the playing session's number for the checked stop: 0 names that session, 1 a
    // different one.
    std::uint64_t offset;
    media::StopOutcome outcome;
    // Whether a write to the started session is still accepted after the checked stop. A stop for
    // another session must leave the playback running.
    bool still_plays;
  };
  const Case cases[] = {
      {"the playing session", true, 0, 0, media::StopOutcome::Stopped, false},
      {"another session while one plays", true, 0, 1, media::StopOutcome::OtherSession, true},
      {"the same session once stopped", true, 1, 0, media::StopOutcome::OtherSession, false},
      {"another session once stopped", true, 1, 1, media::StopOutcome::OtherSession, false},
      {"a port that never played", false, 0, 0, media::StopOutcome::OtherSession, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<CallLegTestSink>();
    // The clock returns the same instant each time, so no case depends on draining.
    auto port = CallLegPlaybackPort::for_call(
        {"call-1", sink}, [] { return std::chrono::steady_clock::time_point{}; });
    ASSERT_NE(port, nullptr);
    // Stays 0 in the case that never starts a playback, and the stop and the write are then tried
    // with that number.
    std::uint64_t session = 0;
    if (c.start) {
      session =
          *port->start_playback({.sample_rate = 24000, .channels = 1, .device = std::nullopt});
    }
    for (int i = 0; i < c.stops_before; ++i) {
      ASSERT_EQ(port->stop_playback(session), media::StopOutcome::Stopped);
    }
    EXPECT_EQ(port->stop_playback(session + c.offset), c.outcome);
    EXPECT_EQ(std::holds_alternative<media::PlaybackAccepted>(
                  port->write_playback(session, std::vector<std::int16_t>(480, 0))),
              c.still_plays);
  }
}

// Never reached when the port refuses the line.
class UnusedSynthesis final : public SpeechSynthesis {
 public:
  std::expected<SpeechSummary, SpeechError> synthesize_streaming(std::string_view,
                                                                 const SpeechSink&) override {
    // Counted first, so the test can prove that no synthesis was begun.
    ++calls;
    return std::unexpected(SpeechError::Stopped);
  }
  int calls = 0;
};

TEST(CallLegPort, ASecondLineWhileOneIsSpokenIsRefusedAndTheFirstKeepsItsStream) {
  CallLegPortBench b;
  EXPECT_EQ(b.port->start_playback({.sample_rate = 24000, .channels = 1, .device = std::nullopt}),
            std::unexpected(media::DeviceFault::Busy));
  UnusedSynthesis synth;
  const StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  // The port's refusal comes back as a playback failure before any text is synthesized, so a busy
  // port costs no synthesis work.
  EXPECT_EQ(speak_and_drain(synth, stop, *b.port, "Второй.", [] { return true; }),
            SpeakOutcome(SpeakPlaybackFailure{7}));
  EXPECT_EQ(synth.calls, 0);
  // The flag belongs to the caller, and a refused line must not raise it.
  EXPECT_FALSE(stop->load());
  EXPECT_TRUE(std::holds_alternative<media::PlaybackAccepted>(b.write(480)));
  // Once the first line is closed the port takes the next one.
  EXPECT_EQ(b.port->stop_playback(b.session), media::StopOutcome::Stopped);
  const auto next =
      b.port->start_playback({.sample_rate = 24000, .channels = 1, .device = std::nullopt});
  ASSERT_TRUE(next.has_value());
  // Session numbers grow, so a late write or stop that still carries the first line's number
  // cannot hit the next line.
  EXPECT_GT(*next, b.session);
}

// At 8 kHz, 120 ms are 960 samples. Five blocks of 20 ms bring the depth to about 800; the sixth
// is refused as full, which asks the caller to wait and does not end the playback.
TEST(CallLegPort, KeepsAtMostAHundredTwentyMillisecondsQueued) {
  CallLegPortBench b;
  std::vector<std::uint64_t> depths;
  for (int i = 0; i < 5; ++i) {
    const auto outcome = b.write(480);
    ASSERT_TRUE(std::holds_alternative<media::PlaybackAccepted>(outcome)) << i;
    depths.push_back(std::get<media::PlaybackAccepted>(outcome).depth);
  }
  // 480 samples at 24 kHz come out as 160 at 8 kHz.
  EXPECT_NEAR(static_cast<double>(depths[0]), 160.0, 2.0);
  EXPECT_NEAR(static_cast<double>(depths[4]), 800.0, 4.0);
  EXPECT_TRUE(std::holds_alternative<media::PlaybackFull>(b.write(480)));  // 800 + 162 > 960
  // The refused block must not have reached the sink, or a retry would play it twice.
  EXPECT_EQ(b.sink->frames(), 5U);
  b.now += 120ms;
  // In 120 ms up to 960 samples drain, more than the 800 or so queued, so the depth stops at zero.
  // The sink still holds its five frames: the depth follows the clock, not the sink.
  EXPECT_EQ(b.port->playback_depth(b.session), 0U);
  EXPECT_TRUE(std::holds_alternative<media::PlaybackAccepted>(b.write(480)));
}

TEST(CallLegPort, AFullOrClosedCallAndTheFirstSpokenFrame) {
  CallLegFeedReset reset;
  int spoke = 0;
  call_leg_feed::set_spoke_reporter([&] { ++spoke; });
  // With room for one frame, the first write fills the sink for the rest of its life.
  auto full = std::make_shared<CallLegTestSink>(1);
  ASSERT_TRUE(call_leg_feed::bind_call({"call-1", full}));
  call_leg_feed::set_handoff_requested(true);
  std::chrono::steady_clock::time_point now{};
  auto port = CallLegPlaybackPort::take_bound([&] { return now; });
  ASSERT_NE(port, nullptr);
  const std::uint64_t session =
      *port->start_playback({.sample_rate = 24000, .channels = 1, .device = std::nullopt});
  const std::vector<std::int16_t> block(480, 1000);
  EXPECT_TRUE(
      std::holds_alternative<media::PlaybackAccepted>(port->write_playback(session, block)));
  // About 160 samples are queued, far below 960, so it is the sink that refuses here and not the
  // time limit.
  EXPECT_TRUE(std::holds_alternative<media::PlaybackFull>(port->write_playback(session, block)));
  // A second drains the whole estimate, yet the next write is still refused, because the sink has
  // no free slot.
  now += 1s;
  EXPECT_TRUE(std::holds_alternative<media::PlaybackFull>(port->write_playback(session, block)));
  // One report for the accepted frame; the two refused writes add none.
  EXPECT_EQ(spoke, 1);
  full->close();
  // After closing, the answer changes from full to a refusal, so a caller can tell an ended call
  // from one worth retrying.
  EXPECT_EQ(port->write_playback(session, block),
            media::WriteOutcome(media::PlaybackRefusal::Stopped));

  // A new binding reports again.
  ASSERT_TRUE(call_leg_feed::unbind_call());
  auto next = std::make_shared<CallLegTestSink>();
  ASSERT_TRUE(call_leg_feed::bind_call({"call-2", next}));
  // The handoff flag was not touched by unbinding, so the new call can be taken without raising it
  // again.
  auto again = CallLegPlaybackPort::take_bound([&] { return now; });
  ASSERT_NE(again, nullptr);
  const std::uint64_t s2 =
      *again->start_playback({.sample_rate = 24000, .channels = 1, .device = std::nullopt});
  EXPECT_TRUE(std::holds_alternative<media::PlaybackAccepted>(again->write_playback(s2, block)));
  EXPECT_TRUE(std::holds_alternative<media::PlaybackAccepted>(again->write_playback(s2, block)));
  // Two frames were accepted on the second call but they add one report, so the count goes from 1
  // to 2.
  EXPECT_EQ(spoke, 2);
}

}  // namespace
}  // namespace kova::voice::host
