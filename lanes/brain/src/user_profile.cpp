/*
 * Loads and saves the user profile as one file in the data directory. Saving trims and validates
 * the profile, writes it through a temporary file, then loads it again and returns what was
 * stored, so success means the file reads back equal.
 */
#include "kova/brain/user_profile.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "kova/base/unicode.h"
#include "kova/contracts/ids.h"
#include "kova/os/file.h"
#include "settings_files.h"

namespace kova::brain::user_profile {
namespace {

namespace fs = std::filesystem;

NodeFailure desktop_failure(DesktopError error) {
  return NodeFailure::desktop(error);
}

// The UUID's bytes as one big-endian 128-bit number in decimal.
std::string uuid_decimal(const contracts::Uuid& uuid) {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  // The first byte ends up most significant: if the last two bytes are 1 and 2 and the rest zero,
  // low is 1 * 256 + 2 = 258.
  for (std::size_t i = 0; i < 8; ++i) high = (high << 8) | uuid.bytes()[i];
  for (std::size_t i = 8; i < 16; ++i) low = (low << 8) | uuid.bytes()[i];
  return settings_files::decimal_u128(high, low);
}

}  // namespace

core::UserProfile default_profile() {
  return core::UserProfile{.name = {},
                           .register_ = core::UserProfile::Register::Polite,
                           .address = core::UserProfile::Address::Neutral,
                           .mat = core::UserProfile::Mat::None,
                           .humor = core::UserProfile::Humor::On,
                           .accent = std::nullopt,
                           .introduced = false};
}

std::expected<core::UserProfile, NodeFailure> load(const fs::path& data_dir) {
  auto text = os::read_file_limited(data_dir / kFileName, kMaxFileBytes);
  if (!text) {
    // Only an absent file means default values; other read errors are reported, so an unreadable
    // profile is not mistaken for a new one.
    if (text.error().code == ENOENT) return default_profile();
    if (text.error().code == EFBIG)
      return std::unexpected(desktop_failure(DesktopError::InvalidInput));
    return std::unexpected(desktop_failure(DesktopError::NativeUnavailable));
  }
  auto profile = read(*text);
  if (!profile || !profile->validate()) {
    return std::unexpected(desktop_failure(DesktopError::InvalidInput));
  }
  return std::move(*profile);
}

std::expected<core::UserProfile, NodeFailure> save(const fs::path& data_dir,
                                                   core::UserProfile profile) {
  // Done before validating and writing, so the comparison with the stored profile below uses the
  // trimmed name.
  profile.name = std::string(base::unicode::trim(profile.name));
  if (!profile.validate()) return std::unexpected(desktop_failure(DesktopError::InvalidInput));
  std::error_code error;
  fs::create_directories(data_dir, error);
  if (error) return std::unexpected(desktop_failure(DesktopError::NativeUnavailable));
  // A fresh random name for each save means that a temporary file left behind does not block the
  // next exclusive create.
  const fs::path temporary = data_dir / ("." + std::string(kFileName) + "." +
                                         uuid_decimal(contracts::Uuid::new_v4()) + ".tmp");
  if (!os::replace_file_through(data_dir / kFileName, temporary, write(profile),
                                os::TemporaryCreate::Exclusive, 0666, os::FailedTemporary::Keep)) {
    return std::unexpected(desktop_failure(DesktopError::NativeUnavailable));
  }
  auto stored = load(data_dir);
  if (!stored || *stored != profile) {
    return std::unexpected(desktop_failure(DesktopError::NativeUnavailable));
  }
  return std::move(*stored);
}

}  // namespace kova::brain::user_profile
