/*
 * Answers what a person needs to settle waiting operations: the page of unfinished ones, the page
 * of recent ones, the status of one, and the outcome of a decision. run_decision_job picks the
 * function for the job it is given. The pending page is read in two steps, first the journal's
 * rows and then the engine's current status for them, and the two must agree on identity. Recent
 * history is read straight from a store connection, without an engine. The submission gate at the
 * end stands apart and limits how many submissions are outstanding at once.
 */
#include "kova/node_host/decisions.h"

#include <charconv>
#include <limits>
#include <utility>

#include "kova/engine/engine.h"
#include "kova/node_host/host_engine.h"
#include "kova/sql/connection.h"

namespace kova::node_host::decisions {
namespace {

namespace c = contracts;

// Where a listing of pending operations goes on. The numbers come from row_number and so are not
// negative, which lets read_pending_rows cast them to unsigned without loss.
struct Cursor {
  std::int64_t snapshot = 0;
  std::int64_t last_row = 0;
  c::Uuid last_operation;
};

// An unsigned decimal of at most 64 bits that writes back to `text` (no
// sign, no leading zero), within the journal's row numbers.
std::optional<std::int64_t> row_number(std::string_view text) {
  // "0" passes and "07" does not, so a number has one accepted spelling.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" parses as 12 with the end
  // short of the text; comparing the end refuses it. It takes no sign for an unsigned value, which
  // refuses "-1".
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

// Splits the text at its colons and accepts exactly four parts: the tag, the snapshot, the last
// row and the operation id. The order must stay the one in which pending_page writes next_cursor.
std::optional<Cursor> parse_cursor(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto colon = text.find(':');
    parts.push_back(text.substr(0, colon));
    // The last part has no colon after it; substr has then taken the whole remainder, so it is
    // stored before the loop ends. An empty text yields one empty part and is refused by the
    // count.
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  if (parts.size() != 4 || parts[0] != kPendingCursorTag) return std::nullopt;
  const auto snapshot = row_number(parts[1]);
  const auto last_row = row_number(parts[2]);
  const auto operation = c::Uuid::parse_canonical(parts[3]);
  // The id must also print back to the same text, so that a cursor, like its numbers, has a single
  // written form.
  if (!snapshot || !last_row || !operation || operation->to_string() != parts[3]) {
    return std::nullopt;
  }
  return Cursor{*snapshot, *last_row, *operation};
}

// The store's page of unfinished operations after `cursor`, within the
// cursor's snapshot (the journal's last row on a first page).
std::expected<engine::JournalPage, JobError> read_pending_rows(
    const store::SqliteStore& store, const std::optional<Cursor>& cursor) {
  // Both stay empty on a first page, which leaves the choice of snapshot to the store; later pages
  // pass back the one it chose.
  std::optional<std::uint64_t> snapshot;
  std::optional<engine::JournalCursor> after;
  if (cursor) {
    snapshot = static_cast<std::uint64_t>(cursor->snapshot);
    after =
        engine::JournalCursor{cursor->last_operation, static_cast<std::uint64_t>(cursor->last_row)};
  }
  store::SqliteStore reader = store;
  auto page = reader.interrupted_page(snapshot, after, kPendingPageSize);
  if (!page) return std::unexpected(JobError::Storage);
  return *std::move(page);
}

// Builds the effects over a copy of the store, from the setting's native part when there is one,
// and runs the work on an engine over them. Copy and effects end with this call, so what the work
// returns must own its data and not refer to the engine.
template <class Work>
auto with_engine(const store::SqliteStore& store, const DecisionSetting& setting, Work&& work) {
  store::SqliteStore clone = store;
  HostEffects effects =
      setting.native ? HostEffects::assemble(clone, *setting.native) : HostEffects::create(clone);
  return with_host_engine(effects, std::forward<Work>(work), setting.clock);
}

StatusAnswer status_on(const engine::OperationEngine& engine, const c::OperationId& operation) {
  auto status = engine.operation_status(engine::ByOperation{operation});
  if (!status) return std::unexpected(DesktopFailure::from_engine(status.error()));
  return *std::move(status);
}

}  // namespace

// Without a cursor this reads the first page; a cursor that does not parse is a Storage error, not
// a fresh start. Operations may be fewer than the rows read, even none, while next_cursor is set,
// so a caller must page until next_cursor is empty and not until a page is short.
std::expected<PendingPage, JobError> pending_page(const store::SqliteStore& store,
                                                  std::optional<std::string_view> cursor_text,
                                                  const DecisionSetting& setting) {
  std::optional<Cursor> cursor;
  if (cursor_text) {
    cursor = parse_cursor(*cursor_text);
    if (!cursor) return std::unexpected(JobError::Storage);
  }
  auto read = read_pending_rows(store, cursor);
  if (!read) return std::unexpected(read.error());

  std::vector<PendingPlanRow> plans;
  plans.reserve(read->entries.size());
  for (const engine::JournalPageEntry& entry : read->entries) {
    plans.push_back(PendingPlanRow{.kind = entry.record.state, .plan = entry.record.plan});
  }
  auto items = pending_plan_items(plans);
  if (!items) return std::unexpected(items.error());

  return with_engine(
      store, setting,
      [&](const engine::OperationEngine& engine) -> std::expected<PendingPage, JobError> {
        std::vector<c::PendingOperation> operations;
        for (const PendingPlanItem& item : *items) {
          auto status = engine.operation_status(engine::ByOperation{item.operation_id});
          // The id came from a journal row, so an operation the engine cannot find is a failure
          // here, not an empty answer.
          if (!status || !*status) return std::unexpected(JobError::Storage);
          // One that ended since the rows were read is no longer pending.
          auto* pending = std::get_if<c::PendingOperation>(&(**status).v);
          if (pending == nullptr) continue;
          // The status must belong to the very plan the row held. One difference fails the whole
          // page, so that nobody is asked to decide on a plan other than the one recorded.
          if (pending->intent_id != item.intent_id || pending->plan_id != item.plan_id ||
              pending->capability != item.capability ||
              pending->request_binding != item.request_binding) {
            return std::unexpected(JobError::Storage);
          }
          operations.push_back(std::move(*pending));
        }
        auto valid = validated_pending_operations(std::move(operations));
        if (!valid) return std::unexpected(valid.error());
        PendingPage page{
            .operations = *std::move(valid), .next_cursor = std::nullopt, .skipped = read->skipped};
        // Continues from the last row read, not the last operation kept, so dropped operations do
        // not disturb paging. With snapshot 40 and row 17 the text is the tag, then ":40:17:" and
        // the operation id.
        if (read->next) {
          page.next_cursor = std::string(kPendingCursorTag) + ":" + std::to_string(read->snapshot) +
                             ":" + std::to_string(read->next->row) + ":" +
                             read->next->operation_id.to_string();
        }
        return page;
      });
}

// Gives one item per row in the same order. A row in a state other than the four unfinished ones
// fails the whole list, since the pending read should not have returned it.
std::expected<std::vector<PendingPlanItem>, JobError> pending_plan_items(
    const std::vector<PendingPlanRow>& rows) {
  std::vector<PendingPlanItem> items;
  items.reserve(rows.size());
  for (const PendingPlanRow& row : rows) {
    switch (row.kind) {
      case c::OperationState::AwaitingConfirmation:
      case c::OperationState::Prepared:
      case c::OperationState::Claimed:
      case c::OperationState::Observed:
        break;
      default:
        return std::unexpected(JobError::Storage);
    }
    items.push_back(PendingPlanItem{.intent_id = row.plan.intent_id(),
                                    .operation_id = row.plan.operation_id(),
                                    .plan_id = row.plan.plan_id(),
                                    .capability = row.plan.capability(),
                                    .request_binding = row.plan.request_binding(),
                                    .kind = row.kind});
  }
  return items;
}

// One operation that breaks its own invariants fails the whole list; an empty list passes.
std::expected<std::vector<contracts::PendingOperation>, JobError> validated_pending_operations(
    std::vector<contracts::PendingOperation> operations) {
  for (const c::PendingOperation& operation : operations) {
    if (operation.invariant_error()) return std::unexpected(JobError::Storage);
  }
  return operations;
}

std::expected<history::OperationHistoryPage, JobError> recent_page(
    const store::SqliteStore& store, std::optional<std::int64_t> before) {
  auto page = store.with_connection([before](sql::Connection& db) {
    return history::page::read_page(db, kRecentPageSize, before);
  });
  if (!page) return std::unexpected(JobError::Storage);
  return *std::move(page);
}

StatusAnswer operation_status(const store::SqliteStore& store,
                              const contracts::OperationId& operation,
                              const DecisionSetting& setting) {
  return with_engine(store, setting, [&](const engine::OperationEngine& engine) {
    return status_on(engine, operation);
  });
}

// The decision is applied before the status is read on the same engine. An error can therefore
// come from the read back, after the decision has taken effect; it does not prove that nothing
// changed.
StatusAnswer decide(const store::SqliteStore& store, const contracts::ConfirmationIntent& decision,
                    const DecisionSetting& setting) {
  return with_engine(store, setting, [&](const engine::OperationEngine& engine) -> StatusAnswer {
    if (auto decided = engine.handle_confirmation(decision); !decided) {
      return std::unexpected(DesktopFailure::from_engine(decided.error()));
    }
    return status_on(engine, decision.operation_id());
  });
}

DecisionResult run_decision_job(const store::SqliteStore& store, const DecisionJob& job,
                                const DecisionSetting& setting) {
  struct Run {
    const store::SqliteStore& store;
    const DecisionSetting& setting;
    DecisionResult operator()(const PendingPageJob& job) const {
      std::optional<std::string_view> cursor;
      // A view into the job's own text, which stays alive for the whole call.
      if (job.cursor) cursor = *job.cursor;
      return pending_page(store, cursor, setting);
    }
    DecisionResult operator()(const RecentPageJob& job) const {
      auto page = recent_page(store, job.before);
      if (!page) return std::expected<RecentPage, JobError>(std::unexpected(page.error()));
      // The starting point travels with the page, so the receiver can tell which request it
      // answers.
      return std::expected<RecentPage, JobError>(RecentPage{*std::move(page), job.before});
    }
    DecisionResult operator()(const StatusJob& job) const {
      return operation_status(store, job.operation_id, setting);
    }
    DecisionResult operator()(const DecideJob& job) const {
      return decide(store, job.decision, setting);
    }
  };
  return std::visit(Run{store, setting}, job);
}

// Takes a slot before sending, so the limit holds across threads. If two threads compete for the
// last slot, one exchange succeeds; the other reloads the count, finds the limit reached and
// returns false. After true the slot stays taken until release is called; a missing or failing
// sender gives it back at once.
bool SubmissionGate::submit(const contracts::OperationId& operation) {
  std::uint32_t taken = taken_.load(std::memory_order_acquire);
  do {
    if (taken >= kMaxOutstandingSubmissions) return false;
  } while (!taken_.compare_exchange_weak(taken, taken + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire));
  if (send_ && send_(operation)) return true;
  release();
  return false;
}

// Stops at zero: a release with no slot taken changes nothing, where a plain subtraction would
// wrap the unsigned count and block later submissions.
void SubmissionGate::release() noexcept {
  std::uint32_t taken = taken_.load(std::memory_order_acquire);
  while (taken > 0 && !taken_.compare_exchange_weak(taken, taken - 1, std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
  }
}

}  // namespace kova::node_host::decisions
