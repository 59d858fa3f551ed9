#include "kova/place_sources/web_search.h"

#include <atomic>
#include <utility>
#include <variant>

#include "kova/context/spec.h"
#include "kova/contracts/wall_clock.h"
#include "kova/contracts/web_context.h"
#include "kova/search_storage/claim.h"
#include "kova/skills/web_sources.h"

namespace kova::place_sources::web_search {
namespace {

namespace c = kova::contracts;
namespace capture = kova::workflows::capture;
using node_host::DesktopFailure;
using node_host::DesktopFailureKind;

DesktopFailure web_failure(DesktopFailureKind kind) { return DesktopFailure{kind}; }

const cx::WebSearch* web_source_of(const cx::ContextGrant& grant) {
  return std::get_if<cx::WebSearch>(&grant.source().value);
}

RefusalReason as_refusal(web::ContextRefusalReason reason) {
  return static_cast<RefusalReason>(static_cast<std::uint8_t>(reason));
}

// Whether the grant is still as the run took it: stored, of the same
// revision, unrevoked and unexpired now.
bool web_grant_live(const store::SqliteStore& store, const c::Uuid& grant_id,
                    std::uint32_t revision) {
  const auto grant = store.context_grant(grant_id);
  if (!grant || !*grant) return false;
  const cx::ContextGrant& held = **grant;
  return held.revision() == revision && !held.revoked_at() &&
         c::wall_clock_now() < held.expires_at();
}

std::atomic<bool> web_search_running{false};

}  // namespace

std::expected<IssuedSearch, DesktopFailure> issue_search(const store::SqliteStore& store,
                                                         std::string_view query, bool permitted,
                                                         c::Timestamp now) {
  if (!permitted) return std::unexpected(web_failure(DesktopFailureKind::InvalidInput));
  auto valid = c::web_context::WebQuery::new_(std::string(query));
  if (!valid) return std::unexpected(web_failure(DesktopFailureKind::InvalidInput));
  const context::ContextGrantSpec spec = context::spec::text_grant_spec(
      cx::ObservationSource{cx::WebSearch{*std::move(valid)}},
      cx::ContextConsumer{cx::Interactive{c::Uuid::new_v4()}}, kCaptureBudget, now,
      context::kReadingLifetime);
  auto grant = cx::ContextGrant::try_new(c::Uuid::new_v4(), spec.consumer, spec.source,
                                         spec.data_kind, spec.purpose, spec.destination,
                                         spec.byte_limit, spec.issued_at, spec.expires_at);
  if (!grant || !store.insert_context_grant(*grant)) {
    return std::unexpected(web_failure(DesktopFailureKind::NativeUnavailable));
  }
  return IssuedSearch{grant->grant_id(), grant->expires_at()};
}

std::expected<std::vector<SearchGrant>, DesktopFailure> list_grants(const store::SqliteStore& store,
                                                                    c::Timestamp now) {
  auto recent = store.recent_context_grants(kListingWindow);
  if (!recent) return std::unexpected(web_failure(DesktopFailureKind::NativeUnavailable));
  std::vector<SearchGrant> out;
  for (const cx::ContextGrant& grant : *recent) {
    const cx::WebSearch* web_source = web_source_of(grant);
    if (web_source == nullptr) continue;
    GrantState state = GrantState::Active;
    if (grant.revoked_at()) {
      state = GrantState::Revoked;
    } else if (!(now < grant.expires_at())) {
      state = GrantState::Expired;
    }
    out.push_back(SearchGrant{web_source->web_query.str(), grant.grant_id(), grant.expires_at(),
                              grant.revision(), state});
  }
  return out;
}

std::expected<capture::Captured, RefusalReason> WebProvider::capture(
    const capture::CaptureRequest& request, const cx::ObservationSource& source,
    std::uint32_t byte_budget) {
  const auto* web_source = std::get_if<cx::WebSearch>(&source.value);
  if (web_source == nullptr) return std::unexpected(RefusalReason::Denied);
  const web::SearchHooks hooks{
      .grant_live =
          [this, &request] {
            return web_grant_live(store_, request.grant_id, request.grant_revision);
          },
      .select = [](std::span<const std::string> hosts) { return skills::web_sources::select(hosts); },
  };
  auto bundle = web::search(web_source->web_query.str(), hooks, settings_);
  if (!bundle) return std::unexpected(as_refusal(bundle.error()));
  const std::size_t found = bundle->sources.size();
  auto trimmed = web::bundle_within_budget(std::move(bundle->sources),
                                           std::move(bundle->searched_at), byte_budget);
  if (!trimmed) return std::unexpected(RefusalReason::TooLarge);
  std::string payload = web::bundle_json(*trimmed);
  if (payload.size() > kPayloadCap) return std::unexpected(RefusalReason::TooLarge);
  bool truncated = trimmed->sources.size() < found;
  for (const web::Source& kept : trimmed->sources) truncated = truncated || kept.truncated;
  return capture::Captured{source, std::move(payload), truncated};
}

RefusalReason refusal_of_read_back(capture::ReadBack result) noexcept {
  switch (result) {
    case capture::ReadBack::NotFresh:
      return RefusalReason::StaleTarget;
    case capture::ReadBack::GrantRevisedOrRevoked:
      return RefusalReason::Revoked;
    case capture::ReadBack::GrantExpired:
      return RefusalReason::Denied;
    default:
      return RefusalReason::Unavailable;
  }
}

std::expected<SearchCapture, DesktopFailure> capture_search(const store::SqliteStore& store,
                                                            const c::Uuid& grant_id,
                                                            const web::SearchSettings& settings) {
  const auto read = store.context_grant(grant_id);
  if (!read) return std::unexpected(web_failure(DesktopFailureKind::NativeUnavailable));
  if (!*read || web_source_of(**read) == nullptr) {
    return std::unexpected(web_failure(DesktopFailureKind::InvalidInput));
  }
  const cx::ContextGrant grant = **read;

  // Once only: a grant already claimed, revoked or expired runs no search.
  const search_storage::ClaimOutcome claimed = store.with_connection(
      [&](sql::Connection& db) { return search_storage::claim(db, grant, c::wall_clock_now()); });
  if (std::holds_alternative<search_storage::Failed>(claimed)) {
    return std::unexpected(web_failure(DesktopFailureKind::NativeUnavailable));
  }
  if (const auto* refused = std::get_if<search_storage::Refused>(&claimed)) {
    return SearchCapture{grant, std::nullopt, as_refusal(refused->reason)};
  }

  // From here on the grant is revoked whatever happens: here when the
  // capture fails, else by the read or by whoever drops the capture.
  WebProvider provider(store, settings);
  const capture::CaptureRequest request{grant_id, grant.revision(), kCaptureBudget,
                                        grant.consumer(), grant.purpose()};
  auto seen = capture::capture_under_grant(store, &provider, request, capture::system_clock());
  if (!seen) {
    (void)store.revoke_context_grant(grant_id, c::wall_clock_now());
    return SearchCapture{grant, std::nullopt, seen.error()};
  }
  return SearchCapture{grant, *std::move(seen), std::nullopt};
}

std::expected<SearchOutcome, DesktopFailure> read_capture(const store::SqliteStore& store,
                                                          const SearchCapture& captured,
                                                          const WebAnswerer& answer) {
  const cx::ContextGrant& grant = captured.grant;
  const c::Uuid grant_id = grant.grant_id();
  if (!captured.observation) return SearchOutcome{grant_id, std::nullopt, captured.refusal};
  const cx::Observation& seen = *captured.observation;
  const auto ended = [&](std::optional<web::SearchBundle> bundle,
                         std::optional<RefusalReason> refusal) {
    (void)store.revoke_context_grant(grant_id, c::wall_clock_now());
    return SearchOutcome{grant_id, std::move(bundle), refusal};
  };
  const capture::ReadBack first =
      capture::verify_observation_grant(store, seen, grant.consumer(), c::wall_clock_now());
  if (first != capture::ReadBack::Valid) return ended(std::nullopt, refusal_of_read_back(first));
  auto bundle = web::read_bundle(seen.payload().bytes);
  if (!bundle) {
    (void)store.revoke_context_grant(grant_id, c::wall_clock_now());
    return std::unexpected(web_failure(DesktopFailureKind::NativeUnavailable));
  }
  // The answer sees the bundle within its own budget, and may cite only
  // the sources that remain.
  std::optional<web::SearchBundle> kept = *bundle;
  std::optional<std::string> answered;
  bool had_sources = !bundle->sources.empty();
  if (had_sources) {
    kept = web::bundle_within_budget(bundle->sources, bundle->searched_at, kAnswerBundleBudget);
    if (kept && answer) {
      std::vector<std::uint8_t> allowed;
      for (const web::Source& source : kept->sources) allowed.push_back(source.id);
      answered = answer(web_source_of(grant)->web_query.str(), web::bundle_json(*kept), allowed);
    }
  }
  const capture::ReadBack second =
      capture::verify_observation_grant(store, seen, grant.consumer(), c::wall_clock_now());
  if (second != capture::ReadBack::Valid) return ended(std::nullopt, refusal_of_read_back(second));
  std::optional<web::SearchBundle> shown =
      kept ? std::move(kept) : std::optional<web::SearchBundle>(*std::move(bundle));
  SearchOutcome outcome = ended(std::move(shown), std::nullopt);
  outcome.no_answer = had_sources && !answered;
  outcome.answer = std::move(answered);
  return outcome;
}

std::expected<SearchOutcome, DesktopFailure> run_search(const store::SqliteStore& store,
                                                        const c::Uuid& grant_id,
                                                        const web::SearchSettings& settings,
                                                        const WebAnswerer& answer) {
  auto captured = capture_search(store, grant_id, settings);
  if (!captured) return std::unexpected(captured.error());
  return read_capture(store, *captured, answer);
}

std::expected<SearchCapture, DesktopFailure> capture_guarded(const store::SqliteStore& store,
                                                             const c::Uuid& grant_id,
                                                             const web::SearchSettings& settings) {
  bool idle = false;
  if (!web_search_running.compare_exchange_strong(idle, true)) {
    return std::unexpected(web_failure(DesktopFailureKind::OperationInProgress));
  }
  auto captured = capture_search(store, grant_id, settings);
  web_search_running.store(false);
  return captured;
}

std::expected<SearchOutcome, DesktopFailure> run_guarded(const store::SqliteStore& store,
                                                         const c::Uuid& grant_id,
                                                         const web::SearchSettings& settings,
                                                         const WebAnswerer& answer) {
  bool idle = false;
  if (!web_search_running.compare_exchange_strong(idle, true)) {
    return std::unexpected(web_failure(DesktopFailureKind::OperationInProgress));
  }
  auto outcome = run_search(store, grant_id, settings, answer);
  web_search_running.store(false);
  return outcome;
}

}  // namespace kova::place_sources::web_search
