#include "eds_library.h"

#include <optional>

#include "kova/base/shared_library.h"

namespace kova::os::calendar::eds {
namespace {

// The library the build links its headers against (libecal-2.0-dev's); its
// own dependencies bring libedataserver and libical-glib, whose functions
// are found through it.
constexpr const char* kCalendarLibrary = "libecal-2.0.so.2";

std::optional<Functions> load_functions() {
  return base::load_functions<Functions>(
      kCalendarLibrary, base::SharedLibrary::Binding::Lazy,
      [](const base::SharedLibrary& library, Functions& functions) {
        bool complete = true;
#define KOVA_EDS_LOAD(name) complete = library.take(#name, functions.name) && complete;
        KOVA_EDS_FUNCTIONS(KOVA_EDS_LOAD)
#undef KOVA_EDS_LOAD
        return complete;
      });
}

}  // namespace

const Functions* functions() noexcept {
  // Loaded once; the libraries stay for the life of the process.
  static const std::optional<Functions> loaded = load_functions();
  return loaded ? &*loaded : nullptr;
}

}  // namespace kova::os::calendar::eds
