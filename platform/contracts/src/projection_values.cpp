/*
 * Expands the envelope value macro for Projection inside kova::contracts.
 */
#include "envelope_values.h"

namespace kova::contracts {

KOVA_ENVELOPE_VALUE_SEMANTICS(Projection);

}  // namespace kova::contracts
