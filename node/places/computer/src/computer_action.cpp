// The special members and equality of the computer screens' steps, compiled
// here once instead of in every file that copies, moves or compares one.
#include "kova/place_computer/computer_action.h"

namespace kova::place_computer {

KOVA_COMPILED_VARIANT_MEMBERS(ComputerAction)

}  // namespace kova::place_computer
