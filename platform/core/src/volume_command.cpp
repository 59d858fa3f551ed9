/*
 * Reads a spoken Russian volume request and turns it into a level from 0 to 100, or nothing when
 * the text is no such request. parse_volume lower-cases the text once and passes that copy through
 * the tests in a fixed order: mention, mute, digits, level word, then a step from the current
 * level. The first test that applies decides, so their order is part of the behaviour.
 */
#include "kova/core/volume_command.h"

#include <algorithm>
#include <array>
#include <string>

#include "kova/core/text.h"

namespace kova::core {
namespace {

constexpr std::uint8_t kMaxLevel = 100;
constexpr int kStep = 15;
// Bounds the value to 999, which fits the 16 bits of first_number's result.
constexpr std::size_t kMaxDigits = 3;

// Every test below is a plain substring test on the lower-cased text: no
// word boundaries.
constexpr std::array<std::string_view, 4> kMentions = {"громкост", "звук", "тише", "громче"};
// "без звука" contains "звук", so it passes the mention test by itself; "выключи" needs a mention
// elsewhere in the text.
constexpr std::array<std::string_view, 3> kMute = {"выключи", "отключи", "без звука"};
constexpr std::string_view kQuieter = "тише";
constexpr std::string_view kLouder = "громче";

struct LevelWord {
  std::string_view word;
  std::uint8_t level;
};

// Tried in order, the first contained word wins: "девяносто" comes before
// "сто" and "восемьдесят" before "семьдесят", which are parts of them.
constexpr std::array<LevelWord, 14> kLevelWords = {{
    {"ноль", 0},
    {"десять", 10},
    {"двадцать", 20},
    {"тридцать", 30},
    {"сорок", 40},
    {"пятьдесят", 50},
    {"шестьдесят", 60},
    {"восемьдесят", 80},
    {"семьдесят", 70},
    {"девяносто", 90},
    {"сто", 100},
    {"половину", 50},
    {"максимум", 100},
    {"минимум", 0},
}};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& parts) {
  return std::ranges::any_of(parts, [&](std::string_view part) { return contains(text, part); });
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::uint16_t> first_number(std::string_view text) noexcept {
  const auto start = std::ranges::find_if(text, is_ascii_digit);
  if (start == text.end()) return std::nullopt;
  std::uint16_t value = 0;
  std::size_t digits = 0;
  // Digits past the third are left unread: "1000" gives 100.
  for (auto it = start; it != text.end() && is_ascii_digit(*it) && digits < kMaxDigits;
       ++it, ++digits) {
    value = static_cast<std::uint16_t>(value * 10 + (*it - '0'));
  }
  return value;
}

std::optional<std::uint8_t> level_word(std::string_view lower) noexcept {
  for (const LevelWord& row : kLevelWords) {
    if (contains(lower, row.word)) return row.level;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> parse_volume(std::string_view text,
                                         std::optional<std::uint8_t> current) {
  const std::string lower = to_lower(text);
  if (!contains_any(lower, kMentions)) return std::nullopt;
  if (contains_any(lower, kMute)) return 0;
  if (const auto number = first_number(lower)) {
    // Capped before narrowing: 300 cast first would wrap to 44.
    return static_cast<std::uint8_t>(std::min<std::uint16_t>(*number, kMaxLevel));
  }
  if (const auto level = level_word(lower)) return level;
  // Only a relative request needs the current level; without one there is nothing to step from.
  if (!current) return std::nullopt;
  const int level = *current;
  if (contains(lower, kQuieter)) {
    // Computed as int, so that 10 - 15 gives -5 and is clamped to 0 instead of wrapping.
    return static_cast<std::uint8_t>(std::clamp(level - kStep, 0, int{kMaxLevel}));
  }
  if (contains(lower, kLouder)) {
    // Capped at 85 before the step is added: 90 becomes 85, then 100.
    return static_cast<std::uint8_t>(std::min(level, kMaxLevel - kStep) + kStep);
  }
  return std::nullopt;
}

}  // namespace kova::core
