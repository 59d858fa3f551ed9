// The settings overview "Настройки": how the assistant is set up now, one
// row per area with its current value as the meta, each leading to its
// setup step.
//
//   SettingsSummaries now{.profile = profile_address_summary(profile),
//                         .voice = voice_summary(choice), .version = "0.2.4"};
//   wire::NodeView view = settings_overview_view(now, offer);
//   // two row groups; the action "Настроить Кову" runs the setup menu
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kova/core/brain_settings.h"
#include "kova/os/permissions.h"
#include "kova/session/today.h"
#include "kova/wire/request.h"
#include "kova/wire/view.h"

namespace kova::session {

// The running version of the assistant.
inline constexpr std::string_view kProgramVersion = "0.2.4";

struct SettingsSummaries {
  std::optional<std::string> profile{};
  std::optional<std::string> voice{};
  std::optional<std::string> brain{};
  std::optional<std::string> permissions{};
  std::optional<std::string> connections{};
  std::optional<std::string> relay{};  // whether the relay's credential is stored
  std::string version = std::string(kProgramVersion);
  // What the last update check found, after the version ("проверка не
  // удалась", "доступна 0.3.0"); none before a check.
  std::optional<std::string> update{};
};

// "на ты" / "на вы", after the name and " · " when the profile has a name;
// none without a readable profile.
[[nodiscard]] std::optional<std::string> profile_address_summary(
    const std::optional<core::UserProfile>& profile);
// The persona's name ("Кова", "Ривовиз", "Мориарти", "Стандартный") when the
// cloud voice is on, else "локально".
[[nodiscard]] std::string voice_summary(wire::VoiceChoice choice);
// What the brain runs on: "локально", "<model> · облако" or "облако".
struct BrainSummary {
  bool local = false;
  std::string model{};
  // A cloud provider's key is stored: without one the cloud cannot answer.
  bool cloud_set_up = false;
};
[[nodiscard]] std::optional<std::string> brain_summary(const std::optional<BrainSummary>& brain);
// "<granted> из <shown>" over the permissions the computer has; none
// without a snapshot.
[[nodiscard]] std::optional<std::string> permissions_summary(
    const std::optional<os::PermissionSnapshot>& snapshot);
// The connected sources (a mail account, the calendar): "не подключено" or
// "<n> подключено"; none without a snapshot.
[[nodiscard]] std::optional<std::string> connections_summary(
    const std::optional<os::PermissionSnapshot>& snapshot, bool mail_connected);

// The voice choice "Голос": one row per persona of the cloud voice and
// "Только на этом компьютере", the current choice marked "Выбран".
[[nodiscard]] wire::NodeView voice_choice_view(wire::VoiceChoice choice, wire::Line line,
                                               const OfferAction& offer);

[[nodiscard]] wire::NodeView settings_overview_view(const SettingsSummaries& summaries,
                                                    const OfferAction& offer);

}  // namespace kova::session
