#include "kova/os/settings_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "kova/testkit/temp_dir.h"

namespace kova::os {
namespace settings_watch_test {

using Woken = SettingsWatch::Woken;

void write_file(const std::filesystem::path& path) {
  std::ofstream(path) << R"({"address":"https://relay.example/v1/relay"})";
}

// Each change is made after `arm`; then the watch is stopped, so a wait
// that does not end on the change ends on the stop.
TEST(SettingsWatch, EndsOnTheFileWrittenOrMovedInAndOnNothingElse) {
  struct Case {
    const char* what;
    void (*change)(const std::filesystem::path& folder);
    Woken woken;
  };
  const Case cases[] = {
      {"nothing", [](const std::filesystem::path&) {}, Woken::Stopped},
      {"the file written", [](const std::filesystem::path& f) { write_file(f / "relay.json"); },
       Woken::Written},
      {"the file moved in",
       [](const std::filesystem::path& f) {
         write_file(f / "relay.json.tmp");
         std::filesystem::rename(f / "relay.json.tmp", f / "relay.json");
       },
       Woken::Written},
      {"another file", [](const std::filesystem::path& f) { write_file(f / "vpn.json"); },
       Woken::Stopped},
      {"a file whose name starts alike",
       [](const std::filesystem::path& f) { write_file(f / "relay.json.bak"); }, Woken::Stopped},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    SettingsWatch watch(dir.path(), "relay.json");
    ASSERT_TRUE(watch.watching()) << c.what;
    watch.arm();
    EXPECT_TRUE(watch.absent()) << c.what;
    c.change(dir.path());
    watch.stop();
    EXPECT_EQ(watch.wait(), c.woken) << c.what;
  }
}

TEST(SettingsWatch, ArmForgetsWhatWasWrittenBefore) {
  testkit::TempDir dir;
  SettingsWatch watch(dir.path(), "relay.json");
  write_file(dir.path() / "relay.json");
  EXPECT_FALSE(watch.absent());
  std::filesystem::remove(dir.path() / "relay.json");
  watch.arm();
  EXPECT_TRUE(watch.absent());
  watch.stop();
  EXPECT_EQ(watch.wait(), Woken::Stopped);
}

// A wait under way ends when another thread writes the file or stops it;
// neither needs the waiter to look again by itself.
TEST(SettingsWatch, AWaitUnderWayEndsOnAnotherThreadsWriteOrStop) {
  for (const bool write : {true, false}) {
    testkit::TempDir dir;
    SettingsWatch watch(dir.path(), "relay.json");
    watch.arm();
    std::thread other([&] {
      if (write) {
        write_file(dir.path() / "relay.json");
      } else {
        watch.stop();
      }
    });
    EXPECT_EQ(watch.wait(), write ? Woken::Written : Woken::Stopped);
    other.join();
  }
}

TEST(SettingsWatch, AFolderThatGoesAwayEndsTheWatching) {
  testkit::TempDir dir;
  const std::filesystem::path folder = dir.path() / "data";
  std::filesystem::create_directory(folder);
  SettingsWatch watch(folder, "relay.json");
  ASSERT_TRUE(watch.watching());
  watch.arm();
  std::filesystem::remove(folder);
  EXPECT_EQ(watch.wait(), Woken::Unwatched);
  EXPECT_FALSE(watch.watching());

  SettingsWatch missing(dir.path() / "none", "relay.json");
  EXPECT_FALSE(missing.watching());
  EXPECT_EQ(missing.wait(), Woken::Unwatched);
}

// A watch of writes sees the file once its writer closed it, new or
// rewritten in place, never while it is being written (a reader would
// find it empty); a watch of arrivals sees it as soon as it is made and
// not when it is rewritten. A loop that waits elsewhere sees the same
// through `changed`, which never blocks.
TEST(SettingsWatch, AWatchOfWritesSeesTheFileOnlyOnceItsWriterClosedIt) {
  for (const auto changes : {SettingsWatch::Changes::Arrivals, SettingsWatch::Changes::Writes}) {
    const bool writes = changes == SettingsWatch::Changes::Writes;
    testkit::TempDir dir;
    SettingsWatch watch(dir.path(), "phone.json", changes);
    ASSERT_TRUE(watch.watching());
    ASSERT_GE(watch.descriptor(), 0);
    watch.arm();
    EXPECT_FALSE(watch.changed());
    {
      std::ofstream out(dir.path() / "phone.json");
      out << "{" << std::flush;
      EXPECT_EQ(watch.changed(), !writes);
      out << "}";
    }
    EXPECT_EQ(watch.changed(), writes);
    EXPECT_FALSE(watch.changed());
    write_file(dir.path() / "phone.json");
    watch.stop();
    EXPECT_EQ(watch.wait(), writes ? Woken::Written : Woken::Stopped);
  }
}

// A wake ends one wait, made before it or under way; a stop ends all.
TEST(SettingsWatch, AWakeEndsOneWaitAndAStopEveryLaterOne) {
  testkit::TempDir dir;
  SettingsWatch watch(dir.path(), "phone.json");
  watch.arm();
  watch.wake();
  EXPECT_EQ(watch.wait(), Woken::Nudged);
  std::thread other([&] { watch.wake(); });
  EXPECT_EQ(watch.wait(), Woken::Nudged);
  other.join();
  watch.wake();
  watch.stop();
  EXPECT_EQ(watch.wait(), Woken::Stopped);
  EXPECT_EQ(watch.wait(), Woken::Stopped);
}

}  // namespace settings_watch_test
}  // namespace kova::os
