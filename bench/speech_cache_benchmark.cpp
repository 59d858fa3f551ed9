// A cached 5-second line to its first 480-sample (20 ms) chunk, as the
// resident speech streams a cache hit, beside a plain read of the same
// file's bytes in the same run. The target: the cached line's median at
// most 1.5 times the plain read's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "bench_timing.h"
#include "kova/voice/speech_cache.h"
#include "kova/voice/speech_synthesis.h"

namespace {

constexpr char kLine[] = "Готово, задача записана.";

struct CachedLine {
  std::filesystem::path base;
  std::optional<kova::voice::SpeechCache> cache;

  CachedLine() {
    base = std::filesystem::temp_directory_path() /
           ("kova-speech-cache-bench-" + std::to_string(::getpid()));
    cache = kova::voice::SpeechCache::open(base, "abi=3;voice=kova-core;seed=1", 24000);
    const std::uint32_t count = 5 * 24000;
    std::string bytes = "KSPC";
    const auto put = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(1);
    put(24000);
    put(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      put(std::bit_cast<std::uint32_t>(0.3F * std::sin(static_cast<float>(i) * 0.05F)));
    }
    std::ofstream(cache->file_for(kLine), std::ios::binary) << bytes;
  }
  ~CachedLine() { std::filesystem::remove_all(base); }
};

// The file's bytes in a fresh buffer of its size, as any whole-file read
// gives them (no zero fill).
std::unique_ptr<char[]> plain_read(const std::filesystem::path& path, std::size_t size) {
  std::unique_ptr<char[]> buffer(new char[size]);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::read(fd, buffer.get() + filled, size - filled);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return buffer;
}

void BM_CachedLineToFirstChunk(benchmark::State& state) {
  CachedLine line;
  const auto file = line.cache->file_for(kLine);
  const auto size = static_cast<std::size_t>(std::filesystem::file_size(file));
  std::vector<double> cached;
  std::vector<double> plain;
  for (auto _ : state) {
    cached.push_back(kova::bench::micros_of([&] {
      auto samples = line.cache->load(kLine);
      const std::size_t n = std::min<std::size_t>(480, samples->size());
      kova::voice::SpeechChunk chunk{std::vector<float>(samples->begin(), samples->begin() + n), 0,
                                     24000};
      benchmark::DoNotOptimize(chunk.samples.data());
    }));
    plain.push_back(kova::bench::micros_of([&] {
      auto bytes = plain_read(file, size);
      benchmark::DoNotOptimize(bytes.get());
    }));
  }
  const auto c = kova::bench::percentiles(cached);
  const auto p = kova::bench::percentiles(plain);
  state.counters["cached_p50_us"] = c.p50;
  state.counters["plain_read_p50_us"] = p.p50;
  state.counters["ratio_p50"] = p.p50 > 0 ? c.p50 / p.p50 : 0;
}

}  // namespace

BENCHMARK(BM_CachedLineToFirstChunk)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(400, 2));

BENCHMARK_MAIN();
