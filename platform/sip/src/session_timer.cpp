#include "kova/sip/session_timer.h"

#include "kova/base/ascii.h"
#include "sip_text.h"

namespace kova::sip {

std::optional<SessionExpires> parse_session_expires(std::string_view value) {
  const std::string_view text = text::trim(value);
  std::size_t digits = 0;
  std::uint64_t interval = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    interval = interval * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    if (interval > UINT32_MAX) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  SessionExpires out{static_cast<std::uint32_t>(interval), Refresher::Unspecified};
  text::for_each_piece(text.substr(digits), ';', [&](std::string_view piece) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return;
    if (!base::iequals_ascii(text::trim(piece.substr(0, eq)), "refresher")) return;
    const std::string_view who = text::trim(piece.substr(eq + 1));
    if (base::iequals_ascii(who, "uac")) out.refresher = Refresher::Uac;
    if (base::iequals_ascii(who, "uas")) out.refresher = Refresher::Uas;
  });
  return out;
}

}  // namespace kova::sip
