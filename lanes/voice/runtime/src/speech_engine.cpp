#include "kova/voice/speech_engine.h"

#ifndef KOVA_SPEECH_ENGINE_LIBRARY
#define KOVA_SPEECH_ENGINE_LIBRARY "libkova_speech_engine.so"
#endif

namespace kova::voice {

std::filesystem::path SpeechEngine::default_path() {
  return KOVA_SPEECH_ENGINE_LIBRARY;
}

std::shared_ptr<const SpeechEngine> SpeechEngine::load(const std::filesystem::path& path) {
  const std::filesystem::path file = path.empty() ? default_path() : path;
  auto library = base::SharedLibrary::open(file.c_str(), base::SharedLibrary::Binding::Lazy);
  if (!library) return nullptr;
  std::shared_ptr<SpeechEngine> engine(new SpeechEngine(std::move(*library)));
  bool complete = true;
#define KOVA_SPEECH_ENGINE_BIND(name, result, args) \
  complete = engine->library_.take(#name, engine->api_.name) && complete;
  KSE_ENTRY_POINTS(KOVA_SPEECH_ENGINE_BIND)
#undef KOVA_SPEECH_ENGINE_BIND
  if (!complete) return nullptr;
  return engine;
}

SpeechEngine::~SpeechEngine() = default;

void samples_to_float(std::span<const std::int16_t> samples, std::vector<float>& out) {
  out.resize(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    out[i] = static_cast<float>(samples[i]) * 0.000030517578125F;
  }
}

}  // namespace kova::voice
