#include "kova/core/wake_word.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_families.h"
#include "kova/base/byte_words.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/base/white_space_bytes.h"
#include "kova/core/quick_command.h"
#include "kova/core/text.h"
#include "kova/core/voice_settings.h"
#include "word_table.h"

namespace kova::core {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

// Characters trimmed from both ends of each piece between wake words.
constexpr std::string_view kPieceTrim = " ,!.?;:";

// Leading words cut by strip_wake_words, in matching order; the last is the
// stem "ков" without its first letter, as recognisers sometimes hear it.
constexpr std::array<std::string_view, 6> kLeadingStripWords = {"кова",  "rivoviz", "ков",
                                                                "kovaa", "kova",    "ов"};

constexpr std::array<std::string_view, 9> kLeadingFillers = {
    "а ", "и ", "ну ", "а, ", "и, ", "пожалуйста ", "пожалуйста, ", "прости ", "прости, "};

constexpr std::array<std::string_view, 4> kTrailingAddressWords = {"кова", "ков", "kovaa", "kova"};

constexpr std::array<std::string_view, 3> kBareRemainders = {"ну", "а", "и"};

constexpr std::array<std::string_view, 3> kStopCommands = {"stop", "стоп", "остановись"};

// The ASCII bytes of `chars` as a set.
constexpr base::byte_words::AsciiSet ascii_set(std::string_view chars) {
  base::byte_words::AsciiSet set = 0;
  for (const char c : chars) set = base::byte_words::with_byte(set, static_cast<unsigned char>(c));
  return set;
}

// Whether `byte` is in `set` (no byte from 0x80 on is).
bool in_ascii_set(base::byte_words::AsciiSet set, char byte) noexcept {
  return base::byte_words::in_set(set, 0, static_cast<unsigned char>(byte)) != 0;
}
// trim_end_chars and trim_chars for the bytes of a set: each byte is
// tested by one shift of the set instead of a search of the characters for
// it (a call of memchr for each byte, which the address sanitizer
// intercepts).
std::string_view trim_end_set(std::string_view text, base::byte_words::AsciiSet set) noexcept {
  std::size_t end = text.size();
  while (end > 0 && in_ascii_set(set, text[end - 1])) --end;
  return text.substr(0, end);
}
std::string_view trim_set(std::string_view text, base::byte_words::AsciiSet set) noexcept {
  std::size_t begin = 0;
  while (begin < text.size() && in_ascii_set(set, text[begin])) ++begin;
  return trim_end_set(text.substr(begin), set);
}

constexpr base::byte_words::AsciiSet kPieceTrimSet = ascii_set(kPieceTrim);
// Trailing characters cut from a stripped command, from its bare opening,
// and around a stop word.
constexpr base::byte_words::AsciiSet kCommandEndSet = ascii_set(" !.?");
constexpr base::byte_words::AsciiSet kOpeningEndSet = ascii_set(" .,!?;:");
constexpr base::byte_words::AsciiSet kStopTrimSet = ascii_set(".!?");

// The words compared here are a few bytes long: they are compared as words
// of the machine (word_table.h) rather than through memcmp, which starts_with
// and ends_with call.
using word_table::opens_with;
using word_table::same_bytes;

// text == word.
bool same_text(std::string_view text, std::string_view word) noexcept {
  return text.size() == word.size() && same_bytes(text.data(), word.data(), word.size());
}

// The first eight bytes of each of `words` (fewer, with zeros after them)
// as load_word reads them, and a mask of as many bytes.
struct WordHeads {
  std::uint64_t head;
  std::uint64_t mask;
};
template <std::size_t N>
constexpr std::array<WordHeads, N> heads_of(const std::array<std::string_view, N>& words) {
  std::array<WordHeads, N> heads{};
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t k = 0; k < words[i].size() && k < 8; ++k) {
      heads[i].head |= std::uint64_t{static_cast<unsigned char>(words[i][k])} << (8 * k);
      heads[i].mask |= std::uint64_t{0xFF} << (8 * k);
    }
  }
  return heads;
}

// The last eight bytes of a text (all of a shorter one, the first lowest)
// and how many they are.
struct TextTail {
  std::uint64_t bytes;
  std::size_t size;
};
TextTail tail_of(std::string_view text) noexcept {
  const std::size_t size = std::min<std::size_t>(text.size(), 8);
  return {base::byte_words::load_word(text.data() + (text.size() - size), size), size};
}

// Whether the text whose tail is `tail` ends with `word`, of eight bytes or
// fewer, whose head is `heads`: one comparison of words.
bool closes_with(const TextTail& tail, std::string_view word, const WordHeads& heads) noexcept {
  return word.size() <= tail.size && (tail.bytes >> (8 * (tail.size - word.size()))) == heads.head;
}

constexpr std::array<WordHeads, WAKE_WORDS.size()> kWakeWordHeads = heads_of(WAKE_WORDS);
constexpr std::array<WordHeads, kTrailingAddressWords.size()> kTrailingAddressHeads =
    heads_of(kTrailingAddressWords);
static_assert(std::ranges::all_of(WAKE_WORDS,
                                  [](std::string_view word) { return word.size() <= 8; }));
static_assert(std::ranges::all_of(kTrailingAddressWords,
                                  [](std::string_view word) { return word.size() <= 8; }));

// Whether `bare` (lower case, without trailing punctuation) is one of the
// command openings that still need their content: a remember, note, timer,
// task, reminder, calendar event or project creation phrase of the command
// tables, read without its colon.
// The bytes of the longest of the openings.
constexpr std::size_t kOpeningCount =
    commands::kRememberPhrases.size() + commands::kNotePhrases.size() +
    commands::kTimerPhrases.size() + commands::kTaskPhrases.size() +
    commands::kEventPhrases.size() + commands::kProjectCreatePhrases.size();

// The openings without their colons, by size, so that a text is compared
// only with those of its size.
constexpr std::array<std::string_view, kOpeningCount> kOpenings = [] {
  std::array<std::string_view, kOpeningCount> openings{};
  std::size_t count = 0;
  const auto take = [&openings, &count](const auto& phrases) {
    for (std::string_view phrase : phrases) {
      while (!phrase.empty() && phrase.back() == ':') phrase.remove_suffix(1);
      openings[count++] = phrase;
    }
  };
  take(commands::kRememberPhrases);
  take(commands::kNotePhrases);
  take(commands::kTimerPhrases);
  take(commands::kTaskPhrases);
  take(commands::kEventPhrases);
  take(commands::kProjectCreatePhrases);
  std::ranges::sort(openings, {}, [](std::string_view opening) { return opening.size(); });
  return openings;
}();

// The longest opening: a longer text is none of them.
constexpr std::size_t kLongestOpening = kOpenings.back().size();

// Where the openings of each size begin among them, and after the longest
// their count.
constexpr std::array<std::uint8_t, kLongestOpening + 2> kOpeningsOfSize = [] {
  std::array<std::uint8_t, kLongestOpening + 2> first{};
  std::size_t at = 0;
  for (std::size_t size = 0; size < first.size(); ++size) {
    while (at < kOpenings.size() && kOpenings[at].size() < size) ++at;
    first[size] = static_cast<std::uint8_t>(at);
  }
  return first;
}();

bool is_bare_opening(std::string_view bare) noexcept {
  if (bare.size() > kLongestOpening) return false;
  for (std::size_t i = kOpeningsOfSize[bare.size()]; i < kOpeningsOfSize[bare.size() + 1]; ++i) {
    if (same_bytes(bare.data(), kOpenings[i].data(), bare.size())) return true;
  }
  return false;
}

constexpr bool is_word_separator(char32_t c) noexcept {
  return unicode::is_white_space(c) || c == U'!' || c == U',';
}

bool followed_by_non_alphanumeric(std::string_view text, std::size_t end) noexcept {
  return end == text.size() || !is_alphanumeric(utf8::decode(text, end).scalar);
}

// For each byte: 1 when it is a separator, 2 when it begins the longer
// white-space characters (C2, E1, E2, E3), 0 when it is neither.
constexpr std::array<std::uint8_t, 256> kSeparatorBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned byte = 0; byte < 0x80; ++byte) {
    table[byte] = is_word_separator(static_cast<char32_t>(byte)) ? 1 : 0;
  }
  for (const unsigned lead : {0xC2U, 0xE1U, 0xE2U, 0xE3U}) table[lead] = 2;
  return table;
}();

// The ASCII separators, as a set of bytes.
constexpr base::byte_words::AsciiSet kAsciiSeparators = [] {
  base::byte_words::AsciiSet set = 0;
  for (unsigned char byte = 0; byte < 0x80; ++byte) {
    if (kSeparatorBytes[byte] == 1) set = base::byte_words::with_byte(set, byte);
  }
  return set;
}();

// Every ASCII separator is a byte below 0x22 ("!") or a comma.
static_assert([] {
  for (unsigned byte = 0; byte < 0x80; ++byte) {
    if (kSeparatorBytes[byte] == 1 && byte >= 0x22 && byte != ',') return false;
  }
  return true;
}());

std::size_t first_word_length(std::string_view lower) noexcept {
  // A byte below 0x80 and a lead byte always begin a character (a sequence
  // takes only continuation bytes after its lead), so the first separator
  // is the first byte that begins one, found without decoding what comes
  // before it. Eight bytes at a time (the last ones with zeros after them,
  // which are no separators and begin none) are looked at as one word.
  const std::size_t size = lower.size();
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t left = size - pos;
    const bool whole_word = left >= 8;
    const std::uint64_t word = whole_word ? base::byte_words::load_word(lower.data() + pos, 8)
                                          : base::byte_words::load_word(lower.data() + pos, left);
    // Bit k for an ASCII separator at byte k, and the high bit of each lead
    // of a longer white-space character. Every ASCII separator is a byte
    // below 0x22 or a comma: a word with no such byte (the zeros after the
    // text are some) holds none, which two operations on the whole word
    // tell without a look-up of each of its bytes.
    const bool may_hold_ascii =
        (base::byte_words::bytes_below(word, 0x22) |
         base::byte_words::zero_bytes(word ^ (base::byte_words::kEachByte * ','))) != 0;
    const std::uint64_t ascii =
        may_hold_ascii ? base::byte_words::bytes_in_set(kAsciiSeparators, 0, word) : 0;
    const std::uint64_t leads = unicode::long_white_space_leads(word);
    // countr_zero of none is 64: 64 for the ASCII bytes, 8 for the leads,
    // past the word either way.
    const std::size_t first_ascii = static_cast<std::size_t>(std::countr_zero(ascii));
    const std::size_t first_lead = static_cast<std::size_t>(std::countr_zero(leads)) / 8;
    const std::size_t first = std::min(first_ascii, first_lead);
    if (first >= 8) {
      pos += 8;
      continue;
    }
    pos += first;
    if (first == first_ascii) return pos;
    const utf8::Decoded decoded = utf8::decode(lower, pos);
    if (decoded.valid && is_word_separator(decoded.scalar)) return pos;
    ++pos;
  }
  return size;
}

// Whether `word`, of sixteen bytes at most, holds two characters of "кова"
// or more, as a near form of "кова" or "ков" does (it differs from either
// in one place at most). Each of them is spelled D0 and one of B0, B2, BA
// and BE: the word is looked at as two words of eight bytes for a D0 and
// a byte of B0..BF with its low bit clear after it (a few more than those
// four), without reading its characters.
bool holds_two_kova_letters(std::string_view word) noexcept {
  using base::byte_words::kEachByte;
  using base::byte_words::zero_bytes;
  const std::size_t size = word.size();
  const std::uint64_t low =
      base::byte_words::load_word(word.data(), std::min<std::size_t>(size, 8));
  const std::uint64_t high = size > 8 ? base::byte_words::load_word(word.data() + 8, size - 8) : 0;
  // High bits of the D0 bytes and of the bytes that may follow one; the
  // zeros past the word are neither.
  const auto leads = [](std::uint64_t w) noexcept { return zero_bytes(w ^ (kEachByte * 0xD0)); };
  const auto seconds = [](std::uint64_t w) noexcept {
    return zero_bytes((w & (kEachByte * 0xF1)) ^ (kEachByte * 0xB0));
  };
  const std::uint64_t low_leads = leads(low);
  const std::uint64_t high_seconds = seconds(high);
  // Pairs within each half, and the one whose D0 ends the first half.
  const int pairs = std::popcount((low_leads << 8) & seconds(low)) +
                    std::popcount((leads(high) << 8) & high_seconds) +
                    std::popcount((low_leads >> 56) & high_seconds & 0x80);
  return pairs >= 2;
}

// Bytes of commas and white space at the start of `lower`.
std::size_t commas_and_spaces(std::string_view lower) noexcept {
  const utf8::Scalars scalars(lower);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    if (*it != U',' && !unicode::is_white_space(*it)) return it.offset();
  }
  return lower.size();
}

constexpr std::array<WordHeads, kLeadingStripWords.size()> kLeadingStripHeads =
    heads_of(kLeadingStripWords);
constexpr std::array<WordHeads, kLeadingFillers.size()> kLeadingFillerHeads =
    heads_of(kLeadingFillers);

// Whether `lower`, whose first eight bytes (fewer, with zeros after them)
// are `head`, opens with `word`, whose are `heads`: one comparison of words
// for all but the bytes of a longer word past its first eight.
bool opens_with(std::string_view lower, std::uint64_t head, std::string_view word,
                const WordHeads& heads) noexcept {
  return lower.size() >= word.size() && (head & heads.mask) == heads.head &&
         (word.size() <= 8 || same_bytes(lower.data() + 8, word.data() + 8, word.size() - 8));
}

// Every strip word and filler begins with one of these bytes.
static_assert(std::ranges::all_of(kLeadingStripWords, [](std::string_view word) {
  return word[0] == '\xD0' || word[0] == 'r' || word[0] == 'k';
}));
static_assert(std::ranges::all_of(kLeadingFillers,
                                  [](std::string_view word) { return word[0] == '\xD0'; }));

// Bytes of the leading strip word, near wake word or filler that opens
// `lower`, or 0.
std::size_t leading_cut(std::string_view lower) {
  const std::uint64_t head =
      base::byte_words::load_word(lower.data(), std::min<std::size_t>(lower.size(), 8));
  const char first = static_cast<char>(head & 0xFF);
  // A text that opens with none of their first bytes opens with no strip
  // word or filler.
  const bool may_open = first == '\xD0' || first == 'r' || first == 'k';
  for (std::size_t i = 0; may_open && i < kLeadingStripWords.size(); ++i) {
    const std::string_view word = kLeadingStripWords[i];
    if (opens_with(lower, head, word, kLeadingStripHeads[i]) &&
        (lower.size() == word.size() ||
         is_word_separator(utf8::decode(lower, word.size()).scalar))) {
      return word.size();
    }
  }
  if (const NearWakePrefix near = near_wake_prefix_len(lower); near.near) return near.length;
  for (std::size_t i = 0; may_open && i < kLeadingFillers.size(); ++i) {
    if (opens_with(lower, head, kLeadingFillers[i], kLeadingFillerHeads[i])) {
      return kLeadingFillers[i].size();
    }
  }
  return 0;
}

// Whether the last character of `text` (not empty) is a comma or white
// space; read backwards, for a well-formed character found there is the
// last one read forwards, and a broken one is neither.
bool ends_with_comma_or_space(std::string_view text) noexcept {
  const char32_t last = commands::scalar_ending_at(text, text.size());
  return last == U',' || unicode::is_white_space(last);
}

// The bytes of a scalar in UTF-8.
std::size_t encoded_length(char32_t c) noexcept {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// `text` without a trailing address word ("…, кова") preceded by white space
// or a comma, together with the commas and white space before it, unless
// nothing would remain; `lower` is to_lower(text), and the answer's copy is
// cut from it when the text lowers character by character.
detail::CutCommand cut_trailing_address(std::string_view text, detail::CutText lower) {
  const std::string_view whole_lower = lower.view();
  const TextTail tail = tail_of(whole_lower);
  for (std::size_t i = 0; i < kTrailingAddressWords.size(); ++i) {
    const std::string_view word = kTrailingAddressWords[i];
    if (whole_lower.size() <= word.size() || !closes_with(tail, word, kTrailingAddressHeads[i])) {
      continue;
    }
    std::string_view before = whole_lower.substr(0, whole_lower.size() - word.size());
    if (!ends_with_comma_or_space(before)) continue;
    while (!before.empty() && ends_with_comma_or_space(before)) {
      before.remove_suffix(encoded_length(commands::scalar_ending_at(before, before.size())));
    }
    if (before.empty()) break;
    const std::string_view kept = map_to_utterance(text, whole_lower, 0, before.size());
    if (lowers_char_by_char(text)) {
      lower.keep_first(before.size());
      return {detail::CutText(kept), std::move(lower)};
    }
    return {detail::CutText(kept), detail::CutText(to_lower(kept))};
  }
  return {detail::CutText(text), std::move(lower)};
}

// The leftmost wake word of `lower` that begins at or after `from` and is
// followed by no letter or digit, the earlier word of the list at the same
// place; its offsets are those of `lower`. Every wake word begins with
// "r", "k" or "к" (D0 BA): the places a word may begin are found eight
// bytes at a time, by those bytes and the second byte of "к", and only
// there are the words compared: the text is read once instead of once per
// word.
std::optional<WakeMatch> next_wake(std::string_view lower, std::size_t from) noexcept {
  using base::byte_words::kEachByte;
  using base::byte_words::zero_bytes;
  const std::size_t size = lower.size();
  const auto match_at = [lower](std::size_t start,
                                std::string_view word) noexcept -> std::optional<WakeMatch> {
    if (!opens_with(lower.substr(start), word)) return std::nullopt;
    if (!followed_by_non_alphanumeric(lower, start + word.size())) return std::nullopt;
    return WakeMatch{start, start + word.size()};
  };
  for (std::size_t pos = from; pos < size; pos += 8) {
    const std::size_t left = size - pos;
    // The bytes past the text are zeros, which open no word.
    const std::uint64_t word =
        base::byte_words::load_word(lower.data() + pos, left >= 8 ? 8 : left);
    std::uint64_t found = zero_bytes(word ^ (kEachByte * 'r')) |
                          zero_bytes(word ^ (kEachByte * 'k')) |
                          zero_bytes(word ^ (kEachByte * 0xBA));
    // In the order of the places the words would begin: a BA begins its
    // word a byte before, where no "r" or "k" is when it follows D0.
    for (; found != 0; found &= found - 1) {
      const std::size_t at = pos + static_cast<std::size_t>(std::countr_zero(found)) / 8;
      std::optional<WakeMatch> match;
      if (lower[at] == 'r') {
        match = match_at(at, WAKE_WORDS[1]);
      } else if (lower[at] == 'k') {
        match = match_at(at, WAKE_WORDS[2]);
        if (!match) match = match_at(at, WAKE_WORDS[4]);
      } else if (at > from && lower[at - 1] == '\xD0') {
        match = match_at(at - 1, WAKE_WORDS[0]);
        if (!match) match = match_at(at - 1, WAKE_WORDS[3]);
      }
      if (match) return match;
    }
  }
  return std::nullopt;
}

// The wake words' first bytes as next_wake reads them.
static_assert(WAKE_WORDS[0].starts_with("\xD0\xBA") && WAKE_WORDS[1].starts_with('r') &&
              WAKE_WORDS[2].starts_with('k') && WAKE_WORDS[3].starts_with("\xD0\xBA") &&
              WAKE_WORDS[4].starts_with('k'));

// find_wake over ever shorter ends of one text. A short end is read by
// next_wake; in a longer one the words are looked for by the C library's
// substring search, whose cost per byte is lower than a reading of the
// bytes here, each search going on from where it last stopped instead of
// from each end's start: a word's first occurrence followed by no letter or
// digit at or after an offset is the same in the whole text and in its end
// there. A word that opens another ("ков" and "кова", "kova" and "kovaa")
// is looked for with it, as one search for the shorter: each place the
// shorter stands is tried for the longer first, the earlier of the list.
class WakeFinder {
 public:
  explicit WakeFinder(std::string_view lower) noexcept : lower_(lower) { next_.fill(kUnknown); }

  // find_wake(lower.substr(from)), its offsets in that end.
  std::optional<WakeMatch> find_from(std::size_t from) noexcept {
    constexpr std::size_t kScanned = 256;
    if (lower_.size() - from <= kScanned) {
      const std::optional<WakeMatch> match = next_wake(lower_, from);
      if (!match) return std::nullopt;
      return WakeMatch{match->start - from, match->end - from};
    }
    std::optional<WakeMatch> best;
    for (std::size_t g = 0; g < kGroups.size(); ++g) {
      const Group& group = kGroups[g];
      if (next_[g] == kUnknown || (next_[g] != std::string_view::npos && next_[g] < from)) {
        next_[g] = std::string_view::npos;
        for (std::size_t at = find_text(lower_, group.shorter, from); at != std::string_view::npos;
             at = find_text(lower_, group.shorter, at + 1)) {
          if (!group.longer.empty() && opens_with(lower_.substr(at), group.longer) &&
              followed_by_non_alphanumeric(lower_, at + group.longer.size())) {
            next_[g] = at;
            length_[g] = group.longer.size();
            break;
          }
          if (followed_by_non_alphanumeric(lower_, at + group.shorter.size())) {
            next_[g] = at;
            length_[g] = group.shorter.size();
            break;
          }
        }
      }
      if (next_[g] == std::string_view::npos) continue;
      // The groups' words begin with different bytes: no two stand at the
      // same place.
      if (best && next_[g] - from >= best->start) continue;
      best = WakeMatch{next_[g] - from, next_[g] - from + length_[g]};
    }
    return best;
  }

 private:
  // A word looked for, and the word it opens that comes before it in the
  // list, if any.
  struct Group {
    std::string_view shorter;
    std::string_view longer;
  };
  static constexpr std::array<Group, 3> kGroups = {Group{WAKE_WORDS[3], WAKE_WORDS[0]},
                                                   Group{WAKE_WORDS[1], {}},
                                                   Group{WAKE_WORDS[4], WAKE_WORDS[2]}};
  static constexpr std::size_t kUnknown = std::string_view::npos - 1;
  std::string_view lower_;
  // Where the next match of each group stands (npos for none, kUnknown
  // before the first search), and its length.
  std::array<std::size_t, kGroups.size()> next_{};
  std::array<std::size_t, kGroups.size()> length_{};
};

// The groups cover every wake word once, each longer word opening with its
// shorter one and coming before it in the list.
static_assert(WAKE_WORDS.size() == 5 && WAKE_WORDS[0].starts_with(WAKE_WORDS[3]) &&
              WAKE_WORDS[2].starts_with(WAKE_WORDS[4]));

}  // namespace

std::optional<WakeMatch> find_wake(std::string_view lower) noexcept {
  return WakeFinder(lower).find_from(0);
}

bool starts_with_wake_word(std::string_view lower) {
  return commands::opening_wake_end(lower) || near_wake_prefix_len(lower).near;
}

WakeStart read_wake_start(std::string_view text) {
  // The test reads the first nineteen bytes of the copy at most (a near
  // word's sixteen and the separator after them; a wake word and the
  // character after it take fewer), which the copy of a head of nineteen
  // characters or more holds, each lowering to one byte or more. A head of
  // 77 bytes or more holds twenty, four bytes each at most: it ends at the
  // last of the first eighty bytes that begins a character, which every
  // byte but a continuation byte does (with none among the last four, the
  // whole text is read). The head's copy is the start of the whole's when
  // no U+03A3 is in the head: only its lower case depends on the
  // characters after it.
  constexpr std::size_t kHeadBytes = 80;
  std::size_t cut = kHeadBytes;
  if (text.size() <= cut) {
    cut = text.size();
  } else {
    while (cut > kHeadBytes - 3 && !utf8::is_char_boundary(text, cut)) --cut;
    if (!utf8::is_char_boundary(text, cut)) cut = text.size();
  }
  const std::string_view head = text.substr(0, cut);
  const bool whole = head.find("\xCE\xA3") != std::string_view::npos;
  std::string lower = to_lower(whole ? text : head);
  WakeStart start{starts_with_wake_word(lower), std::nullopt};
  if (whole || cut == text.size()) start.lower = std::move(lower);
  return start;
}

bool may_start_with_wake_word(std::string_view text) noexcept {
  // The only characters that lower to "к", "r" or "k", with which every
  // wake word begins.
  constexpr std::array<char32_t, 7> kWakeLeads = {U'к', U'К', U'r', U'R', U'k', U'K', U'\u212A'};
  static_assert(std::ranges::all_of(WAKE_WORDS, [](std::string_view word) {
    return word.starts_with("\xD0\xBA") || word.starts_with('r') || word.starts_with('k');
  }));
  // Each character lowers to one character or more, a separator to itself
  // and no other character to one: a first word of five characters lowers
  // to one of five or more, which no near word has. A broken sequence reads
  // as one U+FFFD in the text and in its copy.
  std::size_t pos = 0;
  for (std::size_t chars = 0; chars < 5; ++chars) {
    if (pos == text.size()) return true;
    const utf8::Decoded decoded = utf8::decode(text, pos);
    if (decoded.valid && is_word_separator(decoded.scalar)) return true;
    if (chars == 0 && decoded.valid &&
        std::ranges::find(kWakeLeads, decoded.scalar) != kWakeLeads.end()) {
      return true;
    }
    pos += decoded.length;
  }
  return false;
}

bool text_starts_with_wake_word(std::string_view text) {
  return read_wake_start(text).wakes;
}

NearWakePrefix near_wake_prefix_len(std::string_view lower) {
  const std::size_t length = first_word_length(lower);
  const std::string_view word = lower.substr(0, length);
  // A near word has three or four characters, so three to sixteen bytes,
  // and two of the letters of "кова" at least: most first words are told
  // apart by their bytes before their characters are read.
  constexpr std::size_t kLongestNear = 16;
  const bool near = length >= 3 && length <= kLongestNear && holds_two_kova_letters(word) &&
                    (is_near_word(word, "кова") || is_near_word(word, "ков"));
  return {near, length};
}

namespace commands {

std::optional<std::size_t> opening_wake_end(std::string_view lower) noexcept {
  for (const std::string_view word : WAKE_WORDS) {
    if (opens_with(lower, word) && followed_by_non_alphanumeric(lower, word.size())) {
      return word.size();
    }
  }
  return std::nullopt;
}

namespace {

// A stretch of an utterance between wake words and its lower-case copy.
struct Segment {
  std::string_view text;
  std::string_view lower;
};

// The segments of an utterance, the first few kept without a vector.
class Segments {
 public:
  void push_back(Segment segment) {
    if (size_ < first_.size()) {
      first_[size_] = segment;
    } else {
      // A text split this often is likely split many times more: room for
      // a dozen is made at once instead of growing from one.
      if (rest_.empty()) rest_.reserve(12);
      rest_.push_back(segment);
    }
    ++size_;
  }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const Segment& operator[](std::size_t i) const noexcept {
    return i < first_.size() ? first_[i] : rest_[i - first_.size()];
  }

 private:
  std::array<Segment, 4> first_{};
  std::vector<Segment> rest_;
  std::size_t size_ = 0;
};

// A text to cut a command from, its lower-case copy, and the copy that
// keeps where each of its characters comes from, when there is one.
struct LoweredText {
  std::string_view text;
  std::string_view lower;
  const LowerCaseCopy* copy = nullptr;  // of `text`, with `lower` its copy
  // find_wake(lower), when the caller has it.
  const std::optional<WakeMatch>* first_wake = nullptr;
};

// take_lowered_command, the copy of the answer left empty unless
// `with_lower`. The answer's text is cut from `whole.text` unless it joins
// several segments, and its copy from `whole.lower` when the text lowers
// character by character; with `defer_lowering`, a copy that has to be
// lowered anew is left to be made (lower_to_make).
std::optional<detail::CutCommand> take_command(const LoweredText& whole, bool with_lower,
                                               bool defer_lowering = false) {
  const std::string_view utterance = whole.text;
  std::optional<LowerCaseCopy> after_near;
  // The copy whose origins map a range of the working copy to the text.
  const LowerCaseCopy* origins =
      whole.copy != nullptr && whole.copy->keeps_origins() ? whole.copy : nullptr;
  std::string_view working = utterance;
  std::string_view working_lower = whole.lower;
  // Where `working` and its copy begin in the text and copy `origins` map.
  std::size_t text_base = 0;
  std::size_t lower_base = 0;
  if (const NearWakePrefix near = near_wake_prefix_len(whole.lower); near.near) {
    const std::size_t cut =
        origins != nullptr
            ? origins->offsets(near.length, near.length).begin
            : map_lower_offsets(utterance, whole.lower, near.length, near.length).begin;
    working = skip_to_alphanumeric(utterance.substr(cut));
    if (lowers_char_by_char(utterance)) {
      // Each character lowers by itself to one, the copy's paired with the
      // text's of its number: the copy of the rest is the whole's from as
      // many characters on.
      text_base = utterance.size() - working.size();
      lower_base = near.length;
      for (std::size_t skipped = char_count(utterance.substr(cut, text_base - cut)); skipped > 0;
           --skipped) {
        lower_base += utf8::decode(whole.lower, lower_base).length;
      }
      working_lower = working_lower.substr(lower_base);
    } else {
      after_near.emplace(working);
      origins = after_near->keeps_origins() ? &*after_near : nullptr;
      working_lower = after_near->lower();
    }
  }
  // Pieces cut between characters of a text that lowers character by
  // character have their copies in its copy, trimmed alike: the trimmed
  // characters are ASCII, which lowers to itself and from nothing else.
  const bool by_char = lowers_char_by_char(working);
  Segments segments;
  WakeFinder finder(working_lower);
  std::size_t searched_from = 0;  // in the copy, where `working_lower` begins
  std::size_t text_from = 0;      // in the text, where `working` begins
  // The first match is the one given when the copy searched is the whole.
  const std::optional<WakeMatch>* given =
      !after_near && lower_base == 0 ? whole.first_wake : nullptr;
  while (true) {
    const std::optional<WakeMatch> wake =
        given != nullptr ? *given : finder.find_from(searched_from);
    given = nullptr;
    if (!wake) break;
    // The text before the match and the end of what it covers: looked up,
    // or mapped in one walk from where the last match ended.
    LowerRangeOffsets match;
    if (origins != nullptr) {
      match = origins->offsets(lower_base + searched_from + wake->start,
                               lower_base + searched_from + wake->end);
      match.begin -= text_base + text_from;
      match.end -= text_base + text_from;
    } else {
      match = map_lower_offsets(working, working_lower, wake->start, wake->end);
    }
    searched_from += wake->end;
    text_from += match.end;
    const std::string_view before = trim_set(working.substr(0, match.begin), kPieceTrimSet);
    if (!before.empty()) {
      segments.push_back({before, trim_set(working_lower.substr(0, wake->start), kPieceTrimSet)});
    }
    // Drop what the match covered; mapping only the covered part keeps a
    // text with many wake words linear.
    working.remove_prefix(match.end);
    working_lower = working_lower.substr(wake->end);
  }
  const std::string_view last = trim_set(working, kPieceTrimSet);
  if (!last.empty()) segments.push_back({last, trim_set(working_lower, kPieceTrimSet)});

  if (segments.empty()) return std::nullopt;
  // A wake word in a piece is followed there by a letter or digit, as the
  // search passed over it, but where it ends the piece: the command taken
  // again, its copy cut from this one's, splits only at such a word (the
  // pieces are joined with spaces), or at a near word that opens it.
  const auto ends_clear = [by_char, with_lower](const Segment& piece) {
    if (!by_char || !with_lower) return false;
    const TextTail tail = tail_of(piece.lower);
    for (std::size_t i = 0; i < WAKE_WORDS.size(); ++i) {
      if (closes_with(tail, WAKE_WORDS[i], kWakeWordHeads[i])) return false;
    }
    return true;
  };
  if (segments.size() == 1 || stands_alone_command(segments[0].text)) {
    const Segment& segment = segments[0];
    detail::CutText lower;
    const bool to_make = with_lower && !by_char && defer_lowering;
    if (with_lower && !to_make) {
      // A copy cut from the copy of the rest after a near word goes with
      // that copy: it is kept.
      lower = !by_char     ? detail::CutText(to_lower(segment.text))
              : after_near ? detail::CutText(std::string(segment.lower))
                           : detail::CutText(segment.lower);
    }
    return detail::CutCommand{detail::CutText(segment.text), std::move(lower), ends_clear(segment),
                              to_make};
  }
  std::string joined;
  std::string joined_lower;
  const bool join_lower = by_char && with_lower;
  // Each string is made at its size once, instead of growing piece by
  // piece.
  std::size_t joined_size = segments.size() - 1;
  std::size_t joined_lower_size = segments.size() - 1;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    joined_size += segments[i].text.size();
    joined_lower_size += segments[i].lower.size();
  }
  joined.reserve(joined_size);
  if (join_lower) joined_lower.reserve(joined_lower_size);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    if (!joined.empty()) {
      joined.push_back(' ');
      if (join_lower) joined_lower.push_back(' ');
    }
    joined.append(segment.text);
    if (join_lower) joined_lower.append(segment.lower);
  }
  bool again_same = true;
  for (std::size_t i = 0; i < segments.size() && again_same; ++i) {
    again_same = ends_clear(segments[i]);
  }
  detail::CutText lower;
  const bool to_make = with_lower && !by_char && defer_lowering;
  if (with_lower && !to_make) {
    lower = by_char ? detail::CutText(std::move(joined_lower)) : detail::CutText(to_lower(joined));
  }
  return detail::CutCommand{detail::CutText(std::move(joined)), std::move(lower), again_same,
                            to_make};
}

// The command `command` with its copy `command_lower` (take_lowered_command's
// answer) stripped as strip_lowered_command strips it. The answer's text is
// cut from `command`, and its copy from `command_lower` unless it has to be
// lowered anew.
std::optional<detail::CutCommand> strip_command(std::string_view command,
                                                std::string_view command_lower) {
  // Leading fillers and wake prefixes, cut one after another. Both copies
  // advance together, so a long run of fillers stays linear.
  std::string_view text = command;
  std::string_view lower = command_lower;
  while (true) {
    std::size_t cut = leading_cut(lower);
    if (cut == 0) break;
    cut += commas_and_spaces(lower.substr(cut));
    // A text that opens with the very bytes of the copy's cut (already in
    // lower case) opens with its characters, paired one to one: the cut is
    // as long in the text, and no walk of both is needed.
    const bool same_cut = text.size() >= cut && same_bytes(text.data(), lower.data(), cut);
    text.remove_prefix(same_cut ? cut : map_to_utterance(text, lower, 0, cut).size());
    lower.remove_prefix(cut);
  }

  // The rest of the copy is the copy of the rest when no U+03A3, whose
  // lower case depends on its neighbours, is in the text, and no U+0130,
  // which lowers to two characters, in what was cut from its start (the
  // cut pairs characters by number); the characters trimmed from the end
  // are ASCII, which lowers to itself and from nothing else.
  const std::string_view trimmed = trim_end_set(text, kCommandEndSet);
  const std::string_view cut_off = command.substr(0, command.size() - text.size());
  const bool copy_holds = command.find("\xCE\xA3") == std::string_view::npos &&
                          cut_off.find("\xC4\xB0") == std::string_view::npos;
  detail::CutCommand stripped = cut_trailing_address(
      trimmed, copy_holds ? detail::CutText(trim_end_set(lower, kCommandEndSet))
                          : detail::CutText(to_lower(trimmed)));

  if (stripped.text.view().empty()) return std::nullopt;
  for (const std::string_view bare : kBareRemainders) {
    if (same_text(stripped.lower.view(), bare)) return std::nullopt;
  }
  return stripped;
}

// Whether a stripped command's copy is only an opening that waits for its
// content.
bool is_unfinished_copy(std::string_view stripped_lower) {
  return is_bare_opening(trim_end_set(unicode::trim(stripped_lower), kOpeningEndSet));
}

// A cut command as strings of its own.
LoweredCommand made(detail::CutCommand&& cut) {
  return {std::move(cut.text).take(), std::move(cut.lower).take()};
}

}  // namespace

std::optional<LoweredCommand> take_lowered_command(std::string_view utterance) {
  const LowerCaseCopy copy(utterance);
  std::optional<detail::CutCommand> command = take_command({utterance, copy.lower(), &copy}, true);
  if (!command) return std::nullopt;
  return made(std::move(*command));
}

std::optional<LoweredCommand> take_lowered_command(const LowerCaseCopy& whole) {
  std::optional<detail::CutCommand> command =
      take_command({whole.text(), whole.lower(), &whole}, true);
  if (!command) return std::nullopt;
  return made(std::move(*command));
}

std::optional<detail::CutCommand> take_command_uncopied(const LowerCaseCopy& whole) {
  return take_command({whole.text(), whole.lower(), &whole}, false);
}

std::optional<StrippedCommand> strip_lowered_command(std::string_view utterance) {
  // Where the characters begin is found only when a cut needs it (four
  // bytes for each byte of the text otherwise), the text stays a view of the
  // utterance, and a command that kept the whole copy takes it rather than a
  // second one: a long text is held twice, not seven times.
  LowerCaseCopy copy(utterance, to_lower(utterance));
  const std::optional<detail::CutCommand> command =
      take_command({utterance, copy.lower(), &copy}, true);
  if (!command) return std::nullopt;
  std::optional<detail::CutCommand> stripped =
      strip_command(command->text.view(), command->lower.view());
  if (!stripped) return std::nullopt;
  const std::string_view text = stripped->text.view();
  const std::less_equal<const char*> not_after;
  const bool in_utterance =
      not_after(utterance.data(), text.data()) &&
      not_after(text.data() + text.size(), utterance.data() + utterance.size());
  StrippedCommand answer{.text = in_utterance ? detail::CutText(text)
                                              : detail::CutText(std::move(stripped->text).take()),
                         .lower = {}};
  const std::string_view lower = stripped->lower.view();
  answer.lower = lower.data() == copy.lower().data() && lower.size() == copy.lower().size()
                     ? std::move(copy).take_lower()
                     : std::move(stripped->lower).take();
  return answer;
}

}  // namespace commands

WakeReading::WakeReading(std::string_view utterance) : copy_(utterance), with_origins_(true) {}

WakeReading::WakeReading(std::string_view utterance, std::string lower)
    : copy_(utterance, std::move(lower)) {}

void WakeReading::take() {
  if (taken_) return;
  taken_ = true;
  cut_ = commands::take_command({copy_.text(), copy_.lower(), with_origins_ ? &copy_ : nullptr,
                                 wake_found_ ? &wake_ : nullptr},
                                true, true);
}

void WakeReading::take_lowered() {
  take();
  if (cut_ && cut_->lower_to_make) {
    cut_->lower = detail::CutText(to_lower(cut_->text.view()));
    cut_->lower_to_make = false;
  }
}

void WakeReading::strip() {
  if (stripped_done_) return;
  stripped_done_ = true;
  take_lowered();
  if (!cut_) return;
  stripped_cut_ = commands::strip_command(cut_->text.view(), cut_->lower.view());
  unfinished_ = stripped_cut_ && commands::is_unfinished_copy(stripped_cut_->lower.view());
}

const std::optional<WakeMatch>& WakeReading::wake() {
  if (!wake_found_) {
    wake_found_ = true;
    wake_ = find_wake(copy_.lower());
  }
  return wake_;
}

const std::optional<std::string>& WakeReading::command() {
  take();
  if (!command_made_) {
    command_made_ = true;
    if (cut_) command_.emplace(cut_->text.view());
  }
  return command_;
}

std::optional<std::string_view> WakeReading::command_text() {
  take();
  if (!cut_) return std::nullopt;
  return cut_->text.view();
}

const std::string& WakeReading::command_lower() {
  take_lowered();
  if (!command_lower_made_) {
    command_lower_made_ = true;
    if (cut_) command_lower_ = cut_->lower.view();
  }
  return command_lower_;
}

const std::optional<std::string>& WakeReading::stripped() {
  strip();
  if (!stripped_made_) {
    stripped_made_ = true;
    if (stripped_cut_) stripped_.emplace(stripped_cut_->text.view());
  }
  return stripped_;
}

bool WakeReading::unfinished() {
  strip();
  return unfinished_;
}

bool WakeReading::command_unfinished() {
  take_lowered();
  const std::string_view command = cut_->text.view();
  const std::string_view command_lower = cut_->lower.view();
  if (cut_->takes_itself && !near_wake_prefix_len(command_lower).near) {
    // The command taken again is itself: stripped, it is this reading's
    // stripped command.
    strip();
    return unfinished_;
  }
  const std::optional<detail::CutCommand> again =
      commands::take_command({command, command_lower}, true);
  if (!again) return false;
  const std::optional<detail::CutCommand> stripped =
      commands::strip_command(again->text.view(), again->lower.view());
  return stripped && commands::is_unfinished_copy(stripped->lower.view());
}

std::optional<std::string> strip_wake_words(std::string_view utterance) {
  const LowerCaseCopy copy(utterance);
  const std::optional<detail::CutCommand> command =
      commands::take_command({utterance, copy.lower(), &copy}, true);
  if (!command) return std::nullopt;
  std::optional<detail::CutCommand> stripped =
      commands::strip_command(command->text.view(), command->lower.view());
  if (!stripped) return std::nullopt;
  return std::move(stripped->text).take();
}

bool is_unfinished_command(std::string_view command) {
  const LowerCaseCopy copy(command);
  const std::optional<detail::CutCommand> taken =
      commands::take_command({command, copy.lower(), &copy}, true);
  if (!taken) return false;
  const std::optional<detail::CutCommand> stripped =
      commands::strip_command(taken->text.view(), taken->lower.view());
  return stripped && commands::is_unfinished_copy(stripped->lower.view());
}

bool is_stop_command(std::string_view utterance) {
  // White space and ".!?" lower to themselves and from nothing else, and
  // every character to at least one: only a text of at most ten characters
  // at four bytes each is left that may lower to a stop word.
  const std::string_view bare = trim_set(unicode::trim(utterance), kStopTrimSet);
  if (bare.size() > 40) return false;
  const std::string lower = to_lower(bare);
  return std::ranges::any_of(kStopCommands,
                             [&lower](std::string_view stop) { return same_text(lower, stop); });
}

}  // namespace kova::core
