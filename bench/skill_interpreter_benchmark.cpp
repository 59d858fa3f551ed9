// Speed of the skill script interpreter, counted in engine operations per
// second over loop, string and array scripts, the time of a run that
// reaches the skill profile's 100,000-operation limit, and one web source
// selection over ten results. Targets: at least 5 million operations per
// second (so a run to the limit ends within 20 ms), a selection within 1 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kova/skills/script.h"
#include "kova/skills/web_sources.h"

namespace {

using namespace kova::skills;

constexpr const char* kLoopScript =
    "let total = 0; let i = 0;"
    "while i < 4000 { if i % 3 == 0 { total += i; } else { total -= 1; } i += 1; }"
    "for j in 0..2000 { total += j * 2; }"
    "total";

constexpr const char* kStringScript =
    "let out = \"\"; let words = \"купить хлеб и молоко завтра утром\".split(\" \");"
    "for round in 0..40 {"
    "  for w in words { if w.len() > 2 && !out.contains(w + round) { out += w + round; } }"
    "  if out.len() > 3000 { out = out.sub_string(0, 100).to_upper(); }"
    "}"
    "out.len()";

constexpr const char* kArrayScript =
    "let a = [];"
    "for i in 0..1000 { a.push(i); }"
    "let hits = 0;"
    "for i in 0..1000 { if a[i] % 7 == 0 { hits += 1; } a[i] = a[i] + 1; }"
    "while a.len() > 0 { a.pop(); }"
    "hits";

void run_script(benchmark::State& state, const char* source) {
  script::Engine engine(script::kSkillLimits);
  auto program = engine.compile(source);
  if (!program) {
    state.SkipWithError(program.error().message.c_str());
    return;
  }
  std::uint64_t operations = 0;
  for (auto _ : state) {
    auto value = engine.run(*program, {});
    if (!value) {
      state.SkipWithError(value.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(value);
    operations += engine.operations();
  }
  state.counters["operations"] =
      benchmark::Counter(static_cast<double>(operations), benchmark::Counter::kIsRate);
}

void BM_LoopScript(benchmark::State& state) {
  run_script(state, kLoopScript);
}
BENCHMARK(BM_LoopScript)->Unit(benchmark::kMillisecond);

void BM_StringScript(benchmark::State& state) {
  run_script(state, kStringScript);
}
BENCHMARK(BM_StringScript)->Unit(benchmark::kMillisecond);

void BM_ArrayScript(benchmark::State& state) {
  run_script(state, kArrayScript);
}
BENCHMARK(BM_ArrayScript)->Unit(benchmark::kMillisecond);

// A run stopped by the operation limit, with a progress callback installed
// as the skill runtime installs its meter.
void BM_RunToTheOperationLimit(benchmark::State& state) {
  script::Engine engine(script::kSkillLimits);
  std::uint64_t seen = 0;
  engine.on_progress([&seen](std::uint64_t n) {
    seen = n;
    return true;
  });
  auto program = engine.compile("let n = 0; loop { n += 1; }");
  for (auto _ : state) {
    auto value = engine.run(*program, {});
    benchmark::DoNotOptimize(value);
  }
  benchmark::DoNotOptimize(seen);
  state.counters["operations"] = benchmark::Counter(static_cast<double>(engine.operations()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RunToTheOperationLimit)->Unit(benchmark::kMillisecond);

void BM_SelectTenResults(benchmark::State& state) {
  const std::vector<std::string> hosts = {"ru.wikipedia.org",    "habr.com",    "ru.wikipedia.org",
                                          "stackoverflow.com",   "habr.com",    "docs.python.org",
                                          "github.com",          "example.org", "github.com",
                                          "news.ycombinator.com"};
  for (auto _ : state) benchmark::DoNotOptimize(web_sources::select(hosts));
}
BENCHMARK(BM_SelectTenResults)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
