/*
 * Serves the workspace's requests over the store: it reads the overview of a day, applies task and
 * knowledge changes, and rolls due tasks forward. read_context_source takes each kind of request
 * to its function and wraps the result in an answer type. A roll-forward goes in steps: tasks
 * become entries, entries become titled items with derived intent ids, and the items are
 * dispatched one by one. Nothing is kept in memory between calls; a repeated request is recognised
 * by its ids, which the store knows.
 */
#include "kova/node_host/workspace.h"

#include <algorithm>
#include <utility>

#include "day.h"
#include "kova/base/overloaded.h"
#include "kova/engine/ports.h"
#include "kova/node_host/decisions.h"
#include "kova/node_host/knowledge_dispatch.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/local_time.h"
#include "kova/store/schema_fingerprint.h"
#include "kova/task_storage/reads.h"
#include "kova/types/origin.h"

namespace kova::node_host::workspace {
namespace {

namespace c = contracts;
namespace cd = contracts::day;

// Part of every roll-forward intent id. With another text, repeating an earlier roll-forward would
// get a new id and no longer match the stored one.
constexpr std::string_view kRollForwardKey = "day.task.roll_forward.v1";

std::unexpected<DesktopFailure> failure(DesktopFailureKind kind) {
  return std::unexpected(DesktopFailure{kind});
}

answer::Operation workspace_day_change(const store::SqliteStore& store, const cd::Intent& intent,
                                       c::CivilDate day, SystemRuntime::Clock clock) {
  auto dispatched = day::dispatch_day_intent(store, intent, day, clock);
  if (!dispatched) return {std::unexpected(desktop_failure(dispatched.error()))};
  return {std::move(dispatched->status)};
}

answer::Operation workspace_status(
    std::expected<std::optional<c::OperationStatusProjection>, DesktopFailure> read) {
  // Two kinds of miss are kept apart: a failed call passes its own error on, while a call that
  // worked but gave no status becomes NativeUnavailable.
  if (!read) return {std::unexpected(read.error())};
  if (!*read) return {failure(DesktopFailureKind::NativeUnavailable)};
  return {**std::move(read)};
}

// The entity a knowledge intent makes or changes.
std::optional<c::Uuid> workspace_new_entity(const c::knowledge_memory::Intent& intent) {
  namespace km = c::knowledge_memory;
  const c::Uuid intent_id = c::Intent{intent}.intent_id();
  // The ids are derived from the intent, not drawn at random, so a repeat of the same intent names
  // the same entity. The note tag must stay equal to the one used for NewNote in
  // read_context_source.
  if (std::holds_alternative<km::CreateNoteIntent>(intent.v)) {
    return host_effects::derived_id(intent_id, "knowledge-note");
  }
  if (std::holds_alternative<km::RememberEpisodeIntent>(intent.v)) {
    return host_effects::derived_id(intent_id, "memory-episode");
  }
  return std::nullopt;
}

answer::Tasks workspace_apply_entries(const store::SqliteStore& store,
                                      std::span<const RollForwardEntry> entries,
                                      SystemRuntime::Clock clock) {
  // Refuses an oversized list before the store is read. Nothing is applied unless the whole list
  // passes this check and those of roll_forward_items.
  if (entries.size() > kMaxRollForwardItems) return {failure(DesktopFailureKind::InvalidInput)};
  auto tasks = read_tasks(store);
  if (!tasks) return {failure(DesktopFailureKind::StorageUnavailable)};
  auto items = roll_forward_items(entries, *tasks);
  if (!items) return {std::unexpected(items.error())};
  return {apply_roll_forward_items(store, *items, clock)};
}

c::CivilDate workspace_local_day(const core::LocalNow& now) {
  const std::int64_t local = now.utc.seconds() + now.offset_seconds;
  // Rounds down for times before 1970, where plain division would round toward zero. One second
  // before the epoch, local = -1, gives -((1 + 86399) / 86400) = -1, the last day of 1969; -1 /
  // 86400 would give 0, a day too late.
  const std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  // A day outside the calendar's range falls back to the default date, without an error.
  return c::CivilDate::from_days_since_epoch(days).value_or(c::CivilDate{});
}

}  // namespace

std::expected<Overview, DesktopFailure> overview(
    const store::SqliteStore& store, c::CivilDate day,
    const std::optional<store::knowledge_memory::PageCursor>& cursor) {
  const auto unavailable = failure(DesktopFailureKind::StorageUnavailable);
  auto projection = store.with_connection(
      [&](sql::Connection& db) -> std::expected<cd::DayProjection, sql::StoreFailure> {
        // The schema test and the read share one connection callback, so the reader is chosen by
        // the layout of the database it then reads.
        auto versioned = store::task_schema_is_v4(db);
        if (!versioned) return std::unexpected(versioned.error());
        return *versioned ? task_storage::read_day_projection_v4(db, day)
                          : task_storage::read_day_projection(db, day);
      });
  if (!projection) return unavailable;
  auto page = store.knowledge_memory_page(kOverviewPageSize, cursor);
  if (!page) return unavailable;
  std::vector<store::knowledge_memory::EpisodeRead> episodes;
  for (const auto& episode : page->projection.episodes()) {
    // The page only lists the episodes, so each is read by its id. One that is no longer found is
    // left out, while a failed read fails the whole overview.
    auto read = store.memory_episode(episode.episode_id);
    if (!read) return unavailable;
    if (*read) episodes.push_back(**std::move(read));
  }
  bool more = page->projection.more_notes() || page->projection.more_episodes();
  // Taken before the cut, since the size afterwards no longer tells whether tasks were dropped.
  // `more` covers notes, episodes and tasks together, so it can be true for the tasks alone;
  // more_tasks tells that case apart.
  const bool more_tasks = projection->tasks.size() > kMaxOverviewTasks;
  if (more_tasks) {
    projection->tasks.erase(projection->tasks.begin() + kMaxOverviewTasks, projection->tasks.end());
    more = true;
  }
  auto graph = store.memory_graph(kGraphEntities, kGraphLinks);
  if (!graph) return unavailable;
  return Overview{.day = *std::move(projection),
                  .knowledge = std::move(page->projection),
                  .episodes = std::move(episodes),
                  .graph = *std::move(graph),
                  .next = std::move(page->next),
                  .more = more,
                  .more_tasks = more_tasks};
}

std::expected<NoteMutation, DesktopFailure> execute_note_mutation(
    const store::SqliteStore& store, const c::Uuid& note_id,
    const c::knowledge_memory::Intent& intent, std::optional<c::Timestamp> submitted_at) {
  // A change asked for at a given time is planned and written at it, but
  // never later than now: a note dated ahead would refuse every change made
  // before that time.
  const c::Timestamp now = host_effects::canonical_host_now();
  // With now at 10:05, a change submitted at 10:00 is planned at 10:00, one submitted at 10:10 is
  // planned at 10:05, and one without a time is planned at 10:05.
  c::Timestamp planned_at = submitted_at && *submitted_at < now ? *submitted_at : now;
  // A repeat plans at the time stored with the first plan, so that the
  // journal answers it rather than refusing a request of another time.
  store::SqliteStore handle = store;
  auto stored = handle.lookup(engine::ByIntent{c::Intent{intent}.intent_id()});
  if (!stored) return failure(DesktopFailureKind::StorageUnavailable);
  // The stored time wins over both the submitted time and now.
  if (*stored) planned_at = (*stored)->plan.planned_at();
  const core::KnowledgeMemoryContext context = knowledge_memory::knowledge_context(intent, note_id);
  auto status = submitted_at
                    ? knowledge_memory::dispatch_status_at(
                          store, intent, planned_at, types::OperationOrigin::manual(), context)
                    : knowledge_memory::dispatch_status(store, intent, planned_at,
                                                        types::OperationOrigin::manual(), context);
  if (!status) return std::unexpected(status.error());
  if (!*status) return failure(DesktopFailureKind::StorageUnavailable);
  NoteMutation done{.status = **std::move(status), .note = std::nullopt};
  const auto* ended = std::get_if<c::TerminalOperation>(&done.status.v);
  // A change that is still pending, or that ended without success, returns its status with an
  // empty note. Callers must read the status before they rely on the note.
  if (ended == nullptr || ended->receipt.outcome != c::ReceiptOutcome::Succeeded) return done;
  auto note = store.knowledge_note(note_id);
  // After a success the note has to exist, so a missing one is reported like a failed read.
  if (!note || !*note) return failure(DesktopFailureKind::StorageUnavailable);
  done.note = **std::move(note);
  return done;
}

std::expected<std::vector<RollForwardEntry>, DesktopFailure> plan_roll_forward(
    std::span<const cd::TaskProjection> tasks, c::Timestamp now, std::int32_t offset_seconds,
    c::CivilDate today) {
  std::vector<RollForwardEntry> entries;
  for (const cd::TaskProjection& task : tasks) {
    const auto rolled = day::roll_forward_due(task, now, offset_seconds, today);
    if (!rolled) continue;
    // Checked before the push, so exactly kMaxRollForwardItems entries still pass. One more due
    // task fails the whole plan; the list is not cut short silently.
    if (entries.size() == kMaxRollForwardItems) return failure(DesktopFailureKind::InvalidInput);
    // The revision seen while planning travels with the entry and becomes the expected revision of
    // the dispatched change, which ties the change to the task as it was read.
    entries.push_back(RollForwardEntry{.task_id = rolled->task_id,
                                       .task_revision = rolled->task_revision,
                                       .new_due_at = rolled->new_due_at,
                                       .day = rolled->day,
                                       .offset_seconds = offset_seconds});
  }
  return entries;
}

std::expected<std::vector<RollForwardItem>, DesktopFailure> roll_forward_items(
    std::span<const RollForwardEntry> entries, std::span<const cd::TaskProjection> tasks) {
  if (entries.size() > kMaxRollForwardItems) return failure(DesktopFailureKind::InvalidInput);
  std::vector<RollForwardItem> items;
  items.reserve(entries.size());
  for (const RollForwardEntry& entry : entries) {
    const auto task = std::ranges::find_if(
        tasks, [&](const cd::TaskProjection& t) { return t.task_id == entry.task_id; });
    // One unknown or removed task refuses the whole list, and this happens before any item is
    // dispatched.
    if (task == tasks.end() || task->removed_at) return failure(DesktopFailureKind::InvalidInput);
    // The title comes from the tasks just read, while revision and due time stay as the entry gave
    // them. The intent id depends on the task, the key and the new due time: the same move
    // repeated gets the same id, a move to another time gets a new one.
    items.push_back(RollForwardItem{.title = task->title.str(),
                                    .intent_id = skills::skill_intent_id(
                                        entry.task_id.uuid(), kRollForwardKey, entry.new_due_at),
                                    .entry = entry});
  }
  return items;
}

std::expected<std::vector<RollForwardItem>, DesktopFailure> list_roll_forward(
    const store::SqliteStore& store, core::LocalNow now) {
  // One read serves both the plan and the titles, so an entry cannot miss its task because of a
  // change made between two reads.
  auto tasks = read_tasks(store);
  if (!tasks) return failure(DesktopFailureKind::StorageUnavailable);
  auto entries = plan_roll_forward(*tasks, now.utc, now.offset_seconds, workspace_local_day(now));
  if (!entries) return std::unexpected(entries.error());
  return roll_forward_items(*entries, *tasks);
}

// Dispatches each item on its own. A failure is recorded in that item's outcome and the rest still
// run, so the result holds one element per dispatched item, in the same order, and may mix
// successes with failures.
std::vector<AppliedRollForward> apply_roll_forward_items(const store::SqliteStore& store,
                                                         std::span<const RollForwardItem> items,
                                                         SystemRuntime::Clock clock) {
  std::vector<AppliedRollForward> applied;
  // Taking the smaller count keeps first() within the span, which it requires. Items past the
  // limit get no element in the result; the callers in this code have already refused longer
  // lists.
  for (const RollForwardItem& item : items.first(std::min(items.size(), kMaxRollForwardItems))) {
    const cd::Intent intent{cd::SetTaskDueIntent{.intent_id = item.intent_id,
                                                 .task_id = item.entry.task_id,
                                                 .day_id = item.entry.day,
                                                 .expected_task_revision = item.entry.task_revision,
                                                 .due_at = item.entry.new_due_at}};
    auto dispatched = day::dispatch_day_intent(store, intent, item.entry.day, clock);
    // The outcome needs some value at construction; both branches below replace it.
    AppliedRollForward done{.title = item.title, .outcome = std::unexpected(JobError::Failed)};
    if (dispatched) {
      done.outcome = std::move(dispatched->status);
    } else {
      done.outcome = std::unexpected(dispatched.error());
    }
    applied.push_back(std::move(done));
  }
  return applied;
}

ContextSourceAnswer read_context_source(const store::SqliteStore& store, const ContextSource& asked,
                                        SystemRuntime::Clock clock,
                                        const std::function<core::LocalNow()>& local_clock) {
  // A request kind without a handler here fails to compile. Every handler names
  // ContextSourceAnswer as its return type because visit needs them all to agree, and failures
  // travel inside the answer.
  return std::visit(
      base::Overloaded{
          [&](const source::Overview& seen) -> ContextSourceAnswer {
            return answer::Overview{overview(store, seen.day, seen.cursor)};
          },
          [&](const source::KnowledgeMutation& change) -> ContextSourceAnswer {
            return workspace_status(knowledge_memory::dispatch_status(
                store, change.intent, change.planned_at, types::OperationOrigin::manual(),
                knowledge_memory::knowledge_context(change.intent,
                                                    workspace_new_entity(change.intent))));
          },
          [&](const source::SetTaskState& change) -> ContextSourceAnswer {
            return workspace_day_change(store, cd::Intent{change.intent}, change.day, clock);
          },
          [&](const source::SetTaskDue& change) -> ContextSourceAnswer {
            return workspace_day_change(store, cd::Intent{change.intent}, change.day, clock);
          },
          [&](const source::TaskFromItem& item) -> ContextSourceAnswer {
            store::SqliteStore handle = store;
            auto created =
                dispatch_create_request(handle, item.request, types::OperationOrigin::manual());
            // A refused creation has its JobError translated, and a creation without a status
            // becomes NativeUnavailable, as in workspace_status.
            if (!created)
              return answer::Operation{std::unexpected(desktop_failure(created.error()))};
            if (!created->status)
              return answer::Operation{failure(DesktopFailureKind::NativeUnavailable)};
            return answer::Operation{*std::move(created->status)};
          },
          [&](const source::NoteMutation& change) -> ContextSourceAnswer {
            return answer::Note{
                execute_note_mutation(store, change.note_id, change.intent, change.submitted_at)};
          },
          [&](const source::NewNote& change) -> ContextSourceAnswer {
            // The note does not exist yet, so its id is derived from the intent, and submitting
            // the same intent again leads to the same note. No submitted time is passed, so a
            // first attempt is planned at the current time.
            const c::Uuid note_id =
                host_effects::derived_id(c::Intent{change.intent}.intent_id(), "knowledge-note");
            return answer::Note{execute_note_mutation(store, note_id, change.intent)};
          },
          [&](const source::RollOver&) -> ContextSourceAnswer {
            // An empty std::function throws when called, so local_now stands in for it. This time
            // decides which tasks are due and what today is; `clock` serves only the dispatch.
            auto items = list_roll_forward(store, local_clock ? local_clock() : local_now());
            if (!items) return answer::Tasks{std::unexpected(items.error())};
            return answer::Tasks{apply_roll_forward_items(store, *items, clock)};
          },
          [&](const source::Items& items) -> ContextSourceAnswer {
            // These entries come from the caller, so their tasks are looked up again before
            // anything is applied.
            return workspace_apply_entries(store, items.entries, clock);
          },
          [&](const source::Decision& decided) -> ContextSourceAnswer {
            return workspace_status(decisions::decide(store, decided.decision));
          },
      },
      asked);
}

answer::Operation operation_of(ContextSourceAnswer answered) {
  // An overview, note or task answer holds no operation, so it comes back as OperationFailed.
  if (auto* operation = std::get_if<answer::Operation>(&answered)) return std::move(*operation);
  return {failure(DesktopFailureKind::OperationFailed)};
}

bool succeeded(const answer::Operation& done) noexcept {
  // False covers a failed request, an operation that has not ended, and one that ended in another
  // way than success.
  if (!done.status) return false;
  const auto* ended = std::get_if<c::TerminalOperation>(&done.status->v);
  return ended != nullptr && ended->receipt.outcome == c::ReceiptOutcome::Succeeded;
}

// The inverse of job_error for the four specific kinds: Busy becomes OperationInProgress and comes
// back as Busy. Failed and LastKind both become OperationFailed, which comes back as Failed.
DesktopFailure desktop_failure(JobError error) noexcept {
  switch (error) {
    case JobError::Refused:
      return DesktopFailure{DesktopFailureKind::InvalidInput};
    case JobError::Busy:
      return DesktopFailure{DesktopFailureKind::OperationInProgress};
    case JobError::Storage:
      return DesktopFailure{DesktopFailureKind::StorageUnavailable};
    case JobError::Unavailable:
      return DesktopFailure{DesktopFailureKind::NativeUnavailable};
    case JobError::Failed:
    case JobError::LastKind:
      break;
  }
  return DesktopFailure{DesktopFailureKind::OperationFailed};
}

JobError job_error(const DesktopFailure& failure) noexcept {
  // There is no default label, so a compiler that checks enum switches can point out a new kind.
  // Until it gets its own case, it ends as Failed below.
  switch (failure.kind) {
    case DesktopFailureKind::InvalidInput:
      return JobError::Refused;
    case DesktopFailureKind::OperationInProgress:
      return JobError::Busy;
    case DesktopFailureKind::StorageUnavailable:
      return JobError::Storage;
    case DesktopFailureKind::NativeUnavailable:
      return JobError::Unavailable;
    case DesktopFailureKind::OperationFailed:
      break;
  }
  return JobError::Failed;
}

}  // namespace kova::node_host::workspace
