// Timing of single calls for the benchmarks that report percentiles beside
// Google Benchmark's means.
//
//   std::vector<double> times;
//   times.push_back(kova::bench::micros_of([&] { run(); }));
//   state.counters["p99_ms"] = kova::bench::percentiles(times).p99 / 1000;
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace kova::bench {

// How long `call()` took, in microseconds of the steady clock.
template <class Call>
double micros_of(Call&& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

// The value `per_hundred` per cent of the way up the sorted values (the
// largest past the end); 0 without values.
inline double percentile(std::vector<double> values, std::size_t per_hundred) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[std::min(values.size() - 1, values.size() * per_hundred / 100)];
}

struct Percentiles {
  double p50 = 0;
  double p99 = 0;
};

// The median and the 99th percentile, as `percentile` gives them, sorting once.
inline Percentiles percentiles(std::vector<double> values) {
  if (values.empty()) return {};
  std::ranges::sort(values);
  const auto at = [&](std::size_t per_hundred) {
    return values[std::min(values.size() - 1, values.size() * per_hundred / 100)];
  };
  return {at(50), at(99)};
}

}  // namespace kova::bench
