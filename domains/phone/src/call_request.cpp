#include "kova/phone/call_request.h"

#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::phone::call_request {

namespace cp = contracts::phone;
namespace uni = base::unicode;

namespace {

// The scalar lower-cased where that keeps its UTF-8 length: ASCII and the
// Russian letters, which are all the request words need.
char32_t lower_call_scalar(char32_t c) noexcept {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;  // А..Я
  if (c == 0x0401) return 0x0451;                   // Ё
  return c;
}

// Whether `text` starts with the lower-case `word`, whatever the case of
// the text's letters.
bool starts_with_call_word(std::string_view text, std::string_view word) {
  std::size_t at = 0;
  std::size_t in_word = 0;
  while (in_word < word.size()) {
    if (at >= text.size()) return false;
    const auto got = base::utf8::decode(text, at);
    const auto want = base::utf8::decode(word, in_word);
    if (got.length != want.length || lower_call_scalar(got.scalar) != want.scalar) return false;
    at += got.length;
    in_word += want.length;
  }
  return true;
}

bool take_call_word(std::string_view& rest, std::string_view word) {
  if (!starts_with_call_word(rest, word)) return false;
  rest = uni::trim(rest.substr(word.size()));
  return true;
}

bool is_number_byte(char c) noexcept {
  return (c >= '0' && c <= '9') || c == ' ' || c == '(' || c == ')' || c == '+' || c == '-';
}

// Punctuation between the number and the mission.
bool is_call_separator(char32_t c) noexcept {
  return uni::is_white_space(c) || c == '!' || c == ',' || c == '.' || c == ':' || c == ';' ||
         c == '?' || c == 0x2026 || c == 0x2014;
}

bool has_letter_or_digit(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto d = base::utf8::decode(text, at);
    if (uni::is_alphabetic(d.scalar) || uni::is_numeric(d.scalar)) return true;
    at += d.length;
  }
  return false;
}

// No request to find the phone has more words than this, and none of its
// words has more bytes than this.
constexpr std::size_t kFindRequestWords = 7;
constexpr std::size_t kFindRequestWordBytes = 20;

// The words of `text` lower-cased, split at white space and punctuation; up
// to one more than a request to find the phone has, and each word cut one
// byte past the longest of its words, so that a long text is never copied.
std::vector<std::string> find_request_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t at = 0; at < text.size() && words.size() <= kFindRequestWords;) {
    const auto d = base::utf8::decode(text, at);
    at += d.length;
    if (is_call_separator(d.scalar) || d.scalar == '-' || d.scalar == ';') {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
      continue;
    }
    if (word.size() <= kFindRequestWordBytes) base::utf8::append(word, lower_call_scalar(d.scalar));
  }
  if (!word.empty() && words.size() <= kFindRequestWords) words.push_back(std::move(word));
  return words;
}

constexpr std::array<std::string_view, 4> kFindVerbs = {"найди", "найти", "поищи", "где"};
constexpr std::array<std::string_view, 4> kPhoneNouns = {"телефон", "смартфон", "мобильник",
                                                         "мобильный"};

bool find_word_among(std::string_view word, std::span<const std::string_view> among) {
  for (const std::string_view w : among) {
    if (word == w) return true;
  }
  return false;
}

}  // namespace

bool asks_to_find_phone(std::string_view text) {
  std::vector<std::string> words = find_request_words(text);
  std::span<const std::string> rest(words);
  if (!rest.empty() && rest.front() == "кова") rest = rest.subspan(1);
  if (!rest.empty() && rest.front() == "пожалуйста") rest = rest.subspan(1);
  if (!rest.empty() && rest.back() == "пожалуйста") rest = rest.first(rest.size() - 1);
  if (rest.size() >= 2 && rest[0] == "помоги" && rest[1] == "найти") rest = rest.subspan(1);
  if (rest.empty() || !find_word_among(rest.front(), kFindVerbs)) return false;
  rest = rest.subspan(1);
  if (!rest.empty() && rest.front() == "мой") rest = rest.subspan(1);
  return rest.size() == 1 && find_word_among(rest.front(), kPhoneNouns);
}

std::optional<ParsedCallRequest> parse(std::string_view text) {
  std::string_view rest = uni::trim(text);
  if (!take_call_word(rest, "позвони ") && !take_call_word(rest, "набери ")) return std::nullopt;

  bool by_itself = take_call_word(rest, "самостоятельно ");
  by_itself = take_call_word(rest, "сам ") || by_itself;
  take_call_word(rest, "по номеру ");

  std::size_t run = 0;
  while (run < rest.size() && is_number_byte(rest[run])) ++run;
  auto number = cp::PhoneNumber::try_new(std::string(uni::trim(rest.substr(0, run))));
  if (!number) return std::nullopt;
  rest = rest.substr(run);

  while (!rest.empty()) {
    const auto d = base::utf8::decode(rest, 0);
    if (!is_call_separator(d.scalar)) break;
    rest.remove_prefix(d.length);
  }
  bool conjunction = false;
  if (rest.size() >= 2 && starts_with_call_word(rest, "и") &&
      (rest.size() == 2 || rest[2] == ' ')) {
    rest = uni::trim(rest.substr(2));
    conjunction = true;
  }

  if (!has_letter_or_digit(rest)) {
    if (by_itself || conjunction) return std::nullopt;
    return ParsedCallRequest{.number = std::move(*number), .mission = std::nullopt};
  }
  auto mission = cp::PhoneStoreTitle::try_new(std::string(rest));
  if (!mission) return std::nullopt;
  return ParsedCallRequest{.number = std::move(*number), .mission = std::move(*mission)};
}

}  // namespace kova::phone::call_request
