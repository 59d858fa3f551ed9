// A probe around the day route: materialising writes one row of a probe
// table and then the task as the day route writes it; checking reads that
// row back. What the route
// does is set per test with `ProbeRoute::behaviour`.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "journal_test_support.h"
#include "kova/contracts/day.h"
#include "kova/core/domain_registry.h"
#include "kova/engine/ports.h"
#include "kova/engine/testing/kit.h"
#include "kova/sql/statement.h"
#include "kova/store/effects.h"
#include "kova/store/sqlite_store.h"

namespace kova::store::testing {

enum class Probe : std::uint8_t {
  Observe,          // write the row, observe at the time asked for
  ObserveLater,     // write the row, observe one nanosecond after the time asked for
  RefuseOperation,  // write the row, then refuse with entityNotFound (recoverable)
  RefuseInvalid,    // write the row, then fail with Invalid
  RefuseBusy,       // write the row, then fail with Unavailable
  BreakCommit,      // write the row and an outbox row whose change is not in the log,
                    // with foreign keys checked only at COMMIT
  CheckInvalid,     // the checker fails with Invalid
  SkipTask,         // write the row, observe the task without writing it
};

struct ProbeRoute {
  static inline std::atomic<Probe> behaviour{Probe::Observe};

  static constexpr std::string_view kTable =
      "CREATE TABLE effect_probe (operation_id TEXT PRIMARY KEY, task_id TEXT NOT NULL) STRICT;";

  static std::expected<contracts::Evidence, MaterialiseRefusal> materialise(
      sql::Connection& db, const contracts::PreparedEffect& prepared,
      const contracts::EvidenceId& evidence_id, contracts::Timestamp now) {
    const Probe probe = behaviour.load();
    const auto& create =
        std::get<contracts::day::CreateTaskEffect>(prepared.effect.as<contracts::day::Effect>()->v);
    auto insert = db.prepare("INSERT INTO effect_probe (operation_id, task_id) VALUES (?1, ?2)");
    if (!insert || !insert->bind(prepared.operation_id.to_string(), create.task_id.to_string()) ||
        !insert->execute()) {
      return std::unexpected(MaterialiseRefusal{sql::StoreFailure::Unavailable});
    }
    switch (probe) {
      case Probe::RefuseOperation:
        return std::unexpected(MaterialiseRefusal{
            contracts::OperationError{contracts::OperationErrorCode::EntityNotFound, true}});
      case Probe::RefuseInvalid:
        return std::unexpected(MaterialiseRefusal{sql::StoreFailure::Invalid});
      case Probe::RefuseBusy:
        return std::unexpected(MaterialiseRefusal{sql::StoreFailure::Unavailable});
      case Probe::BreakCommit:
        if (!db.execute_batch("PRAGMA defer_foreign_keys = ON; INSERT INTO sync_outbox "
                              "(change_id) VALUES ('00000000-0000-4000-8000-00000000dead');")) {
          // Not deferred after all: the case would not reach the COMMIT.
          return std::unexpected(MaterialiseRefusal{sql::StoreFailure::Invalid});
        }
        break;
      case Probe::SkipTask:
        return engine::testing::Samples::evidence_for(prepared, evidence_id, now);
      default:
        break;
    }
    const contracts::Timestamp observed_at =
        probe == Probe::ObserveLater
            ? *contracts::Timestamp::from_parts(now.seconds(), now.nanos() + 1)
            : now;
    // The task rows themselves, written as the day route writes them.
    return task_storage::materialise_day_effect(db, prepared, evidence_id, observed_at);
  }

  static std::expected<engine::VerifiedEffect, sql::StoreFailure> verify(
      sql::Connection& db, const contracts::PreparedEffect& prepared,
      const contracts::Evidence& evidence) {
    if (behaviour.load() == Probe::CheckInvalid) return std::unexpected(sql::StoreFailure::Invalid);
    auto select = db.prepare("SELECT count(*) FROM effect_probe WHERE operation_id = ?1");
    if (!select || !select->bind(prepared.operation_id.to_string()) || !select->step_row()) {
      return std::unexpected(sql::StoreFailure::Unavailable);
    }
    if (select->column_int64(0).value_or(0) != 1) {
      return std::unexpected(sql::StoreFailure::NotFound);
    }
    return engine::testing::Samples::verified_for(evidence);
  }

  static const EffectRoute& route() {
    static const EffectRoute kRoute{&materialise, &verify};
    return kRoute;
  }
};

// The module of `domain` as the core knows it, with the store route `route`.
inline core::DomainModule routed_module(contracts::ContractDomain domain,
                                        const EffectRoute& route) {
  core::DomainModule module = core::DomainRegistry::not_installed(domain);
  module.store_route = &route;
  return module;
}

// A fresh store file whose handle routes day effects to the probe route (and
// nothing else), by a registry of its own.
class ProbeStore : public JournalStore {
 public:
  ProbeStore() {
    ProbeRoute::behaviour = Probe::Observe;
    EXPECT_TRUE(domains_.add(probe_module_));
    must(store().with_connection(
        [](sql::Connection& db) { return db.execute_batch(ProbeRoute::kTable); }));
    routed_ = store().with_effect_routes(domains_);
  }

  // The handle that executes and verifies through the probe route.
  SqliteStore& routed() { return routed_; }

 private:
  core::DomainModule probe_module_ =
      routed_module(contracts::ContractDomain::Day, ProbeRoute::route());
  core::DomainRegistry domains_;
  SqliteStore routed_ = store();
};

// "observed", "failed effectMismatch", "unknown storageUnavailable recoverable", ...
inline std::string outcome_text(const contracts::OperationError& error) {
  return std::string(contracts::kOperationErrorCodeTexts[static_cast<std::size_t>(error.code)]) +
         (error.recoverable ? " recoverable" : "");
}
inline std::string outcome_text(const engine::ExecutionOutcome& outcome) {
  if (std::holds_alternative<engine::ExecutionObserved>(outcome.v)) return "observed";
  if (const auto* failed = std::get_if<engine::ExecutionFailed>(&outcome.v)) {
    return "failed " + outcome_text(failed->error);
  }
  return "unknown " + outcome_text(std::get<engine::ExecutionUnknown>(outcome.v).error);
}
inline std::string outcome_text(const engine::VerificationOutcome& outcome) {
  if (std::holds_alternative<engine::VerificationVerified>(outcome.v)) return "verified";
  if (const auto* failed = std::get_if<engine::VerificationFailed>(&outcome.v)) {
    return "failed " + outcome_text(failed->error);
  }
  return "unknown " + outcome_text(std::get<engine::VerificationUnknown>(outcome.v).error);
}

}  // namespace kova::store::testing
