// Quick tests on a command text, without planning it: does the text open a
// known command family, and does it still wait for its details?
//
//   looks_like_command("поставь таймер на 5 минут")   // true
//   is_incomplete_command("Кова, поставь таймер")     // true: no duration yet
//   is_incomplete_command("запомни что я люблю чай")  // true: every remember is
//
// The voice session waits for more speech after an incomplete command; the
// wake-word cutting keeps the first of several segments alone when it
// stands_alone_command. All three are pure functions of their text. (The
// whole-word test these rules use is contains_word in text.h.)
#pragma once

#include <string_view>

namespace kova::core {

// True when the text, taken alone and lower-cased, opens a timer, task or
// reminder, calendar event, remember, note or project phrase, holds a
// reminder word that begins a word, is a project change or record command,
// the working set command, a knowledge or memory search, a task close or
// reopen, or a section phrase.
[[nodiscard]] bool looks_like_command(std::string_view text);

// True when the command text (wake words removed) opens a family but still
// lacks what it needs: every remember and note command; a timer without a
// readable duration; an event or a task or reminder without a readable time.
// A text with no command left is never incomplete.
[[nodiscard]] bool is_incomplete_command(std::string_view text);

// looks_like_command and not is_incomplete_command: a segment of a spoken
// utterance that is a whole command by itself.
[[nodiscard]] bool stands_alone_command(std::string_view text);

}  // namespace kova::core
