// Spoken and typed commands that change a system setting, lock the session,
// put the computer to sleep or quit an application, read without a language
// model.
//
//   if (mentions_setting(text)) {
//     SettingContext context = read_the_machine_state();
//     auto setting = parse_setting(text, context);   // "выключи вайфай" -> wiFi off
//   }
//   parse_session_action("Заблокируй экран");        // SessionAction::Lock
//   parse_quit("выйди из телеграма", apps);          // "Telegram"
//
// The three parsers refuse an utterance over 120 characters before copying
// it, then test one normalised copy (trimmed, lower case, "ё" read as "е")
// with substring, prefix and whole-text comparisons. A state the caller could
// not read only disables what depends on it. Pure; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::contracts::machine {
struct Setting;
enum class SessionAction : std::uint8_t;
}  // namespace kova::contracts::machine

namespace kova::core {

// An installed keyboard input source.
struct InputSource {
  std::string id;        // e.g. "com.apple.keylayout.US"
  std::string language;  // e.g. "en", "en_US", "ru"
};

// The state of the machine at the time of the command; absent where it could
// not be read.
struct SettingContext {
  std::vector<InputSource> input_sources;  // in the order the system lists them
  std::optional<std::string> current_input_source;
  std::optional<std::uint8_t> brightness;  // percent
  std::optional<bool> muted;
  std::optional<bool> dark_mode;
  std::optional<bool> wifi;
  std::optional<bool> bluetooth;
  std::optional<bool> do_not_disturb;
};

inline constexpr std::size_t kSettingCommandMaxChars = 120;

// Whether `text` speaks of a setting at all (brightness, layout, Wi-Fi,
// Bluetooth, do-not-disturb, sound without a volume, the theme); cheap, so
// the caller reads the machine state only when it answers yes. No length
// limit.
[[nodiscard]] bool mentions_setting(std::string_view text);

// The setting `text` asks for, or none.
[[nodiscard]] std::optional<contracts::machine::Setting> parse_setting(
    std::string_view text, const SettingContext& context);

// Lock or sleep when the whole text is one of their phrases, or none.
[[nodiscard]] std::optional<contracts::machine::SessionAction> parse_session_action(
    std::string_view text);

// The installed application that "закрой …", "выйди из …" and the like name,
// matched with match_name; null for a tab, window or file, or no match. The
// result points into `applications`.
[[nodiscard]] const std::string* parse_quit(std::string_view text,
                                            std::span<const std::string> applications);

}  // namespace kova::core
