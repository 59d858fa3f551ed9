#include "kova/base/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/testkit/text.h"

namespace kova::base::utf8 {
namespace {

TEST(Utf8, DecodesWellFormedScalars) {
  struct Case {
    std::string text;
    char32_t scalar;
    unsigned length;
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {"\xD0\xBA", U'к', 2},
      {"\xE2\x80\xA8", 0x2028, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Decoded d = decode(c.text, 0);
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.scalar, c.scalar);
    EXPECT_EQ(d.length, c.length);
    EXPECT_TRUE(is_valid(c.text));
    std::string encoded;
    append(encoded, c.scalar);
    EXPECT_EQ(encoded, c.text);
  }
}

TEST(Utf8, IllFormedInputDecodesAsReplacementOverMaximalSubparts) {
  struct Case {
    std::string text;
    std::size_t scalars;  // U+FFFD counted once per maximal subpart
    std::string repaired;
  };
  const Case cases[] = {
      {"\x80", 1, "\xEF\xBF\xBD"},                                  // stray continuation
      {"\xC0\xAF", 2, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong lead
      {"\xE2\x80", 1, "\xEF\xBF\xBD"},                              // truncated
      {"\xE2\x80x", 2, "\xEF\xBF\xBDx"},                            // truncated then ASCII
      {"\xED\xA0\x80", 3, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", 4,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF0\x9F\x98", 1, "\xEF\xBF\xBD"},
      {"a\x80"
       "bc\xE2\x80"
       "\xD0\xB6",
       6,
       "a\xEF\xBF\xBD"
       "bc\xEF\xBF\xBD\xD0\xB6"},  // well-formed runs around and between
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_FALSE(is_valid(c.text));
    EXPECT_EQ(count(c.text), c.scalars);
    EXPECT_EQ(to_valid(c.text), c.repaired);
    EXPECT_TRUE(is_valid(to_valid(c.text)));
  }
}

TEST(Utf8, AnIllFormedByteIsFoundAtAnyPlaceOfALongText) {
  // Long ASCII runs are checked and repaired several bytes at a time: a bad
  // byte inside such a run, at its edges or in the short tail is still
  // found and replaced alone, and a well-formed sequence among them still
  // passes as it is.
  const std::string ascii(37, 'a');
  EXPECT_TRUE(is_valid(ascii));
  EXPECT_EQ(to_valid(ascii), ascii);
  for (std::size_t at = 0; at < ascii.size(); ++at) {
    SCOPED_TRACE(at);
    std::string broken = ascii;
    broken[at] = '\x80';
    EXPECT_FALSE(is_valid(broken));
    EXPECT_EQ(to_valid(broken), ascii.substr(0, at) + "\xEF\xBF\xBD" + ascii.substr(at + 1));
    std::string cyrillic = ascii;
    cyrillic.insert(at, "\xD0\xBA");
    EXPECT_TRUE(is_valid(cyrillic));
    EXPECT_EQ(to_valid(cyrillic), cyrillic);
    std::string truncated = ascii.substr(0, at) + "\xD0";
    EXPECT_FALSE(is_valid(truncated));
    EXPECT_EQ(to_valid(truncated), ascii.substr(0, at) + "\xEF\xBF\xBD");
  }
}

// Whether `text` is well-formed and its repair, read one sequence after
// another by decode.
std::pair<bool, std::string> decoded_one_by_one(std::string_view text) {
  bool valid = true;
  std::string repaired;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode(text, pos);
    valid = valid && d.valid;
    if (d.valid) {
      repaired += text.substr(pos, d.length);
    } else {
      append(repaired, kReplacement);
    }
    pos += d.length;
  }
  return {valid, repaired};
}

TEST(Utf8, ChecksAndRepairsAgreeWithDecodingSequenceBySequence) {
  // Every text of one to three bytes from lead, continuation and boundary
  // values, after ASCII runs of every length up to a word, at the end or
  // before a continuation byte: the checks and repairs that skip ASCII and
  // short sequences fast give what decoding one sequence after another
  // gives.
  constexpr unsigned char kBytes[] = {0x00, 'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                      0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5};
  std::vector<std::string> middles;
  for (const unsigned char a : kBytes) {
    middles.emplace_back(1, static_cast<char>(a));
    for (const unsigned char b : kBytes) {
      middles.push_back({static_cast<char>(a), static_cast<char>(b)});
      for (const unsigned char c : kBytes) {
        middles.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
      }
    }
  }
  for (std::size_t prefix = 0; prefix <= 8; ++prefix) {
    for (const std::string& middle : middles) {
      for (const std::string_view end : {"", "\xBF"}) {
        const std::string text = std::string(prefix, 'p') + middle + std::string(end);
        const auto [valid, repaired] = decoded_one_by_one(text);
        ASSERT_EQ(is_valid(text), valid) << testing::PrintToString(text);
        ASSERT_EQ(to_valid(text), repaired) << testing::PrintToString(text);
      }
    }
  }
  // Runs of two- and three-byte sequences, checked a word at a time, with
  // one byte changed or the text cut at any place; three-byte sequences
  // that begin E0 or ED among them.
  for (const std::string& run : {kova::testkit::repeat("я", 20), kova::testkit::repeat("aя", 13),
                                 kova::testkit::repeat("€", 14), kova::testkit::repeat("a€я", 7),
                                 kova::testkit::repeat("\xEF\xBF\xBD"
                                                       "ab",
                                                       8),
                                 kova::testkit::repeat("\xE0\xA0\x80я", 7),
                                 kova::testkit::repeat("\xED\x9F\xBF\xE1\x80\x80", 6)}) {
    for (std::size_t at = 0; at < run.size(); ++at) {
      for (const unsigned char byte : kBytes) {
        std::string text = run;
        text[at] = static_cast<char>(byte);
        for (const std::string& changed : {text, run.substr(0, at)}) {
          const auto [valid, repaired] = decoded_one_by_one(changed);
          ASSERT_EQ(is_valid(changed), valid) << testing::PrintToString(changed);
          ASSERT_EQ(to_valid(changed), repaired) << testing::PrintToString(changed);
        }
      }
    }
  }
}

TEST(Utf8, CountingStopsOnePastTheLimit) {
  const std::string cyrillic_300 = kova::testkit::repeat("я", 300);
  EXPECT_EQ(cyrillic_300.size(), 600u);
  EXPECT_EQ(count(cyrillic_300), 300u);
  EXPECT_EQ(count_up_to(cyrillic_300, 300), 300u);
  EXPECT_EQ(count_up_to(cyrillic_300, 299), 300u);
  EXPECT_EQ(count_up_to(std::string(5000, ' '), 300), 301u);
  EXPECT_EQ(count_up_to("", 0), 0u);
  EXPECT_EQ(count_up_to("a", 0), 1u);
}

TEST(Utf8, DecodesEveryLeadAndTheBytesAfterItAsTheLoopDid) {
  // Every lead byte, every second byte, and third and fourth bytes at the
  // edges of the continuation range, cut after each byte: against decoding
  // as a loop over the bytes the lead takes, its first within the lead's
  // range.
  const auto by_loop = [](std::string_view text, std::size_t pos) -> Decoded {
    if (pos >= text.size()) return {0, 0, false};
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t need = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      value = lead & 0x07;
    } else {
      return {kReplacement, 1, false};
    }
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    std::uint8_t taken = 1;
    for (std::size_t i = 0; i < need; ++i) {
      if (pos + taken >= text.size()) return {kReplacement, taken, false};
      const auto b = static_cast<unsigned char>(text[pos + taken]);
      const bool ok = i == 0 ? (b >= low && b <= high) : (b & 0xC0) == 0x80;
      if (!ok) return {kReplacement, taken, false};
      value = (value << 6) | (b & 0x3F);
      ++taken;
    }
    return {value, taken, true};
  };
  const unsigned char edges[] = {0x7F, 0x80, 0xBF, 0xC0};
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (unsigned second = 0; second < 256; ++second) {
      for (const unsigned char third : edges) {
        for (const unsigned char fourth : edges) {
          const char bytes[] = {static_cast<char>(lead), static_cast<char>(second),
                                static_cast<char>(third), static_cast<char>(fourth)};
          for (std::size_t size = 1; size <= 4; ++size) {
            const std::string_view text(bytes, size);
            const Decoded expected = by_loop(text, 0);
            const Decoded found = decode(text, 0);
            ASSERT_TRUE(found.scalar == expected.scalar && found.length == expected.length &&
                        found.valid == expected.valid)
                << testing::PrintToString(std::string(text));
          }
        }
      }
    }
  }
}

TEST(Utf8, CountsEightBytesAtOnceAsDecodingDoes) {
  // The characters decoding finds in eight bytes when none begins a longer
  // sequence than two bytes and the last begins none, else 0.
  const auto decoded_short_chars = [](std::string_view text, std::size_t pos) -> std::size_t {
    for (std::size_t at = pos; at < pos + 8; ++at) {
      const auto byte = static_cast<unsigned char>(text[at]);
      if (byte >= 0xE0 && byte <= 0xF4) return 0;
    }
    const auto last = static_cast<unsigned char>(text[pos + 7]);
    if (last >= 0xC2 && last <= 0xDF) return 0;
    std::size_t chars = 0;
    for (std::size_t at = pos; at < pos + 8; ++chars) at += decode(text, at).length;
    return chars;
  };
  const auto scalar_count = [](std::string_view text) {
    std::size_t n = 0;
    const Scalars scalars(text);
    for (auto it = scalars.begin(), end = scalars.end(); it != end; ++it) ++n;
    return n;
  };
  // Every pair of bytes at the start, inside and at the end of the first
  // eight, among ASCII, two-byte characters, and bytes that are characters
  // of their own or leads without their continuation.
  const std::string_view arounds[] = {
      "abcdefghijklmnop", "яяяяяяяя",
      "\xFF\x80\xC0\xF5\xBF\xC1\xFE\x80\xFF\x80\xC0\xF5\xBF\xC1\xFE\x80",
      "\xC2"
      "a\xC2\x80\x80\xDF"
      "b\xD0\xD0\xB0\x80\xC2"
      "cd"};
  for (const std::string_view around : arounds) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{7}}) {
      // One text per place, its pair overwritten for each case.
      std::string text(around);
      for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
          text[at] = static_cast<char>(first);
          text[at + 1] = static_cast<char>(second);
          const std::size_t chars = scalar_count(text);
          ASSERT_EQ(short_chars(text, 0), decoded_short_chars(text, 0))
              << testing::PrintToString(text);
          ASSERT_EQ(count(text), chars) << testing::PrintToString(text);
          ASSERT_EQ(count_up_to(text, 5), std::min<std::size_t>(chars, 6))
              << testing::PrintToString(text);
          ASSERT_EQ(count_up_to(text, 100), chars) << testing::PrintToString(text);
        }
      }
    }
  }
}

TEST(Utf8, FirstCharsCountsScalarValuesAndNeverCutsACharacter) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii", "abcdef", 3, "abc"},
      {"cyrillic two-byte", "\xD0\xBF\xD1\x80\xD0\xB8", 2, "\xD0\xBF\xD1\x80"},  // "пр" of "при"
      {"four-byte", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81", 1, "\xF0\x9F\x98\x80"},
      {"mixed widths",
       "a\xD0\xB4\xE2\x82\xAC\xF0\x9F\x98\x80"
       "b",
       4, "a\xD0\xB4\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"limit zero", "abc", 0, ""},
      {"empty text", "", 5, ""},
      {"limit at the length", "a\xD0\xB4", 2, "a\xD0\xB4"},
      {"limit beyond the length", "a\xD0\xB4", 40, "a\xD0\xB4"},
      // One character where a byte limit of 2 would fall inside the "€".
      {"limit inside a multi-byte character", "a\xE2\x82\xAC", 2, "a\xE2\x82\xAC"},
      {"ill-formed subpart counts once", "\xE2\x80x", 1, "\xE2\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_chars(c.text, c.limit), c.expected);
    EXPECT_TRUE(is_char_boundary(c.text, first_chars(c.text, c.limit).size()));
  }
  const std::string cyrillic_300 = kova::testkit::repeat("я", 300);
  EXPECT_EQ(first_chars(cyrillic_300, 299).size(), 598u);
}

TEST(Utf8, CharBoundariesAreTheStartsOfCharactersAndTheEnd) {
  const std::string_view text = "a\xD0\xB4\xE2\x82\xAC";  // "a", "д", "€"
  const bool expected[] = {true, true, false, true, false, false, true, false};
  for (std::size_t pos = 0; pos < std::size(expected); ++pos) {
    EXPECT_EQ(is_char_boundary(text, pos), expected[pos]) << pos;
  }
}

TEST(Utf8, ScalarsWalkReportsOffsets) {
  const std::string text = "aя\xF0\x9F\x98\x80";
  std::u32string seen;
  std::string offsets;
  for (auto it = Scalars(text).begin(); it != Scalars(text).end(); ++it) {
    seen.push_back(*it);
    offsets += std::to_string(it.offset()) + ",";
  }
  EXPECT_EQ(seen, U"aя\U0001F600");
  EXPECT_EQ(offsets, "0,1,3,");
}

}  // namespace
}  // namespace kova::base::utf8
