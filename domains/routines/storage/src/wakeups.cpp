// What wakes workflow runs: the time waits that are due and the runs still
// live, each listed by run id.
#include "kova/routine_storage/workflows.h"
#include "workflows_run_columns.h"

namespace kova::routine_storage {

namespace c = kova::contracts;
using sql::mapped;

std::expected<std::vector<c::Uuid>, StoreFailure> workflow_waits_due(sql::Connection& db,
                                                                     c::Timestamp now,
                                                                     std::uint32_t limit) {
  sql::Statement select = TRY(
      mapped(db.prepare("SELECT run_id FROM workflow_waits WHERE kind = 'time' AND wake_at <= ?1 "
                        "ORDER BY wake_at, run_id LIMIT ?2")));
  TRY(mapped(select.bind(time_text(now), static_cast<std::int64_t>(limit))));
  return columns::listed_runs(select);
}

// A live run whose id is not a UUID is a damaged row, not a passing outage:
// that run can never be loaded or woken again.
std::expected<std::vector<c::Uuid>, StoreFailure> nonterminal_workflow_runs(sql::Connection& db,
                                                                            std::uint32_t limit) {
  sql::Statement select =
      TRY(mapped(db.prepare("SELECT run_id FROM workflow_runs WHERE state NOT IN ('completed', "
                            "'failed', 'cancelled') ORDER BY created_at, run_id LIMIT ?1")));
  TRY(mapped(select.bind(static_cast<std::int64_t>(limit))));
  return columns::listed_runs(select);
}

}  // namespace kova::routine_storage
