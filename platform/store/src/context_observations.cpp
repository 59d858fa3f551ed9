// Context observation records and each workflow run's observation budget.
//
// A repeated observation id is absorbed (the first record stays); any other
// refusal of the table (a CHECK or NOT NULL rule, an unknown grant) fails
// the write as `Invalid`, so a record the table would not keep is never
// reported as kept, and within a run's transaction nothing stays written.

#include <string>
#include <utility>

#include "kova/base/try.h"
#include "kova/routine_storage/workflows.h"
#include "kova/sql/statement.h"
#include "kova/sql/transaction.h"
#include "kova/store/context.h"
#include "kova/store/sqlite_store.h"

namespace kova::store {
namespace {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
using sql::mapped;
using sql::StoreFailure;

// Inserts the record unless its id is stored already; true when inserted.
std::expected<bool, StoreFailure> insert_observation_row(sql::Connection& db,
                                                         const cx::ObservationRecord& record,
                                                         const std::string& source) {
  // The conflict clause names `observation_id` only, so breaking another rule of the table is
  // still an error and is not mistaken for a repeat.
  sql::Statement insert = TRY(mapped(
      db.prepare("INSERT INTO context_observations (" + std::string(context::kObservationColumns) +
                 ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
                 "ON CONFLICT(observation_id) DO NOTHING")));
  // An absent identifier stays absent instead of becoming an empty text, which keeps "no link"
  // apart from a link.
  const auto id_text = [](const std::optional<c::Uuid>& id) -> std::optional<std::string> {
    if (!id) return std::nullopt;
    return id->to_string();
  };
  // The values go in by position and must follow the order of `kObservationColumns`.
  TRY(mapped(insert.bind(
      record.observation_id.to_string(), record.grant_id.to_string(),
      static_cast<std::int64_t>(record.grant_revision), source,
      routine_storage::time_text(record.captured_at),
      routine_storage::time_text(record.fresh_until), context::digest_to_hex(record.digest),
      static_cast<std::int64_t>(record.truncated ? 1 : 0), id_text(record.linked_operation),
      id_text(record.linked_intent), cx::name(record.reading_method))));
  // An absorbed repeat changes no rows, so a count of 0 means the identifier was already stored.
  // The new record is not compared with the stored one.
  return TRY(mapped(insert.execute())) == 1;
}

}  // namespace

std::expected<std::optional<cx::ObservationRecord>, sql::StoreError>
SqliteStore::context_observation(const c::Uuid& observation_id) const {
  return sql::converted<sql::StoreError>(
      with_connection([&](sql::Connection& db)
                          -> std::expected<std::optional<cx::ObservationRecord>, StoreFailure> {
        sql::Statement select =
            TRY(mapped(db.prepare("SELECT " + std::string(context::kObservationColumns) +
                                  " FROM context_observations WHERE observation_id = ?1")));
        TRY(mapped(select.bind(observation_id.to_string())));
        // An unknown identifier gives an empty optional; a stored row that does not decode is a
        // failure.
        if (!TRY(mapped(select.step()))) return std::nullopt;
        const context::RawObservationRow raw = TRY(context::read_observation_row(select));
        return TRY(context::context_observation_from_row(raw));
      }));
}

std::expected<bool, StoreFailure> SqliteStore::insert_observation_record(
    const cx::ObservationRecord& record) const {
  const std::string source = TRY(context::source_text(record.source));
  return with_connection([&](sql::Connection& db) -> std::expected<bool, StoreFailure> {
    // This path leaves `run_context_usage` alone, so the observation is not charged to any run.
    return insert_observation_row(db, record, source);
  });
}

std::expected<context::RunObservationOutcome, sql::StoreError>
SqliteStore::insert_observation_record_for_run(const cx::ObservationRecord& record,
                                               const c::Uuid& run_id, std::int64_t byte_count,
                                               c::Timestamp at) const {
  using context::RunObservationOutcome;
  const std::string source =
      TRY(sql::converted<sql::StoreError>(context::source_text(record.source)));
  return sql::converted<sql::StoreError>(with_connection(
      [&](sql::Connection& db) -> std::expected<RunObservationOutcome, StoreFailure> {
        // An immediate transaction takes the write lock at the start, so no other writer can
        // change the run's usage between the read and the update below.
        sql::Transaction tx =
            TRY(mapped(sql::Transaction::begin(db, sql::TransactionKind::Immediate)));
        // The insert comes before the budget is looked at, so sending the same observation again
        // is neither charged twice nor refused because the run has since used up its budget. The
        // commit here only ends a transaction that wrote nothing.
        if (!TRY(insert_observation_row(db, record, source))) {
          TRY(mapped(tx.commit()));
          return RunObservationOutcome::AlreadyRecorded;
        }
        // A negative size would lower the run's total and pass the byte test. The row inserted
        // above goes too, since the transaction ends without a commit.
        if (byte_count < 0) return std::unexpected(StoreFailure::Invalid);
        const std::string run = run_id.to_string();
        sql::Statement usage = TRY(mapped(db.prepare(
            "SELECT observation_count, observation_bytes FROM run_context_usage WHERE run_id = "
            "?1")));
        TRY(mapped(usage.bind(run)));
        // A run without a usage row has not been charged yet and starts from zero.
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        if (TRY(mapped(usage.step()))) {
          count = TRY(mapped(usage.column_int64(0)));
          bytes = TRY(mapped(usage.column_int64(1)));
        }
        // The guard rolls the observation back on every early return.
        if (count >= context::kRunObservationLimit || byte_count > context::kRunByteLimit - bytes) {
          // Reaching the count limit refuses the next observation, while the bytes may fill their
          // limit exactly: with a limit of 1000 and 900 used, 100 fits and 101 does not.
          // Subtracting from the limit avoids the sum `bytes + byte_count`, which could overflow
          // for a very large `byte_count`.
          return RunObservationOutcome::OverBudget;
        }
        // The first charge creates the row with a count of 1, and later ones add to it: 2
        // observations and 300 bytes become 3 and 350 after one of 50 bytes.
        sql::Statement add = TRY(mapped(db.prepare(
            "INSERT INTO run_context_usage (run_id, observation_count, observation_bytes, "
            "updated_at) VALUES (?1, 1, ?2, ?3) ON CONFLICT(run_id) DO UPDATE SET "
            "observation_count = observation_count + 1, observation_bytes = observation_bytes "
            "+ ?2, updated_at = ?3")));
        TRY(mapped(add.bind(run, byte_count, routine_storage::time_text(at))));
        TRY(mapped(add.execute()));
        // The observation and its charge are committed together, so neither is kept without the
        // other, and `Recorded` is given only once both stand.
        TRY(mapped(tx.commit()));
        return RunObservationOutcome::Recorded;
      }));
}

std::expected<std::optional<context::RunUsage>, StoreFailure> SqliteStore::run_context_usage(
    const c::Uuid& run_id) const {
  return with_connection(
      [&](sql::Connection& db) -> std::expected<std::optional<context::RunUsage>, StoreFailure> {
        sql::Statement select = TRY(mapped(db.prepare(
            "SELECT observation_count, observation_bytes FROM run_context_usage WHERE run_id = "
            "?1")));
        TRY(mapped(select.bind(run_id.to_string())));
        // An empty optional means the run has no usage row, which callers can tell apart from a
        // row holding zeros.
        if (!TRY(mapped(select.step()))) return std::nullopt;
        context::RunUsage usage;
        usage.observation_count = TRY(mapped(select.column_int64(0)));
        usage.observation_bytes = TRY(mapped(select.column_int64(1)));
        // Totals cannot be below zero, so such a row is reported as `Invalid` and not passed on as
        // a budget.
        if (usage.observation_count < 0 || usage.observation_bytes < 0) {
          return std::unexpected(StoreFailure::Invalid);
        }
        return usage;
      });
}

}  // namespace kova::store
