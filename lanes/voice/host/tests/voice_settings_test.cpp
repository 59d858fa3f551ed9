// "voice.json": its form, loading with defaults and set-aside files, whole
// replacement and the sweep of leftover temporary files.
#include "kova/voice/host/voice_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace voice_settings_test {

namespace fs = std::filesystem;
namespace vo = kova::contracts::voice;
using kova::testkit::file_names;
using kova::testkit::read_file;
using kova::testkit::TempDir;
using kova::testkit::write_file;
using namespace kova::voice::host;

// This number turns up in the file names expected below: voice.corrupt.1000.json for a file set
// aside and .voice.json.1000.tmp for the first temporary file of a store.
constexpr std::uint64_t kNow = 1000;

// Compared byte for byte with what is written, so the key order, the two-space indent and the
// missing newline at the end are all part of the form.
const std::string kDefaultText =
    "{\n"
    "  \"design\": {\n"
    "    \"sex\": \"male\",\n"
    "    \"age\": \"young adult\",\n"
    "    \"pitch\": \"low pitch\",\n"
    "    \"whisper\": false,\n"
    "    \"accent\": \"russian accent\"\n"
    "  }\n"
    "}";

TEST(VoiceSettingsStore, MissingFileGivesDefaultsAndCreatesNothing) {
  const TempDir temp;
  const auto store = VoiceSettingsStore::load(temp.path(), kNow);
  EXPECT_EQ(store.current(), default_voice_settings());
  // The traits are joined in the order sex, age, pitch, accent, and a whisper that is off adds
  // nothing to the text.
  EXPECT_EQ(store.current().design.to_instruct(), "male, young adult, low pitch, russian accent");
  EXPECT_TRUE(file_names(temp.path()).empty());
  EXPECT_EQ(write_voice_settings(default_voice_settings()), kDefaultText);
}

// Each text is checked both ways: the design must give exactly this text, and reading the text
// must give the same design back. An unset trait therefore has to survive as a missing key.
TEST(VoiceSettingsStore, WrittenTextLeavesOutUnsetTraitsAndAlwaysWritesWhisper) {
  struct Case {
    vo::VoiceDesign design;
    std::string text;
  };
  const Case cases[] = {
      {{std::nullopt, std::nullopt, std::nullopt, false, vo::VoiceAccent::American},
       "{\n  \"design\": {\n    \"whisper\": false,\n    \"accent\": \"american accent\"\n  }\n}"},
      {{vo::VoiceSex::Female, vo::VoiceAge::MiddleAged, vo::VoicePitch::VeryHigh, true,
        vo::VoiceAccent::British},
       "{\n  \"design\": {\n    \"sex\": \"female\",\n    \"age\": \"middle-aged\",\n"
       "    \"pitch\": \"very high pitch\",\n    \"whisper\": true,\n"
       "    \"accent\": \"british accent\"\n  }\n}"},
      {{std::nullopt, vo::VoiceAge::Child, std::nullopt, false, std::nullopt},
       "{\n  \"design\": {\n    \"age\": \"child\",\n    \"whisper\": false\n  }\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(write_voice_settings(VoiceSettings{c.design}), c.text);
    const auto read = read_voice_settings(c.text);
    // Stops the test here on a failed read, since the next line looks into the value.
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->design, c.design);
  }
}

// A null or missing trait is unset, a missing whisper is false, and keys may come in any order.
// Arrays stand in for objects by position: ["female",null,"very low pitch"] fills sex, age and
// pitch in turn, and the short array leaves whisper off and accent unset.
TEST(VoiceSettingsStore, AcceptedFilesAreKept) {
  struct Case {
    std::string text;
    vo::VoiceDesign expected;
  };
  const Case cases[] = {
      {R"({"design":{"whisper":true}})",
       {std::nullopt, std::nullopt, std::nullopt, true, std::nullopt}},
      {R"({"design": {"sex": null, "pitch": "high pitch"}})",
       {std::nullopt, std::nullopt, vo::VoicePitch::High, false, std::nullopt}},
      {R"({"design":{"accent":"british accent","sex":"female"}})"
       "\n ",
       {vo::VoiceSex::Female, std::nullopt, std::nullopt, false, vo::VoiceAccent::British}},
      {R"([{"age":"elderly"}])",
       {std::nullopt, vo::VoiceAge::Elderly, std::nullopt, false, std::nullopt}},
      {R"({"design":["female",null,"very low pitch"]})",
       {vo::VoiceSex::Female, std::nullopt, vo::VoicePitch::VeryLow, false, std::nullopt}},
      // Size alone does not make a file unusable.
      {R"({"design":{"pitch":"moderate pitch"}})" + std::string((1 << 20) + 1, ' '),
       {std::nullopt, std::nullopt, vo::VoicePitch::Moderate, false, std::nullopt}},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters because one case carries over a megabyte of spaces.
    SCOPED_TRACE(c.text.substr(0, 80));
    const TempDir temp;
    ASSERT_TRUE(write_file(temp.path() / "voice.json", c.text));
    const auto store = VoiceSettingsStore::load(temp.path(), kNow);
    EXPECT_EQ(store.current().design, c.expected);
    // The name is still voice.json, so the file was not set aside, and nothing was put beside it.
    EXPECT_EQ(file_names(temp.path()), std::vector<std::string>{"voice.json"});
  }
}

// A design that sets nothing counts as damaged, whether it is empty or only says whisper is false.
// Trait texts must match exactly, so "high" and "Young adult" fail. Null is allowed for sex but
// not for whisper, and a repeated key fails even when both values agree. Text after the closing
// brace fails too.
TEST(VoiceSettingsStore, DamagedFilesAreSetAsideAndGiveDefaults) {
  const std::string damaged[] = {
      "{}",
      R"({"design":{}})",
      R"({"design":{"whisper":false}})",
      R"({"design":{"sex":"female"},"version":1})",
      R"({"design":{"sex":"female","tone":"warm"}})",
      R"({"design":{"pitch":"high"}})",
      R"({"design":{"accent":"russian"}})",
      R"({"design":{"age":"Young adult"}})",
      R"({"design":{"whisper":null}})",
      R"({"design":{"sex":null,"sex":"female"}})",
      R"({"design":{"whisper":true},"design":{"whisper":true}})",
      R"({"design":{"whisper":true}} x)",
      "not json",
  };
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    const TempDir temp;
    ASSERT_TRUE(write_file(temp.path() / "voice.json", text));
    const auto store = VoiceSettingsStore::load(temp.path(), kNow);
    EXPECT_EQ(store.current(), default_voice_settings());
    // Loading renames the damaged file and writes no new voice.json, so the defaults live in
    // memory until an update. The next check shows that the user's text is kept unchanged under
    // the new name.
    EXPECT_EQ(file_names(temp.path()), std::vector<std::string>{"voice.corrupt.1000.json"});
    EXPECT_EQ(read_file(temp.path() / "voice.corrupt.1000.json"), text);
  }
}

// The messages are compared whole, so adding, renaming or reordering a trait or an accent changes
// the expected lists here. An unknown field is reported even when a valid design stands before it.
TEST(VoiceSettingsStore, ReadErrorsNameWhatWasWrong) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"{}", "missing field `design`"},
      {R"({"design":{"accent":"russian"}})",
       "unknown variant `russian`, expected one of `american accent`, `australian accent`, "
       "`british accent`, `canadian accent`, `chinese accent`, `indian accent`, "
       "`japanese accent`, `korean accent`, `portuguese accent`, `russian accent`"},
      {R"({"design":{"tone":1}})",
       "unknown field `tone`, expected one of `sex`, `age`, `pitch`, `whisper`, `accent`"},
      {R"({"design":{"whisper":true},"version":1})", "unknown field `version`, expected `design`"},
      {R"({"design":{"whisper":null}})", "invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_voice_settings(c.text);
    // The error may be looked at only when the read has failed, so a read that succeeds must end
    // the test here.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.message);
  }
}

TEST(VoiceSettingsStore, UpdateReplacesTheFileWhole) {
  const TempDir temp;
  auto store = VoiceSettingsStore::load(temp.path(), kNow);

  // Settings that choose no trait and no whisper are refused before anything is written, so the
  // directory stays empty. Such a file would be set aside as damaged on the next load.
  EXPECT_EQ(store.update(VoiceSettings{}), std::unexpected(VoiceSettingsError::EmptyDesign));
  EXPECT_TRUE(file_names(temp.path()).empty());

  const VoiceSettings whisper{{std::nullopt, std::nullopt, std::nullopt, true, std::nullopt}};
  ASSERT_EQ(store.update(whisper), whisper);
  EXPECT_EQ(store.current(), whisper);
  // The temporary file must be gone after a successful update, leaving only the settings file.
  EXPECT_EQ(file_names(temp.path()), std::vector<std::string>{"voice.json"});
  EXPECT_EQ(read_file(temp.path() / "voice.json"),
            "{\n  \"design\": {\n    \"whisper\": true\n  }\n}");
  // A second store reads the directory afresh, which shows that the change reached the disk and
  // not just the first store's memory.
  EXPECT_EQ(VoiceSettingsStore::load(temp.path(), kNow).current(), whisper);

  ASSERT_EQ(store.update(default_voice_settings()), default_voice_settings());
  EXPECT_EQ(read_file(temp.path() / "voice.json"), kDefaultText);
}

TEST(VoiceSettingsStore, FailedUpdateKeepsFileAndMemory) {
  const TempDir temp;
  const VoiceSettings whisper{{std::nullopt, std::nullopt, std::nullopt, true, std::nullopt}};
  ASSERT_TRUE(write_file(temp.path() / "voice.json", write_voice_settings(whisper)));
  // The store is loaded before the blocking file is made. Loading sweeps away names of this form,
  // so in the other order the file would be gone and the update would succeed.
  auto store = VoiceSettingsStore::load(temp.path(), kNow);
  // The next temporary name is taken by someone else's file.
  ASSERT_TRUE(write_file(temp.path() / ".voice.json.1000.tmp", "not ours"));

  EXPECT_EQ(store.update(default_voice_settings()), std::unexpected(VoiceSettingsError::NotStored));
  // Memory changes only once the file is stored, so after a failure both still hold the whisper
  // settings.
  EXPECT_EQ(store.current(), whisper);
  EXPECT_EQ(read_file(temp.path() / "voice.json"), write_voice_settings(whisper));
  // A temporary name already in use is neither overwritten nor removed as part of cleaning up
  // after the failure.
  EXPECT_EQ(read_file(temp.path() / ".voice.json.1000.tmp"), "not ours");

  // The counter moved on: the next update uses another name.
  EXPECT_EQ(store.update(default_voice_settings()), default_voice_settings());
  EXPECT_EQ(read_file(temp.path() / "voice.json"), kDefaultText);
}

TEST(VoiceSettingsStore, SweepLooksAt64EntriesAndOnlyTheExactNames) {
  const TempDir temp;
  // Near misses of the swept form: no leading dot, another ending, another stem, and a file set
  // aside earlier. Only .voice.json.5.tmp, written next, has the exact form and disappears.
  const std::vector<std::string> kept = {"voice.json.tmp", ".voice.json.5.bak",
                                         ".voice.jsonx.5.tmp", "voice.corrupt.7.json"};
  for (const auto& name : kept) ASSERT_TRUE(write_file(temp.path() / name, "x"));
  ASSERT_TRUE(write_file(temp.path() / ".voice.json.5.tmp", "x"));
  const auto one = VoiceSettingsStore::load(temp.path(), kNow);
  // The names are sorted because the comparison with the directory listing depends on order.
  auto sorted = kept;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(file_names(temp.path()), sorted);

  const TempDir many;
  // Every entry here is a leftover, so each one looked at is also removed: the first load takes 64
  // of 100 and leaves 36, and the second has fewer than 64 to look at and clears the rest.
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(write_file(many.path() / (".voice.json." + std::to_string(i) + ".tmp"), ""));
  const auto first = VoiceSettingsStore::load(many.path(), kNow);
  EXPECT_EQ(file_names(many.path()).size(), 36u);
  const auto second = VoiceSettingsStore::load(many.path(), kNow);
  EXPECT_TRUE(file_names(many.path()).empty());
}

}  // namespace voice_settings_test
