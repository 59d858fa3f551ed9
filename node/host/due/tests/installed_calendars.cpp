// The due watch's tests read the system calendar through the node host, as
// the daemon does once its runtimes are installed.
#include "kova/node_calendar/install.h"

namespace installed_calendars {

const bool kInstalled = [] { return kova::node_calendar::install(); }();

}  // namespace installed_calendars
