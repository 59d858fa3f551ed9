#include "kova/os/desktop/libpng.h"

#include <optional>

#include "kova/base/shared_library.h"

namespace kova::os::desktop::libpng {
namespace {

// The library the build takes its headers from (libpng-dev's).
constexpr const char* kPngLibrary = "libpng16.so.16";

}  // namespace

const Functions* functions() noexcept {
  static const std::optional<Functions> loaded = KOVA_LOAD_FUNCTION_TABLE(
      Functions, kPngLibrary, base::SharedLibrary::Binding::Now, "png_", KOVA_LIBPNG_FUNCTIONS);
  return loaded ? &*loaded : nullptr;
}

}  // namespace kova::os::desktop::libpng
