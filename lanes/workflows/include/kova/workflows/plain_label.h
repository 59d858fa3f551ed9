// The node's plain label: a name a user or a step gives something that may
// end up on a command line, so nothing a shell would read specially.
#pragma once

#include <cstddef>
#include <string_view>

namespace kova::workflows {

inline constexpr std::size_t kPlainLabelMaxChars = 128;

// Trimmed, not empty, at most 128 characters, no control character and
// none of ; & | $ ` < > \ " '.
[[nodiscard]] bool plain_label(std::string_view text) noexcept;

}  // namespace kova::workflows
