// The daemon over its real socket: one request's round trip (frame, envelope,
// admission, the node's send, the reply, the pump after it), measured beside
// a bare length-prefixed echo over a Unix socket in the same run, and the
// rate at which one node event per frame reaches eight live clients; and
// the memory that reading the longest frame a client may send takes, here
// and in the real kovad program with its real node.
//
// The daemon runs in this process on a thread of its own, on a temporary
// data folder, with a node that accepts every request at once; the clients
// are plain blocking sockets. Target: the round trip's median at most twice
// the bare echo's.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_daemon.h"
#include "bench_folder.h"
#include "bench_smoke.h"
#include "bench_timing.h"
#include "kova/daemon/daemon.h"
#include "kova/wire/frame.h"
#include "kova/wire/testing/daemon_client.h"
#include "kova_test_paths.h"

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

using kova::wire::testing::Client;
using kova::wire::testing::envelope;
using kova::wire::testing::frame_bytes;
using kova::wire::testing::say;

// The longest a benchmark waits for one frame.
constexpr std::chrono::seconds kFrameWait{30};

// One daemon for the whole program, in the run's temporary folder; stopped
// by "quit" when the program ends.
class BenchDaemon {
 public:
  static BenchDaemon& get() {
    static BenchDaemon daemon;
    return daemon;
  }

  [[nodiscard]] bool running() const { return daemon_.running(); }

  // A connection that has said hello (and resumed, when `live`).
  std::unique_ptr<Client> client(bool live) {
    auto socket = daemon_.greeted(kFrameWait);
    if (!socket) return nullptr;
    if (live) {
      socket->send(2, kova::wire::testing::resume(UINT64_MAX));
      // "accepted", then "voice" (the snapshot holds no stream events).
      if (!socket->payload(kFrameWait)) return nullptr;
      if (!socket->payload(kFrameWait)) return nullptr;
    }
    return socket;
  }

 private:
  BenchDaemon()
      : daemon_(
            kova::bench::run_folder().path(),
            kova::daemon::NodeProgram{
                .open = []() -> kova::daemon::NodeOpening { return std::make_unique<BenchNode>(); },
                .start_relay = {},
                .shutdown_final_asr = {},
                .shutdown_resident_speech = {},
            },
            std::chrono::seconds(10)) {}

  kova::bench::InProcessDaemon daemon_;
};

void report_percentiles(benchmark::State& state, const std::vector<double>& micros) {
  if (micros.empty()) return;
  const kova::bench::Percentiles at = kova::bench::percentiles(micros);
  state.counters["p50_us"] = at.p50;
  state.counters["p99_us"] = at.p99;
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
    const std::string frame = frame_bytes(envelope(++id, say("Что у меня сегодня?")));
    const auto start = Clock::now();
    client->send_raw(frame);
    auto reply = client->payload(kFrameWait);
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
// written by the same client code, for a payload of the same size.
void BM_BareEcho(benchmark::State& state) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  Client client(pair[0]);
  std::thread echo([fd = pair[1]] {
    Client server(fd);
    while (auto payload = server.payload(kFrameWait)) {
      if (!server.send_frame(*payload)) break;
    }
  });
  const std::size_t size = envelope(12345, say("Что у меня сегодня?")).size();
  const std::string frame = frame_bytes(std::string(size, ' '));
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = Clock::now();
    client.send_raw(frame);
    auto reply = client.payload(kFrameWait);
    const auto end = Clock::now();
    if (!reply) break;
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  ::shutdown(pair[0], SHUT_RDWR);
  echo.join();
  report_percentiles(state, micros);
}
BENCHMARK(BM_BareEcho)->Iterations(kova::bench::sized<benchmark::IterationCount>(10000, 2));

// A resident size of a process ("VmRSS", or "VmHWM": its peak since the last
// reset) from its status file, in KiB; -1 when unread.
long status_kib(const std::string& status, std::string_view field) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

// This process's.
long frame_status_kib(std::string_view field) {
  return status_kib("/proc/self/status", field);
}

// A frame of exactly the longest length: a "say" of `id` whose text fills
// the payload.
std::string longest_say(std::uint64_t id) {
  const std::size_t room = kova::wire::kMaxFrameLen - envelope(id, say("")).size();
  return frame_bytes(envelope(id, say(std::string(room, 'a'))));
}

// The longest frame a client may send (a "say" whose text fills the 4 MB
// payload), read from the socket, cut, decoded and handed to the node, up
// to its reply: how far the process's peak resident memory rose over what it
// held before (the client's bytes are made before), and what stayed
// resident after: after any frame, and after every frame but the first
// (what the first leaves, the later ones reuse).
// Target: a peak at most 12 MB over, nothing left after.
void BM_FourMegabyteFrame(benchmark::State& state) {
  BenchDaemon& daemon = BenchDaemon::get();
  auto client = daemon.running() ? daemon.client(false) : nullptr;
  if (!client) {
    state.SkipWithError("the daemon did not start");
    return;
  }
  const std::string frame = longest_say(7);
  if (frame.size() != kova::wire::kMaxFrameLen + 4) {
    state.SkipWithError("the frame is not 4 MB");
    return;
  }
  long peak = 0;
  long left = 0;
  long left_again = 0;
  bool first = true;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
    const long before = frame_status_kib("VmRSS");
    client->send_raw(frame);
    auto reply = client->payload(kFrameWait);
    if (!reply) {
      state.SkipWithError("the daemon closed the connection");
      return;
    }
    peak = std::max(peak, frame_status_kib("VmHWM") - before);
    const long after = frame_status_kib("VmRSS") - before;
    left = std::max(left, after);
    if (!first) left_again = std::max(left_again, after);
    first = false;
  }
  state.counters["peak_growth_kib"] = static_cast<double>(peak);
  state.counters["resident_after_kib"] = static_cast<double>(left);
  state.counters["resident_after_repeat_kib"] = static_cast<double>(left_again);
}
BENCHMARK(BM_FourMegabyteFrame)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(20, 1))
    ->Unit(benchmark::kMillisecond);

// The same frame to the real kovad program (its real node, on a fresh data
// folder past its first run, started as a user starts it), from its "say"
// until its reply and whatever its node says after it (nothing for a
// second): how far kovad's peak resident memory rose over what it held
// before, read from its own status file, and what stayed resident; apart,
// what of that is anonymous memory (the heap and the like): the rest is
// the program's own file pages, its code the first frame runs for the
// first time, which the kernel may drop at no cost.
// Target: a peak at most 12 MB over.
void BM_KovadFourMegabyteFrame(benchmark::State& state) {
  const kova::bench::Folder folder = kova::bench::fresh_folder();
  kova::bench::KovadProcess daemon(KOVAD, folder->path(), std::chrono::minutes(1));
  if (!daemon.running()) {
    state.SkipWithError("kovad did not open its door");
    return;
  }
  const auto greeted = daemon.greeted(kFrameWait);
  if (!greeted) {
    state.SkipWithError("kovad did not greet");
    return;
  }
  Client& client = *greeted;
  const std::string proc = "/proc/" + std::to_string(daemon.pid());
  const auto quiet = std::chrono::seconds(kova::bench::sized(1, 0) + 1);
  // The start's own work is over before the first frame.
  while (client.payload(std::chrono::seconds(2))) {
  }
  long peak = 0;
  long left = 0;
  long left_anonymous = 0;
  std::uint64_t id = 10;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string frame = longest_say(++id);
    std::ofstream(proc + "/clear_refs") << "5";
    const long before = status_kib(proc + "/status", "VmRSS");
    const long anonymous_before = status_kib(proc + "/status", "RssAnon");
    state.ResumeTiming();
    client.send_raw(frame);
    if (!client.payload(kFrameWait)) {
      state.SkipWithError("kovad closed the connection");
      return;
    }
    while (client.payload(quiet)) {
    }
    peak = std::max(peak, status_kib(proc + "/status", "VmHWM") - before);
    left = std::max(left, status_kib(proc + "/status", "VmRSS") - before);
    left_anonymous =
        std::max(left_anonymous, status_kib(proc + "/status", "RssAnon") - anonymous_before);
  }
  state.counters["peak_growth_kib"] = static_cast<double>(peak);
  state.counters["resident_after_kib"] = static_cast<double>(left);
  state.counters["anonymous_after_kib"] = static_cast<double>(left_anonymous);
  daemon.stop();
}
BENCHMARK(BM_KovadFourMegabyteFrame)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(5, 1))
    ->Unit(benchmark::kMillisecond);

// One request makes 1000 events; each of 8 live clients reads all of them.
void BM_BroadcastTo8Clients(benchmark::State& state) {
  constexpr int kClients = 8;
  constexpr std::uint64_t kEvents = 1000;
  BenchDaemon& daemon = BenchDaemon::get();
  // The other benchmarks' connection is gone; one place is left for the sender.
  std::vector<std::unique_ptr<Client>> live;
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
    live.back()->send(++id, say("fan " + std::to_string(kEvents)));
    for (auto& c : live) {
      readers.emplace_back([&failures, socket = c.get()] {
        std::uint64_t events = 0;
        while (events < kEvents) {
          auto frame = socket->payload(kFrameWait);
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
