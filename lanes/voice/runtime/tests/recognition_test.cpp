#include <gtest/gtest.h>

#include "kova/testkit/temp_dir.h"
#include "kova/voice/sherpa_kws.h"
#include "kova/voice/sherpa_streaming_asr.h"
#include "kova/voice/silero_vad.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace recognition_test {

using kova::voice::RecognitionError;
using kova::voice::VadEvent;
using kova::voice::VadObservation;
using kova::voice::VadPhase;
namespace vt = kova::voice::testing;

// A model folder with the files named and the stand-in's fixture.
struct ModelDir {
  kova::testkit::TempDir dir;
  // Which files exist is what the tests vary, so the content of each is a mere word. The fixture
  // file is written even when the list of names is empty.
  explicit ModelDir(std::initializer_list<const char*> files, std::string fixture = {}) {
    for (const char* f : files) vt::write_bytes(dir.path() / f, "model");
    vt::write_bytes(dir.path() / "standin.txt", fixture);
  }
};

// One frame of 160 samples is 10 ms at 16 kHz, the unit behind the frame counts in the tests
// below.
const std::vector<std::int16_t> kLoud(160, 8000);
const std::vector<std::int16_t> kQuiet(160, 0);

kova::media::AudioFrame frame(const std::vector<std::int16_t>& samples, std::uint64_t sequence,
                              std::uint32_t rate = 16000, std::uint16_t channels = 1) {
  return {.samples = samples,
          .sequence = sequence,
          .captured_at_ms = 0,
          .sample_rate = rate,
          .channels = channels};
}

TEST(SileroVad, TurnsTheDetectorsFlagIntoPhasesAndEvents) {
  ModelDir model({"silero_vad.onnx"});
  auto vad = kova::voice::SileroVad::create({model.dir.path(), 2, SPEECH_ENGINE_STANDIN});
  ASSERT_TRUE(vad);
  auto& v = **vad;
  // The stand-in detects speech while its last 512 samples are loud: four
  // quiet frames make it silent again.
  auto quiet_until_silent = [&] {
    std::vector<VadObservation> seen;
    // Three quiet frames are 480 samples and still leave 32 loud ones among the last 512; the
    // fourth, at 640, pushes them out. Only the last observation is returned.
    for (int i = 0; i < 4; ++i) seen.push_back(v.observe(kQuiet));
    return seen.back();
  };
  EXPECT_EQ(v.observe(kQuiet), (VadObservation{false, VadPhase::Silence, VadEvent::NoChange}));
  EXPECT_EQ(v.observe(kLoud), (VadObservation{true, VadPhase::Speech, VadEvent::Started}));
  EXPECT_EQ(v.observe(kLoud), (VadObservation{true, VadPhase::Speech, VadEvent::NoChange}));
  EXPECT_EQ(quiet_until_silent(), (VadObservation{true, VadPhase::Trailing, VadEvent::Paused}));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(v.observe(kQuiet), (VadObservation{true, VadPhase::Trailing, VadEvent::NoChange}));
  }
  // Speech after ten quiet frames resumes the same utterance instead of starting a new one, and
  // the count of the pause starts from zero again.
  EXPECT_EQ(v.observe(kLoud), (VadObservation{true, VadPhase::Speech, VadEvent::Resumed}));
  EXPECT_EQ(quiet_until_silent(), (VadObservation{true, VadPhase::Trailing, VadEvent::Paused}));
  // After Paused, 24 more quiet frames change nothing and the 25th ends the utterance: 25 x 160 =
  // 4000 samples, a quarter of a second.
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(v.observe(kQuiet), (VadObservation{true, VadPhase::Trailing, VadEvent::NoChange}))
        << i;
  }
  EXPECT_EQ(v.observe(kQuiet), (VadObservation{false, VadPhase::Silence, VadEvent::Ended}));

  // Continuous speech is cut at 320,000 samples, at the 2000th frame.
  VadObservation last;
  for (int i = 1; i <= 2000; ++i) last = v.observe(kLoud);
  // The cut comes with the flag still true but the phase already at Silence, so the next loud
  // frame starts a new utterance. At 16 kHz the limit is 20 s of unbroken speech.
  EXPECT_EQ(last, (VadObservation{true, VadPhase::Silence, VadEvent::Cut}));
  EXPECT_EQ(v.observe(kLoud), (VadObservation{true, VadPhase::Speech, VadEvent::Started}));
  v.reset();
  // The reset drops the open utterance without an event: the quiet frame after it reports plain
  // silence, not a trailing pause or an end.
  EXPECT_EQ(v.observe(kQuiet), (VadObservation{false, VadPhase::Silence, VadEvent::NoChange}));
  EXPECT_EQ(v.observe({}), (VadObservation{false, VadPhase::Silence, VadEvent::NoChange}));
  // Through the graph's table of operations.
  const auto port = v.port();
  EXPECT_EQ(port.observe(kLoud).event, kova::media::near_end::SpeechEvent::Began);
  EXPECT_EQ(port.speech_state(), 1);
}

TEST(SpeechEngine, WithoutTheLibraryOrAModelNothingIsMade) {
  ModelDir full({"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"});
  const std::string keywords = "k o v a @conversation.kova";
  struct Case {
    const char* name;
    std::filesystem::path engine;
    std::filesystem::path model;
  };
  ModelDir empty({});
  // Each case breaks one thing only, and the keywords are valid in both, so the Model error comes
  // from the library or the folder.
  for (const Case& c : {Case{"no library", empty.dir.file("libnothing.so"), full.dir.path()},
                        Case{"no model", SPEECH_ENGINE_STANDIN, empty.dir.path()}}) {
    EXPECT_EQ(kova::voice::SileroVad::create({c.model, 2, c.engine}).error(),
              RecognitionError::Model)
        << c.name;
    EXPECT_EQ(kova::voice::SherpaKws::create({c.model, keywords, 2, c.engine}).error(),
              RecognitionError::Model)
        << c.name;
    EXPECT_EQ(kova::voice::SherpaStreamingAsr::create({c.model, 2, c.engine}).error(),
              RecognitionError::Model)
        << c.name;
  }
  // The engine refuses another thread count: every value is checked.
  EXPECT_FALSE(kova::voice::SileroVad::create({full.dir.path(), 3, SPEECH_ENGINE_STANDIN}));
  EXPECT_TRUE(kova::voice::SileroVad::create({full.dir.path(), 2, SPEECH_ENGINE_STANDIN}));
}

TEST(SherpaKws, RewritesKeywordsForInterruptOnlyMode) {
  struct Case {
    const char* keywords;
    const char* interrupt_only;
  };
  // Lines without an interrupt name are dropped. In the rest the threshold after # becomes 0.25,
  // is added when absent and stands before the name, while a value after : is kept. Unicode and
  // control whitespace separate tokens too, and single spaces join the output.
  const Case cases[] = {
      {"t1 t2 :1.5 #0.6 @interrupt.stop", "t1 t2 :1.5 #0.25 @interrupt.stop"},
      {"s t o p @interrupt.stop", "s t o p #0.25 @interrupt.stop"},
      {"s t o p @interrupt.stop #0.9", "s t o p #0.25 @interrupt.stop"},
      {"s t o p\u00a0@interrupt.stop", "s t o p #0.25 @interrupt.stop"},
      {"s\vt\u3000o p #0.6\f@interrupt.stop", "s t o p #0.25 @interrupt.stop"},
      {"k o v a @conversation.kova\r\n  h u s h @interrupt.hush  \n",
       "h u s h #0.25 @interrupt.hush"},
      {"x @interrupt.", ""},
      {"k o v a @conversation.kova", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kova::voice::interrupt_only_keywords(c.keywords), c.interrupt_only) << c.keywords;
  }
}

TEST(SherpaKws, ReportsConversationAndInterruptHits) {
  ModelDir model({"tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"},
                 "keyword=conversation.kova\n");
  const std::string keywords = "k o v a @conversation.kova\ns t o p @interrupt.stop";
  EXPECT_EQ(
      kova::voice::SherpaKws::create({model.dir.path(), "no name here", 2, SPEECH_ENGINE_STANDIN})
          .error(),
      RecognitionError::Keywords);
  // The explicit length of 18 keeps the NUL inside the string: 17 visible characters and the zero
  // byte. Built from the literal alone, the string would end before the NUL and hold an ordinary
  // keyword line.
  EXPECT_EQ(
      kova::voice::SherpaKws::create(
          {model.dir.path(), std::string("a @conversation.x\0", 18), 2, SPEECH_ENGINE_STANDIN})
          .error(),
      RecognitionError::Keywords);
  auto kws = kova::voice::SherpaKws::create({model.dir.path(), keywords, 2, SPEECH_ENGINE_STANDIN});
  ASSERT_TRUE(kws);
  auto& k = **kws;
  EXPECT_EQ(k.inspect(frame(kLoud, 1, 8000)).error(), RecognitionError::Format);
  std::vector<int> hits;
  for (int i = 0; i < 12; ++i) hits.push_back(*k.inspect(frame(kLoud, 1)));
  // Ten frames of 160 samples are 1600, or 100 ms, so the hit falls at index 9. The frame refused
  // above for its rate did not count.
  EXPECT_EQ(hits, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}))
      << "100 ms of speech spot the keyword once, and the stream starts over";

  // Interrupt-only mode no longer listens for the conversation command.
  ASSERT_TRUE(k.set_mode(true));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(*k.inspect(frame(kLoud, 1)), 0);
  ASSERT_TRUE(k.set_mode(false));
  for (int i = 0; i < 9; ++i) (void)k.inspect(frame(kLoud, 1));
  EXPECT_EQ(*k.inspect(frame(kLoud, 1)), 1);

  auto no_interrupts = kova::voice::SherpaKws::create(
      {model.dir.path(), "k o v a @conversation.kova", 2, SPEECH_ENGINE_STANDIN});
  ASSERT_TRUE(no_interrupts);
  // With no interrupt keyword the reduced list would be empty, so the switch is refused and the
  // spotter must stay usable as it was.
  EXPECT_EQ((*no_interrupts)->set_mode(true).error(), RecognitionError::Keywords);
  for (int i = 0; i < 9; ++i) (void)(*no_interrupts)->inspect(frame(kLoud, 1));
  EXPECT_EQ(*(*no_interrupts)->inspect(frame(kLoud, 1)), 1) << "still in full mode";
}

TEST(SherpaStreamingAsr, QueuesUtteranceOutcomes) {
  ModelDir transducer({"tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"},
                      "text=создай задачу купить хлеб на завтра\n");
  ModelDir single({"tokens.txt", "encoder.onnx", "decoder.onnx", "model.onnx"}, "text=да\n");
  ModelDir no_tokens({"encoder.onnx", "decoder.onnx", "joiner.onnx"});
  const kova::voice::SherpaStreamingAsrConfig single_config{single.dir.path(), 2, {}};
  EXPECT_EQ(single_config.kind(), kova::voice::StreamingModelKind::SingleModel);
  EXPECT_TRUE(
      kova::voice::SherpaStreamingAsr::create({single.dir.path(), 2, SPEECH_ENGINE_STANDIN}));
  EXPECT_FALSE(
      kova::voice::SherpaStreamingAsr::create({no_tokens.dir.path(), 2, SPEECH_ENGINE_STANDIN}));

  auto asr =
      kova::voice::SherpaStreamingAsr::create({transducer.dir.path(), 2, SPEECH_ENGINE_STANDIN});
  ASSERT_TRUE(asr);
  auto& a = **asr;
  a.finish_utterance();
  EXPECT_FALSE(a.poll()) << "no audio, no outcome";
  EXPECT_EQ(a.accept(frame(kLoud, 1, 44100), 9).error(), RecognitionError::Format);
  EXPECT_EQ(a.accept(frame(kLoud, 1, 16000, 2), 9).error(), RecognitionError::Format);
  for (std::uint64_t seq = 11; seq <= 20; ++seq) ASSERT_TRUE(a.accept(frame(kLoud, seq), 9));
  EXPECT_EQ(a.partial(), "создай");
  a.finish_utterance();
  // The outcome carries the session, 9, and the first and last sequence. The range starts at 11
  // because the refused frames with sequence 1 left no trace.
  EXPECT_EQ(a.poll(), kova::voice::RecognitionOutcome(kova::voice::RecognisedText{
                          "создай задачу купить хлеб на завтра", 9, 11, 20}));
  // Quiet audio recognises nothing.
  ASSERT_TRUE(a.accept(frame(kQuiet, 21), 9));
  a.finish_utterance();
  // Audio without words gives an explicit empty outcome, unlike finishing with no audio at all,
  // which gives none.
  EXPECT_EQ(a.poll(), kova::voice::RecognitionOutcome(kova::voice::RecognitionEmpty{}));
  // Five utterances without polling keep the last four.
  for (int u = 0; u < 5; ++u) {
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(a.accept(frame(kLoud, 100 + u), 9));
    a.finish_utterance();
  }
  EXPECT_EQ(a.dropped_outcomes(), 1U);
  int queued = 0;
  while (const auto outcome = a.poll()) {
    ++queued;
    // The counter has already been raised, so the expected first sequences run from 101 to 104;
    // the utterance at 100 was the one dropped.
    EXPECT_EQ(std::get<kova::voice::RecognisedText>(*outcome).first_sequence, 100U + queued);
  }
  EXPECT_EQ(queued, 4);
}

}  // namespace recognition_test
