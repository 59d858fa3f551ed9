// The data step of migration 28: the store's own sync device identity, and
// every current task and note as a first change of this device.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "kova/base/random.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::store {

// Fills the bytes from an entropy source; false when the source fails.
using EntropySource = bool (*)(std::span<std::uint8_t>) noexcept;

// Writes the identity, a random version-4 identifier from the system entropy
// source, then records the current version of every task (first) and every
// note as a first change of this device: no bases, the value of its
// projection, deleted when its operation's evidence removed the record, and
// the identifier of version 5 named by the operation identifier's 16 bytes in
// the identity's namespace. Each enters the outbox and becomes its record's
// only head. A projection that does not read, or an operation identifier
// that is not canonical text, is `Invalid`; a change the log refuses fails as
// the log reports (a value over the limit is `Stale`). A failed entropy
// source is `Unavailable`, before anything is written: the migration rolls
// back and the store keeps its version (there is no weaker fallback).
[[nodiscard]] std::expected<void, sql::StoreFailure> backfill_sync_log(
    sql::Connection& db, EntropySource entropy = &base::try_fill_random);

// A random version-4 identifier in canonical text; `Unavailable` when the
// entropy source fails.
[[nodiscard]] std::expected<std::string, sql::StoreFailure> random_uuid_v4(
    EntropySource entropy = &base::try_fill_random);

}  // namespace kova::store
