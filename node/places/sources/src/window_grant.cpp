#include "kova/place_sources/window_grant.h"

#include <algorithm>

#include "kova/contracts/wall_clock.h"

namespace kova::place_sources {
namespace {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;

bool blank_identity(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
  });
}

}  // namespace

std::expected<cx::ContextGrant, WindowGrantRefusal> issue_window_grant(
    const WindowGrantRequest& request, const store::SqliteStore& store,
    os::desktop::Readers& readers, GrantBuilder build) {
  const auto identity =
      readers.window_element_id(request.window.process_id, request.window.window_number);
  if (!identity) return std::unexpected(WindowGrantRefusal::Unavailable);
  if (*identity != request.expected_identity) return std::unexpected(WindowGrantRefusal::Invalid);
  if (request.window.window_number == 0 || blank_identity(request.expected_identity) ||
      request.expected_identity.size() > kWindowIdentityLimit) {
    return std::unexpected(WindowGrantRefusal::Invalid);
  }
  const c::Timestamp now = c::wall_clock_now();
  const std::int64_t lifetime = std::clamp<std::int64_t>(request.lifetime_seconds, 1,
                                                         kWindowGrantLongest);
  const context::ContextGrantSpec spec =
      build(request.source, request.consumer, request.byte_limit, now, context::Lifetime{lifetime, 0});
  auto grant = cx::ContextGrant::try_new(c::Uuid::new_v4(), spec.consumer, spec.source,
                                         spec.data_kind, spec.purpose, spec.destination,
                                         spec.byte_limit, spec.issued_at, spec.expires_at);
  if (!grant || !store.insert_context_grant(*grant)) {
    return std::unexpected(WindowGrantRefusal::Unavailable);
  }
  return *std::move(grant);
}

}  // namespace kova::place_sources
