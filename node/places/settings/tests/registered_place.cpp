// The settings' tests run the node with the place registered, as the
// daemon's composition root registers it.
#include "kova/node_host/place.h"
#include "kova/place_settings/place.h"

namespace registered_place {

const bool kRegistered = kova::node_host::register_place(kova::place_settings::module());

}  // namespace registered_place
