// The copies, moves, destruction and comparison of a meeting action's
// alternatives, compiled here once for every file that uses them.
#include "kova/meetings/meeting_action.h"

namespace kova::meetings {

KOVA_COMPILED_VARIANT_MEMBERS_IN(MeetingAction, Kind)

}  // namespace kova::meetings
