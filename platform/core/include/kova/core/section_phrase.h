// Section phrases: short typed or spoken phrases that open one of the app's
// sections without the language model.
//
//   parse_section_phrase("открой почту")     -> Section::Mail
//   parse_section_phrase("мой день!")        -> Section::Calendar
//   parse_section_phrase("начни встречу ...") -> Section::Connection
//
// Pure and allocation-free; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kova::core {

// The app's sections. The numbering is used wherever a section is passed as
// a number (12 stands for none).
enum class Section : std::uint8_t {
  Layout = 0,
  Calendar = 1,
  Knowledge = 2,
  Connection = 3,
  Agents = 4,
  Settings = 5,
  Projects = 6,
  Social = 7,
  Mail = 8,
  Files = 9,
  History = 10,
  Vpn = 11,
};
inline constexpr std::size_t kSectionCount = 12;

// The section identifier of the open-section action, e.g. "calendar".
[[nodiscard]] std::string_view section_name(Section section) noexcept;

// The section named exactly `name`, or none.
[[nodiscard]] std::optional<Section> section_from_name(std::string_view name) noexcept;

// The section that `lower` asks to open, or none. `lower` is the utterance
// already lower-cased; capitals never match. Recognised: a whole day phrase
// ("мой день", gives the calendar), a whole model or update phrase ("статус
// моделей", gives the settings), a text that begins with a meeting opening
// ("начни встречу", gives the connection), and a section word ("почту")
// alone or after one opening verb ("открой"), one preposition ("на") or
// both. Surrounding white space and trailing "!", "." and "?" are ignored.
// No phrase leads to the VPN section.
[[nodiscard]] std::optional<Section> parse_section_phrase(std::string_view lower) noexcept;

}  // namespace kova::core
