// What the social screens offer: each button is a step of the social place
// (session::action::PlaceStep with the place's name), carrying copies of
// what it needs.
//
//   session::SessionAction connect =
//       social_step(social_steps::ConnectAccount{.account = {Platform::Vk, "12345"}});
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/social.h"
#include "kova/session/session_action.h"

namespace kova::place_social {

namespace cs = contracts::social;

inline constexpr std::string_view kPlaceName = "social";

namespace social_steps {
// The platform choice ("Какую площадку подключить?").
struct Platforms {
  friend bool operator==(const Platforms&, const Platforms&) = default;
};
// The connection form of one platform.
struct ChoosePlatform {
  cs::Platform platform = cs::Platform::Telegram;
  friend bool operator==(const ChoosePlatform&, const ChoosePlatform&) = default;
};
// Connect the account with the token typed into the form.
struct ConnectAccount {
  cs::Account account;
  friend bool operator==(const ConnectAccount&, const ConnectAccount&) = default;
};
// Read the saved access of the account again.
struct CheckAccess {
  cs::Account account;
  friend bool operator==(const CheckAccess&, const CheckAccess&) = default;
};
// Ask before the account's key leaves the keychain.
struct ConfirmDisconnect {
  cs::Account account;
  friend bool operator==(const ConfirmDisconnect&, const ConfirmDisconnect&) = default;
};
// Remove the account's key from the keychain.
struct Disconnect {
  cs::Account account;
  friend bool operator==(const Disconnect&, const Disconnect&) = default;
};
// The metrics of the publication the draft holds, read again.
struct ReadMetrics {
  cs::Account account;
  std::string resource;
  friend bool operator==(const ReadMetrics&, const ReadMetrics&) = default;
};
}  // namespace social_steps

using SocialAction =
    std::variant<social_steps::Platforms, social_steps::ChoosePlatform,
                 social_steps::ConnectAccount, social_steps::CheckAccess,
                 social_steps::ConfirmDisconnect, social_steps::Disconnect,
                 social_steps::ReadMetrics>;

// The session action of a social step.
[[nodiscard]] session::SessionAction social_step(SocialAction action);

}  // namespace kova::place_social
