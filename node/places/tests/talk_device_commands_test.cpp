// The device commands the conversation finds in what the user says,
// through a real node: the talk place hands them to the computer place,
// which carries them out on a machine that records its media keys.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "empty_machine.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace talk_device_commands_test {

namespace m = contracts::machine;

// Records the media keys it is asked to press.
class MediaKeys final : public os::native::NativeAdapter {
 public:
  std::expected<os::native::NativeOutcome, os::native::Unsupported> execute(
      const os::native::NativeRequest& request) override {
    std::lock_guard lock(mutex_);
    if (const auto* media = std::get_if<m::MediaControlEffect>(&request.payload)) {
      pressed_.push_back(media->action);
    }
    return os::native::NativeOutcome{.operation_id = request.operation_id,
                                     .status = os::native::NativeStatus::Done,
                                     .data = os::native::Completed{}};
  }
  std::vector<m::MediaAction> pressed() {
    std::lock_guard lock(mutex_);
    return pressed_;
  }

 private:
  std::mutex mutex_;
  std::vector<m::MediaAction> pressed_;
};

class TalkDeviceCommandsTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    NodeScreensTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(use_an_empty_machine(*node_, keys_, true));
  }
  Show say(std::string text) {
    EXPECT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = std::move(text)}}));
    return settled();
  }

  std::shared_ptr<MediaKeys> keys_ = std::make_shared<MediaKeys>();
};

TEST_F(TalkDeviceCommandsTest, ADeviceCommandInWhatIsSaidIsCarriedOutByTheComputer) {
  EXPECT_EQ(say("Следующий трек").view.line,
            (wire::Line{"Медиаклавишу отправил.", wire::Mark::Done}));
  EXPECT_EQ(keys_->pressed(), (std::vector<m::MediaAction>{m::MediaAction::Next}));
  // A device request with nothing to act on is said to be one.
  EXPECT_EQ(say("открой блокнот").view.line,
            (wire::Line{"Не понял, что сделать с компьютером.", wire::Mark::Failed}));
}

// The machine here has no sound server and no Bluetooth adapter: a request
// that needs one says which is missing.
TEST_F(TalkDeviceCommandsTest, ADeviceCommandSaysWhatTheComputerLacks) {
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"сделай громче", "Громкость не изменить: звуковой сервер не найден."},
      {"тише", "Громкость не изменить: звуковой сервер не найден."},
      {"включи блютуз", "Bluetooth не переключить: адаптер Bluetooth не найден."},
      {"выключи bluetooth", "Bluetooth не переключить: адаптер Bluetooth не найден."},
  };
  for (const Case& c : cases) {
    const wire::Line line = say(c.text).view.line;
    EXPECT_EQ(line.text, c.line) << c.text;
    EXPECT_EQ(line.mark, wire::Mark::Failed) << c.text;
  }
  EXPECT_TRUE(keys_->pressed().empty());
}

}  // namespace talk_device_commands_test
}  // namespace kova::node_host::testing
