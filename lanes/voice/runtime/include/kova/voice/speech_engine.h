// SpeechEngine: sherpa-onnx's C interface library, loaded at run time
// (kova/voice/sherpa_onnx_abi.h). Which file: the one a caller names, else
// KOVA_SPEECH_ENGINE_LIBRARY from the environment, else the build setting
// of that name, else the copy installed with the program (lib/kova beside
// the program's folder), else the copy scripts/setup keeps in the user's cache
// (~/.cache/kova-deps/sherpa-onnx-<version>/libsherpa-onnx-c-api.so), else
// "libsherpa-onnx-c-api.so" from the loader's search. A library is loaded
// once and kept for the rest of the process; it must report the version
// whose records the binding declares. Every load that fails, and the first
// that succeeds, is told on standard error with the file it tried.
// Without the library, the recognisers, the spotter and the detector
// cannot be made and their models count as not found.
//
//   auto engine = SpeechEngine::load();                 // or load(path) in tests
//   if (!engine) ...                                    // not found
//   auto* vad = engine->api().SherpaOnnxCreateVoiceActivityDetector(&config, 30);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kova/voice/sherpa_onnx_abi.h"

namespace kova::voice {

struct SpeechEngineApi {
#define KOVA_SPEECH_ENGINE_MEMBER(name, result, args) result(*name) args = nullptr;
  SHERPA_ONNX_ENTRY_POINTS(KOVA_SPEECH_ENGINE_MEMBER)
#undef KOVA_SPEECH_ENGINE_MEMBER
};

// Why a library was not taken.
enum class EngineLoadError : std::uint8_t {
  NotOpened,       // the loader could not open it
  MissingSymbol,   // it lacks an entry point of the binding
  VersionMismatch  // it reports another version than the binding's
};

class SpeechEngine {
 public:
  // The library at `path` (default_path() when empty), loaded once per
  // file; nothing when it cannot be taken (told on standard error).
  [[nodiscard]] static std::shared_ptr<const SpeechEngine> load(
      const std::filesystem::path& path = {});
  // As load, with the reason of a failure and the loader's message in
  // `detail`; nothing is written.
  [[nodiscard]] static std::expected<std::shared_ptr<const SpeechEngine>, EngineLoadError> try_load(
      const std::filesystem::path& path, std::string* detail = nullptr);
  // The file load() takes when none is named.
  [[nodiscard]] static std::filesystem::path default_path();

  SpeechEngine(const SpeechEngine&) = delete;
  SpeechEngine& operator=(const SpeechEngine&) = delete;

  [[nodiscard]] const SpeechEngineApi& api() const noexcept { return api_; }
  // The version the library reports.
  [[nodiscard]] const std::string& version() const noexcept { return version_; }
  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  SpeechEngine() = default;
  SpeechEngineApi api_;
  std::string version_;
  std::filesystem::path path_;
};

// Runs one of the library's creation calls. This version lets C++
// exceptions out of some (ONNX Runtime's, for a model file it cannot read);
// they stop here and count as no object, as the interface documents.
template <class Create>
[[nodiscard]] auto create_or_null(Create&& create) noexcept -> decltype(create()) {
  try {
    return create();
  } catch (...) {
    return nullptr;
  }
}

// Signed 16-bit samples as the engine takes them (s / 32768), into `out`.
void samples_to_float(std::span<const std::int16_t> samples, std::vector<float>& out);

}  // namespace kova::voice
