#include "kova/contracts/web_context.h"

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::contracts::web_context {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

char lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_lowered(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool holds_space_control_or_quote(std::string_view text) noexcept {
  for (const char32_t c : utf8::Scalars(text)) {
    if (unicode::is_white_space(c) || unicode::is_control(c) || c == U'"') return true;
  }
  return false;
}

}  // namespace

std::string_view validation_code(WebLinkError error) noexcept {
  switch (error) {
    case WebLinkError::Empty:
      return "web.link.empty";
    case WebLinkError::TooLong:
      return "web.link.too_long";
    case WebLinkError::SchemeNotAllowed:
      return "web.link.scheme_not_allowed";
    case WebLinkError::NotCanonical:
      return "web.link.not_canonical";
  }
  return "web.link.not_canonical";
}

std::string_view validation_code(WebQueryError /*error*/) noexcept {
  return "web.query.invalid";
}

std::expected<WebLink, WebLinkError> WebLink::try_new(std::string text) {
  if (unicode::is_blank(text)) return std::unexpected(WebLinkError::Empty);
  if (!unicode::is_trimmed(text)) return std::unexpected(WebLinkError::NotCanonical);
  if (utf8::count_up_to(text, kWebLinkMaxChars) > kWebLinkMaxChars) {
    return std::unexpected(WebLinkError::TooLong);
  }
  if (holds_space_control_or_quote(text)) return std::unexpected(WebLinkError::NotCanonical);
  if (!starts_with_lowered(text, "https://") && !starts_with_lowered(text, "http://")) {
    return std::unexpected(WebLinkError::SchemeNotAllowed);
  }
  // Lowering changes no byte offsets (ASCII only), so the first "//" is found
  // in the text as written.
  const std::size_t slashes = text.find("//");
  if (slashes + 2 >= text.size() || text[slashes + 2] == '/') {
    return std::unexpected(WebLinkError::NotCanonical);
  }
  return WebLink(std::move(text));
}

std::expected<WebQuery, WebQueryError> WebQuery::new_(std::string text) {
  if (text.empty() || !unicode::is_trimmed(text) ||
      utf8::count_up_to(text, kWebQueryMaxChars) > kWebQueryMaxChars ||
      unicode::contains_control(text)) {
    return std::unexpected(WebQueryError::Invalid);
  }
  return WebQuery(std::move(text));
}

}  // namespace kova::contracts::web_context
