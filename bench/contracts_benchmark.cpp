// Costs of the shared value rules on the hot paths: request bindings (every
// status read), timestamp text (every contract record) and scalar counting
// (every validated text).
#include <benchmark/benchmark.h>

#include <string>

#include "kova/base/utf8.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/text.h"
#include "kova/contracts/timestamp.h"

namespace {

using namespace kova::contracts;

void BM_CreateTaskBinding(benchmark::State& state) {
  const Uuid intent = Uuid::new_v4();
  const CivilDate day = *CivilDate::from_ymd(2025, 3, 1);
  // 1740821400 is 2025-03-01T09:30:00Z, so the planned instant falls on `day`. Both results are
  // dereferenced unchecked, so these literals must stay values their factories accept.
  const Timestamp planned = *Timestamp::from_parts(1740821400, 120'000'000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        RequestBinding::for_create_task(intent, day, "Купить хлеб на завтра", planned, planned));
  }
}
BENCHMARK(BM_CreateTaskBinding);

void BM_ParseTimestampRelaxed(benchmark::State& state) {
  for (auto _ : state) {
    // The +03:00 offset makes this instant 06:30:00.120 UTC, so the input carries both a fraction
    // and a non-zero offset.
    benchmark::DoNotOptimize(parse_rfc3339_timestamp("2025-03-01T09:30:00.120+03:00"));
  }
}
BENCHMARK(BM_ParseTimestampRelaxed);

void BM_FormatTimestampAutomatic(benchmark::State& state) {
  const Timestamp t = *Timestamp::from_parts(1740821400, 120'000'000);
  std::string out;
  for (auto _ : state) {
    // The string is shared by all iterations: clearing it stops the text from piling up, while its
    // buffer stays for reuse.
    out.clear();
    append_timestamp(out, t, TimestampForm::Automatic);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FormatTimestampAutomatic);

void BM_CountScalarsCyrillic(benchmark::State& state) {
  // Whole 21-byte phrases (12 scalars) are added until the argument is reached, so no character is
  // cut: 64 gives four phrases, 84 bytes; 65536 gives 3121, 65541 bytes.
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += "привет, мир ";
  for (auto _ : state) {
    benchmark::DoNotOptimize(kova::base::utf8::count(text));
  }
  // Throughput uses the text's real size, so the smaller case counts 84 bytes per iteration, not
  // 64.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CountScalarsCyrillic)->Arg(64)->Arg(65536);

void BM_TaskTitleRule(benchmark::State& state) {
  const std::string title = "Купить хлеб и молоко на завтра";
  for (auto _ : state) {
    benchmark::DoNotOptimize(canonical_task_title(title));
  }
}
BENCHMARK(BM_TaskTitleRule);

}  // namespace

BENCHMARK_MAIN();
