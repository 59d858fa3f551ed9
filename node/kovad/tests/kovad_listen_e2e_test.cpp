// "listen" through the real kovad on a computer that has a microphone but no
// recognition models: the daemon says so instead of listening.
#include <chrono>
#include <filesystem>
#include <string>

#include "kova/testkit/files.h"
#include "kova/wire/request.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace {

constexpr std::string_view kNoModelsLine = "Модели распознавания не найдены.";

TEST_F(DaemonTest, KovadWithoutRecognitionModelsSaysSoWhenAskedToListen) {
  past_first_run();
  // The sound device list of a computer with one capture device.
  const std::filesystem::path devices = temp_.path() / "pcm";
  ASSERT_TRUE(testkit::write_file(devices, "00-00: Test : Test : playback 1 : capture 1\n"));
  ASSERT_NO_FATAL_FAILURE(start(kKovad, {"KOVA_SOUND_DEVICES=" + devices.string()}));

  Client client = live(0);
  client.send(3, wire::Request{wire::Request::Listen{}});
  bool accepted = false;
  bool told = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!told && std::chrono::steady_clock::now() < deadline) {
    const std::string frame = client.next();
    if (frame == "<end of stream>") break;
    accepted = accepted || frame == R"({"kind":"accepted","request":3})";
    told = frame.find(R"("event":{"kind":"show")") != std::string::npos &&
           frame.find(kNoModelsLine) != std::string::npos;
  }
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(told) << "no screen said " << kNoModelsLine;
  EXPECT_EQ(quit_daemon(), 0);
}

}  // namespace
}  // namespace kova::daemon::testing
