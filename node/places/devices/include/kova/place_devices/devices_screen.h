// The screens about paired devices: the devices screen built from a device
// membership state, the pairing form on which the user pastes another
// device's code and chooses what to share, and the revoke confirmation of
// one paired device. Each registers its buttons in the offers it is given
// (cleared by the caller) as device actions (session_action.h).
//
//   offers.clear();
//   wire::NodeView view = devices_view(state, offers);
//   PairingForm form;                      // kept by the place
//   form.open = true;
//   form.toggle(relay::EntityKind::Note);
//   wire::NodeView shown = pairing_form_view(form, offers);
//
// The recovery key is never put on a screen: the app shows it from the
// "devices" event.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/place_devices/device_membership.h"
#include "kova/session/offers.h"
#include "kova/wire/view.h"

namespace kova::place_devices {

inline constexpr std::string_view kDevicesName = "Устройства";
inline constexpr std::string_view kPairingCodeField = "devices.code";
inline constexpr std::string_view kPairingPrompt =
    "Вставьте код с другого устройства и выберите данные.";
inline constexpr std::string_view kRevokeLine = "После отзыва устройство не получит новые данные.";

// The pairing form's state on the node. The typed code and the chosen kinds
// outlive the form: opening it again shows them as they were left.
struct PairingForm {
  // The longest code "fill" takes, in bytes.
  static constexpr std::size_t kCodeLimit = 4096;

  bool open = false;
  std::string code;                       // the last value filled
  std::vector<relay::EntityKind> scopes;  // distinct, in the order chosen

  // Takes "devices.code" while the form is open and the value is at most
  // 4096 bytes: true. Anything else leaves the form as it was: false.
  bool fill_device_code(std::string_view field, std::string value);
  // Appends a kind not chosen yet, or removes a chosen one (the others keep
  // their order).
  void toggle(relay::EntityKind scope);
  // The pairing "Связать" asks for: the code trimmed of white space at both
  // ends and a copy of the chosen kinds. None while the form is closed,
  // without a chosen kind or with a blank code.
  [[nodiscard]] std::optional<DeviceCommand::Pair> pairing() const;
};

// The name of a kind of record on the screens ("Задачи", "Заметки", ...).
[[nodiscard]] std::string_view scope_name(relay::EntityKind kind) noexcept;

// The devices screen: the state's line marked by its status, one row per
// paired device (its identifier cut to 12 bytes, the names of the shared
// kinds as detail; the row opens the revoke confirmation), the pairing code
// as the body when the state carries one, and the buttons the code and the
// recovery key allow.
[[nodiscard]] wire::NodeView devices_view(const DeviceState& state, session::Offers& offers);

// The pairing form: the code field, one row per kind with its check, and
// "Связать" and "Отменить".
[[nodiscard]] wire::NodeView pairing_form_view(const PairingForm& form, session::Offers& offers);

// The revoke confirmation of `device`: "Отозвать" and "Отменить".
[[nodiscard]] wire::NodeView revoke_device_view(const std::string& device, session::Offers& offers);

}  // namespace kova::place_devices
