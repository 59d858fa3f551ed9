// The special members and equality of the code screens' actions, compiled here once instead
// of in every file that copies, moves or compares one.
#include "kova/session/code_actions.h"

namespace kova::session {

KOVA_COMPILED_VARIANT_MEMBERS(CodeAction)

}  // namespace kova::session
