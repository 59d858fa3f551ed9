// The file discovery index on a store file with one scope of 10,000 and of
// 100,000 entries:
//
// - relevance: a five-letter search, first page in relevance order, p50 and
//   p99 per call. Target: p50 under 50 ms at 100,000 entries and within 3
//   times of that at 10,000 (the counter ratio_to_10k on the 100k run).
// - short: a two-letter search (too short for the trigram prefilter, so every
//   name is tested), at each size alone, and on both sizes in alternating
//   turns with what the searches leave resident (private and file-backed).
//   Target: within 12 times from 10,000 to 100,000 entries (ratio_p50).
// - publish: replacing the scope with its entries through publish, beside
//   bare inserts of the same rows (already lower-cased) and the same
//   full-text fill in one transaction, in turns. Target: within 2 times.
//
// - index: names-only indexing of a real tree of 100,000 files in 100
//   folders (the walk, its checks and the publication), beside a plain walk
//   of the same tree that reads each item's link metadata and keeps the same
//   records, in turns. Target: within 3 times (ratio_p50).
//
// The smoke run (bench_smoke.h) uses 200 entries.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_smoke.h"
#include "bench_timing.h"
#include "kova/contracts/discovery.h"
#include "kova/core/text.h"
#include "kova/files_storage/discovery.h"
#include "kova/node_discovery/discovery.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/testkit/temp_dir.h"

namespace {

using namespace kova;
namespace fs = kova::files_storage;
namespace d = kova::contracts::discovery;

template <class T, class E>
T must(std::expected<T, E>&& result, const char* what) {
  if (!result) throw std::runtime_error(what);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

constexpr std::string_view kScope = "/home/user/Документы";

// 400 made-up words; every name holds one, so a five-letter search finds
// about a quarter of a percent of the entries.
std::vector<std::string> words() {
  std::mt19937 random(7);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::vector<std::string> out;
  for (int i = 0; i < 400; ++i) {
    std::string word;
    for (int j = 0; j < 7; ++j) word += letters[random() % letters.size()];
    out.push_back(word);
  }
  return out;
}

std::vector<fs::DiscoveryEntry> entries_of(std::size_t count) {
  const std::vector<std::string> vocabulary = words();
  std::mt19937 random(11);
  std::vector<fs::DiscoveryEntry> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string folder = "f" + std::to_string(i % 97);
    std::string name = (i % 3 == 0 ? "Отчёт " : "Report ") + vocabulary[random() % 400] + " " +
                       std::to_string(i) + (i % 2 == 0 ? ".pdf" : ".txt");
    out.push_back({.path = std::string(kScope) + "/" + folder + "/" + name,
                   .name = name,
                   .body = "",
                   .size = random() % 1'000'000,
                   .modified_ms = 1'700'000'000'000 + static_cast<std::int64_t>(random() % 10'000'000),
                   .truncated = false,
                   .kind = fs::EntryKind::File});
  }
  return out;
}

struct Indexed {
  testkit::TempDir dir;
  std::unique_ptr<store::SqliteStore> store;
  std::vector<fs::DiscoveryEntry> entries;
  std::uint64_t revision = 0;
};

fs::DiscoveryPublication publication_of(const Indexed& indexed) {
  return {.path = std::string(kScope),
          .revision = indexed.revision,
          .indexed_at_ms = 1,
          .entries = indexed.entries.size(),
          .skipped = 0,
          .content = false,
          .incomplete = false};
}

// One store per size, filled once.
Indexed& indexed(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<Indexed>> made;
  auto& slot = made[count];
  if (slot) return *slot;
  slot = std::make_unique<Indexed>();
  slot->store = std::make_unique<store::SqliteStore>(
      must(store::admission::open(slot->dir.file("kova.sqlite3")), "open"));
  slot->entries = entries_of(count);
  slot->revision = slot->store->with_connection(
      [](sql::Connection& db) { return must(fs::scope::register_scope(db, kScope, false), "register"); });
  if (!must(slot->store->discovery_publish(publication_of(*slot), slot->entries), "publish")) {
    throw std::runtime_error("stale publication");
  }
  return *slot;
}

std::size_t sized_count(benchmark::State& state) {
  return bench::sized<std::size_t>(static_cast<std::size_t>(state.range(0)), 200);
}

using bench::micros_of;
using bench::percentile;

d::Query query_of(std::string text) {
  return {.modified_from = std::nullopt,
          .modified_to = std::nullopt,
          .min_size = std::nullopt,
          .max_size = std::nullopt,
          .text = std::move(text),
          .extension = std::nullopt,
          .folder = std::nullopt,
          .cursor = std::nullopt,
          .include_body = false,
          .order = d::DiscoveryOrder::Relevance,
          .kind = d::DiscoveryKind::Any};
}

std::vector<double> search_times(benchmark::State& state, Indexed& index, const d::Query& query) {
  std::vector<double> times;
  for (auto _ : state) {
    times.push_back(micros_of([&] {
      index.store->with_connection([&](sql::Connection& db) {
        benchmark::DoNotOptimize(must(fs::search::search_within(db, query, std::nullopt), "search"));
      });
    }));
  }
  return times;
}

// The p50 of the five-letter search at 10,000 entries, for the 100k run's ratio.
double g_p50_10k = 0;

void BM_RelevanceSearch(benchmark::State& state) {
  Indexed& index = indexed(sized_count(state));
  const std::string word = words()[5].substr(0, 5);
  const std::vector<double> times = search_times(state, index, query_of(word));
  const double p50 = percentile(times, 50);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = percentile(times, 99);
  if (state.range(0) == 10'000) g_p50_10k = p50;
  if (state.range(0) == 100'000 && g_p50_10k > 0) state.counters["ratio_to_10k"] = p50 / g_p50_10k;
}

void BM_ShortSearch(benchmark::State& state) {
  Indexed& index = indexed(sized_count(state));
  const std::vector<double> times = search_times(state, index, query_of("rt"));
  state.counters["p50_us"] = percentile(times, 50);
  state.counters["p99_us"] = percentile(times, 99);
}

// A field of /proc/self/status in KiB; -1 when it is not there.
long discovery_status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.size() > field.size() && line.starts_with(field) && line[field.size()] == ':') {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

// The two-letter search on 10,000 and on 100,000 entries in alternating
// turns: ratio_p50 is the second's median over the first's (target: at most
// 12). Beside them, what the searches left resident in the process: private
// (anonymous: heap, SQLite's page cache) and file-backed (mapped pages of
// the store files, shared with the system's file cache and reclaimable), in
// KiB over what the process held before its first search. Run alone
// (--benchmark_filter) for memory figures of its own.
void BM_ShortSearchGrowth(benchmark::State& state) {
  Indexed& small = indexed(bench::sized<std::size_t>(10'000, 20));
  Indexed& large = indexed(bench::sized<std::size_t>(100'000, 200));
  const d::Query query = query_of("rt");
  const long anon_before = discovery_status_kib("RssAnon");
  const long file_before = discovery_status_kib("RssFile");
  const auto search_once = [&](Indexed& index) {
    return micros_of([&] {
      index.store->with_connection([&](sql::Connection& db) {
        benchmark::DoNotOptimize(
            must(fs::search::search_within(db, query, std::nullopt), "search"));
      });
    });
  };
  std::vector<double> small_times;
  std::vector<double> large_times;
  bool small_first = true;
  for (auto _ : state) {
    if (small_first) {
      small_times.push_back(search_once(small));
      large_times.push_back(search_once(large));
    } else {
      large_times.push_back(search_once(large));
      small_times.push_back(search_once(small));
    }
    small_first = !small_first;
  }
  const double small_p50 = percentile(small_times, 50);
  const double large_p50 = percentile(large_times, 50);
  state.counters["p50_10k_us"] = small_p50;
  state.counters["p50_100k_us"] = large_p50;
  if (small_p50 > 0) state.counters["ratio_p50"] = large_p50 / small_p50;
  state.counters["private_kib"] =
      static_cast<double>(discovery_status_kib("RssAnon") - anon_before);
  state.counters["file_kib"] = static_cast<double>(discovery_status_kib("RssFile") - file_before);
}

// The same rows and full-text fill as a publication, without its checks and
// lower-casing.
void bare_insert(sql::Connection& db, const std::vector<fs::DiscoveryEntry>& entries,
                 const std::vector<std::string>& lower_names) {
  auto transaction = must(sql::Transaction::begin(db, sql::TransactionKind::Immediate), "begin");
  for (const char* text :
       {"DELETE FROM discovery_fts WHERE scope=?", "DELETE FROM discovery_entries WHERE scope=?"}) {
    auto statement = must(db.prepare_cached(text), "prepare");
    must(statement->bind(kScope), "bind");
    must(statement->execute(), "delete");
  }
  auto insert = must(
      db.prepare_cached("INSERT INTO discovery_entries VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)"),
      "prepare");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const fs::DiscoveryEntry& e = entries[i];
    must(insert->bind(kScope, e.path, e.name, "file", e.size, e.modified_ms, e.body, lower_names[i],
                      "", false),
         "bind");
    must(insert->execute(), "insert");
  }
  auto fill = must(db.prepare_cached("INSERT INTO discovery_fts(rowid,scope,path,name,body) SELECT "
                                     "rowid,scope,path,search_name,search_body FROM "
                                     "discovery_entries WHERE scope=?"),
                   "prepare");
  must(fill->bind(kScope), "bind");
  must(fill->execute(), "fill");
  must(transaction.commit(), "commit");
}

void BM_Publish(benchmark::State& state) {
  Indexed& index = indexed(sized_count(state));
  std::vector<std::string> lower_names;
  for (const auto& e : index.entries) lower_names.push_back(core::to_lower(e.name));
  std::vector<double> publish;
  std::vector<double> bare;
  for (auto _ : state) {
    publish.push_back(micros_of([&] {
      if (!must(index.store->discovery_publish(publication_of(index), index.entries), "publish")) {
        throw std::runtime_error("stale publication");
      }
    }));
    bare.push_back(micros_of([&] {
      index.store->with_connection(
          [&](sql::Connection& db) { bare_insert(db, index.entries, lower_names); });
    }));
  }
  state.counters["publish_p50_ms"] = percentile(publish, 50) / 1000;
  state.counters["bare_p50_ms"] = percentile(bare, 50) / 1000;
  if (percentile(bare, 50) > 0) {
    state.counters["ratio_p50"] = percentile(publish, 50) / percentile(bare, 50);
  }
}

// A tree of `count` empty files in 100 folders, made once per size.
struct Tree {
  testkit::TempDir dir;
  std::filesystem::path root;
  std::unique_ptr<store::SqliteStore> store;
};

Tree& tree(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<Tree>> made;
  auto& slot = made[count];
  if (slot) return *slot;
  slot = std::make_unique<Tree>();
  slot->root = std::filesystem::canonical(slot->dir.path()) / "tree";
  for (std::size_t i = 0; i < count; ++i) {
    const std::filesystem::path folder = slot->root / ("f" + std::to_string(i % 100));
    if (i < 100) std::filesystem::create_directories(folder);
    const int fd = ::open((folder / ("Отчёт " + std::to_string(i) + ".txt")).c_str(),
                          O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("create");
    ::close(fd);
  }
  slot->store = std::make_unique<store::SqliteStore>(
      must(store::admission::open(slot->dir.file("kova.sqlite3")), "open"));
  return *slot;
}

// The walk without the index: every folder listed depth first, every item's
// link metadata read and kept as the record the index would publish.
std::vector<fs::DiscoveryEntry> plain_walk(const std::filesystem::path& root) {
  std::vector<fs::DiscoveryEntry> out;
  std::vector<std::filesystem::path> stack{root};
  while (!stack.empty()) {
    const std::filesystem::path folder = std::move(stack.back());
    stack.pop_back();
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
      struct stat st {};
      if (::lstat(item.path().c_str(), &st) != 0) continue;
      const bool is_folder = S_ISDIR(st.st_mode);
      if (is_folder) stack.push_back(item.path());
      out.push_back({.path = item.path().string(),
                     .name = item.path().filename().string(),
                     .body = "",
                     .size = static_cast<std::uint64_t>(st.st_size),
                     .modified_ms = st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1'000'000,
                     .truncated = false,
                     .kind = is_folder ? fs::EntryKind::Folder : fs::EntryKind::File});
    }
  }
  return out;
}

void BM_IndexNamesOnly(benchmark::State& state) {
  Tree& files = tree(sized_count(state));
  const std::atomic<bool> running{false};
  std::vector<double> indexing;
  std::vector<double> walking;
  for (auto _ : state) {
    indexing.push_back(micros_of([&] {
      auto scope =
          kova::node_discovery::cancellation::index(*files.store, {files.root, false}, running);
      if (!scope) throw std::runtime_error("index");
      benchmark::DoNotOptimize(scope);
    }));
    walking.push_back(micros_of([&] { benchmark::DoNotOptimize(plain_walk(files.root)); }));
  }
  state.counters["index_p50_ms"] = percentile(indexing, 50) / 1000;
  state.counters["walk_p50_ms"] = percentile(walking, 50) / 1000;
  if (percentile(walking, 50) > 0) {
    state.counters["ratio_p50"] = percentile(indexing, 50) / percentile(walking, 50);
  }
}

BENCHMARK(BM_RelevanceSearch)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(bench::sized<benchmark::IterationCount>(200, 2))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShortSearch)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(bench::sized<benchmark::IterationCount>(50, 2))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShortSearchGrowth)
    ->Iterations(bench::sized<benchmark::IterationCount>(40, 2))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Publish)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(bench::sized<benchmark::IterationCount>(5, 1))
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_IndexNamesOnly)
    ->Arg(100'000)
    ->Iterations(bench::sized<benchmark::IterationCount>(5, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
