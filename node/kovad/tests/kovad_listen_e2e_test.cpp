// "listen" through the real kovad, reaching for no sound server: on a
// computer that has a microphone but no recognition models the daemon says
// so instead of listening; on one without a microphone it asks for access
// instead of listening.
#include <chrono>
#include <filesystem>
#include <string>

#include "kova/testkit/files.h"
#include "kova/wire/request.h"
#include "kovad_fixture.h"

namespace kova::daemon::testing {
namespace {

TEST_F(DaemonTest, KovadListensOnlyWithAMicrophoneAndSaysWhatStopsIt) {
  past_first_run();
  struct Case {
    const char* name;
    // The kernel's sound device list.
    const char* devices;
    // What the screen says, and the verb of its one action if any.
    std::string line;
    std::string verb;
  };
  const Case cases[] = {
      {"one capture device", "00-00: Test : Test : playback 1 : capture 1\n",
       "Модели распознавания не найдены.", ""},
      {"no microphone", "00-00: HDMI : HDMI : playback 1\n",
       "Нужен доступ к микрофону, чтобы слышать вас.", R"("verb":"Разрешить")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path devices = temp_.path() / "pcm";
    ASSERT_TRUE(testkit::write_file(devices, c.devices));
    ASSERT_NO_FATAL_FAILURE(
        start(kKovad, {"KOVA_SOUND_DEVICES=" + devices.string(),
                       "PULSE_SERVER=unix:" + (temp_.path() / "no-sound-server").string()}));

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
             frame.find(c.line) != std::string::npos && frame.find(c.verb) != std::string::npos;
    }
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(told) << "no screen said " << c.line << " " << c.verb;
    EXPECT_EQ(quit_daemon(), 0);
  }
}

}  // namespace
}  // namespace kova::daemon::testing
