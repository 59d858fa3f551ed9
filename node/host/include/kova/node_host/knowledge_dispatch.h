// The node's one road for knowledge and memory operations: a note or
// episode intent is planned under identifiers derived from its intent id,
// dispatched through the engine over the node's effect ports, and answered
// with the refreshed knowledge page.
//
//   auto reply = knowledge_memory::dispatch(store, intent, planned_at, OperationOrigin::manual(),
//                                           knowledge_memory::knowledge_context(intent));
//   if (reply && reply->succeeded()) show(reply->projection);
//
// Idempotent notes: a producer that may run twice for one event (a
// meeting's notes after a restart) derives its intent id by name, asks for
// the earlier result first and creates the note only when there is none;
// a repeat reaches the same journal row.
//
//   auto earlier = projection_limit::existing_note_result(store, intent_id);
//   if (earlier && !*earlier) reply = projection_limit::create_note_internal(store, intent_id,
//   title, body);
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/planning_context.h"
#include "kova/node_host/host_effects.h"
#include "kova/store/sqlite_store.h"
#include "kova/types/origin.h"

namespace kova::node_host::knowledge_memory {

// The page a reply carries: the first 100 notes and episodes.
inline constexpr std::uint64_t kReplyPageSize = 100;

// What a knowledge dispatch answers: the page read after it, the
// operation and plan ids as canonical text, and how the operation stands:
// its receipt's outcome once it ended (none while it waits for the user's
// word), and whether it ended before this call.
struct KnowledgeReply {
  contracts::knowledge_memory::KnowledgeMemoryProjection projection;
  std::string operation_id;
  std::string plan_id;
  std::optional<contracts::ReceiptOutcome> outcome;
  bool replayed = false;

  [[nodiscard]] bool succeeded() const noexcept {
    return outcome == contracts::ReceiptOutcome::Succeeded;
  }
  friend bool operator==(const KnowledgeReply&, const KnowledgeReply&) = default;
};

// The memory planner's context for the intent: the intent's kind as its tag,
// and as the entity a creation makes `new_id`, else uuid5(intent id,
// "knowledge-note").
[[nodiscard]] core::KnowledgeMemoryContext knowledge_context(
    const contracts::knowledge_memory::Intent& intent,
    std::optional<contracts::Uuid> new_id = std::nullopt);

// Plans the intent at `planned_at` under operation id uuid5(intent id,
// "operation") and plan id uuid5(intent id, "plan"), with the caller's
// `context` as the memory planner's, and dispatches it. A planning or
// engine failure is its desktop error by the engine's failure table; an
// operation that failed is "desktop.operation_failed"; a page that cannot
// be read afterwards is "desktop.storage_unavailable" (though the operation
// went through).
[[nodiscard]] std::expected<KnowledgeReply, DesktopFailure> dispatch(
    store::SqliteStore store, const contracts::knowledge_memory::Intent& intent,
    contracts::Timestamp planned_at, const types::OperationOrigin& origin,
    const core::KnowledgeMemoryContext& context);

// As dispatch, answering where the intent's operation stands as
// host_effects::status_by_intent reads it on the engine that dispatched it
// (none when the journal holds no operation for it; a read failure is its
// desktop error); an operation that failed is answered as its status. An
// operation without an origin is journaled with none.
[[nodiscard]] std::expected<std::optional<contracts::OperationStatusProjection>, DesktopFailure>
dispatch_status(store::SqliteStore store, const contracts::knowledge_memory::Intent& intent,
                contracts::Timestamp planned_at,
                const std::optional<types::OperationOrigin>& origin,
                const core::KnowledgeMemoryContext& context);

// As dispatch_status, on an engine whose clock stands at `at`: the intent is
// planned, carried out and recorded at that time, so a note it creates is
// dated `at` (an older record carried over keeps its own date).
[[nodiscard]] std::expected<std::optional<contracts::OperationStatusProjection>, DesktopFailure>
dispatch_status_at(store::SqliteStore store, const contracts::knowledge_memory::Intent& intent,
                   contracts::Timestamp at, const types::OperationOrigin& origin,
                   const core::KnowledgeMemoryContext& context);

}  // namespace kova::node_host::knowledge_memory

namespace kova::node_host::projection_limit {

// Creates the note under intent `intent_id`, now, as note uuid5(intent id,
// "knowledge-note"); dispatch's answer. A second call for one intent answers
// the first one's operation from the journal (a failed one as
// "desktop.operation_failed") rather than dispatching a plan of another
// request time, which the journal would refuse as a different request.
[[nodiscard]] std::expected<knowledge_memory::KnowledgeReply, DesktopFailure> create_note_internal(
    const store::SqliteStore& store, const contracts::Uuid& intent_id,
    contracts::knowledge_memory::NoteTitle title, contracts::knowledge_memory::MemoryText body);

// The reply of the operation an earlier call made for `intent_id`; none
// when there is none. An operation still under way is
// "desktop.operation_in_progress"; one that is no knowledge or memory
// operation "desktop.invalid_input".
[[nodiscard]] std::expected<std::optional<knowledge_memory::KnowledgeReply>, DesktopFailure>
existing_note_result(const store::SqliteStore& store, const contracts::Uuid& intent_id);

}  // namespace kova::node_host::projection_limit
