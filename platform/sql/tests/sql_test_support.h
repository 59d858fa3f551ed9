// Helpers for the tests of kova_sql: temporary folders, unwrapping results,
// and a VFS that fails reads, writes or syncs on demand.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kova/sql/connection.h"
#include "kova/sql/error.h"
#include "kova/sql/statement.h"
#include "kova/testkit/temp_dir.h"

namespace kova::sql::testing {

using TempDir = kova::testkit::TempDir;

inline std::string describe(const SqlError& e) {
  return "SqlError kind " + std::to_string(static_cast<int>(e.kind)) + " code " +
         std::to_string(e.code) + ": " + e.message;
}
inline std::string describe(StoreFailure f) {
  return std::string(name(f));
}

// The value of a result that a test's setup needs; a failure throws, which
// the test reports as failed.
template <class T, class E>
T must(std::expected<T, E>&& result, std::string_view what = "setup") {
  if (!result) throw std::runtime_error(std::string(what) + " failed: " + describe(result.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Runs a fixed SQL batch that must succeed.
inline void exec(Connection& db, std::string_view sql) {
  must(db.execute_batch(sql), sql);
}

// The failure of a result that must fail; success throws.
template <class T, class E>
E must_fail(std::expected<T, E>&& result, std::string_view what = "step") {
  if (result) throw std::runtime_error(std::string(what) + " succeeded unexpectedly");
  return std::move(result).error();
}

// The single integer that `sql` selects.
inline std::int64_t query_int(Connection& db, std::string_view sql) {
  Statement s = must(db.prepare(sql), sql);
  must(s.step_row(), sql);
  return must(s.column_int64(0), sql);
}

// Faults that the VFS named kFaultyVfs injects into every file it opened.
struct Faults {
  std::atomic<bool> reads{false};
  std::atomic<bool> writes{false};
  std::atomic<bool> syncs{false};
};
inline constexpr std::string_view kFaultyVfs = "kova-test-faulty";
// Registers the VFS (once) and gives its fault switches.
Faults& faulty_vfs();

}  // namespace kova::sql::testing
