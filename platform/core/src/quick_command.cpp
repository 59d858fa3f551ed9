#include "kova/core/quick_command.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "command_families.h"
#include "kova/core/section_phrase.h"
#include "kova/core/text.h"
#include "kova/core/wake_word.h"

namespace kova::core {
namespace {

using namespace commands;

// Characters trimmed around a command text after a wake word is cut.
constexpr std::string_view kCommandTrim = " ,!.?;:";

// The command text of an utterance without any wake word in front of it.
std::optional<LoweredCommand> clean_command(const LowerCaseCopy& whole) {
  std::optional<LoweredCommand> command = take_lowered_command(whole);
  while (command) {
    const std::optional<std::size_t> wake_end = opening_wake_end(command->lower);
    if (!wake_end) break;
    const std::string_view rest =
        trim_chars(map_lower_tail(command->text, command->lower, *wake_end), kCommandTrim);
    if (rest.empty()) return std::nullopt;
    // What follows a wake word that ends on a character has its copy after
    // it, trimmed alike, when the text lowers character by character.
    std::string rest_lower =
        lowers_char_by_char(command->text)
            ? std::string(
                  trim_chars(std::string_view(command->lower).substr(*wake_end), kCommandTrim))
            : to_lower(rest);
    command = LoweredCommand{std::string(rest), std::move(rest_lower)};
  }
  return command;
}

// Whether a task or event text still lacks its time.
bool lacks_time(std::string_view text) {
  return !split_title_and_due(text);
}

// looks_like_command of `text` with its copy `lower` (to_lower of the text).
bool looks_like_lowered(std::string_view text, std::string_view lower) {
  const WholePhrase whole = whole_phrase_of(lower);
  return strip_command_phrase(text, lower, kTimerPhrases) ||
         strip_command_phrase(text, lower, kTaskPhrases) || reminder_word_end(lower) ||
         strip_command_phrase(text, lower, kEventPhrases) ||
         strip_command_phrase(text, lower, kRememberPhrases) ||
         strip_command_phrase(text, lower, kNotePhrases) ||
         strip_command_phrase(text, lower, kProjectCreatePhrases) ||
         strip_command_phrase(text, lower, kProjectSelectPhrases) ||
         strip_command_phrase(text, lower, kProjectRenamePhrases) ||
         is_project_change_phrase(text, lower) || is_project_record_phrase(text, lower) ||
         is_start_working_set(whole) || plan_recall(text, lower) || plan_task_state(text, lower) ||
         section_of(whole);
}

// is_incomplete_command of the text of `whole`.
bool is_incomplete_lowered(const LowerCaseCopy& whole) {
  const std::optional<LoweredCommand> command = clean_command(whole);
  if (!command) return false;
  const std::string_view cleaned = command->text;
  const std::string_view lower = command->lower;

  if (strip_command_phrase(cleaned, lower, kRememberPhrases) ||
      strip_command_phrase(cleaned, lower, kNotePhrases)) {
    return true;
  }
  if (const auto rest = strip_command_phrase(cleaned, lower, kTimerPhrases)) {
    return rest->empty() || !timer_due(*rest);
  }
  if (const auto event_rest = event_phrase_rest(cleaned, lower)) {
    return event_rest->empty() || lacks_time(event_time_text(*event_rest));
  }
  const std::optional<std::string_view> rest = task_phrase_rest(cleaned, lower);
  if (!rest) return false;
  return rest->empty() || lacks_time(*rest);
}

}  // namespace

bool looks_like_command(std::string_view text) {
  return looks_like_lowered(text, to_lower(text));
}

bool is_incomplete_command(std::string_view text) {
  return is_incomplete_lowered(LowerCaseCopy(text));
}

bool stands_alone_command(std::string_view text) {
  // Both readers take one copy of the text.
  std::string lower = to_lower(text);
  if (!looks_like_lowered(text, lower)) return false;
  return !is_incomplete_lowered(LowerCaseCopy(text, std::move(lower)));
}

}  // namespace kova::core
