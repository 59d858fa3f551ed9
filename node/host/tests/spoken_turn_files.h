// The files of a spoken turn in one process, for the spoken-request test and
// the voice turn benchmark: the stand-in recognition engines' model folder
// that hears one request, the environment that points the listening models
// at it, and a voice bundle around the espeak voice with what it says.
//
//   standin_listening_models(dir / "models", "Кова, создай задачу ...");
//   const UnadmittedListeningModels env(dir / "models");
//   const auto bundle = espeak_bundle(dir / "voice", DUZADEZIR_ESPEAK);
//   const std::vector<std::int16_t> request = spoken_samples(bundle, "Кова, ...");
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kova/testkit/scoped_env.h"
#include "kova/voice/duzadezir_synthesizer.h"
#include "kova/voice/testing/voice_files.h"

namespace kova::node_host::testing {

// The stand-in engines' model files in `dir`: 50 ms of loud audio makes
// `heard` the recognised text, a loud burst spots the wake word.
inline void standin_listening_models(const std::filesystem::path& dir, std::string_view heard) {
  std::filesystem::create_directories(dir);
  for (const char* f :
       {"silero_vad.onnx", "tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) {
    voice::testing::write_bytes(dir / f, "model");
  }
  voice::testing::write_bytes(dir / "standin.txt",
                              "text=" + std::string(heard) + "\nkeyword=conversation.kova\n");
  voice::testing::write_bytes(dir / "keywords.txt", "# wake words\nk o v a @conversation.kova\n");
}

// The unadmitted listening models of `dir` for the object's life: the
// variables every listener of the process resolves its models from.
class UnadmittedListeningModels {
 public:
  explicit UnadmittedListeningModels(const std::filesystem::path& dir)
      : allowed_("KOVA_MODELS_ALLOW_UNADMITTED", "1"),
        kws_("KOVA_VOICE_KWS_MODEL_DIR", dir.string()),
        keywords_("KOVA_VOICE_KEYWORDS_FILE", (dir / "keywords.txt").string()),
        asr_("KOVA_VOICE_ASR_MODEL_DIR", dir.string()),
        vad_("KOVA_VOICE_VAD_MODEL_DIR", dir.string()) {}

 private:
  testkit::ScopedEnv allowed_, kws_, keywords_, asr_, vad_;
};

// A speech bundle folder `dir` as the resident synthesiser loads it, whose
// synthesis library is `library` (the espeak voice).
inline std::filesystem::path espeak_bundle(const std::filesystem::path& dir,
                                           const std::filesystem::path& library) {
  std::filesystem::create_directories(dir);
  (void)voice::testing::voice_bundle(dir, library);
  std::error_code error;
  std::filesystem::create_symlink(library, dir / voice::kDuzadezirLibrary, error);
  return dir;
}

// `text` spoken by the voice of `bundle`, 16-bit at 24 kHz; empty when it
// could not be spoken.
inline std::vector<std::int16_t> spoken_samples(const std::filesystem::path& bundle,
                                                std::string_view text) {
  auto synth = voice::DuzadezirSynthesizer::new_(
      voice::testing::voice_bundle(bundle, bundle / voice::kDuzadezirLibrary));
  if (!synth) return {};
  std::vector<std::int16_t> samples;
  const auto spoken = (*synth)->synthesize_streaming(text, [&](voice::SpeechChunk chunk) {
    for (const float s : chunk.samples) {
      samples.push_back(static_cast<std::int16_t>(std::clamp(s, -1.0F, 1.0F) * 32767.0F));
    }
    return true;
  });
  if (!spoken) return {};
  return samples;
}

}  // namespace kova::node_host::testing
