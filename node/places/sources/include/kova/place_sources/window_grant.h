// The context grant for one desktop window, issued only while the window is
// still the one the user chose: its identity as the accessibility readers
// report it now must be the one the choice saw.
//
//   auto grant = issue_window_grant(request, store, readers, &context::spec::text_grant_spec);
//   if (!grant) ...   // WindowGrantRefusal::Invalid or ::Unavailable
//
// Nothing is written unless every check passed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kova/context/spec.h"
#include "kova/contracts/context.h"
#include "kova/contracts/machine.h"
#include "kova/os/desktop/accessibility.h"
#include "kova/store/sqlite_store.h"

namespace kova::place_sources {

inline constexpr std::size_t kWindowIdentityLimit = 128;
inline constexpr std::int64_t kWindowGrantLongest = 600;

struct WindowGrantRequest {
  contracts::context::ContextConsumer consumer;
  std::string expected_identity;  // the window's element id when it was chosen
  os::desktop::WindowRef window;
  std::int64_t lifetime_seconds = 0;  // clamped to 1 ..= 600
  std::uint32_t byte_limit = 0;
  contracts::context::ObservationSource source;
};

enum class WindowGrantRefusal : std::uint8_t { Invalid = 0, Unavailable = 3 };

using GrantBuilder = context::ContextGrantSpec (*)(contracts::context::ObservationSource,
                                                   contracts::context::ContextConsumer,
                                                   std::uint32_t, contracts::Timestamp,
                                                   context::Lifetime);

[[nodiscard]] std::expected<contracts::context::ContextGrant, WindowGrantRefusal>
issue_window_grant(const WindowGrantRequest& request, const store::SqliteStore& store,
                   os::desktop::Readers& readers, GrantBuilder build);

// A window of the native window list.
struct ListedWindow {
  std::string application;
  std::string runtime_id;
  std::optional<std::string> title;
  std::uint32_t process_id = 0;
  std::uint32_t window_id = 0;
};
// A window the user may grant as a context source.
struct WindowSourceCandidate {
  std::string application_text;
  contracts::machine::ApplicationName application;
  std::string runtime_id;
  std::uint32_t process_id = 0;
  std::uint32_t window_id = 0;
  std::optional<std::string> title;
  friend bool operator==(const WindowSourceCandidate&, const WindowSourceCandidate&) = default;
};
// The windows that form a valid native window source, in list order.
[[nodiscard]] std::vector<WindowSourceCandidate> window_candidates(
    std::span<const ListedWindow> windows);

}  // namespace kova::place_sources
