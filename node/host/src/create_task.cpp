// Creating a day task from a request: checks, dispatch, the day read back,
// and the after-task skill hook.
#include "kova/node_host/create_task.h"

#include <cctype>
#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "kova/contracts/envelope.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/text.h"
#include "kova/contracts/wall_clock.h"
#include "kova/core/planning_context.h"
#include "kova/engine/engine.h"
#include "kova/memory_storage/episodes.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/planning_context.h"
#include "kova/node_skills/pack.h"
#include "kova/sql/connection.h"
#include "kova/sql/connection_serial.h"
#include "kova/store/schema_fingerprint.h"
#include "kova/task_storage/reads.h"
#include "kova/workflows/capture.h"
#include "kova/workflows/engine_failure.h"

namespace kova::node_host {
namespace {

using contracts::Timestamp;
using contracts::Uuid;

constexpr std::string_view kNotUuid = "intentId must be a UUID";
constexpr std::string_view kNotCanonicalUuid =
    "intentId must be canonical lowercase hyphenated UUID";
constexpr std::string_view kBadTitle = "title must use the exact canonical task-title form";
constexpr std::string_view kRecurrenceWithoutDue = "recurrence requires dueAt";
constexpr std::string_view kBadDay = "invalid dayId";
constexpr std::string_view kNotCanonicalDay = "dayId must use exact YYYY-MM-DD form";
constexpr std::string_view kBadTimestamp = "timestamp must use exact UTC millisecond Z form";

// The origin of the tasks that the after-task skills propose, and the key of
// their intent ids.
constexpr std::string_view kSkillTaskKey = "skill.task.v2";
// The memory episodes the after-task skills may read.
constexpr std::uint64_t kSkillEpisodeLimit = 50;
// The after-task skills see at most this many titles of current tasks.
constexpr std::size_t kSkillTitleLimit = 50;

// The intent id when it is a UUID written canonically.
std::expected<Uuid, std::string_view> canonical_intent_id(std::string_view text) {
  auto parsed = contracts::parse_uuid_any_form(text);
  if (!parsed) return std::unexpected(kNotUuid);
  if (parsed->to_string() != text) return std::unexpected(kNotCanonicalUuid);
  return *parsed;
}

// Reads 1 to `most` decimal digits at `at`, moving past them.
std::optional<std::int64_t> read_digits(std::string_view text, std::size_t& at, std::size_t most) {
  std::size_t end = at;
  while (end < text.size() && end - at < most &&
         std::isdigit(static_cast<unsigned char>(text[end])) != 0) {
    ++end;
  }
  if (end == at) return std::nullopt;
  std::int64_t value = 0;
  (void)std::from_chars(text.data() + at, text.data() + end, value);
  at = end;
  return value;
}

TaskRow task_row(const contracts::day::TaskProjection& task) {
  std::optional<std::string> due_at;
  std::optional<std::string> due_time;
  if (task.due_at) {
    due_at = millis_text(*task.due_at);
    due_time = due_at->substr(due_at->find('T') + 1, 5);  // "...THH:MM:SS.mmmZ"
  }
  return TaskRow{.task_id = task.task_id.to_string(),
                 .title = task.title.str(),
                 .due_time = std::move(due_time),
                 .due_at = std::move(due_at),
                 .task_revision = task.task_revision,
                 .state = task.state};
}

// The titles the after-task skills may read: current tasks in stored order,
// the new task left out, at most 50. Only the first 51 current tasks are
// read, so the cost does not grow with the store. None when the store has no
// version tables or cannot be read.
std::vector<std::string> skill_task_titles(const store::SqliteStore& store,
                                           const contracts::TaskId& new_task) {
  std::vector<std::string> titles;
  auto tasks = store.with_connection(
      [](sql::Connection& db)
          -> std::expected<std::vector<contracts::day::TaskProjection>, sql::StoreFailure> {
        const auto v4 = store::task_schema_is_v4(db);
        if (!v4) return std::unexpected(sql::StoreFailure::Unavailable);
        if (!*v4) return std::vector<contracts::day::TaskProjection>{};
        return task_storage::read_first_current_tasks(db, kSkillTitleLimit + 1);
      });
  if (!tasks) return titles;
  for (const auto& task : *tasks) {
    if (titles.size() == kSkillTitleLimit) break;
    if (task.task_id == new_task) continue;
    titles.push_back(task.title.str());
  }
  return titles;
}

}  // namespace

JobError job_error(std::uint16_t engine_code) noexcept {
  if (engine_code < workflows::kStorageFailureCode) return JobError::Refused;
  switch (engine_code) {
    case workflows::kStorageFailureCode:
      return JobError::Storage;
    case workflows::kInProgressCode:
      return JobError::Busy;
    case workflows::kLastKindCode:
      return JobError::LastKind;
    default:
      return JobError::Failed;
  }
}

JobError job_error(const engine::EngineError& error) noexcept {
  return job_error(engine_failure_code(error));
}

std::expected<contracts::CivilDate, DayIdRefusal> canonical_day_id(std::string_view text) {
  // Year (an optional sign and up to nine digits), "-", month, "-", day.
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const auto year = read_digits(text, at, 9);
  if (!year || at >= text.size() || text[at++] != '-')
    return std::unexpected(DayIdRefusal::NotADate);
  const auto month = read_digits(text, at, 2);
  if (!month || at >= text.size() || text[at++] != '-') {
    return std::unexpected(DayIdRefusal::NotADate);
  }
  const auto day = read_digits(text, at, 2);
  if (!day || at != text.size()) return std::unexpected(DayIdRefusal::NotADate);
  const auto date = contracts::CivilDate::from_ymd(negative ? -*year : *year, *month, *day);
  if (!date) return std::unexpected(DayIdRefusal::NotADate);
  if (contracts::format_date(*date) != text) return std::unexpected(DayIdRefusal::NotCanonical);
  return *date;
}

std::expected<void, std::string_view> validate_request_v2(
    std::string_view intent_id, std::string_view title, std::optional<std::string_view> due_at,
    std::optional<contracts::day::TaskRecurrence> recurrence, std::string_view day_id,
    std::string_view submitted_at) {
  if (auto intent = canonical_intent_id(intent_id); !intent) {
    return std::unexpected(intent.error());
  }
  if (!contracts::is_canonical_task_title(title)) return std::unexpected(kBadTitle);
  if (recurrence && !due_at) return std::unexpected(kRecurrenceWithoutDue);
  if (auto day = canonical_day_id(day_id); !day) {
    return std::unexpected(day.error() == DayIdRefusal::NotADate ? kBadDay : kNotCanonicalDay);
  }
  if (!contracts::parse_canonical_submitted_at(submitted_at)) {
    return std::unexpected(kBadTimestamp);
  }
  if (due_at && !contracts::parse_canonical_submitted_at(*due_at)) {
    return std::unexpected(kBadTimestamp);
  }
  return {};
}

contracts::TaskId created_task_id(const Uuid& intent_id) noexcept {
  return contracts::TaskId{host_effects::derived_id(intent_id, "task")};
}

std::string millis_text(Timestamp at) {
  return contracts::format_timestamp(at, contracts::TimestampForm::Millis);
}

namespace {

DispatchTaskSnapshot snapshot_of(
    const contracts::day::DayProjection& projection,
    const std::optional<contracts::OperationStatusProjection>& status) {
  DispatchTaskSnapshot snapshot{.day = contracts::format_date(projection.day_id),
                                .tasks = {},
                                .operation = std::nullopt,
                                .day_revision = projection.revision};
  snapshot.tasks.reserve(projection.tasks.size());
  for (const auto& task : projection.tasks) snapshot.tasks.push_back(task_row(task));
  if (status) snapshot.operation = operation_view(*status);
  return snapshot;
}

// The day the last create answered with, marked with the state it was read
// in, so that the next create on that day and connection can answer without
// reading the whole day again when nothing but its own task changed it.
class ShownDay {
 public:
  // The day kept for this connection and day, taken out; none when another
  // is kept.
  std::optional<task_storage::MarkedDay> take(std::uint64_t connection, contracts::CivilDate day) {
    const std::lock_guard lock(mutex_);
    if (!kept_ || kept_->mark.connection != connection || kept_->day.day_id != day) {
      return std::nullopt;
    }
    return std::exchange(kept_, std::nullopt);
  }
  void keep(task_storage::MarkedDay day) {
    const std::lock_guard lock(mutex_);
    kept_ = std::move(day);
  }

 private:
  std::mutex mutex_;
  std::optional<task_storage::MarkedDay> kept_;
};

ShownDay& shown_day() {
  static auto* shown = new ShownDay();
  return *shown;
}

// The day after the create of `created` on it, as dispatch_snapshot reads
// it: worked out from the day the last create answered with when the store
// shows that this create is all that changed it since, else read whole.
std::expected<DispatchTaskSnapshot, JobError> created_day_snapshot(
    const store::SqliteStore& store, contracts::CivilDate day, const contracts::TaskId& created,
    const std::optional<contracts::OperationStatusProjection>& status) {
  return store.with_connection(
      [&](sql::Connection& db) -> std::expected<DispatchTaskSnapshot, JobError> {
        const auto v4 = store::task_schema_is_v4(db);
        if (!v4) return std::unexpected(JobError::Storage);
        if (!*v4) {
          auto read = task_storage::read_day_projection(db, day);
          if (!read) return std::unexpected(JobError::Storage);
          return snapshot_of(*read, status);
        }
        std::optional<task_storage::MarkedDay> marked;
        if (auto shown = shown_day().take(sql::connection_serial(db), day)) {
          marked = task_storage::day_after_creation_v4(db, std::move(*shown), created);
        }
        if (!marked) {
          auto read = task_storage::read_marked_day_v4(db, day);
          if (!read) return std::unexpected(JobError::Storage);
          if (!read->second) return snapshot_of(read->first, status);
          marked = task_storage::MarkedDay{std::move(read->first), *read->second};
        }
        DispatchTaskSnapshot snapshot = snapshot_of(marked->day, status);
        shown_day().keep(std::move(*marked));
        return snapshot;
      });
}

}  // namespace

std::expected<DispatchTaskSnapshot, JobError> dispatch_snapshot(
    const store::SqliteStore& store, contracts::CivilDate day,
    const std::optional<contracts::OperationStatusProjection>& status) {
  auto projection = store.with_connection(
      [day](sql::Connection& db) -> std::expected<contracts::day::DayProjection, JobError> {
        const auto v4 = store::task_schema_is_v4(db);
        if (!v4) return std::unexpected(JobError::Storage);
        auto read = *v4 ? task_storage::read_day_projection_v4(db, day)
                        : task_storage::read_day_projection(db, day);
        if (!read) return std::unexpected(JobError::Storage);
        return std::move(*read);
      });
  if (!projection) return std::unexpected(projection.error());
  return snapshot_of(*projection, status);
}

namespace {

// The engine's run of a request's intent and where it stands after.
struct CreateOperation {
  contracts::CivilDate day;
  contracts::TaskId task_id;
  std::optional<contracts::OperationStatusProjection> status;
  bool replayed = false;
};

// The request's intent and the planning context of its day.
struct PlannedCreate {
  contracts::CivilDate day;
  contracts::TaskId task_id;
  contracts::Intent intent;
  host_effects::PlanningContext context;
};

std::expected<PlannedCreate, JobError> planned_create(const CreateTaskRequest& request) {
  const auto intent_id = canonical_intent_id(request.intent_id);
  const auto day = canonical_day_id(request.day_id);
  const auto submitted_at = contracts::parse_canonical_submitted_at(request.submitted_at);
  if (!intent_id || !day || !submitted_at) return std::unexpected(JobError::Refused);

  auto title = contracts::day::TaskTitle::try_new(request.title);
  if (!title) return std::unexpected(JobError::Refused);
  std::optional<Timestamp> due_at;
  if (request.due_at) {
    due_at = contracts::parse_canonical_submitted_at(*request.due_at);
    if (!due_at) return std::unexpected(JobError::Refused);
  }
  return PlannedCreate{
      .day = *day,
      .task_id = created_task_id(*intent_id),
      .intent = contracts::Intent{contracts::day::Intent{contracts::day::CreateTaskIntent{
          *intent_id, std::move(*title), due_at, request.recurrence, request.project_id}}},
      .context =
          host_effects::planning_context(*intent_id, *submitted_at, host_effects::NoBinding{})};
}

std::expected<CreateOperation, JobError> run_create_operation(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const types::OperationOrigin& origin) {
  const auto planned = planned_create(request);
  if (!planned) return std::unexpected(planned.error());

  CreateOperation done{
      .day = planned->day, .task_id = planned->task_id, .status = std::nullopt, .replayed = false};
  const auto ran = with_host_engine(
      store, [&](const engine::OperationEngine& engine) -> std::expected<void, JobError> {
        const auto outcome = engine.dispatch_intent_with_origin(
            origin, planned->intent,
            planned->context.for_domain(core::DayContext{planned->task_id, planned->day}));
        if (!outcome) return std::unexpected(job_error(outcome.error()));
        if (const auto* terminal = std::get_if<engine::TerminalOutcome>(&outcome->v)) {
          done.replayed = terminal->replayed;
        }
        auto read = engine.operation_status(engine::ByOperation{planned->context.operation_id});
        if (!read) return std::unexpected(job_error(read.error()));
        done.status = std::move(*read);
        return {};
      });
  if (!ran) return std::unexpected(ran.error());
  return done;
}

// Stores the request's operation in the journal without carrying it on.
std::expected<void, JobError> admit_create_operation(store::SqliteStore& store,
                                                     const CreateTaskRequest& request,
                                                     const types::OperationOrigin& origin) {
  const auto planned = planned_create(request);
  if (!planned) return std::unexpected(planned.error());
  return with_host_engine(
      store, [&](const engine::OperationEngine& engine) -> std::expected<void, JobError> {
        const auto admitted = engine.admit_intent_with_origin(
            origin, planned->intent,
            planned->context.for_domain(core::DayContext{planned->task_id, planned->day}));
        if (!admitted) return std::unexpected(job_error(admitted.error()));
        return {};
      });
}

}  // namespace

std::expected<DispatchedTask, JobError> dispatch_create_request(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const types::OperationOrigin& origin) {
  auto done = run_create_operation(store, request, origin);
  if (!done) return std::unexpected(done.error());
  // The operation stands in the journal whatever the read gives.
  auto snapshot = created_day_snapshot(store, done->day, done->task_id, done->status);
  if (!snapshot) return std::unexpected(JobError::Storage);
  return DispatchedTask{.snapshot = std::move(*snapshot),
                        .status = std::move(done->status),
                        .replayed = done->replayed};
}

std::expected<CreatedOperation, JobError> dispatch_create_operation(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const types::OperationOrigin& origin) {
  auto done = run_create_operation(store, request, origin);
  if (!done) return std::unexpected(done.error());
  return CreatedOperation{.replayed = done->replayed};
}

std::expected<DispatchTaskSnapshot, JobError> dispatch_create_task(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const types::OperationOrigin& origin) {
  auto dispatched = dispatch_create_request(store, request, origin);
  if (!dispatched) return std::unexpected(dispatched.error());
  return std::move(dispatched->snapshot);
}

namespace skills {

void prime_native() noexcept {
  node_skills::prime_native();
}

bool pack_admitted() noexcept {
  return node_skills::core_pack() != nullptr;
}

std::optional<std::vector<std::string>> memory_episodes(const store::SqliteStore& store) {
  // Only the episodes are read: the page's notes and revision are not the
  // skills' to see.
  auto page = store.with_connection([](sql::Connection& db) {
    return memory_storage::read_page(db, kSkillEpisodeLimit, std::nullopt);
  });
  if (!page) return std::nullopt;
  return node_skills::episode_texts(page->episodes);
}

SkillRunOutcome run_after_task(const AfterTaskHostData& host, std::string_view subject) {
  node_skills::SkillRunOutcome ran =
      node_skills::run_pack(std::nullopt, kova::skills::SkillTrigger::AfterTask,
                            node_skills::HostData{.memory_episodes = host.memory_episodes,
                                                  .task_titles = host.task_titles,
                                                  .applications = {},
                                                  .volume_known = false,
                                                  .volume = 0},
                            node_skills::AcceptFlags{.speech = true, .task_title = true}, subject);
  SkillRunOutcome outcome{.speech = std::move(ran.speech), .proposals = {}};
  for (const kova::skills::SkillProposalRecord& record : ran.proposals) {
    // Only task proposals are carried out after a task; the rest are dropped.
    if (const auto* task = std::get_if<kova::skills::proposal::Task>(&record.proposal)) {
      outcome.proposals.push_back(Proposal{record.skill, ProposedTask{task->title}});
    }
  }
  return outcome;
}

Uuid skill_intent_id(const Uuid& namespace_id, std::string_view key, Timestamp at) {
  std::string name(key);
  name.push_back(':');
  name += millis_text(at);
  return Uuid::new_v5(namespace_id, name);
}

std::vector<CreateTaskRequest> admit_proposed_tasks(store::SqliteStore& store,
                                                    const contracts::Receipt& receipt,
                                                    const SkillRunOutcome& outcome) {
  std::vector<CreateTaskRequest> admitted;
  const auto origin = types::OperationOrigin::skill(kSkillTaskKey);
  if (!origin) return admitted;
  for (const Proposal& proposal : outcome.proposals) {
    const std::string& title = proposal.kind.title;
    if (!contracts::day::TaskTitle::try_new(title)) continue;
    const Uuid space = Uuid::new_v5(receipt.operation_id, title);
    CreateTaskRequest request{
        .intent_id = skill_intent_id(space, kSkillTaskKey, receipt.created_at).to_string(),
        .title = title,
        .day_id = contracts::format_date(receipt.created_at.utc_date()),
        .submitted_at = millis_text(receipt.created_at),
        .due_at = std::nullopt,
        .project_id = std::nullopt,
        .recurrence = std::nullopt};
    // One failed proposal never stops the others or the user's own task.
    if (admit_create_operation(store, request, *origin)) admitted.push_back(std::move(request));
  }
  return admitted;
}

void carry_on_proposed_tasks(store::SqliteStore& store,
                             const std::vector<CreateTaskRequest>& admitted) {
  const auto origin = types::OperationOrigin::skill(kSkillTaskKey);
  if (!origin) return;
  for (const CreateTaskRequest& request : admitted) {
    (void)dispatch_create_task(store, request, *origin);
  }
}

void create_proposed_tasks(store::SqliteStore& store, const contracts::Receipt& receipt,
                           const SkillRunOutcome& outcome) {
  carry_on_proposed_tasks(store, admit_proposed_tasks(store, receipt, outcome));
}

}  // namespace skills

std::expected<CreatedWithSkills, JobError> dispatch_create_task_with_skills(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const types::OperationOrigin& origin) {
  const std::string subject = request.title;
  auto done = run_create_operation(store, request, origin);
  if (!done) return std::unexpected(done.error());

  // The new task alone is read back, not its whole day: its row is all the
  // reply shows.
  CreatedWithSkills created{
      .operation = std::nullopt, .task = std::nullopt, .speech = {}, .proposed = {}};
  if (done->status) created.operation = operation_view(*done->status);
  auto task = store.with_connection(
      [&](sql::Connection& db) -> std::expected<std::optional<TaskRow>, JobError> {
        const auto v4 = store::task_schema_is_v4(db);
        if (!v4) return std::unexpected(JobError::Storage);
        if (!*v4) {
          // The older tables keep no versions to read one task by.
          auto day = task_storage::read_day_projection(db, done->day);
          if (!day) return std::unexpected(JobError::Storage);
          for (const auto& held : day->tasks) {
            if (held.task_id == done->task_id) return std::optional(task_row(held));
          }
          return std::optional<TaskRow>();
        }
        auto read = task_storage::read_task_projection_v4(db, done->task_id);
        if (!read) return std::unexpected(JobError::Storage);
        if (!*read || (*read)->day_id != done->day) return std::optional<TaskRow>();
        return std::optional(task_row(**read));
      });
  if (!task) return std::unexpected(task.error());
  created.task = std::move(*task);

  const auto* terminal =
      done->status ? std::get_if<contracts::TerminalOperation>(&done->status->v) : nullptr;
  // The skills react only to a task created just now.
  if (terminal == nullptr || terminal->receipt.outcome != contracts::ReceiptOutcome::Succeeded ||
      done->replayed) {
    return created;
  }
  // Without an admitted pack no skill reads anything: the store is not read
  // for it.
  if (!skills::pack_admitted()) return created;
  const skills::AfterTaskHostData host{
      .memory_episodes = skills::memory_episodes(store).value_or(std::vector<std::string>{}),
      .task_titles = skill_task_titles(store, done->task_id)};
  skills::SkillRunOutcome outcome = skills::run_after_task(host, subject);
  created.proposed = skills::admit_proposed_tasks(store, terminal->receipt, outcome);
  created.speech = std::move(outcome.speech);
  return created;
}

std::expected<CreateTaskJobResult, JobError> run_create_task_reply_job(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const std::optional<ContextObservationRef>& observed) {
  if (observed) {
    const store::SqliteStore clone = store;
    const auto read = workflows::capture::read_context_observation(
        clone, observed->record, observed->consumer, observed->purpose,
        contracts::wall_clock_now());
    if (read != workflows::capture::ReadBack::Valid) return std::unexpected(JobError::Unavailable);
  }
  skills::prime_native();
  auto created = dispatch_create_task_with_skills(store, request, types::OperationOrigin::spoken());
  if (!created) return std::unexpected(created.error());
  if (!created->operation) return std::unexpected(JobError::Unavailable);
  // The new task as the store holds it after a success, for the reply's undo.
  std::optional<TaskRow> task;
  if (created->operation->status == OperationView::Status::Succeeded)
    task = std::move(created->task);
  return CreateTaskJobResult{.operation = std::move(*created->operation),
                             .speech = std::move(created->speech),
                             .created = std::move(task),
                             .proposed = std::move(created->proposed)};
}

// The texts a create-task job hands to prepare_cached, in the order its
// first run prepares them: the journal's admission, claim and ending, the
// task's rows and its day, and the sync log's change and its author. The
// create-task tests hold this list to the road, so that a text changed
// there shows here.
constexpr std::string_view kCreateRoadStatements[] = {
    "SELECT operation_id, intent_id, plan_json, effect_json, state, confirmation_json, "
    "claim_token, evidence_json, receipt_json, projection_json, claimed_at, observed_at, "
    "terminal_at FROM operation_journal WHERE operation_id = ?1",
    "SELECT 1 FROM operation_journal WHERE intent_id = ?1",
    "SELECT EXISTS(SELECT 1 FROM sqlite_schema WHERE name='work_intake')",
    "SELECT work_id,revision FROM work_intake WHERE intent_id=?1",
    "INSERT INTO operation_journal (operation_id, intent_id, plan_json, effect_json, state, "
    "confirmation_json, origin) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
    "UPDATE operation_journal SET state = 'claimed', claim_token = ?2, claimed_at = ?3 WHERE "
    "operation_id = ?1 AND state = 'prepared'",
    "SELECT current.task_id, current.task_revision, version.day_id, version.created_at, "
    "version.updated_at, version.projection_json FROM task_current AS current JOIN task_versions "
    "AS version ON version.task_id = current.task_id AND version.task_revision = "
    "current.task_revision ORDER BY version.created_at, version.task_id LIMIT ?1",
    "SELECT current.task_id, current.task_revision, version.day_id, version.created_at, "
    "version.updated_at, version.projection_json FROM task_current AS current JOIN task_versions "
    "AS version ON version.task_id = current.task_id AND version.task_revision = "
    "current.task_revision WHERE (version.created_at, version.task_id) > (?2, ?3) ORDER BY "
    "version.created_at, version.task_id LIMIT ?1",
    "SELECT revision FROM day_projections WHERE day_id = ?1",
    "SELECT origin FROM operation_journal WHERE operation_id = ?1",
    "SELECT c.task_id, c.task_revision, v.day_id, v.created_at, v.updated_at, v.projection_json "
    "FROM task_current AS c JOIN task_versions AS v ON v.task_id = c.task_id AND v.task_revision = "
    "c.task_revision WHERE c.task_id = ?1 AND json_extract(v.projection_json, '$.removedAt') IS "
    "NULL",
    "INSERT INTO task_versions (task_id, task_revision, operation_id, day_id, day_revision, "
    "created_at, updated_at, projection_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
    "INSERT INTO task_current (task_id, task_revision) VALUES (?1, ?2)",
    "INSERT INTO tasks (task_id, operation_id, day_id, created_at, projection_json) VALUES (?1, "
    "?2, ?3, ?4, ?5)",
    "INSERT INTO day_projections (day_id, revision) VALUES (?1, ?2) ON CONFLICT (day_id) DO UPDATE "
    "SET revision = excluded.revision WHERE day_projections.revision = 0",
    "SELECT task_id, task_revision, day_id, day_revision, created_at, updated_at, projection_json, "
    "(SELECT revision FROM day_projections AS day WHERE day.day_id = task_versions.day_id) FROM "
    "task_versions WHERE operation_id = ?1",
    "PRAGMA user_version",
    "SELECT device_id FROM sync_identity WHERE singleton = 1",
    "SELECT body FROM sync_inputs WHERE operation_id = ?1",
    "SELECT change_id FROM sync_heads WHERE entity_key = ?1 ORDER BY change_id",
    "SELECT change_id, entity_key, author, body FROM sync_changes WHERE change_id = ?1",
    "INSERT INTO sync_changes (change_id, entity_key, author, body, operation_id) VALUES (?1, ?2, "
    "?3, ?4, ?5)",
    "DELETE FROM sync_heads WHERE entity_key = ?1 AND change_id = ?2",
    "INSERT INTO sync_heads (entity_key, change_id) VALUES (?1, ?2)",
    "INSERT INTO sync_outbox (change_id) VALUES (?1)",
    "UPDATE operation_journal SET state = 'observed', evidence_json = ?3, observed_at = ?4 WHERE "
    "operation_id = ?1 AND state = 'claimed' AND claim_token = ?2",
    "SELECT effect_json FROM operation_journal WHERE operation_id = ?1",
    "UPDATE operation_journal SET state = ?2, receipt_json = ?3, projection_json = ?4, terminal_at "
    "= ?5, confirmation_json = ?6 WHERE operation_id = ?1 AND state = ?7 AND (?8 IS NULL OR "
    "claim_token = ?8) AND (?9 IS NULL OR confirmation_json = ?9)",
};

void prepare_create_road(const store::SqliteStore& store) {
  // One text per hold of the store's lock: a request that comes meanwhile
  // waits for one preparation, not for all of them. A text the store's
  // layout cannot take is left to its first use, which reports it.
  for (const std::string_view text : kCreateRoadStatements) {
    store.with_connection([text](sql::Connection& db) { (void)db.prepare_ahead(text); });
  }
}

std::expected<CreateTaskJobResult, JobError> run_create_task_job(
    store::SqliteStore& store, const CreateTaskRequest& request,
    const std::optional<ContextObservationRef>& observed) {
  auto result = run_create_task_reply_job(store, request, observed);
  if (!result) return result;
  skills::carry_on_proposed_tasks(store, result->proposed);
  result->proposed.clear();
  return result;
}

}  // namespace kova::node_host
