// The README's commands as written: every line of its shell blocks (```sh)
// is a command this table knows. The safe ones run from the source tree on
// this build tree (./scripts/run starts kovad, as without a display, and
// stops on Ctrl+C); the others — a whole build, an installation into the
// system, a prompt for a secret — are checked to name a program that is
// there and, for our scripts, one that parses.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "children.h"
#include "kova/daemon/testing/daemon_test.h"
#include "kova_test_paths.h"

namespace kova::packaging {
namespace readme_commands_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSource = KOVA_SOURCE_TREE;

enum class Treat {
  Run,    // runs to its end with status 0
  Start,  // starts kovad in the foreground; Ctrl+C stops it with status 0
  Check,  // not run: `check` must succeed
};

struct Command {
  const char* line;
  Treat treat;
  const char* check = "";  // for Check: a shell command that must succeed
  const char* why = "";    // for Check: why it does not run here
};

const Command kCommands[] = {
    {"./scripts/run", Treat::Start},
    {"./scripts/run --daemon", Treat::Start},
    {"./scripts/package", Treat::Check, "bash -n scripts/package && test -x scripts/package",
     "a release build of its own"},
    {"sudo apt install ./build/package/kova_*_amd64.deb", Treat::Check, "command -v apt",
     "installs into the system"},
    {"export KOVA_MODELS_ALLOW_UNADMITTED=1", Treat::Run},
    {"export KOVA_VOICE_ASR_MODEL_DIR=~/models/sherpa-onnx-streaming-t-one-russian-2025-09-08",
     Treat::Run},
    {"export KOVA_VOICE_VAD_MODEL_DIR=~/.cache/kova-deps/silero-vad-1.0.10", Treat::Run},
    {"secret-tool store --label=\"Kova relay\" service ru.ubra.kova.relay.credential.v1 account "
     "relay",
     Treat::Check, "command -v secret-tool", "asks for the secret on the terminal"},
    {"./scripts/test", Treat::Check, "bash -n scripts/test && test -x scripts/test",
     "the whole CI run"},
};

// The lines of the README's ```sh blocks, comments and blank lines left out.
std::vector<std::string> readme_commands() {
  std::istringstream text(testing::read_all(kSource / "README.md"));
  std::vector<std::string> commands;
  bool in_block = false;
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("```")) {
      in_block = !in_block && line == "```sh";
      continue;
    }
    if (!in_block) continue;
    if (const auto comment = line.find(" #"); comment != std::string::npos) line.resize(comment);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty() && !line.starts_with("#")) commands.push_back(line);
  }
  return commands;
}

TEST(ReadmeCommands, EveryCommandOfTheReadmeIsKnownHere) {
  const std::vector<std::string> found = readme_commands();
  ASSERT_FALSE(found.empty());
  std::set<std::string> known;
  for (const Command& c : kCommands) known.insert(c.line);
  for (const std::string& line : found) EXPECT_TRUE(known.contains(line)) << line;
  // And the table names nothing the README has dropped.
  const std::set<std::string> given(found.begin(), found.end());
  for (const Command& c : kCommands) EXPECT_TRUE(given.contains(c.line)) << c.line;
}

TEST(ReadmeCommands, EachRunsAsWritten) {
  const testkit::TempDir home;
  const std::vector<std::string> env{"HOME=" + home.path().string(),
                                     "KOVA_DESKTOP_DATA_DIR=" + (home.path() / "data").string(),
                                     std::string("KOVA_RUN_BUILD_DIR=") + KOVA_BUILD_TREE,
                                     "DISPLAY",
                                     "WAYLAND_DISPLAY",
                                     "KOVA_NODE",
                                     "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.line);
    const std::string in_source = "cd '" + kSource.string() + "' && ";
    switch (c.treat) {
      case Treat::Run: {
        const auto ran = testing::run({"bash", "-euc", in_source + c.line}, env);
        EXPECT_EQ(ran.status, 0) << ran.out;
        break;
      }
      case Treat::Check: {
        const auto ran = testing::run({"bash", "-euc", in_source + c.check}, env);
        EXPECT_EQ(ran.status, 0) << c.why << ": " << ran.out;
        break;
      }
      case Treat::Start: {
        const fs::path out = home.path() / "out";
        const pid_t pid = testing::start({"bash", "-euc", in_source + "exec " + c.line}, env, out);
        ASSERT_GT(pid, 0);
        std::optional<wire::testing::Door> door;
        const bool up = testing::eventually(
            [&] {
              door = wire::testing::read_door(home.path() / "data/kovad/door.json");
              return door && door->pid == static_cast<std::uint64_t>(pid);
            },
            120s);
        ::kill(pid, up ? SIGINT : SIGKILL);
        const int status = testing::wait_status(pid);
        EXPECT_TRUE(up) << testing::read_all(out);
        EXPECT_EQ(status, 0) << testing::read_all(out);
        break;
      }
    }
  }
}

}  // namespace readme_commands_test
}  // namespace kova::packaging
