// Spoken volume commands: "громче", "тише", "выключи звук",
// "громкость пятьдесят", "громкость 30" and the like, read as a target
// output level from 0 to 100.
//
//   parse_volume("сделай громче", 40)   -> 55
//   parse_volume("громкость 250", {})   -> 100
//   parse_volume("включи звук", 40)     -> none
//
// Only reads text: the caller sets the level through the operation engine and
// passes the current level when it knows it. Pure; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kova::core {

// The target level (0 to 100) of a volume command, or none when `text` is
// not a volume command that can be resolved. Relative commands ("громче",
// "тише") step by 15 and need `current`.
[[nodiscard]] std::optional<std::uint8_t> parse_volume(std::string_view text,
                                                       std::optional<std::uint8_t> current);

// The first run of ASCII digits in `text`, read as a decimal number from at
// most its first three digits (0 to 999); none when `text` holds no ASCII
// digit. "1000" gives 100, "5.5" gives 5, "-7" gives 7.
[[nodiscard]] std::optional<std::uint16_t> first_number(std::string_view text) noexcept;

// The level of the first level word contained in `lower` (a lower-case
// text; plain substring tests): "ноль" 0, "десять" 10, ... "девяносто" 90,
// "сто" 100, "половину" 50, "максимум" 100, "минимум" 0. "восемьдесят" is
// tried before "семьдесят", which is part of it. None without such a word.
[[nodiscard]] std::optional<std::uint8_t> level_word(std::string_view lower) noexcept;

}  // namespace kova::core
