// A private PulseAudio server for tests, never the user's: its own runtime
// folder and state in a temporary folder, anonymous access on its own
// socket, and a null sink whose monitor is the default source, so that what
// is played can be recorded back; or, asked for, a null source (a
// microphone that hears silence) as the default source.
//
//   kova::os::audio::testing::PrivateSoundServer server;
//   if (!server.ready()) GTEST_SKIP() << "no pulseaudio here";
//   kova::testkit::ScopedEnv env("PULSE_SERVER", server.address());
//   auto backend = kova::os::audio::pulse_backend("test");
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "kova/os/keychain/testing/secret_service.h"

namespace kova::os::audio::testing {

class PrivateSoundServer {
 public:
  enum class Source : std::uint8_t { SinkMonitor, NullSource };
  // The null sink's format: 48 kHz stereo float unless told otherwise.
  explicit PrivateSoundServer(std::uint32_t rate = 48000, int channels = 2,
                              const char* format = "float32le",
                              Source source = Source::SinkMonitor);
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;
  ~PrivateSoundServer();

  // Whether the server started and answers on its socket.
  [[nodiscard]] bool ready() const { return ready_; }
  // The value for PULSE_SERVER: "unix:" and the socket path.
  [[nodiscard]] const std::string& address() const { return address_; }
  // Stops the server and waits for it; its clients' connections break.
  void kill();
  // Starts it again on the same socket; whether it answers.
  bool start();

 private:
  std::filesystem::path dir_;
  std::string address_;
  keychain::testing::Child daemon_;
  bool ready_ = false;
};

}  // namespace kova::os::audio::testing
