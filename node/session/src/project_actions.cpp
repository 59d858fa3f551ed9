// The special members and equality of the project screens' actions, compiled here once instead
// of in every file that copies, moves or compares one.
#include "kova/session/project_actions.h"

namespace kova::session {

KOVA_COMPILED_VARIANT_MEMBERS(ProjectActionKind)

}  // namespace kova::session
