/*
 * Turns the device state into a list view: a status line with its mark, one row per peer in the
 * state's order, and the code as the body when there is one. It only reads the state, and the view
 * owns its texts.
 */
#include "kova/node_host/devices_screen.h"

#include <array>
#include <string>
#include <string_view>

#include "kova/base/utf8.h"

namespace kova::node_host {
namespace {

// Indexed by the numeric value of relay::EntityKind, so the order must follow that enumeration and
// its values must stay within 0 to 4.
constexpr std::array<std::string_view, 5> kScopeNames = {"Задачи", "Заметки", "Память", "Люди",
                                                         "Письма"};
constexpr std::size_t kShownDeviceBytes = 12;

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
  if (device.size() <= kShownDeviceBytes) return device;
  // The cut counts bytes. Six two-byte Cyrillic letters fit exactly; one Latin letter before them
  // puts the cut inside the sixth, and the full identifier is shown.
  const std::string cut = device.substr(0, kShownDeviceBytes);
  return base::utf8::is_valid(cut) ? cut : device;
}

}  // namespace

wire::NodeView devices_view(const DeviceState& state) {
  wire::NodeView view{.kind = wire::NodeView::Kind::List,
                      .name = "Устройства",
                      .line = {.text = state.line, .mark = device_mark(state.status)}};
  for (const DevicePeer& peer : state.devices) {
    std::string detail;
    for (relay::EntityKind kind : peer.scopes) {
      // The separator goes before every name but the first; a peer without scopes gets an empty
      // detail.
      if (!detail.empty()) detail += ", ";
      detail += kScopeNames[static_cast<std::size_t>(kind)];
    }
    view.rows.push_back(types::Row{.title = shown_device(peer.device),
                                   .detail = std::move(detail),
                                   .meta = std::nullopt,
                                   .mark = types::RowMark::None,
                                   .open = std::nullopt,
                                   .check = std::nullopt,
                                   .status = std::nullopt,
                                   .icon = std::nullopt});
  }
  if (state.code) view.body = types::Body{*state.code};
  return view;
}

}  // namespace kova::node_host
