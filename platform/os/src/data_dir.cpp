/*
 * Chooses the folder for the application's data from the environment, with the user database as
 * the last source of a home folder. desktop_data_dir collects the values and
 * resolve_desktop_data_dir ranks them without reading the environment itself.
 * anchor_desktop_data_dir rewrites a relative override as an absolute one in the process
 * environment, where later lookups and child processes find it. It must therefore run before the
 * working folder changes and while no other thread uses the environment.
 */
#include "kova/os/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kova::os {
namespace {

// A variable that is set but empty counts as unset.
bool present(const std::optional<std::string>& value) {
  return value && !value->empty();
}

constexpr const char* kDataDirVariable = "KOVA_DESKTOP_DATA_DIR";

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> user_database_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit.
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is no error to getpwuid_r: it returns 0 and leaves `found` null.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  // pw_dir points into `buffer`, so the text is copied before the buffer goes.
  return std::string(found->pw_dir);
}

std::string_view message(DataDirError error) noexcept {
  switch (error) {
    case DataDirError::NoHomeFolder:
      return "no home folder: the data folder cannot be determined";
    case DataDirError::NotAnchored:
      return "a relative data folder could not be made absolute";
  }
  return "unknown data folder error";
}

std::expected<std::filesystem::path, DataDirError> resolve_desktop_data_dir(
    const DataDirInputs& inputs) {
  if (present(inputs.kova_desktop_data_dir)) {
    return std::filesystem::path(*inputs.kova_desktop_data_dir);
  }
  // A relative XDG_DATA_HOME is invalid by the base directory rules; using it
  // would scatter the daemon's files into whatever folder it was started from.
  if (present(inputs.xdg_data_home) && inputs.xdg_data_home->front() == '/') {
    return std::filesystem::path(*inputs.xdg_data_home) / kApplicationIdentifier;
  }
  if (present(inputs.home)) {
    return std::filesystem::path(*inputs.home) / ".local" / "share" / kApplicationIdentifier;
  }
  return std::unexpected(DataDirError::NoHomeFolder);
}

std::expected<std::filesystem::path, DataDirError> desktop_data_dir() {
  DataDirInputs inputs{
      .kova_desktop_data_dir = environment(kDataDirVariable),
      .xdg_data_home = environment("XDG_DATA_HOME"),
      .home = environment("HOME"),
  };
  // The user database is asked only when its answer could matter: an override wins over any home
  // folder.
  if (!present(inputs.kova_desktop_data_dir) && !present(inputs.home)) {
    inputs.home = user_database_home();
  }
  return resolve_desktop_data_dir(inputs);
}

std::expected<void, DataDirError> anchor_desktop_data_dir() {
  const std::optional<std::string> given = environment(kDataDirVariable);
  if (!present(given) || std::filesystem::path(*given).is_absolute()) return {};
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (error) return std::unexpected(DataDirError::NotAnchored);
  // Started in /srv, an override of `./data/../kova` becomes /srv/kova.
  const std::string anchored = (here / *given).lexically_normal().string();
  if (::setenv(kDataDirVariable, anchored.c_str(), 1) != 0) {
    return std::unexpected(DataDirError::NotAnchored);
  }
  return {};
}

}  // namespace kova::os
