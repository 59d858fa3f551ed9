#include "kova/http/libssl.h"

#include <optional>

#include "kova/base/shared_library.h"

namespace kova::http::libssl {
namespace {

// The library the build takes its headers from (libssl-dev's).
constexpr const char* kSslLibrary = "libssl.so.3";

}  // namespace

const Functions* functions() noexcept {
  static const std::optional<Functions> loaded = KOVA_LOAD_FUNCTION_TABLE(
      Functions, kSslLibrary, base::SharedLibrary::Binding::Now, "", KOVA_LIBSSL_FUNCTIONS);
  return loaded ? &*loaded : nullptr;
}

}  // namespace kova::http::libssl
