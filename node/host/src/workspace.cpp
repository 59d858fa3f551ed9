#include "kova/node_host/workspace.h"

#include <algorithm>
#include <utility>

#include "day.h"
#include "kova/engine/ports.h"
#include "kova/node_host/knowledge_dispatch.h"
#include "kova/task_schema/schema.h"
#include "kova/task_storage/reads.h"
#include "kova/types/origin.h"

namespace kova::node_host::workspace {
namespace {

namespace c = contracts;
namespace cd = contracts::day;

constexpr std::string_view kRollForwardKey = "day.task.roll_forward.v1";

std::unexpected<DesktopFailure> failure(DesktopFailureKind kind) {
  return std::unexpected(DesktopFailure{kind});
}

}  // namespace

std::expected<Overview, DesktopFailure> overview(
    const store::SqliteStore& store, c::CivilDate day,
    const std::optional<store::knowledge_memory::PageCursor>& cursor) {
  const auto unavailable = failure(DesktopFailureKind::StorageUnavailable);
  auto projection = store.with_connection(
      [&](sql::Connection& db) -> std::expected<cd::DayProjection, sql::StoreFailure> {
        auto versioned = task_schema::v4_tables_exist(db);
        if (!versioned) return std::unexpected(versioned.error());
        return *versioned ? task_storage::read_day_projection_v4(db, day)
                          : task_storage::read_day_projection(db, day);
      });
  if (!projection) return unavailable;
  auto page = store.knowledge_memory_page(kOverviewPageSize, cursor);
  if (!page) return unavailable;
  std::vector<store::knowledge_memory::EpisodeRead> episodes;
  for (const auto& episode : page->projection.episodes()) {
    auto read = store.memory_episode(episode.episode_id);
    if (!read) return unavailable;
    if (*read) episodes.push_back(**std::move(read));
  }
  bool more = page->projection.more_notes() || page->projection.more_episodes();
  if (projection->tasks.size() > kMaxOverviewTasks) {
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
                  .more = more};
}

std::expected<NoteMutation, DesktopFailure> execute_note_mutation(
    const store::SqliteStore& store, const c::Uuid& note_id,
    const c::knowledge_memory::Intent& intent) {
  // A repeat plans at the time stored with the first plan, so that the
  // journal answers it rather than refusing a request of another time.
  c::Timestamp planned_at = host_effects::canonical_host_now();
  store::SqliteStore handle = store;
  auto stored = handle.lookup(engine::ByIntent{c::Intent{intent}.intent_id()});
  if (!stored) return failure(DesktopFailureKind::StorageUnavailable);
  if (*stored) planned_at = (*stored)->plan.planned_at();
  auto status = knowledge_memory::dispatch_status(store, intent, planned_at,
                                                  types::OperationOrigin::manual(), note_id);
  if (!status) return std::unexpected(status.error());
  if (!*status) return failure(DesktopFailureKind::StorageUnavailable);
  NoteMutation done{.status = **std::move(status), .note = std::nullopt};
  const auto* ended = std::get_if<c::TerminalOperation>(&done.status.v);
  if (ended == nullptr || ended->receipt.outcome != c::ReceiptOutcome::Succeeded) return done;
  auto note = store.knowledge_note(note_id);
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
    if (entries.size() == kMaxRollForwardItems) return failure(DesktopFailureKind::InvalidInput);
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
    if (task == tasks.end() || task->removed_at) return failure(DesktopFailureKind::InvalidInput);
    items.push_back(RollForwardItem{.title = task->title.str(),
                                    .intent_id = skills::skill_intent_id(
                                        entry.task_id.uuid(), kRollForwardKey, entry.new_due_at),
                                    .entry = entry});
  }
  return items;
}

std::vector<AppliedRollForward> apply_roll_forward_items(const store::SqliteStore& store,
                                                         std::span<const RollForwardItem> items,
                                                         SystemRuntime::Clock clock) {
  std::vector<AppliedRollForward> applied;
  for (const RollForwardItem& item : items.first(std::min(items.size(), kMaxRollForwardItems))) {
    const cd::Intent intent{cd::SetTaskDueIntent{.intent_id = item.intent_id,
                                                 .task_id = item.entry.task_id,
                                                 .day_id = item.entry.day,
                                                 .expected_task_revision = item.entry.task_revision,
                                                 .due_at = item.entry.new_due_at}};
    auto dispatched = day::dispatch_day_intent(store, intent, item.entry.day, clock);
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

}  // namespace kova::node_host::workspace
