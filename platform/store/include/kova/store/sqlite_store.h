// The handle to the one store connection. Clones share the connection, and
// every use runs with the connection's mutex held for its whole run, so no
// two store routines of the process interleave.
//
//   std::int64_t n = store.with_connection([](sql::Connection& db) { return db.changes(); });
//
// The store is the operation engine's journal: each journal call takes the
// mutex, and every write runs in its own "BEGIN IMMEDIATE" transaction that
// reads the row, checks the step and moves it by compare-and-set.
//
// It is also the engine's executor and verifier of the effects that change
// only the store's own tables (effects.h routes them to their domains).
//
//   SqliteStore store = TRY(admission::open(path));
//   OperationEngine engine(store, store, store, runtime, core);
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/engine/coding_ports.h"
#include "kova/engine/ports.h"
#include "kova/engine/work_memory_port.h"
#include "kova/sql/connection.h"
#include "kova/sql/vocabulary.h"
#include "kova/store/effects.h"
#include "kova/store/sync.h"

namespace kova::mail_storage {
struct CommunicationDraftSummary;
}  // namespace kova::mail_storage
namespace kova::contracts::communications_meetings {
struct MeetingSessionProjection;
struct MeetingConsentProjection;
}  // namespace kova::contracts::communications_meetings
namespace kova::contracts::knowledge_memory {
struct NoteProjection;
struct EpisodeProjection;
class MemoryEntityId;
class MemoryGraphSnapshot;
class KnowledgeMemoryProjection;
}  // namespace kova::contracts::knowledge_memory
namespace kova::note_storage {
struct NoteCursor;
struct NotePage;
}  // namespace kova::note_storage
namespace kova::task_schema {
struct ReminderDelivery;
enum class DeliveryErrorCode : std::uint8_t;
enum class DeliveryState : std::uint8_t;
}  // namespace kova::task_schema
namespace kova::work_storage {
enum class StorageError : std::uint8_t;
namespace context {
struct WorkChoice;
struct WorkMaterial;
}  // namespace context
}  // namespace kova::work_storage
namespace kova::files_storage {
struct DiscoveryScope;
struct DiscoveryPublication;
struct DiscoveryEntry;
}  // namespace kova::files_storage
namespace kova::project_storage {
struct ProjectCockpitRequest;
struct ProjectCockpit;
struct ProjectTasksRequest;
struct ProjectTasksRead;
struct ProjectRecordsRequest;
struct ProjectRecordsRead;
struct ProjectActivityRequest;
struct ProjectActivityRead;
}  // namespace kova::project_storage
namespace kova::contracts {
class RequestBinding;
}
namespace kova::contracts::context {
enum class DataKind : std::uint8_t;
enum class ContextPurpose : std::uint8_t;
struct ContextConsumer;
struct ObservationSource;
class ContextGrant;
struct ObservationRecord;
class Observation;
}  // namespace kova::contracts::context
namespace kova::contracts::social {
struct Account;
struct Snapshot;
}  // namespace kova::contracts::social
namespace kova::contracts::workflow {
enum class WorkflowRunState : std::uint8_t;
enum class WorkflowStepState : std::uint8_t;
class WorkflowDefinition;
class WorkflowRun;
}  // namespace kova::contracts::workflow
namespace kova::routine_storage {
struct WorkflowGateDecision;
enum class GateDecisionOutcome : std::uint8_t;
struct WorkflowWait;
}  // namespace kova::routine_storage
namespace kova::store::context {
enum class RunObservationOutcome : std::uint8_t;
struct RunUsage;
}  // namespace kova::store::context
namespace kova::store::knowledge_memory {
struct PageCursor;
struct KnowledgePage;
struct EpisodeRead;
}  // namespace kova::store::knowledge_memory

namespace kova::store {

// ---- sync: what `SqliteStore::sync_incoming` gives (defined below the class).
struct SyncAdmission;

// The work item that a bound handle records the intents it admits for.
struct WorkBinding {
  contracts::WorkId work_id;
  std::uint64_t revision = 0;
  friend bool operator==(const WorkBinding&, const WorkBinding&) = default;
};

class SqliteStore final : public engine::OperationJournal,
                          public engine::EffectExecutor,
                          public engine::EffectVerifier,
                          public engine::WorkMemoryPort,
                          public engine::CodingQueuePort,
                          public engine::CodingStatePort {
 public:
  // Takes over a connection that admission has configured, migrated and
  // verified. The handle carries no work binding and no sync context, and
  // compares admitted effects with the system's planner.
  explicit SqliteStore(sql::Connection connection);

  // A clone (same connection) that compares admitted and stored effects
  // with `core`'s planner; `core` must outlive every handle made from it.
  [[nodiscard]] SqliteStore with_core(const engine::CoreServices& core) const;
  // A clone that binds the intents it admits to the work item at `revision`.
  [[nodiscard]] SqliteStore for_work(const contracts::WorkId& work_id,
                                     std::uint64_t revision) const;
  // A clone bound to the work item at its current revision: 0 when the item
  // has no head or its head cannot be read (an admission through it is then
  // refused). Without an item, a clone without a binding, even of a bound
  // handle. Never fails.
  [[nodiscard]] SqliteStore for_work(const std::optional<contracts::WorkId>& work_id) const;
  // A clone bound as the intent was taken in (work_storage's intake), or
  // unbound when it was not; Invalid for an intake row whose work item is
  // not a canonical identifier.
  [[nodiscard]] std::expected<SqliteStore, sql::StoreFailure> for_work_intent(
      const contracts::Uuid& intent_id) const;
  [[nodiscard]] const std::optional<WorkBinding>& work_binding() const noexcept { return work_; }

  // ---- work memory (work_port.cpp): the engine's port, and the reads of
  // the processes and operations a work item started.
  engine::WorkMemoryResult<std::uint64_t> work_sequence(const contracts::WorkId& work_id) override;
  engine::WorkMemoryResult<std::vector<contracts::work::Work>> list_work(
      std::uint32_t limit) override;
  engine::WorkMemoryResult<std::optional<contracts::work::Work>> read_work(
      const contracts::WorkId& work_id) override;
  [[nodiscard]] std::expected<std::vector<contracts::work::WorkRef>, sql::StoreFailure>
  work_processes(const contracts::WorkId& work_id) const;
  [[nodiscard]] std::expected<std::vector<contracts::Uuid>, sql::StoreFailure> work_operations(
      const contracts::WorkId& work_id) const;

  // ---- the work lane's planning context (work_port.cpp); the result types
  // are in kova/work_storage/context.h, and the storage's own results come
  // back unchanged.
  // The item with its project's name; none without a head.
  [[nodiscard]] std::expected<std::optional<work_storage::context::WorkChoice>,
                              work_storage::StorageError>
  work_choice(const contracts::WorkId& work_id) const;
  // Stores the item's latent while its head is at (revision, sequence).
  [[nodiscard]] std::expected<bool, work_storage::StorageError> cache_work_latent(
      const contracts::WorkId& work_id, std::uint64_t revision, std::uint64_t sequence,
      std::string_view binding, std::span<const std::uint8_t> latent) const;
  // The item's last eight events up to `through` and every correction.
  [[nodiscard]] std::expected<std::optional<std::vector<contracts::work::Event>>,
                              work_storage::StorageError>
  work_context_events(const contracts::WorkId& work_id, std::uint64_t through) const;
  // Windows of the item's materials and of those matching `query`.
  [[nodiscard]] std::expected<std::vector<work_storage::context::WorkMaterial>,
                              work_storage::StorageError>
  search_work_materials(const contracts::WorkId& work_id, std::string_view query,
                        std::uint32_t limit, contracts::Timestamp now) const;

  // ---- the coding ports (coding_ports.cpp): the queue of coding tasks and
  // the owned agent's checkpoints. A new task's intent is bound to the
  // handle's work item and a saved checkpoint recorded as its process.
  // `claim_coding_task` begins its transaction up to four times, 25 ms
  // apart, while another connection holds the file; it holds the mutex
  // throughout.
  engine::CodingResult<std::vector<contracts::coding::Task>> coding_queue() override;
  engine::CodingResult<void> save_coding_task(std::uint32_t expected_revision,
                                              const contracts::coding::Task& task) override;
  engine::CodingResult<std::optional<contracts::coding::Task>> claim_coding_task() override;
  engine::CodingResult<std::vector<engine::CodingCheckpointEntry>> list_coding() override;
  engine::CodingResult<std::optional<engine::LoadedCodingCheckpoint>> load_coding(
      std::string_view key) override;
  engine::CodingResult<void> save_coding(std::string_view key, std::uint32_t expected_revision,
                                         const contracts::coding::Checkpoint& checkpoint) override;

  // ---- the engine's journal port (journal_port.cpp)
  engine::JournalResult<engine::JournalWrite> admit(
      const engine::Plan& plan, const engine::PreparedEffect& prepared,
      const std::optional<engine::ConfirmationDescriptor>& descriptor) override;
  engine::JournalResult<engine::JournalWrite> admit_with_origin(
      const engine::Plan& plan, const engine::PreparedEffect& prepared,
      const std::optional<engine::ConfirmationDescriptor>& descriptor,
      const std::optional<engine::OperationOrigin>& origin) override;
  engine::JournalResult<engine::JournalWrite> admit_prepared(
      const engine::Plan& plan, const engine::PreparedEffect& prepared) override;
  engine::JournalResult<engine::JournalWrite> confirm(
      const engine::OperationId& operation_id,
      const engine::ConfirmationId& confirmation_id) override;
  engine::JournalResult<engine::JournalWrite> claim(const engine::OperationId& operation_id,
                                                    const engine::ClaimToken& token,
                                                    engine::Timestamp claimed_at) override;
  engine::JournalResult<engine::JournalWrite> observe(const engine::OperationId& operation_id,
                                                      const engine::ClaimToken& token,
                                                      const engine::Evidence& evidence) override;
  engine::JournalResult<engine::JournalWrite> finish(
      const engine::TerminalTransition& transition) override;
  engine::JournalResult<engine::JournalPage> interrupted_page(
      std::optional<std::uint64_t> snapshot, const std::optional<engine::JournalCursor>& after,
      std::uint32_t limit) override;
  engine::JournalResult<std::optional<engine::JournalRecord>> lookup(
      const engine::OperationLookup& key) override;

  // The operation's receipt once it has ended; none before; `NotFound`
  // without a row.
  [[nodiscard]] std::expected<std::optional<engine::Receipt>, sql::StoreError> receipt(
      const engine::OperationId& operation_id) const;

  // ---- the engine's executor and verifier (effect_executor.cpp, effect_verifier.cpp)
  // A clone that executes and verifies effects through the routes of the
  // modules of `registry` in place of the process's registry; `registry`
  // must outlive every handle made from it.
  [[nodiscard]] SqliteStore with_effect_routes(const core::DomainRegistry& registry) const;

  // Executes the prepared effect of the operation claimed under `token`
  // (which must be exactly the stored prepared effect): its domain rows, its
  // sync change and its move to "observed" with the evidence, in one
  // transaction.
  engine::ExecutionOutcome execute(const engine::PreparedEffect& prepared,
                                   const engine::ClaimToken& token,
                                   const engine::EvidenceId& evidence_id,
                                   engine::Timestamp now) override;
  // Confirms through the domain's checker that the store holds what the
  // evidence reports, and gives the projection for the receipt.
  engine::VerificationOutcome verify(const engine::Effect& effect,
                                     const engine::Evidence& evidence) override;

  // Runs `work` with the connection while holding the store's mutex: the
  // way a domain reads its own tables through the store.
  template <class Work>
  decltype(auto) with_connection(Work&& work) const {
    std::lock_guard lock(shared_->mutex);
    return std::forward<Work>(work)(shared_->connection);
  }

  // ---- reminder deliveries (reminder_deliveries.cpp): the outcome of a
  // claimed delivery, under the connection lock (kova/task_schema/delivery.h).
  [[nodiscard]] std::expected<void, sql::StoreError> accept_reminder_delivery(
      const task_schema::ReminderDelivery& delivery, contracts::Timestamp now) const;
  // The row's new state: pending (retried later) or exhausted.
  [[nodiscard]] std::expected<task_schema::DeliveryState, sql::StoreError> fail_reminder_delivery(
      const task_schema::ReminderDelivery& delivery, task_schema::DeliveryErrorCode code,
      contracts::Timestamp now) const;

  // Calls `listener` after each row written to one of `tables` (rows
  // inserted, updated or deleted through any handle of this connection)
  // until the returned handle goes. It runs on the writing thread with the
  // store's lock held, before the write commits or rolls back, so it must
  // not use the store: it only wakes whoever reads next.
  [[nodiscard]] std::shared_ptr<const void> on_table_writes(std::vector<std::string> tables,
                                                            std::function<void()> listener) const;

  // ---- meetings and drafts (meeting_reads.cpp)
  // The newest communication drafts (the limit clamped to 1..64) in one read
  // transaction; a draft that does not read as its own row is left out.
  [[nodiscard]] std::expected<std::vector<mail_storage::CommunicationDraftSummary>, sql::StoreError>
  list_communication_drafts(std::uint64_t limit) const;
  // The 64 most recently prepared sessions, ties by the larger id first.
  [[nodiscard]] std::expected<
      std::vector<contracts::communications_meetings::MeetingSessionProjection>, sql::StoreError>
  meeting_sessions() const;
  // The latest attestation of each participant and scope of the session,
  // at most 192, in no particular order.
  [[nodiscard]] std::expected<
      std::vector<contracts::communications_meetings::MeetingConsentProjection>, sql::StoreError>
  meeting_current_consents(const contracts::MeetingSessionId& session_id) const;
  // Whether every participant of the session currently grants each kind of
  // processing; false for a session without participants or unknown.
  [[nodiscard]] std::expected<bool, sql::StoreError> session_has_granted_consent(
      const contracts::MeetingSessionId& session_id) const;

  // ---- knowledge notes and memory episodes (knowledge_reads.cpp); the
  // result types are in kova/store/knowledge_memory.h.
  // The episodes whose text best matches `query`, best first; the limit is
  // 1 to 50 (0 reads 1). An indexed episode without its row is `Corrupt`.
  [[nodiscard]] std::expected<std::vector<contracts::knowledge_memory::EpisodeProjection>,
                              sql::StoreError>
  memory_recall(std::string_view query, std::size_t limit) const;
  // The association graph, at most 384 entities and 1200 links (0 reads 1).
  [[nodiscard]] std::expected<contracts::knowledge_memory::MemoryGraphSnapshot, sql::StoreError>
  memory_graph(std::uint64_t entity_limit, std::uint64_t link_limit) const;
  // Records that `selected` was used together with `others`, all or nothing.
  [[nodiscard]] std::expected<void, sql::StoreError> record_memory_activation(
      const contracts::knowledge_memory::MemoryEntityId& selected,
      std::span<const contracts::knowledge_memory::MemoryEntityId> others,
      contracts::Timestamp at) const;
  // The current note; none when it does not exist or is removed.
  [[nodiscard]] std::expected<std::optional<contracts::knowledge_memory::NoteProjection>,
                              sql::StoreError>
  knowledge_note(const contracts::Uuid& note_id) const;
  // The episode with the operation that last wrote it; none without a row.
  [[nodiscard]] std::expected<std::optional<knowledge_memory::EpisodeRead>, sql::StoreError>
  memory_episode(const contracts::Uuid& episode_id) const;
  // One page of live notes and one of episodes from one snapshot, with the
  // count of succeeded knowledge and memory operations and the next cursor.
  [[nodiscard]] std::expected<knowledge_memory::KnowledgePage, sql::StoreError>
  knowledge_memory_page(std::uint64_t size,
                        const std::optional<knowledge_memory::PageCursor>& cursor) const;
  // The first page, without its cursor.
  [[nodiscard]] std::expected<contracts::knowledge_memory::KnowledgeMemoryProjection,
                              sql::StoreError>
  knowledge_memory_projection(std::uint64_t size) const;
  // One page of live notes (0 reads 1, at most 100) from one snapshot.
  [[nodiscard]] std::expected<note_storage::NotePage, sql::StoreError> notes_page(
      std::uint64_t size, const std::optional<note_storage::NoteCursor>& cursor) const;
  // The live notes whose title starts with `prefix` (exact, case kept),
  // newest first, at most 101.
  [[nodiscard]] std::expected<std::vector<contracts::knowledge_memory::NoteProjection>,
                              sql::StoreError>
  knowledge_notes_with_title_prefix(std::string_view prefix, std::size_t limit) const;

  // ---- the file discovery index (discovery.cpp; kova/files_storage/discovery.h)
  // The active scopes, at most 32, in path order.
  [[nodiscard]] std::expected<std::vector<files_storage::DiscoveryScope>, sql::StoreFailure>
  discovery_scopes() const;
  // Replaces the scope's entries with those of a finished walk; false, with
  // nothing written, when the scope has moved past the walk's revision.
  [[nodiscard]] std::expected<bool, sql::StoreFailure> discovery_publish(
      const files_storage::DiscoveryPublication& publication,
      std::span<const files_storage::DiscoveryEntry> entries) const;
  // True when an active scope has exactly that path and revision; any
  // failure to read answers false, so that a walk stops.
  [[nodiscard]] bool discovery_authorized(std::string_view path, std::uint64_t revision) const;
  // ---- projects (project_reads.cpp); the request and result types are in
  // kova/project_storage/reads.h. Each read sees one state of the store (a
  // deferred transaction, rolled back on a failure); `NotFound` for a
  // project that does not exist, `Rejected` for a cursor of another
  // portfolio version, `Corrupt` for a stored row that does not read.
  [[nodiscard]] std::expected<project_storage::ProjectCockpit, sql::StoreError> project_cockpit(
      const project_storage::ProjectCockpitRequest& request) const;
  [[nodiscard]] std::expected<project_storage::ProjectTasksRead, sql::StoreError> project_tasks(
      const project_storage::ProjectTasksRequest& request) const;
  [[nodiscard]] std::expected<project_storage::ProjectRecordsRead, sql::StoreError> project_records(
      const project_storage::ProjectRecordsRequest& request) const;
  [[nodiscard]] std::expected<project_storage::ProjectActivityRead, sql::StoreError>
  project_activity(const project_storage::ProjectActivityRequest& request) const;

  // ---- context grants and observations (context_grants.cpp,
  // context_observations.cpp; kova/store/context.h). Times are written as
  // fixed-width text; a row that breaks the tables' rules is `Invalid`
  // (`Corrupt` where the answer is a `StoreError`).
  [[nodiscard]] std::expected<void, sql::StoreFailure> insert_context_grant(
      const contracts::context::ContextGrant& grant) const;
  [[nodiscard]] std::expected<std::optional<contracts::context::ContextGrant>, sql::StoreFailure>
  context_grant(const contracts::Uuid& grant_id) const;
  // True when this call revoked the grant; false when it was revoked before
  // or does not exist.
  [[nodiscard]] std::expected<bool, sql::StoreError> revoke_context_grant(
      const contracts::Uuid& grant_id, contracts::Timestamp at) const;
  // Unrevoked grants that have not expired at `now` (future ones included),
  // oldest issue first, ties by id.
  [[nodiscard]] std::expected<std::vector<contracts::context::ContextGrant>, sql::StoreError>
  active_context_grants(contracts::Timestamp now, std::uint32_t limit) const;
  // Every grant, newest issue first, ties by the larger id.
  [[nodiscard]] std::expected<std::vector<contracts::context::ContextGrant>, sql::StoreError>
  recent_context_grants(std::uint32_t limit) const;
  // The newest grant active at `now` (issued at or before it) for exactly
  // this consumer, source, data kind and purpose; the destination is not
  // compared.
  [[nodiscard]] std::expected<std::optional<contracts::context::ContextGrant>, sql::StoreError>
  active_context_grant_for(contracts::Timestamp now,
                           const contracts::context::ContextConsumer& consumer,
                           const contracts::context::ObservationSource& source,
                           contracts::context::DataKind data_kind,
                           contracts::context::ContextPurpose purpose) const;
  // Stamps every unrevoked grant of the consumer, expired ones included.
  [[nodiscard]] std::expected<void, sql::StoreError> revoke_context_consumer(
      const contracts::context::ContextConsumer& consumer, contracts::Timestamp at) const;
  [[nodiscard]] std::expected<std::optional<contracts::context::ObservationRecord>, sql::StoreError>
  context_observation(const contracts::Uuid& observation_id) const;
  // True when stored; false when an observation with this id was stored
  // before (left as it was). A record the table refuses is `Invalid`.
  [[nodiscard]] std::expected<bool, sql::StoreFailure> insert_observation_record(
      const contracts::context::ObservationRecord& record) const;
  // Stores the record and counts it against the run's budget in one
  // transaction; over the budget nothing is kept.
  [[nodiscard]] std::expected<context::RunObservationOutcome, sql::StoreError>
  insert_observation_record_for_run(const contracts::context::ObservationRecord& record,
                                    const contracts::Uuid& run_id, std::int64_t byte_count,
                                    contracts::Timestamp at) const;
  [[nodiscard]] std::expected<std::optional<context::RunUsage>, sql::StoreFailure>
  run_context_usage(const contracts::Uuid& run_id) const;

  // ---- social metric history (social_metrics.cpp; kova/social_storage/metric_history.h).
  // Keeps a metric reading that `observation` captured: reads the
  // observation's stored record (a failed read is the result), then retains
  // the reading under the lock. A reading whose observation is not stored is
  // `Invalid`, nothing written.
  [[nodiscard]] std::expected<void, sql::StoreError> retain_social_metrics(
      const contracts::context::Observation& observation,
      const contracts::social::Snapshot& snapshot, contracts::Timestamp now) const;
  // The readings of one account and resource, newest first, at most 128.
  [[nodiscard]] std::expected<std::vector<contracts::social::Snapshot>, sql::StoreError>
  social_metric_history(const contracts::social::Account& account, std::string_view resource,
                        contracts::Timestamp now) const;

  // ---- workflow runs (workflows.cpp; kova/routine_storage/workflows.h).
  // Every change is a compare-and-set on the run's revision in one
  // "BEGIN IMMEDIATE" transaction; whatever does not commit is rolled back.
  // The run reads and listings, the insert and the step, gate and wait changes
  // answer a `StoreError`: a stored run, run id or decision that does not
  // decode, and a write the tables refuse, are `Corrupt`.
  [[nodiscard]] std::expected<std::optional<contracts::workflow::WorkflowRun>, sql::StoreError>
  workflow_run(const contracts::Uuid& run_id) const;
  // The run and all its steps, or nothing; each operation step's intent is
  // bound to the handle's work item and the run recorded as its process.
  [[nodiscard]] std::expected<void, sql::StoreError> insert_workflow_run(
      const contracts::workflow::WorkflowRun& run,
      const contracts::workflow::WorkflowDefinition& definition) const;
  [[nodiscard]] std::expected<bool, sql::StoreError> link_workflow_step(
      const contracts::Uuid& run_id, std::uint8_t ordinal, std::uint32_t expected_revision,
      const contracts::Uuid& operation_id, const contracts::Uuid& intent_id,
      const contracts::RequestBinding& request_binding, std::uint32_t new_revision) const;
  [[nodiscard]] std::expected<bool, sql::StoreError> advance_workflow_step(
      const contracts::Uuid& run_id, std::uint8_t ordinal,
      contracts::workflow::WorkflowStepState step_state,
      contracts::workflow::WorkflowRunState run_state, std::uint32_t expected_revision,
      std::uint32_t new_revision, contracts::Timestamp now) const;
  [[nodiscard]] std::expected<routine_storage::GateDecisionOutcome, sql::StoreError>
  apply_workflow_gate_decision(const routine_storage::WorkflowGateDecision& decision,
                               contracts::Timestamp now) const;
  // Replaces the run's waits; of two waits of one kind the first is kept.
  [[nodiscard]] std::expected<void, sql::StoreError> set_workflow_waits(
      const contracts::Uuid& run_id, std::span<const routine_storage::WorkflowWait> waits) const;
  [[nodiscard]] std::expected<std::vector<contracts::Uuid>, sql::StoreError> recent_workflow_runs(
      std::uint32_t limit) const;
  [[nodiscard]] std::expected<std::vector<contracts::Uuid>, sql::StoreError>
  recent_social_workflow_runs(std::uint32_t limit) const;
  [[nodiscard]] std::expected<std::vector<contracts::Uuid>, sql::StoreError> workflow_waits_due(
      contracts::Timestamp now, std::uint32_t limit) const;
  [[nodiscard]] std::expected<std::vector<contracts::Uuid>, sql::StoreError>
  nonterminal_workflow_runs(std::uint32_t limit) const;
  [[nodiscard]] std::expected<std::optional<std::pair<contracts::Uuid, contracts::Uuid>>,
                              sql::StoreFailure>
  workflow_step_link(const contracts::Uuid& run_id, std::uint8_t ordinal) const;
  [[nodiscard]] std::expected<bool, sql::StoreFailure> set_workflow_run_state(
      const contracts::Uuid& run_id, contracts::workflow::WorkflowRunState state,
      std::uint32_t expected_revision, std::uint32_t new_revision, contracts::Timestamp now) const;
  [[nodiscard]] std::expected<void, sql::StoreFailure> insert_workflow_decision(
      const routine_storage::WorkflowGateDecision& decision) const;

  // ---- sync (the causal sync log; defined in src/sync_*.cpp) ----
  // The sync context this handle admits operations with: none on ordinary
  // handles; the incoming change on a handle that `sync_incoming` gave.
  [[nodiscard]] const std::optional<sync::SyncInput>& sync_context() const noexcept {
    return sync_context_;
  }
  // Every sync method answers a `StoreError`: a stored change or input that
  // does not decode is `Corrupt`; an inactive device or stale heads `Rejected`.
  // This store's own device identifier.
  [[nodiscard]] std::expected<contracts::Uuid, sql::StoreError> sync_identity() const;
  // Pairs a device; `Rejected` for the nil UUID, a device revoked before, or
  // this store's own identity (a copy of its data folder on another machine
  // would otherwise sync with itself).
  [[nodiscard]] std::expected<void, sql::StoreError> sync_pair(const contracts::Uuid& device) const;
  // Revokes a device for good; succeeds whether or not it was paired.
  [[nodiscard]] std::expected<void, sql::StoreError> sync_revoke(
      const contracts::Uuid& device) const;
  // The oldest changes made here that `device` has not acknowledged, at most
  // `limit` and never more than sync::kPendingBatch; with `kinds`, only those
  // of entities of these kinds (none for no kinds), so that a device that
  // shares some kinds gets them however many changes of others, which it
  // never acknowledges, came first. `Rejected` for a device that is not
  // active.
  [[nodiscard]] std::expected<std::vector<sync::Change>, sql::StoreError> sync_pending(
      const contracts::Uuid& device,
      std::optional<std::span<const sync::SyncEntityKind>> kinds = std::nullopt,
      std::size_t limit = sync::kPendingBatch) const;
  [[nodiscard]] std::expected<void, sql::StoreError> sync_acknowledge(
      const contracts::Uuid& device, const contracts::Uuid& change_id) const;
  // The stored changes of the entity's heads, ascending by identifier.
  [[nodiscard]] std::expected<std::vector<sync::Change>, sql::StoreError> sync_heads(
      const sync::Entity& entity) const;
  // Checks a change from another device against the log and the heads the
  // caller read; gives a clone carrying it as sync context, or the operation
  // that was admitted with it before.
  [[nodiscard]] std::expected<SyncAdmission, sql::StoreError> sync_incoming(
      const sync::Change& change, const std::vector<contracts::Uuid>& heads,
      const std::string& selected) const;
  // ---- end sync ----

 private:
  struct Shared {
    explicit Shared(sql::Connection c) : connection(std::move(c)) {}
    std::mutex mutex;
    sql::Connection connection;
    struct WriteListener {
      std::vector<std::string> tables;
      std::weak_ptr<const std::function<void()>> listener;
    };
    // REQUIRES: mutex is held. The listeners of on_table_writes; expired
    // ones are dropped at the next registration.
    std::vector<WriteListener> write_listeners;
    bool write_hook = false;  // REQUIRES: mutex is held.
  };
  engine::JournalResult<engine::JournalWrite> admit_operation(
      const engine::Plan& plan, const engine::PreparedEffect& prepared,
      const std::optional<engine::ConfirmationDescriptor>& descriptor,
      const std::optional<engine::OperationOrigin>& origin);

  std::shared_ptr<Shared> shared_;
  const engine::CoreServices* core_;
  const core::DomainRegistry* domains_;
  std::optional<WorkBinding> work_;
  std::optional<sync::SyncInput> sync_context_;  // sync
};

// ---- sync: the result of `SqliteStore::sync_incoming`.
struct SyncAdmission {
  // A handle whose sync context is the incoming change.
  struct Admitted {
    SqliteStore store;
  };
  // The change was admitted before, by this operation: do not apply it again.
  struct Duplicate {
    contracts::OperationId operation_id;
  };
  std::variant<Admitted, Duplicate> v;
};
// ---- end sync ----

}  // namespace kova::store
