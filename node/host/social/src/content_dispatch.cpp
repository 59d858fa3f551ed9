// Content jobs turned into their preparation operations.
#include "kova/node_social/content_dispatch.h"

#include <string>

#include "kova/contracts/envelope.h"
#include "kova/files_native/fingerprint.h"
#include "kova/node_host/planning_context.h"

namespace kova::node_host::content_dispatch {

// Turns checked file paths and content jobs into prepare operations. media_file yields the path
// with its fingerprint, dispatch wraps a finished job in a prepare intent for dispatch_intent, and
// a caller packing files makes them all first. A path that fails FilePath's own rules is Refused;
// one that passes but cannot be fingerprinted is Unavailable.
std::expected<contracts::content::MediaFile, MediaFileRefusal> media_file(std::string_view path) {
  auto checked = contracts::machine::FilePath::try_new(std::string(path));
  if (!checked) return std::unexpected(MediaFileRefusal::Refused);
  auto fingerprint = files_native::fingerprint::fingerprint_file(checked->str());
  if (!fingerprint) return std::unexpected(MediaFileRefusal::Unavailable);
  return contracts::content::MediaFile{.path = *std::move(checked),
                                       .fingerprint = *std::move(fingerprint)};
}

std::expected<Prepared, DispatchFailure> dispatch(const store::SqliteStore& store,
                                                  const contracts::content::Job& job,
                                                  contracts::Timestamp now) {
  // A new id on each call names both the intent and its planning context, so dispatching one job
  // twice makes two intents.
  const contracts::Uuid intent_id = contracts::Uuid::new_v4();
  auto status = dispatch_intent(
      store,
      contracts::Intent{contracts::content::Intent{
          contracts::content::PrepareIntent{.intent_id = intent_id, .job = job}}},
      host_effects::planning_context(intent_id, now, host_effects::NoBinding{}),
      core::ContentContext{});
  if (!status) return std::unexpected(status.error());
  return Prepared{.job = job, .status = *std::move(status)};
}

}  // namespace kova::node_host::content_dispatch
