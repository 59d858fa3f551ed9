// The daemon over its real socket: one request's round trip (frame, envelope,
// admission, the node's send, the reply, the pump after it), measured beside
// a bare length-prefixed echo over a Unix socket in the same run, and the
// rate at which one node event per frame reaches eight live clients.
//
// The daemon runs in this process on a thread of its own, on a temporary
// data folder, with a node that accepts every request at once; the clients
// are plain blocking sockets. Target: the round trip's median at most twice
// the bare echo's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "kova/daemon/daemon.h"
#include "kova/json/value.h"
#include "kova/wire/envelope.h"

namespace {

using Clock = std::chrono::steady_clock;

// Accepts everything; "fan N" makes N stream events for the next poll.
class BenchNode final : public kova::daemon::Node {
 public:
  std::expected<void, kova::wire::Refusal> send(kova::wire::Request request) override {
    if (const auto* say = std::get_if<kova::wire::Request::Say>(&request.v)) {
      if (say->text.starts_with("fan ")) pending_ += std::stoull(say->text.substr(4));
    }
    return {};
  }
  void poll(std::vector<kova::wire::Event>& outbox) override {
    for (; pending_ > 0; --pending_) {
      outbox.push_back(kova::wire::Event{kova::wire::Event::Stream{.text = "Сегодня три задачи"}});
    }
  }
  kova::daemon::VoiceFrame voice_frame() override { return {}; }
  std::string heard_text() override { return {}; }

 private:
  std::uint64_t pending_ = 0;
};

// A connected blocking Unix socket that speaks frames.
class Socket {
 public:
  explicit Socket(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] bool ok() const { return fd_ >= 0; }

  bool write_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool read_exact(char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::recv(fd_, out + done, size - done, 0);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // The next frame's payload; none at the end of the stream.
  std::optional<std::string> read_frame() {
    unsigned char header[4];
    if (!read_exact(reinterpret_cast<char*>(header), 4)) return std::nullopt;
    const std::size_t n = header[0] | (header[1] << 8) | (header[2] << 16) |
                          (static_cast<std::size_t>(header[3]) << 24);
    std::string payload(n, '\0');
    if (!read_exact(payload.data(), n)) return std::nullopt;
    return payload;
  }

 private:
  int fd_ = -1;
};

std::string framed(const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string out{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                  static_cast<char>(n >> 24)};
  return out + payload;
}

std::string request_frame(std::uint64_t id, kova::wire::Request request) {
  return framed(kova::wire::write_client_envelope(
      kova::wire::ClientMessage{.id = id, .request = std::move(request)}));
}

kova::wire::Request say(std::string text) {
  return kova::wire::Request{
      kova::wire::Request::Say{.text = std::move(text), .origin = kova::wire::Origin::Typed}};
}

// One daemon for the whole program, on a temporary data folder; stopped by
// "quit" when the program ends.
class BenchDaemon {
 public:
  static BenchDaemon& get() {
    static BenchDaemon daemon;
    return daemon;
  }

  // A connection that has said hello (and resumed, when `live`). A place
  // freed by a closed connection may take the daemon a moment to see.
  std::unique_ptr<Socket> client(bool live) {
    std::unique_ptr<Socket> socket;
    for (int attempt = 0; attempt < 200 && !socket; ++attempt) {
      socket = std::make_unique<Socket>(address_);
      if (!socket->ok()) return nullptr;
      socket->write_all(request_frame(
          1, kova::wire::Request{kova::wire::Request::Hello{
                 .protocol = 2, .client = kova::wire::ClientKind::Test, .token = token_}}));
      auto welcome = socket->read_frame();
      if (!welcome || welcome->find(R"("kind":"welcome")") == std::string::npos) {
        socket.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (!socket) return nullptr;
    if (live) {
      socket->write_all(
          request_frame(2, kova::wire::Request{kova::wire::Request::Resume{.after = UINT64_MAX}}));
      if (!socket->read_frame()) return nullptr;  // accepted
      if (!socket->read_frame()) return nullptr;  // voice (the snapshot holds no stream events)
    }
    return socket;
  }

  [[nodiscard]] bool running() const { return !token_.empty(); }

  ~BenchDaemon() {
    if (running()) {
      if (auto c = client(false)) {
        c->write_all(request_frame(3, kova::wire::Request{kova::wire::Request::Quit{}}));
        (void)c->read_frame();
      }
    }
    if (thread_.joinable()) thread_.join();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  BenchDaemon() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kova-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    ::setenv("KOVA_DESKTOP_DATA_DIR", folder_.c_str(), 1);
    thread_ = std::thread([] {
      (void)kova::daemon::daemon_main(kova::daemon::NodeProgram{
          .open = []() -> kova::daemon::NodeOpening { return std::make_unique<BenchNode>(); },
          .start_relay = {},
          .shutdown_final_asr = {},
          .shutdown_resident_speech = {},
      });
    });
    const auto door = folder_ / "kovad" / "door.json";
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      std::ifstream in(door);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (auto value = kova::json::parse_json(text)) {
        address_ = value->find("address")->as_string();
        token_ = value->find("token")->as_string();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::filesystem::path folder_;
  std::thread thread_;
  std::string address_;
  std::string token_;
};

void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// A "say" answered "accepted", on a greeted connection.
void BM_RequestRoundTrip(benchmark::State& state) {
  BenchDaemon& daemon = BenchDaemon::get();
  auto client = daemon.running() ? daemon.client(false) : nullptr;
  if (!client) {
    state.SkipWithError("the daemon did not start");
    return;
  }
  std::vector<double> micros;
  std::uint64_t id = 10;
  for (auto _ : state) {
    const std::string frame = request_frame(++id, say("Что у меня сегодня?"));
    const auto start = Clock::now();
    client->write_all(frame);
    auto reply = client->read_frame();
    const auto end = Clock::now();
    if (!reply) {
      state.SkipWithError("the daemon closed the connection");
      return;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  report_percentiles(state, micros);
}
BENCHMARK(BM_RequestRoundTrip)->Iterations(kova::bench::sized<benchmark::IterationCount>(10000, 2));

// The floor: a thread that echoes each length-prefixed frame back, read and
// written with plain blocking calls, for a payload of the same size.
void BM_BareEcho(benchmark::State& state) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  Socket client(pair[0]);
  std::thread echo([fd = pair[1]] {
    Socket server(fd);
    while (auto payload = server.read_frame()) {
      if (!server.write_all(framed(*payload))) break;
    }
  });
  const std::size_t size = request_frame(12345, say("Что у меня сегодня?")).size() - 4;
  const std::string frame = framed(std::string(size, ' '));
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    client.write_all(frame);
    auto reply = client.read_frame();
    const auto end = Clock::now();
    if (!reply) break;
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  ::shutdown(pair[0], SHUT_RDWR);
  echo.join();
  report_percentiles(state, micros);
}
BENCHMARK(BM_BareEcho)->Iterations(kova::bench::sized<benchmark::IterationCount>(10000, 2));

// One request makes 1000 events; each of 8 live clients reads all of them.
void BM_BroadcastTo8Clients(benchmark::State& state) {
  constexpr int kClients = 8;
  constexpr std::uint64_t kEvents = 1000;
  BenchDaemon& daemon = BenchDaemon::get();
  // The other benchmarks' connection is gone; one place is left for the sender.
  std::vector<std::unique_ptr<Socket>> live;
  for (int i = 0; i < kClients - 1; ++i) {
    if (auto c = daemon.running() ? daemon.client(true) : nullptr) live.push_back(std::move(c));
  }
  auto sender = daemon.running() ? daemon.client(true) : nullptr;
  if (live.size() != kClients - 1 || !sender) {
    state.SkipWithError("the daemon did not admit the clients");
    return;
  }
  live.push_back(std::move(sender));
  std::uint64_t id = 100;
  for (auto _ : state) {
    std::atomic<int> failures = 0;
    std::vector<std::thread> readers;
    // The sender's reply comes before the events; its reader skips it.
    live.back()->write_all(request_frame(++id, say("fan " + std::to_string(kEvents))));
    for (auto& c : live) {
      readers.emplace_back([&failures, socket = c.get()] {
        std::uint64_t events = 0;
        while (events < kEvents) {
          auto frame = socket->read_frame();
          if (!frame) {
            ++failures;
            return;
          }
          if (frame->find(R"("kind":"event")") != std::string::npos) ++events;
        }
      });
    }
    for (auto& t : readers) t.join();
    if (failures > 0) {
      state.SkipWithError("a client lost its connection");
      return;
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kEvents * kClients), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BroadcastTo8Clients)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(50, 2))
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
