/*
 * Expands the envelope value macro for Plan inside kova::contracts.
 */
#include "envelope_values.h"

namespace kova::contracts {

KOVA_ENVELOPE_VALUE_SEMANTICS(Plan);

}  // namespace kova::contracts
