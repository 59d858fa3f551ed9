#include "eds_library.h"

#include <optional>

#include "kova/base/shared_library.h"
#include "kova/os/glib.h"

namespace kova::os::calendar::eds {
namespace {

// The library the build links its headers against (libecal-2.0-dev's); its
// own dependencies bring libedataserver and libical-glib, whose functions
// are found through it.
constexpr const char* kCalendarLibrary = "libecal-2.0.so.2";

std::optional<Functions> load_functions() {
  return KOVA_LOAD_FUNCTION_TABLE(Functions, kCalendarLibrary, base::SharedLibrary::Binding::Lazy,
                                  "", KOVA_EDS_FUNCTIONS);
}

}  // namespace

const Functions* functions() noexcept {
  // Loaded once; the libraries stay for the life of the process. The store
  // calls GLib's functions beside these, through their own binding.
  static const std::optional<Functions> loaded = glib::loaded() ? load_functions() : std::nullopt;
  return loaded ? &*loaded : nullptr;
}

}  // namespace kova::os::calendar::eds
