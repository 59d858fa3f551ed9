#include "kova/os/audio/testing/sound_server.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

namespace kova::os::audio::testing {
namespace {

bool socket_answers(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return false;
  }
  text.copy(addr.sun_path, text.size());
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

PrivateSoundServer::PrivateSoundServer(std::uint32_t rate, int channels, const char* format,
                                       Source source) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kova-pulse-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return;
  dir_ = pattern;
  const auto socket = dir_ / "native";
  address_ = "unix:" + socket.string();
  {
    std::ofstream config(dir_ / "server.pa");
    config << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string()
           << "\nload-module module-null-sink sink_name=kova_null rate=" << rate
           << " channels=" << channels << " format=" << format << "\nset-default-sink kova_null\n";
    if (source == Source::NullSource) {
      config << "load-module module-null-source source_name=kova_microphone rate=16000 "
                "channels=1\nset-default-source kova_microphone\n";
    } else {
      config << "set-default-source kova_null.monitor\n";
    }
  }
  ready_ = start();
}

void PrivateSoundServer::kill() {
  daemon_ = keychain::testing::Child();
  ready_ = false;
}

bool PrivateSoundServer::start() {
  if (dir_.empty()) return false;
  const auto socket = dir_ / "native";
  std::error_code ignored;
  std::filesystem::remove(socket, ignored);
  const std::string home = dir_.string();
  daemon_ = keychain::testing::Child(
      "/usr/bin/pulseaudio",
      {"-n", "-F", (dir_ / "server.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
       "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr"},
      {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home,
       "PULSE_RUNTIME_PATH=" + home + "/runtime", "PULSE_STATE_PATH=" + home + "/state",
       "PATH=/usr/bin:/bin"});
  if (!daemon_.running()) return false;
  for (int i = 0; i < 100 && !ready_; ++i) {
    ready_ = socket_answers(socket);
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready_;
}

PrivateSoundServer::~PrivateSoundServer() {
  daemon_ = keychain::testing::Child();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

}  // namespace kova::os::audio::testing
