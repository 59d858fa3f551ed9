// The recognisers, the spotter and the detector on sherpa-onnx itself: the
// library scripts/setup installs into the user's cache (the tests skip
// when it is not there), its version check, and the Silero model of the
// setup spoken to by the espeak voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kova/testkit/scoped_env.h"
#include "kova/testkit/temp_dir.h"
#include "kova/voice/linear_resampler.h"
#include "kova/voice/sherpa_asr.h"
#include "kova/voice/sherpa_kws.h"
#include "kova/voice/silero_vad.h"
#include "kova/voice/testing/voice_files.h"
#include "kova_test_paths.h"

// The library and ONNX Runtime keep a little memory for good (the
// processor's description) and lose the record of a creation their own
// exception abandons; the leak checker leaves what they allocate alone.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libonnxruntime.so\nleak:libsherpa-onnx-c-api.so\n";
}

namespace sherpa_onnx_library_test {

using kova::voice::EngineLoadError;
using kova::voice::RecognitionError;
using kova::voice::SpeechEngine;
namespace fs = std::filesystem;
namespace vt = kova::voice::testing;

bool real_library_installed() {
  std::error_code error;
  return fs::is_regular_file(REAL_SPEECH_ENGINE, error);
}

#define REQUIRE_REAL_LIBRARY()                                                    \
  if (!real_library_installed())                                                  \
  GTEST_SKIP() << "sherpa-onnx is not in the cache (scripts/setup installs it): " \
               << REAL_SPEECH_ENGINE

// What each of the four makers answers on a model folder.
struct Made {
  std::optional<RecognitionError> vad, kws, asr, streaming;
};

template <class Result>
std::optional<RecognitionError> error_of(const Result& made) {
  if (made) return std::nullopt;
  return made.error();
}

Made make_all(const fs::path& dir, const fs::path& engine) {
  const std::string keywords = "▁K O V A @conversation.kova\n";
  return {error_of(kova::voice::SileroVad::create({dir, 2, engine})),
          error_of(kova::voice::SherpaKws::create({dir, keywords, 2, engine})),
          error_of(kova::voice::SherpaAsr::create({dir, 2, engine})),
          error_of(kova::voice::SherpaStreamingAsr::create({dir, 2, engine}))};
}

TEST(SherpaOnnxLibrary, LoadsFromTheSetupsCacheWithItsVersion) {
  REQUIRE_REAL_LIBRARY();
  {
    const kova::testkit::ScopedEnv unset("KOVA_SPEECH_ENGINE_LIBRARY", "");
    EXPECT_EQ(SpeechEngine::default_path(), fs::path(REAL_SPEECH_ENGINE));
  }
  const auto engine = SpeechEngine::load();
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->version(), KOVA_SHERPA_ONNX_VERSION);
  EXPECT_EQ(engine->path(), fs::path(REAL_SPEECH_ENGINE));
  // Loaded once: a second load is the same library.
  EXPECT_EQ(SpeechEngine::load(REAL_SPEECH_ENGINE), engine);
}

TEST(SherpaOnnxLibrary, TheEnvironmentNamesAnotherCopyAndAnotherVersionIsRefused) {
  {
    const kova::testkit::ScopedEnv named("KOVA_SPEECH_ENGINE_LIBRARY", SPEECH_ENGINE_STANDIN);
    EXPECT_EQ(SpeechEngine::default_path(), fs::path(SPEECH_ENGINE_STANDIN));
    const auto standin = SpeechEngine::load();
    ASSERT_TRUE(standin);
    EXPECT_EQ(standin->path(), fs::path(SPEECH_ENGINE_STANDIN));
  }
  std::string detail;
  const auto other = SpeechEngine::try_load(SPEECH_ENGINE_OTHER_VERSION, &detail);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), EngineLoadError::VersionMismatch);
  EXPECT_EQ(detail, "1.12.0");
  EXPECT_FALSE(SpeechEngine::load(SPEECH_ENGINE_OTHER_VERSION));
  kova::testkit::TempDir dir;
  EXPECT_EQ(SpeechEngine::try_load(dir.file("libnothing.so")).error(), EngineLoadError::NotOpened);

  // Model files that would do for the stand-in: refused with the library.
  for (const char* f :
       {"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) {
    vt::write_bytes(dir.path() / f, "model");
  }
  const Made made = make_all(dir.path(), SPEECH_ENGINE_OTHER_VERSION);
  EXPECT_EQ(made.vad, RecognitionError::Model);
  EXPECT_EQ(made.kws, RecognitionError::Model);
  EXPECT_EQ(made.asr, RecognitionError::Model);
}

// Every maker answers kind 0 on a missing folder, an incomplete one, and a
// folder of files that are no models (the library refuses them) without
// bringing the process down.
TEST(SherpaOnnxLibrary, MissingIncompleteOrWrongModelsAreKindZero) {
  REQUIRE_REAL_LIBRARY();
  struct Case {
    const char* name;
    std::vector<const char*> files;
  };
  const Case cases[] = {
      {"missing", {}},
      {"incomplete", {"tokens.txt", "encoder.onnx", "decoder.onnx"}},
      {"wrong files",
       {"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}},
      {"wrong final files",
       {"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx",
        "final-asr/encoder.int8.onnx", "final-asr/decoder.onnx", "final-asr/joiner.onnx",
        "final-asr/tokens.txt"}},
  };
  for (const Case& c : cases) {
    kova::testkit::TempDir dir;
    const fs::path models = c.files.empty() ? fs::path(dir.file("absent")) : dir.path();
    for (const char* f : c.files) {
      fs::create_directories((models / f).parent_path());
      vt::write_bytes(models / f, "model");
    }
    const Made made = make_all(models, REAL_SPEECH_ENGINE);
    EXPECT_EQ(made.vad, RecognitionError::Model) << c.name;
    EXPECT_EQ(made.kws, RecognitionError::Model) << c.name;
    EXPECT_EQ(made.asr, RecognitionError::Model) << c.name;
    EXPECT_EQ(made.streaming, RecognitionError::Model) << c.name;
  }
}

// The setup's Silero model: silence is silence, and Russian spoken by the
// espeak voice starts speech that ends after it.
TEST(SherpaOnnxLibrary, SileroHearsRussianSpeech) {
  REQUIRE_REAL_LIBRARY();
  std::error_code error;
  if (!fs::is_regular_file(fs::path(SILERO_VAD_DIR) / "silero_vad.onnx", error)) {
    GTEST_SKIP() << "no Silero model in " << SILERO_VAD_DIR;
  }
  auto vad = kova::voice::SileroVad::create({SILERO_VAD_DIR, 2, REAL_SPEECH_ENGINE});
  ASSERT_TRUE(vad);
  kova::testkit::TempDir dir;
  auto synth =
      kova::voice::DuzadezirSynthesizer::new_(vt::voice_bundle(dir.path(), DUZADEZIR_ESPEAK));
  ASSERT_TRUE(synth);
  std::vector<std::int16_t> at_24k;
  ASSERT_TRUE((*synth)->synthesize_streaming(
      "Кова, создай задачу купить хлеб на завтра", [&](kova::voice::SpeechChunk chunk) {
        for (const float s : chunk.samples) {
          at_24k.push_back(static_cast<std::int16_t>(std::clamp(s, -1.0F, 1.0F) * 32767.0F));
        }
        return true;
      }));
  auto resampler = kova::voice::LinearResampler::try_new(24000, 16000);
  ASSERT_TRUE(resampler);
  std::vector<std::int16_t> speech;
  resampler->resample(at_24k, speech);
  std::vector<std::int16_t> audio(16000, 0);  // a second of silence first
  audio.insert(audio.end(), speech.begin(), speech.end());
  audio.resize(audio.size() + 16000, 0);  // and after

  using kova::voice::VadEvent;
  std::size_t started = 0, ended = 0, first_start = 0;
  for (std::size_t at = 0; at + 160 <= audio.size(); at += 160) {
    const auto seen = (*vad)->observe(std::span(audio).subspan(at, 160));
    if (seen.event == VadEvent::Started && started++ == 0) first_start = at;
    if (seen.event == VadEvent::Ended) ++ended;
  }
  EXPECT_GE(started, 1U);
  EXPECT_GE(ended, 1U);
  EXPECT_GE(first_start, 16000U - 1600) << "no speech heard in the silence before it";
  EXPECT_EQ((*vad)->phase(), kova::voice::VadPhase::Silence);
}

}  // namespace sherpa_onnx_library_test
