#include "kova/http/libcurl.h"

#include <optional>

#include "kova/base/shared_library.h"

namespace kova::http::libcurl {
namespace {

// The library the build links against (libcurl4-openssl-dev's).
constexpr const char* kCurlLibrary = "libcurl.so.4";

std::optional<Functions> load_functions() {
  return base::load_functions<Functions>(
      kCurlLibrary, base::SharedLibrary::Binding::Now,
      [](const base::SharedLibrary& library, Functions& functions) {
        bool complete = true;
#define KOVA_LIBCURL_LOAD(name) complete = library.take("curl_" #name, functions.name) && complete;
        KOVA_LIBCURL_FUNCTIONS(KOVA_LIBCURL_LOAD)
#undef KOVA_LIBCURL_LOAD
        return complete;
      });
}

}  // namespace

const Functions* functions() noexcept {
  // Loaded once; the library stays for the life of the process.
  static const std::optional<Functions> loaded = load_functions();
  return loaded ? &*loaded : nullptr;
}

}  // namespace kova::http::libcurl
