// Reading the text that system tools print: lines and small numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::vpn_native::tool_text {

// The pieces of `text` between line feeds, a carriage return right before a
// line feed dropped; a last piece without a line feed counts.
[[nodiscard]] std::vector<std::string_view> lines_of(std::string_view text);

// A decimal number of 0 to `max`: digits only, at most one leading "+".
[[nodiscard]] std::optional<std::uint32_t> read_decimal(std::string_view text, std::uint32_t max);

}  // namespace kova::vpn_native::tool_text
