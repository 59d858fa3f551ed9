// The command a spoken utterance carries after the wake word.
//
// A recognised utterance usually opens with the wake word and may repeat it
// later. The command is cut from the utterance itself, so that it keeps the
// user's capitals: positions found in the lower-case copy are carried back
// to the utterance as character counts (map_to_utterance), and a wake word
// the recogniser got slightly wrong still counts as one (is_near_word).
//
//   auto command = take_command_after_wake("Кова, открой почту");
//   // command == "открой почту"
//
// Positions are byte offsets into UTF-8 text; counts are Unicode scalar
// values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kova::core {

// One-edit test in characters: a word of at least 3 characters is near a
// target of the same length that differs in at most one position, or of one
// character more from which deleting one character gives the word.
[[nodiscard]] bool is_near_word(std::string_view word, std::string_view target);

// The part of `text` that holds the same characters as the byte range
// [from, to) of its lower-case copy `lower`: the positions are carried over as
// character counts, since lower-casing can change byte lengths. Offsets past
// the end of `lower` count to its end; a character count past the end of
// `text` maps to its end.
[[nodiscard]] std::string_view map_to_utterance(std::string_view text, std::string_view lower,
                                                std::size_t from, std::size_t to) noexcept;

// The command of a recognised utterance, with the user's capitals: a leading
// (possibly garbled) wake word is dropped, the rest is split at every further
// wake word, each piece trimmed of " ,!.?;:" and empty pieces dropped. One
// piece is the command; of several, the first alone when it is a whole
// command by itself (stands_alone_command: it opens a known command family
// and does not still wait for its details), else all joined with single
// spaces. None when nothing but wake words and punctuation is left.
[[nodiscard]] std::optional<std::string> take_command_after_wake(std::string_view utterance);

}  // namespace kova::core
