// The short fixed phrases: greetings and thanks, screen reading, on-screen
// controls, the working set, day and week reports, and VPN switching.
#include <algorithm>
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

// Recognises short requests in the lower-case copy of an utterance. whole_phrase_of strips the
// text down, and the greeting, thanks, working-set and report checks compare its result with
// tables of full phrases. Pressing a control instead keeps what follows a known prefix, and VPN
// switching searches the whole text for verbs and weighs their negations. No state is kept between
// calls, and a text that fits nothing gives false or an empty result.
constexpr std::string_view kTrailingMarks = "!.?";

constexpr std::array<std::string_view, 9> kGreetings = {
    "hi",           "hey",         "hello",       "привет",      "здравствуй",
    "здравствуйте", "добрый день", "доброе утро", "добрый вечер"};

constexpr std::array<std::string_view, 8> kThanks = {
    "thanks",        "thank you",      "спасибо",         "благодарю",
    "благодарю вас", "благодарю тебя", "спасибо большое", "большое спасибо"};

constexpr std::array<std::string_view, 3> kReadScreenText = {"прочитай экран", "прочитай документ",
                                                             "прочитай текст на экране"};

constexpr std::array<std::string_view, 4> kReadScreenDescribe = {
    "опиши экран", "что на экране", "посмотри на экран", "что у меня на экране"};

// Each prefix ends in a blank, so «нажми на» with nothing after it does not match. None of them
// opens another, so at most one fits a text.
constexpr std::array<std::string_view, 3> kControlPrefixes = {"нажми кнопку ", "нажми на ",
                                                              "кликни на "};

constexpr std::array<std::string_view, 2> kWorkingSet = {"запусти рабочий набор",
                                                         "запустить рабочий набор"};

constexpr std::array<std::string_view, 9> kDaySummary = {"итог дня",
                                                         "итоги дня",
                                                         "итоги за день",
                                                         "как прошёл день",
                                                         "как прошёл мой день",
                                                         "что сделано за день",
                                                         "что сделано сегодня",
                                                         "что сделано за сегодня",
                                                         "что было сделано сегодня"};

constexpr std::array<std::string_view, 7> kWeekSummary = {"итог недели",
                                                          "итоги недели",
                                                          "итоги за неделю",
                                                          "как прошла неделя",
                                                          "как прошла моя неделя",
                                                          "что сделано за неделю",
                                                          "что было сделано за неделю"};

constexpr std::array<std::string_view, 7> kMorningBrief = {
    "бриф",          "повтори бриф",          "расскажи бриф",         "прочитай бриф",
    "утренний бриф", "повтори утренний бриф", "расскажи утренний бриф"};

// These are found anywhere in the text, also inside longer forms: «включи» covers «включить». It
// does not occur in «выключи», which has «ы» after the first letter, so that off verb is not
// counted as an on verb too.
constexpr std::array<std::string_view, 3> kVpnOnVerbs = {"включи", "подключи", "запусти"};
// The last two stop before the ending, so «выруб» is found in both «выруби» and «вырубить».
constexpr std::array<std::string_view, 5> kVpnOffVerbs = {"выключи", "отключи", "останови", "выруб",
                                                          "отруб"};
// "не" and one blank, before a negated verb.
constexpr std::string_view kNegation = "не ";

// Both flags can be set, when a verb is said once with «не» and once without.
struct VerbMentions {
  bool plain = false;
  bool negated = false;
};

// Every occurrence of `verb` in `lower`: negated after "не " that opens the
// text or follows a character that is not a letter or digit; plain otherwise.
VerbMentions verb_mentions(std::string_view lower, std::string_view verb) {
  VerbMentions mentions;
  for (std::size_t at = find_text(lower, verb); at != std::string_view::npos;
       at = find_text(lower, verb, at + verb.size())) {
    // The size test comes first so that the unsigned subtraction cannot wrap. «не » is 5 bytes: in
    // «не включи» the verb stands at 5 and is negated. In «вне включи» it stands at 7 and the same
    // 5 bytes precede it, but the letter «в» before them makes the mention plain.
    const bool negated = at >= kNegation.size() &&
                         lower.substr(at - kNegation.size(), kNegation.size()) == kNegation &&
                         (at == kNegation.size() ||
                          !is_alphanumeric(scalar_ending_at(lower, at - kNegation.size())));
    (negated ? mentions.negated : mentions.plain) = true;
    // Nothing later can clear a flag, so the search ends once both are set.
    if (mentions.plain && mentions.negated) break;
  }
  return mentions;
}

}  // namespace

WholePhrase whole_phrase_of(std::string_view lower) noexcept {
  // From «привет !» the mark is cut but the blank before it stays, which gives «привет »; the
  // second trim below yields «привет». The bare form therefore also fits a table when a blank
  // precedes the mark.
  const std::string_view phrase = trim_end_chars(unicode::trim(lower), kTrailingMarks);
  return {phrase, unicode::trim(phrase)};
}

bool is_greeting(const WholePhrase& whole) {
  return is_phrase_of<kGreetings>(whole.phrase);
}

bool is_thanks(const WholePhrase& whole) {
  return is_phrase_of<kThanks>(whole.phrase);
}

std::optional<ScreenReadMode> screen_read_mode(std::string_view lower) {
  // Only the end marks are cut here; unlike in whole_phrase_of, blanks at the edges stay in the
  // compared text.
  const std::string_view bare = trim_end_chars(lower, kTrailingMarks);
  if (is_phrase_of<kReadScreenText>(bare)) return ScreenReadMode::Text;
  if (is_phrase_of<kReadScreenDescribe>(bare)) return ScreenReadMode::Describe;
  return std::nullopt;
}

MaybeCommand plan_press_control(std::string_view lower) {
  for (const std::string_view prefix : kControlPrefixes) {
    if (!lower.starts_with(prefix)) continue;
    // The label is cut from the lower-case copy, so «Нажми кнопку Отмена» yields «отмена».
    const std::string_view label = unicode::trim(lower.substr(prefix.size()));
    const std::uint64_t chars = utf8::count_up_to(label, kControlLabelMaxChars);
    // The length is measured in characters, not bytes, as a Cyrillic letter takes two. An empty or
    // overlong label gives no command.
    if (chars >= 1 && chars <= kControlLabelMaxChars) {
      return Command{Command::PressControl{std::string(label)}};
    }
  }
  return std::nullopt;
}

bool is_start_working_set(const WholePhrase& whole) {
  return is_phrase_of<kWorkingSet>(whole.bare);
}

MaybeCommand plan_report_request(const WholePhrase& whole) {
  const std::string_view bare = whole.bare;
  if (is_phrase_of<kDaySummary>(bare)) return Command{Command::DaySummary{}};
  if (is_phrase_of<kWeekSummary>(bare)) return Command{Command::WeekSummary{}};
  if (is_phrase_of<kMorningBrief>(bare)) return Command{Command::MorningBrief{}};
  return std::nullopt;
}

MaybeCommand plan_vpn(std::string_view text, std::string_view lower) {
  // Reminders, tasks, memories and notes may mention the VPN without asking
  // to switch it.
  if (strip_command_phrase(text, lower, kTaskPhrases) || reminder_word_end(lower) ||
      strip_command_phrase(text, lower, kRememberPhrases) ||
      strip_command_phrase(text, lower, kNotePhrases)) {
    // «напомни включить впн» contains the verb «включи» and would switch the VPN on at once if it
    // got past this point.
    return std::nullopt;
  }
  if (!contains_word(lower, "vpn") && !contains_word(lower, "впн")) return std::nullopt;

  bool on = false;
  bool off = false;
  for (const std::string_view verb : kVpnOnVerbs) {
    const VerbMentions mentions = verb_mentions(lower, verb);
    on = on || mentions.plain;
    // A negated on verb counts as a wish for off, and in the next loop a negated off verb as a
    // wish for on: «не выключи впн» sets on.
    off = off || mentions.negated;
  }
  for (const std::string_view verb : kVpnOffVerbs) {
    const VerbMentions mentions = verb_mentions(lower, verb);
    off = off || mentions.plain;
    on = on || mentions.negated;
  }
  // The VPN is switched only when exactly one wish was heard. With none, as in «впн», or with
  // both, as in «включи или выключи впн», the command navigates to the VPN instead of guessing.
  if (on != off) return Command{Command::SetVpn{on}};
  return Command{Command::Navigate{NavigateTarget::Vpn}};
}

}  // namespace kova::core::commands
