// The special members and equality of the action variants, compiled here
// once instead of in every file that copies, moves or compares an action.
#include "kova/session/session_action.h"

#include "kova/session/screen_action.h"

namespace kova::session {

KOVA_COMPILED_VARIANT_MEMBERS(WorkAction)
KOVA_COMPILED_VARIANT_MEMBERS(DeviceAction)
KOVA_COMPILED_VARIANT_MEMBERS(DeskAction)
KOVA_COMPILED_VARIANT_MEMBERS(RoutineAction)
KOVA_COMPILED_VARIANT_MEMBERS(CodeAction)
KOVA_COMPILED_VARIANT_MEMBERS(ProjectActionKind)
KOVA_COMPILED_VARIANT_MEMBERS(SessionAction)
KOVA_COMPILED_VARIANT_MEMBERS(ScreenAction)

namespace media_action {
KOVA_COMPILED_VARIANT_MEMBERS(MediaAction)
}  // namespace media_action

}  // namespace kova::session
