// The copies, moves, destruction and comparison of a planned command's
// alternatives, compiled here once for every file that uses them.
#include "kova/core/command.h"

namespace kova::core {

KOVA_COMPILED_VARIANT_MEMBERS_IN(PlannedCommand, Kind)

}  // namespace kova::core
