/*
 * Runs tables of brain settings and profile names through their validate() methods, and checks the
 * trimmed key that ruvov_api_key() returns. A settings row expects either no error or one exact
 * error, so rows with several bad fields also fix the order of the checks. Profile rows expect a
 * plain yes or no.
 */
#include "kova/core/brain_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kova::core {
namespace {

using E = BrainSettingsError;

TEST(BrainSettingsTest, Validate) {
  // The parameters come as key, base, model, while RuvovBrainSettings is filled as base, key,
  // model, so the body swaps the first two.
  const auto ruvov = [](std::optional<std::string> key, std::optional<std::string> base,
                        std::optional<std::string> model) {
    return BrainSettings{BrainSettings::Provider::Ruvov, RuvovBrainSettings{base, key, model}};
  };
  struct Case {
    std::string name;
    BrainSettings settings;
    std::optional<E> error;
  };
  const Case cases[] = {
      {"local with anything",
       BrainSettings{BrainSettings::Provider::Local,
                     RuvovBrainSettings{"http://x", std::string(300, 'k'), "Bad Model"}},
       std::nullopt},
      {"ruvov without key", ruvov(std::nullopt, "http://x", "Bad Model"), std::nullopt},
      {"ruvov with a blank key", ruvov("   ", "http://x", "Bad Model"), std::nullopt},
      {"ruvov with a key", ruvov("k", "http://x", "Bad Model"), E::InvalidApiBase},
      {"key of 256 bytes", ruvov(" " + std::string(256, 'k') + " ", std::nullopt, std::nullopt),
       std::nullopt},
      {"key of 257 bytes", ruvov(std::string(257, 'k'), "http://x", "Bad"), E::ApiKeyTooLong},
      {"base with spaces", ruvov("k", "  https://api.example  ", std::nullopt), std::nullopt},
      {"base in upper case", ruvov("k", "HTTPS://api.example", std::nullopt), E::InvalidApiBase},
      {"base with one slash", ruvov("k", "https:/api.example", std::nullopt), E::InvalidApiBase},
      {"base of 8 bytes", ruvov("k", "https://", std::nullopt), std::nullopt},
      {"base of 257 bytes", ruvov("k", "https://" + std::string(249, 'a'), std::nullopt),
       E::InvalidApiBase},
      {"model", ruvov("k", std::nullopt, "ruvov-3.0-flash"), std::nullopt},
      {"model with a capital", ruvov("k", std::nullopt, "Ruvov-3"), E::InvalidModel},
      {"empty model", ruvov("k", std::nullopt, ""), E::InvalidModel},
      {"model of 64 bytes", ruvov("k", std::nullopt, std::string(64, 'm')), std::nullopt},
      {"model of 65 bytes", ruvov("k", std::nullopt, std::string(65, 'm')), E::InvalidModel},
  };
  for (const Case& c : cases) {
    const auto checked = c.settings.validate();
    if (c.error) {
      ASSERT_FALSE(checked.has_value()) << c.name;
      EXPECT_EQ(checked.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(checked.has_value()) << c.name;
    }
  }
  EXPECT_EQ(ruvov(" \tkey\n", std::nullopt, std::nullopt).ruvov_api_key(), "key");
  EXPECT_EQ(ruvov("   ", std::nullopt, std::nullopt).ruvov_api_key(), std::nullopt);
  EXPECT_EQ(ruvov(std::nullopt, std::nullopt, std::nullopt).ruvov_api_key(), std::nullopt);
}

TEST(UserProfileTest, Validate) {
  struct Case {
    std::string name;
    bool valid;
  };
  // An empty name is valid. Letters may be joined by a space, a hyphen or either apostrophe, but a
  // tab or a no-break space is refused.
  const Case cases[] = {
      {"", true},
      {"Анна-Мария", true},
      {"O’Brien", true},
      {"O'Brien", true},
      {"Жан Поль", true},
      {"R2D2", false},
      {"Анна!", false},
      {"Анна\tМария", false},
      {"Анна\u00a0Мария", false},
      {std::string(48 * 2, 'a').substr(0, 48), true},
      {std::string(49, 'a'), false},
      {"\xff", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserProfile{.name = c.name}.validate(), c.valid) << c.name;
  }
  // Each letter takes two bytes, so 96 bytes pass here and the limit of 48 counts characters.
  std::string forty_eight;
  for (int i = 0; i < 48; ++i) forty_eight += "я";
  EXPECT_TRUE(UserProfile{.name = forty_eight}.validate());
  EXPECT_FALSE(UserProfile{.name = forty_eight + "я"}.validate());
}

}  // namespace
}  // namespace kova::core
