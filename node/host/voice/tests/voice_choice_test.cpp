#include "kova/node_voice/voice_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "kova/json/value.h"

namespace kova::node_host {
namespace voice_choice_test {

TEST(PersonaReader, TakesTheFourTextsExactlyAndNamesThemOtherwise) {
  constexpr std::string_view kNames = "expected one of `kova`, `roderi`, `ridizodo`, `default`";
  struct Case {
    const char* json;
    std::optional<wire::Persona> persona;
    std::string error;
  };
  const Case cases[] = {
      {R"("kova")", wire::Persona::Kova, ""},
      {R"("roderi")", wire::Persona::Roderi, ""},
      {R"("ridizodo")", wire::Persona::Ridizodo, ""},
      {R"("default")", wire::Persona::Default, ""},
      {R"("Kova")", std::nullopt, "unknown variant `Kova`, " + std::string(kNames)},
      {R"(" kova")", std::nullopt, "unknown variant ` kova`, " + std::string(kNames)},
      {R"("")", std::nullopt, "unknown variant ``, " + std::string(kNames)},
  };
  for (const Case& c : cases) {
    const auto value = json::parse_json(c.json);
    ASSERT_TRUE(value) << c.json;
    const auto persona = read_persona(*value);
    if (c.persona) {
      EXPECT_EQ(persona, *c.persona) << c.json;
    } else {
      ASSERT_FALSE(persona) << c.json;
      EXPECT_EQ(persona.error().message(), c.error) << c.json;
    }
  }
}

}  // namespace voice_choice_test
}  // namespace kova::node_host
