/*
 * Turns a request to read a desktop window into a stored context grant, and narrows a window
 * listing to the entries that can serve as a source. A grant is issued only while the window still
 * has the identity the caller expects, and it is handed out only once the store has taken it. Both
 * paths hold window identities to the same length limit and turn down blank ones and a window
 * number of zero.
 */
#include "kova/place_sources/window_grant.h"

#include <algorithm>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/contracts/wall_clock.h"
#include "kova/routines/routine.h"

namespace kova::place_sources {
namespace {

namespace c = kova::contracts;
namespace cx = kova::contracts::context;
namespace uc = kova::base::unicode;

// Empty text counts as blank too, since all_of holds over no characters.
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
  // The identity is read afresh from the desktop, so a process id and window number that now lead
  // to another window give no grant.
  if (*identity != request.expected_identity) return std::unexpected(WindowGrantRefusal::Invalid);
  if (request.window.window_number == 0 || blank_identity(request.expected_identity) ||
      request.expected_identity.size() > kWindowIdentityLimit) {
    return std::unexpected(WindowGrantRefusal::Invalid);
  }
  const c::Timestamp now = c::wall_clock_now();
  // A lifetime of zero or less becomes one second, and one above kWindowGrantLongest is cut to it;
  // neither is refused.
  const std::int64_t lifetime = std::clamp<std::int64_t>(request.lifetime_seconds, 1,
                                                         kWindowGrantLongest);
  const context::ContextGrantSpec spec =
      build(request.source, request.consumer, request.byte_limit, now, context::Lifetime{lifetime, 0});
  auto grant = cx::ContextGrant::try_new(c::Uuid::new_v4(), spec.consumer, spec.source,
                                         spec.data_kind, spec.purpose, spec.destination,
                                         spec.byte_limit, spec.issued_at, spec.expires_at);
  // The insert runs only for a grant that could be built. Either failure gives Unavailable, so no
  // caller holds a grant the store lacks.
  if (!grant || !store.insert_context_grant(*grant)) {
    return std::unexpected(WindowGrantRefusal::Unavailable);
  }
  return *std::move(grant);
}

// Unfit windows are skipped without an error and the others keep their order, so a position here
// may differ from the one in `windows`.
std::vector<WindowSourceCandidate> window_candidates(std::span<const ListedWindow> windows) {
  std::vector<WindowSourceCandidate> out;
  for (const ListedWindow& window : windows) {
    auto checked = routines::application_rule(window.application);
    if (!checked) continue;
    // Trimming serves only the blank test: the limit counts the untrimmed bytes, and the id is
    // passed on as listed.
    if (uc::trim(window.runtime_id).empty() || window.runtime_id.size() > kWindowIdentityLimit) {
      continue;
    }
    if (window.window_id == 0) continue;
    auto application = c::machine::ApplicationName::try_new(*checked);
    if (!application) continue;
    out.push_back(WindowSourceCandidate{.application_text = window.application,
                                        .application = std::move(*application),
                                        .runtime_id = window.runtime_id,
                                        .process_id = window.process_id,
                                        .window_id = window.window_id,
                                        .title = window.title});
  }
  return out;
}

}  // namespace kova::place_sources
