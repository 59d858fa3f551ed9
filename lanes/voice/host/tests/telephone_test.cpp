// The telephone conversation on a fake call that plays 8 kHz espeak speech
// on a manual clock, with the espeak voice speaking into the call, an
// energy detector standing in for the call's listener and the scripted
// language model answering through the core's telephone prompt.
#include "kova/voice/host/telephone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "kova/core/testing/scripted_brain.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/device_capture_port.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace telephone_test {

namespace tel = kova::voice::host::telephone;
namespace near_end = kova::media::near_end;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kova::core::testing::ScriptedBrainPlanner;
using tel::CallOutcome;

// The one source of time for the call, its output and the conversation. Nothing moves it but the
// test or the conversation's sleep hook, so the tests run on one timeline and do not depend on the
// machine's speed.
struct ManualClock {
  Clock::time_point now = Clock::time_point{} + 1h;
};

// One playback of the call's output: how much was written and whether it
// had all been played when it was stopped.
struct Playback {
  std::size_t written = 0;
  bool drained = false;
  Clock::time_point stopped_at{};
};

// A call whose incoming audio is a timeline of 8 kHz samples handed out in
// 20 ms frames as the clock reaches them, and whose output plays 24 kHz
// samples in real time on the same clock (at most 200 ms queued).
class FakeCall final : public tel::TelephoneCall {
 public:
  explicit FakeCall(ManualClock& clock) : clock_(clock), origin_(clock.now) {}

  // Places speech on the timeline by its distance from the call's start: 300 ms is 300,000 us,
  // times 8 / 1000 gives sample 2,400. Gaps are filled with zeros, and speech already there is
  // overwritten. The time must not lie before the start, and samples placed in frames already
  // handed out are never heard.
  void say_at(Clock::time_point at, std::span<const std::int16_t> speech) {
    const auto first = static_cast<std::size_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(at - origin_).count() * 8 / 1000);
    if (incoming_.size() < first + speech.size()) incoming_.resize(first + speech.size());
    std::copy(speech.begin(), speech.end(), incoming_.begin() + static_cast<std::ptrdiff_t>(first));
  }
  void hang_up_at(Clock::time_point at) { hang_up_ = at; }

  // Called with the playback's number (1 is the introduction) when a line
  // starts, and when one has been played to its end.
  std::function<void(std::size_t)> on_line_start;
  std::function<void(std::size_t)> on_line_end;

  [[nodiscard]] const std::vector<Playback>& playbacks() const { return playbacks_; }

  std::unique_ptr<kova::media::PlaybackPort> open_output() override {
    return std::make_unique<Output>(*this);
  }

  // Hands out at most one frame per call, so a caller that has fallen behind must ask again until
  // it gets NoFrame.
  tel::CallFrame next_frame() override {
    const auto frame_start = origin_ + frames_ * 20ms;
    // The hang-up is checked before the clock. With a hang-up at 1 s, frames 0 to 49 are
    // delivered, and frame 50, which would start at 1 s, is answered with the end of the call.
    if (hang_up_ && frame_start >= *hang_up_) return tel::CallEnded{};
    // A frame is ready only when all of its 20 ms have passed, as with live audio.
    if (frame_start + 20ms > clock_.now) return tel::NoFrame{};
    std::vector<std::int16_t> frame(160, 0);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      const std::size_t at = frames_ * 160 + i;
      // Past the end of the timeline the frame keeps its zeros, so a silent party still sends
      // frames and the call does not seem to have ended.
      if (at < incoming_.size()) frame[i] = incoming_[at];
    }
    ++frames_;
    return frame;
  }

 private:
  // Keeps a reference to the call and writes its results into the call's list, so the records
  // remain after an output is gone, but the call must outlive the output.
  class Output final : public kova::media::PlaybackPort {
   public:
    explicit Output(FakeCall& call) : call_(call) {}
    std::expected<std::uint64_t, kova::media::DeviceFault> start_playback(
        const kova::media::DeviceStart&) override {
      call_.playbacks_.emplace_back();
      // The session number is the playback's place in the list, counted from 1. That leaves 0 free
      // to mean that nothing is playing.
      session_ = call_.playbacks_.size();
      until_ = call_.clock_.now;
      if (call_.on_line_start) call_.on_line_start(session_);
      return session_;
    }
    kova::media::WriteOutcome write_playback(std::uint64_t session,
                                             std::span<const std::int16_t> block) override {
      if (session != session_) return kova::media::PlaybackRefusal::OtherSession;
      const std::size_t depth = playback_depth(session);
      // A block is taken whole or not at all. With 4,500 samples queued, a block of 480 would make
      // 4,980 and is refused, and the caller learns the present depth.
      if (depth + block.size() > 4800) return kova::media::PlaybackFull{depth};
      // If the queue has run dry, the new block starts now; otherwise it follows what is still
      // queued. A block of 480 samples adds 20,000 us.
      until_ = std::max(until_, call_.clock_.now) +
               std::chrono::microseconds(block.size() * 1'000'000 / 24'000);
      call_.playbacks_.back().written += block.size();
      return kova::media::PlaybackAccepted{depth + block.size()};
    }
    kova::media::StopOutcome stop_playback(std::uint64_t session) override {
      if (session != session_) return kova::media::StopOutcome::OtherSession;
      Playback& playback = call_.playbacks_.back();
      // Must be read before the session is cleared below: with another session number the depth is
      // always 0, and every line would count as played to its end.
      playback.drained = playback_depth(session) == 0;
      playback.stopped_at = call_.clock_.now;
      session_ = 0;
      // A line that was cut gives no callback, so a test that answers at the end of a line answers
      // only those that were heard in full.
      if (playback.drained && call_.on_line_end) call_.on_line_end(call_.playbacks_.size());
      return kova::media::StopOutcome::Stopped;
    }
    std::size_t playback_depth(std::uint64_t session) override {
      if (session != session_ || until_ <= call_.clock_.now) return 0;
      // Turns the time left into samples: 20,000 us times 24 / 1000 is 480. No counter is kept, so
      // the queue drains merely because the clock moves.
      return static_cast<std::size_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(until_ - call_.clock_.now).count() *
          24 / 1000);
    }

   private:
    FakeCall& call_;
    std::uint64_t session_ = 0;
    Clock::time_point until_{};
  };

  ManualClock& clock_;
  Clock::time_point origin_;
  std::vector<std::int16_t> incoming_;
  std::size_t frames_ = 0;
  std::optional<Clock::time_point> hang_up_;
  std::vector<Playback> playbacks_;
};

double rms(std::span<const std::int16_t> chunk) {
  double sum = 0;
  for (const std::int16_t s : chunk) sum += static_cast<double>(s) * s;
  // An empty chunk counts as silence; the check keeps the division by its size from being made
  // with zero.
  return chunk.empty() ? 0 : std::sqrt(sum / static_cast<double>(chunk.size()));
}

// An energy detector: speech from the first loud chunk to 500 ms of quiet.
// Recognition answers the scripted texts in turn, then fails.
class EnergyListener final : public tel::CallListener {
 public:
  near_end::SpeechDecision observe(std::span<const std::int16_t> chunk) override {
    const bool loud = rms(chunk) > 300;
    near_end::SpeechDecision decision;
    if (loud) {
      // Began is reported only on the change from quiet to loud; later loud chunks give None, with
      // active still set.
      decision.event = speaking_ ? near_end::SpeechEvent::None : near_end::SpeechEvent::Began;
      speaking_ = true;
      quiet_ = 0;
    } else if (speaking_ && ++quiet_ >= 50) {
      speaking_ = false;
      decision.event = near_end::SpeechEvent::Ended;
    }
    decision.active = speaking_;
    return decision;
  }
  void reset_detector() override {
    speaking_ = false;
    quiet_ = 0;
    ++resets;
  }
  std::optional<std::string> transcribe(std::span<const std::int16_t> utterance) override {
    utterances.push_back(utterance.size());
    if (texts.empty()) return std::nullopt;
    std::string text = texts.front();
    // The last text is never removed, so it is given again for every further utterance. One entry
    // is enough for a conversation of many turns, and only an empty list makes the recognition
    // fail.
    if (texts.size() > 1) texts.erase(texts.begin());
    return text;
  }

  std::vector<std::string> texts{"Алло, да, слушаю вас."};
  std::vector<std::size_t> utterances;
  int resets = 0;

 private:
  bool speaking_ = false;
  int quiet_ = 0;
};

// Records the lines it is asked to say and says them with espeak.
class SaidLines final : public kova::voice::SpeechSynthesis {
 public:
  explicit SaidLines(kova::voice::SpeechSynthesis& voice) : voice_(voice) {}
  std::expected<kova::voice::SpeechSummary, kova::voice::SpeechError> synthesize_streaming(
      std::string_view text, const kova::voice::SpeechSink& sink) override {
    // Recorded before the voice begins, so a line that is cut later is listed too, while one
    // stopped before its synthesis is missing. The tests tell the two cases apart by this.
    lines.emplace_back(text);
    return voice_.synthesize_streaming(text, sink);
  }
  std::vector<std::string> lines;

 private:
  kova::voice::SpeechSynthesis& voice_;
};

class TelephoneCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = kova::voice::DuzadezirSynthesizer::new_(
        kova::voice::testing::voice_bundle(dir.path(), DUZADEZIR_ESPEAK));
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the voice
    // and the recorder without checking them.
    ASSERT_TRUE(made) << static_cast<int>(made.error());
    voice = std::move(*made);
    said.emplace(*voice);
  }

  // The text spoken by espeak as the call carries it: 8 kHz.
  std::vector<std::int16_t> heard_speech(std::string_view text) {
    std::vector<std::int16_t> at_24k;
    // Uses the voice directly and not through the recorder, so the other party's speech does not
    // appear among the lines said by the assistant.
    const auto summary = voice->synthesize_streaming(text, [&](kova::voice::SpeechChunk chunk) {
      for (const float s : chunk.samples) at_24k.push_back(kova::voice::float_to_sample(s));
      return true;
    });
    EXPECT_TRUE(summary);
    // The voice speaks at 24 kHz and the call carries 8 kHz, so three samples become one before
    // the speech is put on the timeline.
    auto down = kova::voice::LinearResampler::try_new(24'000, 8'000);
    std::vector<std::int16_t> out;
    down->resample(at_24k, out);
    return out;
  }

  // Runs the whole conversation on the test's own thread and returns when it is over. Replies must
  // therefore be planned beforehand or placed by the call's line callbacks while it runs.
  CallOutcome run(std::string first_line) {
    const tel::ConversationInputs in{
        .call = call,
        .cancel = cancel,
        .recognizer = recognizer,
        .synth = *said,
        .synth_stop = voice->stop(),
        .errand = "Записать пользователя к стоматологу на завтра.",
        .first_line = std::move(first_line),
        .answers = [&](std::string_view errand, std::span<const kova::core::CallExchange> previous,
                       std::string_view heard) -> std::optional<std::string> {
          auto answer = kova::core::telephone_answer(errand, previous, heard, planner);
          // A planner error is reduced to no answer; the conversation does not see its cause.
          if (!answer) return std::nullopt;
          return *answer;
        },
        .timing = {.now = [this] { return clock.now; },
                   .sleep = [this](std::chrono::milliseconds d) { clock.now += d; }}};
    return tel::telephone_conversation(in, exchanges, last_heard);
  }

  // The line goes into the JSON unescaped. A test can thus pass JSON escapes such as a line feed,
  // but a bare quotation mark in the line would break the object.
  static std::string answer(std::string_view line) {
    return std::string(R"({"answer":")") + std::string(line) + "\"}";
  }

  kova::testkit::TempDir dir;
  std::unique_ptr<kova::voice::DuzadezirSynthesizer> voice;
  std::optional<SaidLines> said;
  ManualClock clock;
  FakeCall call{clock};
  std::unique_ptr<EnergyListener> listener_owned = std::make_unique<EnergyListener>();
  // The order of these three members matters. The reference is taken while the pointer still owns
  // the listener, and only then does the recogniser take it over. The object itself stays in
  // place, so the reference remains valid for the tests.
  EnergyListener& listener = *listener_owned;
  tel::TelephoneRecognizer recognizer{std::move(listener_owned)};
  ScriptedBrainPlanner planner;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::vector<kova::core::CallExchange> exchanges;
  std::string last_heard;
};

constexpr std::string_view kFirstLine =
    "Добрый день. Я хотел бы записать пользователя к стоматологу на завтрашнее утро, если у вас "
    "есть свободное время.";

TEST_F(TelephoneCallTest, TheOtherPartyCutsALineAndAFinalLineEndsTheCall) {
  const auto reply = heard_speech("Алло, да, слушаю вас.");
  Clock::time_point spoke_at{};
  call.on_line_start = [&](std::size_t playback) {
    // Playback 1 is the introduction and playback 2 the first line, so the reply falls 800 ms into
    // the first line and into no other.
    if (playback != 2) return;
    spoke_at = clock.now + 800ms;
    call.say_at(spoke_at, reply);
  };
  planner.then_text(answer("[END] Спасибо, всего доброго."));

  EXPECT_EQ(run(std::string(kFirstLine)), CallOutcome::Finished);

  ASSERT_EQ(call.playbacks().size(), 3U);
  // The introduction, the cut first line and the closing line are the three playbacks; only the
  // middle one was stopped with samples still queued.
  EXPECT_TRUE(call.playbacks()[0].drained);
  const Playback& cut = call.playbacks()[1];
  EXPECT_FALSE(cut.drained);
  // The line stops within two 20 ms frames of the reply's first loud 10 ms.
  std::size_t loud = 0;
  while (loud + 80 <= reply.size() && rms(std::span(reply).subspan(loud, 80)) <= 300) loud += 80;
  // The search above steps through the reply in chunks of 80 samples, 10 ms each, to the first one
  // the detector calls loud. A sample at 8 kHz lasts 125 us, so 80 of them are 10,000 us.
  const auto onset = spoke_at + std::chrono::microseconds(loud * 125);
  EXPECT_GE(cut.stopped_at, onset);
  EXPECT_LE(cut.stopped_at - onset, 40ms);
  EXPECT_TRUE(call.playbacks()[2].drained) << "the stop flag was lowered after the barge-in";
  EXPECT_EQ(said->lines,
            (std::vector<std::string>{std::string(tel::kIntroduction), std::string(kFirstLine),
                                      "Спасибо, всего доброго."}));
  ASSERT_EQ(exchanges.size(), 1U);
  // The exchange keeps the whole first line although the other party cut it off, so the model is
  // told what was meant to be said.
  EXPECT_EQ(exchanges[0].assistant, kFirstLine);
  EXPECT_EQ(exchanges[0].interlocutor, "Алло, да, слушаю вас.");
  EXPECT_EQ(last_heard, "Алло, да, слушаю вас.");
  ASSERT_EQ(listener.utterances.size(), 1U);
  // More samples than the pre-roll alone shows that the sound from before the detection was joined
  // to the reply and not dropped.
  EXPECT_GT(listener.utterances[0], tel::kPreRollSamples) << "pre-roll and the reply";
  EXPECT_EQ(listener.resets, 1);
  // A flag left up after the cut would stop the next line as well, so it has to be down when the
  // call is over.
  EXPECT_FALSE(voice->stop()->load());
}

// Talk over the introduction does not cut it and stays in the buffers: the
// first line is stopped before any of it is played, and the call goes on to
// listen to what was said.
TEST_F(TelephoneCallTest, TalkOverTheIntroductionLetsItEndAndStopsTheFirstLineAtOnce) {
  const auto reply = heard_speech("Алло, да, слушаю вас.");
  call.on_line_start = [&](std::size_t playback) {
    // The reply starts 300 ms into the introduction, where an interruption must not cut the line.
    if (playback == 1) call.say_at(clock.now + 300ms, reply);
  };
  planner.then_text(answer("[END] Спасибо, всего доброго."));

  EXPECT_EQ(run(std::string(kFirstLine)), CallOutcome::Finished);

  // The first line was stopped before its playback began.
  ASSERT_EQ(call.playbacks().size(), 2U);
  EXPECT_TRUE(call.playbacks()[0].drained) << "the introduction played to its end";
  EXPECT_TRUE(call.playbacks()[1].drained);
  // The first line is absent: it was stopped before its text reached the voice, and so it has no
  // playback of its own either.
  EXPECT_EQ(said->lines,
            (std::vector<std::string>{std::string(tel::kIntroduction), "Спасибо, всего доброго."}));
  ASSERT_EQ(exchanges.size(), 1U);
  // The unspoken first line still stands in the exchange as the assistant's part, as a cut one
  // does.
  EXPECT_EQ(exchanges[0].assistant, kFirstLine);
  EXPECT_EQ(last_heard, "Алло, да, слушаю вас.");
}

TEST_F(TelephoneCallTest, AFinalFirstLineSpokenToItsEndFinishesWithoutListening) {
  // The marker is taken off before the line is said. It also makes this line the last, so neither
  // the listener nor the model is asked for anything.
  EXPECT_EQ(run("[END] Извините, я ошибся номером."), CallOutcome::Finished);
  EXPECT_EQ(said->lines, (std::vector<std::string>{std::string(tel::kIntroduction),
                                                   "Извините, я ошибся номером."}));
  EXPECT_TRUE(listener.utterances.empty());
  EXPECT_TRUE(planner.requests().empty());
}

TEST_F(TelephoneCallTest, ThirtySecondsOfSilenceEndWithoutConclusion) {
  EXPECT_EQ(run(std::string(kFirstLine)), CallOutcome::NoConclusion);
  ASSERT_EQ(call.playbacks().size(), 2U);
  ASSERT_TRUE(call.playbacks()[1].drained);
  // Counted from the end of the first line and not from the start of the call, so the time spent
  // speaking does not shorten the other party's 30 s.
  const auto waited = clock.now - call.playbacks()[1].stopped_at;
  EXPECT_GT(waited, 30s);
  // The clock moves in steps, so the limit is noticed up to one step of 10 ms late.
  EXPECT_LE(waited, 30s + 10ms);
  EXPECT_TRUE(planner.requests().empty());
}

TEST_F(TelephoneCallTest, TheTwelfthAnswerIsNotSpoken) {
  const auto reply = heard_speech("Да, конечно.");
  call.on_line_end = [&](std::size_t playback) {
    // The introduction gets no reply. Each later line is answered 300 ms after its end, so no line
    // is cut and every turn is complete.
    if (playback >= 2) call.say_at(clock.now + 300ms, reply);
  };
  listener.texts = {"Да, конечно."};
  // Twelve answers are planned and all are asked for, but the call ends before the last is said.
  for (int i = 1; i <= 12; ++i) planner.then_text(answer("Хорошо. Что ещё нужно уточнить?"));

  EXPECT_EQ(run(std::string(kFirstLine)), CallOutcome::NoConclusion);

  EXPECT_EQ(planner.requests().size(), 12U);
  // The introduction, the first line and eleven answers make 13 lines.
  EXPECT_EQ(said->lines.size(), 1U + 12U) << "the introduction and twelve lines";
  // Twelve replies were heard, but the list is held to its limit, and the newest exchange stays at
  // its end.
  EXPECT_EQ(exchanges.size(), tel::kKeptExchanges);
  EXPECT_EQ(exchanges.back().assistant, "Хорошо. Что ещё нужно уточнить?");
}

// Empty lines around the model's answer leave a blank at its edges; the line
// is said without them, and a final marker after them still ends the call.
TEST_F(TelephoneCallTest, BlanksAroundAnAnswerAreNotSaidAndKeepTheFinalMarker) {
  const auto reply = heard_speech("Да, конечно.");
  call.on_line_end = [&](std::size_t playback) {
    if (playback >= 2) call.say_at(clock.now + 300ms, reply);
  };
  listener.texts = {"Да, конечно."};
  // In a raw string the backslash and the n remain two characters. They form a JSON escape, and
  // the parser turns them into the line feeds that surround the answer.
  planner.then_text(answer(R"(\n\nКогда вам удобно?\n\n)"));
  planner.then_text(answer(R"(\n[END] Спасибо, всего доброго.\n\n)"));

  // The first line gets blanks of its own, so trimming is checked for the caller's text as well as
  // for the model's.
  EXPECT_EQ(run(" " + std::string(kFirstLine) + " "), CallOutcome::Finished);

  EXPECT_EQ(said->lines,
            (std::vector<std::string>{std::string(tel::kIntroduction), std::string(kFirstLine),
                                      "Когда вам удобно?", "Спасибо, всего доброго."}));
  ASSERT_EQ(exchanges.size(), 2U);
  // The exchanges hold the trimmed lines too, so the blanks do not return to the model with the
  // next question.
  EXPECT_EQ(exchanges[0].assistant, kFirstLine);
  EXPECT_EQ(exchanges[1].assistant, "Когда вам удобно?");
}

TEST_F(TelephoneCallTest, AHangUpDuringTheIntroductionInterrupts) {
  // One second falls inside the introduction. Its playback is stopped with samples left, and the
  // first line is never given to the voice.
  call.hang_up_at(clock.now + 1s);
  EXPECT_EQ(run(std::string(kFirstLine)), CallOutcome::Interrupted);
  ASSERT_EQ(call.playbacks().size(), 1U);
  EXPECT_FALSE(call.playbacks()[0].drained);
  EXPECT_EQ(said->lines, std::vector<std::string>{std::string(tel::kIntroduction)});
  EXPECT_TRUE(planner.requests().empty());
}

// The listening pump alone, on a steady tone standing in for speech.
TEST(TelephonePump, KeepsHalfASecondBeforeSpeechAndStopsTheUtteranceAtTwentySeconds) {
  ManualClock clock;
  FakeCall call(clock);
  tel::TelephoneRecognizer recognizer(std::make_unique<EnergyListener>());
  auto state = tel::CallListening::start(clock.now);
  ASSERT_TRUE(state);
  std::vector<std::int16_t> hum(8'000 * 60);
  // Values from 0 to 6 stay far below the detector's level of 300, so this is quiet to it. They
  // are not zeros, so the pre-roll can later be compared sample by sample with something other
  // than silence.
  for (std::size_t i = 0; i < hum.size(); ++i) hum[i] = static_cast<std::int16_t>(i % 7);
  call.say_at(clock.now, hum);
  const auto pump_until = [&](Clock::time_point end) {
    while (clock.now < end) {
      // Each step makes exactly one frame ready. The pump must answer false throughout, since true
      // means that the call's audio has ended.
      clock.now += 20ms;
      ASSERT_FALSE(tel::pump_call_audio(*state, recognizer, call, clock.now));
    }
  };
  pump_until(clock.now + 60s);
  // After a minute of quiet the pre-roll holds only its fixed length: old samples leave as new
  // ones come, and none of them has begun an utterance.
  EXPECT_EQ(state->pre_roll.size(), tel::kPreRollSamples);
  EXPECT_TRUE(state->utterance.empty());
  EXPECT_FALSE(state->complete);
  // Copied before the tone begins, because the pump goes on changing the pre-roll.
  const std::vector<std::int16_t> before(state->pre_roll.begin(), state->pre_roll.end());

  // 25 s of loud tone starting 5 ms into a frame.
  std::vector<std::int16_t> tone(8'000 * 25 + 40);
  for (std::size_t i = 40; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(i % 8 < 4 ? 8000 : -8000);
  call.say_at(clock.now, tone);
  pump_until(clock.now + 26s);
  EXPECT_TRUE(state->complete);
  // The tone lasts 25 s, longer than an utterance may be. The utterance is closed at its limit
  // without waiting for the detector to report an end.
  EXPECT_EQ(state->utterance.size(), tel::kUtteranceSamples);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), state->utterance.begin()))
      << "the utterance begins with the whole pre-roll";

  // Silence for more than 15 s: the call's audio has ended.
  EXPECT_TRUE(tel::pump_call_audio(*state, recognizer, call, clock.now + 16s));
}

TEST(TelephoneRelease, ABorrowedListenerGoesBackOnce) {
  int given_back = 0;
  {
    tel::TelephoneRecognizer borrowed(std::make_unique<EnergyListener>(),
                                      [&](std::unique_ptr<tel::CallListener> l) {
                                        EXPECT_NE(l, nullptr);
                                        ++given_back;
                                      });
    // Gives the listener back before the recogniser is destroyed. The end of the block then
    // destroys a recogniser that no longer has one, and must not call the function again.
    borrowed.release();
    EXPECT_TRUE(borrowed.released());
    EXPECT_FALSE(borrowed.transcribe({}));
  }
  // Checked after the block, so that a second return from the destructor would be counted too.
  EXPECT_EQ(given_back, 1);
}

}  // namespace telephone_test
