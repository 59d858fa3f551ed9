#include "kova/core/voice_settings.h"

#include <array>
#include <span>
#include <string>
#include <utility>

#include "command_families.h"
#include "kova/base/utf8.h"
#include "kova/core/text.h"

namespace kova::core {
namespace {

namespace utf8 = base::utf8;

// Whether the characters `w` are one edit from `t`: as many that differ in
// at most one place, or one fewer that leaving out one of `t` gives.
bool near_scalars(std::span<const char32_t> w, std::span<const char32_t> t) noexcept {
  if (w.size() == t.size()) {
    std::size_t differences = 0;
    for (std::size_t i = 0; i < w.size(); ++i) differences += w[i] != t[i] ? 1 : 0;
    return differences <= 1;
  }
  if (w.size() + 1 == t.size()) {
    for (std::size_t skip = 0; skip < t.size(); ++skip) {
      bool same = true;
      for (std::size_t i = 0; i < w.size() && same; ++i) same = w[i] == t[i < skip ? i : i + 1];
      if (same) return true;
    }
  }
  return false;
}

std::u32string scalars_of(std::string_view text) {
  std::u32string out;
  for (const char32_t c : utf8::Scalars(text)) out.push_back(c);
  return out;
}

}  // namespace

bool is_near_word(std::string_view word, std::string_view target) {
  const std::size_t target_chars = char_count(target);
  // Three characters take three bytes at least, and as many as the target
  // four bytes each at most.
  if (word.size() < 3 || word.size() > 4 * target_chars) return false;
  // Counted no further than one past the target: a longer word is no nearer.
  const std::size_t word_chars = utf8::count_up_to(word, target_chars);
  if (word_chars < 3 || word_chars > target_chars) return false;
  // The wake words are a few characters long: their scalars fit on the
  // stack.
  constexpr std::size_t kShort = 16;
  if (target_chars > kShort) return near_scalars(scalars_of(word), scalars_of(target));
  std::array<char32_t, kShort> w{};
  std::array<char32_t, kShort> t{};
  std::size_t w_size = 0;
  std::size_t t_size = 0;
  for (const char32_t c : utf8::Scalars(word)) w[w_size++] = c;
  for (const char32_t c : utf8::Scalars(target)) t[t_size++] = c;
  return near_scalars(std::span(w).first(w_size), std::span(t).first(t_size));
}

std::string_view map_to_utterance(std::string_view text, std::string_view lower, std::size_t from,
                                  std::size_t to) noexcept {
  const LowerRangeOffsets range = map_lower_offsets(text, lower, from, to);
  return text.substr(range.begin, range.end - range.begin);
}

std::optional<std::string> take_command_after_wake(std::string_view utterance) {
  const LowerCaseCopy copy(utterance);
  std::optional<detail::CutCommand> command = commands::take_command_uncopied(copy);
  if (!command) return std::nullopt;
  return std::move(command->text).take();
}

}  // namespace kova::core
