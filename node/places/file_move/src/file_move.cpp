/*
 * Reads a source file's fingerprint and looks whether the destination is taken, then turns that
 * check into a file-organise intent and dispatches it. The two steps share only the FileMoveCheck
 * value: the fingerprint taken first travels in it and becomes the intent's expected one. The
 * operation id is computed from the intent id alone, so it can be known before anything is
 * dispatched.
 */
#include "kova/place_file_move/file_move.h"

#include <sys/stat.h>

#include <utility>

#include "kova/files_native/fingerprint.h"
#include "kova/node_host/dispatch_intent.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/planning_context.h"

namespace kova::place_file_move {

namespace host_effects = node_host::host_effects;

namespace m = contracts::machine;

std::expected<FileMoveCheck, JobError> preview_file_organize(std::string source,
                                                             std::string destination) {
  namespace fingerprint = files_native::fingerprint;
  // The fingerprint is taken while `source` still holds the path; the string is moved into the
  // check further down.
  auto taken = fingerprint::fingerprint_file(source);
  if (!taken) {
    return std::unexpected(taken.error() == files_native::FileError::Unreadable
                               ? JobError::Unavailable
                               : JobError::Refused);
  }
  FileMoveCheck check{.source = std::move(source),
                      .destination = std::move(destination),
                      .fingerprint = *std::move(taken),
                      .destination_exists = false};
  struct stat status {};
  // A path with a NUL inside would be cut there by c_str(), and stat would answer for another,
  // shorter path, so such a destination is not looked up at all.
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
  // The intent below dereferences all three values, so a missing fingerprint or a path that
  // FilePath does not accept ends here, before the store is touched.
  if (!check.fingerprint || !source || !destination) return std::unexpected(JobError::Refused);
  const contracts::Intent intent{
      m::Intent{m::FileOrganizeIntent{.intent_id = intent_id,
                                      .source = *std::move(source),
                                      .destination = *std::move(destination),
                                      .expected = *check.fingerprint}}};
  const host_effects::PlanningContext context = host_effects::planning_context(
      intent_id, submitted_at.truncated_to_millis(), host_effects::NoBinding{});
  auto status = node_host::dispatch_intent(store, intent, context, core::MachineContext{},
                                           &node_host::SystemRuntime::system_now, std::nullopt);
  if (!status) return std::unexpected(status.error().job());
  return std::optional(*std::move(status));
}

}  // namespace kova::place_file_move
