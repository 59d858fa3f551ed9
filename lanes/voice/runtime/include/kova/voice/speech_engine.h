// SpeechEngine: the speech recognition library loaded at run time
// (kova/voice/speech_engine_abi.h). Its path is the build setting
// KOVA_SPEECH_ENGINE_LIBRARY unless a caller names another; without the
// library, the recognisers, the spotter and the detector cannot be made
// and their models count as not found.
//
//   auto engine = SpeechEngine::load();                 // or load(path) in tests
//   if (!engine) ...                                    // not found
//   auto* vad = engine->api().kse_create_vad(&config, 30);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kova/base/shared_library.h"
#include "kova/voice/speech_engine_abi.h"

namespace kova::voice {

struct SpeechEngineApi {
#define KOVA_SPEECH_ENGINE_MEMBER(name, result, args) result(*name) args = nullptr;
  KSE_ENTRY_POINTS(KOVA_SPEECH_ENGINE_MEMBER)
#undef KOVA_SPEECH_ENGINE_MEMBER
};

class SpeechEngine {
 public:
  // The library at `path` (the build setting when empty), with every entry
  // point; nothing when it cannot be opened or lacks one.
  [[nodiscard]] static std::shared_ptr<const SpeechEngine> load(
      const std::filesystem::path& path = {});
  // The library's path from the build.
  [[nodiscard]] static std::filesystem::path default_path();

  ~SpeechEngine();
  SpeechEngine(const SpeechEngine&) = delete;
  SpeechEngine& operator=(const SpeechEngine&) = delete;

  [[nodiscard]] const SpeechEngineApi& api() const noexcept { return api_; }

 private:
  explicit SpeechEngine(base::SharedLibrary library) : library_(std::move(library)) {}
  base::SharedLibrary library_;
  SpeechEngineApi api_;
};

// Signed 16-bit samples as the engine takes them (s / 32768), into `out`.
void samples_to_float(std::span<const std::int16_t> samples, std::vector<float>& out);

}  // namespace kova::voice
