// The charset step of the mail reader, shared by header words and bodies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova::integrations::mail {

// The bytes in `charset` as UTF-8, through an ICU converter that stops at
// the first byte the charset does not map; none for an unknown charset or
// such a byte.
[[nodiscard]] std::optional<std::string> mail_charset_to_utf8(std::string_view bytes,
                                                              std::string_view charset);

}  // namespace kova::integrations::mail
