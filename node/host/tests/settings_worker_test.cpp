// The settings-control worker on its own thread: permission reads, the
// machine facts, notifications and its end.
#include "kova/node_host/settings_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "kova/testkit/temp_dir.h"

namespace kova::node_host {
namespace settings_worker_test {

using Clock = std::chrono::steady_clock;

// A probe whose states are set by the test; none reads as a probe that
// cannot take a snapshot. `asked` counts the requests.
class ScriptedProbe final : public os::PermissionProbe {
 public:
  explicit ScriptedProbe(std::optional<os::PermissionSnapshot> states) : states_(states) {}
  std::optional<os::PermissionSnapshot> snapshot() override { return states_; }
  // The answer does not change what snapshot() returns, so a reply that still shows the granted
  // states after a request took them from a snapshot, not from this value.
  os::PermissionState request(os::Permission) override {
    ++asked;
    return os::PermissionState::Unavailable;
  }
  int asked = 0;

 private:
  std::optional<os::PermissionSnapshot> states_;
};

class RecordingNotifier final : public os::Notifier {
 public:
  bool available() override { return true; }
  // Each answer comes on a thread of its own, which may outlast the wait of
  // the request that asked: what was posted is guarded.
  std::expected<std::uint32_t, os::NotifyError> post(const os::Notification& n) override {
    std::uint32_t count = 0;
    {
      // The lock covers the push and the count, so the number returned belongs to this post even
      // when two overlap. It is released before the sleep, otherwise posted() would block for the
      // whole delay.
      std::lock_guard lock(mutex_);
      posted_.push_back(n.title + "|" + n.body);
      count = static_cast<std::uint32_t>(posted_.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
    return count;
  }
  [[nodiscard]] std::vector<std::string> posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  std::atomic<int> delay_ms{0};  // how long the bus takes to answer

 private:
  std::mutex mutex_;
  std::vector<std::string> posted_;
};

class SettingsWorkerTest : public ::testing::Test {
 protected:
  // Builds the worker's inputs and starts its thread last. The raw pointers are taken before
  // ownership of the probe and the notifier moves into those inputs, so a test may use them while
  // the worker runs, not after the join.
  void start(std::optional<os::PermissionSnapshot> states) {
    auto probe = std::make_unique<ScriptedProbe>(states);
    probe_ = probe.get();
    auto notifier = std::make_unique<RecordingNotifier>();
    notifier_ = notifier.get();
    auto requests = node_runtime::make_channel<SettingsRequest>(kSettingsCapacity);
    auto replies = node_runtime::make_channel<SettingsReply>(kSettingsCapacity);
    requests_.emplace(std::move(requests.first));
    replies_.emplace(std::move(replies.second));
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the worker's thread exists.
    std::ofstream(dir_.path() / "meminfo") << "MemTotal:       16318480 kB\nMemFree: 1 kB\n";
    std::ofstream(dir_.path() / "cpuinfo") << "processor\t: 0\nmodel name\t: AMD Ryzen 7 5800U\n";
    worker_ = std::thread(
        run_settings_worker,
        SettingsWorkerInputs{.requests = std::move(requests.second),
                             .replies = std::move(replies.first),
                             .data_dir = dir_.path(),
                             .ports = {.probe = std::move(probe),
                                       .notifier = std::move(notifier),
                                       .machine = {.meminfo = dir_.path() / "meminfo",
                                                   .cpuinfo = dir_.path() / "cpuinfo"}}});
  }
  // The sender goes first because the closed request channel is what ends the worker; a join with
  // it still open would not return. The joinable check covers a test that has already joined the
  // thread.
  void TearDown() override {
    requests_.reset();
    if (worker_.joinable()) worker_.join();
  }
  // Sends one request and waits up to ten seconds for one reply, so no earlier reply may be left
  // unread. On a timeout the expectation fails and a PaneOpened is returned: a caller expecting
  // another reply then gets an exception from std::get, not a read of an empty optional.
  SettingsReply ask(SettingsRequest request) {
    EXPECT_EQ(requests_->try_send(std::move(request)), node_runtime::SendResult::Sent);
    auto reply = replies_->recv_until(Clock::now() + std::chrono::seconds(10));
    EXPECT_TRUE(reply);
    return reply ? *std::move(reply) : SettingsReply{settings_replies::PaneOpened{}};
  }

  testkit::TempDir dir_;
  ScriptedProbe* probe_ = nullptr;
  RecordingNotifier* notifier_ = nullptr;
  std::optional<node_runtime::Sender<SettingsRequest>> requests_;
  std::optional<node_runtime::Receiver<SettingsReply>> replies_;
  std::thread worker_;
};

TEST_F(SettingsWorkerTest, ReadsPermissionsWithTheMachineFacts) {
  const os::PermissionSnapshot granted{.microphone = os::PermissionState::Granted};
  start(granted);
  const auto read =
      std::get<settings_replies::Permissions>(ask(settings_requests::ReadPermissions{}));
  EXPECT_EQ(read.snapshot, granted);
  // The file reports kB and the fact is in bytes: 16318480 x 1024 = 16710123520.
  EXPECT_EQ(read.machine.memory_bytes, 16318480ULL * 1024);
  EXPECT_EQ(read.machine.model, "AMD Ryzen 7 5800U");
  // The free space depends on the machine running the test, so its presence is checked, not its
  // value.
  EXPECT_TRUE(read.machine.free_bytes);

  const auto asked =
      std::get<settings_replies::Permissions>(ask(settings_requests::RequestMicrophone{}));
  EXPECT_EQ(asked.snapshot, granted);
  // One in total: the earlier ReadPermissions took its snapshot without calling request().
  EXPECT_EQ(probe_->asked, 1);
  // No system calendar here: no pane to open.
  EXPECT_FALSE(
      std::get<settings_replies::PaneOpened>(ask(settings_requests::OpenCalendarSettings{}))
          .opened);
  EXPECT_TRUE(std::get<settings_replies::NotificationPosted>(
                  ask(settings_requests::PostNotification{.title = "Кова", .body = "Тест"}))
                  .delivered);
  EXPECT_EQ(notifier_->posted(), std::vector<std::string>{"Кова|Тест"});
}

TEST_F(SettingsWorkerTest, ATestNotificationAnsweredTooLateIsNotDelivered) {
  start(os::PermissionSnapshot{});
  // The answer takes 1500 ms and the bound below is 1400 ms, so a worker that waited for the
  // answer would break the bound.
  notifier_->delay_ms = 1500;
  const auto began = Clock::now();
  EXPECT_FALSE(std::get<settings_replies::NotificationPosted>(
                   ask(settings_requests::PostNotification{.title = "Кова", .body = "Тест"}))
                   .delivered);
  EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(1400)) << "waited past its limit";
  // The worker is free for the next request while the late answer comes.
  notifier_->delay_ms = 0;
  EXPECT_TRUE(std::get<settings_replies::NotificationPosted>(
                  ask(settings_requests::PostNotification{.title = "Кова", .body = "Ещё"}))
                  .delivered);
}

TEST_F(SettingsWorkerTest, ReadPermissionsWithoutASnapshotAnswersUnavailable) {
  start(std::nullopt);
  const auto read =
      std::get<settings_replies::Permissions>(ask(settings_requests::ReadPermissions{}));
  // Still a Permissions reply, with an empty snapshot: a probe that cannot read does not leave the
  // request unanswered.
  EXPECT_FALSE(read.snapshot);
  EXPECT_EQ(probe_->asked, 0);
}

TEST_F(SettingsWorkerTest, ClosingItsRequestsEndsItAfterTheRunningRequest) {
  start(os::PermissionSnapshot{});
  // Two requests wait; the channel closes behind them: both are answered,
  // then the worker ends.
  ASSERT_EQ(requests_->try_send(settings_requests::ReadVoiceSettings{}),
            node_runtime::SendResult::Sent);
  // Sent without ask(), which would take the reply: both replies stay queued in the channel until
  // the worker has ended.
  ASSERT_EQ(requests_->try_send(settings_requests::LoadProfile{}), node_runtime::SendResult::Sent);
  requests_.reset();
  // After the join nothing more can be sent, so try_recv without a wait is enough, and the last,
  // empty one shows that there were just two replies. TearDown then skips its own join.
  worker_.join();
  auto first = replies_->try_recv();
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::get<settings_replies::VoiceSettings>(*first).settings);
  auto second = replies_->try_recv();
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<settings_replies::Profile>(*second));
  EXPECT_FALSE(replies_->try_recv());
}

TEST(MachineProfile, UnreadableSourcesGiveNoFacts) {
  const testkit::TempDir dir;
  // The line is there but its value is not a number, which counts as no fact, like a missing file.
  std::ofstream(dir.path() / "meminfo") << "MemTotal: lots\n";
  const session::MachineProfile facts = read_machine_profile(
      dir.path() / "missing", {.meminfo = dir.path() / "meminfo", .cpuinfo = dir.path() / "none"});
  EXPECT_FALSE(facts.memory_bytes);
  EXPECT_FALSE(facts.model);
  EXPECT_FALSE(facts.free_bytes);
}

TEST(MachineProfile, NoDataFolderGivesNoFreeSpace) {
  const testkit::TempDir dir;
  std::ofstream(dir.path() / "meminfo") << "MemTotal:  16 kB\n";
  const MachineSources sources{.meminfo = dir.path() / "meminfo", .cpuinfo = dir.path() / "none"};
  // The same sources with a folder do give free space, so its absence below comes from the missing
  // folder alone.
  EXPECT_TRUE(read_machine_profile(dir.path(), sources).free_bytes);
  const session::MachineProfile facts = read_machine_profile(std::nullopt, sources);
  EXPECT_FALSE(facts.free_bytes);
  EXPECT_EQ(facts.memory_bytes, 16384u);
}

TEST(MachineProfile, FactsAreTheReportedValuesAndAbsentWhenNoneIsReported) {
  struct Case {
    std::string_view name;
    std::string_view meminfo;
    std::string_view cpuinfo;
    std::optional<std::uint64_t> memory;
    std::optional<std::string> model;
  };
  // In the first case MemTotal is found on the second line and 16 kB becomes 16 x 1024 = 16384
  // bytes; the first model name wins over "other" and loses its trailing spaces. In the second a
  // zero and an empty name count as not reported. In the third the number is dropped because no kB
  // follows it.
  const Case cases[] = {
      {"reported memory and processor", "MemFree: 1 kB\nMemTotal:  16 kB\n",
       "processor\t: 0\nmodel name\t: Ryzen 7  \nmodel name\t: other\n", 16384, "Ryzen 7"},
      {"memory reported as 0", "MemTotal: 0 kB\n", "model name\t:\n", std::nullopt, std::nullopt},
      {"no unit", "MemTotal: 16\n", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const testkit::TempDir dir;
    std::ofstream(dir.path() / "meminfo") << c.meminfo;
    std::ofstream(dir.path() / "cpuinfo") << c.cpuinfo;
    const session::MachineProfile facts = read_machine_profile(
        dir.path(), {.meminfo = dir.path() / "meminfo", .cpuinfo = dir.path() / "cpuinfo"});
    EXPECT_EQ(facts.memory_bytes, c.memory) << c.name;
    EXPECT_EQ(facts.model, c.model) << c.name;
    EXPECT_TRUE(facts.free_bytes) << c.name;
  }
}

}  // namespace settings_worker_test
}  // namespace kova::node_host
