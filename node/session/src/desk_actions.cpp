// The special members and equality of the desk screens' actions, compiled here once instead
// of in every file that copies, moves or compares one.
#include "kova/session/desk_actions.h"

namespace kova::session {

KOVA_COMPILED_VARIANT_MEMBERS(DeskAction)

}  // namespace kova::session
