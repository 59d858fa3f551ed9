// A streamed answer of 1,800 characters in 600 data lines, from the fake
// llama-server through the loopback client and the answer extractor to the
// planner's sink. The target: each piece reaches the sink within 1 ms of
// its line leaving the server (p99).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "bench_timing.h"
#include "kova/llama/planner.h"
#include "kova_test_paths.h"

namespace {

constexpr int kLines = 600;

struct StreamBundle {
  std::filesystem::path folder;

  StreamBundle() {
    folder = std::filesystem::temp_directory_path() /
             ("kova-brain-stream-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(std::filesystem::path(KOVA_FAKE_LLAMA_SERVER),
                                    folder / "llama-server");
    std::ofstream(folder / "model.gguf") << "GGUF";
    std::ofstream(folder / "fake.conf") << "line_gap_us=300\n";
    std::ofstream deltas(folder / "deltas.txt");
    for (int i = 0; i < kLines; ++i) {
      std::string line = "\"";
      if (i == 0) line += R"({\"answer\":\")";
      line += "абв";
      if (i == kLines - 1) line += R"(\"})";
      deltas << line << "\"\n";
    }
  }
  ~StreamBundle() { std::filesystem::remove_all(folder); }

  [[nodiscard]] std::vector<std::int64_t> sent_ns() const {
    std::vector<std::int64_t> sent;
    std::ifstream in(folder / "sent.txt");
    for (std::int64_t at = 0; in >> at;) sent.push_back(at);
    return sent;
  }
};

struct Arrivals final : kova::core::BrainSink {
  void partial(std::string_view text) override {
    at.push_back(std::chrono::steady_clock::now().time_since_epoch().count());
    chars += text.size();
  }
  std::vector<std::int64_t> at;
  std::size_t chars = 0;
};

void BM_StreamedAnswerPieceLatency(benchmark::State& state) {
  StreamBundle bundle;
  kova::llama::LlamaBrainPlanner planner({.bundle_folder = bundle.folder,
                                          .start_deadline = std::chrono::seconds(10),
                                          .request_timeout = std::chrono::seconds(30),
                                          .context_size = 4096,
                                          .output_token_cap = 2048,
                                          .threads = 4,
                                          .batch_size = 64},
                                         std::nullopt, nullptr);
  if (!planner.warmup()) {
    state.SkipWithError("the fake server did not start");
    return;
  }
  const kova::core::BrainRequest request{
      .answer_limit = 1800, .system = "s", .user = "u", .max_tokens = 2048};
  std::vector<double> latency_us;
  for (auto _ : state) {
    Arrivals arrivals;
    const auto completion = planner.complete_streaming(request, arrivals);
    if (!completion || arrivals.at.size() != kLines) {
      state.SkipWithError("the streamed answer was not read whole");
      return;
    }
    const std::vector<std::int64_t> sent = bundle.sent_ns();
    for (std::size_t i = 0; i < sent.size() && i < arrivals.at.size(); ++i) {
      latency_us.push_back(static_cast<double>(arrivals.at[i] - sent[i]) / 1000.0);
    }
  }
  const auto figures = kova::bench::percentiles(latency_us);
  state.counters["piece_p50_ms"] = figures.p50 / 1000;
  state.counters["piece_p99_ms"] = figures.p99 / 1000;
}

BENCHMARK(BM_StreamedAnswerPieceLatency)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(20, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
