#include "kova/http/libcurl.h"

#include <optional>

#include "kova/base/shared_library.h"

namespace kova::http::libcurl {
namespace {

// The library the build links against (libcurl4-openssl-dev's).
constexpr const char* kCurlLibrary = "libcurl.so.4";

std::optional<Functions> load_functions() {
  return KOVA_LOAD_FUNCTION_TABLE(Functions, kCurlLibrary, base::SharedLibrary::Binding::Now,
                                  "curl_", KOVA_LIBCURL_FUNCTIONS);
}

}  // namespace

const Functions* functions() noexcept {
  // Loaded once; the library stays for the life of the process.
  static const std::optional<Functions> loaded = load_functions();
  return loaded ? &*loaded : nullptr;
}

}  // namespace kova::http::libcurl
