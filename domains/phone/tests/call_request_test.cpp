#include "kova/phone/call_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kova::phone {
namespace {

struct CallRequestCase {
  std::string text;
  std::optional<std::string> number;  // nullopt: no call request
  std::optional<std::string> mission;
};

TEST(CallRequest, RecognisesNumbersAndMissionsAndRefusesTheRest) {
  const std::string long_mission(301, 'a');
  const std::string longest_mission = std::string(299, 'a') + "b";
  const CallRequestCase cases[] = {
      {"Позвони 8 (999) 123-45-67", "8 (999) 123-45-67", std::nullopt},
      {"набери по номеру +7 999 1234567 и скажи, что я опаздываю", "+7 999 1234567",
       "скажи, что я опаздываю"},
      {"  ПОЗВОНИ САМ по номеру 112, узнай Адрес  ", "112", "узнай Адрес"},
      {"позвони самостоятельно 5551234 — Закажи столик", "5551234", "Закажи столик"},
      {"позвони 123!", "123", std::nullopt},
      {"позвони 123 " + longest_mission, "123", longest_mission},
      {"позвони сам 123", std::nullopt, std::nullopt},
      {"позвони 123 и", std::nullopt, std::nullopt},
      {"позвони 123 И ...", std::nullopt, std::nullopt},
      {"позвони маме", std::nullopt, std::nullopt},
      {"позвони +7 +999", std::nullopt, std::nullopt},
      {"позвони 1234567890123456789012345678901234", std::nullopt, std::nullopt},
      {"позвони 123 " + long_mission, std::nullopt, std::nullopt},
      {"позвони", std::nullopt, std::nullopt},
      {"позвони123", std::nullopt, std::nullopt},
      {"набери", std::nullopt, std::nullopt},
      {"звони 123", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = call_request::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.number.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->number.str(), *c.number);
    ASSERT_EQ(parsed->mission.has_value(), c.mission.has_value());
    if (c.mission) {
      EXPECT_EQ(parsed->mission->str(), *c.mission);
    }
  }
}

// "и" only counts as the conjunction on its own: a mission that starts with
// a word beginning in "и" keeps it.
TEST(CallRequest, KeepsAMissionStartingWithAWordInI) {
  const auto parsed = call_request::parse("позвони 123 извинись за опоздание");
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(parsed->mission);
  EXPECT_EQ(parsed->mission->str(), "извинись за опоздание");
}

}  // namespace
TEST(CallRequest, TellsARequestToFindThePhone) {
  const std::pair<std::string_view, bool> cases[] = {
      {"найди телефон", true},
      {"Кова, где мой телефон?", true},
      {"  ГДЕ телефон!!  ", true},
      {"помоги найти мой смартфон, пожалуйста", true},
      {"Пожалуйста, поищи мобильник", true},
      {"найти телефон", true},
      {"где мой телефон и ключи", false},
      {"найди телефон мамы", false},
      {"найди", false},
      {"телефон", false},
      {"позвони на телефон", false},
      {"найди мой мой телефон", false},
      {"", false},
      // The longest request, and its words no longer than they are.
      {"Кова, пожалуйста, помоги найти мой мобильный, пожалуйста", true},
      {"кова пожалуйста помоги найти мой мобильный пожалуйста пожалуйста", false},
      {"найди телефон пожалуйстаа", false},
      {"найди телефонн", false},
      {"найди мобильныйй", false},
  };
  for (const auto& [text, asks] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(call_request::asks_to_find_phone(text), asks);
  }
  // A long text is no request, however its words begin.
  const std::string long_word = "найди " + std::string(1 << 20, 'a');
  EXPECT_FALSE(call_request::asks_to_find_phone(long_word));
  std::string many_words = "найди телефон";
  for (int i = 0; i < 100'000; ++i) many_words += " и";
  EXPECT_FALSE(call_request::asks_to_find_phone(many_words));
}

}  // namespace kova::phone
