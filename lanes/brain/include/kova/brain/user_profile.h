// "user-profile.json": how the assistant addresses and talks to the user.
//
//   auto profile = user_profile::load(data_dir);          // the defaults when there is no file
//   auto saved = user_profile::save(data_dir, *profile);  // as read back from the file
//
// The file is one object with "name", "address", "register", "mat",
// "humor", "accent" (null or three integers 0 to 255) and "introduced";
// absent keys take their defaults (no name, "neutral", "polite", "none",
// "on", no accent, not introduced) and unknown keys are ignored; a repeated
// known key, a value outside its set or of another type, trailing text, or
// more than 4096 bytes make it unusable. Nothing is kept in memory.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kova/brain/node_failure.h"
#include "kova/core/brain_settings.h"
#include "kova/json/error.h"

namespace kova::brain::user_profile {

inline constexpr std::string_view kFileName = "user-profile.json";
inline constexpr std::size_t kMaxFileBytes = 4096;

// The profile when there is no file.
[[nodiscard]] core::UserProfile default_profile();

[[nodiscard]] std::expected<core::UserProfile, json::Error> read(std::string_view text);
[[nodiscard]] std::string write(const core::UserProfile& profile);

// The stored profile. A file that cannot be opened or read gives
// "desktop.native_unavailable"; an oversized, unusable or refused one
// "desktop.invalid_input". The name is not trimmed on load.
[[nodiscard]] std::expected<core::UserProfile, NodeFailure> load(
    const std::filesystem::path& data_dir);

// Stores the profile with its name trimmed ("desktop.invalid_input" when it
// is refused; nothing is written) through a temporary file
// ".user-profile.json.<random 128-bit number>.tmp", then loads it again and
// answers what was read when it equals what was written, else
// "desktop.native_unavailable". A failed write leaves its temporary file.
[[nodiscard]] std::expected<core::UserProfile, NodeFailure> save(
    const std::filesystem::path& data_dir, core::UserProfile profile);

}  // namespace kova::brain::user_profile
