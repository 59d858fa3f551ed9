#include "kova/os/machine_identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace kova::os {
namespace machine_identity_test {

// SHA-256 of "01234567-89AB-CDEF-0123-456789ABCDEF", worked out apart.
constexpr const char* kDigest = "7e07c7f349acfdc0fb282af3f288ff05e140bfe61d87a7a94f8e356ecdc512a1";

TEST(MachineIdentity, TheUpperCaseUuidTextIsHashedAndNothingElse) {
  struct Case {
    std::string text;
    std::optional<std::string> identity;
  };
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef\n", kDigest},
      {"0123456789ABCDEF0123456789ABCDEF", kDigest},
      {"0123456789abcdef0123456789abcde\n", std::nullopt},
      {"0123456789abcdef0123456789abcdeg\n", std::nullopt},
      {"0123456789abcdef0123456789abcdef\n\n", std::nullopt},
      {"01234567-89ab-cdef-0123-456789abcdef\n", std::nullopt},
      {" 0123456789abcdef0123456789abcdef", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(machine_identity_of(c.text), c.identity) << c.text;
}

TEST(MachineIdentity, ThisMachineByItsMachineIdFile) {
  std::ifstream file("/etc/machine-id");
  if (!file) GTEST_SKIP() << "no /etc/machine-id here";
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(machine_identity(), machine_identity_of(text));
  EXPECT_EQ(machine_identity()->size(), 64U);
}

}  // namespace machine_identity_test
}  // namespace kova::os
