#include "kova/base/utf8.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "kova/base/byte_words.h"

namespace kova::base::utf8 {
namespace {

constexpr bool is_continuation(unsigned char b) noexcept {
  return (b & 0xC0) == 0x80;
}

// The range the second byte of a sequence must lie in, by lead byte.
struct SecondByteRange {
  unsigned char low;
  unsigned char high;
};

constexpr SecondByteRange second_byte_range(unsigned char lead) noexcept {
  switch (lead) {
    case 0xE0:
      return {0xA0, 0xBF};
    case 0xED:
      return {0x80, 0x9F};
    case 0xF0:
      return {0x90, 0xBF};
    case 0xF4:
      return {0x80, 0x8F};
    default:
      return {0x80, 0xBF};
  }
}

}  // namespace

namespace {

// What a lead byte above 0x7F says: the continuation bytes it takes (0 for a
// byte that begins no sequence), the bits of the scalar it holds, and the
// range its second byte must lie in (none for a byte that begins no
// sequence, so that one test refuses both).
struct Lead {
  std::uint8_t need;
  std::uint8_t bits;
  unsigned char low;
  unsigned char high;
};

constexpr std::array<Lead, 256> kLeads = [] {
  std::array<Lead, 256> table{};
  for (unsigned byte = 0x80; byte < 0x100; ++byte) {
    const auto lead = static_cast<unsigned char>(byte);
    const SecondByteRange range = second_byte_range(lead);
    if (lead >= 0xC2 && lead <= 0xDF) {
      table[byte] = {1, 0x1F, range.low, range.high};
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      table[byte] = {2, 0x0F, range.low, range.high};
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      table[byte] = {3, 0x07, range.low, range.high};
    } else {
      table[byte] = {0, 0, 0xFF, 0x00};
    }
  }
  return table;
}();

}  // namespace

Decoded decode(std::string_view text, std::size_t pos) noexcept {
  if (pos >= text.size()) return {0, 0, false};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char lead = bytes[pos];
  if (lead < 0x80) return {lead, 1, true};
  // A stray continuation, C0, C1 or F5..FF; else each byte the lead takes,
  // the first within its range and the others continuation bytes, until one
  // is missing or wrong.
  const Lead info = kLeads[lead];
  const std::size_t left = text.size() - pos - 1;
  if (left == 0) return {kReplacement, 1, false};
  // One test for the range, which also refuses a byte that begins no
  // sequence (each test costs a call under coverage).
  const unsigned char second = bytes[pos + 1];
  if (static_cast<unsigned char>(second - info.low) > info.high - info.low) {
    return {kReplacement, 1, false};
  }
  char32_t value = ((char32_t{lead} & info.bits) << 6) | (second & 0x3F);
  if (info.need == 1) return {value, 2, true};
  if (left == 1) return {kReplacement, 2, false};
  const unsigned char third = bytes[pos + 2];
  if (!is_continuation(third)) return {kReplacement, 2, false};
  value = (value << 6) | (third & 0x3F);
  if (info.need == 2) return {value, 3, true};
  if (left == 2) return {kReplacement, 3, false};
  const unsigned char fourth = bytes[pos + 3];
  if (!is_continuation(fourth)) return {kReplacement, 3, false};
  return {(value << 6) | (fourth & 0x3F), 4, true};
}

namespace {

using byte_words::kEachByte;
using byte_words::kHighBits;
using byte_words::zero_bytes;

// The kinds of the eight bytes at `bytes`, a bit for each byte (its high
// bit) in masks of the word they make, the first byte lowest.
struct WordBytes {
  std::uint64_t word;
  std::uint64_t high;          // 1xxxxxxx
  std::uint64_t continuation;  // 10xxxxxx
  std::uint64_t two_lead;      // C2..DF, the leads of two-byte sequences
  std::uint64_t overlong;      // C0 and C1, which begin no sequence
  std::uint64_t longer_lead;   // 111xxxxx
};

WordBytes word_bytes(const char* bytes) noexcept {
  WordBytes kinds{};
  std::memcpy(&kinds.word, bytes, sizeof kinds.word);
  if constexpr (std::endian::native == std::endian::big) kinds.word = std::byteswap(kinds.word);
  const std::uint64_t word = kinds.word;
  kinds.high = word & kHighBits;
  const std::uint64_t bit6 = (word << 1) & kHighBits;
  const std::uint64_t bit5 = (word << 2) & kHighBits;
  kinds.continuation = kinds.high & ~bit6;
  // 110xxxxx with any of bits 1 to 4 set.
  const std::uint64_t above_c1 = ((word & (kEachByte * 0x1E)) + kEachByte * 0x7F) & kHighBits;
  kinds.two_lead = kinds.high & bit6 & ~bit5 & above_c1;
  kinds.overlong = kinds.high & bit6 & ~bit5 & ~above_c1;
  kinds.longer_lead = kinds.high & bit6 & bit5;
  return kinds;
}

// How many of the eight bytes at `bytes`, a character's start, are taken
// whole by ASCII and well-formed sequences of two and three bytes: all
// eight, or those before a lead whose sequence the word's end cuts (a
// two-byte lead last, a three-byte one in the last two places). None when
// any lead is E0 or ED (whose second bytes have narrower ranges; they take
// the slow path), begins a longer sequence or none, or a continuation byte
// is out of place.
std::size_t short_and_well_formed(const char* bytes) noexcept {
  const WordBytes kinds = word_bytes(bytes);
  const std::uint64_t bit4 = (kinds.word << 3) & kHighBits;
  const std::uint64_t three_lead = kinds.longer_lead & ~bit4;  // 1110xxxx
  const std::uint64_t taken = ((kinds.two_lead | three_lead) << 8) | (three_lead << 16);
  const std::uint64_t cut = ((kinds.two_lead >> 56) << 56) | ((three_lead >> 48) << 48);
  // One comparison for all: under coverage each costs a call.
  const std::uint64_t wrong =
      kinds.overlong | (kinds.longer_lead ^ three_lead) | (taken ^ kinds.continuation) |
      zero_bytes(kinds.word ^ (kEachByte * 0xE0)) | zero_bytes(kinds.word ^ (kEachByte * 0xED));
  // With no cut lead, countr_zero gives 64: the whole word.
  return wrong == 0 ? static_cast<std::size_t>(std::countr_zero(cut)) / 8 : 0;
}

// The first ill-formed sequence at or after a character's start: where it
// starts and its length, or the size of the text and 0 when there is none.
struct IllFormed {
  std::size_t pos;
  std::uint8_t length;
};

IllFormed first_ill_formed(std::string_view text, std::size_t pos) noexcept {
  // Eight bytes at a time while they are all ASCII (no high bit set), as
  // the stored texts this checks mostly are (JSON and identifiers), or
  // ASCII, two- and most three-byte sequences (Cyrillic, punctuation,
  // U+FFFD).
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  while (pos < size) {
    // Four words at a time through a long ASCII run.
    // (Each word is a load of its own: a copy of all four into an array
    // stays a copy in memory under the address sanitizer.)
    while (size - pos >= 4 * sizeof(std::uint64_t)) {
      const char* const at = text.data() + pos;
      const std::uint64_t any = byte_words::load_word(at, 8) | byte_words::load_word(at + 8, 8) |
                                byte_words::load_word(at + 16, 8) |
                                byte_words::load_word(at + 24, 8);
      if ((any & kHighBits) != 0) break;
      pos += 4 * sizeof(std::uint64_t);
    }
    if (pos == size) break;
    if (size - pos >= sizeof(std::uint64_t)) {
      const std::uint64_t word = byte_words::load_word(text.data() + pos, sizeof(std::uint64_t));
      const std::uint64_t high = word & kHighBits;
      if (high == 0) {
        pos += sizeof word;
        continue;
      }
      if (const std::size_t taken = short_and_well_formed(text.data() + pos); taken != 0) {
        pos += taken;
        continue;
      }
      // The ASCII bytes before the first one above 0x7F go at once.
      pos += static_cast<std::size_t>(std::countr_zero(high)) / 8;
    }
    const unsigned char lead = bytes[pos];
    if (lead < 0x80) {
      ++pos;
      continue;
    }
    // Two- and three-byte sequences, as decode takes them.
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (size - pos >= 2 && is_continuation(bytes[pos + 1])) {
        pos += 2;
        continue;
      }
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      const SecondByteRange range = second_byte_range(lead);
      if (size - pos >= 3 && bytes[pos + 1] >= range.low && bytes[pos + 1] <= range.high &&
          is_continuation(bytes[pos + 2])) {
        pos += 3;
        continue;
      }
    }
    const Decoded d = decode(text, pos);
    if (!d.valid) return {pos, d.length};
    pos += d.length;
  }
  return {size, 0};
}

}  // namespace

bool is_valid(std::string_view text) noexcept {
  return first_ill_formed(text, 0).length == 0;
}

bool is_char_boundary(std::string_view text, std::size_t pos) noexcept {
  if (pos >= text.size()) return pos == text.size();
  return !is_continuation(static_cast<unsigned char>(text[pos]));
}

std::size_t short_chars(std::string_view text, std::size_t pos) noexcept {
  const WordBytes kinds = word_bytes(text.data() + pos);
  // 1110xxxx and F0..F4 begin longer sequences; F5 and up begin none.
  const std::uint64_t bit4 = (kinds.word << 3) & kHighBits;
  const std::uint64_t from_f5 = ((kinds.word & (kEachByte * 0x0F)) + kEachByte * 0x7B) & kHighBits;
  const std::uint64_t longer = kinds.longer_lead & ~(bit4 & from_f5);
  // A lead takes the continuation byte after it; every other byte is a
  // character of its own. A lead at the end might take the next byte.
  if (longer != 0 || (kinds.two_lead >> 56) != 0) return 0;
  return 8 - static_cast<std::size_t>(std::popcount(kinds.continuation & (kinds.two_lead << 8)));
}

std::size_t count(std::string_view text) noexcept {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text.size() - pos >= 8) {
      if (const std::size_t chars = short_chars(text, pos); chars != 0) {
        n += chars;
        pos += 8;
        continue;
      }
    }
    pos += static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : decode(text, pos).length;
    ++n;
  }
  return n;
}

std::uint64_t count_up_to(std::string_view text, std::uint64_t limit) noexcept {
  std::uint64_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Eight bytes of short characters at once while they stay within the
    // limit; the last ones one by one, so the count stops one past it.
    if (text.size() - pos >= 8) {
      if (const std::size_t chars = short_chars(text, pos); chars != 0 && n + chars <= limit) {
        n += chars;
        pos += 8;
        continue;
      }
    }
    pos += static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : decode(text, pos).length;
    ++n;
    if (n > limit) return n;
  }
  return n;
}

std::string_view first_chars(std::string_view text, std::size_t limit) noexcept {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < limit && pos < text.size(); ++n) {
    pos += static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : decode(text, pos).length;
  }
  return text.substr(0, pos);
}

void append(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_valid(std::string_view text) {
  IllFormed bad = first_ill_formed(text, 0);
  if (bad.length == 0) return std::string(text);
  // Each ill-formed sequence is at least one byte and becomes three, so
  // three times the text is room enough; the runs and replacements are
  // written in place rather than appended.
  std::string out;
  out.resize_and_overwrite(text.size() * 3, [&](char* const data, std::size_t) {
    char* p = data;
    std::size_t run = 0;  // where the well-formed run up to the next ill-formed sequence starts
    while (true) {
      std::memcpy(p, text.data() + run, bad.pos - run);
      p += bad.pos - run;
      if (bad.length == 0) return static_cast<std::size_t>(p - data);
      std::memcpy(p, "\xEF\xBF\xBD", 3);
      p += 3;
      run = bad.pos + bad.length;
      bad = first_ill_formed(text, run);
    }
  });
  return out;
}

std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from) noexcept {
  if (from > text.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  const void* found =
      ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

namespace {

// The last place of a needle of 2 to 16 bytes in `text`: its last byte, or
// the one before it when the last is a space (as in the phrase searches,
// where spaces are the commonest byte), is looked for from the end with
// memrchr, and the needle compared as two words where it turns up. A
// needle of such a size compares in a bounded number of steps, so the
// search stays linear.
std::size_t rfind_short(std::string_view text, std::string_view needle) noexcept {
  const std::size_t n = needle.size();
  if (n > text.size()) return std::string_view::npos;
  const std::size_t key = n - 1 - static_cast<std::size_t>(needle[n - 1] == ' ');
  const std::size_t head_size = n < 8 ? n : 8;
  const std::uint64_t head = byte_words::load_word(needle.data(), head_size);
  const std::uint64_t tail = byte_words::load_word(needle.data() + head_size, n - head_size);
  const char* const begin = text.data();
  // The key byte of a match lies in [key, text.size() - (n - 1 - key)).
  std::size_t end = text.size() - (n - 1 - key);
  while (end > key) {
    const void* found = ::memrchr(begin + key, needle[key], end - key);
    if (found == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
    const char* const start = begin + (at - key);
    if (byte_words::load_word(start, head_size) == head &&
        byte_words::load_word(start + head_size, n - head_size) == tail) {
      return at - key;
    }
    end = at;
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t rfind_text(std::string_view text, std::string_view needle) noexcept {
  if (needle.empty()) return text.size();
  if (needle.size() == 1) {
    if (text.empty()) return std::string_view::npos;
    const void* found = ::memrchr(text.data(), needle[0], text.size());
    return found == nullptr
               ? std::string_view::npos
               : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  }
  if (needle.size() <= 16) return rfind_short(text, needle);
  std::size_t last = std::string_view::npos;
  for (std::size_t at = find_text(text, needle); at != std::string_view::npos;
       at = find_text(text, needle, at + 1)) {
    last = at;
  }
  return last;
}

}  // namespace kova::base::utf8
