// The benchmarks' smoke run (scripts/bench-smoke): with KOVA_BENCH_SMOKE set
// and not empty, each benchmark runs a handful of iterations on small inputs,
// only to show that it still runs to its end; its figures are not read.
//
//   using kova::bench::sized;
//   BENCHMARK(BM_RoundTrip)->Iterations(sized<benchmark::IterationCount>(10000, 2));
//   const std::size_t rows = sized(wanted, std::min<std::size_t>(wanted, 100));
#pragma once

#include <cstdlib>

namespace kova::bench {

// Whether this run is the smoke run.
[[nodiscard]] inline bool smoke_run() noexcept {
  const char* value = std::getenv("KOVA_BENCH_SMOKE");
  return value != nullptr && *value != '\0';
}

// `full` in a measuring run, `smoke` in the smoke run.
template <class T>
[[nodiscard]] T sized(T full, T smoke) noexcept {
  return smoke_run() ? smoke : full;
}

}  // namespace kova::bench
