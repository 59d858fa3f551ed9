/*
 * Finds the sherpa-onnx shared library, binds its entry points into a table and shares one engine
 * per path across the process. load() is the reporting wrapper around try_load(), which does the
 * work under a single lock and remembers successes. An engine is handed out after every symbol has
 * been bound and the version matches the one this program was built for. The sample conversion at
 * the end prepares 16-bit audio for float input.
 */
#include "kova/voice/speech_engine.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "kova/base/program_files.h"
#include "kova/base/shared_library.h"

#ifndef KOVA_SPEECH_ENGINE_LIBRARY
#define KOVA_SPEECH_ENGINE_LIBRARY ""
#endif

namespace kova::voice {
namespace {

constexpr const char* kLibraryName = "libsherpa-onnx-c-api.so";

// The map's own reference keeps each engine alive after its users have gone. Keys are paths as
// spelled, so two spellings of one file are two entries.
struct LoadedEngines {
  std::mutex lock;
  std::map<std::filesystem::path, std::shared_ptr<const SpeechEngine>> by_path;
};

LoadedEngines& loaded_engines() {
  static LoadedEngines* const engines = new LoadedEngines();  // lives as long as the process
  return *engines;
}

// A variable that is set but empty counts as unset.
const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

const char* load_error_text(EngineLoadError error) {
  switch (error) {
    case EngineLoadError::NotOpened:
      return "cannot be opened";
    case EngineLoadError::MissingSymbol:
      return "lacks an entry point";
    case EngineLoadError::VersionMismatch:
      break;
  }
  return "is of another version than " KOVA_SHERPA_ONNX_VERSION;
}

}  // namespace

// The first source that answers wins: the environment, the build's setting, the installed copy,
// then the user's cache. A path named by the environment or the build is returned unchecked, so a
// wrong one fails at load time and does not fall through to the next source.
std::filesystem::path SpeechEngine::default_path() {
  if (const char* named = non_empty_env("KOVA_SPEECH_ENGINE_LIBRARY")) return named;
  if (*KOVA_SPEECH_ENGINE_LIBRARY != '\0') return KOVA_SPEECH_ENGINE_LIBRARY;
  // The copy installed with the program, in lib/kova beside its folder.
  if (auto installed = base::installed_file(base::Installed::Modules, kLibraryName)) {
    return *std::move(installed);
  }
  std::filesystem::path cache;
  if (const char* xdg = non_empty_env("XDG_CACHE_HOME")) {
    cache = xdg;
  } else if (const char* home = non_empty_env("HOME")) {
    cache = std::filesystem::path(home) / ".cache";
  }
  if (!cache.empty()) {
    auto kept = cache / "kova-deps" / ("sherpa-onnx-" KOVA_SHERPA_ONNX_VERSION) / kLibraryName;
    std::error_code error;
    if (std::filesystem::is_regular_file(kept, error)) return kept;
  }
  // A bare name without a slash leaves the search to the dynamic loader.
  return kLibraryName;
}

std::expected<std::shared_ptr<const SpeechEngine>, EngineLoadError> SpeechEngine::try_load(
    const std::filesystem::path& path, std::string* detail) {
  const std::filesystem::path file = path.empty() ? default_path() : path;
  LoadedEngines& engines = loaded_engines();
  // Held through the whole load, so two threads asking for the same path cannot both load it; the
  // second finds the first one's entry. Failures are not stored, and a later call tries again.
  const std::lock_guard lock(engines.lock);
  if (auto found = engines.by_path.find(file); found != engines.by_path.end()) {
    return found->second;
  }
  auto library = base::SharedLibrary::open(file.c_str(), base::SharedLibrary::Binding::Lazy);
  if (!library) {
    if (detail != nullptr) {
      // Read straight after the failed open, since another loader call could replace the message.
      // It may be null, which a std::string cannot be assigned from.
      const char* why = ::dlerror();
      *detail = why != nullptr ? why : "";
    }
    return std::unexpected(EngineLoadError::NotOpened);
  }
  std::shared_ptr<SpeechEngine> engine(new SpeechEngine());
  // take() stands to the left of && so that it runs for every entry point, even after one was
  // missing.
  bool complete = true;
#define KOVA_SPEECH_ENGINE_BIND(name, result, args) \
  complete = library->take(#name, engine->api_.name) && complete;
  SHERPA_ONNX_ENTRY_POINTS(KOVA_SPEECH_ENGINE_BIND)
#undef KOVA_SPEECH_ENGINE_BIND
  if (!complete) return std::unexpected(EngineLoadError::MissingSymbol);
  // Must follow the symbol check, because the call goes through the table just filled.
  const char* version = engine->api_.SherpaOnnxGetVersionStr();
  engine->version_ = version != nullptr ? version : "";
  if (detail != nullptr) *detail = engine->version_;
  if (engine->version_ != KOVA_SHERPA_ONNX_VERSION) {
    return std::unexpected(EngineLoadError::VersionMismatch);
  }
  // Its functions stay valid for the rest of the process: the library is
  // never closed (its own threads and static state outlive any one user).
  library->keep();
  engine->path_ = file;
  engines.by_path.emplace(file, engine);
  return engine;
}

std::shared_ptr<const SpeechEngine> SpeechEngine::load(const std::filesystem::path& path) {
  // Resolved here as well, so that the messages name the actual file and not an empty path.
  const std::filesystem::path file = path.empty() ? default_path() : path;
  std::string detail;
  auto engine = try_load(file, &detail);
  if (!engine) {
    std::fprintf(stderr, "kova: speech recognition library %s %s (%s)\n", file.c_str(),
                 load_error_text(engine.error()), detail.c_str());
    return nullptr;
  }
  // One success line per process, whichever path loads first; failures are printed each time.
  static std::once_flag told;
  std::call_once(told, [&] {
    std::fprintf(stderr, "kova: speech recognition library %s: sherpa-onnx %s\n", file.c_str(),
                 (*engine)->version().c_str());
  });
  return *std::move(engine);
}

// The factor is 1/32768, so -32768 becomes -1.0 and 32767 just under 1.0. The caller's vector is
// resized, which lets it be reused from block to block.
void samples_to_float(std::span<const std::int16_t> samples, std::vector<float>& out) {
  out.resize(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    out[i] = static_cast<float>(samples[i]) * 0.000030517578125F;
  }
}

}  // namespace kova::voice
