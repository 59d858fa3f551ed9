// The wake word and the text tests built on it.
//
// The keyword spotter finds the wake word in audio; these tests work on the
// recognised text: where a wake word stands in it, whether its first word is
// close enough to the wake word to count as one (recognisers often get the
// name slightly wrong), how the command is cut from the wake words and filler
// words around it, whether a command still waits for its content, and
// whether an utterance is a stop command.
//
// Functions named for a lower-cased text expect to_lower() of the user's
// text; positions and lengths are bytes of UTF-8 text.
//
//   auto command = strip_wake_words("Кова, ну открой почту");
//   // command == "открой почту"
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kova/core/text.h"
#include "kova/core/voice_settings.h"

namespace kova::core {

// The wake words in matching order (an earlier word wins a tie).
inline constexpr std::array<std::string_view, 5> WAKE_WORDS = {"кова", "rivoviz", "kovaa", "ков",
                                                               "kova"};

// Byte positions of a wake word in a lower-cased text.
struct WakeMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const WakeMatch&, const WakeMatch&) = default;
};

// The leftmost wake word of `lower`. An occurrence counts when it ends the
// text or is followed by a character that is not alphanumeric; the character
// before it is not examined, so "подкова," holds one.
[[nodiscard]] std::optional<WakeMatch> find_wake(std::string_view lower) noexcept;

// Whether `lower` starts with a wake word (in list order) that is the whole
// text or is followed by a character that is not alphanumeric, or its first
// word is a near wake word. This is the test that wakes a sleeping session.
[[nodiscard]] bool starts_with_wake_word(std::string_view lower);
// starts_with_wake_word(to_lower(text)), lowering no more of the text than
// the test reads.
[[nodiscard]] bool text_starts_with_wake_word(std::string_view text);
// text_starts_with_wake_word(text), and the copy the test read when it
// lowered the whole text (a short text, or one with a U+03A3 near its
// start), so that a reading of a text that wakes need not lower it again.
struct WakeStart {
  bool wakes = false;
  std::optional<std::string> lower;  // to_lower(text), when made
};
[[nodiscard]] WakeStart read_wake_start(std::string_view text);
// False only when text_starts_with_wake_word(text) is false, told from the
// text's first five characters without lowering it: its first character
// lowers to none of the wake words' first letters and its first word holds
// more characters than a near wake word.
[[nodiscard]] bool may_start_with_wake_word(std::string_view text) noexcept;

// The first word of a lower-cased text (up to the first white space, "!" or
// ",") and whether it is a near form of "кова" or, failing that, of "ков"
// (is_near_word).
struct NearWakePrefix {
  bool near = false;
  std::size_t length = 0;  // bytes of the first word, near or not
  friend bool operator==(const NearWakePrefix&, const NearWakePrefix&) = default;
};
[[nodiscard]] NearWakePrefix near_wake_prefix_len(std::string_view lower);

// The command of `utterance` (take_command_after_wake) without further
// leading wake words and fillers ("ну", "пожалуйста", ...) and without a
// trailing address word; none when nothing or only "ну", "а" or "и" is left.
[[nodiscard]] std::optional<std::string> strip_wake_words(std::string_view utterance);

// Whether `command`, with wake words and fillers stripped, is only a command
// opening that needs its content ("запомни что", "поставь мне таймер",
// "создай событие", ...), so that the voice session waits for more speech.
[[nodiscard]] bool is_unfinished_command(std::string_view command);

namespace detail {

// A text the wake-word readers hand on: a view of bytes kept elsewhere (the
// utterance, its copy, or a text this one was cut from), or bytes of its own
// when it had to be put together or lowered anew.
class CutText {
 public:
  CutText() = default;
  explicit CutText(std::string_view view) noexcept : view_(view) {}
  explicit CutText(std::string own) noexcept : own_(std::move(own)), owns_(true) {}

  [[nodiscard]] std::string_view view() const noexcept {
    return owns_ ? std::string_view(own_) : view_;
  }
  // Keeps the first `size` bytes.
  void keep_first(std::size_t size) {
    if (owns_) {
      own_.resize(size);
    } else {
      view_ = view_.substr(0, size);
    }
  }
  // The text as a string of its own, taken from this one when it has one.
  [[nodiscard]] std::string take() && { return owns_ ? std::move(own_) : std::string(view_); }

 private:
  std::string_view view_;
  std::string own_;
  bool owns_ = false;
};

// A command and its lower-case copy (empty when not asked for).
struct CutCommand {
  CutText text;
  CutText lower;
  // Whether taking the command of this command gives it back, with its
  // copy, when its copy opens with no near wake word: no wake word ends a
  // piece of it where it may now count.
  bool takes_itself = false;
  // Whether `lower` is still to be made, as to_lower(text): a copy that
  // cannot be cut from the utterance's is lowered when first needed.
  bool lower_to_make = false;
};

}  // namespace detail

// One recognised utterance read once for the tests above: its lower-case
// copy is made when the reading is, and its command, stripped command and
// whether that is unfinished are worked out when first asked for and kept,
// so that asking for several does not read the text again. Each answer is
// the one the function it is named after gives. The utterance must outlive
// the reading; one thread reads it at a time.
//
//   WakeReading reading(text);
//   if (starts_with_wake_word(reading.lower()) && reading.command()) ...
class WakeReading {
 public:
  explicit WakeReading(std::string_view utterance);
  // The reading of `utterance` with its copy `lower` taken as it is; a
  // range of the copy is mapped to the text by walking both.
  // REQUIRES: `lower` is to_lower(utterance).
  WakeReading(std::string_view utterance, std::string lower);
  // What a reading works out may point into what it holds: it stays where
  // it is made.
  WakeReading(const WakeReading&) = delete;
  WakeReading& operator=(const WakeReading&) = delete;

  [[nodiscard]] std::string_view utterance() const noexcept { return copy_.text(); }
  // to_lower(utterance()).
  [[nodiscard]] const std::string& lower() const noexcept { return copy_.lower(); }
  // find_wake(lower()). Asked for before command(), the command's search
  // for wake words starts from it instead of searching the copy again.
  [[nodiscard]] const std::optional<WakeMatch>& wake();
  // take_command_after_wake(utterance()).
  [[nodiscard]] const std::optional<std::string>& command();
  // The text of command(), none without one, without a string of its own:
  // it lasts as long as the reading and the utterance.
  [[nodiscard]] std::optional<std::string_view> command_text();
  // The lower-case copy of command(), empty without one.
  [[nodiscard]] const std::string& command_lower();
  // strip_wake_words(utterance()).
  [[nodiscard]] const std::optional<std::string>& stripped();
  // is_unfinished_command(utterance()).
  [[nodiscard]] bool unfinished();
  // is_unfinished_command(*command()), the command read with
  // the copy this reading has of it. REQUIRES: command() holds one.
  [[nodiscard]] bool command_unfinished();

 private:
  void take();
  // take(), the command's copy made if it was left to be made.
  void take_lowered();
  void strip();

  LowerCaseCopy copy_;
  // Whether copy_ was made with where its characters come from.
  bool with_origins_ = false;
  bool wake_found_ = false;
  bool taken_ = false;
  bool stripped_done_ = false;
  bool unfinished_ = false;
  // The answers as strings, made from the cuts when first asked for.
  bool command_made_ = false;
  bool command_lower_made_ = false;
  bool stripped_made_ = false;
  std::optional<WakeMatch> wake_;
  std::optional<detail::CutCommand> cut_;
  std::optional<detail::CutCommand> stripped_cut_;
  std::optional<std::string> command_;
  std::string command_lower_;
  std::optional<std::string> stripped_;
};

// "stop", "стоп" or "остановись", ignoring surrounding white space, case and
// ".", "!", "?" at either end.
[[nodiscard]] bool is_stop_command(std::string_view utterance);

}  // namespace kova::core
