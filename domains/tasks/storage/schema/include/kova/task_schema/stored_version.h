// One stored task version, read by task and revision: what the checks of
// the strict day proofs and the conversion of the legacy proofs both hold a
// journal row against. It sits below the store so that the conversion steps
// of the migrations read it the same way the store's own checks do.
//
//   StoredTaskVersion version = TRY(read_task_version(db, proof.task));
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "kova/contracts/day.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}  // namespace kova::sql

namespace kova::task_schema {

// The largest revision the task tables hold (2^53 - 1).
inline constexpr std::uint64_t kMaxStoredRevision = 9007199254740991;

// One stored version, as the table holds it.
struct StoredTaskVersion {
  std::string operation_id;  // the column text, not parsed
  contracts::day::TaskProjection projection;
  std::uint64_t day_revision = 0;
  friend bool operator==(const StoredTaskVersion&, const StoredTaskVersion&) = default;
};

// The version named by the projection's task and revision. The callers
// expect it to exist: a missing version is `Invalid`, not nothing. A
// negative day revision is `Unavailable`, a day revision above
// kMaxStoredRevision or a projection that does not parse `Invalid`; the
// stored projection is returned as it is, comparing it with `named` is the
// caller's business.
[[nodiscard]] std::expected<StoredTaskVersion, sql::StoreFailure> read_task_version(
    sql::Connection& db, const contracts::day::TaskProjection& named);

}  // namespace kova::task_schema
