#include "kova/core/text.h"

#include <string.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "kova/base/byte_words.h"
#include "kova/base/unicode.h"
#include "kova/base/utf8.h"
#include "kova/base/white_space_bytes.h"

namespace kova::core {
namespace {

namespace unicode = base::unicode;
namespace utf8 = base::utf8;

bool is_continuation(char byte) noexcept {
  return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// A byte that no well-formed sequence begins with: a continuation byte,
// C0, C1, or F5 and up. utf8::decode reads it alone as U+FFFD.
constexpr bool begins_no_sequence(unsigned char byte) noexcept {
  return (byte >= 0x80 && byte < 0xC2) || byte >= 0xF5;
}

// The bytes of the character a byte begins when the byte alone settles
// it: 1 for ASCII and a byte that begins no sequence; 2 for C2..DF and 3 for
// E1..EC, EE and EF, whose sequences are well-formed with any continuation
// bytes; 0 for the rest.
constexpr std::array<std::uint8_t, 256> kLeadLength = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned byte = 0; byte < table.size(); ++byte) {
    if (byte < 0x80 || begins_no_sequence(static_cast<unsigned char>(byte))) {
      table[byte] = 1;
    } else if (byte < 0xE0) {
      table[byte] = 2;
    } else if (byte < 0xF0 && byte != 0xE0 && byte != 0xED) {
      table[byte] = 3;
    }
  }
  return table;
}();

// The bytes utf8::decode reads at `pos` (< s.size()), without decoding
// ASCII, a byte that begins no sequence, or a well-formed two- or
// three-byte sequence whose lead byte allows every continuation byte.
std::size_t char_length_at(std::string_view s, std::size_t pos) noexcept {
  const std::size_t length = kLeadLength[static_cast<unsigned char>(s[pos])];
  if (length == 1) return 1;
  const std::size_t left = s.size() - pos;
  if (length == 2) {
    if (left >= 2 && is_continuation(s[pos + 1])) return 2;
  } else if (length == 3) {
    if (left >= 3 && is_continuation(s[pos + 1]) && is_continuation(s[pos + 2])) return 3;
  }
  return utf8::decode(s, pos).length;
}

// Eight bytes of a text as one word, the first in the low byte, and back.
std::uint64_t load_word(const char* bytes) noexcept {
  return base::byte_words::load_word(bytes, 8);
}

void store_word(char* out, std::uint64_t word) noexcept {
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  std::memcpy(out, &word, 8);
}

// The byte offset of the character numbered `index` in `text`, or its size;
// eight bytes of short characters are passed over at once while they are
// no more than are left to pass.
std::size_t offset_of_char(std::string_view text, std::size_t index) noexcept {
  std::size_t pos = 0;
  while (index > 0 && pos < text.size()) {
    if (text.size() - pos >= 8) {
      if (const std::size_t chars = utf8::short_chars(text, pos); chars != 0 && chars <= index) {
        index -= chars;
        pos += 8;
        continue;
      }
    }
    pos += char_length_at(text, pos);
    --index;
  }
  return pos;
}

bool starts_scalar(std::string_view text, std::size_t pos) noexcept {
  if (pos >= text.size()) return pos == text.size();
  const utf8::Scalars scalars(text);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    if (it.offset() == pos) return true;
    if (it.offset() > pos) return false;
  }
  return false;
}

struct CharBefore {
  char32_t scalar;
  std::size_t start;
};

// The scalar that ends at byte `end` of `text` (end > 0) and where it
// starts, found by stepping back over at most three continuation bytes (not
// by decoding from the start, which made searching a long text quadratic);
// U+FFFD when no well-formed scalar ends there. A well-formed one begins a
// character as a forward reading finds them too, for no ill-formed part
// holds a lead byte but at its start; when there is none, the part a
// forward reading ends at `end` is ill-formed.
CharBefore char_before(std::string_view text, std::size_t end) noexcept {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation(text[start])) --start;
  const utf8::Decoded decoded = utf8::decode(text.substr(0, end), start);
  const bool whole = decoded.valid && start + decoded.length == end;
  return {whole ? decoded.scalar : utf8::kReplacement, start};
}

char32_t scalar_before(std::string_view text, std::size_t end) noexcept {
  return end == 0 ? utf8::kReplacement : char_before(text, end).scalar;
}

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// `text` through one of ICU's full case mappings (root locale).
std::string map_case(std::string_view text, CaseMapping mapping) {
  std::u16string units;
  units.reserve(text.size());
  for (const char32_t c : utf8::Scalars(text)) {
    if (c < 0x10000) {
      units.push_back(static_cast<char16_t>(c));
    } else {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  // Full case mapping can lengthen a text (U+0130 becomes two characters), so
  // the result may need a second, larger buffer.
  std::u16string lowered(units.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        mapping(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lowered.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) {
      lowered = units;  // ICU refuses only malformed arguments; keep the text as it is.
    } else {
      lowered.resize(static_cast<std::size_t>(length));
    }
    break;
  }

  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    char32_t c = lowered[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < lowered.size() && lowered[i + 1] >= 0xDC00 &&
        lowered[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (lowered[i + 1] - 0xDC00);
      ++i;
    }
    utf8::append(out, c);
  }
  return out;
}

using base::byte_words::kEachByte;
using base::byte_words::kHighBits;

constexpr std::array<unsigned char, 128> kAsciiLower = [] {
  std::array<unsigned char, 128> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  }
  return table;
}();

// How ICU's case mapping reads a neighbour of U+03A3: skipped when case
// ignorable (even when also cased), else cased or not.
enum class SigmaNeighbour : std::uint8_t { Skipped, Cased, Uncased };

SigmaNeighbour sigma_neighbour(char32_t c) noexcept {
  const auto scalar = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(scalar, UCHAR_CASE_IGNORABLE)) return SigmaNeighbour::Skipped;
  return u_hasBinaryProperty(scalar, UCHAR_CASED) ? SigmaNeighbour::Cased : SigmaNeighbour::Uncased;
}

// The lower case of the U+03A3 at bytes [start, end) of `text`: final sigma
// when a cased letter comes before it and none after it, case-ignorable
// characters passed over (Unicode's Final_Sigma, as ICU reads it). An
// ill-formed part reads as U+FFFD, which is neither.
char32_t lower_sigma(std::string_view text, std::size_t start, std::size_t end) noexcept {
  bool after = false;
  for (std::size_t pos = end; pos < text.size();) {
    const utf8::Decoded next = utf8::decode(text, pos);
    const SigmaNeighbour kind = sigma_neighbour(next.scalar);
    if (kind == SigmaNeighbour::Skipped) {
      pos += next.length;
      continue;
    }
    after = kind == SigmaNeighbour::Cased;
    break;
  }
  if (after) return 0x03C3;
  for (std::size_t pos = start; pos > 0;) {
    const CharBefore previous = char_before(text, pos);
    const SigmaNeighbour kind = sigma_neighbour(previous.scalar);
    if (kind == SigmaNeighbour::Skipped) {
      pos = previous.start;
      continue;
    }
    return kind == SigmaNeighbour::Cased ? 0x03C2 : 0x03C3;
  }
  return 0x03C3;
}

// Where each character of the text begins, by its number (see
// per_character_lower), or nothing when kKeep is false.
template <bool kKeep>
struct Origins;

template <>
struct Origins<false> {
  void start(std::size_t) noexcept {}
  void one(std::size_t) noexcept {}
  void run(std::size_t, std::size_t) noexcept {}
  void starts(std::size_t, std::uint64_t) noexcept {}
  void finish(std::size_t) noexcept {}
};

template <>
struct Origins<true> {
  // Four slots, stored at once.
  __extension__ typedef unsigned __int128 Slots;

  std::unique_ptr<std::uint32_t[]>* kept;
  std::size_t* counted;
  std::uint32_t* at = nullptr;  // at the number of the next character of the text

  // Room for the characters of a text of `size` bytes and its end, and
  // for the slots past them that starts() writes.
  void start(std::size_t size) {
    kept->reset(new std::uint32_t[size + 8]);
    at = kept->get();
  }
  // A character of the text at `from`.
  void one(std::size_t from) noexcept { *at++ = static_cast<std::uint32_t>(from); }
  // Eight slots from `from` on, of which the first `chars` one-byte
  // characters are kept.
  void run(std::size_t from, std::size_t chars) noexcept {
    const auto first = static_cast<std::uint32_t>(from);
    at[0] = first;
    at[1] = first + 1;
    at[2] = first + 2;
    at[3] = first + 3;
    at[4] = first + 4;
    at[5] = first + 5;
    at[6] = first + 6;
    at[7] = first + 7;
    at += chars;
  }
  // The characters that begin at the bytes from `from` on whose high bits
  // `begins` has (the first byte lowest), each slot's byte the lowest
  // left. The eight slots are written as two stores of four and as many
  // kept as there are characters: under pointer-overflow and coverage
  // instrumentation each step of the pointer and each test costs a call.
  void starts(std::size_t from, std::uint64_t begins) noexcept {
    const auto first = static_cast<std::uint32_t>(from);
    std::uint64_t left = begins;
    const auto next = [&left, first]() noexcept {
      // Past the last, the last byte (a bit that is no byte's start rules
      // out the count of no bit, and its test).
      const auto byte =
          static_cast<std::uint32_t>(std::countr_zero(left | (std::uint64_t{1} << 63))) / 8;
      left &= left - 1;
      return first + byte;
    };
    const auto store_four = [](std::uint32_t* slots, std::uint32_t a, std::uint32_t b,
                               std::uint32_t c, std::uint32_t d) noexcept {
      const std::array<std::uint32_t, 4> in_order = {a, b, c, d};
      const auto four = std::bit_cast<Slots>(in_order);
      std::memcpy(slots, &four, sizeof four);
    };
    const std::uint32_t s0 = next();
    const std::uint32_t s1 = next();
    const std::uint32_t s2 = next();
    const std::uint32_t s3 = next();
    const std::uint32_t s4 = next();
    const std::uint32_t s5 = next();
    const std::uint32_t s6 = next();
    const std::uint32_t s7 = next();
    store_four(at, s0, s1, s2, s3);
    store_four(at + 4, s4, s5, s6, s7);
    at += std::popcount(begins);
  }
  // The text's size after its last character.
  void finish(std::size_t text_size) noexcept {
    *at = static_cast<std::uint32_t>(text_size);
    *counted = static_cast<std::size_t>(at - kept->get());
  }
};

// U+FFFD eight times.
constexpr std::array<char, 24> kEightReplacements = {
    '\xEF', '\xBF', '\xBD', '\xEF', '\xBF', '\xBD', '\xEF', '\xBF', '\xBD', '\xEF', '\xBF', '\xBD',
    '\xEF', '\xBF', '\xBD', '\xEF', '\xBF', '\xBD', '\xEF', '\xBF', '\xBD', '\xEF', '\xBF', '\xBD'};

// How many of eight bytes (the first in the low byte, a character's start)
// from the first on decode reads one by one as U+FFFD: a byte that begins
// no sequence (80..C1 or F5..FF), or a lead (C2..F4) whose next byte is no
// continuation byte and so lies outside every lead's range for its second
// byte. A lead in the last place has its next byte outside the word and
// ends the count; zeros after the end of a text are no continuation bytes,
// as decode finds none there.
std::size_t lone_replacements(std::uint64_t word) noexcept {
  const std::uint64_t high = word & kHighBits;
  const std::uint64_t low7 = word & ~kHighBits;
  // The high bit of a byte is set from C2 on in `from_c2` and from F5 on in
  // `from_f5`, counting its low seven bits; no byte carries into the next.
  const std::uint64_t from_c2 = low7 + kEachByte * (0x80 - 0x42);
  const std::uint64_t from_f5 = low7 + kEachByte * (0x80 - 0x75);
  const std::uint64_t leads = high & from_c2 & ~from_f5;
  const std::uint64_t continuation = high & ~(word << 1);
  const std::uint64_t cut_off = leads & ~(continuation >> 8) & (kHighBits >> 8);
  const std::uint64_t lone = (high & ~leads) | cut_off;
  // countr_zero of none is 64: all eight.
  return static_cast<std::size_t>(std::countr_zero(~lone & kHighBits)) / 8;
}

// Eight bytes of a text (the first in the low byte, a character's start)
// lowered as far as they hold only characters that lower byte for byte
// within their bytes: ASCII, and U+0400..U+045F as their two bytes D0 or
// D1 and a continuation byte, and no further than the bytes whose high bits
// `in_text` has. `taken` has the high bit of each byte of that run from the
// first on, `begins` of each of them that begins a character; the bytes of
// `word` past the run are of no use.
struct LoweredWord {
  std::uint64_t word;
  std::uint64_t taken;
  std::uint64_t begins;
};

LoweredWord lower_word_of_short_chars(std::uint64_t word, std::uint64_t in_text) noexcept {
  using base::byte_words::zero_bytes;
  // Each test is a mask with the high bit of the bytes it holds for, so
  // that no byte costs a comparison of its own.
  const std::uint64_t high = word & kHighBits;
  const std::uint64_t bit6 = (word << 1) & kHighBits;
  const std::uint64_t bit5 = (word << 2) & kHighBits;
  const std::uint64_t bit4 = (word << 3) & kHighBits;
  const std::uint64_t bit0 = (word << 7) & kHighBits;
  const std::uint64_t continuation = high & ~bit6;
  const std::uint64_t lead = zero_bytes((word & (kEachByte * 0xFE)) ^ (kEachByte * 0xD0));
  const std::uint64_t after_lead = lead << 8;
  const std::uint64_t after_d1 = (lead & bit0) << 8;
  const std::uint64_t after_d0 = after_lead & ~after_d1;
  // A byte past ASCII that is neither a lead nor a continuation byte, a
  // continuation byte with no lead before it and the byte after a lead
  // that is none, or D1 A0..BF (U+0460 and up, whose case pairs lie side
  // by side): the run ends before the first of them, and before a lead
  // that is its last byte.
  const std::uint64_t wrong =
      (high & ~(continuation | lead)) | (continuation ^ after_lead) | (after_d1 & bit5);
  const std::uint64_t before_wrong = ((wrong & (0 - wrong)) - 1) & in_text & kHighBits;
  const std::uint64_t last = before_wrong & ~(before_wrong >> 8);
  const std::uint64_t taken = before_wrong & ~(last & lead);
  // After D0: 80..8F (U+0400..U+040F) go to D1 90..9F, 90..9F to B0..BF,
  // A0..AF (U+0420..U+042F) to D1 80..8F, and B0..BF stay, as D1 80..9F
  // do: bit 4 or 5 of the continuation byte and bit 0 of the lead flip.
  const std::uint64_t flip_bit4 = after_d0 & ~bit5 & ~bit4;
  const std::uint64_t flip_bit5 = after_d0 & (bit5 ^ bit4);
  const std::uint64_t flip_lead = after_d0 & ~bit4;
  const std::uint64_t flips = (flip_bit4 >> 3) | (flip_bit5 >> 2) | (flip_lead >> 15);
  return {base::byte_words::ascii_lowered(word) ^ flips, taken, taken & ~continuation};
}

// `text` lowered one character at a time. In the root locale every
// character's full lower-case mapping is its simple one-to-one mapping, but
// for U+0130, which becomes two characters, and U+03A3, whose lower case
// depends on the characters around it (lower_sigma); no other looks at its
// neighbours. ASCII, two-byte Cyrillic and bytes that begin no sequence,
// what commands and noise are mostly made of, are lowered several bytes at
// a time. With kKeep, `origins` has the offset of each character of the
// text by its number, and after them the text's size.
template <bool kKeep>
std::string per_character_lower(std::string_view text, Origins<kKeep> origins) {
  // No character lowers to more than three times its bytes (a byte that
  // begins no sequence becomes U+FFFD), so the copy is written into room
  // for that and 24 bytes more, which the wide stores may run over.
  const std::size_t size = text.size();
  const std::size_t room = 3 * size + kEightReplacements.size();
  origins.start(size);
  std::string out;
  out.resize_and_overwrite(room, [&](char* const buffer, std::size_t) noexcept {
    char* at = buffer;
    std::size_t pos = 0;
    while (pos < size) {
      // Up to eight bytes of ASCII and two-byte Cyrillic at once, and the
      // last bytes of the text as one word with zeros after them.
      const std::size_t left = size - pos;
      const bool whole_word = left >= 8;
      const std::uint64_t word = whole_word ? load_word(text.data() + pos)
                                            : base::byte_words::load_word(text.data() + pos, left);
      const std::uint64_t in_text =
          whole_word ? ~std::uint64_t{0} : ~std::uint64_t{0} >> (64 - 8 * left);
      const LoweredWord lowered = lower_word_of_short_chars(word, in_text);
      if (lowered.taken != 0) {
        store_word(at, lowered.word);
        origins.starts(pos, lowered.begins);
        const auto bytes_taken = static_cast<std::size_t>(std::popcount(lowered.taken));
        at += bytes_taken;
        pos += bytes_taken;
        continue;
      }
      // Bytes that are characters of their own, U+FFFD, as many as follow
      // on in the word, written as eight replacements of which as many are
      // kept: every byte that begins no sequence goes here.
      if (const std::size_t lone = lone_replacements(word); lone != 0) {
        std::memcpy(at, kEightReplacements.data(), kEightReplacements.size());
        origins.run(pos, lone);
        at += 3 * lone;
        pos += lone;
        continue;
      }
      // A lead followed by a continuation byte, past U+0400..U+045F.
      const std::size_t start = pos;
      char32_t lower = utf8::kReplacement;
      if (const utf8::Decoded decoded = utf8::decode(text, pos); !decoded.valid) {
        // A lead whose sequence is cut or broken: U+FFFD.
        origins.one(start);
        std::memcpy(at, kEightReplacements.data(), 3);
        at += 3;
        pos += decoded.length;
        continue;
      } else {
        pos += decoded.length;
        if (decoded.scalar == 0x03A3) {
          lower = lower_sigma(text, start, pos);
        } else if (decoded.scalar == 0x0130) {
          // "i" and U+0307 COMBINING DOT ABOVE: three bytes for two.
          // The second character comes from no character of the text.
          origins.one(start);
          *at++ = 'i';
          *at++ = '\xCC';
          *at++ = '\x87';
          continue;
        } else {
          lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(decoded.scalar)));
        }
      }
      if (lower < 0x80) {
        *at++ = static_cast<char>(lower);
      } else if (lower < 0x800) {
        *at++ = static_cast<char>(0xC0 | (lower >> 6));
        *at++ = static_cast<char>(0x80 | (lower & 0x3F));
      } else if (lower < 0x10000) {
        *at++ = static_cast<char>(0xE0 | (lower >> 12));
        *at++ = static_cast<char>(0x80 | ((lower >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (lower & 0x3F));
      } else {
        *at++ = static_cast<char>(0xF0 | (lower >> 18));
        *at++ = static_cast<char>(0x80 | ((lower >> 12) & 0x3F));
        *at++ = static_cast<char>(0x80 | ((lower >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (lower & 0x3F));
      }
      origins.one(start);
    }
    const auto written = static_cast<std::size_t>(at - buffer);
    origins.finish(size);
    return written;
  });
  return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
  return per_character_lower(text, Origins<false>{});
}

// Offsets are kept in 32 bits; a longer text is mapped by walking it.
constexpr bool origins_fit(std::string_view text) noexcept {
  return text.size() < std::numeric_limits<std::uint32_t>::max() / 4;
}

LowerCaseCopy::LowerCaseCopy(std::string_view text) : text_(text), fits_(origins_fit(text)) {
  if (fits_) {
    lower_ = per_character_lower(text, Origins<true>{&origins_, &chars_});
  } else {
    lower_ = per_character_lower(text, Origins<false>{});
  }
}

LowerCaseCopy::LowerCaseCopy(std::string_view text, std::string lower)
    : text_(text), lower_(std::move(lower)), fits_(origins_fit(text)) {}

void LowerCaseCopy::find_origins() const {
  // The characters per_character_lower reads, one by one but for runs of
  // eight ASCII bytes.
  const std::size_t size = text_.size();
  origins_.reset(new std::uint32_t[size + 1]);
  std::uint32_t* at = origins_.get();
  std::size_t pos = 0;
  while (pos < size) {
    if (size - pos >= 8 && (load_word(text_.data() + pos) & kHighBits) == 0) {
      for (std::size_t i = 0; i < 8; ++i) *at++ = static_cast<std::uint32_t>(pos + i);
      pos += 8;
      continue;
    }
    *at++ = static_cast<std::uint32_t>(pos);
    pos += char_length_at(text_, pos);
  }
  *at = static_cast<std::uint32_t>(size);
  chars_ = static_cast<std::size_t>(at - origins_.get());
}

std::size_t LowerCaseCopy::chars_before(std::size_t pos) const noexcept {
  if (pos < counted_to_) {
    counted_to_ = 0;
    counted_chars_ = 0;
  }
  std::size_t at = counted_to_;
  std::size_t chars = counted_chars_;
  // The copy is well-formed: every byte but a continuation byte begins a
  // character.
  for (; pos - at >= 8; at += 8) {
    const std::uint64_t word = load_word(lower_.data() + at);
    const std::uint64_t continuation = word & ~(word << 1) & kHighBits;
    chars += 8 - static_cast<std::size_t>(std::popcount(continuation));
  }
  for (; at < pos; ++at) chars += is_continuation(lower_[at]) ? 0 : 1;
  counted_to_ = at;
  counted_chars_ = chars;
  return chars;
}

LowerRangeOffsets LowerCaseCopy::offsets(std::size_t from, std::size_t to) const noexcept {
  from = std::min(from, lower_.size());
  to = std::max(from, std::min(to, lower_.size()));
  const auto begins_char = [this](std::size_t pos) noexcept {
    return pos == lower_.size() || !is_continuation(lower_[pos]);
  };
  if (!fits_ || !begins_char(from) || !begins_char(to)) {
    return map_lower_offsets(text_, lower_, from, to);
  }
  if (origins_ == nullptr) find_origins();
  // The copy has at least as many characters as the text: past the text's
  // last, its size.
  const std::size_t chars_from = chars_before(from);
  const std::size_t chars_to = chars_before(to);
  return {origins_[std::min(chars_from, chars_)], origins_[std::min(chars_to, chars_)]};
}

bool lowers_char_by_char(std::string_view text) noexcept {
  // Both are two-byte sequences whose lead byte never ends another one.
  return text.find("\xC4\xB0") == std::string_view::npos &&
         text.find("\xCE\xA3") == std::string_view::npos;
}

std::string to_lower_without_yo(std::string_view text) {
  constexpr std::string_view kYo = "ё";
  constexpr std::string_view kYe = "е";  // the same two bytes long in UTF-8
  std::string lower = to_lower(text);
  for (std::size_t at = lower.find(kYo); at != std::string::npos; at = lower.find(kYo, at)) {
    lower.replace(at, kYo.size(), kYe);
  }
  return lower;
}

std::string to_upper(std::string_view text) {
  return map_case(text, &u_strToUpper);
}

std::size_t char_count(std::string_view text) noexcept {
  return utf8::count(text);
}

bool is_alphanumeric(char32_t c) noexcept {
  if (c < 0x80) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  }
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  const utf8::Scalars scalars(text);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    const bool space = unicode::is_white_space(*it);
    if (space && in_word) {
      words.push_back(text.substr(start, it.offset() - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = it.offset();
      in_word = true;
    }
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

bool contains_word(std::string_view text, std::string_view word) noexcept {
  if (word.empty()) return false;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t at = find_text(text, word, from);
    if (at == std::string_view::npos) return false;
    const std::size_t end = at + word.size();
    const bool free_before = at == 0 || !is_alphanumeric(scalar_before(text, at));
    const bool free_after = end == text.size() || !is_alphanumeric(utf8::decode(text, end).scalar);
    if (free_before && free_after) return true;
    from = end;
  }
  return false;
}

std::optional<std::string_view> strip_command_phrase(std::string_view text, std::string_view lower,
                                                     std::span<const std::string_view> phrases) {
  // A phrase of eight bytes or more that opens the text opens it with the
  // same eight bytes: those are compared as one word first.
  const std::uint64_t head = lower.size() >= 8 ? load_word(lower.data()) : 0;
  for (const std::string_view phrase : phrases) {
    if (phrase.size() >= 8 && load_word(phrase.data()) != head) continue;
    CommandPrefix found = try_command_prefix(text, lower, phrase);
    if (found.settled) return found.rest;
  }
  return std::nullopt;
}

namespace {

// `rest` without a dash that stands alone at its start («задача — отчёт»):
// typed Russian sets one between an opening and what follows it.
std::string_view without_opening_dash(std::string_view rest) noexcept {
  for (const std::string_view dash : {"\u2014", "\u2013", "-"}) {
    if (!rest.starts_with(dash)) continue;
    const std::string_view after = rest.substr(dash.size());
    const std::string_view trimmed = unicode::trim_start(after);
    if (after.empty() || trimmed.size() != after.size()) return trimmed;
  }
  return rest;
}

}  // namespace

CommandPrefix try_command_prefix(std::string_view text, std::string_view lower,
                                 std::string_view phrase) noexcept {
  if (lower == phrase) return {true, text.substr(text.size())};
  if (lower.size() > phrase.size() && lower.starts_with(phrase) && lower[phrase.size()] == ' ') {
    if (!starts_scalar(text, phrase.size())) return {true, std::nullopt};
    return {true, without_opening_dash(unicode::trim_start(text.substr(phrase.size())))};
  }
  // A typed opening often ends with a colon: «создай задачу: отчёт».
  const std::size_t after = phrase.size() + 1;
  if (!phrase.ends_with(':') && lower.size() >= after && lower.starts_with(phrase) &&
      lower[phrase.size()] == ':' && (lower.size() == after || lower[after] == ' ')) {
    if (!starts_scalar(text, phrase.size()) || text.size() < after || text[phrase.size()] != ':') {
      return {true, std::nullopt};
    }
    return {true, unicode::trim_start(text.substr(after))};
  }
  return {};
}

LowerRangeOffsets map_lower_offsets(std::string_view text, std::string_view lower, std::size_t from,
                                    std::size_t to) noexcept {
  from = std::min(from, lower.size());
  to = std::max(from, std::min(to, lower.size()));
  if (from < lower.size() && is_continuation(lower[from])) {
    // The characters from `from` on are counted as the part that begins
    // inside a character reads them, not as the whole copy does.
    const std::size_t first = utf8::count(lower.substr(0, from));
    const std::size_t chars = utf8::count(lower.substr(from, to - from));
    const std::size_t begin = offset_of_char(text, first);
    const std::size_t end = begin + offset_of_char(text.substr(begin), chars);
    return {begin, end};
  }
  // Both texts walked together a character at a time: `at` in the text is
  // where the character begins that is as many characters in as `lower_at`
  // is in the copy. A part of the copy cut at the start of a character reads
  // as the whole does up to its end, where a character cut short counts as
  // one.
  std::size_t at = 0;
  std::size_t lower_at = 0;
  // Where both go on with the same bytes (text already in lower case), the
  // characters of that stretch are the same in both up to the last byte of
  // it that begins one, and are passed over eight bytes at a time.
  const auto same_stretch = [&](std::size_t target) noexcept -> std::size_t {
    if (text[at] != lower[lower_at]) return 0;
    const std::size_t room = std::min(text.size() - at, target - lower_at);
    std::size_t same = 0;
    for (; room - same >= 8; same += 8) {
      std::uint64_t in_text = 0;
      std::uint64_t in_lower = 0;
      std::memcpy(&in_text, text.data() + at + same, 8);
      std::memcpy(&in_lower, lower.data() + lower_at + same, 8);
      if (in_text != in_lower) break;
    }
    if (same == 0) return 0;
    const auto begins_both = [&](std::size_t k) noexcept {
      const bool in_text = at + k == text.size() || !is_continuation(text[at + k]);
      const bool in_lower = lower_at + k == lower.size() || !is_continuation(lower[lower_at + k]);
      return in_text && in_lower;
    };
    while (same > 0 && !begins_both(same)) --same;
    return same;
  };
  const auto walk_to = [&](std::size_t target) noexcept {
    while (lower_at < target) {
      // Eight bytes of each that hold as many short characters step both
      // over those characters at once.
      if (at + 8 <= text.size() && lower_at + 8 <= target) {
        const std::size_t chars = utf8::short_chars(text, at);
        if (chars != 0 && chars == utf8::short_chars(lower, lower_at)) {
          at += 8;
          lower_at += 8;
          continue;
        }
      }
      if (at < text.size()) {
        const std::size_t same = same_stretch(target);
        at += same;
        lower_at += same;
        if (lower_at >= target) break;
      }
      lower_at += char_length_at(lower, lower_at);
      if (at < text.size()) at += char_length_at(text, at);
    }
  };
  walk_to(from);
  const std::size_t begin = at;
  walk_to(to);
  return {begin, at};
}

std::string_view map_lower_tail(std::string_view text, std::string_view lower,
                                std::size_t from) noexcept {
  // Where the range begins does not depend on where it ends; the copy has
  // at least as many characters as the text after any point, so its end
  // maps to the end of the text. The beginning is the text's character of
  // the number of the copy's characters before it: each is counted on its
  // own, eight bytes at a time where it can be, which walking both
  // together cannot do where a character and its copy differ in length.
  // The copy is well-formed, so its characters before `from` are its bytes
  // there that are no continuation bytes (a character cut at `from` counts
  // as one, as utf8::count reads the part left of it).
  const std::size_t end = std::min(from, lower.size());
  std::size_t chars = 0;
  std::size_t at = 0;
  for (; end - at >= 8; at += 8) {
    const std::uint64_t word = load_word(lower.data() + at);
    chars += 8 - static_cast<std::size_t>(std::popcount(word & ~(word << 1) & kHighBits));
  }
  for (; at < end; ++at) chars += is_continuation(lower[at]) ? 0 : 1;
  return text.substr(offset_of_char(text, chars));
}

namespace {

// Whether a white-space character begins at byte `pos` of `text`. Every
// white-space character is ASCII or begins with C2, E1, E2 or E3, bytes
// that always begin a character (a sequence takes only continuation bytes
// after its lead), so it is found where it is spelled.
bool white_space_at(std::string_view text, std::size_t pos) noexcept {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return unicode::is_white_space(byte);
  if (!unicode::may_begin_long_white_space(byte)) return false;
  const utf8::Decoded decoded = utf8::decode(text, pos);
  return decoded.valid && unicode::is_white_space(decoded.scalar);
}

// The first of eight bytes (the first in the low byte) that may begin a
// white-space character, ASCII white space or C2, E1, E2 or E3, or 8 when
// none of them may.
std::size_t first_white_space_lead(std::uint64_t word) noexcept {
  // Bit k for such an ASCII byte k, and the high bit of each lead byte.
  const std::uint64_t ascii = base::byte_words::bytes_in_set(unicode::kAsciiWhiteSpace, 0, word);
  const std::uint64_t leads = unicode::long_white_space_leads(word);
  // countr_zero of none is 64: 64 for the ASCII bytes, 8 for the leads.
  return std::min(static_cast<std::size_t>(std::countr_zero(ascii)),
                  static_cast<std::size_t>(std::countr_zero(leads)) / 8);
}

}  // namespace

WhiteSpaceAt find_white_space(std::string_view text) noexcept {
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    // Eight bytes none of which may begin a white-space character are
    // passed over at once; else the first that may is tested.
    if (size - pos >= 8) {
      const std::size_t lead = first_white_space_lead(load_word(text.data() + pos));
      pos += lead;
      if (lead == 8) continue;
    }
    if (white_space_at(text, pos)) return {pos, utf8::decode(text, pos).length};
    ++pos;
  }
  return {size, 0};
}

std::optional<WhiteSpaceAt> rfind_white_space(std::string_view text) noexcept {
  for (std::size_t pos = text.size(); pos-- > 0;) {
    if (white_space_at(text, pos)) return WhiteSpaceAt{pos, utf8::decode(text, pos).length};
  }
  return std::nullopt;
}

std::string_view skip_to_alphanumeric(std::string_view text) noexcept {
  const utf8::Scalars scalars(text);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    if (is_alphanumeric(*it)) return text.substr(it.offset());
  }
  return text.substr(text.size());
}

std::string_view trim_start_chars(std::string_view text, std::string_view chars) noexcept {
  const std::size_t first = text.find_first_not_of(chars);
  return first == std::string_view::npos ? text.substr(text.size()) : text.substr(first);
}

std::string_view trim_end_chars(std::string_view text, std::string_view chars) noexcept {
  const std::size_t last = text.find_last_not_of(chars);
  return last == std::string_view::npos ? text.substr(0, 0) : text.substr(0, last + 1);
}

std::string_view trim_chars(std::string_view text, std::string_view chars) noexcept {
  return trim_end_chars(trim_start_chars(text, chars), chars);
}

std::string normalize_words(std::string_view text) {
  // Every character becomes itself or one space, never longer.
  std::string out(text.size(), '\0');
  std::size_t written = 0;
  const utf8::Scalars scalars(text);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    if (is_alphanumeric(*it)) {
      text.copy(out.data() + written, it.length(), it.offset());
      written += it.length();
    } else {
      out[written++] = ' ';
    }
  }
  out.resize(written);
  return out;
}

void append_lowered_words(std::string& out, std::string_view text) {
  // Each character lowers by itself to one (see per_character_lower): its
  // simple mapping, U+FFFD for an ill-formed part.
  const utf8::Scalars scalars(text);
  for (auto it = scalars.begin(); it != scalars.end(); ++it) {
    const char32_t c = *it;
    const char32_t lower =
        c < 0x80 ? kAsciiLower[c] : static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    if (is_alphanumeric(lower)) {
      utf8::append(out, lower);
    } else {
      out.push_back(' ');
    }
  }
}

}  // namespace kova::core
