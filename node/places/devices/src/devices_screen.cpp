/*
 * Turns device membership states and the pairing form into views, and keeps the rules for what the
 * form accepts. Each view function fills a NodeView and registers the actions of its rows and
 * buttons in the caller's offers, so the caller clears old offers before the call. The functions
 * draw from their arguments alone and contact neither the worker nor the relay. The form's fields
 * change through fill_device_code and toggle, and pairing() turns them into a command once they
 * are complete.
 */
#include "kova/place_devices/devices_screen.h"

#include <algorithm>
#include <array>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/base/utf8.h"

namespace kova::place_devices {
namespace {

namespace da = session::device_action;
using session::action::Device;

// Looked up by the numeric value of the kind, so the order must follow relay::EntityKind. The
// order of kScopes, in contrast, sets the order of rows on the form.
constexpr std::array<std::string_view, 5> kScopeNames = {"Задачи", "Заметки", "Память", "Люди",
                                                         "Письма"};
constexpr std::array<relay::EntityKind, 5> kScopes = {
    relay::EntityKind::Task, relay::EntityKind::Note, relay::EntityKind::Memory,
    relay::EntityKind::Person, relay::EntityKind::MailDraft};
constexpr std::size_t kShownDeviceBytes = 12;

// The return after the switch is reached only by a value outside the enumeration, which a cast
// could produce.
wire::Mark device_mark(DeviceState::Status status) {
  switch (status) {
    case DeviceState::Status::Missing:
      return wire::Mark::Access;
    case DeviceState::Status::Waiting:
      return wire::Mark::Loading;
    case DeviceState::Status::Ready:
      return wire::Mark::Done;
    case DeviceState::Status::Failed:
      return wire::Mark::Failed;
  }
  return wire::Mark::None;
}

// The first 12 bytes of a device identifier; the whole of it when it is not
// longer or the cut would split a character.
std::string shown_device(const std::string& device) {
  // The limit counts bytes, not letters. A name of ten two-byte letters is 20 bytes and is cut to
  // six letters; with one ASCII letter in front, the cut falls inside a character and the whole
  // name is shown.
  if (device.size() <= kShownDeviceBytes) return device;
  const std::string cut = device.substr(0, kShownDeviceBytes);
  return base::utf8::is_valid(cut) ? cut : device;
}

types::Row plain_row(std::string title) {
  return types::Row{.title = std::move(title),
                    .detail = std::nullopt,
                    .meta = std::nullopt,
                    .mark = types::RowMark::None,
                    .open = std::nullopt,
                    .check = std::nullopt,
                    .status = std::nullopt,
                    .icon = std::nullopt};
}

wire::Action device_button(session::Offers& offers, session::DeviceAction action,
                           std::string_view verb, wire::Role role) {
  return offers.action(Device{std::move(action)}, std::string(verb), role);
}

}  // namespace

// A refused value leaves the earlier code untouched. The limit is in bytes and inclusive: a code
// of exactly kCodeLimit bytes is taken.
bool PairingForm::fill_device_code(std::string_view field, std::string value) {
  if (!open || field != kPairingCodeField || value.size() > kCodeLimit) return false;
  code = std::move(value);
  return true;
}

// A kind is added only when absent, so none appears twice, and the list keeps the order of
// choosing. Note, Task, Note leaves just Task.
void PairingForm::toggle(relay::EntityKind scope) {
  const auto chosen = std::ranges::find(scopes, scope);
  if (chosen == scopes.end()) {
    scopes.push_back(scope);
  } else {
    scopes.erase(chosen);
  }
}

// The code is trimmed here and not when it is filled in, so the field keeps the text as entered.
// The trimmed view points into code and is copied into the command.
std::optional<DeviceCommand::Pair> PairingForm::pairing() const {
  const std::string_view trimmed = base::unicode::trim(code);
  if (!open || scopes.empty() || trimmed.empty()) return std::nullopt;
  return DeviceCommand::Pair{.code = std::string(trimmed), .scopes = scopes};
}

// A kind past the end of the table gives an empty name instead of reading beyond it.
std::string_view scope_name(relay::EntityKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return index < kScopeNames.size() ? kScopeNames[index] : std::string_view{};
}

wire::NodeView devices_view(const DeviceState& state, session::Offers& offers) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List,
                      .name = std::string(kDevicesName),
                      .line = {.text = state.line, .mark = device_mark(state.status)}};
  for (const DevicePeer& peer : state.devices) {
    std::string detail;
    for (relay::EntityKind kind : peer.scopes) {
      if (!detail.empty()) detail += ", ";
      detail += scope_name(kind);
    }
    types::Row row = plain_row(shown_device(peer.device));
    row.detail = std::move(detail);
    // The action carries the full identifier while the title may be shortened, so two devices that
    // look alike in the list still open the right confirmation.
    row.open = offers.offer(Device{da::OpenRevoke{.device = peer.device}});
    view.rows.push_back(std::move(row));
  }
  if (state.code) view.body = types::Body{*state.code};
  // A code with a seed offers only the button that confirms the key, which holds back pairing
  // until the key is saved. A code alone offers adding a device. Without a code the screen offers
  // to show one, and also to add a device unless a seed is present.
  if (state.code && state.recovery_seed) {
    view.actions.push_back(
        device_button(offers, da::KeySaved{}, "Ключ сохранён", wire::Role::Primary));
  } else if (state.code) {
    view.actions.push_back(
        device_button(offers, da::AddDevice{}, "Добавить устройство", wire::Role::Primary));
  } else {
    view.actions.push_back(
        device_button(offers, da::ShowCode{}, "Показать код", wire::Role::Quiet));
    if (!state.recovery_seed) {
      view.actions.push_back(
          device_button(offers, da::AddDevice{}, "Добавить устройство", wire::Role::Primary));
    }
  }
  return view;
}

// Draws the form as it stands, with the entered code and the chosen kinds, so each toggle needs a
// new view.
wire::NodeView pairing_form_view(const PairingForm& form, session::Offers& offers) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Setup,
                      .name = std::string(kDevicesName),
                      .line = {.text = std::string(kPairingPrompt), .mark = wire::Mark::None}};
  // The field id is dereferenced unchecked, so kPairingCodeField must remain a valid FieldId.
  view.body = types::Body{std::vector<types::Field>{types::Field{
      .id = *types::FieldId::try_from(std::string(kPairingCodeField)),
      .label = "Код другого устройства",
      .value = form.code,
      .placeholder = {},
      .secret = false,
      .multiline = true,
  }}};
  for (relay::EntityKind kind : kScopes) {
    const bool chosen = std::ranges::find(form.scopes, kind) != form.scopes.end();
    types::Row row = plain_row(std::string(scope_name(kind)));
    row.mark = chosen ? types::RowMark::Selected : types::RowMark::None;
    // The action flips the kind rather than setting it, so it fits only the state drawn beside it;
    // the form is redrawn after each toggle.
    row.check = types::Check{
        .done = chosen,
        .action =
            offers.offer(Device{da::ToggleScope{.scope = static_cast<wire::EntityKind>(kind)}})};
    view.rows.push_back(std::move(row));
  }
  view.actions.push_back(device_button(offers, da::Link{}, "Связать", wire::Role::Primary));
  view.actions.push_back(device_button(offers, da::Cancel{}, "Отменить", wire::Role::Quiet));
  return view;
}

// The change shows the shortened identifier, but the button carries the whole one, which the
// revocation needs.
wire::NodeView revoke_device_view(const std::string& device, session::Offers& offers) {
  wire::NodeView view{.kind = wire::NodeView::Kind::Decision,
                      .name = std::string(kDevicesName),
                      .line = {.text = std::string(kRevokeLine), .mark = wire::Mark::None}};
  view.body = types::Body{
      types::Change{.before = shown_device(device), .after = "Отозвать", .note = std::nullopt}};
  view.actions.push_back(
      device_button(offers, da::Revoke{.device = device}, "Отозвать", wire::Role::Primary));
  view.actions.push_back(device_button(offers, da::Cancel{}, "Отменить", wire::Role::Quiet));
  return view;
}

}  // namespace kova::place_devices
