#include "kova/node_workflows/social_read_provider.h"

#include <string>
#include <utility>
#include <variant>

#include "kova/contracts/json/social.h"
#include "kova/json/api.h"
#include "kova/media/social.h"

namespace kova::node_host {
namespace {

namespace cx = kova::contracts::context;
namespace cs = kova::contracts::social;
using workflows::capture::RefusalReason;

// The counters of the publication as a snapshot of this instant, or none.
std::optional<std::string> statistics_payload(const cs::Account& account,
                                              const std::string& resource,
                                              const integrations::social::Credential& credential,
                                              const integrations::social::Endpoints& endpoints,
                                              contracts::Timestamp now) {
  auto values = integrations::social::counters(account, resource, credential, endpoints);
  if (!values) return std::nullopt;
  auto name = cs::SocialText::try_new(resource);
  if (!name) return std::nullopt;
  const cs::Snapshot snapshot{.account = account,
                              .resource = std::move(*name),
                              .from = now,
                              .until = now,
                              .captured_at = now,
                              .reading = cs::ReadingMethod::Api,
                              .scope = cs::MetricScope::Cumulative,
                              .values = std::move(*values)};
  if (!snapshot.validate()) return std::nullopt;
  return json::to_json(snapshot);
}

}  // namespace

std::expected<workflows::capture::Captured, RefusalReason> SocialReadProvider::capture(
    const workflows::capture::CaptureRequest& request, const cx::ObservationSource& source,
    std::uint32_t byte_budget) {
  const auto* social = std::get_if<cx::SocialSource>(&source.value);
  if (social == nullptr) return std::unexpected(RefusalReason::Denied);
  auto grant = store_.context_grant(request.grant_id);
  if (!grant) return std::unexpected(RefusalReason::Unavailable);
  if (!*grant) return std::unexpected(RefusalReason::Denied);
  const cx::ContextGrant& granted = **grant;
  const bool statistics = granted.data_kind() == cx::DataKind::SocialStatistics;
  if ((!statistics && granted.data_kind() != cx::DataKind::SocialComments) ||
      granted.purpose() != cx::ContextPurpose::ReadSummary ||
      granted.destination() != cx::ContextDestination::LocalOnly || granted.source() != source) {
    return std::unexpected(RefusalReason::Denied);
  }

  const auto credential = [&] {
    return media::social::credential(keychain_, social->social_account, social->connection_revision,
                                     clock_());
  };
  auto held = credential();
  if (!held) return std::unexpected(RefusalReason::Denied);
  std::optional<std::string> payload;
  if (statistics) {
    payload =
        statistics_payload(social->social_account, social->resource, *held, endpoints_, clock_());
  } else if (auto page = integrations::social::comments::comments(
                 social->social_account, social->resource, *held, endpoints_)) {
    payload = json::to_json(*page);
  }
  if (!payload) return std::unexpected(RefusalReason::Unavailable);
  // Disconnected or connected anew while reading: the reading is not its.
  if (!credential()) return std::unexpected(RefusalReason::Denied);
  if (payload->size() > byte_budget || payload->size() > kSocialPayloadCap) {
    return std::unexpected(RefusalReason::TooLarge);
  }
  return workflows::capture::Captured{source, std::move(*payload), false};
}

}  // namespace kova::node_host
