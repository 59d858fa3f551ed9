// The built-in coding agent's process-wide configuration.
#include "kova/os/agent/owned.h"

#include <gtest/gtest.h>

#include <string>

namespace owned_test {

namespace owned = kova::os::agent::owned;

// Has no trailing slash, because it also serves as the expected form after install() has dropped
// any.
constexpr const char* kEndpoint = "https://api.ruvov.example/v1";
constexpr const char* kModel = "ruvov-2.5-flash";

TEST(OwnedAgentConfig, InstallsOnlyUsableConfigurations) {
  struct Case {
    const char* name;
    std::string endpoint;
    std::optional<std::string> key;
    bool configured;
  };
  // A key of only spaces and tabs counts as no key. The length limit includes its bound: 2048
  // bytes pass and 2049 do not.
  const Case cases[] = {
      {"usable", kEndpoint, "k", true},
      {"no key", kEndpoint, std::nullopt, false},
      {"blank key", kEndpoint, "  \t ", false},
      {"2048-byte key", kEndpoint, std::string(2048, 'k'), true},
      {"2049-byte key", kEndpoint, std::string(2049, 'k'), false},
      {"plain http", "http://api.ruvov.example/v1", "k", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A good configuration goes in first, so a refused install is seen to remove the earlier one
    // and not merely to leave an empty state empty.
    owned::install(kEndpoint, kModel, "earlier");
    ASSERT_TRUE(owned::configured());
    owned::install(c.endpoint, kModel, c.key);
    EXPECT_EQ(owned::configured(), c.configured);
    EXPECT_EQ(owned::installed() != nullptr, c.configured);
  }
}

TEST(OwnedAgentConfig, TrailingSlashesAreDropped) {
  owned::install("https://api.ruvov.example/v1//", kModel, "k");
  ASSERT_TRUE(owned::installed());
  EXPECT_EQ(owned::installed()->endpoint, kEndpoint);
  EXPECT_EQ(owned::installed()->model, kModel);
  EXPECT_EQ(owned::installed()->key, "k");
}

TEST(OwnedAgentConfig, SameValuesKeepTheObjectAndItsBackOff) {
  owned::install(kEndpoint, kModel, "k");
  // Kept across the later installs, so the tests can tell whether installed() still gives the same
  // object or a new one.
  const auto running = owned::installed();
  ASSERT_TRUE(running);
  const auto later = std::chrono::system_clock::now() + std::chrono::seconds(30);
  // The back-off lives on the installed object, so replacing that object loses it and keeping it
  // preserves the wait.
  running->set_retry_not_before(later);

  // The same values, the endpoint written with a trailing "/": the same object.
  owned::install(std::string(kEndpoint) + "/", kModel, "k");
  EXPECT_EQ(owned::installed(), running);
  EXPECT_EQ(owned::installed()->retry_not_before(), later);

  // Only the key changes: a new object, without the back-off.
  owned::install(kEndpoint, kModel, "k2");
  ASSERT_TRUE(owned::installed());
  EXPECT_NE(owned::installed(), running);
  // A back-off earned under the old key does not hold back runs under the new one.
  EXPECT_EQ(owned::installed()->retry_not_before(), std::nullopt);
}

}  // namespace owned_test
