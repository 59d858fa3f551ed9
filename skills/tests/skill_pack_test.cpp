// Loading skill packs from real folders.
#include "kova/skills/skill_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/testkit/temp_dir.h"
#include "kova/testkit/text.h"

namespace kova::skills {
namespace skill_pack_test {

using testkit::repeat;

// With its line feed this is 27 bytes long, and the size cases below subtract 27 to hit exact file
// sizes, so a change to this text must change those numbers too.
constexpr const char* kAfter = "// kova:trigger after_task\n";
constexpr const char* kFailed = "// kova:trigger planning_failed\n";

// Content is used for files only; a folder or link ignores it, which is why those cases pass an
// empty string. Kind defaults to File so that a name and a text are enough for the usual case.
struct Entry {
  enum class Kind { File, Folder, Link };
  std::string name;
  std::string content;
  Kind kind = Kind::File;
};

// Binary mode keeps "\r\n" and the byte counts exactly as the cases spell them. The temporary
// stream closes at the end of the statement, so the text is on disk before a later load reads it.
void write(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

void make(const testkit::TempDir& dir, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    const auto path = dir.path() / entry.name;
    switch (entry.kind) {
      case Entry::Kind::File:
        write(path, entry.content);
        break;
      case Entry::Kind::Folder:
        std::filesystem::create_directory(path);
        break;
      case Entry::Kind::Link:
        // The target holds a valid trigger line, so a refusal comes from the link itself and not
        // from what it points to. Its .txt name keeps the target from counting as a script.
        write(dir.path() / "target.txt", kAfter);
        std::filesystem::create_symlink(dir.path() / "target.txt", path);
        break;
    }
  }
}

using Listing = std::vector<std::pair<std::string, SkillTrigger>>;

// Yields s0.rhai, s1.rhai and so on, each valid alone, so only their number can decide the result.
std::vector<Entry> numbered(std::size_t count) {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i)
    entries.push_back({"s" + std::to_string(i) + ".rhai", kAfter});
  return entries;
}

TEST(SkillPackLoad, AcceptsOrRefusesTheWholeFolder) {
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    // No value means the load must refuse the folder; an empty listing means it must succeed with
    // no scripts. The two are different results: stray files and subfolders give the second, a
    // badly named script gives the first.
    std::optional<Listing> expected;
  };
  const auto after = SkillTrigger::AfterTask;
  const auto failed = SkillTrigger::PlanningFailed;
  const std::string body = "\nlet x = 1;\n";
  std::vector<Case> cases = {
      {"empty folder", {}, Listing{}},
      {"no script files",
       {{"notes.txt", "x"},
        {"x.RHAI", "x"},
        {"x.rhai.bak", "x"},
        {".rhai", "x"},
        {"rhai", "x"},
        {"sub", "", Entry::Kind::Folder}},
       Listing{}},
      {"both triggers",
       {{"b.rhai", kFailed + body}, {"a.rhai", kAfter + body}},
       Listing{{"a", after}, {"b", failed}}},
      {"byte order puts upper case first",
       {{"beta.rhai", kAfter},
        {"Zeta.rhai", kAfter},
        {"alpha.rhai", kAfter},
        {"9-x.rhai", kAfter},
        {"Alpha.rhai", kAfter}},
       Listing{
           {"9-x", after}, {"Alpha", after}, {"Zeta", after}, {"alpha", after}, {"beta", after}}},
      {"hyphen and digits", {{"a-1.rhai", kAfter}}, Listing{{"a-1", after}}},
      {"underscore", {{"a_b.rhai", kAfter}}, std::nullopt},
      {"dot", {{"a.b.rhai", kAfter}}, std::nullopt},
      {"two dots", {{"..rhai", kAfter}}, std::nullopt},
      {"Cyrillic", {{"жук.rhai", kAfter}}, std::nullopt},
      {"symbolic link", {{"a.rhai", "", Entry::Kind::Link}}, std::nullopt},
      {"folder", {{"a.rhai", "", Entry::Kind::Folder}}, std::nullopt},
      {"65536 bytes", {{"a.rhai", kAfter + repeat("/", 65536 - 27)}}, Listing{{"a", after}}},
      {"65537 bytes", {{"a.rhai", kAfter + repeat("/", 65537 - 27)}}, std::nullopt},
      {"64 scripts", numbered(64), Listing{}},
      {"65 scripts", numbered(65), std::nullopt},
      {"not UTF-8", {{"a.rhai", std::string(kAfter) + "\xff\n"}}, std::nullopt},
      {"empty and comment lines first",
       {{"a.rhai", "\n  \r\n// about\n\t//another\n" + std::string(kFailed) + body}},
       Listing{{"a", failed}}},
      {"code first", {{"a.rhai", "let x = 1;\n" + std::string(kAfter)}}, std::nullopt},
      {"no space after the slashes",
       {{"a.rhai", "//kova:trigger after_task\n" + body}},
       std::nullopt},
      {"white space around",
       {{"a.rhai", " \t// kova:trigger   after_task \r\n"}},
       Listing{{"a", after}}},
      {"full stop", {{"a.rhai", "// kova:trigger after_task.\n"}}, std::nullopt},
      {"letter case", {{"a.rhai", "// kova:trigger After_task\n"}}, std::nullopt},
      {"unknown trigger", {{"a.rhai", "// kova:trigger before_task\n"}}, std::nullopt},
      {"only a comment without a line feed", {{"a.rhai", "// just a note"}}, std::nullopt},
      {"empty file", {{"a.rhai", ""}}, std::nullopt},
      {"trigger without a line feed",
       {{"a.rhai", "// kova:trigger planning_failed"}},
       Listing{{"a", failed}}},
      {"a later trigger line is a comment",
       {{"a.rhai", std::string(kAfter) + "// kova:trigger planning_failed\n"}},
       Listing{{"a", after}}},
      {"one bad file refuses good ones", {{"a.rhai", kAfter}, {"b.rhai", "x"}}, std::nullopt},
  };
  // "64 scripts" lists its identifiers in byte order.
  for (Case& c : cases) {
    // The case is found by its name, so a rename must be made in both places or its expected
    // listing stays empty. The 5 is the length of ".rhai": "s10.rhai" has 8 characters, and the
    // first 3 give "s10".
    if (c.name != "64 scripts") continue;
    for (const Entry& entry : c.entries)
      c.expected->push_back({entry.name.substr(0, entry.name.size() - 5), after});
    // Numeric order is not byte order: s10 comes before s2, so the listing built by counting has
    // to be sorted.
    std::ranges::sort(*c.expected);
  }
  for (const Case& c : cases) {
    // A new folder for each case keeps the files of one case out of the next.
    testkit::TempDir dir;
    make(dir, c.entries);
    const std::optional<SkillPack> pack = SkillPack::load(dir.path());
    // This stops the test on a mismatch, so past the check below both the pack and the expected
    // listing are known to hold a value.
    ASSERT_EQ(pack.has_value(), c.expected.has_value()) << c.name;
    if (!pack) continue;
    Listing listing;
    // The scripts are copied in the order the pack gives them and not sorted here, so the
    // comparison checks the order as well as the contents.
    for (const SkillScript& script : pack->scripts())
      listing.push_back({script.id, script.trigger});
    EXPECT_EQ(listing, *c.expected) << c.name;
  }
}

TEST(SkillPackLoad, KeepsTheWholeTextAndReadsAgainEachTime) {
  testkit::TempDir dir;
  // The trigger stands on the second line, so comparing the whole source shows that the lines
  // before it and the trigger line itself are kept.
  const std::string text = "// header\n" + std::string(kAfter) + "say(subject);\n";
  write(dir.path() / "greet.rhai", text);
  auto first = SkillPack::load(dir.path());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->scripts().size(), 1U);
  EXPECT_EQ(first->scripts()[0].source, text);
  // The text has no trigger line, so this one file makes the next load refuse the folder although
  // greet.rhai is unchanged. A result remembered from the first load would still succeed.
  write(dir.path() / "broken.rhai", "oops");
  EXPECT_FALSE(SkillPack::load(dir.path()));
  // A folder that does not exist is refused, unlike an empty one, which loads as a pack without
  // scripts.
  EXPECT_FALSE(SkillPack::load(dir.path() / "missing"));
}

}  // namespace skill_pack_test
}  // namespace kova::skills
