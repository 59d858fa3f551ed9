// Reads the store makes while it changes work items: the current head of an
// item, whether a record a work item refers to still exists, and the check
// that a work change's version is really stored. They run on the store's
// connection inside its transaction and write nothing.
//
//   std::optional<Work> head = TRY(work_storage::read::read(db, work_id));
//   if (!TRY(work_storage::read::linked(db, reference))) return entity_not_found();
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kova/contracts/ids.h"
#include "kova/contracts/work.h"
#include "kova/work_storage/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::contracts {
struct PreparedEffect;
}

namespace kova::work_storage {

namespace read {

// The item's head; none without a head row. Corrupt for a body that does
// not decode, names another item or revision than its row, or is invalid.
[[nodiscard]] std::expected<std::optional<contracts::work::Work>, StorageError> read(
    sql::Connection& db, const contracts::WorkId& work_id);

// The text a reference names its record by: the identifier's canonical
// text, or a coding checkpoint's key as given.
[[nodiscard]] std::string reference_identity(const contracts::work::WorkRef& reference);

// Whether the record exists in its live form: a task whose current version
// and a note whose projection carry no removal; any other kind while its
// row exists. A coding key is compared exactly.
[[nodiscard]] std::expected<bool, StorageError> linked(sql::Connection& db,
                                                       const contracts::work::WorkRef& reference);

}  // namespace read

namespace materialize {

enum class VerifyError : std::uint8_t {
  Unavailable = 0,
  Corrupt = 3,
  Mismatch = 7,  // the evidence is not this operation's, or its version is not stored
};

struct Verified {
  contracts::work::Projection projection;
  contracts::WorkId work_id;
  std::uint64_t revision = 0;
};

// The evidence's projection when the evidence belongs to the prepared
// effect's operation, matches `effect`, and the version the operation
// wrote at the evidence's revision equals the evidence's item.
[[nodiscard]] std::expected<Verified, VerifyError> verify(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::work::Effect& effect, const contracts::work::Evidence& evidence);

}  // namespace materialize

}  // namespace kova::work_storage
