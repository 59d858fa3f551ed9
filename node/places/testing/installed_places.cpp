// The tests that run the node run it as the daemon does: with every place
// of this build registered, in the composition root's order, before any
// node is assembled.
#include "kova/places/install_places.h"

namespace installed_places {

const bool kInstalled = [] {
  kova::places::install_places();
  return true;
}();

}  // namespace installed_places
