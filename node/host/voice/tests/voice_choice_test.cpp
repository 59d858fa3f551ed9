#include "kova/node_voice/voice_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kova/json/value.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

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
      {R"({"kova":null})", std::nullopt, "invalid type: map, expected a string"},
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

// A save whose rename fails (the target is a folder with a file in it)
// fails and leaves its temporary file, holding the new text, beside the
// untouched target.
TEST(VoiceChoiceSave, AFailedSaveKeepsItsTemporaryFile) {
  kova::testkit::TempDir dir;
  const std::filesystem::path target = dir.path() / kVoiceCloudFile;
  std::filesystem::create_directories(target);
  ASSERT_TRUE(kova::testkit::write_file(target / "inside", "x"));
  const wire::VoiceChoice choice{.cloud = false, .persona = wire::Persona::Roderi};

  EXPECT_FALSE(save_cloud_voice_settings(dir.path(), choice));

  std::vector<std::filesystem::path> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".voice-cloud.json.") && name.ends_with(".tmp")) left.push_back(entry);
  }
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(kova::testkit::read_file(left[0]), cloud_voice_text(choice));
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(kova::testkit::read_file(target / "inside"), "x");
}

// The settings write creates a missing folder and names its temporary file
// after the target and the tag; a failed rename leaves that file behind.
TEST(SettingsFileWrite, NamesItsTemporaryFileByTheTag) {
  struct Case {
    const char* name;
    bool target_is_folder;  // a folder with a file in it: the rename fails
  };
  const Case cases[] = {{"written", false}, {"refused", true}};
  for (const Case& c : cases) {
    kova::testkit::TempDir dir;
    const std::filesystem::path folder = dir.path() / "made" / "here";
    const std::filesystem::path target = folder / "weights.json";
    if (c.target_is_folder) {
      std::filesystem::create_directories(target);
      ASSERT_TRUE(kova::testkit::write_file(target / "inside", "x")) << c.name;
    }

    EXPECT_EQ(write_settings_file(target, "{\n  \"a\": 1\n}", "persona-weights"),
              !c.target_is_folder)
        << c.name;

    const std::filesystem::path temporary = folder / ".weights.json.persona-weights.tmp";
    if (c.target_is_folder) {
      EXPECT_EQ(kova::testkit::read_file(temporary), "{\n  \"a\": 1\n}") << c.name;
      EXPECT_EQ(kova::testkit::read_file(target / "inside"), "x") << c.name;
    } else {
      EXPECT_EQ(kova::testkit::read_file(target), "{\n  \"a\": 1\n}") << c.name;
      EXPECT_FALSE(std::filesystem::exists(temporary)) << c.name;
    }
  }
}

}  // namespace voice_choice_test
}  // namespace kova::node_host
