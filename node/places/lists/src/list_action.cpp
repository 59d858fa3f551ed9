// The special members and equality of the lists screens' steps, compiled
// here once instead of in every file that copies, moves or compares one.
#include "kova/place_lists/list_action.h"

namespace kova::place_lists {

KOVA_COMPILED_VARIANT_MEMBERS(ListAction)

}  // namespace kova::place_lists
