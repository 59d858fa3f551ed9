// The phrase families of plan_command and the phrase tables they share with
// the quick command tests. Private to the core library.
//
// Every family takes the user's text and its lower-case copy (to_lower of
// the text) and answers with a command, or with none when its phrases do not
// fit, so that plan_command goes on with the next family. Tables are lower
// case and tried in their order: a longer phrase stands before a shorter one
// that begins it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "kova/core/command.h"
#include "kova/core/spoken_time.h"
#include "kova/core/text.h"
#include "kova/core/wake_word.h"

namespace kova::core::commands {

using Command = PlannedCommand;
using MaybeCommand = std::optional<PlannedCommand>;

[[nodiscard]] inline PlannedCommand reply(ReplyKind kind) {
  return PlannedCommand{PlannedCommand::Reply{kind}};
}

// The longest text the time readers read whole. Titles are at most 300
// characters and a due expression a few words; the readers walk a text word
// by word and are kept off texts of unbounded length.
inline constexpr std::size_t kDueTextMaxChars = 1024;

// Whether `text` is short enough for the time readers to read it whole.
[[nodiscard]] bool due_text_fits(std::string_view text) noexcept;

// What the time readers read of a text that does not fit (!due_text_fits).
// `cut` is the text trimmed, with every run of more than 302 blanks (any
// white space) or of more than 302 of ".", ",", ";" and ":" cut to its first
// and last 151 characters: a title that holds such a run keeps more than 300
// characters of it and is refused as the whole one would be, trimming takes
// either away whole at a title's ends, and no due expression holds so long
// a run. When
// `cut` is still too long, `ends` holds its first and last 480 characters
// joined by a blank: a due expression is a few words at the start or the end
// of a text, so its ends name the due the whole text does, and what is left
// of it for a title is longer than any title may be.
struct LongDueText {
  std::string cut;
  std::string ends;  // empty when `cut` fits

  [[nodiscard]] bool whole() const noexcept { return ends.empty(); }
  [[nodiscard]] std::string_view read() const noexcept { return whole() ? cut : ends; }
};
[[nodiscard]] LongDueText long_due_text(std::string_view text);

// The character that ends at byte `end` of `text` (end > 0), read
// backwards; U+FFFD for a broken sequence.
[[nodiscard]] char32_t scalar_ending_at(std::string_view text, std::size_t end) noexcept;

// A command text with its lower-case copy (to_lower of the text), as the
// wake-word readers hand it on so that what reads it next need not lower
// the text again.
struct LoweredCommand {
  std::string text;
  std::string lower;
};

// take_command_after_wake and strip_wake_words with the copy of their answer.
[[nodiscard]] std::optional<LoweredCommand> take_lowered_command(std::string_view utterance);
// strip_lowered_command's answer: the text a view of the utterance where it
// is one (then valid as long as the utterance), the copy a string of its own.
struct StrippedCommand {
  detail::CutText text;
  std::string lower;
};
[[nodiscard]] std::optional<StrippedCommand> strip_lowered_command(std::string_view utterance);
// The end of the wake word that opens `lower`, as find_wake finds it when
// its match starts there: the first of the wake words, in their order,
// that opens the copy and ends it or is followed by a character that is
// not alphanumeric. Only the opening is read, not the whole copy.
[[nodiscard]] std::optional<std::size_t> opening_wake_end(std::string_view lower) noexcept;
// take_lowered_command of the text of `whole`, read from the copy it holds.
[[nodiscard]] std::optional<LoweredCommand> take_lowered_command(const LowerCaseCopy& whole);
// The same command as a cut of the text of `whole`, with no copy of its
// own made (take_command_after_wake's answer).
[[nodiscard]] std::optional<detail::CutCommand> take_command_uncopied(const LowerCaseCopy& whole);

// ------------------------------------------------------------ phrase tables

inline constexpr std::array<std::string_view, 5> kTimerPhrases = {
    "поставь мне таймер", "заведи мне таймер", "поставь таймер", "заведи таймер", "таймер"};

// «задача отчёт» is typed as often as «задача: отчёт».
inline constexpr std::array<std::string_view, 36> kTaskPhrases = {"создай мне задачу",
                                                                  "создай новую задачу",
                                                                  "создай задачу",
                                                                  "создать задачу",
                                                                  "составь задачу",
                                                                  "добавь новую задачу",
                                                                  "добавь мне задачу",
                                                                  "добавь задачу",
                                                                  "добавить задачу",
                                                                  "запиши новую задачу",
                                                                  "запиши задачу",
                                                                  "записать задачу",
                                                                  "запланируй мне задачу",
                                                                  "запланируй новую задачу",
                                                                  "запланируй задачу",
                                                                  "запланировать задачу",
                                                                  "поставь мне задачу",
                                                                  "поставь задачу",
                                                                  "поставь мне напоминание",
                                                                  "поставь напоминание",
                                                                  "сделай напоминание",
                                                                  "создай напоминание",
                                                                  "напомнить мне",
                                                                  "напомнить",
                                                                  "напомни мне",
                                                                  "напомни-ка",
                                                                  "напомни ка",
                                                                  "напомни, пожалуйста,",
                                                                  "напомни, пожалуйста",
                                                                  "напомни пожалуйста,",
                                                                  "напомни пожалуйста",
                                                                  "напомни",
                                                                  "напоминание",
                                                                  "новая задача",
                                                                  "задача:",
                                                                  "задача"};

inline constexpr std::array<std::string_view, 24> kEventPhrases = {"создай событие",
                                                                   "создать событие",
                                                                   "добавь событие",
                                                                   "добавить событие",
                                                                   "запиши событие",
                                                                   "запланируй событие",
                                                                   "назначь событие",
                                                                   "поставь событие",
                                                                   "событие",
                                                                   "создай созвон",
                                                                   "добавь созвон",
                                                                   "запиши созвон",
                                                                   "запланируй созвон",
                                                                   "назначь созвон",
                                                                   "поставь созвон",
                                                                   "созвон",
                                                                   "создай встречу",
                                                                   "добавь встречу",
                                                                   "запланируй встречу",
                                                                   "назначь встречу",
                                                                   "поставь встречу",
                                                                   "встреча",
                                                                   "встречу",
                                                                   "запланируй"};

// Written Russian puts a comma before "что" and around "пожалуйста":
// "запомни, что" is the same phrase.
inline constexpr std::array<std::string_view, 11> kRememberPhrases = {"запомни, что",
                                                                      "запомни что",
                                                                      "запомни, пожалуйста,",
                                                                      "запомни, пожалуйста",
                                                                      "запомни пожалуйста,",
                                                                      "запомни пожалуйста",
                                                                      "запомни:",
                                                                      "запомни",
                                                                      "запиши в память",
                                                                      "сохрани в память",
                                                                      "remember"};

inline constexpr std::array<std::string_view, 6> kNotePhrases = {
    "запиши заметку", "создай заметку", "добавь заметку", "новая заметка", "заметка:", "заметка"};

inline constexpr std::array<std::string_view, 5> kProjectCreatePhrases = {
    "создай проект", "создать проект", "новый проект", "добавь проект", "запиши проект"};

inline constexpr std::array<std::string_view, 5> kProjectSelectPhrases = {
    "выбери проект", "выбрать проект", "переключись на проект", "перейди на проект",
    "открой проект"};

inline constexpr std::array<std::string_view, 2> kProjectRenamePhrases = {"переименуй проект",
                                                                          "переименовать проект"};

// The lower-case copy of a command as the families that compare it whole
// read it: trimmed, then without trailing "!", "." and "?" (`phrase`), then
// trimmed again (`bare`).
struct WholePhrase {
  std::string_view phrase;
  std::string_view bare;
};
[[nodiscard]] WholePhrase whole_phrase_of(std::string_view lower) noexcept;

// ------------------------------------------------------------ small talk, screen, reports, VPN

[[nodiscard]] bool is_greeting(const WholePhrase& whole);
[[nodiscard]] bool is_thanks(const WholePhrase& whole);
[[nodiscard]] std::optional<ScreenReadMode> screen_read_mode(std::string_view lower);
// PressControl for "нажми кнопку …", "нажми на …", "кликни на …" with a label
// of 1 to 128 characters; none otherwise.
[[nodiscard]] MaybeCommand plan_press_control(std::string_view lower);
[[nodiscard]] bool is_start_working_set(const WholePhrase& whole);
[[nodiscard]] MaybeCommand plan_report_request(const WholePhrase& whole);
[[nodiscard]] MaybeCommand plan_vpn(std::string_view text, std::string_view lower);

// parse_section_phrase of the copy read whole.
[[nodiscard]] std::optional<Section> section_of(const WholePhrase& whole) noexcept;

// ------------------------------------------------------------ projects

[[nodiscard]] MaybeCommand plan_project_command(std::string_view text, std::string_view lower,
                                                const WholePhrase& whole);
[[nodiscard]] MaybeCommand plan_project_change(std::string_view text, std::string_view lower);
[[nodiscard]] MaybeCommand plan_project_record(std::string_view text, std::string_view lower,
                                               LocalNow now);
[[nodiscard]] bool is_project_record_phrase(std::string_view text, std::string_view lower);
[[nodiscard]] bool is_project_change_phrase(std::string_view text, std::string_view lower);

// ------------------------------------------------------------ notes, memory, knowledge

[[nodiscard]] MaybeCommand plan_recall(std::string_view text, std::string_view lower);
[[nodiscard]] PlannedCommand plan_remember(std::string_view rest);
[[nodiscard]] PlannedCommand plan_note(std::string_view rest);

// ------------------------------------------------------------ web, images, unsupported

[[nodiscard]] MaybeCommand plan_image(std::string_view text, std::string_view lower);
[[nodiscard]] std::optional<UnsupportedFeature> classify_unsupported(std::string_view lower);
[[nodiscard]] MaybeCommand plan_web_search(std::string_view text, std::string_view lower);

// ------------------------------------------------------------ tasks, timers, events

// The due of a timer read from the text after its phrase, or none.
[[nodiscard]] std::optional<DuePhrase> timer_due(std::string_view rest);
[[nodiscard]] MaybeCommand plan_timer(std::string_view text, std::string_view lower, LocalNow now);
[[nodiscard]] bool is_move_open_tasks(const WholePhrase& whole);
[[nodiscard]] MaybeCommand plan_task_state(std::string_view text, std::string_view lower);
[[nodiscard]] MaybeCommand plan_task_due(std::string_view text, std::string_view lower,
                                         LocalNow now);
// The text after an event phrase, unless the text opens with a task phrase.
[[nodiscard]] std::optional<std::string_view> event_phrase_rest(std::string_view text,
                                                                std::string_view lower);
// `opening` is the user's text before `rest`, the event phrase.
[[nodiscard]] PlannedCommand plan_create_event(std::string_view rest, std::string_view opening,
                                               LocalNow now);
// The text after a task phrase, else after the first reminder word that
// begins a word; none when there is neither.
[[nodiscard]] std::optional<std::string_view> task_phrase_rest(std::string_view text,
                                                               std::string_view lower);
[[nodiscard]] std::optional<std::string_view> reminder_rest(std::string_view text,
                                                            std::string_view lower);
// Where in `lower` the reminder word reminder_rest cuts after ends; none
// when it finds none.
[[nodiscard]] std::optional<std::size_t> reminder_word_end(std::string_view lower) noexcept;
[[nodiscard]] PlannedCommand plan_create_task(std::string_view rest, LocalNow now);

// The event text without its range, as split_event_range leaves it.
[[nodiscard]] std::string_view event_time_text(std::string_view rest);

// A title before a named day without a clock time («купить хлеб на завтра»,
// «отчёт к послезавтра», «позвонить завтра»): that day at 00:00 local time.
[[nodiscard]] std::optional<TitledDue> split_title_and_day(std::string_view text);
// The same for a deadline day only («отчёт к завтра», «до послезавтра»): due
// at the start of that day. A new task reads only these; a task on a day
// («на завтра», «завтра») has no due and takes its day from the intake.
[[nodiscard]] std::optional<TitledDue> split_title_and_deadline(std::string_view text);

// A title before a weekday without a clock time («отчёт в пятницу», «отчёт
// на пятницу»): the next such weekday at 00:00 local time.
[[nodiscard]] std::optional<TitledDue> split_title_and_weekday(std::string_view text);

// A due expression as it was said: whether it named a day without a clock
// time («на завтра», «в пятницу», a date alone), which it gives as 00:00.
struct SaidDue {
  DuePhrase due;
  bool day_only = false;
};

// bare_due of `text`, with how it was said.
[[nodiscard]] std::optional<SaidDue> said_bare_due(std::string_view text);

// split_title_and_due and said_bare_due of `text` with its lower-case copy
// `lower` (to_lower of the text). REQUIRES for the first: due_text_fits(text).
[[nodiscard]] std::optional<TitledDue> split_lowered_title_and_due(std::string_view text,
                                                                   std::string_view lower);
[[nodiscard]] std::optional<SaidDue> lowered_bare_due(std::string_view text,
                                                      std::string_view lower);
// The text bare_due reads: trimmed, without trailing ".,;:!?", trimmed again.
[[nodiscard]] std::string_view bare_due_text(std::string_view text) noexcept;

}  // namespace kova::core::commands
