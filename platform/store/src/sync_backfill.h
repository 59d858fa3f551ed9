// The data step of migration 28: the store's own sync device identity, and
// every current task and note as a first change of this device.
#pragma once

#include <expected>
#include <string>

#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::store {

// Writes the identity: a random version-4 identifier from the system entropy
// source. Recording the existing tasks and notes needs their projection
// readers and the change log, which are not in the store yet: until they
// are, a store holding a current task or a note is `Invalid` here (the
// migration changes nothing).
[[nodiscard]] std::expected<void, sql::StoreFailure> backfill_sync_log(sql::Connection& db);

// A random version-4 identifier in canonical text.
[[nodiscard]] std::string random_uuid_v4();

}  // namespace kova::store
