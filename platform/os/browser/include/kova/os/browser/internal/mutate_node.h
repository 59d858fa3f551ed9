// The page-side function of the element actions ("click", "fill",
// "select"). It is a constant of this module, never taken from a page, a
// model or a renderer.
#pragma once

#include <string_view>

namespace kova::os::browser::internal {

// Called with the element as its receiver and (kind, value); answers
// "accepted", "rejected" or "unknown". It refuses only before any input
// (disabled, inert, read-only, password or file fields, the wrong element,
// hidden or covered elements, no such option); after input only a read-back
// that agrees is "accepted".
extern const std::string_view MUTATE_NODE_FUNCTION;

}  // namespace kova::os::browser::internal
