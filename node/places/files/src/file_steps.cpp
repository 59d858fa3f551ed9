// The special members and equality of the files screens' steps, compiled
// here once instead of in every file that copies, moves or compares one.
#include "kova/place_files/file_steps.h"

namespace kova::place_files {

KOVA_COMPILED_VARIANT_MEMBERS(FileAction)

}  // namespace kova::place_files
