#include "kova/base/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/base/random.h"

namespace kova::base {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// RFC 4648 section 10.
TEST(Base64, StandardVectorsBothWays) {
  struct Case {
    std::string_view plain;
    std::string_view encoded;
  };
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    EXPECT_EQ(base64_encode(bytes_of(c.plain)), c.encoded) << c.plain;
    EXPECT_EQ(base64_decode(c.encoded), bytes_of(c.plain)) << c.encoded;
  }
  const std::vector<std::uint8_t> high = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64_encode(high), "+/+/");
  EXPECT_EQ(base64_decode("+/+/"), high);
}

TEST(Base64, RefusesEveryNonCanonicalText) {
  const std::string_view refused[] = {
      "Zg",        // padding missing
      "Zg=",       // padding short
      "Zm8",       // padding missing
      "Zh==",      // unused bits set after one byte
      "Zm9=",      // unused bits set after two bytes
      "Zg==Zg==",  // padding in the middle
      "Z===",      // too much padding
      "====",      // padding only
      "Zm9v\n",    // line break
      "Zm 9v",     // space
      "Zm9v ",     // trailing space
      "Zm-v",      // URL-safe alphabet
      "Zm_v",      // URL-safe alphabet
      "Zm9v=",     // length not a multiple of four
      "Z=9v",      // padding before data
  };
  for (std::string_view text : refused) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

TEST(Base64, RandomBytesRoundTrip) {
  for (std::size_t size = 0; size < 70; ++size) {
    std::vector<std::uint8_t> bytes(size);
    fill_random(bytes);
    const std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
    EXPECT_EQ(base64_decode(text), bytes) << size;
  }
}

}  // namespace
}  // namespace kova::base
