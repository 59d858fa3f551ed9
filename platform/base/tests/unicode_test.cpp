#include "kova/base/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/byte_words.h"
#include "kova/base/utf8.h"
#include "kova/base/white_space_bytes.h"

namespace kova::base::unicode {
namespace {

TEST(Unicode, WhiteSpaceIsExactlyTheWhiteSpaceProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t c : white)
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Neighbours and look-alikes that are not white space.
  const char32_t other[] = {0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F, 0xA1, 0x180E,
                            0x200B, 0x200C, 0x2060, 0xFEFF, 0x2FFF, 0x3001, U'a', U'я'};
  for (const char32_t c : other)
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
}

// The byte tests that scans use to pass over text undecoded hold exactly
// the white space: the ASCII set is the ASCII white space, and the lead
// bytes are those that begin some white-space character past ASCII, read
// off every scalar, so a white-space character added later that begins
// with another byte fails here.
TEST(Unicode, WhiteSpaceBytesAreTheBytesThatBeginWhiteSpace) {
  bool begins[256] = {};
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || !is_white_space(c)) continue;
    std::string bytes;
    utf8::append(bytes, c);
    begins[static_cast<unsigned char>(bytes[0])] = true;
  }
  for (unsigned byte = 0; byte < 0x100; ++byte) {
    const auto b = static_cast<unsigned char>(byte);
    if (byte < 0x80) {
      EXPECT_EQ(byte_words::in_set(kAsciiWhiteSpace, 0, byte) != 0, begins[byte]) << byte;
    } else {
      EXPECT_EQ(may_begin_long_white_space(b), begins[byte]) << byte;
    }
    // In every place of a word whose other bytes are leads or not.
    for (unsigned place = 0; place < 8; ++place) {
      for (const std::uint64_t filler :
           {byte_words::kEachByte * 'x', byte_words::kEachByte * 0xE2}) {
        const std::uint64_t word =
            (filler & ~(std::uint64_t{0xFF} << (8 * place))) | (std::uint64_t{byte} << (8 * place));
        const std::uint64_t high = std::uint64_t{0x80} << (8 * place);
        EXPECT_EQ((long_white_space_leads(word) & high) != 0, byte >= 0x80 && begins[byte])
            << byte << " at " << place;
        EXPECT_EQ(long_white_space_leads(word) & ~high,
                  filler == byte_words::kEachByte * 'x' ? 0 : (byte_words::kHighBits & ~high))
            << byte << " at " << place;
      }
    }
  }
}

TEST(Unicode, ControlCharactersAreC0AndC1) {
  EXPECT_TRUE(is_control(0x00));
  EXPECT_TRUE(is_control(0x1F));
  EXPECT_FALSE(is_control(0x20));
  EXPECT_FALSE(is_control(0x7E));
  EXPECT_TRUE(is_control(0x7F));
  EXPECT_TRUE(is_control(0x9F));
  EXPECT_FALSE(is_control(0xA0));
  EXPECT_FALSE(is_control(0x2028));
}

TEST(Unicode, IcuProperties) {
  EXPECT_TRUE(is_alphabetic(U'я'));
  EXPECT_TRUE(is_alphabetic(U'Ⅻ'));  // letter number, Other_Alphabetic
  EXPECT_FALSE(is_alphabetic(U'7'));
  EXPECT_TRUE(is_numeric(U'7'));
  EXPECT_TRUE(is_numeric(U'Ⅻ'));
  EXPECT_TRUE(is_numeric(U'½'));
  EXPECT_FALSE(is_numeric(U'-'));
}

TEST(Unicode, TrimmingUsesWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"x", "x"},
      {"  x  ", "x"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},      // U+00A0 and U+3000
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero width space is not white space
      {"a\tb", "a\tb"},
      {" \n\r ", ""},
      // Ill-formed bytes are never white space, however they end the text.
      {"x \x80", "x \x80"},
      {"x\xC2\xA0\x80 ", "x\xC2\xA0\x80"},
      {"x\xE3\x80 ", "x\xE3\x80"},
      {"\xC2 ", "\xC2"},
      {"\x80\x80\x80\x80 \xE3\x80\x80", "\x80\x80\x80\x80"},
      {"x\xF0\x80\x80\x80", "x\xF0\x80\x80\x80"},
      {"x\xE2\x80\xA8\xE2\x80\x8A\xC2\x85", "x"},  // U+2028, U+200A, U+0085
      // Characters that share lead bytes with white space, or none, at
      // either end: U+1680, U+205F, U+00A9, U+20AC, U+3001, U+0416, U+1681.
      {"\xE1\x9A\x80x\xE2\x81\x9F", "x"},
      {" \xC2\xA9x\xE2\x82\xAC ", "\xC2\xA9x\xE2\x82\xAC"},
      {"\xE3\x80\x81 x \xD0\x96", "\xE3\x80\x81 x \xD0\x96"},
      {"\t\xE1\x9A\x81\v", "\xE1\x9A\x81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(trim(c.text), c.trimmed);
    EXPECT_EQ(is_trimmed(c.text), c.text == c.trimmed);
    EXPECT_EQ(is_blank(c.text), c.trimmed.empty());
  }
  EXPECT_EQ(trim_start("  x "), "x ");
  EXPECT_EQ(trim_end("  x "), "  x");
}

TEST(Unicode, ContainsControl) {
  EXPECT_FALSE(contains_control("plain text"));
  EXPECT_TRUE(contains_control("a\tb"));
  EXPECT_FALSE(contains_control("a\tb\nc", true));
  EXPECT_TRUE(contains_control("a\rb", true));
  EXPECT_TRUE(contains_control("a\xC2\x85", true));  // U+0085
  EXPECT_TRUE(contains_control(std::string("a\0b", 3)));
}

TEST(Unicode, ContainsControlReadsEveryPairOfBytesAsTheScalarsDo) {
  // Each pair of bytes at every place of an eight-byte block and across
  // two, with both rules for tab and line feed, against the scalars the
  // text decodes to.
  const auto scalars_hold_control = [](std::string_view text, bool allow) {
    for (const char32_t c : utf8::Scalars(text)) {
      if (is_control(c) && !(allow && (c == 0x09 || c == 0x0A))) return true;
    }
    return false;
  };
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      for (const std::size_t at :
           {std::size_t{0}, std::size_t{6}, std::size_t{7}, std::size_t{9}}) {
        std::string text(12, 'a');
        text[at] = static_cast<char>(first);
        text[at + 1] = static_cast<char>(second);
        for (const bool allow : {false, true}) {
          ASSERT_EQ(contains_control(text, allow), scalars_hold_control(text, allow))
              << testing::PrintToString(text) << " " << allow;
        }
      }
    }
  }
}

TEST(Runs, AreTheMaximalRunsOfTheGivenCharacters) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> letters;
  };
  const Case cases[] = {
      {"", {}},
      {"  ", {}},
      {"раз два", {"раз", "два"}},
      {"раз1два", {"раз", "два"}},
      {"a\xFF"
       "b",
       {"a", "b"}},
      {"·ёж·", {"ёж"}},
      {"Ωmega", {"Ωmega"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runs_of(c.text, &is_alphabetic), c.letters) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace kova::base::unicode
