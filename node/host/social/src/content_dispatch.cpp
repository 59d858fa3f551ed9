// Content jobs turned into their preparation operations.
#include "kova/node_social/content_dispatch.h"

#include <string>

#include "kova/base/unicode.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/content.h"
#include "kova/files_native/fingerprint.h"
#include "kova/json/api.h"
#include "kova/node_host/planning_context.h"

namespace kova::node_host::content_dispatch {
namespace {

// The namespace of the content jobs' intent identifiers.
constexpr std::string_view kContentIntentNamespace = "0b7e4c1a-2f6d-4a8e-9c3b-5d1f7a2e6c90";

}  // namespace

std::expected<contracts::content::MediaFile, MediaFileRefusal> media_file(std::string_view path) {
  auto checked = contracts::machine::FilePath::try_new(std::string(base::unicode::trim(path)));
  if (!checked) return std::unexpected(MediaFileRefusal::Refused);
  auto fingerprint = files_native::fingerprint::fingerprint_file(checked->str());
  if (!fingerprint) return std::unexpected(MediaFileRefusal::Unavailable);
  return contracts::content::MediaFile{.path = *std::move(checked),
                                       .fingerprint = *std::move(fingerprint)};
}

contracts::Uuid job_intent_id(const contracts::content::Job& job) {
  static const contracts::Uuid kNamespace = *contracts::Uuid::parse_canonical(kContentIntentNamespace);
  return host_effects::derived_id(kNamespace, json::to_json(job));
}

std::expected<Prepared, DispatchFailure> dispatch(const store::SqliteStore& store,
                                                  const contracts::content::Job& job,
                                                  contracts::Timestamp now) {
  const contracts::Uuid intent_id = job_intent_id(job);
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
