#include "kova/node_observation/native_provider.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "kova/contracts/web_context.h"
#include "kova/os/desktop/accessibility.h"

namespace kova::node_observation {
namespace native_provider_test {

using workflows::capture::RefusalReason;
namespace cx = contracts::context;

cx::ObservationSource window_source() {
  return cx::ObservationSource{*contracts::machine::WindowRef::try_new(
      *contracts::machine::ApplicationName::try_new("Zenity"), 4242, 7, "ax2:win")};
}

// Answers `answer` and counts the reads.
struct Scripted {
  std::expected<WindowReading, RefusalReason> answer;
  int reads = 0;
  std::uint32_t limit = 0;

  WindowReader reader() {
    return [this](const contracts::machine::WindowRef& window, std::uint32_t asked) {
      EXPECT_EQ(window.runtime_id(), "ax2:win");
      ++reads;
      limit = asked;
      return answer;
    };
  }
};

const WindowReading kRead{"ax2:win", "hello", 1, false};

// A desktop whose window list waits until it is let go.
class StuckDesktop final : public os::desktop::AccessibilityPort {
 public:
  void let_go() {
    {
      const std::lock_guard lock(mutex_);
      stuck_ = false;
    }
    gate_.notify_all();
  }
  bool trusted() override { return true; }
  bool secure_input() override { return false; }
  std::vector<ListedWindow> windows() override {
    std::unique_lock lock(mutex_);
    gate_.wait(lock, [&] { return !stuck_; });
    return {};
  }
  std::optional<Element> application(std::int32_t) override { return std::nullopt; }
  std::expected<std::vector<Element>, Fault> windows_of(const Element&) override { return {}; }
  std::expected<std::vector<Element>, Fault> children(const Element&) override { return {}; }
  std::expected<std::string, Fault> role(const Element&) override {
    return std::unexpected(Fault::Failed);
  }
  std::expected<std::string, Fault> subrole(const Element&) override {
    return std::unexpected(Fault::Failed);
  }
  bool is_text(const Element&) override { return false; }
  std::optional<os::desktop::Bounds> frame(const Element&) override { return std::nullopt; }
  std::optional<std::string> title(const Element&) override { return std::nullopt; }
  std::optional<std::int64_t> character_count(const Element&) override { return std::nullopt; }
  std::optional<std::string> text_range(const Element&, std::int64_t, std::int64_t) override {
    return std::nullopt;
  }
  std::optional<std::string> selected_text(const Element&) override { return std::nullopt; }
  bool set_selected_text(const Element&, std::string_view) override { return false; }
  std::optional<Element> focused_element(const Element&) override { return std::nullopt; }
  std::optional<bool> activate(const ListedWindow&) override { return false; }

 private:
  std::mutex mutex_;
  std::condition_variable gate_;
  bool stuck_ = true;
};

// A desktop of two applications with one titled window each.
class ListedDesktop final : public os::desktop::AccessibilityPort {
 public:
  bool trusted() override { return true; }
  bool secure_input() override { return false; }
  std::vector<ListedWindow> windows() override {
    return {{"Firefox", 10, 1, 0, os::desktop::Bounds{0, 0, 100, 100}},
            {"Telegram", 11, 2, 0, os::desktop::Bounds{200, 0, 100, 100}}};
  }
  std::optional<Element> application(std::int32_t process_id) override {
    return Element{std::to_string(process_id), nullptr};
  }
  std::expected<std::vector<Element>, Fault> windows_of(const Element& application) override {
    return std::vector<Element>{Element{application.key + "/window", nullptr}};
  }
  std::expected<std::vector<Element>, Fault> children(const Element&) override { return {}; }
  std::expected<std::string, Fault> role(const Element&) override { return "AXWindow"; }
  std::expected<std::string, Fault> subrole(const Element&) override {
    return std::unexpected(Fault::NoValue);
  }
  bool is_text(const Element&) override { return false; }
  std::optional<os::desktop::Bounds> frame(const Element& window) override {
    if (window.key.starts_with("10")) return os::desktop::Bounds{0, 0, 100, 100};
    return os::desktop::Bounds{200, 0, 100, 100};
  }
  std::optional<std::string> title(const Element& window) override {
    return window.key.starts_with("10") ? "Поиск" : "Чат";
  }
  std::optional<std::int64_t> character_count(const Element&) override { return std::nullopt; }
  std::optional<std::string> text_range(const Element&, std::int64_t, std::int64_t) override {
    return std::nullopt;
  }
  std::optional<std::string> selected_text(const Element&) override { return std::nullopt; }
  bool set_selected_text(const Element&, std::string_view) override { return false; }
  std::optional<Element> focused_element(const Element&) override { return std::nullopt; }
  std::optional<bool> activate(const ListedWindow&) override { return false; }
};

}  // namespace native_provider_test

using namespace native_provider_test;

TEST(NativeProvider, AnswersAReadingOrThePortsCode) {
  struct Case {
    const char* name;
    std::uint32_t limit;
    std::expected<WindowReading, RefusalReason> reading;
    std::optional<RefusalReason> refused;
    int reads;
  };
  const std::vector<Case> cases{
      {"a reading", 64, kRead, std::nullopt, 1},
      {"limit 0", 0, kRead, RefusalReason::TooLarge, 0},
      {"limit 70000", 70000, kRead, RefusalReason::TooLarge, 0},
      {"limit 65536", 65536, kRead, std::nullopt, 1},
      {"a reference of spaces", 64, WindowReading{"   ", "hello", 1, false},
       RefusalReason::Unavailable, 1},
      {"a reference of 129 bytes", 64, WindowReading{std::string(129, 'r'), "hello", 1, false},
       RefusalReason::Unavailable, 1},
      {"nothing read", 64, WindowReading{"ax2:win", "hello", 0, false}, RefusalReason::Unavailable,
       1},
      {"no text", 64, WindowReading{"ax2:win", "", 1, false}, RefusalReason::TooLarge, 1},
      {"over 65536 bytes", 64, WindowReading{"ax2:win", std::string(65537, 'a'), 1, true},
       RefusalReason::TooLarge, 1},
      {"busy", 64, std::unexpected(RefusalReason::Unavailable), RefusalReason::Unavailable, 1},
      {"no permission", 64, std::unexpected(RefusalReason::Denied), RefusalReason::Denied, 1},
      {"window changed", 64, std::unexpected(RefusalReason::StaleTarget),
       RefusalReason::StaleTarget, 1},
      {"no answer in time", 64, std::unexpected(RefusalReason::TimedOut), RefusalReason::TimedOut,
       1},
  };
  for (const auto& c : cases) {
    Scripted scripted{c.reading};
    NativeProvider provider(scripted.reader());
    const auto got = provider.capture({}, window_source(), c.limit);
    EXPECT_EQ(scripted.reads, c.reads) << c.name;
    if (c.refused) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), *c.refused) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->source, window_source());
    EXPECT_EQ(got->payload, "hello");
    EXPECT_EQ(scripted.limit, c.limit);
  }
}

TEST(NativeProvider, ACaptureWhileTwoReadsAreUnderWayIsUnavailable) {
  auto desktop = std::make_shared<StuckDesktop>();
  os::desktop::Readers readers(desktop);
  NativeProvider provider(window_reader(readers));
  auto first = std::async(std::launch::async, [&] { return provider.capture({}, window_source(), 64); });
  auto second = std::async(std::launch::async, [&] { return provider.capture({}, window_source(), 64); });
  for (int i = 0; i < 2000 && readers.in_flight() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(readers.in_flight(), 2);
  const auto third = provider.capture({}, window_source(), 64);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), RefusalReason::Unavailable);
  desktop->let_go();
  EXPECT_EQ(first.get().error(), RefusalReason::StaleTarget);  // the window is not listed
  EXPECT_EQ(second.get().error(), RefusalReason::StaleTarget);
}

TEST(NativeProvider, OtherSourcesAreNotServed) {
  Scripted scripted{kRead};
  NativeProvider provider(scripted.reader());
  const cx::ObservationSource web{
      cx::WebSearch{*contracts::web_context::WebQuery::new_("погода в Москве")}};
  const auto got = provider.capture({}, web, 64);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), RefusalReason::Denied);
  EXPECT_EQ(scripted.reads, 0);
}

TEST(WindowTitles, TheTitleOfTheListedWindowOfThatProcessAndNumber) {
  os::desktop::Readers readers(std::make_shared<ListedDesktop>());
  const WindowTitleReader titles = window_title_reader(readers);
  EXPECT_EQ(titles(11, 2), "Чат");
  EXPECT_EQ(titles(10, 1), "Поиск");
  EXPECT_EQ(titles(11, 1), std::nullopt);
  EXPECT_EQ(titles(12, 2), std::nullopt);
}

}  // namespace kova::node_observation
