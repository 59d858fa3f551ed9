// The small rules of the permission and settings screens: which permission
// entries the node asks about or checks again, which row a screen points
// at, and which texts make field identifiers.
//
//   if (auto id = bounded_plain_text("devices.code")) ...;    // a field id
//   bool mic = any_named_usable(view, {"Микрофон", "Проверка микрофона"});
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/types/action.h"
#include "kova/wire/view.h"

namespace kova::session {

// One permission as the permission steps track it.
struct PermissionEntry {
  std::string id{};       // "microphone", "calendar", "notifications", "accessibility", "brain"
  std::uint8_t kind = 0;  // 1: granted through the system settings only, never asked for
  bool granted = false;
  bool pending = false;  // asked for, no answer yet
  friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

// The entries without the one named "brain", in order.
[[nodiscard]] std::vector<const PermissionEntry*> permissions_without_brain(
    const std::vector<PermissionEntry>& entries);
// What the poll checks again: the entries without "brain" and without the
// ones already granted, in order.
[[nodiscard]] std::vector<const PermissionEntry*> permissions_to_recheck(
    const std::vector<PermissionEntry>& entries);
// What the onboarding step asks the system for: the identifiers of the
// entries neither granted nor pending and not of kind 1, in order.
[[nodiscard]] std::vector<std::string_view> permissions_to_ask(
    const std::vector<PermissionEntry>& entries);

// Whether a row of `view` (its rows and the rows of its groups) titled one
// of `titles` has no status, or a status that is not granted.
[[nodiscard]] bool any_named_usable(const wire::NodeView& view,
                                    std::initializer_list<std::string_view> titles);

// The present values of a fixed array of one-byte values, where 4 stands
// for absent.
template <std::size_t N>
[[nodiscard]] std::vector<std::uint8_t> present_values(const std::array<std::uint8_t, N>& values) {
  std::vector<std::uint8_t> present;
  for (const std::uint8_t value : values) {
    if (value != 4) present.push_back(value);
  }
  return present;
}

// A field identifier of `text`: not empty, at most 128 bytes, no control
// character (U+0000..U+001F, U+007F..U+009F, tab and line feed included).
[[nodiscard]] std::optional<types::FieldId> bounded_plain_text(std::string_view text);

}  // namespace kova::session
