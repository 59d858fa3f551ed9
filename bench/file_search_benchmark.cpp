// The file search on a real tree of exactly 20,000 entries (100 folders of
// 199 files each, every name missing the query, so the search counts every
// entry and stops at the last): the search beside a plain std::filesystem
// walk of the same tree that reads each entry's own kind, in turns within
// one run. Target: the counter ratio_to_walk (search time over walk time,
// medians of the turns) at most 1.5.
//
// The smoke run (bench_smoke.h) uses 4 folders of 9 files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench_smoke.h"
#include "bench_timing.h"
#include "kova/place_file_move/file_search.h"
#include "kova/testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  kova::testkit::TempDir dir;
  std::uint64_t entries = 0;

  Tree() {
    const int folders = kova::bench::sized(100, 4);
    const int files = kova::bench::sized(199, 9);
    for (int f = 0; f < folders; ++f) {
      const fs::path folder = dir.path() / ("Папка " + std::to_string(f));
      fs::create_directory(folder);
      ++entries;
      for (int i = 0; i < files; ++i) {
        std::ofstream(folder / ("Документ_" + std::to_string(i) + ".txt")) << "x";
        ++entries;
      }
    }
  }
};

const Tree& tree() {
  static const Tree made;
  return made;
}

std::uint64_t plain_walk(const fs::path& root) {
  std::uint64_t regular = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) throw std::runtime_error("walk");
    if (it->symlink_status(error).type() == fs::file_type::regular) ++regular;
  }
  return regular;
}

std::uint64_t search(const fs::path& root) {
  auto found = kova::place_file_move::search_filesystem(root.string(), "zzz-нет-такого");
  if (!found) throw std::runtime_error("search");
  return found->visited;
}

void BM_SearchBesideWalk(benchmark::State& state) {
  const Tree& made = tree();
  std::vector<double> searches;
  std::vector<double> walks;
  for (auto _ : state) {
    std::uint64_t visited = 0;
    std::uint64_t regular = 0;
    searches.push_back(kova::bench::micros_of([&] { visited = search(made.dir.path()); }));
    walks.push_back(kova::bench::micros_of([&] { regular = plain_walk(made.dir.path()); }));
    benchmark::DoNotOptimize(visited);
    benchmark::DoNotOptimize(regular);
    if (visited != made.entries) throw std::runtime_error("the search did not count every entry");
  }
  const double search_ms = kova::bench::percentile(searches, 50) / 1000;
  const double walk_ms = kova::bench::percentile(walks, 50) / 1000;
  state.counters["entries"] = static_cast<double>(made.entries);
  state.counters["search_ms"] = search_ms;
  state.counters["walk_ms"] = walk_ms;
  state.counters["ratio_to_walk"] = walk_ms > 0 ? search_ms / walk_ms : 0;
}
BENCHMARK(BM_SearchBesideWalk)
    ->Iterations(kova::bench::sized<benchmark::IterationCount>(30, 2))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
