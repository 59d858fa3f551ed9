#include "kova/os/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace kova::os {
namespace {

// The file is small; anything larger is not the desktop's.
constexpr std::size_t kMostBytes = 64 * 1024;

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid());
      entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
    return entry->pw_dir;
  }
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The shell-quoted value: the text between the double quotes with "\"
// escapes undone; none when it is not quoted so.
std::optional<std::string> unquoted(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      out += value[++i];
    } else if (value[i] == '"') {
      return std::nullopt;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> user_dir_from(std::string_view text, std::string_view key,
                                                   const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#' || !line.starts_with(key)) continue;
    const std::string_view rest = trimmed(line.substr(key.size()));
    if (!rest.starts_with('=')) continue;
    const auto value = unquoted(trimmed(rest.substr(1)));
    if (!value) continue;
    std::filesystem::path folder;
    if (value->starts_with("$HOME/")) {
      folder = home / value->substr(6);
    } else if (value->starts_with('/')) {
      folder = *value;
    } else {
      continue;
    }
    // No way out of the folder it names.
    bool climbs = false;
    for (const auto& part : folder) climbs = climbs || part == "..";
    if (climbs) continue;
    folder = folder.lexically_normal();
    // The last line of the key counts, as for the shell that reads the file.
    found = folder;
  }
  if (!found) return std::nullopt;
  const auto clean = [](const std::filesystem::path& p) {
    auto spelled = p.lexically_normal().string();
    while (spelled.size() > 1 && spelled.back() == '/') spelled.pop_back();
    return spelled;
  };
  if (clean(*found) == clean(home)) return std::nullopt;
  return found;
}

std::optional<std::filesystem::path> pictures_dir() {
  const auto home = home_dir();
  if (!home) return std::nullopt;
  std::filesystem::path config;
  if (const char* given = std::getenv("XDG_CONFIG_HOME"); given != nullptr && given[0] == '/') {
    config = given;
  } else {
    config = *home / ".config";
  }
  std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
  if (in) {
    std::string text;
    text.resize(kMostBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() <= kMostBytes) {
      if (auto folder = user_dir_from(text, "XDG_PICTURES_DIR", *home)) return folder;
    }
  }
  return *home / "Pictures";
}

std::optional<std::filesystem::path> made_pictures_dir() {
  auto folder = pictures_dir();
  if (!folder) return std::nullopt;
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (!std::filesystem::is_directory(*folder, error)) return std::nullopt;
  return folder;
}

}  // namespace kova::os
