// The store's writes on a disk that keeps refusing them: every failed
// commit goes to the diagnostics log with its error, and once
// kFailingAfter commits in a row were refused by the disk the owner says so
// on standard error, once, and each reply that stored nothing leads with
// kDiskTakesNoWritesLine until a commit succeeds again. Reads go on.
//
//   store_writes::watch(store, data_dir);          // by the owner, at start
//   store_writes::name_failing_disk(view);         // on each reply shown
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "kova/store/sqlite_store.h"
#include "kova/wire/view.h"

namespace kova::node_host::store_writes {

// The refused commits in a row from which the disk is said to take no writes.
inline constexpr std::uint32_t kFailingAfter = 3;

inline constexpr std::string_view kDiskTakesNoWritesLine = "Диск не принимает записи.";

// Watches the commits of `store`'s connection, logging to the diagnostics
// log of `data_dir` (where it still takes writes).
void watch(const store::SqliteStore& store, const std::filesystem::path& data_dir);

// Whether the disk refused the last kFailingAfter commits or more.
[[nodiscard]] bool failing() noexcept;

// While failing(): a reply whose line says nothing was stored (failed) or
// that it may not have been (unknown) leads with kDiskTakesNoWritesLine.
void name_failing_disk(wire::NodeView& view);

}  // namespace kova::node_host::store_writes
