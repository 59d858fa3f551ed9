// A publication's comments read under a grant that lives one minute and is
// revoked by the read itself on every path after it was stored.
#include <optional>
#include <utility>

#include "kova/contracts/json/social.h"
#include "kova/json/api.h"
#include "kova/node_host/social.h"
#include "social_read_provider.h"

namespace kova::node_host::social {
namespace {

namespace cx = contracts::context;
namespace cs = contracts::social;

DesktopFailure social_failure(DesktopFailureKind kind) {
  return DesktopFailure{.kind = kind};
}

// Steps after the grant is stored: the capture, its check and the page.
std::expected<cs::Comments, DesktopFailure> comments_under_grant(
    const store::SqliteStore& store, const ReadPorts& ports, const cx::ContextGrant& grant,
    const cx::SocialSource& source) {
  // The grant must already be in the store: the request below names it by id and revision, and
  // takes its byte limit and consumer from it.
  SocialReadProvider provider(store, ports.keychain, ports.clock, ports.endpoints);
  const workflows::capture::CaptureRequest request{.grant_id = grant.grant_id(),
                                                   .grant_revision = grant.revision(),
                                                   .requested_byte_limit = grant.byte_limit(),
                                                   .consumer = grant.consumer(),
                                                   .purpose = cx::ContextPurpose::ReadSummary};
  auto observation = workflows::capture::capture_under_grant(store, &provider, request, ports.clock);
  if (!observation) return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  // The captured observation is checked against the store again, with the clock read anew, before
  // its payload is parsed.
  const auto checked = workflows::capture::verify_native_observation(
      store, *observation, grant.consumer(), cx::ContextPurpose::ReadSummary, ports.clock());
  if (checked != workflows::capture::ReadBack::Valid) {
    return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  }
  auto page = json::from_text<cs::Comments>(observation->payload().bytes);
  // A well-formed page is not enough: it must be for the account and resource that were asked for,
  // or another publication's comments could be returned as this one's.
  if (!page || !page->validate() || page->account != source.social_account ||
      page->resource != source.resource) {
    return std::unexpected(social_failure(DesktopFailureKind::InvalidInput));
  }
  return *std::move(page);
}

}  // namespace

// Reads one page of comments under a grant made for this call alone. The order is fixed: store the
// grant, read under it, revoke it, then return.
std::expected<cs::Comments, DesktopFailure> read_comments(const store::SqliteStore& store,
                                                          const ReadPorts& ports,
                                                          const cx::SocialSource& source) {
  // Checked before a grant exists, so a bad account leaves nothing to revoke.
  if (!source.social_account.validate()) {
    return std::unexpected(social_failure(DesktopFailureKind::InvalidInput));
  }
  const store::SqliteStore own = store;
  const contracts::Timestamp now = ports.clock();
  // The expiry keeps the nanoseconds and moves only the seconds: a read at 100 s expires at 160 s.
  // A time that cannot be represented gives none and ends the read.
  const std::optional<contracts::Timestamp> expires =
      contracts::Timestamp::from_parts(now.seconds() + kCommentsGrantSeconds, now.nanos());
  if (!expires) return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  // Both ids are new for each call, so two reads of the same source do not share a grant or a
  // session.
  auto grant = cx::ContextGrant::try_new(
      contracts::Uuid::new_v4(),
      cx::ContextConsumer{cx::Interactive{.session_id = contracts::Uuid::new_v4()}},
      cx::ObservationSource{source}, cx::DataKind::SocialComments, cx::ContextPurpose::ReadSummary,
      cx::ContextDestination::LocalOnly, kCommentsByteLimit, now, *expires);
  // A grant that was not made is never inserted, and one that was not inserted needs no revoking.
  if (!grant || !own.insert_context_grant(*grant)) {
    return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  }
  // The outcome is held, not returned at once, so that a failed read also reaches the revocation
  // below.
  auto read = comments_under_grant(own, ports, *grant, source);
  // Whatever came of the reading, the grant ends with it.
  if (!own.revoke_context_grant(grant->grant_id(), ports.clock())) {
    // A failed revocation outranks the reading: even a good page is dropped and the call reports
    // failure.
    return std::unexpected(social_failure(DesktopFailureKind::NativeUnavailable));
  }
  return read;
}

}  // namespace kova::node_host::social
