// SqliteStore as the engine's coding ports: the queue of coding tasks and
// the owned agent's checkpoints. Each method takes the store's mutex; every
// write runs in its own "BEGIN IMMEDIATE" transaction with a compare-and-set
// on the revision, and a new task's intent or a saved checkpoint is
// attributed to the work item the handle is bound to.

#include <chrono>
#include <thread>
#include <utility>

#include "kova/base/hex.h"
#include "kova/base/try.h"
#include "kova/code_storage/queue.h"
#include "kova/contracts/json/code_queue.h"
#include "kova/json/api.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/sqlite_store.h"
#include "kova/work_storage/execution.h"

namespace kova::store {
namespace {

namespace cc = kova::contracts::coding;
using engine::CodingError;

// The largest 32-bit revision has no successor: adding 1 wraps to 0, which here means "not stored
// yet". Both save methods refuse it as the expected revision before they add.
constexpr std::uint32_t kCodingMaxRevision = 0xFFFFFFFFU;
// Four attempts have at most three pauses between them, so claiming adds up to 75 ms to whatever
// time the connection's own busy timeout takes.
constexpr int kClaimAttempts = 4;
constexpr auto kClaimPause = std::chrono::milliseconds(25);
// SQLite's primary result codes SQLITE_BUSY and SQLITE_LOCKED.
constexpr int kCodingSqliteBusy = 5;
constexpr int kCodingSqliteLocked = 6;

// Turns any SQL error into Unavailable, dropping its details. The result is taken as an rvalue so
// that a statement or transaction can be moved out; void needs its own branch because it has no
// value to move.
template <class T>
engine::CodingResult<T> coding_unavailable(std::expected<T, sql::SqlError>&& result) {
  if (!result) return std::unexpected(CodingError::Unavailable);
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Converts by number, so the two enums must keep equal values for equal meanings. Reordering
// either one would change the reported error without failing to compile.
CodingError coding_port_error(code_storage::CodingPortFailure failure) noexcept {
  return static_cast<CodingError>(failure);
}

// 64 hexadecimal digits, either case.
bool coding_key_valid(std::string_view key) {
  return base::hex_decode_fixed<32>(key, base::HexCase::Any).has_value();
}

std::optional<work_storage::execution::Binding> coding_binding(
    const std::optional<WorkBinding>& work) {
  if (!work) return std::nullopt;
  return work_storage::execution::Binding{work->work_id, work->revision};
}

// The process reference under which a saved checkpoint is recorded.
contracts::work::WorkRef coding_process(std::string_view key) {
  contracts::work::WorkRef reference;
  reference.v.emplace<contracts::work::WorkRef::kCoding>(key);
  return reference;
}

// Runs a write with its values bound; the rows it changed.
engine::CodingResult<std::int64_t> coding_write(sql::Connection& db, std::string_view text,
                                                const auto&... values) {
  // Values are bound in argument order, so the first is ?1 and the second ?2; callers must list
  // them as the SQL numbers them.
  auto statement = TRY(coding_unavailable(db.prepare(text)));
  TRY(coding_unavailable(statement.bind(values...)));
  return coding_unavailable(statement.execute());
}

}  // namespace

engine::CodingResult<std::vector<cc::Task>> SqliteStore::coding_queue() {
  auto snapshot =
      with_connection([](sql::Connection& db) { return code_storage::read_coding_queue(db); });
  if (!snapshot) return std::unexpected(coding_port_error(snapshot.error()));
  std::vector<cc::Task> tasks;
  tasks.reserve(snapshot->pairs.size());
  for (code_storage::QueuedTask& pair : snapshot->pairs) tasks.push_back(std::move(pair.task));
  return tasks;
}

engine::CodingResult<void> SqliteStore::save_coding_task(std::uint32_t expected_revision,
                                                         const cc::Task& task) {
  // The new revision must directly follow the expected one: 0 asks for a first save with revision
  // 1, and 4 asks for 5.
  if (!task.valid() || expected_revision == kCodingMaxRevision ||
      task.revision != expected_revision + 1) {
    return std::unexpected(CodingError::Invalid);
  }
  const std::string body = json::to_json(task);
  const std::string id = code_storage::coding_task_id(task);
  const auto binding = coding_binding(work_);
  return with_connection([&](sql::Connection& db) -> engine::CodingResult<void> {
    // An immediate transaction takes the write lock at once, so no other writer can come between
    // the binding, the row count and the write. The early returns below leave it uncommitted.
    sql::Transaction tx =
        TRY(coding_unavailable(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
    std::int64_t changed = 0;
    if (expected_revision == 0) {
      const auto intent_id =
          std::visit([](const auto& payload) { return payload.intent_id; }, task.intent.v);
      // The intent is bound before the row is inserted. If the insert then changes nothing, the
      // Conflict return skips the commit for both.
      if (!work_storage::execution::bind_intake(db, binding, intent_id)) {
        return std::unexpected(CodingError::Invalid);
      }
      // With 1023 rows the SELECT gives one row to insert; with 1024 it gives none. A full queue
      // and an id already present therefore both change 0 rows and end as Conflict.
      changed =
          TRY(coding_write(db,
                           "INSERT INTO coding_queue(id,revision,body) SELECT ?1,?2,?3 WHERE "
                           "(SELECT count(*) FROM coding_queue)<1024 ON CONFLICT(id) DO NOTHING",
                           id, static_cast<std::int64_t>(task.revision), body));
    } else {
      // If the stored revision is 5 and the caller expected 4, no row matches and the save is a
      // Conflict.
      changed = TRY(coding_write(
          db, "UPDATE coding_queue SET revision=?2,body=?3 WHERE id=?1 AND revision=?4", id,
          static_cast<std::int64_t>(task.revision), body,
          static_cast<std::int64_t>(expected_revision)));
    }
    if (changed != 1) return std::unexpected(CodingError::Conflict);
    return coding_unavailable(tx.commit());
  });
}

engine::CodingResult<std::optional<cc::Task>> SqliteStore::claim_coding_task() {
  return with_connection([](sql::Connection& db) -> engine::CodingResult<std::optional<cc::Task>> {
    for (int attempt = 1;; ++attempt) {
      auto tx = sql::Transaction::begin(db, sql::TransactionKind::Immediate);
      if (tx) {
        // The open transaction is handed over with the claim. Only beginning it is retried; a
        // failure after that is returned at once.
        auto claimed = code_storage::claim_next_coding_task(db, std::move(*tx));
        if (!claimed) return std::unexpected(coding_port_error(claimed.error()));
        return std::move(*claimed);
      }
      const bool busy = tx.error().kind == sql::SqlErrorKind::Sqlite &&
                        (tx.error().primary_code() == kCodingSqliteBusy ||
                         tx.error().primary_code() == kCodingSqliteLocked);
      // Errors other than busy or locked are not retried, and the fourth failed attempt returns
      // without another pause.
      if (!busy || attempt == kClaimAttempts) return std::unexpected(CodingError::Unavailable);
      std::this_thread::sleep_for(kClaimPause);
    }
  });
}

engine::CodingResult<std::vector<engine::CodingCheckpointEntry>> SqliteStore::list_coding() {
  auto rows =
      with_connection([](sql::Connection& db) { return code_storage::checkpoint_rows(db); });
  if (!rows) return std::unexpected(CodingError::Unavailable);
  std::vector<engine::CodingCheckpointEntry> entries;
  for (code_storage::CheckpointRow& row : *rows) {
    auto checkpoint = json::from_text<cc::Checkpoint>(row.body);
    // One unreadable row is skipped so that the rest can still be listed; load_coding answers
    // Invalid for such a row instead.
    if (!checkpoint || !coding_key_valid(row.key) || !checkpoint->valid()) continue;
    entries.push_back(engine::CodingCheckpointEntry{std::move(row.key), std::move(*checkpoint)});
  }
  return entries;
}

engine::CodingResult<std::optional<engine::LoadedCodingCheckpoint>> SqliteStore::load_coding(
    std::string_view key) {
  if (!coding_key_valid(key)) return std::unexpected(CodingError::Invalid);
  auto row =
      with_connection([&](sql::Connection& db) { return code_storage::checkpoint_row(db, key); });
  if (!row) return std::unexpected(CodingError::Unavailable);
  // The outer result says whether the read worked, the inner one whether a row exists. No row is
  // an empty success, not an error.
  if (!*row) return std::optional<engine::LoadedCodingCheckpoint>();
  auto checkpoint = json::from_text<cc::Checkpoint>((*row)->body);
  // The body's revision must equal the row's column, because save_coding compares against the
  // column.
  if (!checkpoint || checkpoint->revision != (*row)->revision || !checkpoint->valid()) {
    return std::unexpected(CodingError::Invalid);
  }
  return std::optional<engine::LoadedCodingCheckpoint>(
      engine::LoadedCodingCheckpoint{(*row)->revision, std::move(*checkpoint)});
}

engine::CodingResult<void> SqliteStore::save_coding(std::string_view key,
                                                    std::uint32_t expected_revision,
                                                    const cc::Checkpoint& checkpoint) {
  if (!coding_key_valid(key) || !checkpoint.valid() || expected_revision == kCodingMaxRevision ||
      checkpoint.revision != expected_revision + 1) {
    return std::unexpected(CodingError::Invalid);
  }
  const std::string body = json::to_json(checkpoint);
  const auto binding = coding_binding(work_);
  return with_connection([&](sql::Connection& db) -> engine::CodingResult<void> {
    sql::Transaction tx =
        TRY(coding_unavailable(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
    // The same compare-and-set as for tasks, with a limit of 256 rows. The INSERT names no
    // columns, so it relies on the table having exactly key, revision and body in that order.
    const std::int64_t changed =
        expected_revision == 0
            ? TRY(coding_write(
                  db,
                  "INSERT INTO coding_checkpoints SELECT ?1,?2,?3 WHERE (SELECT count(*) "
                  "FROM coding_checkpoints)<256 ON CONFLICT(key) DO NOTHING",
                  key, static_cast<std::int64_t>(checkpoint.revision), body))
            : TRY(coding_write(db,
                               "UPDATE coding_checkpoints SET revision=?2,body=?3 WHERE key=?1 AND "
                               "revision=?4",
                               key, static_cast<std::int64_t>(checkpoint.revision), body,
                               static_cast<std::int64_t>(expected_revision)));
    // Checked before the process is bound, so a lost race ends here without touching the work
    // item.
    if (changed != 1) return std::unexpected(CodingError::Conflict);
    const contracts::work::WorkRef process = coding_process(key);
    if (!work_storage::execution::bind_process(db, binding, process)) {
      return std::unexpected(CodingError::Invalid);
    }
    return coding_unavailable(tx.commit());
  });
}

}  // namespace kova::store
