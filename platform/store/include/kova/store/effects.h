// The routing of store-local effects to the domain storage that writes and
// checks them.
//
// The store executes and verifies only the effects that change its own
// tables: those of the domains whose module says they are store-local (day
// tasks, knowledge notes and memory episodes, projects, communications,
// automation drafts and work changes). It does not know those tables; each
// domain's module carries its materialise and verify functions, and the
// store dispatches by the effect's domain. A domain with nothing registered,
// and every other domain (calendar, web, phone, social, ...), is refused:
// such an effect is never written by the store.
//
//   SqliteStore store = TRY(admission::open(path));   // routes by the process's registry
//   core::DomainRegistry test_domains;                // or by a registry of its own
//   test_domains.add(probe_module);                   // .store_route = &probe_route
//   SqliteStore probe = store.with_effect_routes(test_domains);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/envelope.h"
#include "kova/contracts/error.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/engine/ports.h"
#include "kova/sql/error.h"

namespace kova::sql {
class Connection;
}

namespace kova::core {
class DomainRegistry;
}

namespace kova::store {

// Why a materialiser did not observe its effect: the domain's own refusal
// (the operation fails with exactly that error), or a store failure, which
// the executor translates.
struct MaterialiseRefusal {
  std::variant<contracts::OperationError, sql::StoreFailure> v;
  friend bool operator==(const MaterialiseRefusal&, const MaterialiseRefusal&) = default;
};

// Writes the effect's domain rows inside the executor's open transaction and
// gives the evidence of what it wrote: `evidence_id` and `now` are the
// evidence's identifier and observation time. It neither begins nor ends a
// transaction.
using EffectMaterialiser = std::expected<contracts::Evidence, MaterialiseRefusal> (*)(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::EvidenceId& evidence_id, contracts::Timestamp now);

// Reads the domain rows back and gives the verified state the evidence
// claims (projection, observed entity, receipt verification). It only
// reads, outside any transaction.
using EffectChecker = std::expected<engine::VerifiedEffect, sql::StoreFailure> (*)(
    sql::Connection& db, const contracts::PreparedEffect& prepared,
    const contracts::Evidence& evidence);

struct EffectRoute {
  EffectMaterialiser materialise = nullptr;
  EffectChecker verify = nullptr;
};

// A domain's check of the rows one operation wrote: run each time the
// journal reads a record whose evidence is of the domain, and at start-up;
// a failure refuses the record.
using JournalRowCheck = std::expected<void, sql::StoreFailure> (*)(
    sql::Connection& db, const engine::JournalRecord& record);
// While the start-up journal walk runs a JournalRowCheck on `record`: the
// evidence text of its row, which the walk read as the writer's own text of
// the record's evidence; none otherwise, and for any other record.
[[nodiscard]] std::optional<std::string_view> walked_evidence_text(
    const engine::JournalRecord& record) noexcept;

// A domain's check of its tables at start-up; a failure refuses the file.
// It is part of the pass that also reads every journal record and runs the
// domain's check of the rows each operation wrote, and the file is admitted
// only when both pass, so it need not prove again what that check proved.
using TableCheck = std::expected<void, sql::StoreFailure> (*)(sql::Connection& db);
// A domain's check of its data as the store's migration numbered `version`
// leaves it (0: a store of the legacy wave-one form being adopted), run
// inside the migration run after that migration and on a store that
// stopped at it; a failure refuses the file, nothing of the run remaining.
using MigrationDataCheck = std::expected<void, sql::StoreFailure> (*)(sql::Connection& db,
                                                                      std::uint32_t version);

// A domain's preparation for the start-up journal walk's reading of the
// rows from `from` (the first when none) up to and not including `to` (to
// the last when none), in operation order, on this thread: its row check
// may then answer from one scan of its own tables in that order. The
// returned state is handed to the matching WalkPartEnd when the part is
// walked; null when there is nothing to end.
using WalkPartBegin = void* (*)(sql::Connection& db, const std::optional<std::string>& from,
                                const std::optional<std::string>& to) noexcept;
using WalkPartEnd = void (*)(void* state) noexcept;
// What a domain proves of its tables once the part of the walk from `from`
// up to `to` has passed, with the state its WalkPartBegin returned (null
// when that had none to give); its table check may rely on it, as the pass
// runs it for every part. A failure refuses the file.
using WalkPartFinish = std::expected<void, sql::StoreFailure> (*)(
    void* state, sql::Connection& db, const std::optional<std::string>& from,
    const std::optional<std::string>& to);

// What a domain keeps for one connection of a start-up pass: begun on the
// thread that runs the pass's checks on `db`, before the first of them, and
// ended after the last. The file does not change in between, so a domain
// may read something once for all of those checks. The returned state is
// handed to the matching PassEnd; null when there is nothing to end.
using PassBegin = void* (*)(sql::Connection& db) noexcept;
using PassEnd = void (*)(void* state) noexcept;

// The checks a registered module adds to the store's own; any may be null.
struct DomainTables {
  JournalRowCheck check_rows = nullptr;
  TableCheck check_tables = nullptr;
  MigrationDataCheck check_migrated = nullptr;
  WalkPartBegin begin_walk_part = nullptr;
  WalkPartEnd end_walk_part = nullptr;
  WalkPartFinish finish_walk_part = nullptr;
  // The tables whose foreign keys check_tables proves at start-up, with the
  // walk's row checks and WalkPartFinish: the pass's key check leaves them
  // to it.
  std::span<const std::string_view> keys_checked = {};
  PassBegin begin_pass = nullptr;
  PassEnd end_pass = nullptr;
};

// The route of `domain`'s effects by the modules of `registry`: the
// domain's module's route where the module is store-local and its route has
// both functions; null otherwise.
[[nodiscard]] const EffectRoute* effect_route(const core::DomainRegistry& registry,
                                              contracts::ContractDomain domain) noexcept;

}  // namespace kova::store
