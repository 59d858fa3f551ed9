// The session token: its text and its comparison.
#include "kova/games/token.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace token_test {

using kova::games::GsiSessionToken;

// Each byte becomes two digits, the high half first and a leading zero kept: 0x0f and 0xa0 give
// "0fa0". Character 60 is where byte 30 starts, so the tail "00ff" is bytes 30 and 31.
TEST(GsiSessionToken, RandomBytesBecomeLowerCaseHex) {
  std::array<std::uint8_t, 32> bytes{};
  EXPECT_EQ(GsiSessionToken::from_random(bytes).text(), std::string(64, '0'));
  bytes[0] = 0x0f;
  bytes[1] = 0xa0;
  bytes[31] = 0xff;
  const std::string text = GsiSessionToken::from_random(bytes).text();
  EXPECT_EQ(text.substr(0, 4), "0fa0");
  EXPECT_EQ(text.substr(60), "00ff");
  EXPECT_EQ(text.size(), 64U);
}

// A candidate above 128 bytes is refused even when it equals the token: 128 equal bytes match, 129
// do not. The case hex plus 65 characters is 129 bytes as well. A missing byte must not pass for
// 0xff, hence the last case.
TEST(GsiSessionToken, Matches) {
  const std::string hex(64, 'a');
  struct Case {
    const char* name;
    std::string token;
    std::string candidate;
    bool expected;
  };
  const Case cases[] = {
      {"itself", hex, hex, true},
      {"one more character", hex, hex + "a", false},
      {"one less", hex, hex.substr(1), false},
      {"last byte differs", hex, hex.substr(0, 63) + "b", false},
      {"empty with empty", "", "", true},
      {"empty token with text", "", "a", false},
      {"token with empty", hex, "", false},
      {"129 bytes starting with the token", hex, hex + std::string(65, 'x'), false},
      {"128 bytes compared normally", std::string(128, 'z'), std::string(128, 'z'), true},
      {"129 bytes equal to the token", std::string(129, 'z'), std::string(129, 'z'), false},
      {"token byte 0xff against missing", std::string(1, '\xff'), "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GsiSessionToken::from_text(c.token).matches(c.candidate), c.expected) << c.name;
  }
}

}  // namespace token_test
