// Cost of the linear resampler in 10 ms blocks, as the audio callbacks feed
// it: 48 kHz to 16 kHz (filtered, the microphone and the echo reference)
// and 24 kHz to 48 kHz (speech to the output device). One iteration
// converts one second of audio; the target is at most 1% of a second (10
// ms) per iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_smoke.h"
#include "kova/voice/linear_resampler.h"

namespace {

void BM_OneSecond(benchmark::State& state) {
  const auto from = static_cast<std::uint32_t>(state.range(0));
  const auto to = static_cast<std::uint32_t>(state.range(1));
  const std::size_t block = from / 100;  // 10 ms
  std::vector<std::int16_t> second(from);
  for (std::size_t i = 0; i < second.size(); ++i) {
    second[i] = static_cast<std::int16_t>(12'000.0 * std::sin(static_cast<double>(i) * 0.031));
  }
  auto resampler = kova::voice::LinearResampler::try_new(from, to);
  std::vector<std::int16_t> output;
  output.reserve(static_cast<std::size_t>(to) / 100 + 4);
  for (auto _ : state) {
    for (std::size_t at = 0; at < second.size(); at += block) {
      output.clear();
      resampler->resample(std::span(second).subspan(at, block), output);
      benchmark::DoNotOptimize(output.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(from));
}

}  // namespace

BENCHMARK(BM_OneSecond)
    ->Args({48'000, 16'000})
    ->Args({24'000, 48'000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(200, 2));

BENCHMARK_MAIN();
