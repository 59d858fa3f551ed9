// The local domains' engine runtime and their one way into the engine.
#include "kova/local_domains/runtime.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "kova/contracts/envelope.h"
#include "kova/core/planning_context.h"
#include "kova/engine/core_services.h"
#include "kova/engine/engine.h"
#include "kova/local_domains/communications.h"
#include "kova/local_domains/memory.h"
#include "kova/local_domains/notes.h"
#include "kova/local_domains/tasks.h"

namespace kova::local_domains {
namespace {

const engine::CoreServices& process_core() {
  static const engine::SystemCoreServices core;
  return core;
}

}  // namespace

engine::Timestamp Runtime::now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t millis =
      std::chrono::floor<std::chrono::milliseconds>(since_epoch).count();
  const auto now = contracts::Timestamp::from_unix_millis(millis);
  if (!now) std::abort();  // a clock outside the years 0 to 9999
  return *now;
}

engine::ConfirmationId Runtime::next_confirmation_id() {
  return contracts::Uuid::new_v4();
}

engine::Timestamp Runtime::confirmation_expires_at(engine::Timestamp requested_at) {
  const auto expires =
      contracts::Timestamp::from_parts(requested_at.seconds() + 300, requested_at.nanos());
  if (!expires) std::abort();  // beyond the year 9999
  return *expires;
}

engine::EffectId Runtime::next_effect_id() { return contracts::Uuid::new_v4(); }

engine::ClaimToken Runtime::next_claim_token() {
  return engine::ClaimToken{contracts::Uuid::new_v4().bytes()};
}

engine::EvidenceId Runtime::next_evidence_id() {
  return contracts::Uuid::new_v4();
}

engine::ReceiptId Runtime::next_receipt_id() { return contracts::Uuid::new_v4(); }

engine::EngineResult<engine::OperationOutcome> dispatch_domain_intent(
    store::SqliteStore& store, contracts::Intent intent, core::DomainContext domain,
    const types::OperationOrigin& origin, std::string_view domain_name) {
  const contracts::Uuid& intent_id = intent.intent_id();
  const contracts::Uuid operation_id =
      contracts::Uuid::new_v5(intent_id, std::string(domain_name) + "-operation");
  Runtime runtime;
  const engine::CoreServices& core = process_core();
  const engine::OperationEngine engine(store, store, store, runtime, core);

  auto stored = engine.operation_plan(operation_id);
  if (!stored) return std::unexpected(std::move(stored).error());
  const contracts::Timestamp planned_at = *stored ? (*stored)->planned_at() : runtime.now();

  const core::PlanningContext context{
      .domain = std::move(domain),
      .operation_id = operation_id,
      .plan_id = contracts::Uuid::new_v5(intent_id, std::string(domain_name) + "-plan"),
      .planned_at = planned_at,
  };
  auto plan = core.plan(intent, context);
  if (!plan) return std::unexpected(engine::EngineError::core(plan.error()));
  return engine.dispatch_plan(*plan, origin);
}

engine::EngineResult<engine::OperationOutcome> decide_confirmation(
    store::SqliteStore& store, const contracts::ConfirmationIntent& decision) {
  Runtime runtime;
  const engine::OperationEngine engine(store, store, store, runtime, process_core());
  return engine.handle_confirmation(decision);
}

ReceiveResult receive_change(const store::SqliteStore& store, store::sync::Change change) {
  switch (change.entity.kind) {
    case store::sync::EntityKind::Task:
      return Tasks(store).receive(std::move(change));
    case store::sync::EntityKind::Note:
      return Notes(store).receive(std::move(change));
    case store::sync::EntityKind::Memory:
      return Memory(store).receive(std::move(change));
    case store::sync::EntityKind::Person:
    case store::sync::EntityKind::MailDraft:
      return Communications(store).receive(std::move(change));
  }
  return std::unexpected(sql::StoreFailure::Stale);  // not a kind of this build
}

engine::EngineError entity_not_found() {
  return engine::EngineError::core(
      types::CoreError::operation(contracts::OperationErrorCode::EntityNotFound));
}

std::optional<contracts::ReceiptOutcome> ended_outcome(
    const engine::EngineResult<engine::OperationOutcome>& result) {
  if (!result) return std::nullopt;
  const auto* ended = std::get_if<engine::TerminalOutcome>(&result->v);
  if (ended == nullptr) return std::nullopt;
  return ended->receipt.outcome;
}

}  // namespace kova::local_domains
