#include "kova/place_file_move/file_move.h"

#include <sys/stat.h>

#include <utility>

#include "kova/engine/engine.h"
#include "kova/files_native/fingerprint.h"
#include "kova/node_host/host_core.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/host_engine.h"
#include "kova/node_host/planning_context.h"
#include "kova/types/origin.h"

namespace kova::place_file_move {

using node_host::job_error;
using node_host::with_host_engine;
namespace host_effects = node_host::host_effects;

namespace m = contracts::machine;

FileMoveCheck preview_file_organize(std::string source, std::string destination) {
  FileMoveCheck check{.source = std::move(source),
                      .destination = std::move(destination),
                      .fingerprint = std::nullopt,
                      .destination_exists = false};
  if (auto fingerprint = files_native::fingerprint::fingerprint_file(check.source)) {
    check.fingerprint = *std::move(fingerprint);
  }
  struct stat status {};
  check.destination_exists = check.destination.find('\0') == std::string::npos &&
                             ::stat(check.destination.c_str(), &status) == 0;
  return check;
}

contracts::Uuid file_move_operation_id(const contracts::Uuid& intent_id) {
  return contracts::Uuid::new_v5(intent_id, "operation");
}

std::expected<std::optional<contracts::OperationStatusProjection>, JobError> submit_file_move(
    store::SqliteStore& store, const FileMoveCheck& check, const contracts::Uuid& intent_id,
    contracts::Timestamp submitted_at) {
  auto source = m::FilePath::try_new(check.source);
  auto destination = m::FilePath::try_new(check.destination);
  if (!check.fingerprint || !source || !destination) return std::unexpected(JobError::Refused);
  const contracts::Intent intent{
      m::Intent{m::FileOrganizeIntent{.intent_id = intent_id,
                                      .source = *std::move(source),
                                      .destination = *std::move(destination),
                                      .expected = *check.fingerprint}}};
  const host_effects::PlanningContext context = host_effects::planning_context(
      intent_id, submitted_at.truncated_to_millis(), host_effects::NoBinding{});
  using Result = std::expected<std::optional<contracts::OperationStatusProjection>, JobError>;
  return with_host_engine(store, [&](const engine::OperationEngine& engine) -> Result {
    const auto outcome = engine.dispatch_intent_with_origin(
        types::OperationOrigin::manual(), intent, context.for_domain(core::MachineContext{}));
    if (!outcome) return std::unexpected(job_error(outcome.error()));
    auto status = engine.operation_status(engine::ByOperation{context.operation_id});
    if (!status) return std::unexpected(job_error(status.error()));
    return *std::move(status);
  });
}

}  // namespace kova::place_file_move
