/*
 * Drives a listening runtime over a fake microphone and checks its tick codes, queued events,
 * counters and chain states. The Chain fixture writes model files into a temporary folder, builds
 * the speech engines on them and holds the clock that the runtime reads. A test starts the
 * runtime, feeds 10 ms frames with a tick after each, and searches the events that Chain has
 * collected. Starting comes first, since a tick before it answers kInactive. Tests that speak in a
 * transcription mode set the mode and then rearm the recogniser before they feed speech.
 */
#include "kova/voice/listening_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <numbers>
#include <thread>

#include "kova/os/audio/fake_audio_backend.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace listening_runtime_test {

using kova::os::audio::FakeAudioBackend;
using kova::os::audio::SampleFormat;
using kova::os::audio::StreamConfig;
using kova::voice::ListeningEvent;
using kova::voice::ListeningRuntime;
namespace vt = kova::voice::testing;

// The first word is the wake word; the first test expects it to be gone from the text of event 6.
constexpr std::string_view kCommand = "кова создай задачу купить хлеб на завтра";

// The chain over a fake 16 kHz microphone and the stand-in engines.
struct Chain {
  // Members are destroyed in reverse order, so the runtime goes before the microphone, reference,
  // canceller and engines it points to, and the folder goes last. Keep the runtime declared after
  // its parts.
  kova::testkit::TempDir dir;
  FakeAudioBackend fake{StreamConfig{16000, 1, SampleFormat::S16}, {}};
  kova::voice::DeviceCapturePort microphone{fake};
  kova::voice::PlaybackReference reference;
  kova::voice::EchoCanceller echo;
  std::unique_ptr<kova::voice::SileroVad> vad;
  std::unique_ptr<kova::voice::SherpaKws> kws;
  std::unique_ptr<kova::voice::SherpaAsr> asr;
  std::unique_ptr<ListeningRuntime> runtime;
  std::vector<ListeningEvent> events;
  // Counts speech samples across frames. 440 Hz makes 4.4 periods in 10 ms, so a sine begun anew
  // in each frame would jump at the borders.
  std::uint64_t phase = 0;
  // The runtime's monotonic time. It stands still until a test moves it, so a slow machine cannot
  // bring on a snapshot by itself.
  std::chrono::steady_clock::time_point now{};

  // With `final_text`, the model folder has a final recogniser that hears it.
  explicit Chain(std::string text = std::string(kCommand), std::string final_text = {},
                 std::string keyword = "conversation.kova") {
    for (const char* f :
         {"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) {
      vt::write_bytes(dir.path() / f, "model");
    }
    vt::write_bytes(dir.path() / "standin.txt", "text=" + text + "\nkeyword=" + keyword + "\n");
    // Without this folder a transcription mode still works, but its transcript event carries the
    // value 0 instead of 1.
    if (!final_text.empty()) {
      std::filesystem::create_directory(dir.path() / "final-asr");
      for (const char* f : {"encoder.int8.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"}) {
        vt::write_bytes(dir.path() / "final-asr" / f, "model");
      }
      vt::write_bytes(dir.path() / "final-asr" / "standin.txt", "final=" + final_text + "\n");
    }
    vad = *kova::voice::SileroVad::create({dir.path(), 2, SPEECH_ENGINE_STANDIN});
    kws = *kova::voice::SherpaKws::create({dir.path(),
                                           "k o v a @conversation.kova\ns t o p @interrupt.stop", 2,
                                           SPEECH_ENGINE_STANDIN});
    asr = *kova::voice::SherpaAsr::create({dir.path(), 2, SPEECH_ENGINE_STANDIN});
    runtime = make_runtime(kws.get());
  }
  // A runtime over these parts with `spotter` as its wake-word spotter.
  std::unique_ptr<ListeningRuntime> make_runtime(kova::media::near_end::KwsPort* spotter) {
    // The parts are handed over as plain pointers and the clock captures this Chain, so both must
    // outlive the runtime. Wall time is a constant with an offset of three hours, which keeps a
    // plan for "tomorrow" the same on each run.
    return std::make_unique<ListeningRuntime>(
        kova::voice::ListeningParts{.microphone = &microphone,
                                    .reference = &reference,
                                    .echo = &echo,
                                    .vad = vad.get(),
                                    .kws = spotter,
                                    .asr = asr.get(),
                                    .utc_offset_seconds = 3 * 3600,
                                    .monotonic = [this] { return now; }},
        [] { return *kova::contracts::Timestamp::from_parts(1'800'000'000, 0); });
  }
  // One 10 ms frame, then a tick; the tick's code.
  std::uint8_t frame(bool speech) {
    // 160 samples are 10 ms at 16 kHz. A silent frame leaves the phase where it was.
    std::vector<std::int16_t> samples(160, 0);
    if (speech) {
      for (auto& s : samples) {
        s = static_cast<std::int16_t>(
            9000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(phase++) / 16000));
      }
    }
    fake.feed(samples);
    const auto code = runtime->tick().code;
    // Empties the runtime's queue after the tick, so a test that calls take_events() itself sees
    // just what was queued since the last frame().
    for (auto& e : runtime->take_events()) events.push_back(std::move(e));
    return code;
  }
  // Silence, an utterance and the silence that ends it; then ticks until
  // `code` was queued or 2 s passed (final recognition runs on a worker).
  void utterance(int until_code) {
    // 200 ms of silence, 400 ms of speech, then 400 ms of silence. The assertions leave this
    // helper alone and not the calling test, which is why callers check the event they need
    // afterwards.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(frame(false), ListeningRuntime::kCompleted);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(frame(true), ListeningRuntime::kCompleted) << i;
    for (int i = 0; i < 40; ++i) ASSERT_EQ(frame(false), ListeningRuntime::kCompleted) << i;
    // At most 400 rounds of 5 ms make the 2 s. The search covers everything collected so far, so
    // an older event with the same code ends the wait at once; clear the events before a second
    // utterance.
    for (int i = 0; i < 400 && find(until_code) == nullptr; ++i) {
      ASSERT_EQ(frame(false), ListeningRuntime::kCompleted);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  [[nodiscard]] std::vector<int> codes() const {
    std::vector<int> out;
    for (const auto& e : events) {
      if (e.code != 9) out.push_back(e.code);
    }
    return out;
  }
  // Answers the first event with the code, or null. The pointer leads into the vector, so it is
  // valid until a later frame() adds events or the vector is cleared.
  [[nodiscard]] const ListeningEvent* find(int code) const {
    for (const auto& e : events) {
      if (e.code == code) return &e;
    }
    return nullptr;
  }
};

TEST(ListeningRuntime, HearsTheKeywordTheTextAndPlansTheCommand) {
  Chain chain;
  // No turn has begun, so the tick does nothing and says so.
  EXPECT_EQ(chain.runtime->tick().code, ListeningRuntime::kInactive);
  ASSERT_TRUE(chain.runtime->start());
  for (int i = 0; i < 20; ++i) ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(chain.frame(true), ListeningRuntime::kCompleted) << i;
  for (int i = 0; i < 40; ++i) ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted) << i;

  // The stand-in spots the keyword in every 100 ms of speech.
  EXPECT_GE(chain.runtime->counters().conversation_keywords, 1U);
  ASSERT_NE(chain.find(8), nullptr) << "hearing";
  EXPECT_EQ(chain.find(8)->value, 1) << "speech queued for recognition";
  ASSERT_NE(chain.find(11), nullptr) << "a partial text";
  const ListeningEvent* text = chain.find(6);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "создай задачу купить хлеб на завтра");
  const ListeningEvent* plan = chain.find(7);
  ASSERT_NE(plan, nullptr);
  // The plan is optional in an event, so it is checked before the variant inside it is read.
  ASSERT_TRUE(plan->plan);
  EXPECT_TRUE(std::holds_alternative<kova::core::PlannedCommand::CreateTask>(plan->plan->v));
  // The level runs from 0 to 100 over the top 60 dB. A sine of 9000 has an RMS of 9000 / 1.414 =
  // 6364, or 0.194 of 32768; that is -14.2 dB, and (60 - 14.2) / 60 is 76 percent. The maximum is
  // taken because the silent frames report levels too.
  int loudest = 0;
  for (const auto& e : chain.events) {
    if (e.code == 9) loudest = std::max<int>(loudest, e.value);
  }
  EXPECT_EQ(loudest, 76) << "a sine of 9000: 20 log10(0.194) + 60 over 60";
}

TEST(ListeningRuntime, KeepsAtMost800MillisecondsOfPreRoll) {
  Chain chain;
  ASSERT_TRUE(chain.runtime->start());
  for (int i = 0; i < 30; ++i) ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
  EXPECT_EQ(chain.runtime->pre_roll_frames(), 30U);
  // With the 30 before, 130 silent frames have passed. The buffer keeps 80 of 10 ms, which is 800
  // ms.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
  EXPECT_EQ(chain.runtime->pre_roll_frames(), 80U);
  // At the onset the pre-roll goes to the recogniser before the speech.
  const auto before = chain.runtime->counters().recognition_frames;
  ASSERT_EQ(chain.frame(true), ListeningRuntime::kCompleted);
  // The 80 held frames and the one that began the speech. The buffer is empty afterwards, so no
  // held frame is sent twice.
  EXPECT_EQ(chain.runtime->counters().recognition_frames - before, 81U);
  EXPECT_EQ(chain.runtime->pre_roll_frames(), 0U);
}

// Each block builds a chain of its own and ends it in another way: by a stopped microphone, a
// device error or a clock that runs backwards. The last block shows an overflow, which does not
// end the runtime.
TEST(ListeningRuntime, StopsWithTheTickCodeOfWhatEndedIt) {
  {
    Chain chain;
    ASSERT_TRUE(chain.runtime->start());
    ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
    ASSERT_TRUE(chain.microphone.stop_device(1));
    EXPECT_EQ(chain.frame(false), 4) << "the microphone is not running";
    EXPECT_FALSE(chain.runtime->active());
    ASSERT_NE(chain.find(16), nullptr);
    // Event 16 reports the end: its value repeats the code of the tick, and its detail narrows the
    // cause.
    EXPECT_EQ(chain.find(16)->value, 4);
    // The detail is the capture device's state: still capturing (2), its
    // microphone stopped under it.
    EXPECT_EQ(chain.find(16)->detail, 2);
    EXPECT_EQ(chain.runtime->tick().code, ListeningRuntime::kInactive);
  }
  {
    Chain chain;
    ASSERT_TRUE(chain.runtime->start());
    chain.fake.raise_input_error();
    EXPECT_EQ(chain.frame(false), 7) << "the device failed: 7 + kind 0";
    // The runtime stops the capture as well as itself, so nothing goes on recording after a
    // failure.
    EXPECT_FALSE(chain.microphone.running());
  }
  {
    // The capture reads the monotonic clock at every call.
    Chain chain;
    ASSERT_TRUE(chain.runtime->start());
    chain.now += std::chrono::seconds(1);
    ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
    // The clock is still 500 ms ahead of the start here, so the refusal rests on the latest
    // reading and not on the first one.
    chain.now -= std::chrono::milliseconds(500);
    EXPECT_EQ(chain.frame(false), 17) << "the clock went back";
    EXPECT_FALSE(chain.microphone.running());
    EXPECT_FALSE(chain.runtime->active());
  }
  {
    // More frames in one tick than the near-end bus holds overflow it.
    Chain chain;
    ASSERT_TRUE(chain.runtime->start());
    // Twelve frames reach a bus that holds eight before the tick processes them: 8 are published
    // and 4 are counted as overflows. The tick still completes.
    chain.fake.feed(std::vector<std::int16_t>(160 * 12, 0));
    EXPECT_EQ(chain.runtime->tick().code, ListeningRuntime::kCompleted);
    EXPECT_EQ(chain.runtime->counters().overflows, 4U);
    EXPECT_EQ(chain.runtime->counters().near_end_published, 8U);
  }
}

// Which of the events that carry a final text a line of speech yields.
[[nodiscard]] std::vector<int> text_codes(const Chain& chain) {
  // Keeps the order of the queue, so a case can compare the whole list. Levels (9) and partial
  // texts (11) are left out because their number depends on the length of the speech.
  std::vector<int> out;
  for (const auto& e : chain.events) {
    if (e.code == 4 || e.code == 6 || e.code == 7 || e.code == 14 || e.code == 15) {
      out.push_back(e.code);
    }
  }
  return out;
}

TEST(ListeningRuntime, TranscriptionModesHandTheTextOnInsteadOfPlanningIt) {
  struct Case {
    const char* name;
    bool mode_a;
    bool mode_b;
    const char* text;
    kova::core::VoiceMode session_mode;
    // The expected text events in order. The last entry is also the code that utterance() waits
    // for, so the list must not be empty and must end with the event queued last.
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"open listening plans the command",
       false,
       false,
       "создай задачу купить хлеб",
       kova::core::VoiceMode::Open,
       {6, 7}},
      {"a stop command outside the modes", false, false, "стоп", kova::core::VoiceMode::Open, {4}},
      {"mode A: a transcript",
       true,
       false,
       "создай задачу купить хлеб",
       kova::core::VoiceMode::Direct,
       {6, 14}},
      {"mode A: a stop word is text too",
       true,
       false,
       "стоп",
       kova::core::VoiceMode::Direct,
       {6, 14}},
      {"mode B wins over mode A",
       true,
       true,
       "создай задачу купить хлеб",
       kova::core::VoiceMode::Direct,
       {6, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain(c.text);
    ASSERT_TRUE(chain.runtime->start());
    // The mode is set before the recogniser is rearmed, and both happen before any speech, so the
    // utterance is heard under one mode from its first frame.
    chain.runtime->set_transcription(c.mode_a, c.mode_b);
    chain.runtime->rearm_recognizer();
    EXPECT_EQ(chain.runtime->session().mode(), c.session_mode);
    // This tells what the mode asks for and not what the folder offers: it is true here even
    // though these chains have no final recogniser. What was really used is in the value of the
    // transcript event.
    EXPECT_EQ(chain.runtime->final_recognition(), c.mode_a || c.mode_b);
    chain.utterance(c.codes.back());
    EXPECT_EQ(text_codes(chain), c.codes);
    for (const auto& e : chain.events) {
      if (e.code == 14 || e.code == 15) {
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.sequence, 1U);
        EXPECT_EQ(e.value, 0) << "no final recogniser in the folder";
      }
      // Outside the modes event 11 is allowed but not demanded here, since the stop case may go
      // without it.
      EXPECT_FALSE(e.code == 11 && (c.mode_a || c.mode_b)) << "no partial text in a mode";
    }
  }
}

TEST(ListeningRuntime, FinalRecognitionRunsOnTheWorkerInModeA) {
  // The two recognisers hear different texts, so the text of an event proves which one of them
  // produced it.
  Chain chain("не это", "купить хлеб");
  ASSERT_TRUE(chain.runtime->start());
  chain.runtime->set_transcription(true, false);
  chain.runtime->rearm_recognizer();
  chain.utterance(14);
  const ListeningEvent* transcript = chain.find(14);
  ASSERT_NE(transcript, nullptr);
  EXPECT_EQ(transcript->text, "купить хлеб") << "the final recogniser's text";
  EXPECT_EQ(transcript->value, 1) << "final recognition in use";
  // The streaming recogniser's partial text must not show up while the final one does the work.
  EXPECT_EQ(chain.find(11), nullptr);
  ASSERT_NE(chain.find(12), nullptr);
  EXPECT_EQ(chain.find(12)->value, 0);

  // Back to idle: the streaming recogniser again, and its partial text.
  chain.runtime->return_to_idle();
  EXPECT_FALSE(chain.runtime->final_recognition());
  // Both modes are switched off as well, so the next text is planned again and ends in event 7.
  chain.runtime->set_transcription(false, false);
  // Without this, find(6) would answer with the text of the first utterance.
  chain.events.clear();
  chain.utterance(7);
  ASSERT_NE(chain.find(6), nullptr);
  EXPECT_EQ(chain.find(6)->text, "не это");
  EXPECT_NE(chain.find(11), nullptr);
}

TEST(ListeningRuntime, AnInterruptKeywordStopsOnlyOutsideTheModes) {
  for (const bool mode : {false, true}) {
    SCOPED_TRACE(mode);
    // The recognised text holds no stop command, and no silence ends the speech below, so event 4
    // can come from the keyword alone.
    Chain chain("раз два", {}, "interrupt.stop");
    ASSERT_TRUE(chain.runtime->start());
    chain.runtime->set_transcription(mode, false);
    chain.runtime->rearm_recognizer();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(chain.frame(true), ListeningRuntime::kCompleted);
    // The keyword is counted in both runs. The mode changes what follows from it, not whether it
    // is heard.
    EXPECT_GE(chain.runtime->counters().interrupt_keywords, 1U);
    EXPECT_EQ(chain.find(4) != nullptr, !mode);
  }
}

TEST(ListeningRuntime, SnapshotsEveryFiveSecondsAndStopsOnTheSignal) {
  Chain chain;
  ASSERT_TRUE(chain.runtime->start());
  ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
  // One millisecond short of the interval gives no snapshot, and the next one makes exactly 5000
  // ms, so the limit itself counts as reached.
  chain.now += std::chrono::milliseconds(4999);
  ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
  EXPECT_EQ(chain.find(0), nullptr);
  chain.now += std::chrono::milliseconds(1);
  ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
  const ListeningEvent* snapshot = chain.find(0);
  ASSERT_NE(snapshot, nullptr) << "code 0: the session waits for the wake word";
  ASSERT_TRUE(snapshot->snapshot);
  // Three frames have been fed, but the snapshot is taken before its own tick works on the third.
  // Hence two frames processed, two in the pre-roll and two accepted by the capture.
  EXPECT_EQ(snapshot->snapshot->counters.processed, 2U);
  EXPECT_EQ(snapshot->snapshot->chain, (kova::voice::ChainState{1, 0, 0}));
  EXPECT_EQ(snapshot->snapshot->pre_roll_frames, 2U);
  EXPECT_EQ(snapshot->snapshot->capture.capture, 1U) << "the first capture";
  EXPECT_EQ(snapshot->snapshot->capture.accepted, 2U);

  // A raised signal ends the next tick with its value, after a snapshot.
  chain.runtime->stop_signal()->store(3);
  chain.events.clear();
  // Ticks directly instead of through frame(), so the events stay in the runtime's queue for the
  // check below. The outcome carries code 12 and the signal's value 3 as its detail.
  EXPECT_EQ(chain.runtime->tick(), (kova::voice::TickOutcome{12, 3, 0}));
  EXPECT_FALSE(chain.runtime->active());
  auto events = chain.runtime->take_events();
  // The order matters to a reader of the queue: the last snapshot, the change to sleeping, and the
  // stop as the final event with the same 12 and 3 as the tick.
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[0].code, 0);
  EXPECT_EQ(events[1].code, 5);
  EXPECT_EQ(events[1].state, kova::core::VoiceState::Sleeping);
  EXPECT_EQ(events[2].code, 16);
  EXPECT_EQ(events[2].value, 12);
  EXPECT_EQ(events[2].detail, 3);
}

TEST(ListeningRuntime, RestartKeepsTheEventsButTheStopAndRenewsTheRecogniser) {
  Chain chain;
  ASSERT_TRUE(chain.runtime->start());
  // A running turn is not replaced: the restart is refused with 14 and the turn goes on.
  EXPECT_EQ(chain.runtime->restart(), std::unexpected(kova::voice::StartRefusal{14, 0}));
  chain.runtime->stop_signal()->store(1);
  ASSERT_EQ(chain.runtime->tick().code, 12);
  // Set while the runtime is stopped. The restart takes it up without a separate rearm, as the
  // recogniser and session mode below show.
  chain.runtime->set_transcription(false, true);
  ASSERT_TRUE(chain.runtime->restart());
  EXPECT_TRUE(chain.runtime->active());
  EXPECT_TRUE(chain.runtime->final_recognition());
  EXPECT_EQ(chain.runtime->session().mode(), kova::core::VoiceMode::Direct);
  std::vector<int> codes;
  // The queue was not emptied before, so it still holds the first turn's events. The 16 that the
  // stop had queued after sleeping is gone, so a reader does not take the restarted runtime for an
  // ended one.
  for (const auto& e : chain.runtime->take_events()) codes.push_back(e.code);
  EXPECT_EQ(codes, (std::vector<int>{5, 0, 5, 5}))
      << "listening, the snapshot, sleeping, listening";
  // The raised signal has to be cleared by the restart, or this tick would end with 12 again.
  ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted) << "the new turn runs";
}

TEST(ListeningRuntime, RefusesStaleTurnsAndFramesOfAnEarlierTurn) {
  Chain chain;
  ASSERT_TRUE(chain.runtime->start());  // turn 1
  // Turn 2 would be new enough, so the refusal comes from the busy state, and it does not count as
  // a stale start.
  EXPECT_FALSE(chain.runtime->arm(2)) << "a busy chain is not armed again";
  EXPECT_EQ(chain.runtime->counters().stale_starts, 0U) << "busy is checked first";
  chain.runtime->stop();
  // A turn must be greater than the last one: 1 repeats it and 0 is older. Both refusals are
  // counted.
  EXPECT_FALSE(chain.runtime->arm(1));
  EXPECT_FALSE(chain.runtime->arm(0));
  EXPECT_EQ(chain.runtime->counters().stale_starts, 2U);
  ASSERT_TRUE(chain.runtime->start());  // turn 2
  ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
  // Turn 2 is running, so a late disarm for turn 1 must not end it.
  EXPECT_FALSE(chain.runtime->disarm(1));
  EXPECT_EQ(chain.runtime->counters().stale_disarms, 1U);

  // Armed for a newer turn, the chain refuses the microphone's frames.
  ASSERT_TRUE(chain.runtime->disarm(2));
  // Turn numbers may skip, here from 2 to 5. The running capture was begun for turn 2 and does not
  // follow.
  ASSERT_TRUE(chain.runtime->arm(5));
  chain.fake.feed(std::vector<std::int16_t>(160, 0));
  EXPECT_EQ(chain.runtime->tick(), (kova::voice::TickOutcome{16, 1, 0}));
  // The refused frame shows up in two counters: as one of another turn and as one that found the
  // chain not ready for it.
  EXPECT_EQ(chain.runtime->counters().stale_refusals, 1U);
  EXPECT_EQ(chain.runtime->counters().inactive_frames, 1U);
  EXPECT_EQ(chain.runtime->counters().disarms, 3U) << "turns 1, 2 and the chain's turn 5";
  EXPECT_FALSE(chain.runtime->active());
  // State 5 is the one a clean disarm leaves, from which a later turn may still start.
  EXPECT_EQ(chain.runtime->chain_state().state, 5) << "stopping never leaves the chain busy";
}

TEST(ListeningRuntime, FramesOfADisarmedTurnAreDroppedUncounted) {
  Chain chain;
  ASSERT_TRUE(chain.runtime->start());  // turn 1
  // Disarms the chain alone. The runtime is not stopped, so its tick below still runs and carries
  // frames towards the closed buses.
  ASSERT_TRUE(chain.runtime->disarm(1));
  // Both buses are closed now; what reaches them is dropped, not counted
  // as another turn's.
  auto tap = kova::voice::ReferenceTap::try_new(chain.reference, 16000);
  ASSERT_TRUE(tap.has_value());
  // 160 samples at 16 kHz are 10 ms, as much as the microphone frame fed next, so both buses are
  // offered audio.
  for (int i = 0; i < 160; ++i) tap->push(0);
  chain.fake.feed(std::vector<std::int16_t>(160, 0));
  (void)chain.runtime->tick();
  EXPECT_EQ(chain.runtime->counters().stale_refusals, 0U);
  EXPECT_EQ(chain.runtime->counters().near_end_published, 0U);
  EXPECT_EQ(chain.runtime->counters().reference_published, 0U);
}

TEST(ListeningRuntime, ChainStatesOfArmingStoppingAndResets) {
  using kova::voice::ChainState;
  using kova::voice::TickOutcome;
  Chain chain;
  EXPECT_EQ(chain.runtime->chain_state(), (ChainState{0, 0, 2})) << "built, phase 2";
  ASSERT_TRUE(chain.runtime->start());
  EXPECT_EQ(chain.runtime->chain_state(), (ChainState{1, 0, 0})) << "armed, phase 0";
  ASSERT_EQ(chain.frame(true), ListeningRuntime::kCompleted);
  EXPECT_EQ(chain.runtime->chain_state(), (ChainState{1, 0, 0}));
  chain.runtime->stop();
  EXPECT_EQ(chain.runtime->chain_state(), (ChainState{5, 0, 0})) << "disarmed cleanly";
  // The stop has already disarmed turn 1. A second disarm is refused and leaves the count at 1.
  EXPECT_FALSE(chain.runtime->disarm(1)) << "only a busy chain is disarmed";
  EXPECT_EQ(chain.runtime->counters().disarms, 1U);

  ASSERT_TRUE(chain.runtime->start());
  // Unlike stop(), this leaves the runtime active but puts the chain into state 7, so the ticks
  // below still run.
  chain.runtime->reset_for_stop();
  EXPECT_EQ(chain.runtime->chain_state(), (ChainState{7, 2, 0}));
  EXPECT_EQ(chain.runtime->tick(), (TickOutcome{ListeningRuntime::kCompleted}))
      << "nothing heard, nothing to refuse";
  chain.fake.feed(std::vector<std::int16_t>(160, 0));
  // The detail 0 sets this apart from a frame of another turn, which ends a tick with detail 1.
  EXPECT_EQ(chain.runtime->tick(), (TickOutcome{16, 0, 0})) << "a stopped chain takes no frame";
  EXPECT_FALSE(chain.runtime->active());
  EXPECT_EQ(chain.runtime->counters().near_end_published, 0U);
  EXPECT_EQ(chain.runtime->chain_state(), (ChainState{7, 2, 0}));
  EXPECT_EQ(chain.runtime->counters().disarms, 1U) << "a stopped chain is not disarmed";

  // A stopped chain takes no further turn.
  const auto again = chain.runtime->start();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, 15);
  // The refused start must leave the state as it was, or a second attempt could get through.
  EXPECT_EQ(chain.runtime->chain_state(), (ChainState{7, 2, 0}));
}

// Only a chain that is new or was disarmed cleanly takes a turn: one that a
// reset stopped (6, 7) serves no further turn, and its start is refused
// (15) with nothing captured; the next listening builds a runtime of its own.
TEST(ListeningRuntime, OnlyANewOrCleanlyDisarmedChainIsArmed) {
  using kova::voice::ChainState;
  using kova::voice::TickOutcome;
  // One way to leave a chain, the state that results, and whether a further turn is accepted from
  // there.
  struct Case {
    const char* name;
    std::function<void(Chain&)> leave;
    ChainState state;
    bool arms;
  };
  const Case cases[] = {
      {"built", [](Chain&) {}, {0, 0, 2}, true},
      {"armed", [](Chain& chain) { ASSERT_TRUE(chain.runtime->start()); }, {1, 0, 0}, false},
      {"disarmed cleanly",
       [](Chain& chain) {
         ASSERT_TRUE(chain.runtime->start());
         chain.runtime->stop();
       },
       {5, 0, 0},
       true},
      {"stopped for a stop",
       [](Chain& chain) {
         ASSERT_TRUE(chain.runtime->start());
         chain.runtime->reset_for_stop();
         // Stopping after the reset must not turn state 7 into 5, since 5 would let the chain be
         // armed again.
         chain.runtime->stop();
       },
       {7, 2, 0},
       false},
      {"reset after the recogniser failed",
       [](Chain& chain) {
         ASSERT_TRUE(chain.runtime->start());
         chain.runtime->set_transcription(true, false);
         chain.runtime->rearm_recognizer();
         // An utterance of another session waits in the final recogniser:
         // the turn's first speech is refused.
         const kova::media::AudioFrame loud{std::vector<std::int16_t>(160, 9000), 1, 0, 16000, 1};
         // The session number 999 differs from that of the running turn, so the recogniser is
         // still occupied when the turn's own speech arrives.
         ASSERT_TRUE(chain.asr->accept(loud, 999));
         std::uint8_t code = ListeningRuntime::kCompleted;
         // The refusal comes when speech first reaches the recogniser, so the loop feeds until a
         // tick fails, for at most 500 ms of audio.
         for (int i = 0; i < 50 && code == ListeningRuntime::kCompleted; ++i) {
           code = chain.frame(true);
         }
         ASSERT_EQ(code, 16);
         ASSERT_NE(chain.find(16), nullptr);
         EXPECT_EQ(chain.find(16)->detail, 6) << "the recognition stage";
         EXPECT_FALSE(chain.runtime->active());
       },
       {6, 0, 0},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Chain chain("раз два", "купить хлеб");
      c.leave(chain);
      ASSERT_EQ(chain.runtime->chain_state(), c.state);
      // 1000 is far above the turns these chains have used, so a refusal here rests on the state
      // and never on a stale number.
      EXPECT_EQ(chain.runtime->arm(1000), c.arms);
      const ChainState after = c.arms ? ChainState{1, 0, 0} : c.state;
      EXPECT_EQ(chain.runtime->chain_state(), after);
    }
    if (c.state.state == 1) continue;  // an active runtime refuses its start itself
    // A second chain is needed because arming the first may have changed its state. This one goes
    // through start(), which also begins the capture.
    Chain chain("раз два", "купить хлеб");
    c.leave(chain);
    const auto started = chain.runtime->start();
    EXPECT_EQ(started.has_value(), c.arms);
    if (c.arms) continue;
    EXPECT_EQ(started.error().code, 15);
    EXPECT_FALSE(chain.runtime->active());
    EXPECT_FALSE(chain.microphone.running()) << "the capture it began is stopped again";
    EXPECT_EQ(chain.runtime->chain_state(), c.state);
    chain.fake.feed(std::vector<std::int16_t>(160, 0));
    // The audio fed after the refused start meets an inactive runtime. No code of a failed turn
    // comes out of it.
    EXPECT_EQ(chain.runtime->tick(), (TickOutcome{ListeningRuntime::kInactive}));
  }
}

TEST(ListeningRuntime, AResetLeavesTheStateOfWhatCancelled) {
  using kova::voice::ChainState;
  // Two flags and the state they lead to: with both set the chain ends in 6, otherwise in 7, where
  // the second field tells the three cases apart. False and true give 7, 2, 0, the state that
  // reset_for_stop() leaves in the tests above.
  struct Case {
    bool echo;
    bool recogniser;
    ChainState state;
  };
  for (const Case c : {Case{true, true, {6, 0, 0}}, Case{true, false, {7, 4, 0}},
                       Case{false, true, {7, 2, 0}}, Case{false, false, {7, 3, 0}}}) {
    EXPECT_EQ(kova::voice::after_reset(c.echo, c.recogniser, 0), c.state) << c.echo << c.recogniser;
  }
}

TEST(ListeningRuntime, ArmingStartsTheTurnsCountsOver) {
  Chain chain;
  ASSERT_TRUE(chain.runtime->start());
  // 120 ms of speech, enough for one keyword, which the spotter reports in every 100 ms.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(chain.frame(true), ListeningRuntime::kCompleted);
  const auto first = chain.runtime->counters();
  // These checks make sure the counters had moved. If they were still zero, the comparison with a
  // fresh set would prove nothing.
  ASSERT_EQ(first.processed, 12U);
  ASSERT_GT(first.recognition_frames, 0U);
  ASSERT_GT(first.keyword_frames, 0U);
  ASSERT_GT(first.conversation_keywords, 0U);
  ASSERT_GT(first.transitions, 0U);
  ASSERT_GT(first.input_peak, 0U);
  chain.runtime->stop();
  // A stale start on purpose: it raises one of the two counters that must survive the next start,
  // while the stop raised the other.
  EXPECT_FALSE(chain.runtime->arm(1));
  ASSERT_TRUE(chain.runtime->start());
  kova::voice::ListeningCounters fresh;
  fresh.disarms = 1;
  fresh.stale_starts = 1;
  // Compares the whole struct, so a counter that arming forgets to clear fails here without being
  // named.
  EXPECT_EQ(chain.runtime->counters(), fresh)
      << "the turn's counts and peaks start over; disarms and stale starts stay";
}

TEST(ListeningRuntime, EndsTheTickWhenTheReferenceOrTheRecogniserIsLeftBehind) {
  using Sender = std::optional<kova::voice::ReferenceSender>;
  struct Case {
    const char* name;
    std::function<void(Chain&, Sender&)> between_ticks;
    std::uint8_t code;
  };
  const Case cases[] = {
      {"nothing left behind", [](Chain&, Sender&) {}, ListeningRuntime::kCompleted},
      {"the playback side let go of the reference", [](Chain&, Sender& s) { s.reset(); }, 11},
      {"another sender took over",
       [](Chain& chain, Sender& s) {
         // The second sender exists before the first is let go, so the reference is never without
         // one. Resetting first and asking afterwards could leave a gap like that of the case
         // above.
         Sender other = chain.reference.sender();
         s = std::move(other);
       },
       ListeningRuntime::kCompleted},
      {"an outcome no tick took",
       [](Chain& chain, Sender&) {
         const kova::media::AudioFrame loud{std::vector<std::int16_t>(160, 9000), 1, 0, 16000, 1};
         // The frame and the finish go to the recogniser directly, behind the runtime's back. The
         // result waits there when the next tick begins, and that tick ends with 13.
         ASSERT_TRUE(chain.asr->accept(loud, 1));
         chain.asr->finish_utterance();
       },
       13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain;
    // Other tests tick without ever taking a sender and complete, so it is the loss of one that
    // ends a tick with 11 and not its absence.
    Sender playback = chain.reference.sender();
    ASSERT_TRUE(chain.runtime->start());
    // One completed tick first, so that a different code afterwards comes from what happened
    // between the two.
    ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
    c.between_ticks(chain, playback);
    EXPECT_EQ(chain.frame(false), c.code);
    if (c.code == ListeningRuntime::kCompleted) continue;
    EXPECT_FALSE(chain.runtime->active());
    ASSERT_NE(chain.find(16), nullptr);
    EXPECT_EQ(chain.find(16)->value, c.code);
  }
}

TEST(ListeningRuntime, ReturnToIdleListensAgain) {
  Chain chain;
  ASSERT_TRUE(chain.runtime->start());
  for (int i = 0; i < 10; ++i) ASSERT_EQ(chain.frame(true), ListeningRuntime::kCompleted);
  ASSERT_EQ(chain.runtime->session().state(), kova::core::VoiceState::Hearing);
  chain.events.clear();
  chain.runtime->return_to_idle();
  // The second call finds the session idle already and must not queue the same state again.
  chain.runtime->return_to_idle();
  auto events = chain.runtime->take_events();
  ASSERT_EQ(events.size(), 1U) << "one voice-state event";
  EXPECT_EQ(events[0].code, 5);
  EXPECT_EQ(events[0].state, kova::core::VoiceState::Listening);
  EXPECT_EQ(chain.runtime->session().mode(), kova::core::VoiceMode::Open);
}

TEST(ListeningRuntime, CancelsTheEchoOfOneFrameOutsideTheChain) {
  using kova::voice::EchoOnceError;
  // The sample count grows with the channels, so two channels still hold 160 samples each. The
  // rate is a label only: the number of samples does not change with it.
  auto frame = [](std::uint32_t rate, std::uint16_t channels) {
    return kova::media::AudioFrame{std::vector<std::int16_t>(160 * channels, 1000), 1, 0, rate,
                                   channels};
  };
  struct Case {
    const char* name;
    kova::media::AudioFrame near;
    std::optional<kova::media::AudioFrame> reference;
    std::optional<EchoOnceError> error;
  };
  // In the last case frame and reference agree at 48 kHz, so the comparison between them passes
  // and the canceller itself refuses the rate. In the two before it the frame is fine and the
  // reference differs.
  const Case cases[] = {
      {"without a reference", frame(16000, 1), std::nullopt, std::nullopt},
      {"with a reference", frame(16000, 1), frame(16000, 1), std::nullopt},
      {"a reference of another rate", frame(16000, 1), frame(8000, 1), EchoOnceError::Reference},
      {"a reference of two channels", frame(16000, 1), frame(16000, 2), EchoOnceError::Reference},
      {"a frame the canceller refuses", frame(48000, 1), frame(48000, 1), EchoOnceError::Canceller},
  };
  // One chain serves the whole table. Its runtime is never started; just the canceller is used.
  Chain chain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer means there is no reference, which is a valid call and still gives 160
    // samples.
    const auto out =
        kova::voice::cancel_echo_once(chain.echo, c.near, c.reference ? &*c.reference : nullptr);
    if (c.error) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), *c.error);
    } else {
      ASSERT_TRUE(out);
      EXPECT_EQ(out->size(), 160U);
    }
  }
}

TEST(ListeningRuntime, SpeechCutForLengthEndsTheRuntimeOnlyOutsideTheModes) {
  for (const bool mode : {false, true}) {
    SCOPED_TRACE(mode);
    Chain chain("очень длинная речь");
    ASSERT_TRUE(chain.runtime->start());
    chain.runtime->set_transcription(mode, false);
    chain.runtime->rearm_recognizer();
    // 20 s of speech is cut; the frame that reaches it ends the tick.
    std::uint8_t code = ListeningRuntime::kCompleted;
    int frames = 0;
    // 2000 frames of 10 ms make the 20 s. The limit of 2100 lets the mode run 1 s past the cut,
    // and outside the modes it keeps a cut that never comes from looping for ever.
    while (code == ListeningRuntime::kCompleted && frames < 2100) {
      code = chain.frame(true);
      ++frames;
    }
    if (mode) {
      EXPECT_EQ(code, ListeningRuntime::kCompleted) << "the utterance is finished instead";
      // The cut may have brought the transcript during the speech already, and then no silence is
      // fed. Otherwise up to 500 ms of it ends what was spoken after the cut.
      for (int i = 0; i < 50 && chain.find(14) == nullptr; ++i) chain.frame(false);
      ASSERT_NE(chain.find(14), nullptr);
      EXPECT_EQ(chain.find(14)->text, "очень длинная речь");
    } else {
      EXPECT_EQ(code, 10);
      // The 2000th frame itself ends the tick, neither the one before nor the one after.
      EXPECT_EQ(frames, 2000);
      EXPECT_FALSE(chain.runtime->active());
    }
  }
}

// Answers its inspections from a script (0 once the script is spent) and
// keeps the sequence number of every frame it was fed.
class ScriptedSpotter final : public kova::media::near_end::KwsPort {
 public:
  explicit ScriptedSpotter(std::deque<kova::media::near_end::KeywordHit> script)
      : script_(std::move(script)) {}
  std::expected<kova::media::near_end::KeywordHit, kova::media::near_end::FormatFault> inspect(
      const kova::media::near_end::ProcessedNearEndFrame& frame) override {
    // Noted before the script is looked at, so a frame that is answered with an overflow is in the
    // list too.
    fed.push_back(frame.frame.sequence);
    if (script_.empty()) return 0;
    const kova::media::near_end::KeywordHit hit = script_.front();
    script_.pop_front();
    return hit;
  }
  // Leaves the script and the list alone, so a reset by the runtime neither skips an answer nor
  // hides a frame.
  void reset() override {}

  std::vector<std::uint64_t> fed;

 private:
  std::deque<kova::media::near_end::KeywordHit> script_;
};

// An answer of 3 or more is the spotter's overflow: the chain counts it and
// is degraded, but the spotter has already taken the frame into its keyword
// stream, so the frame is not fed to it a second time (the same audio twice
// would shift every later frame by one and could spot a keyword twice).
TEST(ListeningRuntime, AFrameTheSpotterOverflowedOnIsNotFedToItAgain) {
  ScriptedSpotter spotter({3});  // outlives the runtime that borrows it
  Chain chain;
  // Replaces the runtime that the constructor built, which was never started. The other parts stay
  // the same.
  chain.runtime = chain.make_runtime(&spotter);
  ASSERT_TRUE(chain.runtime->start());
  for (int i = 0; i < 4; ++i) ASSERT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
  // Feeding the first frame again would give 1, 1, 2, 3, 4. The script's only answer meets frame
  // 1, and the later frames get 0.
  EXPECT_EQ(spotter.fed, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(chain.runtime->counters().overflows, 1U);
  // The frame that overflowed counts as fed, so the number matches the list above.
  EXPECT_EQ(chain.runtime->counters().keyword_frames, 4U);
}

// `frames` 10 ms frames of a square wave of `amplitude` (0: silence).
std::vector<std::int16_t> square(std::int16_t amplitude, std::size_t frames = 1) {
  std::vector<std::int16_t> samples(160 * frames);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The sign changes with each sample, so the RMS equals the amplitude and the level can be
    // worked out by hand. Negation widens to int, hence the cast.
    samples[i] = static_cast<std::int16_t>(i % 2 == 0 ? amplitude : -amplitude);
  }
  return samples;
}

TEST(ListeningRuntime, EdgesOfTheTick) {
  struct Case {
    const char* name;
    // Leaves the chain as the case needs and answers the last tick's code;
    // the events of that tick are still queued.
    std::function<std::uint8_t(Chain&)> last_tick;
    std::uint8_t code;
    std::uint64_t overflows;   // all of them the near-end bus's
    std::optional<int> level;  // the first level event; none: no event at all
  };
  // Takes away the events of the start, then feeds the samples at once and ticks once, so whatever
  // is queued afterwards comes from that single tick.
  const auto started = [](Chain& chain, std::vector<std::int16_t> samples) {
    EXPECT_TRUE(chain.runtime->start());
    (void)chain.runtime->take_events();
    chain.fake.feed(samples);
    return chain.runtime->tick().code;
  };
  // Levels follow 20 log10(amplitude / 32768) + 60 over 60: 32767 is about 0 dB and gives 100,
  // 1036 is 0.0316 of full scale or -30 dB and gives 50, and silence stays at 0. Nine frames
  // against a bus of eight leave one overflow.
  const Case cases[] = {
      {"a ninth near-end frame before processing",
       [&](Chain& chain) { return started(chain, square(0, 9)); }, ListeningRuntime::kCompleted, 1,
       0},
      {"a silent input", [&](Chain& chain) { return started(chain, square(0, 4)); },
       ListeningRuntime::kCompleted, 0, 0},
      {"a full-scale square wave", [&](Chain& chain) { return started(chain, square(32767, 4)); },
       ListeningRuntime::kCompleted, 0, 100},
      {"30 dB below full scale", [&](Chain& chain) { return started(chain, square(1036, 4)); },
       ListeningRuntime::kCompleted, 0, 50},
      {"a tick before any start",
       [](Chain& chain) {
         // The sample is offered before any start, so neither a level nor a state change may come
         // of it.
         chain.fake.feed(square(0));
         return chain.runtime->tick().code;
       },
       ListeningRuntime::kInactive, 0, std::nullopt},
      {"a tick after the stop",
       [](Chain& chain) {
         EXPECT_TRUE(chain.runtime->start());
         EXPECT_EQ(chain.frame(false), ListeningRuntime::kCompleted);
         // The queue is emptied after the stop, so the check for no events looks at the last tick
         // alone.
         chain.runtime->stop();
         (void)chain.runtime->take_events();
         chain.fake.feed(square(0));
         return chain.runtime->tick().code;
       },
       ListeningRuntime::kInactive, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain;
    EXPECT_EQ(c.last_tick(chain), c.code);
    EXPECT_EQ(chain.runtime->counters().overflows, c.overflows);
    // The total and the near-end counter must agree, which shows that no other part of the chain
    // overflowed.
    EXPECT_EQ(chain.runtime->counters().near_end_overflows, c.overflows);
    const auto events = chain.runtime->take_events();
    // Without an expected level the queue must be quite empty: an inactive tick reports nothing at
    // all.
    if (!c.level) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    // Takes the first level event by its code. The check for the end comes before the value is
    // read, since there may be none.
    const auto level = std::ranges::find(events, 9, &ListeningEvent::code);
    ASSERT_NE(level, events.end());
    EXPECT_EQ(level->value, *c.level);
  }
}

}  // namespace listening_runtime_test
