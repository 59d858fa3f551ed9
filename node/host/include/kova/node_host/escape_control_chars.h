// A text made safe to stand quoted inside one line: every control
// character (U+0000..U+001F, U+007F..U+009F) written as a visible escape,
// \t, \n and \r for tab, line feed and carriage return, \u{hex} for the
// others; every other character, and bytes that are not UTF-8, as they are.
//
//   std::string line = "«" + escape_control_chars(goal) + "»";
#pragma once

#include <string>
#include <string_view>

namespace kova::node_host {

[[nodiscard]] std::string escape_control_chars(std::string_view text);

}  // namespace kova::node_host
