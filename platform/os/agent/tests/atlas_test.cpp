// The atlas observation against real workspace files.
#include "kova/os/agent/atlas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kova/os/agent/workspace.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace atlas_test {

using kova::os::agent::atlas_observation;

// The definitions are spliced in as raw JSON, so an empty string gives an empty array and a caller
// with several must put the commas between them.
std::string output_with(const std::string& definitions) {
  return R"({"snapshot":"s1","tool_version":"2","source_definitions":[)" + definitions + "]}";
}

// Nothing is escaped here: lines is a JSON array such as [2,3], and source needs its own JSON
// escapes. A C++ literal "l2\\r\\n" therefore reaches the parser as \r\n and becomes a real CR LF
// there.
std::string definition(const std::string& path, const std::string& lines,
                       const std::string& source) {
  return R"({"path":")" + path + R"(","lines":)" + lines + R"(,"source":")" + source + R"("})";
}

class AtlasObservation : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "src");
    ASSERT_TRUE(
        kova::testkit::write_file(dir_.path() / "src/a.txt", "l1\nl2\nl3\nl4\nl5\nl6\nl7\n"));
    ASSERT_TRUE(kova::testkit::write_file(dir_.path() / "big.txt", std::string(70'000, 'x')));
    // The link leads to the same a.txt, so a quote through link/a.txt has the right text and its
    // path is the only thing left to refuse.
    std::filesystem::create_directory_symlink(dir_.path() / "src", dir_.path() / "link");
  }
  [[nodiscard]] bool accepted(const std::string& output) const {
    return atlas_observation(dir_.path(), "d1", output).has_value();
  }
  kova::testkit::TempDir dir_;
};

TEST_F(AtlasObservation, KeepsTheOutputWhenEveryQuoteMatches) {
  // The file has bare LF line ends, yet a quote with CR LF after l2 matches, and the result keeps
  // the line ends as quoted.
  const std::string output = output_with(definition("src/a.txt", "[2,3]", "l2\\r\\nl3\\n"));
  EXPECT_EQ(atlas_observation(dir_.path(), "d1", output),
            R"({"adapter_version":1,"artifact_sha256":"d1","observation":{"snapshot":"s1",)"
            R"("source_definitions":[{"lines":[2,3],"path":"src/a.txt","source":"l2\r\nl3\n"}],)"
            R"("tool_version":"2"},"snapshot":"s1"})");
  EXPECT_TRUE(accepted(output_with(definition("src/a.txt", "[5,9]", "l5\\nl6\\nl7"))));
  // Windows line ends throughout, the last one included.
  EXPECT_TRUE(accepted(output_with(definition("src/a.txt", "[2,3]", "l2\\r\\nl3\\r\\n"))));
  EXPECT_TRUE(accepted(output_with(definition("src/a.txt", "[2,3]", "l2\\r\\nl3\\r\\n\\r\\n"))));
  EXPECT_TRUE(accepted(output_with("")));
}

TEST_F(AtlasObservation, RefusesTheWholeOutputForOneBadDefinition) {
  std::string many;
  // Each of the 129 definitions would pass alone, as the last check of this test shows, so their
  // number is what gets refused.
  for (int i = 0; i < 129; ++i) {
    many += (i ? "," : "") + definition("src/a.txt", "[1,1]", "l1");
  }
  const std::vector<std::string> refused = {
      output_with(definition("src/a.txt", "[3,2]", "")),
      output_with(definition("src/a.txt", "[0,1]", "l1")),
      output_with(definition("src/a.txt", "[1,1000001]", "l1")),
      output_with(definition("src/a.txt", "[1,2,3]", "l1")),
      output_with(many),
      output_with(definition("src/../src/a.txt", "[1,1]", "l1")),
      output_with(definition((dir_.path() / "src/a.txt").string(), "[1,1]", "l1")),
      output_with(definition("link/a.txt", "[1,1]", "l1")),
      output_with(definition("big.txt", "[1,1]", "x")),
      output_with(definition("src/a.txt", "[1,1]", "l1") + "," +
                  definition("src/a.txt", "[2,2]", "l3")),
      R"({"snapshot":"","source_definitions":[]})",
      R"({"snapshot":")" + std::string(129, 's') + R"(","source_definitions":[]})",
      R"(["snapshot"])",
  };
  for (const std::string& output : refused) EXPECT_FALSE(accepted(output)) << output;
  EXPECT_TRUE(accepted(output_with(definition("src/a.txt", "[1,1]", "l1"))));
}

TEST(WorkspaceText, DropControlCharsKeepsEverythingElse) {
  // U+0085 takes two bytes in UTF-8, C2 85, and both must go while the two-byte Cyrillic letters
  // stay whole. Tab, DEL and the newline are dropped as well.
  EXPECT_EQ(kova::os::agent::drop_control_chars("a\tб\x7f\u0085в\n"), "aбв");
}

}  // namespace atlas_test
