// The web's value texts: a link the assistant may open or navigate to, and
// the text of a web search.
//
//   auto link = web_context::WebLink::try_new("https://ya.ru/");
//   if (!link) return display(link.error());   // "web.link.scheme_not_allowed", ...
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "kova/contracts/validated_text.h"

namespace kova::contracts::web_context {

enum class WebLinkError : std::uint8_t { Empty, TooLong, SchemeNotAllowed, NotCanonical };
enum class WebQueryError : std::uint8_t { Invalid };

[[nodiscard]] std::string_view validation_code(WebLinkError error) noexcept;
[[nodiscard]] std::string_view validation_code(WebQueryError error) noexcept;

inline constexpr std::uint32_t kWebLinkMaxChars = 2048;
inline constexpr std::uint32_t kWebQueryMaxChars = 512;

// An http or https link: trimmed, at most 2048 characters, without white
// space, control characters or '"', and with a host after "//". Kept exactly
// as written (a capitalised scheme stays capitalised).
KOVA_VALIDATED_TEXT(WebLink, WebLinkError);

// The text of a web search: trimmed, 1 to 512 characters, no control
// character.
class WebQuery {
 public:
  [[nodiscard]] static std::expected<WebQuery, WebQueryError> new_(std::string text);
  // The same rule under the name the JSON readers look for.
  [[nodiscard]] static std::expected<WebQuery, WebQueryError> try_new(std::string text) {
    return new_(std::move(text));
  }
  [[nodiscard]] const std::string& str() const noexcept { return text_; }
  friend bool operator==(const WebQuery&, const WebQuery&) = default;

 private:
  explicit WebQuery(std::string text) noexcept : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace kova::contracts::web_context
