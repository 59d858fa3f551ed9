// The local domains' engine runtime and their one way into the engine.
#include "kova/local_domains/runtime.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "kova/base/random.h"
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

// Built on first use and then shared by dispatch_domain_intent and decide_confirmation.
// Initialising a function-local static is thread-safe, and the object is const, so callers keep
// only a reference.
const engine::CoreServices& process_core() {
  static const engine::SystemCoreServices core;
  return core;
}

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// A fresh version-4 UUID; without random bytes nothing here can go on.
contracts::Uuid fresh_id() {
  std::array<std::uint8_t, 16> bytes{};
  if (!base::try_fill_random(bytes)) {
    // errno is copied first, because a later library call may overwrite it before the message is
    // built.
    const int error = errno;
    std::fprintf(stderr, "could not retrieve random bytes for uuid: %s\n", std::strerror(error));
    std::abort();
  }
  // The high nibble of byte 6 becomes the version, 4, and the low nibble stays random: 0xAB turns
  // into 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 become binary 10, the RFC variant: 0xFF turns into 0xBF and 0x00
  // into 0x80.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return contracts::Uuid(bytes);
}

}  // namespace

engine::Timestamp Runtime::now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Floor rounds towards the earlier millisecond even before the epoch, where a plain
  // duration_cast would round towards zero: -1.5 ms becomes -2, not -1.
  const std::int64_t millis =
      std::chrono::floor<std::chrono::milliseconds>(since_epoch).count();
  const auto now = contracts::Timestamp::from_unix_millis(millis);
  if (!now) fatal("current millis");  // a clock outside the representable years
  return *now;
}

engine::ConfirmationId Runtime::next_confirmation_id() {
  return fresh_id();
}

// A confirmation lasts 300 seconds and keeps the fraction of its request: one requested at second
// 1000 with 5 nanos expires at second 1300 with 5 nanos.
engine::Timestamp Runtime::confirmation_expires_at(engine::Timestamp requested_at) {
  const auto expires =
      contracts::Timestamp::from_parts(requested_at.seconds() + 300, requested_at.nanos());
  if (!expires) fatal("`DateTime + TimeDelta` overflowed");  // past the last representable year
  return *expires;
}

engine::EffectId Runtime::next_effect_id() {
  return fresh_id();
}

engine::ClaimToken Runtime::next_claim_token() {
  return engine::ClaimToken{fresh_id().bytes()};
}

engine::EvidenceId Runtime::next_evidence_id() {
  return fresh_id();
}

engine::ReceiptId Runtime::next_receipt_id() {
  return fresh_id();
}

// Plans one intent and hands the plan to the engine. The operation and plan identifiers are
// version-5 UUIDs of the intent's identifier and the domain name ("tasks" gives "tasks-operation"
// and "tasks-plan"), so submitting the same intent again under the same name reaches the same
// operation.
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
  // A failed lookup ends here; it is not the same as finding no plan, which is an empty optional
  // and goes on.
  if (!stored) return std::unexpected(std::move(stored).error());
  // A repeat takes the time of the plan already stored. With the clock's time instead, the second
  // plan would differ from the first although the intent is the same.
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

// Nothing is planned here. The runtime and engine are new for this call, so the waiting operation
// is found through the store and the identifiers the decision carries.
engine::EngineResult<engine::OperationOutcome> decide_confirmation(
    store::SqliteStore& store, const contracts::ConfirmationIntent& decision) {
  Runtime runtime;
  const engine::OperationEngine engine(store, store, store, runtime, process_core());
  return engine.handle_confirmation(decision);
}

// Routes by the entity's kind alone; each facade reads and checks the value itself. People and
// mail drafts share one facade.
ReceiveResult receive_change(const store::SqliteStore& store, store::sync::Change change) {
  switch (change.entity.kind) {
    case store::sync::SyncEntityKind::Task:
      return Tasks(store).receive(std::move(change));
    case store::sync::SyncEntityKind::Note:
      return Notes(store).receive(std::move(change));
    case store::sync::SyncEntityKind::Memory:
      return Memory(store).receive(std::move(change));
    case store::sync::SyncEntityKind::Person:
    case store::sync::SyncEntityKind::MailDraft:
      return Communications(store).receive(std::move(change));
  }
  return std::unexpected(sql::StoreError::Rejected);  // not a kind of this build
}

engine::EngineError entity_not_found() {
  return engine::EngineError::core(
      types::CoreError::operation(contracts::OperationErrorCode::EntityNotFound));
}

// Empty both for an engine error and for an operation that has not ended, such as one awaiting
// confirmation; a caller that must tell these apart has to look at the result itself.
std::optional<contracts::ReceiptOutcome> ended_outcome(
    const engine::EngineResult<engine::OperationOutcome>& result) {
  if (!result) return std::nullopt;
  const auto* ended = std::get_if<engine::TerminalOutcome>(&result->v);
  if (ended == nullptr) return std::nullopt;
  return ended->receipt.outcome;
}

}  // namespace kova::local_domains
