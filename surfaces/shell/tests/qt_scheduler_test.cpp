// The session's scheduler on the Qt main thread: timed tasks in due order,
// cancelled ones dropped, and the timer on the clock that counts sleep.
#include "kova/shell/qt_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "offscreen_app.h"

namespace kova::shell {
namespace {

using namespace std::chrono_literals;

// The fdinfo texts of this process's armed timer descriptors.
std::vector<std::string> armed_timers() {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string info = text.str();
    if (info.find("clockid:") == std::string::npos) continue;
    if (info.find("it_value: (0, 0)") != std::string::npos) continue;
    found.push_back(info);
  }
  return found;
}

TEST(QtScheduler, TimedTasksFallDueInOrderOnTheClockThatCountsSleep) {
  offscreen::application();
  const std::size_t before = armed_timers().size();
  QtScheduler scheduler;
  std::vector<int> ran;
  scheduler.after(30ms, [&] { ran.push_back(3); });
  scheduler.after(10ms, [&] { ran.push_back(1); });
  const auto dropped = scheduler.after(20ms, [&] { ran.push_back(2); });
  scheduler.after(40ms, [&] {
    ran.push_back(4);
    scheduler.after(0ms, [&] { ran.push_back(5); });
  });
  scheduler.cancel(dropped);
  // While tasks wait, one timer is armed, and on CLOCK_BOOTTIME (7): a pause
  // that spans a sleep ends when the machine wakes.
  const std::vector<std::string> armed = armed_timers();
  ASSERT_EQ(armed.size(), before + 1);
  bool on_boot_clock = false;
  for (const std::string& info : armed) {
    on_boot_clock = on_boot_clock || info.find("clockid: 7\n") != std::string::npos;
  }
  EXPECT_TRUE(on_boot_clock);
  QElapsedTimer waited;
  waited.start();
  while (ran.size() < 4 && waited.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 4, 5}));
  EXPECT_GE(waited.elapsed(), 35);
  // Nothing left: the timer is disarmed.
  EXPECT_EQ(armed_timers().size(), before);
}

}  // namespace
}  // namespace kova::shell
