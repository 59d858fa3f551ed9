// Generating images, requests for features commands do not carry out, and
// searching the web.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "command_families.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/core/text.h"

namespace kova::core::commands {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

// Spelled in lower case, because they are matched against the lowered copy of the text.
constexpr std::array<std::string_view, 6> kImagePhrases = {"сгенерируй картинку",
                                                           "сгенерируй изображение",
                                                           "сгенерируйте картинку",
                                                           "сгенерируйте изображение",
                                                           "нарисуй",
                                                           "нарисуйте"};

// Plain beginnings: "кликни" also opens «кликните сюда».
constexpr std::array<std::string_view, 3> kMeetingSearchOpenings = {
    "найди во встречах", "поиск во встречах", "что говорили"};
constexpr std::array<std::string_view, 3> kMessengerOpenings = {
    "напиши в телеграм", "отправь в телеграм", "отправь сообщение"};
// "введи " and "набери " keep a trailing space, so "введите" does not match, while "кликни"
// without one also takes longer forms.
constexpr std::array<std::string_view, 4> kComputerControlOpenings = {"нажми на", "кликни",
                                                                      "введи ", "набери "};

// "найди в интернете" stands ahead of "найди", which begins it; were the bare verb to win, "в
// интернете" would end up in the query.
constexpr std::array<std::string_view, 8> kWebSearchPhrases = {"найди в интернете",
                                                               "поищи в интернете",
                                                               "search for",
                                                               "загугли",
                                                               "погугли",
                                                               "найди",
                                                               "поищи",
                                                               "поиск"};

// Compares bytes, so the caller must lower and trim `text` first. N lets lists of different
// lengths share this code.
template <std::size_t N>
bool opens_with_any(const std::array<std::string_view, N>& openings, std::string_view text) {
  for (const std::string_view opening : openings) {
    if (text.starts_with(opening)) return true;
  }
  return false;
}

// The trimmed rest when it has 1 to `max` characters.
std::optional<std::string_view> bounded_rest(std::string_view rest, std::size_t max) {
  const std::string_view trimmed = unicode::trim(rest);
  // Counts characters, not bytes. With max 5, "  кот " gives "кот" (3 characters in 6 bytes),
  // while "собака" has 6 and is refused.
  const std::uint64_t chars = utf8::count_up_to(trimmed, max);
  if (chars == 0 || chars > max) return std::nullopt;
  // Still a view into the caller's text, which is why the planners copy it into a std::string.
  return trimmed;
}

}  // namespace

// An empty optional means the text is no image command. A reply means the phrase matched but the
// prompt is empty or over the limit.
MaybeCommand plan_image(std::string_view text, std::string_view lower) {
  const std::optional<std::string_view> rest = strip_command_phrase(text, lower, kImagePhrases);
  if (!rest) return std::nullopt;
  const std::optional<std::string_view> prompt = bounded_rest(*rest, kImagePromptMaxChars);
  if (!prompt) return reply(ReplyKind::MissingImagePrompt);
  return Command{Command::GenerateImage{std::string(*prompt)}};
}

// Must be asked before plan_web_search: "найди во встречах" also begins with the web phrase
// "найди". The three lists share no beginnings, so their order here is free.
std::optional<UnsupportedFeature> classify_unsupported(std::string_view lower) {
  const std::string_view trimmed = unicode::trim(lower);
  if (opens_with_any(kMeetingSearchOpenings, trimmed)) return UnsupportedFeature::MeetingSearch;
  if (opens_with_any(kMessengerOpenings, trimmed)) return UnsupportedFeature::TelegramSend;
  if (opens_with_any(kComputerControlOpenings, trimmed)) {
    return UnsupportedFeature::ComputerControl;
  }
  return std::nullopt;
}

// Works like plan_image with its own phrases and limit: no match gives an empty optional, an empty
// or overlong query gives a reply.
MaybeCommand plan_web_search(std::string_view text, std::string_view lower) {
  const std::optional<std::string_view> rest = strip_command_phrase(text, lower, kWebSearchPhrases);
  if (!rest) return std::nullopt;
  const std::optional<std::string_view> query = bounded_rest(*rest, kSearchQueryMaxChars);
  if (!query) return reply(ReplyKind::MissingSearchQuery);
  return Command{Command::WebSearch{std::string(*query)}};
}

}  // namespace kova::core::commands
