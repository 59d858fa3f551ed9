// Shared helpers of the host-effects tests: a data folder named by the
// environment for the length of a test, and a store opened as the daemon
// opens it. Fixed times and the day-task creation planned the way the node
// plans it are the node host's test kit (kova/node_host/testing).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host_test_support.h"
#include "kova/contracts/day.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/planning_context.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_host/system_runtime.h"
#include "kova/node_host/testing/day_creation.h"
#include "kova/os/native/executor.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/store/admission.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/types/origin.h"

namespace kova::node_host::testing {

// A native adapter that answers every request as done and keeps the payload
// kind of each request it was handed, in order.
class RecordingAdapter final : public os::native::NativeAdapter {
 public:
  std::expected<os::native::NativeOutcome, os::native::Unsupported> execute(
      const os::native::NativeRequest& request) override {
    requests.push_back(request.payload.index());
    return os::native::NativeOutcome{request.operation_id, os::native::NativeStatus::Done, {}};
  }
  std::vector<std::size_t> requests;
};

// Points KOVA_DESKTOP_DATA_DIR at `folder` and puts the old value back.
class ScopedDataDir {
 public:
  explicit ScopedDataDir(const std::filesystem::path& folder) {
    if (const char* old = ::getenv(kName)) old_ = old;
    ::setenv(kName, folder.c_str(), 1);
  }
  ScopedDataDir(const ScopedDataDir&) = delete;
  ScopedDataDir& operator=(const ScopedDataDir&) = delete;
  ~ScopedDataDir() {
    if (old_) {
      ::setenv(kName, old_->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }

 private:
  static constexpr const char* kName = "KOVA_DESKTOP_DATA_DIR";
  std::optional<std::string> old_;
};

// 09:00:05, before the claim that seed_claimed stores at 09:00:12: a wall
// clock that reads behind what an earlier run wrote. The journal refuses an
// end dated before the claim, so recovery on this clock cannot end the
// operation.
inline contracts::Timestamp before_the_claim() noexcept {
  return at(5);
}

// The lines of the diagnostics log in `data_dir`, each from its "event" on
// (the time stamp left out).
inline std::vector<std::string> diag_lines(const std::filesystem::path& data_dir) {
  std::vector<std::string> lines;
  std::istringstream log(read_text(data_dir / "diag" / "events.jsonl"));
  for (std::string line; std::getline(log, line);) {
    const std::size_t event = line.find("\"event\"");
    lines.push_back(event == std::string::npos ? line : line.substr(event));
  }
  return lines;
}

// A fresh store file, opened as the daemon opens it, with this build's
// domains installed and the engine's runtime on a fixed clock.
class HostStoreTest : public ::testing::Test {
 protected:
  static contracts::Timestamp now() noexcept { return at(10); }

  void SetUp() override {
    (void)host_core::services();
    auto opened = store::testing::open_new_store(dir_.file("kova.sqlite3"));
    ASSERT_TRUE(opened.has_value());
    store_.emplace(std::move(*opened));
  }

  // The first column of each row `query` reads from the store, as text.
  std::vector<std::string> texts(const char* query) {
    return store_->with_connection([query](sql::Connection& db) {
      std::vector<std::string> rows;
      auto statement = db.prepare(query);
      EXPECT_TRUE(statement.has_value());
      if (!statement) return rows;
      while (true) {
        auto step = statement->step();
        EXPECT_TRUE(step.has_value());
        if (!step || !*step) break;
        rows.push_back(statement->column_text(0).value());
      }
      return rows;
    });
  }

  TempFolder dir_;
  std::optional<store::SqliteStore> store_;
  HostEngineRuntime runtime_{&HostStoreTest::now};
};

}  // namespace kova::node_host::testing
