// A daemon's store that already holds many ended day-task operations, for the
// benchmarks that start the real `kovad` on one: operation `seed` lives its
// whole life through the journal and the tasks module's day route, as the
// engine drives it (bench::DayLifecycle), on day seed / 25 after 2021-01-01.
// A store is filled once into a folder under the system's temporary folder
// that later runs (and the other benchmarks asking for the same size) reuse,
// and filled again when the schema version moved on; each run takes a fresh
// copy. The smoke run's store goes with the process.
//
//   const kova::bench::SeededStore& store = kova::bench::seeded_store(10'000);
//   kova::bench::Folder folder = store.copy();   // folder->path() / kSeededStoreFile
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench_folder.h"
#include "bench_smoke.h"
#include "day_lifecycle.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/testing/kit.h"
#include "kova/sql/connection.h"
#include "kova/store/admission.h"
#include "kova/store/migration.h"
#include "kova/store/sqlite_store.h"
#include "kova/tasks_module/module.h"

namespace kova::bench {

inline constexpr std::string_view kSeededStoreFile = "kova.sqlite3";  // the daemon's store
inline constexpr std::uint32_t kSeededTasksPerDay = 25;

// Operation `seed` happens on day seed / 25 after 2021-01-01, ten seconds
// after the one before it on that day; `step` seconds into its life.
[[nodiscard]] inline contracts::Timestamp seeded_moment(std::uint32_t seed, std::int64_t step) {
  static const contracts::Timestamp t0 = engine::testing::at("2021-01-01T08:00:00Z");
  const std::int64_t day = seed / kSeededTasksPerDay;
  const std::int64_t slot = seed % kSeededTasksPerDay;
  return *contracts::Timestamp::from_parts(t0.seconds() + day * 86'400 + slot * 10 + step, 0);
}

class SeededStore {
 public:
  explicit SeededStore(std::uint32_t operations) {
    namespace fs = std::filesystem;
    if (smoke_run()) {
      temporary_ = fresh_folder();
      folder_ = temporary_->path();
    } else {
      folder_ =
          fs::temp_directory_path() / ("kova-startup-bench-seed-" + std::to_string(operations));
      std::ifstream marker(folder_ / "seeded");
      std::string stamp;
      if (std::getline(marker, stamp) && stamp == stamp_of(operations)) return;
      std::error_code error;
      fs::remove_all(folder_, error);
      fs::create_directories(folder_);
    }
    seed(operations);
    std::ofstream(folder_ / "seeded") << stamp_of(operations) << "\n";
  }
  SeededStore(const SeededStore&) = delete;
  SeededStore& operator=(const SeededStore&) = delete;

  // A fresh data folder holding a copy of the store.
  [[nodiscard]] Folder copy() const {
    Folder folder = fresh_folder();
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      if (entry.path().filename().string().starts_with(kSeededStoreFile)) {
        std::filesystem::copy_file(entry.path(), folder->path() / entry.path().filename());
      }
    }
    return folder;
  }

 private:
  // What a kept store was filled for: its size and the schema version.
  static std::string stamp_of(std::uint32_t operations) {
    return std::to_string(operations) + " operations, schema " +
           std::to_string(store::kLatestVersion);
  }

  void seed(std::uint32_t operations) {
    static const DayLifecycle lifecycle{0x5c, seeded_moment};
    // The tasks module's route writes the day effects.
    static core::DomainRegistry domains;
    static const bool routed = domains.add(tasks_module::module());
    if (!routed) throw std::runtime_error("day route");
    const auto start = std::chrono::steady_clock::now();
    {
      auto opened = store::admission::open((folder_ / kSeededStoreFile).string());
      if (!opened) throw std::runtime_error("open");
      store::SqliteStore journal = opened->with_effect_routes(domains);
      // Filling is not what is measured: the rows are the same without the
      // wait for the disk after every commit.
      journal.with_connection([](sql::Connection& db) {
        must(db.execute_batch("PRAGMA synchronous = OFF;"), "synchronous");
      });
      for (std::uint32_t seed = 1; seed <= operations; ++seed) lifecycle.run(journal, seed);
    }  // the store closes here: its file is whole before it is copied
    std::fprintf(stderr, "seeded %u operations in %.1f s into %s\n", operations,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                 folder_.c_str());
  }

  Folder temporary_;  // a smoke run's store, not kept
  std::filesystem::path folder_;
};

// The store of `operations` operations, filled (or found) once per process.
[[nodiscard]] inline const SeededStore& seeded_store(std::uint32_t operations) {
  static std::map<std::uint32_t, std::unique_ptr<SeededStore>> stores;
  auto& slot = stores[operations];
  if (!slot) slot = std::make_unique<SeededStore>(operations);
  return *slot;
}

}  // namespace kova::bench
