/*
 * Holds the rules that decide whether a routine can be stored. link_rule and application_rule
 * check one text each and return it unchanged or with the reason for refusal. valid() applies them
 * to every step and adds the limits on name, step count and volume.
 */
#include "kova/routines/routine.h"

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::routines {
namespace {

namespace uc = kova::base::unicode;
namespace utf8 = kova::base::utf8;

// Walks the scalar values of valid UTF-8 text.
template <class F>
bool every_scalar(std::string_view text, F&& keep) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = utf8::decode(text, pos);
    // A zero length would leave pos where it is, so the walk ends here instead of looping forever.
    if (decoded.length == 0) break;
    if (!keep(decoded.scalar)) return false;
    pos += decoded.length;
  }
  return true;
}

bool lower_starts_with(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char ch = text[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != prefix[i]) return false;
  }
  return true;
}

constexpr std::u32string_view kApplicationForbidden = U"!\"%&'/<>\\^|";

}  // namespace

std::expected<std::string, LinkError> link_rule(std::string_view text) {
  if (uc::trim(text).empty()) return std::unexpected(LinkError::Empty);
  if (!uc::is_trimmed(text)) return std::unexpected(LinkError::Invalid);
  if (utf8::count(text) > kMaxLinkChars) return std::unexpected(LinkError::TooLong);
  const bool plain = every_scalar(text, [](char32_t ch) {
    return !uc::is_control(ch) && !uc::is_white_space(ch) && ch != U'"';
  });
  if (!plain) return std::unexpected(LinkError::Invalid);
  if (!lower_starts_with(text, "https://") && !lower_starts_with(text, "http://")) {
    return std::unexpected(LinkError::SchemeNotAllowed);
  }
  const std::string_view rest = text.substr(text.find("//") + 2);
  if (rest.empty() || rest.front() == '/') return std::unexpected(LinkError::Invalid);
  return std::string(text);
}

// Takes the same order of checks as link_rule, but spaces inside the name are allowed.
std::expected<std::string, ApplicationError> application_rule(std::string_view text) {
  if (uc::trim(text).empty()) return std::unexpected(ApplicationError::Empty);
  if (!uc::is_trimmed(text)) return std::unexpected(ApplicationError::Invalid);
  if (utf8::count(text) > kMaxApplicationChars) return std::unexpected(ApplicationError::TooLong);
  const bool plain = every_scalar(text, [](char32_t ch) {
    return !uc::is_control(ch) && kApplicationForbidden.find(ch) == std::u32string_view::npos;
  });
  if (!plain) return std::unexpected(ApplicationError::Invalid);
  return std::string(text);
}

bool valid(std::string_view name, std::span<const RoutineStep> steps) {
  // The name is limited in bytes, unlike links and application names: 120 bytes hold only 60
  // two-byte Cyrillic letters.
  if (name.empty() || !uc::is_trimmed(name) || name.size() > kMaxNameBytes) return false;
  if (steps.empty() || steps.size() > kMaxSteps) return false;
  for (const RoutineStep& step : steps) {
    if (const auto* app = std::get_if<RoutineStep::App>(&step.v)) {
      if (!application_rule(app->application)) return false;
    } else if (const auto* link = std::get_if<RoutineStep::Link>(&step.v)) {
      if (!link_rule(link->link)) return false;
    } else if (std::get<RoutineStep::Volume>(step.v).percent > kMaxVolume) {
      return false;
    }
  }
  return true;
}

}  // namespace kova::routines
