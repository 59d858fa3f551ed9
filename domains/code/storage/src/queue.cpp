#include "kova/code_storage/queue.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "kova/base/try.h"
#include "kova/contracts/json/code_queue.h"
#include "kova/json/api.h"
#include "kova/json/value.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"

namespace kova::code_storage {
namespace {

namespace cc = kova::contracts::coding;

constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Any SQLite failure of the queue is Unavailable.
template <class T>
std::expected<T, CodingPortFailure> unavailable_on_error(std::expected<T, sql::SqlError>&& result) {
  if (!result) return std::unexpected(CodingPortFailure::Unavailable);
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) noexcept {
  return b > kMaxU32 - a ? kMaxU32 : a + b;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return b > kMax - a ? kMax : a + b;
}

std::uint32_t weight(cc::QueuePriority priority) noexcept {
  switch (priority) {
    case cc::QueuePriority::Low:
      return 0;
    case cc::QueuePriority::Normal:
      return 1;
    case cc::QueuePriority::High:
      return 2;
  }
  return 0;
}

bool waiting(cc::QueuePhase phase) noexcept {
  return phase == cc::QueuePhase::Planning || phase == cc::QueuePhase::Queued;
}

// A phase text that says the row does not run.
bool not_running_phase(std::string_view phase) noexcept {
  return phase == "planning" || phase == "review" || phase == "queued" || phase == "finished" ||
         phase == "interrupted" || phase == "cancelled";
}

void hold(CodingQueueSnapshot& snapshot, std::optional<std::string> workspace) {
  snapshot.held_count = saturating_add(snapshot.held_count, std::uint64_t{1});
  if (workspace) snapshot.held_workspaces.push_back(std::move(*workspace));
}

// Sorts one row into the snapshot.
void scan_row(CodingQueueSnapshot& snapshot, std::string_view id, std::uint32_t revision,
              std::uint32_t age, std::string_view body) {
  auto task = json::from_text<cc::Task>(body);
  if (task) {
    if (task->valid() && task->revision == revision && coding_task_id(*task) == id) {
      snapshot.pairs.push_back(QueuedTask{std::move(*task), age});
    } else if (task->phase == cc::QueuePhase::Running) {
      hold(snapshot, std::move(task->workspace));
    }
    return;
  }
  const auto value = json::parse_json(body);
  if (!value) {
    hold(snapshot, std::nullopt);
    return;
  }
  const json::JsonValue* phase = value->find("phase");
  if (phase != nullptr && phase->kind() == json::JsonValue::Kind::String &&
      not_running_phase(phase->as_string())) {
    return;
  }
  const json::JsonValue* workspace = value->find("workspace");
  if (workspace != nullptr && workspace->kind() == json::JsonValue::Kind::String &&
      !workspace->as_string().empty()) {
    hold(snapshot, workspace->as_string());
  } else {
    hold(snapshot, std::nullopt);
  }
}

// Runs a statement that writes; the rows it changed.
std::expected<std::int64_t, CodingPortFailure> write(sql::Connection& db, std::string_view text,
                                                     const auto&... values) {
  auto statement = TRY(unavailable_on_error(db.prepare_cached(text)));
  TRY(unavailable_on_error(statement->bind(values...)));
  return unavailable_on_error(statement->execute());
}

}  // namespace

std::string coding_task_id(const cc::Task& task) {
  return std::visit([](const auto& payload) { return payload.intent_id.to_string(); },
                    task.intent.v);
}

std::expected<CodingQueueSnapshot, CodingPortFailure> read_coding_queue(sql::Connection& db) {
  auto select = TRY(unavailable_on_error(
      db.prepare_cached("SELECT id,revision,age,body FROM coding_queue ORDER BY rowid")));
  CodingQueueSnapshot snapshot;
  while (TRY(unavailable_on_error(select->step()))) {
    const std::string_view id = TRY(unavailable_on_error(select->column_text_view(0)));
    const auto revision = TRY(unavailable_on_error(select->column_int<std::uint32_t>(1)));
    const auto age = TRY(unavailable_on_error(select->column_int<std::uint32_t>(2)));
    const std::string_view body = TRY(unavailable_on_error(select->column_text_view(3)));
    scan_row(snapshot, id, revision, age, body);
  }
  return snapshot;
}

std::expected<std::optional<cc::Task>, CodingPortFailure> claim_next_coding_task(
    sql::Connection& db, sql::Transaction transaction) {
  const CodingQueueSnapshot snapshot = TRY(read_coding_queue(db));
  std::uint64_t running = 0;
  for (const QueuedTask& pair : snapshot.pairs) {
    if (pair.task.phase == cc::QueuePhase::Running) ++running;
  }
  if (snapshot.pairs.empty() ||
      saturating_add(running, snapshot.held_count) >= kMaxRunningCodingTasks) {
    return std::optional<cc::Task>();
  }
  const auto occupied = [&](const std::string& workspace) {
    if (std::ranges::find(snapshot.held_workspaces, workspace) != snapshot.held_workspaces.end()) {
      return true;
    }
    return std::ranges::any_of(snapshot.pairs, [&](const QueuedTask& pair) {
      return pair.task.phase == cc::QueuePhase::Running && pair.task.workspace == workspace;
    });
  };
  const QueuedTask* chosen = nullptr;
  std::uint32_t best = 0;
  for (const QueuedTask& pair : snapshot.pairs) {
    if (pair.task.cancel_requested || !waiting(pair.task.phase) || occupied(pair.task.workspace)) {
      continue;
    }
    const std::uint32_t score = saturating_add(pair.age, 4 * weight(pair.task.priority));
    if (chosen == nullptr || score > best) {
      chosen = &pair;
      best = score;
    }
  }
  if (chosen == nullptr) return std::optional<cc::Task>();
  if (chosen->task.revision == kMaxU32) return std::unexpected(CodingPortFailure::Invalid);
  cc::Task claimed = chosen->task;
  claimed.revision = chosen->task.revision + 1;
  claimed.phase = cc::QueuePhase::Running;

  for (const QueuedTask& pair : snapshot.pairs) {
    if (!waiting(pair.task.phase)) continue;
    TRY(write(db, "UPDATE coding_queue SET age=?2 WHERE id=?1", coding_task_id(pair.task),
              static_cast<std::int64_t>(saturating_add(pair.age, std::uint32_t{1}))));
  }
  const std::string body = json::to_json(claimed);
  const std::int64_t changed =
      TRY(write(db, "UPDATE coding_queue SET revision=?2,body=?3,age=0 WHERE id=?1 AND revision=?4",
                coding_task_id(claimed), static_cast<std::int64_t>(claimed.revision), body,
                static_cast<std::int64_t>(chosen->task.revision)));
  if (changed != 1) return std::unexpected(CodingPortFailure::Conflict);
  TRY(unavailable_on_error(transaction.commit()));
  return std::optional<cc::Task>(std::move(claimed));
}

std::expected<std::vector<CheckpointRow>, sql::SqlError> checkpoint_rows(sql::Connection& db) {
  auto select =
      TRY(db.prepare("SELECT key,body FROM coding_checkpoints ORDER BY rowid DESC LIMIT 256"));
  std::vector<CheckpointRow> rows;
  while (TRY(select.step())) {
    CheckpointRow row;
    row.key = TRY(select.column_text(0));
    row.body = TRY(select.column_text(1));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::expected<std::optional<StoredCheckpoint>, sql::SqlError> checkpoint_row(sql::Connection& db,
                                                                             std::string_view key) {
  auto select = TRY(db.prepare("SELECT revision,body FROM coding_checkpoints WHERE key=?1"));
  TRY(select.bind(key));
  if (!TRY(select.step())) return std::optional<StoredCheckpoint>();
  const auto revision = TRY(select.column_int<std::uint32_t>(0));
  return std::optional<StoredCheckpoint>(StoredCheckpoint{revision, TRY(select.column_text(1))});
}

}  // namespace kova::code_storage
