/*
 * Reads typed or spoken commands that change a machine setting, lock the screen or put the machine
 * to sleep, or quit an application. Each parser refuses a text over the length limit, normalizes
 * it, and then compares it with word tables. Settings are recognized by stems found anywhere in
 * the text, session actions by the whole text, and quitting by its opening words. The current
 * state comes in through SettingContext, which relative commands such as "ярче" or "переключи"
 * need; nothing is changed here, only a request is returned.
 */
#include "kova/core/setting_command.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/contracts/machine.h"
#include "kova/core/naming.h"
#include "kova/core/text.h"
#include "kova/core/volume_command.h"

namespace kova::core {
namespace {

namespace machine = contracts::machine;
using machine::Setting;
using machine::SettingKind;

using Words = std::span<const std::string_view>;

// Stems are cut before the ending so that one entry covers several forms: "яркост" is found in
// both "яркость" and "яркости".
constexpr std::string_view kBrightnessWords[] = {"яркост", "ярче", "темнее", "подсветк"};
constexpr std::string_view kLayoutWords[] = {"раскладк", "язык ввода", "язык клавиатур"};
constexpr std::string_view kWifiWords[] = {"wi-fi", "wifi", "вай-фай", "вайфай", "вай фай"};
// The last word ends with the Latin letter "c".
constexpr std::string_view kBluetoothWords[] = {"bluetooth", "блютус", "блютуз", "блютуc",
                                                "блютуф"};
constexpr std::string_view kDoNotDisturbWords[] = {"не беспокоить", "dnd"};
// "mute" is also found inside "unmute"; mute() tells the two apart.
constexpr std::string_view kSoundWords[] = {"звук", "микшер", "mute"};
// These mark a text about loudness, which is_sound_mention leaves alone, so "звук громче" is not
// read as a mute command.
constexpr std::string_view kVolumeWords[] = {"громкост", "тише", "громче"};
// Read only once a brightness word has been found, so a general word such as "меньше" does not
// select brightness by itself.
constexpr std::string_view kDimmer[] = {"темнее", "тусклее", "меньше"};
constexpr std::string_view kBrighter[] = {"ярче", "больше"};
constexpr std::string_view kQuitOpenings[] = {"закрой ", "закрыть ", "заверши ", "выйди из ",
                                              "завершить "};
// Things one closes that are not applications: "закрой вкладку" must not go on to name matching.
constexpr std::string_view kNotApplications[] = {"вкладк", "окно", "файл"};

// In percent points, for commands that give a direction but no level.
constexpr int kBrightnessStep = 15;

struct LanguageStem {
  std::string_view stem;
  std::string_view code;
};

// Tried in order; the first stem the text contains gives the language.
constexpr std::array<LanguageStem, 27> kLanguageStems = {{
    {"англ", "en"},   {"русск", "ru"},  {"немец", "de"},   {"франц", "fr"},     {"испан", "es"},
    {"итал", "it"},   {"украин", "uk"}, {"белорус", "be"}, {"казах", "kk"},     {"китай", "zh"},
    {"япон", "ja"},   {"корей", "ko"},  {"турец", "tr"},   {"польск", "pl"},    {"иврит", "he"},
    {"араб", "ar"},   {"португ", "pt"}, {"греч", "el"},    {"чеш", "cs"},       {"финск", "fi"},
    {"швед", "sv"},   {"норв", "nb"},   {"голланд", "nl"}, {"нидерланд", "nl"}, {"армян", "hy"},
    {"грузин", "ka"}, {"хинди", "hi"},
}};

// Compared with the whole normalized text, so "заблокируй экран" locks, while the same words
// inside a longer sentence do nothing.
constexpr std::array<std::string_view, 10> kLockPhrases = {
    "заблокируй",           "блокировка",
    "закрой экран",         "заблокировать",
    "заблокируй мак",       "заблокируй экран",
    "блокировка экрана",    "заблокировать экран",
    "заблокируй компьютер", "заблокировать компьютер",
};
constexpr std::array<std::string_view, 12> kSleepPhrases = {
    "в сон",
    "усыпи",
    "усыпить",
    "усыпи мак",
    "спящий режим",
    "отправь в сон",
    "в спящий режим",
    "переведи в сон",
    "усыпи компьютер",
    "усыпить компьютер",
    "отправь компьютер в сон",
    "переведи компьютер в сон",
};

// Looks for the second byte of `part` first: in Cyrillic text every other
// byte is 0xD0 or 0xD1, which makes the first byte a poor filter.
bool has(std::string_view text, std::string_view part) noexcept {
  // The search below reads part[1], so a part of one byte or none takes the plain route.
  if (part.size() < 2) return text.find(part) != std::string_view::npos;
  if (text.size() < part.size()) return false;
  // The last place where `part` still fits. The second byte may then stand from 1 to last_start +
  // 1, which bounds both the loop and memchr and keeps memcmp inside the text. With 10 bytes of
  // text and a part of 4, last_start is 6 and the search covers positions 1 to 7.
  const std::size_t last_start = text.size() - part.size();
  for (std::size_t at = 1; at <= last_start + 1;) {
    const void* hit = std::memchr(text.data() + at, part[1], last_start + 2 - at);
    if (hit == nullptr) return false;
    const std::size_t found = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (std::memcmp(text.data() + found - 1, part.data(), part.size()) == 0) return true;
    at = found + 1;
  }
  return false;
}

bool has_any(std::string_view text, Words parts) noexcept {
  return std::ranges::any_of(parts, [text](std::string_view part) { return has(text, part); });
}

bool has_any(std::string_view text, std::initializer_list<std::string_view> parts) noexcept {
  return has_any(text, Words(parts.begin(), parts.size()));
}

// Counting stops one past the limit, which is enough to decide and keeps a huge text cheap.
bool over_limit(std::string_view text) noexcept {
  return base::utf8::count_up_to(text, kSettingCommandMaxChars + 1) > kSettingCommandMaxChars;
}

// The stems are lower case and spelled with "е", so "темн" can match "тёмная" only after this
// step. Each text must pass through it before the tables are used.
std::string normalized_command(std::string_view text) {
  return to_lower_without_yo(base::unicode::trim(text));
}

// A digit means a level is given, as in "звук 30", so such a text is no mute command either.
bool is_sound_mention(std::string_view lower) noexcept {
  return has_any(lower, kSoundWords) && !has_any(lower, kVolumeWords) &&
         std::ranges::none_of(lower, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_theme(std::string_view lower) noexcept {
  // "темнее" contains both "темн" and "тем", so by itself it would satisfy the two lists below. It
  // is a brightness word.
  if (has(lower, "темнее")) return false;
  return (has_any(lower, {"темн", "светл", "ночн"}) &&
          has_any(lower, {"тем", "режим", "оформлен"})) ||
         (has_any(lower, {"тему", "тема"}) && has_any(lower, {"переключи", "смени", "поменяй"}));
}

// On, off, or none when the text does not say; on means dark for a theme.
std::optional<bool> direction(std::string_view lower, std::optional<bool> current) noexcept {
  if (has_any(lower, {"выключи", "отключи", "убери"})) return false;
  // For a theme "включи" may ask for either side: "включи темную тему" gives true, "включи светлую
  // тему" gives false.
  if (has_any(lower, {"включи", "верни"})) return !has_any(lower, {"светл", "дневн"});
  if (has_any(lower, {"переключи", "смени", "поменяй"})) {
    if (has_any(lower, {"светл", "дневн"})) return false;
    if (has_any(lower, {"темн", "ночн"})) return true;
    // With no side named the command flips the current state; when that is unknown there is
    // nothing to flip and the result is none.
    if (current) return !*current;
  }
  return std::nullopt;
}

// Several settings are built from the same Setting::Switch value, so its type cannot tell them
// apart and the variant alternative is chosen by index. The indexes come from SettingKind, whose
// order must therefore match the alternatives of Setting::v.
template <std::size_t Index>
std::optional<Setting> switch_setting(std::optional<bool> on) {
  if (!on) return std::nullopt;
  return Setting{decltype(Setting::v)(std::in_place_index<Index>, Setting::Switch{*on})};
}

// A stated level wins over a direction word, and a direction counts only when the current level is
// known. "яркость 150" gives 100; "ярче" at 90 makes 105 and is held to 100; "темнее" at 10 makes
// -5 and is held to 0. The sums are done in int, since an unsigned byte could not hold -5.
std::optional<Setting> brightness(std::string_view lower, std::optional<std::uint8_t> current) {
  std::optional<int> level;
  if (const auto number = first_number(lower)) {
    level = std::min<int>(*number, 100);
  } else if (const auto word = level_word(lower)) {
    level = *word;
  } else if (current && has_any(lower, kDimmer)) {
    level = std::max(int{*current} - kBrightnessStep, 0);
  } else if (current && has_any(lower, kBrighter)) {
    level = std::min(int{*current} + kBrightnessStep, 100);
  }
  if (!level) return std::nullopt;
  auto percent = machine::Percent::try_new(static_cast<std::uint8_t>(*level));
  if (!percent) return std::nullopt;
  return Setting{Setting::Brightness{*percent}};
}

// Accepts a full tag or its part before "_" or "-", so "en-US" matches "en". Norwegian sources may
// be tagged "no" or "nn" as well as "nb", hence the extra case.
bool language_matches(std::string_view language, std::string_view code) {
  const std::string lower = to_lower(language);
  const std::string_view head = std::string_view(lower).substr(0, lower.find_first_of("_-"));
  if (lower == code || head == code) return true;
  return code == "nb" && (lower.starts_with("no") || lower.starts_with("nn"));
}

// A named language settles the choice: if no source has it, the result is null and not some other
// layout. With no language named, the source after the current one is taken, and the last wraps to
// the first. The pointer refers into the context's sources.
const InputSource* chosen_source(std::string_view lower, const SettingContext& context) {
  const auto& sources = context.input_sources;
  for (const LanguageStem& row : kLanguageStems) {
    if (!has(lower, row.stem)) continue;
    const auto found = std::ranges::find_if(sources, [&](const InputSource& source) {
      return language_matches(source.language, row.code);
    });
    return found == sources.end() ? nullptr : &*found;
  }
  // Cycling needs a known starting point and a second source to go to.
  if (!context.current_input_source || sources.size() < 2) return nullptr;
  const auto current = std::ranges::find(sources, *context.current_input_source, &InputSource::id);
  if (current == sources.end()) return nullptr;
  const auto next = std::next(current);
  return next == sources.end() ? &sources.front() : &*next;
}

std::optional<Setting> keyboard_layout(std::string_view lower, const SettingContext& context) {
  const InputSource* source = chosen_source(lower, context);
  if (source == nullptr) return std::nullopt;
  auto id = machine::InputSourceId::try_new(source->id);
  if (!id) return std::nullopt;
  return Setting{Setting::KeyboardLayout{std::move(*id)}};
}

// The result is about muting, while direction() speaks of sound being on, so both its input and
// its answer are inverted. "выключи звук" gives off, which becomes Mute true. With muted true,
// "переключи звук" starts from sound off, gets on, and becomes Mute false.
std::optional<Setting> mute(std::string_view lower, std::optional<bool> muted) {
  const bool unmute = has(lower, "unmute");
  if (has(lower, "без звука") || (has(lower, "mute") && !unmute)) {
    return switch_setting<static_cast<std::size_t>(SettingKind::Mute)>(true);
  }
  if (has_any(lower, {"верни звук", "со звуком"}) || unmute) {
    return switch_setting<static_cast<std::size_t>(SettingKind::Mute)>(false);
  }
  std::optional<bool> sound_on;
  if (muted) sound_on = !*muted;
  const auto on = direction(lower, sound_on);
  if (!on) return std::nullopt;
  return switch_setting<static_cast<std::size_t>(SettingKind::Mute)>(!*on);
}

}  // namespace

// True means only that the text touches a setting. "вайфай" alone is a mention, yet parse_setting
// returns none for it because no direction is given.
bool mentions_setting(std::string_view text) {
  const std::string lower = normalized_command(text);
  return has_any(lower, kBrightnessWords) || has_any(lower, kLayoutWords) ||
         has_any(lower, kWifiWords) || has_any(lower, kBluetoothWords) ||
         has_any(lower, kDoNotDisturbWords) || is_sound_mention(lower) || is_theme(lower);
}

// The first matching family decides, and its failure is final: no later family is tried.
// Brightness comes before the theme because its words include "темнее".
std::optional<Setting> parse_setting(std::string_view text, const SettingContext& context) {
  if (over_limit(text)) return std::nullopt;
  const std::string lower = normalized_command(text);
  if (has_any(lower, kBrightnessWords)) return brightness(lower, context.brightness);
  if (has_any(lower, kLayoutWords)) return keyboard_layout(lower, context);
  if (is_theme(lower)) {
    return switch_setting<static_cast<std::size_t>(SettingKind::DarkMode)>(
        direction(lower, context.dark_mode));
  }
  if (has_any(lower, kWifiWords)) {
    return switch_setting<static_cast<std::size_t>(SettingKind::WiFi)>(
        direction(lower, context.wifi));
  }
  if (has_any(lower, kBluetoothWords)) {
    return switch_setting<static_cast<std::size_t>(SettingKind::Bluetooth)>(
        direction(lower, context.bluetooth));
  }
  if (has_any(lower, kDoNotDisturbWords)) {
    return switch_setting<static_cast<std::size_t>(SettingKind::DoNotDisturb)>(
        direction(lower, context.do_not_disturb));
  }
  if (is_sound_mention(lower)) return mute(lower, context.muted);
  return std::nullopt;
}

std::optional<machine::SessionAction> parse_session_action(std::string_view text) {
  if (over_limit(text)) return std::nullopt;
  const std::string lower = normalized_command(text);
  if (std::ranges::find(kLockPhrases, lower) != kLockPhrases.end()) {
    return machine::SessionAction::Lock;
  }
  if (std::ranges::find(kSleepPhrases, lower) != kSleepPhrases.end()) {
    return machine::SessionAction::Sleep;
  }
  return std::nullopt;
}

// The first opening that fits settles the result. The text is trimmed and openings end with a
// space, so "закрой" alone fits none.
const std::string* parse_quit(std::string_view text, std::span<const std::string> applications) {
  if (over_limit(text)) return nullptr;
  const std::string lower = normalized_command(text);
  for (const std::string_view opening : kQuitOpenings) {
    if (!lower.starts_with(opening)) continue;
    const std::string_view application = std::string_view(lower).substr(opening.size());
    if (std::ranges::any_of(kNotApplications,
                            [&](std::string_view word) { return application.starts_with(word); })) {
      return nullptr;
    }
    return match_name(application, applications);
  }
  return nullptr;
}

}  // namespace kova::core
