// The real kovad started by an update (KOVA_UPDATE_TAKEOVER=1): the pending
// take-over marker for its own version is confirmed before the store opens,
// other markers stay as they are, and a rollback note is reported once.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace {

using namespace std::chrono_literals;

class KovadUpdate : public DaemonTest {
 protected:
  void SetUp() override {
    past_first_run();
    std::filesystem::create_directories(data_dir() / "update");
  }
  void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  [[nodiscard]] std::filesystem::path marker() const {
    return data_dir() / "update" / "takeover.json";
  }
  void run_taken_over() {
    ASSERT_NO_FATAL_FAILURE(start(kKovad, {"KOVA_UPDATE_TAKEOVER=1"}));
    EXPECT_EQ(quit_daemon(), 0);
  }
};

TEST_F(KovadUpdate, ConfirmsOnlyThePendingMarkerOfItsOwnVersion) {
  std::string oversized =
      R"({"schemaVersion":1,"state":"pending","fromVersion":"0.2.3","toVersion":"0.2.4","attempts":0,"migrationsRan":false})";
  oversized.append(2049 - oversized.size(), ' ');
  for (const std::string& left_alone :
       {std::string(R"([1,"pending","0.2.3","0.2.5",0,false])"),
        std::string(R"([1,"stuck","0.2.3","0.2.4",0,false])"), oversized}) {
    write(marker(), left_alone);
    ASSERT_NO_FATAL_FAILURE(run_taken_over());
    EXPECT_EQ(testkit::read_file(marker()), left_alone);
  }
  write(marker(), R"([1,"pending","0.2.3","0.2.4",0,false])");
  ASSERT_NO_FATAL_FAILURE(run_taken_over());
  EXPECT_EQ(testkit::read_file(marker()),
            R"({"schemaVersion":1,"state":"pending","fromVersion":"0.2.3","toVersion":"0.2.4",)"
            R"("attempts":0,"migrationsRan":true})");
}

TEST_F(KovadUpdate, ARollbackNoteIsReportedOnce) {
  write(data_dir() / "rollback-note.json", R"({"schemaVersion":1,"failedVersion":"0.3.0"})");
  for (int round = 0; round < 2; ++round) {
    ASSERT_NO_FATAL_FAILURE(start(kKovad));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::filesystem::exists(data_dir() / "rollback-note.json") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(quit_daemon(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "rollback-note.json"));
  const std::string log = testkit::read_file(data_dir() / "diag" / "events.jsonl");
  const std::size_t first = log.find(R"("event":"update.start_failed")");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(R"("event":"update.start_failed")", first + 1), std::string::npos);
}

}  // namespace
}  // namespace kova::daemon::testing
