// A stand-in for the proxy core in tests: started as "<core> run -c
// <config>", it reads "listen_port" from the configuration and, as
// KOVA_FAKE_CORE_MODE says:
//   listen (or unset)  listens on 127.0.0.1 at that port until signalled
//   stubborn           listens and ignores SIGTERM
//   exit               exits at once with status 1
//   silent             never listens; sleeps until signalled
// When KOVA_FAKE_CORE_LOG is set, it appends "start <config>" and, on
// SIGTERM, "term" to that file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const char* log_path = nullptr;

void note(const std::string& line) {
  if (log_path == nullptr) return;
  std::ofstream out(log_path, std::ios::app);
  out << line << '\n';
}

void on_term(int) {
  if (log_path != nullptr) {
    const int fd = ::open(log_path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd >= 0) {
      (void)!::write(fd, "term\n", 5);
      ::close(fd);
    }
  }
  ::_exit(0);
}

int listen_port(const std::string& config) {
  std::ifstream in(config);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t key = text.find("\"listen_port\"");
  if (key == std::string::npos) return -1;
  const std::size_t colon = text.find(':', key);
  return colon == std::string::npos ? -1 : std::atoi(text.c_str() + colon + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "run") != 0 || std::strcmp(argv[2], "-c") != 0) return 2;
  log_path = std::getenv("KOVA_FAKE_CORE_LOG");
  const char* mode_text = std::getenv("KOVA_FAKE_CORE_MODE");
  const std::string mode = mode_text == nullptr ? "listen" : mode_text;
  note(std::string("start ") + argv[3]);
  if (mode == "exit") return 1;
  std::signal(SIGTERM, mode == "stubborn" ? SIG_IGN : on_term);
  if (mode != "silent") {
    const int port = listen_port(argv[3]);
    if (port < 0) return 3;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 4;
    if (::listen(fd, 16) != 0) return 5;
    while (true) {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client >= 0) ::close(client);
    }
  }
  while (true) ::pause();
}
