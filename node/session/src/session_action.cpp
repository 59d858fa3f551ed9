// The special members and equality of the session's actions, compiled here once instead
// of in every file that copies, moves or compares one.
#include "kova/session/session_action.h"

namespace kova::session {

KOVA_COMPILED_VARIANT_MEMBERS(SessionAction)
KOVA_COMPILED_VARIANT_MEMBERS(WorkAction)
KOVA_COMPILED_VARIANT_MEMBERS(DeviceAction)

}  // namespace kova::session
