/*
 * Plans knowledge-memory intents, dispatches them on a host engine and turns the result into a
 * reply page or an operation status. The entry points obtain an engine for the store and share one
 * plan-and-dispatch step; after it, one path reads the notes projection and the other asks where
 * the intent's operation stands. Creating a note first looks for an operation already recorded
 * under the same intent id and dispatches only when there is none. Errors travel as DesktopFailure
 * values in std::expected.
 */
#include "kova/node_host/knowledge_dispatch.h"

#include <utility>
#include <variant>

#include "kova/contracts/capability.h"
#include "kova/contracts/request_binding.h"
#include "kova/engine/engine.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/planning_context.h"

namespace kova::node_host {
namespace {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;

DesktopFailure failed(DesktopFailureKind kind) {
  return DesktopFailure{kind};
}

// Keeps the planning context next to the engine's outcome, because the reply takes its operation
// and plan ids from the context whatever the outcome was.
struct KnowledgeDispatched {
  engine::OperationOutcome outcome;
  host_effects::PlanningContext context;
};

// Plans the intent with the caller's context and dispatches it on `engine`,
// with the origin when there is one; the engine's failure as its desktop
// error.
std::expected<KnowledgeDispatched, DesktopFailure> run_knowledge_dispatch(
    const engine::OperationEngine& engine, const km::Intent& intent, c::Timestamp planned_at,
    const std::optional<types::OperationOrigin>& origin,
    const core::KnowledgeMemoryContext& allocation) {
  // Planning and the id lookup work on the general contract intent, so the knowledge intent is
  // wrapped first.
  const c::Intent envelope{intent};
  const host_effects::PlanningContext context =
      host_effects::planning_context(envelope.intent_id(), planned_at, host_effects::NoBinding{});
  // A refusal by the planner returns before anything is dispatched. It is wrapped as an engine
  // error so that planning and dispatch failures go through the same conversion.
  auto plan = host_core::services().plan(envelope, context.for_domain(allocation));
  if (!plan)
    return std::unexpected(DesktopFailure::from_engine(engine::EngineError::core(plan.error())));
  auto outcome = engine.dispatch_plan(*plan, origin);
  if (!outcome) return std::unexpected(DesktopFailure::from_engine(outcome.error()));
  return KnowledgeDispatched{*std::move(outcome), context};
}

using DispatchedStatus = std::expected<std::optional<c::OperationStatusProjection>, DesktopFailure>;

// Stands for "the journal holds no operation for the intent": a refusal of
// kind 0, which no engine failure gives (those are of kind 2).
constexpr host_effects::Refusal kNoKnowledgeOperation{0, 0};

// Dispatches the intent on `engine` and reads where its operation stands.
DispatchedStatus status_after_dispatch(const engine::OperationEngine& engine,
                                       const km::Intent& intent, c::Timestamp planned_at,
                                       const std::optional<types::OperationOrigin>& origin,
                                       const core::KnowledgeMemoryContext& allocation) {
  auto dispatched = run_knowledge_dispatch(engine, intent, planned_at, origin, allocation);
  // Only a failure of the dispatch is used from here on. On success its outcome is set aside and
  // the status is looked up by intent id, so the caller gets what the engine has on record.
  if (!dispatched) return std::unexpected(dispatched.error());
  // The last argument is the refusal to be given when no operation is found, which lets the code
  // below tell absence from a real failure.
  host_effects::OperationReply reply =
      host_effects::status_by_intent(engine, c::Intent{intent}.intent_id(), kNoKnowledgeOperation);
  if (auto* status = std::get_if<c::OperationStatusProjection>(&reply)) {
    return std::optional(std::move(*status));
  }
  const host_effects::Refusal refusal = std::get<host_effects::Refusal>(reply);
  // Has to be tested before the cast below, or the reason 0 of the marker would be turned into a
  // failure kind. Absence is a valid answer here, an empty optional and not an error.
  if (refusal == kNoKnowledgeOperation) return std::nullopt;
  // The refusal's reason is the number of a DesktopFailureKind, so it is turned back into one.
  return std::unexpected(failed(static_cast<DesktopFailureKind>(refusal.reason)));
}

// Reads the projection at the time of the call, so the page of a replayed operation shows the
// notes as they are now. An error from here means the page could not be read; it says nothing
// about whether the operation itself took effect.
std::expected<knowledge_memory::KnowledgeReply, DesktopFailure> page_reply(
    const store::SqliteStore& store, const c::Uuid& operation_id, const c::Uuid& plan_id,
    std::optional<c::ReceiptOutcome> outcome, bool replayed) {
  auto page = store.knowledge_memory_projection(knowledge_memory::kReplyPageSize);
  if (!page) return std::unexpected(failed(DesktopFailureKind::StorageUnavailable));
  return knowledge_memory::KnowledgeReply{.projection = *std::move(page),
                                          .operation_id = operation_id.to_string(),
                                          .plan_id = plan_id.to_string(),
                                          .outcome = outcome,
                                          .replayed = replayed};
}

}  // namespace

namespace knowledge_memory {

// The tag is the position of the held alternative in the intent's variant, so reordering those
// alternatives changes what the planner is told. Without `new_id` the id is derived from the
// intent id and a fixed label. The derived id is computed even when `new_id` is given, since
// value_or evaluates its argument first.
core::KnowledgeMemoryContext knowledge_context(const km::Intent& intent,
                                               std::optional<c::Uuid> new_id) {
  // The memory planner reads the tag as the intent's kind.
  return core::KnowledgeMemoryContext{.tag = static_cast<std::uint8_t>(intent.v.index()),
                                      .id = new_id.value_or(host_effects::derived_id(
                                          c::Intent{intent}.intent_id(), "knowledge-note"))};
}

// Dispatches and answers with a page of notes. The page is read after the engine call has
// returned, through the same store handle.
std::expected<KnowledgeReply, DesktopFailure> dispatch(
    store::SqliteStore store, const km::Intent& intent, c::Timestamp planned_at,
    const types::OperationOrigin& origin, const core::KnowledgeMemoryContext& context) {
  auto dispatched = with_host_engine(store, [&](const engine::OperationEngine& engine) {
    return run_knowledge_dispatch(engine, intent, planned_at, origin, context);
  });
  if (!dispatched) return std::unexpected(dispatched.error());
  std::optional<c::ReceiptOutcome> outcome;
  bool replayed = false;
  // Only a terminal outcome carries a receipt. For any other the reply still goes out, with an
  // empty outcome and `replayed` false, so callers must not take a reply as proof that the
  // operation has ended.
  if (const auto* terminal = std::get_if<engine::TerminalOutcome>(&dispatched->outcome.v)) {
    // A failed receipt becomes an error; the other receipt outcomes are passed on in the reply for
    // the caller to judge.
    if (terminal->receipt.outcome == c::ReceiptOutcome::Failed) {
      return std::unexpected(failed(DesktopFailureKind::OperationFailed));
    }
    outcome = terminal->receipt.outcome;
    replayed = terminal->replayed;
  }
  return page_reply(store, dispatched->context.operation_id, dispatched->context.plan_id, outcome,
                    replayed);
}

// Dispatches like dispatch(), but answers with the operation's status and reads no page. The value
// is empty when no operation is found for the intent, and the origin may be left out.
std::expected<std::optional<c::OperationStatusProjection>, DesktopFailure> dispatch_status(
    store::SqliteStore store, const km::Intent& intent, c::Timestamp planned_at,
    const std::optional<types::OperationOrigin>& origin,
    const core::KnowledgeMemoryContext& context) {
  return with_host_engine(store, [&](const engine::OperationEngine& engine) {
    return status_after_dispatch(engine, intent, planned_at, origin, context);
  });
}

// One time serves twice here: the engine is opened at `at`, and the intent is planned with the
// same value.
std::expected<std::optional<c::OperationStatusProjection>, DesktopFailure> dispatch_status_at(
    store::SqliteStore store, const km::Intent& intent, c::Timestamp at,
    const types::OperationOrigin& origin, const core::KnowledgeMemoryContext& context) {
  return with_host_engine_at(store, at, [&](const engine::OperationEngine& engine) {
    return status_after_dispatch(engine, intent, at, origin, context);
  });
}

}  // namespace knowledge_memory

namespace projection_limit {

std::expected<knowledge_memory::KnowledgeReply, DesktopFailure> create_note_internal(
    const store::SqliteStore& store, const c::Uuid& intent_id, km::NoteTitle title,
    km::MemoryText body) {
  // A repeat is answered from the journal: dispatched again, the fresh
  // request time would no longer match the stored plan's binding.
  auto earlier = existing_note_result(store, intent_id);
  if (!earlier) return std::unexpected(earlier.error());
  if (earlier->has_value()) {
    // The lookup returns a failed operation as an ordinary reply, so it is turned into an error
    // here. Repeating the same intent id reports the old failure and does not try again; a new
    // attempt needs a new id.
    if ((*earlier)->outcome == c::ReceiptOutcome::Failed) {
      return std::unexpected(failed(DesktopFailureKind::OperationFailed));
    }
    return **std::move(earlier);
  }
  const c::Timestamp now = host_effects::canonical_host_now();
  // The time goes through its millisecond text form and back, so the plan is made with exactly the
  // value that the canonical form can express and not with a finer clock reading.
  const std::string submitted = c::format_timestamp(now, c::TimestampForm::Millis);
  const auto planned_at = c::parse_canonical_submitted_at(submitted);
  if (!planned_at) return std::unexpected(failed(DesktopFailureKind::InvalidInput));
  const km::Intent intent{km::CreateNoteIntent{
      .intent_id = intent_id, .title = std::move(title), .body = std::move(body)}};
  return knowledge_memory::dispatch(store, intent, *planned_at, types::OperationOrigin::manual(),
                                    knowledge_memory::knowledge_context(intent));
}

// Has three kinds of result: an empty optional when the intent id is unknown, a reply when its
// operation has ended, and an error when it is still running, belongs to another domain or cannot
// be read. An operation that ended in failure still comes back as a reply.
std::expected<std::optional<knowledge_memory::KnowledgeReply>, DesktopFailure> existing_note_result(
    const store::SqliteStore& store, const c::Uuid& intent_id) {
  using Result = std::expected<std::optional<knowledge_memory::KnowledgeReply>, DesktopFailure>;
  store::SqliteStore handle = store;
  return with_host_engine(handle, [&](const engine::OperationEngine& engine) -> Result {
    auto status = engine.operation_status(engine::ByIntent{intent_id});
    if (!status) return std::unexpected(DesktopFailure::from_engine(status.error()));
    if (!status->has_value()) return std::nullopt;
    const auto* ended = std::get_if<c::TerminalOperation>(&(**status).v);
    if (ended == nullptr) return std::unexpected(failed(DesktopFailureKind::OperationInProgress));
    // The lookup goes by intent id alone and can find an operation of another domain. A page of
    // notes would be the wrong answer to that, so the id is refused as invalid input.
    if (c::domain(ended->capability) != c::ContractDomain::KnowledgeMemory) {
      return std::unexpected(failed(DesktopFailureKind::InvalidInput));
    }
    // Marked as replayed, because the operation had ended before this call and nothing was
    // dispatched.
    auto reply =
        page_reply(store, ended->operation_id, ended->plan_id, ended->receipt.outcome, true);
    if (!reply) return std::unexpected(reply.error());
    return std::optional(*std::move(reply));
  });
}

}  // namespace projection_limit

}  // namespace kova::node_host
