/*
 * Gives ObservedEntity its envelope value semantics through one macro use.
 */
#include "envelope_values.h"

namespace kova::contracts {

KOVA_ENVELOPE_VALUE_SEMANTICS(ObservedEntity);

}  // namespace kova::contracts
