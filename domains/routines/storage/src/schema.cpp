/*
 * Checks that the four workflow tables in an open database match the reference SQL text, and hands
 * the result of that comparison straight back.
 */
#include "kova/routine_storage/schema.h"

#include <array>

#include "kova/sql/schema.h"

namespace kova::routine_storage {

std::expected<void, StoreFailure> verify_v11(Connection& db) {
  constexpr std::array<std::string_view, 4> kTables = {"workflow_runs", "workflow_steps",
                                                       "workflow_decisions", "workflow_waits"};
  const std::string_view reference[] = {kWorkflowRunsSql};
  return sql::matches_reference(db, reference, kTables);
}

}  // namespace kova::routine_storage
