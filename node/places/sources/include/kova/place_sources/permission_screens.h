// The source permission screens: the list of the grants in force, one
// grant's detail, and the decision to revoke it. Builders only: the place
// keeps the list and registers the actions as offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/context.h"
#include "kova/contracts/ids.h"
#include "kova/session/offers.h"
#include "kova/wire/view.h"

namespace kova::place_sources {

inline constexpr std::string_view kPermissionsName = "Разрешения источников";
inline constexpr std::size_t kPermissionsShown = 64;
inline constexpr std::string_view kRevokingLine = "Отзываю разрешение.";
inline constexpr std::string_view kRevokeUnsureLine =
    "Не знаю, отозвано ли разрешение. Проверьте список.";

// A button of the permission screens.
struct PermissionStep {
  enum class Arg : std::uint8_t { Refresh, Open, ConfirmRevoke, Revoke };
  Arg arg = Arg::Refresh;
  // Open, ConfirmRevoke: the grant's row in the list shown.
  std::size_t row = 0;
  // Revoke: the grant to revoke, looked up in the list shown when it comes
  // back (a row may hold another grant by then).
  contracts::Uuid grant_id{};
  friend bool operator==(const PermissionStep&, const PermissionStep&) = default;
};

[[nodiscard]] session::SessionAction permission_step(PermissionStep::Arg arg, std::size_t row = 0);
// The revocation of the grant `grant_id`.
[[nodiscard]] session::SessionAction revoke_grant_step(const contracts::Uuid& grant_id);

// "DuckDuckGo: <query>", "<platform>: <channel>", or the window's
// application.
[[nodiscard]] std::string source_label(const contracts::context::ObservationSource& source);
// "Чтение и краткий ответ" or "Черновик ответа".
[[nodiscard]] std::string_view purpose_words(contracts::context::ContextPurpose purpose);

// A row for each grant in list order: its source, its purpose and expiry,
// opening its detail.
[[nodiscard]] std::vector<types::Row> source_grant_rows(
    const std::vector<contracts::context::ContextGrant>& grants, session::Offers& offers);
// The list; `line` in place of the one its count gives.
[[nodiscard]] wire::NodeView permissions_view(
    const std::vector<contracts::context::ContextGrant>& grants, std::optional<std::string> line,
    session::Offers& offers);
[[nodiscard]] wire::NodeView permission_detail_view(const contracts::context::ContextGrant& grant,
                                                    std::size_t row, session::Offers& offers);
[[nodiscard]] wire::NodeView permission_revoke_view(const contracts::context::ContextGrant& grant,
                                                    std::size_t row, session::Offers& offers);

}  // namespace kova::place_sources
