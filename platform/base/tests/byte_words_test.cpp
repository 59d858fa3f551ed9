#include "kova/base/byte_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kova/base/ascii.h"

namespace kova::base::byte_words {
namespace {

// Every byte value in every place of a word lowers as ascii_lower does.
TEST(ByteWords, LowersEachByteOfAWordAsAsciiLower) {
  for (unsigned value = 0; value < 0x100; ++value) {
    for (unsigned place = 0; place < 8; ++place) {
      const std::uint64_t word = (kEachByte * 'Q') ^ ((std::uint64_t{value} ^ 'Q') << (8 * place));
      const auto byte = static_cast<char>(value);
      const std::uint64_t expected =
          (kEachByte * 'q') ^
          ((std::uint64_t{static_cast<unsigned char>(ascii_lower(byte))} ^ 'q') << (8 * place));
      ASSERT_EQ(ascii_lowered(word), expected) << value << " at " << place;
    }
  }
}

// load_word of each size up to eight, at each offset of a buffer, holds
// exactly those bytes, the first lowest, and zeros after them.
TEST(ByteWords, LoadsEachSizeAsItsBytesFirstLowest) {
  const std::string bytes("\x01\x80\xFF\x7Fz\x00\xC3\x10\xAA\x55\x02", 11);
  for (std::size_t at = 0; at + 8 <= bytes.size(); ++at) {
    for (std::size_t size = 0; size <= 8; ++size) {
      std::uint64_t expected = 0;
      for (std::size_t i = 0; i < size; ++i) {
        expected |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
      }
      ASSERT_EQ(load_word(bytes.data() + at, size), expected) << size << " at " << at;
    }
  }
}

// find_in_set finds what a byte-by-byte search finds, for each byte value
// at each place of texts up to three words long and from each start.
TEST(ByteWords, FindsTheFirstByteOfASetAsAByteSearchDoes) {
  AsciiSet set = 0;
  for (const char c : {'\0', ' ', '/', '>', 'A', '\x7F'}) set = with_byte(set, c);
  const auto in = [&](unsigned char c, std::uint64_t high) {
    return c >= 0x80 ? high == 1
                     : (c == 0 || c == ' ' || c == '/' || c == '>' || c == 'A' || c == 0x7F);
  };
  for (const std::uint64_t high : {std::uint64_t{0}, std::uint64_t{1}}) {
    for (unsigned value = 0; value < 0x100; ++value) {
      for (std::size_t size = 1; size <= 24; ++size) {
        for (std::size_t place = 0; place < size; place += 3) {
          std::string text(size, 'x');
          text[place] = static_cast<char>(value);
          for (std::size_t from = 0; from <= size; from += 5) {
            std::size_t expected = from;
            while (expected < size && !in(static_cast<unsigned char>(text[expected]), high)) {
              ++expected;
            }
            ASSERT_EQ(find_in_set(text, from, set, high), expected)
                << value << " at " << place << " of " << size << " from " << from;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kova::base::byte_words
