#include "kova/http/libcurl.h"

#include <dlfcn.h>

#include <optional>

namespace kova::http::libcurl {
namespace {

// The library the build links against (libcurl4-openssl-dev's).
constexpr const char* kCurlLibrary = "libcurl.so.4";

std::optional<Functions> load_functions() {
  void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  Functions functions{};
  bool complete = true;
#define KOVA_LIBCURL_LOAD(name)                                                                 \
  functions.name = reinterpret_cast<decltype(functions.name)>(::dlsym(library, "curl_" #name)); \
  complete = complete && functions.name != nullptr;
  KOVA_LIBCURL_FUNCTIONS(KOVA_LIBCURL_LOAD)
#undef KOVA_LIBCURL_LOAD
  if (!complete) {
    ::dlclose(library);
    return std::nullopt;
  }
  return functions;
}

}  // namespace

const Functions* functions() noexcept {
  // Loaded once; the library stays for the life of the process.
  static const std::optional<Functions> loaded = load_functions();
  return loaded ? &*loaded : nullptr;
}

}  // namespace kova::http::libcurl
