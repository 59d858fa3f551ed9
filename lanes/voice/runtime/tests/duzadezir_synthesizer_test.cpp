/*
 * Runs the synthesizer against a small engine library that is loaded at run time and logs each
 * call it gets. Text is checked, split into pieces, and sent to the engine piece by piece, and the
 * audio comes back through a sink that may refuse a chunk. The log shows what reached the engine
 * and the sink shows what reached the consumer, so a test can tell a call that was stopped early
 * from one never made. Bracketed words such as [cancel] or [nan] in the text make the engine
 * misbehave on purpose.
 */
#include "kova/voice/duzadezir_synthesizer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "kova/base/utf8.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

namespace duzadezir_synthesizer_test {

using kova::voice::DuzadezirConfig;
using kova::voice::DuzadezirSynthesizer;
using kova::voice::SpeechChunk;
using kova::voice::SpeechError;
namespace vt = kova::voice::testing;

// A voice bundle around the stand-in library; the language model file names
// the log of engine calls.
struct Bundle {
  kova::testkit::TempDir dir;
  DuzadezirConfig config;

  // Writes a full set of voice files into the temporary directory. The text passed on becomes the
  // language model's content, and its log= line tells the engine where to record calls.
  explicit Bundle(const char* library = DUZADEZIR_STANDIN, std::string model_extra = {}) {
    config =
        vt::voice_bundle(dir.path(), library, "log=" + log_path().string() + "\n" + model_extra);
  }
  [[nodiscard]] std::filesystem::path log_path() const { return dir.path() / "calls.log"; }
  // The pieces the engine was called with, in order.
  [[nodiscard]] std::vector<std::string> pieces() const {
    // With no log file the stream fails to open and the result is empty, which is how the tests
    // see that the engine was not called.
    std::ifstream in(log_path());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(0, line.find('|')));
    return out;
  }
  // The whole first line: piece, language, voice design, seed and number of reference samples,
  // separated by bars. Empty when nothing was logged.
  [[nodiscard]] std::string first_call() const {
    std::ifstream in(log_path());
    std::string line;
    std::getline(in, line);
    return line;
  }
};

struct Collected {
  std::vector<SpeechChunk> chunks;
  // -1 accepts every chunk.
  int refuse_from = -1;  // the index of the first chunk refused
  // The sink points back at this object, so the object must stay in place for as long as the sink
  // is in use.
  kova::voice::SpeechSink sink() {
    return [this](SpeechChunk chunk) {
      // Checked before storing, so a refused chunk is not among the collected ones.
      if (refuse_from >= 0 && static_cast<int>(chunks.size()) >= refuse_from) return false;
      chunks.push_back(std::move(chunk));
      return true;
    };
  }
};

TEST(DuzadezirSynthesizer, SpeaksSentencesInPiecesWithRunningChunkIndexes) {
  Bundle bundle;
  auto synth = DuzadezirSynthesizer::new_(bundle.config);
  ASSERT_TRUE(synth) << static_cast<int>(synth.error());
  Collected got;
  const auto summary = (*synth)->synthesize_streaming("Привет. Как дела!", got.sink());
  ASSERT_TRUE(summary) << static_cast<int>(summary.error());
  // The marks stay with their sentences and the space between them is dropped.
  EXPECT_EQ(bundle.pieces(), (std::vector<std::string>{"Привет.", "Как дела!"}));
  ASSERT_EQ(got.chunks.size(), 4U);
  for (std::size_t i = 0; i < got.chunks.size(); ++i) {
    // Indexes run on from the first piece into the second instead of starting again at 0.
    EXPECT_EQ(got.chunks[i].index, i);
    EXPECT_EQ(got.chunks[i].sample_rate, 24000U);
  }
  EXPECT_EQ(*summary, (kova::voice::SpeechSummary{4, 960, 24000}));
  // The request carries the profile's language, the canonical design and seed.
  EXPECT_EQ(bundle.first_call(), "Привет.|ru|female, low pitch|42|0");
}

// Length is counted in characters, not bytes. Fourteen words with 13 spaces make 69 characters, a
// fifteenth would make 74, so the break falls before it. The space at the break is dropped, and
// the six words left make 29.
TEST(DuzadezirSynthesizer, SplitsTextAtMarksAndAtWhiteSpaceWithin72Characters) {
  const std::string letters200(200, 'a');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> pieces;
  };
  std::string words;  // 20 words of 4 letters: 99 characters with the spaces
  for (int i = 0; i < 20; ++i) words += (i ? " " : "") + std::string("слов");
  // A newline ends a piece and disappears, while the other marks stay at the end of theirs.
  // Letters without white space are cut hard at 72, giving 72, 72 and 56.
  const Case cases[] = {
      {"two sentences", "Раз. Два!", {"Раз.", "Два!"}},
      {"every mark", "а\nб;в?г", {"а", "б;", "в?", "г"}},
      {"200 letters",
       letters200,
       {letters200.substr(0, 72), letters200.substr(72, 72), letters200.substr(144)}},
      {"only white space", " \n\t  \n", {}},
  };
  // 14 words of 4 Cyrillic letters with their spaces are 69 characters.
  const auto split_words = kova::voice::split_speech_text(words);
  ASSERT_EQ(split_words.size(), 2U);
  EXPECT_EQ(kova::base::utf8::count(split_words[0]), 69U);
  EXPECT_EQ(kova::base::utf8::count(split_words[1]), 29U);
  for (const Case& c : cases) {
    EXPECT_EQ(kova::voice::split_speech_text(c.text), c.pieces) << c.name;
  }
}

// One synthesizer serves all rows, so a call that failed or was cancelled must leave it usable;
// the [thread] call at the end succeeds after eight failures.
TEST(DuzadezirSynthesizer, EndsCallsAsTheEngineAndTheConsumerDecide) {
  Bundle bundle;
  auto synth = DuzadezirSynthesizer::new_(bundle.config);
  ASSERT_TRUE(synth);
  struct Case {
    const char* name;
    std::string text;
    SpeechError error;
    std::size_t engine_calls;
  };
  // Where a second sentence follows, one engine call means that the failure kept it from being
  // sent. Blank text and text with a NUL fail with no call at all. The NUL string is given its
  // length, as it would otherwise end at the NUL.
  const Case cases[] = {
      {"no chunk at all", "[silent]", SpeechError::BadAudio, 1},
      {"cancelled by the engine", "[cancel]. Дальше.", SpeechError::Stopped, 1},
      {"status 3", "[fail3]. Дальше.", SpeechError::EngineFailed, 1},
      {"NaN in a chunk", "[nan]", SpeechError::BadAudio, 1},
      {"data left in OvAudio", "[audio]. Дальше.", SpeechError::BadAudio, 1},
      {"third OvAudio field", "[audio3]", SpeechError::BadAudio, 1},
      {"only white space", "  \n  ", SpeechError::BadAudio, 0},
      {"NUL", std::string("Да\0нет", 7), SpeechError::InvalidText, 0},
  };
  for (const Case& c : cases) {
    // The log builds up across calls, so it is removed to count this row's calls alone.
    std::filesystem::remove(bundle.log_path());
    Collected got;
    const auto result = (*synth)->synthesize_streaming(c.text, got.sink());
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(bundle.pieces().size(), c.engine_calls) << c.name;
  }
  // Chunks from the library's own thread arrive like any other.
  Collected threaded;
  const auto summary = (*synth)->synthesize_streaming("[thread]", threaded.sink());
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->chunks, 2U);
}

// Both ways of stopping end in Stopped, but a refusal concerns one call, while the flag stays
// raised and stops later calls until another flag is set.
TEST(DuzadezirSynthesizer, StopsOnTheFlagAndOnARefusingConsumer) {
  Bundle bundle;
  auto synth = DuzadezirSynthesizer::new_(bundle.config);
  ASSERT_TRUE(synth);

  Collected refusing{.chunks = {}, .refuse_from = 0};
  auto refused = (*synth)->synthesize_streaming("Раз. Два.", refusing.sink());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SpeechError::Stopped);
  EXPECT_EQ(bundle.pieces().size(), 1U) << "no piece after the refusal";

  // Raised from another thread while the engine waits on should_cancel.
  const auto flag = (*synth)->stop();
  std::thread raiser([flag] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    flag->store(true, std::memory_order_release);
  });
  Collected got;
  const auto waited = (*synth)->synthesize_streaming("[wait]", got.sink());
  // Joined before the assertions: one that returns early would otherwise destroy a joinable
  // thread, which ends the program.
  raiser.join();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), SpeechError::Stopped);

  std::filesystem::remove(bundle.log_path());
  const auto later = (*synth)->synthesize_streaming("Да.", got.sink());
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), SpeechError::Stopped);
  EXPECT_TRUE(bundle.pieces().empty()) << "a raised flag calls no engine";
  const auto nul = (*synth)->synthesize_streaming(std::string("a\0b", 3), got.sink());
  EXPECT_EQ(nul.error(), SpeechError::InvalidText) << "NUL is checked before the flag";

  (*synth)->set_stop(std::make_shared<std::atomic<bool>>(false));
  // The newly set flag is down, so the same synthesizer speaks again.
  EXPECT_TRUE((*synth)->synthesize_streaming("Да.", got.sink()));
}

// Rows with two faults show the order. With library and profile both bad, the library's error
// wins; with profile and language model both bad, the profile's does. The rows about names copy a
// working library, so only the name can be the cause.
TEST(DuzadezirSynthesizer, CreationChecksItsFilesInOrder) {
  struct Case {
    const char* name;
    // Spoils a complete bundle before the synthesizer is created from it.
    std::function<void(Bundle&)> change;
    SpeechError error;
  };
  const Case cases[] = {
      {"library missing, profile faulty too",
       [](Bundle& b) {
         b.config.runtime = b.dir.path() / "libduzadezir.so";
         vt::write_bytes(b.config.voice_profile, "{}");
       },
       SpeechError::EngineUnavailable},
      {"other extension",
       [](Bundle& b) {
         b.config.runtime = b.dir.path() / "libduzadezir.dylib";
         std::filesystem::copy_file(DUZADEZIR_STANDIN, b.config.runtime);
       },
       SpeechError::EngineUnavailable},
      {"a name that is only its extension",
       [](Bundle& b) {
         b.config.runtime = b.dir.path() / ".so";
         std::filesystem::copy_file(DUZADEZIR_STANDIN, b.config.runtime);
       },
       SpeechError::EngineUnavailable},
      {"language model missing, profile faulty",
       [](Bundle& b) {
         std::filesystem::remove(b.config.language_model);
         vt::write_bytes(b.config.voice_profile, "{}");
       },
       SpeechError::InvalidVoice},
      {"codec missing", [](Bundle& b) { std::filesystem::remove(b.config.codec); },
       SpeechError::EngineUnavailable},
      {"reference asked for and missing", [](Bundle& b) { b.config.use_reference = true; },
       SpeechError::InvalidVoice},
      {"not a library",
       [](Bundle& b) {
         b.config.runtime = b.dir.path() / "libduzadezir.so";
         vt::write_bytes(b.config.runtime, "not an ELF file");
       },
       SpeechError::EngineUnavailable},
      {"no ov_log_set", [](Bundle& b) { b.config.runtime = DUZADEZIR_INCOMPLETE; },
       SpeechError::EngineIncomplete},
      {"null context", [](Bundle& b) { vt::write_bytes(b.config.language_model, "null-context"); },
       SpeechError::EngineNotReady},
  };
  for (const Case& c : cases) {
    Bundle bundle;
    c.change(bundle);
    const auto synth = DuzadezirSynthesizer::new_(bundle.config);
    ASSERT_FALSE(synth) << c.name;
    EXPECT_EQ(synth.error(), c.error) << c.name;
  }
  // The incomplete library was closed again: nothing holds it loaded.
  EXPECT_EQ(::dlopen(DUZADEZIR_INCOMPLETE, RTLD_NOW | RTLD_NOLOAD), nullptr);

  Bundle upper;
  upper.config.runtime = upper.dir.path() / "libduzadezir.SO";
  std::filesystem::copy_file(DUZADEZIR_STANDIN, upper.config.runtime);
  EXPECT_TRUE(DuzadezirSynthesizer::new_(upper.config)) << "the extension in capitals";
}

// The identity is compared as text, so formatting counts too. Without a reference the energy reads
// -0.000000, while a silent one reads 0.000000; the sign and the length both keep the two apart.
TEST(DuzadezirSynthesizer, VoiceIdentityNamesTheVoiceAndItsReference) {
  Bundle plain;
  auto synth = DuzadezirSynthesizer::new_(plain.config);
  ASSERT_TRUE(synth);
  const std::string common =
      "abi=3;voice=kova-core;seed=42;steps=8;lang=ru;design=female, low pitch;ref_text=" +
      std::string(kova::voice::kReferenceTranscript);
  EXPECT_EQ((*synth)->voice_identity(), common + ";ref_len=0;ref_energy=-0.000000");

  Bundle silent;
  silent.config.use_reference = true;
  // Written before creation, because use_reference makes the file a requirement at that point.
  vt::write_bytes(silent.config.reference_audio,
                  vt::wav_bytes(std::vector<std::int16_t>(24'000, 0)));
  auto with_silence = DuzadezirSynthesizer::new_(silent.config);
  ASSERT_TRUE(with_silence);
  EXPECT_EQ((*with_silence)->voice_identity(), common + ";ref_len=24000;ref_energy=0.000000");

  Bundle loud;
  loud.config.use_reference = true;
  vt::write_bytes(loud.config.reference_audio,
                  vt::wav_bytes(std::vector<std::int16_t>(24'000, 16384)));
  auto with_reference = DuzadezirSynthesizer::new_(loud.config);
  ASSERT_TRUE(with_reference);
  // Energy is the sum of squares, not the mean: 16384 / 32768 = 0.5, squared 0.25, times 24,000
  // samples is 6000.
  EXPECT_EQ((*with_reference)->voice_identity(), common + ";ref_len=24000;ref_energy=6000.000000");
  // The reference travels with the request.
  Collected got;
  ASSERT_TRUE((*with_reference)->synthesize_streaming("Да.", got.sink()));
  EXPECT_EQ(loud.first_call(), "Да.|ru|female, low pitch|42|24000");
}

}  // namespace duzadezir_synthesizer_test
