// "user-profile.json", "vision.json", "persona-weights.json" and the node
// failure value.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kova/brain/node_failure.h"
#include "kova/brain/persona_weights.h"
#include "kova/brain/user_profile.h"
#include "kova/brain/vision_settings.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"
#include "kova/testkit/text.h"

namespace settings_files_test {

namespace fs = std::filesystem;
using namespace kova::brain;
using kova::core::PersonaSituation;
using kova::core::ToneLevel;
using kova::core::ToneWeight;
using kova::core::UserProfile;
using kova::testkit::file_names;
using kova::testkit::read_file;
using kova::testkit::repeat;
using kova::testkit::TempDir;
using kova::testkit::write_file;

// Exercises the stored settings through real files in temporary folders, comparing refusals with
// the two failure constants below. The three kinds of file treat bad content differently: the user
// profile answers a failure value, the vision settings fall back to defaults and set the damaged
// file aside, and the persona weights come back empty. Saves are checked by loading again, by the
// exact text written, and by listing the folder, which shows whether a temporary file stayed
// behind. Where time matters it is passed in as an argument, so expiry and the damaged file's name
// do not depend on the real clock.
constexpr NodeFailure kInvalidInput{2, 0, 0};
// The last number is the DesktopError value: 3 is NativeUnavailable, as 0 is the invalid input
// above. The save tests expect this failure when the file cannot be put in place.
constexpr NodeFailure kNativeUnavailable{2, 0, 3};

TEST(NodeFailure, ThreeCodesPerKind) {
  EXPECT_EQ(NodeFailure::cloud(CloudRefusal::TimedOut), (NodeFailure{1, 2, 3}));
  EXPECT_EQ(NodeFailure::desktop(DesktopError::NativeUnavailable), kNativeUnavailable);
  EXPECT_EQ(NodeFailure::context(ContextRefusalReason::StaleTarget), (NodeFailure{3, 5, 0}));
  // The position in this array is the numeric enumerator value, so reordering DesktopError breaks
  // the test even if the texts stay the same. Position 3 is "desktop.native_unavailable", which
  // agrees with the 3 in kNativeUnavailable.
  const char* const codes[] = {"desktop.invalid_input", "desktop.operation_in_progress",
                               "desktop.storage_unavailable", "desktop.native_unavailable",
                               "desktop.operation_failed"};
  for (std::uint8_t i = 0; i < 5; ++i) {
    EXPECT_EQ(code_text(static_cast<DesktopError>(i)), codes[i]);
  }
}

TEST(UserProfileFile, LoadsDefaultsIgnoresUnknownKeysAndRefusesTheRest) {
  const TempDir temp;
  // A folder without the file is not an error: load answers the default profile as a success.
  EXPECT_EQ(user_profile::load(temp.path()), user_profile::default_profile());
  EXPECT_EQ(user_profile::default_profile().register_, UserProfile::Register::Polite);

  struct Case {
    std::string text;
    std::optional<NodeFailure> failure;
  };
  // Unknown keys are skipped whatever they hold, so "nickname" may repeat with another type. A
  // known key is held to more: "name" given twice is refused even with equal values. An accent
  // needs three components, and 256 is already out of range. In the last case 11 is the length of
  // the JSON around the letters, 9 bytes before and 2 after.
  const Case cases[] = {
      {"{}", std::nullopt},
      {R"({"nickname":"Ли","nickname":1})", std::nullopt},
      {R"({"name":"Ли","name":"Ли"})", kInvalidInput},
      {R"({"register":"formal"})", kInvalidInput},
      {R"({"accent":[256,0,0]})", kInvalidInput},
      {R"({"accent":[1,2]})", kInvalidInput},
      {R"({"introduced":"yes"})", kInvalidInput},
      {R"({"name":"R2D2"})", kInvalidInput},
      {R"({} x)", kInvalidInput},
      {"{\"name\":\"" + std::string(4096 - 11, 'a') + "\"}",
       kInvalidInput},  // 4096 bytes: read, 4085 letters refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    ASSERT_TRUE(write_file(temp.path() / "user-profile.json", c.text));
    const auto loaded = user_profile::load(temp.path());
    if (c.failure) {
      EXPECT_EQ(loaded, std::unexpected(*c.failure));
    } else {
      EXPECT_EQ(loaded, user_profile::default_profile());
    }
  }
}

TEST(UserProfileFile, FileSizeLimitIs4096Bytes) {
  const TempDir temp;
  // A valid name padded with white space to exactly the limit, then one byte more.
  const std::string object = R"({"name":"Ли"})";
  // The limit counts bytes, not letters: in UTF-8 the object takes 15 bytes, since each Cyrillic
  // letter is two, so 4081 spaces fill the file to 4096. The second write uses 4082 spaces and is
  // refused although the JSON itself is still valid.
  ASSERT_TRUE(write_file(temp.path() / "user-profile.json",
                         object + std::string(4096 - object.size(), ' ')));
  // Must be an ASSERT, because the next line reaches into the result and may do so only when it
  // holds a value.
  ASSERT_TRUE(user_profile::load(temp.path()));
  EXPECT_EQ(user_profile::load(temp.path())->name, "Ли");
  ASSERT_TRUE(write_file(temp.path() / "user-profile.json",
                         object + std::string(4097 - object.size(), ' ')));
  EXPECT_EQ(user_profile::load(temp.path()), std::unexpected(kInvalidInput));
}

TEST(UserProfileFile, SaveTrimsChecksAndReadsBack) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;  // none: refused
  };
  // The length limit counts characters: 48 Cyrillic letters are 96 bytes and still pass, while 49
  // are refused. Outer white space is trimmed. Inner spaces, hyphens and both apostrophe forms are
  // kept, digits and full stops are refused, and an empty name is valid.
  const Case cases[] = {
      {repeat("ж", 48), repeat("ж", 48)},
      {repeat("ж", 49), std::nullopt},
      {"  Анна-Мария  ", "Анна-Мария"},
      {"О’Нил", "О’Нил"},
      {"D'Arcy", "D'Arcy"},
      {"Zoë Chloé", "Zoë Chloé"},
      {"Анна.", std::nullopt},
      {"Анна7", std::nullopt},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir temp;
    UserProfile profile = user_profile::default_profile();
    profile.name = c.name;
    // The "data" folder does not exist yet, so a successful save has to create it.
    const auto saved = user_profile::save(temp.path() / "data", profile);
    if (!c.stored) {
      EXPECT_EQ(saved, std::unexpected(kInvalidInput));
      // The check comes before the write: a refused name leaves no profile file behind.
      EXPECT_FALSE(fs::exists(temp.path() / "data" / "user-profile.json"));
      continue;
    }
    ASSERT_TRUE(saved);
    // save answers the profile as stored, not as passed in, so a caller sees the trimmed name. The
    // next check holds that same value against what load reads from disk.
    EXPECT_EQ(saved->name, *c.stored);
    EXPECT_EQ(user_profile::load(temp.path() / "data"), saved);
    EXPECT_EQ(file_names(temp.path() / "data"), std::vector<std::string>{"user-profile.json"});
  }
}

TEST(UserProfileFile, WritesTheFixedKeyOrder) {
  const TempDir temp;
  // The input lists the keys in exactly the reverse of the order expected below, so merely keeping
  // the order read would fail.
  ASSERT_TRUE(write_file(temp.path() / "user-profile.json",
                         R"({"introduced":true,"accent":[255,0,128],"humor":"off","mat":"mirror",)"
                         R"("register":"familiar","address":"feminine","name":"Оля"})"));
  const auto loaded = user_profile::load(temp.path());
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(user_profile::save(temp.path(), *loaded));
  EXPECT_EQ(read_file(temp.path() / "user-profile.json"),
            "{\n  \"name\": \"Оля\",\n  \"address\": \"feminine\",\n  \"register\": \"familiar\",\n"
            "  \"mat\": \"mirror\",\n  \"humor\": \"off\",\n  \"accent\": [\n    255,\n    0,\n"
            "    128\n  ],\n  \"introduced\": true\n}");
  EXPECT_EQ(user_profile::load(temp.path()), loaded);
}

TEST(SettingsFiles, AFailedReplaceLeavesItsTemporaryFileAndTheOldFileInForce) {
  struct Case {
    const char* file;
    std::function<bool(const fs::path&)> save;
  };
  // Each callback answers true when the save failed with the expected code, so a true result below
  // means a correct refusal, not a successful save.
  const Case cases[] = {
      {"user-profile.json",
       [](const fs::path& data) {
         return user_profile::save(data, user_profile::default_profile()) ==
                std::unexpected(kNativeUnavailable);
       }},
      {"vision.json",
       [](const fs::path& data) {
         return vision_settings::store(data, true, false) == std::unexpected(kNativeUnavailable);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const TempDir temp;
    // A folder with something in it cannot be renamed over.
    fs::create_directories(temp.path() / c.file / "inside");
    EXPECT_TRUE(c.save(temp.path()));
    const std::vector<std::string> names = file_names(temp.path());
    // Two names are expected: the temporary file left by the failed replace, first because of its
    // leading dot, and the folder standing in for the old file.
    ASSERT_EQ(names.size(), 2u);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. What
    // lies between the prefix and ".tmp" is left open.
    EXPECT_EQ(names[0].rfind("." + std::string(c.file) + ".", 0), 0u) << names[0];
    EXPECT_TRUE(names[0].ends_with(".tmp")) << names[0];
    EXPECT_EQ(names[1], c.file);
    EXPECT_TRUE(fs::is_directory(temp.path() / c.file));
  }
}

TEST(VisionSettingsFile, DefaultsDamagedFilesAndRoundTrip) {
  const TempDir temp;
  EXPECT_EQ(vision_settings::load(temp.path()), (VisionSettings{false, true}));

  ASSERT_TRUE(write_file(temp.path() / "vision.json", R"({"visionEnabled":true})"));
  // A key that is absent keeps its default: only visionEnabled is given, so the second flag stays
  // true.
  EXPECT_EQ(vision_settings::load(temp.path()), (VisionSettings{true, true}));
  // However large, a usable file is read whole and stays in place.
  ASSERT_TRUE(write_file(temp.path() / "vision.json",
                         R"({"visionEnabled":true})" + std::string((1U << 20) + 1, ' ')));
  EXPECT_EQ(vision_settings::load(temp.path()), (VisionSettings{true, true}));
  EXPECT_EQ(file_names(temp.path()), std::vector<std::string>{"vision.json"});

  // The fixed time of 1234 ms becomes the number in the damaged file's name below.
  const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1234));
  // Unlike the user profile, an unknown key counts as damage here, and so does a repeated key with
  // equal values. The elements are spelled as std::string because a loop over a braced list needs
  // them all to be of one type.
  for (const std::string& damaged :
       {std::string(R"({"visionEnabled":1})"), std::string(R"({"visionEnabled":true,"x":false})"),
        std::string(R"({"visionEnabled":true,"visionEnabled":true})"), std::string(R"({} {})"),
        R"({"visionEnabled":true,"x":")" + std::string(1 << 20, 'a') + R"("})"}) {
    SCOPED_TRACE(damaged.substr(0, 60));
    ASSERT_TRUE(write_file(temp.path() / "vision.json", damaged));
    EXPECT_EQ(vision_settings::load(temp.path(), now), (VisionSettings{false, true}));
    EXPECT_EQ(file_names(temp.path()), std::vector<std::string>{"vision.json.1234.damaged"});
    // The damaged file is set aside byte for byte, including the one of more than a mebibyte.
    EXPECT_EQ(read_file(temp.path() / "vision.json.1234.damaged"), damaged);
    // The time is the same in each round, so the set-aside file is removed to let the next round
    // start from an empty folder.
    fs::remove(temp.path() / "vision.json.1234.damaged");
  }

  EXPECT_EQ(vision_settings::store(temp.path(), true, false), (VisionSettings{true, false}));
  EXPECT_EQ(read_file(temp.path() / "vision.json"),
            "{\n  \"visionEnabled\": true,\n  \"personaEncoderEnabled\": false\n}");
  EXPECT_EQ(vision_settings::load(temp.path()), (VisionSettings{true, false}));
  EXPECT_EQ(file_names(temp.path()), std::vector<std::string>{"vision.json"});

  // Unlike the profile's save, store does not create a missing folder but answers a failure.
  EXPECT_EQ(vision_settings::store(temp.path() / "missing", true, true),
            std::unexpected(kNativeUnavailable));
}

// Gives each test a fresh folder, since GoogleTest builds a new fixture object per test. The
// helpers take plain seconds, so a test can write at one moment and read at another.
class PersonaWeightsFile : public ::testing::Test {
 protected:
  static kova::contracts::Timestamp at(std::int64_t seconds) {
    return *kova::contracts::Timestamp::from_parts(seconds, 0);
  }
  std::vector<ToneWeight> load_at(std::int64_t seconds) {
    return persona_weights::load(temp_.path(), at(seconds)).entries();
  }
  void add(PersonaSituation situation, ToneLevel tone, std::int64_t seconds) {
    // The flag true adds the pair; false removes. A failed ASSERT here leaves only this helper,
    // and the calling test runs on.
    ASSERT_TRUE(persona_weights::apply(temp_.path(), situation, tone, true, at(seconds)));
  }
  fs::path file() const { return temp_.path() / "persona-weights.json"; }

  TempDir temp_;
};

// This is 2027-01-15T08:00:00 UTC, the time the written file must show; the literal dates further
// down are chosen relative to it.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kWeek = 604800;

TEST_F(PersonaWeightsFile, ApplyWritesAndLoadKeepsForSevenDays) {
  EXPECT_TRUE(load_at(kNow).empty());
  add(PersonaSituation::Kind::Compliment, ToneLevel::Humorous, kNow);
  // The names in the file differ from the enumerators: ToneLevel::Humorous is stored as "edgy".
  EXPECT_EQ(read_file(file()),
            "[\n  {\n    \"s\": \"compliment\",\n    \"t\": \"edgy\",\n"
            "    \"at\": \"2027-01-15T08:00:00+00:00\"\n  }\n]");
  add(PersonaSituation::Kind::Compliment, ToneLevel::Humorous, kNow);  // the same pair once
  const std::vector<ToneWeight> one = {{2, ToneLevel::Humorous}};
  EXPECT_EQ(load_at(kNow), one);
  // The entry is stamped kNow. One second short of a week it still counts; at exactly 604800
  // seconds the cut-off equals its stamp and it is dropped.
  EXPECT_EQ(load_at(kNow + kWeek - 1), one);
  EXPECT_TRUE(load_at(kNow + kWeek).empty());  // not later than the cut-off
}

TEST_F(PersonaWeightsFile, KeepsThe32NewestPairsAndRemovesBySituation) {
  // Sixteen situations with two tones each make 32 pairs, exactly the limit. All carry the same
  // time, so their age shows only in list order: {0, Humorous} is first and {0, Coarse} second.
  for (std::uint8_t s = 0; s < 16; ++s) {
    add(*PersonaSituation::from_index(s), ToneLevel::Humorous, kNow);
    add(*PersonaSituation::from_index(s), ToneLevel::Coarse, kNow);
  }
  ASSERT_EQ(load_at(kNow).size(), 32u);
  add(PersonaSituation::Kind::Compliment, ToneLevel::Humorous, kNow);  // present: nothing
  // Had the repeated pair been appended as a 33rd entry, trimming to 32 would have pushed this
  // oldest one out.
  EXPECT_EQ(load_at(kNow).front(), (ToneWeight{0, ToneLevel::Humorous}));
  // The 33rd distinct pair cannot be made: all 32 are taken. Remove one and
  // add it back: it becomes the newest.
  ASSERT_TRUE(persona_weights::apply(temp_.path(), PersonaSituation::Kind::InsultPlayful,
                                     ToneLevel::Humorous, false, at(kNow)));
  add(PersonaSituation::Kind::InsultPlayful, ToneLevel::Humorous, kNow);
  EXPECT_EQ(load_at(kNow).back(), (ToneWeight{0, ToneLevel::Humorous}));
  // Removing with Humorous took only that tone of situation 0, so its Coarse entry has moved to
  // the front.
  EXPECT_EQ(load_at(kNow).front(), (ToneWeight{0, ToneLevel::Coarse}));

  ASSERT_TRUE(persona_weights::apply(temp_.path(), PersonaSituation::Kind::Smalltalk,
                                     ToneLevel::Plain, false, at(kNow)));
  const auto left = load_at(kNow);
  // Plain was never added, yet removing with it clears both tones of situation 5, Smalltalk: 32
  // less 2 leaves 30.
  EXPECT_EQ(left.size(), 30u);
  EXPECT_TRUE(
      std::none_of(left.begin(), left.end(), [](const ToneWeight& w) { return w.situation == 5; }));
}

TEST_F(PersonaWeightsFile, UnreadableFilesGiveNothing) {
  const std::string recent = "2027-01-15T07:00:00+00:00";
  const std::string old = "2027-01-07T08:00:00+00:00";  // eight days before kNow
  struct Case {
    std::string text;
    std::size_t kept;
  };
  // One bad recent entry empties the whole result, even beside a good one, as with "yesterday". An
  // expired entry is dropped before its names matter, so the old "nobody" does not spoil the
  // farewell next to it. In the last case each repeated entry is 61 bytes, and 140 of them make
  // 8540.
  const Case cases[] = {
      {R"([{"s":"nobody","t":"edgy","at":")" + recent + R"("}])", 0},
      {R"([{"s":"nobody","t":"edgy","at":")" + old + R"("},{"s":"farewell","t":"mirror","at":")" +
           recent + R"("}])",
       1},
      {R"([{"s":"farewell","t":"rude","at":")" + recent + R"("}])", 0},
      {R"([{"s":"style_request","t":"edgy","at":")" + recent + R"("}])", 0},
      {R"([{"s":"farewell","t":"edgy","at":"yesterday"},{"s":"joke_request","t":"edgy","at":")" +
           recent + R"("}])",
       0},
      {R"([{"s":"farewell","t":"edgy","at":")" + recent + R"(","x":1}])", 0},
      {R"([{"s":"farewell","t":"edgy"}])", 0},
      {"[" + repeat(R"({"s":"farewell","t":"edgy","at":")" + recent + R"("},)", 140) +
           R"({"s":"joke_request","t":"edgy","at":")" + recent + R"("}])",
       0},  // over 8192 bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    ASSERT_TRUE(write_file(file(), c.text));
    EXPECT_EQ(load_at(kNow).size(), c.kept);
  }
}

TEST_F(PersonaWeightsFile, ALeftoverTemporaryFileNoLongerBlocks) {
  // Stands for a write that was cut off halfway. It must neither make the next apply fail nor
  // remain beside the saved file.
  ASSERT_TRUE(write_file(temp_.path() / ".persona-weights.json.persona-weights.tmp", "[{\"half"));
  add(PersonaSituation::Kind::Farewell, ToneLevel::Coarse, kNow);
  EXPECT_EQ(load_at(kNow), (std::vector<ToneWeight>{{6, ToneLevel::Coarse}}));
  EXPECT_EQ(file_names(temp_.path()), std::vector<std::string>{"persona-weights.json"});
}

}  // namespace settings_files_test
