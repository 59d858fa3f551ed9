// The profile screen's offered steps: show it, save a whole profile, edit
// the name, save the name.
#pragma once

#include <optional>

#include "kova/core/brain_settings.h"
#include "kova/wire/view.h"

namespace kova::session {

namespace action {

// The profile screen's steps.
struct ShowProfile {
  std::optional<wire::Line> line{};
  friend bool operator==(const ShowProfile&, const ShowProfile&) = default;
};
struct SaveProfile {
  core::UserProfile profile{};
  friend bool operator==(const SaveProfile&, const SaveProfile&) = default;
};
struct EditProfileName {
  friend bool operator==(const EditProfileName&, const EditProfileName&) = default;
};
struct SaveProfileName {
  friend bool operator==(const SaveProfileName&, const SaveProfileName&) = default;
};

}  // namespace action

}  // namespace kova::session
