#include "kova/os/glib.h"

#include <optional>

#include "kova/base/shared_library.h"

namespace kova::os::glib {
namespace {

// GIO's library, which brings GObject's and GLib's: every function is found
// through it (all three are in Debian's libglib2.0-0).
constexpr const char* kLibrary = "libgio-2.0.so.0";

std::optional<Functions> load_functions() {
  return KOVA_LOAD_FUNCTION_TABLE(Functions, kLibrary, base::SharedLibrary::Binding::Lazy, "",
                                  KOVA_GLIB_FUNCTIONS);
}

}  // namespace

const Functions* functions() noexcept {
  // Loaded once; the libraries stay for the life of the process.
  static const std::optional<Functions> loaded = load_functions();
  return loaded ? &*loaded : nullptr;
}

}  // namespace kova::os::glib
