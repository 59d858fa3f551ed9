// The special members and equality of the task and day screens' buttons,
// compiled here once instead of in every file that copies, moves or compares one.
#include "kova/session/screen_action.h"

namespace kova::session {

KOVA_COMPILED_VARIANT_MEMBERS(ScreenAction)

}  // namespace kova::session
