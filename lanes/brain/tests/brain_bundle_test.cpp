// Reading "brain.config.json" of a brain bundle folder, and what the folder
// must hold besides.
#include <gtest/gtest.h>

#include <string>

#include "kova/brain/local_planner.h"
#include "kova/llama/bundle.h"
#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace brain_bundle_test {

using namespace kova;

// The accepted baseline; most cases differ from it by one edit. It leaves out "vision", so the
// first test can show that the missing key reads as false. "threadsCore" stands last, so a case
// can append a key after it with a single replacement.
constexpr std::string_view kValid =
    R"({"schemaVersion":1,"contextTokens":8192,"maxOutputTokens":512,"threadsFull":6,)"
    R"("batchSize":256,"toolPlanning":true,"modelFamily":"qwen","supportedLanguages":["ru","en"],)"
    R"("threadsCore":4})";

// `kValid` with `from` replaced by `to`.
std::string edited(std::string_view from, std::string_view to) {
  std::string text(kValid);
  const auto at = text.find(from);
  // A fragment that is not in `kValid` is reported here, and the replace below then throws
  // std::out_of_range because npos lies past the end. A mistyped case therefore cannot run
  // unnoticed against the unedited text.
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// A temporary bundle folder that lives as long as the object. By default it holds one model and
// the server, enough for the folder to be accepted, so a test that passes just a configuration is
// judged on that configuration.
struct Folder {
  testkit::TempDir dir;
  explicit Folder(std::string_view config,
                  std::vector<std::string> files = {"model.gguf", "llama-server"}) {
    (void)testkit::write_file(dir.path() / "brain.config.json", config);
    // The files hold a single "x", so an accepted folder shows that loading goes by file names and
    // does not look for a real model or program inside.
    for (const std::string& file : files) (void)testkit::write_file(dir.path() / file, "x");
  }
};

TEST(BrainBundle, ReadsTheConfigurationWithTheFixedDeadlines) {
  Folder folder(kValid);
  const auto config = llama::BrainBundleConfig::load(folder.dir.path());
  ASSERT_TRUE(config.has_value());
  // The two deadlines are not in the JSON: loading sets them itself. `threads` takes the 6 of
  // "threadsFull", not the 4 of "threadsCore".
  EXPECT_EQ(*config, (llama::BrainBundleConfig{.bundle_folder = folder.dir.path(),
                                               .start_deadline = std::chrono::seconds(90),
                                               .request_timeout = std::chrono::seconds(60),
                                               .context_size = 8192,
                                               .output_token_cap = 512,
                                               .threads = 6,
                                               .batch_size = 256,
                                               .vision = false,
                                               .projector_switch = false}));
  // This folder has no projector file, yet "vision" may be true; `projector_switch` stays false
  // independently of it.
  Folder with_vision(edited(R"("threadsCore":4)", R"("threadsCore":4,"vision":true)"));
  EXPECT_TRUE(llama::BrainBundleConfig::load(with_vision.dir.path())->vision);
  EXPECT_FALSE(llama::BrainBundleConfig::load(with_vision.dir.path())->projector_switch);
}

TEST(BrainBundle, FileEdgeCases) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // Trailing spaces keep the JSON valid, so the pair of 16384 and 16385 bytes tests the size of
  // the whole file and not the length of the object.
  const std::string padded_16384 = std::string(kValid) + std::string(16384 - kValid.size(), ' ');
  // The numbers sit on both sides of each limit: 32 passes and 31 fails, 2048 passes and 2047
  // fails. 70000 would wrap to 4464 in 16 bits and pass the minimum of 32, so it must be refused
  // before narrowing. The array form takes the values by position and needs all ten, including the
  // vision flag that the object form may omit.
  const Case cases[] = {
      {"16384 bytes", padded_16384, true},
      {"16385 bytes", padded_16384 + " ", false},
      {"batch 32", edited(R"("batchSize":256)", R"("batchSize":32)"), true},
      {"batch 31", edited(R"("batchSize":256)", R"("batchSize":31)"), false},
      {"context 2048", edited(R"("contextTokens":8192)", R"("contextTokens":2048)"), true},
      {"context 2047", edited(R"("contextTokens":8192)", R"("contextTokens":2047)"), false},
      {"output tokens 0", edited(R"("maxOutputTokens":512)", R"("maxOutputTokens":0)"), false},
      {"threads 0", edited(R"("threadsFull":6)", R"("threadsFull":0)"), false},
      {"threadsCore 0", edited(R"("threadsCore":4)", R"("threadsCore":0)"), true},
      {"threadsCore missing", edited(R"(,"threadsCore":4)", ""), false},
      {"vision null", edited(R"("threadsCore":4)", R"("threadsCore":4,"vision":null)"), false},
      {"tool planning off", edited(R"("toolPlanning":true)", R"("toolPlanning":false)"), false},
      {"extra key", edited(R"("threadsCore":4)", R"("threadsCore":4,"note":"x")"), false},
      {"repeated key", edited(R"("threadsCore":4)", R"("threadsCore":4,"threadsCore":4)"), false},
      {"key case", edited(R"("batchSize")", R"("BatchSize")"), false},
      {"schema 1.0", edited(R"("schemaVersion":1)", R"("schemaVersion":1.0)"), false},
      {"schema as text", edited(R"("schemaVersion":1)", R"("schemaVersion":"1")"), false},
      {"schema 2", edited(R"("schemaVersion":1)", R"("schemaVersion":2)"), false},
      {"16-bit overflow", edited(R"("batchSize":256)", R"("batchSize":70000)"), false},
      {"negative", edited(R"("threadsCore":4)", R"("threadsCore":-1)"), false},
      {"language not text", edited(R"(["ru","en"])", R"(["ru",1])"), false},
      {"array form", R"([1,8192,512,6,256,true,false,"qwen",["ru"],4])", true},
      {"array of nine", R"([1,8192,512,6,256,true,false,"qwen",["ru"]])", false},
      {"text after", std::string(kValid) + " x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder(c.text);
    EXPECT_EQ(llama::BrainBundleConfig::load(folder.dir.path()).has_value(), c.accepted);
  }
}

TEST(BrainBundle, FolderEdgeCases) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool accepted;
  };
  // A name starting with "mmproj-" counts as a projector and not as a model, so a lone projector
  // leaves the bundle without a model. Exactly one model and at most one projector are accepted,
  // and the extension is matched with its case, so "model.GGUF" is no model.
  const Case cases[] = {
      {"model and projector", {"model.gguf", "mmproj-model.gguf", "llama-server"}, true},
      {"two models", {"a.gguf", "b.gguf", "llama-server"}, false},
      {"only a projector", {"mmproj-model.gguf", "llama-server"}, false},
      {"extension in capitals", {"model.GGUF", "llama-server"}, false},
      {"two projectors", {"model.gguf", "mmproj-a.gguf", "mmproj-b.gguf", "llama-server"}, false},
      {"no server", {"model.gguf"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The configuration is the valid one throughout, so the file list alone decides the result.
    Folder folder(kValid, c.files);
    EXPECT_EQ(llama::BrainBundleConfig::load(folder.dir.path()).has_value(), c.accepted);
  }
  // Nothing is written here, so the configuration file itself is absent; loading reports that as
  // an empty result.
  testkit::TempDir missing;
  EXPECT_FALSE(llama::BrainBundleConfig::load(missing.path()).has_value());
}

TEST(LocalPlanner, IsBuiltOnlyForAReadableBundleAndClearsAStaleGuardFirst) {
  Folder folder(kValid);
  testkit::TempDir data;
  const auto guard = data.path() / "brain-server.guard.json";
  (void)testkit::write_file(guard,
                            R"({"pid":1,"modelPath":"/m","extra":0})");  // not a guard record
  const auto planner = brain::build_local_planner_in(folder.dir.path(), data.path(), nullptr);
  ASSERT_NE(planner, nullptr);
  // The stale guard goes although its content does not read as a record; building does not stop at
  // it.
  EXPECT_FALSE(std::filesystem::exists(guard));
  // Building starts no server: there is no process yet, and the failure count begins at zero.
  EXPECT_EQ(planner->server_pid(), std::nullopt);
  EXPECT_EQ(planner->recorded_failures(), 0U);

  // "{}" is valid JSON without the required keys. The builder answers with a null planner, so its
  // callers must check for null.
  Folder unreadable("{}");
  EXPECT_EQ(brain::build_local_planner_in(unreadable.dir.path(), data.path(), nullptr), nullptr);
}

}  // namespace brain_bundle_test
