#include "kova/update/takeover.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kova/testkit/files.h"
#include "kova/testkit/temp_dir.h"

namespace takeover_test {

namespace fs = std::filesystem;
using kova::testkit::read_file;
using kova::testkit::TempDir;
using kova::testkit::write_file;

TEST(UpdateTakeover, PendingMarkerRoundTripAndConfirmation) {
  TempDir dir;
  ASSERT_TRUE(kova::update::record_pending(dir.path(), "0.2.4", "0.3.0"));
  EXPECT_EQ(read_file(dir.path() / "update" / "takeover.json"),
            R"({"schemaVersion":1,"state":"pending","fromVersion":"0.2.4","toVersion":"0.3.0",)"
            R"("attempts":0,"migrationsRan":false})");
  EXPECT_FALSE(fs::exists(dir.path() / "update" / "takeover.tmp"));
  EXPECT_FALSE(kova::update::pending_marker_for(dir.path(), "0.2.4"));
  ASSERT_TRUE(kova::update::confirm_readiness_for(dir.path(), "0.3.0"));
  EXPECT_EQ(read_file(dir.path() / "update" / "takeover.json"),
            R"({"schemaVersion":1,"state":"pending","fromVersion":"0.2.4","toVersion":"0.3.0",)"
            R"("attempts":0,"migrationsRan":true})");
}

TEST(UpdateTakeover, MarkersThatReadAsAbsent) {
  TempDir dir;
  const std::string good =
      R"({"schemaVersion":1,"state":"pending","fromVersion":"0.2.3","toVersion":"0.2.4","attempts":3,"migrationsRan":false})";
  struct Case {
    std::string name;
    std::string text;
    bool pending;
  };
  std::string padded = good;
  padded.append(2049 - padded.size(), ' ');
  std::string at_limit = good;
  at_limit.append(2048 - at_limit.size(), ' ');
  const Case cases[] = {
      {"pending for this version", good, true},
      {"2048 bytes", at_limit, true},
      {"array form", R"([1,"pending","0.2.3","0.2.4",0,false])", true},
      {"state as an object", R"([1,{"pending":null},"0.2.3","0.2.4",0,false])", true},
      {"2049 bytes", padded, false},
      {"another version", R"([1,"pending","0.2.3","0.2.5",0,false])", false},
      {"stuck", R"([1,"stuck","0.2.3","0.2.4",0,false])", false},
      {"schema 2", R"([2,"pending","0.2.3","0.2.4",0,false])", false},
      {"extra key", good.substr(0, good.size() - 1) + R"(,"x":1})", false},
      {"no attempts",
       R"({"schemaVersion":1,"state":"pending","fromVersion":"0.2.3","toVersion":"0.2.4","migrationsRan":false})",
       false},
  };
  fs::create_directories(dir.path() / "update");
  for (const Case& c : cases) {
    ASSERT_TRUE(write_file(dir.path() / "update" / "takeover.json", c.text));
    EXPECT_EQ(kova::update::pending_marker_for(dir.path(), "0.2.4").has_value(), c.pending)
        << c.name;
    // The start-up step leaves a marker it does not take as it is.
    ASSERT_TRUE(kova::update::confirm_readiness_for(dir.path(), "0.2.4")) << c.name;
    if (!c.pending) {
      EXPECT_EQ(read_file(dir.path() / "update" / "takeover.json"), c.text) << c.name;
    }
  }
}

TEST(UpdateTakeover, RollbackNote) {
  TempDir dir;
  EXPECT_FALSE(kova::update::read_rollback_note(dir.path()));
  ASSERT_TRUE(write_file(dir.path() / "rollback-note.json",
                         R"({"schemaVersion":2,"failedVersion":"0.3.0"})"));
  EXPECT_FALSE(kova::update::read_rollback_note(dir.path()));
  ASSERT_TRUE(write_file(dir.path() / "rollback-note.json",
                         R"({"schemaVersion":1,"failedVersion":"0.3.0"})"));
  EXPECT_EQ(kova::update::read_rollback_note(dir.path()), "0.3.0");
  kova::update::clear_rollback_note(dir.path());
  EXPECT_FALSE(fs::exists(dir.path() / "rollback-note.json"));
}

TEST(UpdateTakeover, EarlyDeathOfTheChild) {
  kova::update::StartedChild quick{.pid = ::fork(), .exit_status = std::nullopt};
  if (quick.pid == 0) _exit(3);
  EXPECT_TRUE(kova::update::wait_for_early_death(quick, std::chrono::milliseconds(2000)));
  ASSERT_TRUE(quick.exit_status.has_value());
  EXPECT_TRUE(WIFEXITED(*quick.exit_status));
  EXPECT_EQ(WEXITSTATUS(*quick.exit_status), 3);
  // Its exit is collected already: asked again, it still ended.
  EXPECT_TRUE(kova::update::wait_for_early_death(quick, std::chrono::milliseconds(2000)));

  kova::update::StartedChild slow{.pid = ::fork(), .exit_status = std::nullopt};
  if (slow.pid == 0) {
    ::pause();
    _exit(0);
  }
  EXPECT_FALSE(kova::update::wait_for_early_death(slow, std::chrono::milliseconds(200)));
  EXPECT_FALSE(slow.exit_status.has_value());
  ::kill(slow.pid, SIGKILL);
  EXPECT_TRUE(kova::update::wait_for_early_death(slow, std::chrono::milliseconds(2000)));
  ASSERT_TRUE(slow.exit_status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*slow.exit_status));
}

// The swap of "Kova.app" aside and the new bundle in, undone in order; a
// folder in the way of the first rename stops the undo there.
TEST(UpdateTakeover, UndoingTheSwapDeletesTheMarkerAsItsRuleSays) {
  using kova::update::MarkerOnUndo;
  struct Case {
    const char* name;
    bool blocked;
    MarkerOnUndo rule;
    bool undone;
    bool marker_left;
  };
  const Case cases[] = {
      {"complete undo, kept when half undone", false, MarkerOnUndo::KeepWhenHalfUndone, true,
       false},
      {"complete undo, cleared", false, MarkerOnUndo::Clear, true, false},
      {"half undo, kept when half undone", true, MarkerOnUndo::KeepWhenHalfUndone, false, true},
      {"half undo, cleared", true, MarkerOnUndo::Clear, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path app = dir.path() / "Kova.app";
    const fs::path aside = dir.path() / "Kova.app.old";
    const fs::path staging = dir.path() / ".kova-update-0.3.0";
    fs::create_directories(aside);
    fs::create_directories(app);
    ASSERT_TRUE(write_file(aside / "old", "old"));
    ASSERT_TRUE(write_file(app / "new", "new"));
    ASSERT_TRUE(kova::update::record_pending(dir.path(), "0.2.4", "0.3.0"));
    // Something left in the way of the old bundle's return.
    if (c.blocked) {
      fs::create_directories(staging);
      ASSERT_TRUE(write_file(staging / "in-the-way", "x"));
    }
    const std::vector<kova::update::Rename> undo = {{app, staging}, {aside, app}};
    EXPECT_EQ(kova::update::undo_swap(dir.path(), undo, c.rule), c.undone);
    EXPECT_EQ(fs::exists(dir.path() / "update" / "takeover.json"), c.marker_left);
    if (c.undone) {
      EXPECT_EQ(read_file(app / "old"), "old");
    }
  }
}

TEST(UpdateTakeover, UnwritableMarkerFolderFailsTheWrite) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.path() / "update", "a file where the folder goes"));
  EXPECT_FALSE(kova::update::record_pending(dir.path(), "0.2.4", "0.3.0"));
}

}  // namespace takeover_test
