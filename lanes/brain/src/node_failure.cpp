/*
 * Gives each desktop error a fixed dotted text; the views point at string literals, so they never
 * dangle.
 */
#include "kova/brain/node_failure.h"

namespace kova::brain {

std::string_view code_text(DesktopError error) noexcept {
  switch (error) {
    case DesktopError::InvalidInput:
      return "desktop.invalid_input";
    case DesktopError::OperationInProgress:
      return "desktop.operation_in_progress";
    case DesktopError::StorageUnavailable:
      return "desktop.storage_unavailable";
    case DesktopError::NativeUnavailable:
      return "desktop.native_unavailable";
    case DesktopError::OperationFailed:
      return "desktop.operation_failed";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "desktop.operation_failed";
}

}  // namespace kova::brain
