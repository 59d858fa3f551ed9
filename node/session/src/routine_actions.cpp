// The special members and equality of the routines screens' actions, compiled here once instead
// of in every file that copies, moves or compares one.
#include "kova/session/routine_actions.h"

namespace kova::session {

KOVA_COMPILED_VARIANT_MEMBERS(RoutineAction)

}  // namespace kova::session
