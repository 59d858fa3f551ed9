// The node's plain label: a short name a user or a step gives something
// (an application to open or quit, a window's application) that the node
// hands to the system, so nothing a shell would read specially.
#pragma once

#include <cstddef>
#include <string_view>

namespace kova::core {

inline constexpr std::size_t kPlainLabelMaxChars = 128;

// Not blank, trimmed of white space, valid UTF-8 of at most 128 characters,
// with no control character (U+0000..U+001F, U+007F..U+009F), no quote and
// none of | < > ^ % & ! / \.
[[nodiscard]] bool validate_plain_label(std::string_view text) noexcept;

}  // namespace kova::core
