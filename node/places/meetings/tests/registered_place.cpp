// The meetings' tests run the node with the place registered, as the
// daemon's composition root registers it, and with the desk, whose notes
// offer the review of the tasks they propose.
#include "kova/node_host/place.h"
#include "kova/place_desk/place.h"
#include "kova/place_meetings/place.h"

namespace registered_place {

const bool kRegistered = kova::node_host::register_place(kova::place_desk::module()) &&
                         kova::node_host::register_place(kova::place_meetings::module());

}  // namespace registered_place
