// Writing the episode effects inside the store's executor transaction:
// remember, update (a compare-and-set on the operation that last wrote the
// row), delete (which also forgets the episode in the association graph)
// and import (create, replace or remove under the synchronised identifier).
// Nothing here begins or ends a transaction; on a failure the executor
// rolls back, index entries and graph removals included.
//
//   auto evidence = materialize(db, prepared, effect, evidence_id, now);
#pragma once

#include <expected>
#include <variant>

#include "kova/contracts/error.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::memory_storage {

using sql::Connection;
using sql::StoreFailure;

// Why an episode effect was not written.
using Refusal = std::variant<contracts::OperationError, StoreFailure>;

// The evidence of the written effect, or the refusal: a note effect, a
// prepared record that disagrees with the catalogue or the effect, and a
// stored episode remembered before it happened are effectMismatch; the
// aggregate's refusals their codes; a lost compare-and-set, or an import
// whose expected operation is not the stored one, versionConflict
// (recoverable); a delete that removes nothing entityNotFound.
[[nodiscard]] std::expected<contracts::knowledge_memory::Evidence, Refusal> materialize(
    Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::knowledge_memory::Effect& effect, const contracts::EvidenceId& evidence_id,
    contracts::Timestamp observed_at);

}  // namespace kova::memory_storage
