// A web search under a one-time context grant, as the sources place runs it
// on the scene host's worker: the grant issued for the user's consent, the
// run that claims it once, captures the search through the web provider,
// checks the stored observation and reads the bundle back, and the listing
// of the search grants.
//
//   auto issued = web_search::issue_search(store, "погода", true, now);
//   auto outcome = web_search::run_guarded(store, issued->grant_id, settings);
//   // outcome->bundle, or outcome->refusal ("revoked", "timed_out", ...)
//
// Every run that got past its claim revokes its grant, whatever happened;
// a grant is single-use. One run at a time in the process: a second one
// meanwhile is refused with "desktop.operation_in_progress".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/context.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/integrations/web_search.h"
#include "kova/node_host/host_effects.h"
#include "kova/store/sqlite_store.h"
#include "kova/workflows/capture.h"

namespace kova::place_sources::web_search {

namespace web = integrations::web;
namespace cx = contracts::context;
using workflows::capture::RefusalReason;

inline constexpr std::uint32_t kCaptureBudget = 32768;
inline constexpr std::uint32_t kPayloadCap = 65536;
inline constexpr std::size_t kListingWindow = 64;

struct IssuedSearch {
  contracts::Uuid grant_id;
  contracts::Timestamp expires_at;
  friend bool operator==(const IssuedSearch&, const IssuedSearch&) = default;
};

// A grant for one search of `query` (trimmed already), held by a fresh
// interactive session: InvalidInput unless permitted and the query is a
// valid web query, NativeUnavailable when it is not stored.
[[nodiscard]] std::expected<IssuedSearch, node_host::DesktopFailure> issue_search(
    const store::SqliteStore& store, std::string_view query, bool permitted,
    contracts::Timestamp now);

enum class GrantState : std::uint8_t { Active = 0, Expired = 1, Revoked = 2 };

struct SearchGrant {
  std::string query;
  contracts::Uuid grant_id;
  contracts::Timestamp expires_at;
  std::uint32_t revision = 0;
  GrantState state = GrantState::Active;
  friend bool operator==(const SearchGrant&, const SearchGrant&) = default;
};

// The search grants among the 64 most recent grants, in the store's order.
[[nodiscard]] std::expected<std::vector<SearchGrant>, node_host::DesktopFailure> list_grants(
    const store::SqliteStore& store, contracts::Timestamp now);

// The web search as an observation provider: the search of the grant's
// query, its bundle shrunk to the byte budget and written as JSON.
class WebProvider final : public workflows::capture::ObservationPort {
 public:
  WebProvider(const store::SqliteStore& store, web::SearchSettings settings)
      : store_(store), settings_(std::move(settings)) {}
  std::expected<workflows::capture::Captured, RefusalReason> capture(
      const workflows::capture::CaptureRequest& request, const cx::ObservationSource& source,
      std::uint32_t byte_budget) override;

 private:
  const store::SqliteStore& store_;
  web::SearchSettings settings_;
};

inline constexpr std::size_t kAnswerBundleBudget = 8000;

// What a run gives: the bundle the answer was made from (shrunk to the
// answer's budget), the local model's answer when it gave one, whether
// there were sources but no answer, or the refusal that ended the run.
struct SearchOutcome {
  contracts::Uuid grant_id;
  std::optional<web::SearchBundle> bundle;
  std::optional<RefusalReason> refusal;
  std::optional<std::string> answer{};
  bool no_answer = false;
};

// The local model's answer to `question` from the bundle's JSON, citing
// only the numbers of `allowed`; none when it gives none.
using WebAnswerer = std::function<std::optional<std::string>(
    std::string_view question, std::string_view sources, std::span<const std::uint8_t> allowed)>;

// The search half of a run: the grant claimed and the search captured
// under it. Without an observation, the refusal that ended it (its grant
// already revoked); with one, the grant stays live for read_capture, or for
// a revocation when nobody reads it.
struct SearchCapture {
  cx::ContextGrant grant;
  std::optional<cx::Observation> observation;
  std::optional<RefusalReason> refusal;
};
[[nodiscard]] std::expected<SearchCapture, node_host::DesktopFailure> capture_search(
    const store::SqliteStore& store, const contracts::Uuid& grant_id,
    const web::SearchSettings& settings);
// capture_search, one at a time in the process.
[[nodiscard]] std::expected<SearchCapture, node_host::DesktopFailure> capture_guarded(
    const store::SqliteStore& store, const contracts::Uuid& grant_id,
    const web::SearchSettings& settings);
// The read half: the observation checked, its bundle read back and
// answered, checked again; the grant is revoked whatever happens.
[[nodiscard]] std::expected<SearchOutcome, node_host::DesktopFailure> read_capture(
    const store::SqliteStore& store, const SearchCapture& captured, const WebAnswerer& answer = {});

// One run of an issued grant (see the header's comment).
[[nodiscard]] std::expected<SearchOutcome, node_host::DesktopFailure> run_search(
    const store::SqliteStore& store, const contracts::Uuid& grant_id,
    const web::SearchSettings& settings, const WebAnswerer& answer = {});
// run_search, one at a time in the process.
[[nodiscard]] std::expected<SearchOutcome, node_host::DesktopFailure> run_guarded(
    const store::SqliteStore& store, const contracts::Uuid& grant_id,
    const web::SearchSettings& settings, const WebAnswerer& answer = {});

// What the check of the stored observation gives as the refusal of a run.
[[nodiscard]] RefusalReason refusal_of_read_back(workflows::capture::ReadBack result) noexcept;

}  // namespace kova::place_sources::web_search
