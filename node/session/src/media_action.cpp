// The special members and equality of the media screens' actions, compiled
// here once instead of in every file that copies, moves or compares one.
#include "kova/session/media_action.h"

namespace kova::session::media_action {

KOVA_COMPILED_VARIANT_MEMBERS(MediaAction)

}  // namespace kova::session::media_action
