// The routing of store-local effects to the domain storage that writes and
// checks them.
//
// The store executes and verifies only the effects that change its own
// tables: those of the domains whose module says they are store-local (day
// tasks, knowledge notes and memory episodes, projects, communications,
// automation drafts and work changes). It does not know those tables; each
// domain's module carries its materialise and verify functions, and the
// store dispatches by the effect's domain. A domain with nothing installed,
// and every other domain (calendar, web, phone, social, ...), is refused:
// such an effect is never written by the store.
//
//   EffectRoutes& routes = installed_effect_routes();   // the registered modules' routes
//   EffectRoutes test_routes;                           // or a table of its own
//   test_routes.install(ContractDomain::Day, EffectRoute{&day_materialize, &day_verify});
//   SqliteStore store = TRY(admission::open(path));      // reads the process's table
//   SqliteStore probe = store.with_effect_routes(test_routes);   // or another one
//
// Routes are installed once at start-up and read afterwards; installs and
// reads are safe from any thread.
#pragma once

#include <array>
#include <atomic>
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

class EffectRoutes {
 public:
  // A table with nothing installed.
  EffectRoutes() = default;

  // Whether the store itself executes the domain's effects, as the domain's
  // module in the process's registry says.
  [[nodiscard]] static bool is_store_local(contracts::ContractDomain domain) noexcept;

  // Installs the domain's functions; false, and nothing changed, for a
  // domain that is not store-local or a route that lacks either function.
  bool install(contracts::ContractDomain domain, EffectRoute route) noexcept;

  // The installed functions, else (in the process's table) the registered
  // module's; null where there are none.
  [[nodiscard]] EffectMaterialiser materialiser(contracts::ContractDomain domain) const noexcept;
  [[nodiscard]] EffectChecker checker(contracts::ContractDomain domain) const noexcept;

 private:
  friend EffectRoutes& installed_effect_routes() noexcept;
  struct FromRegistry {};
  explicit EffectRoutes(FromRegistry) noexcept : from_registry_(true) {}

  [[nodiscard]] const EffectRoute* registered(contracts::ContractDomain domain) const noexcept;

  bool from_registry_ = false;
  std::array<std::atomic<EffectMaterialiser>, contracts::kContractDomainCount> materialisers_{};
  std::array<std::atomic<EffectChecker>, contracts::kContractDomainCount> checkers_{};
};

// The process's table: the routes of the modules the composition root
// registers, and any installed here; the table every store handle uses
// unless given another one.
[[nodiscard]] EffectRoutes& installed_effect_routes() noexcept;

}  // namespace kova::store
