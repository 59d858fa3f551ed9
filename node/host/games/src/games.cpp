#include "kova/node_games/games.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include "kova/json/value.h"

namespace kova::node_host::games {
namespace {

namespace fs = std::filesystem;
using kova::games::CoachIntensity;
using kova::json::JsonValue;

constexpr std::array<std::string_view, 4> kGamesIntensityNames = {"silent", "critical", "balanced",
                                                                  "verbose"};
constexpr std::array<std::string_view, 3> kGamesSettingsKeys = {"dota2Enabled", "cs2Enabled",
                                                                "coachIntensity"};
// A settings file is a few dozen bytes; anything near this is not one.
constexpr std::size_t kGamesFileLimit = 65536;
constexpr std::size_t kGamesSweepEntries = 64;

std::uint64_t games_wall_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::optional<CoachIntensity> games_intensity_named(std::string_view name) {
  for (std::size_t i = 0; i < kGamesIntensityNames.size(); ++i) {
    if (kGamesIntensityNames[i] == name) return static_cast<CoachIntensity>(i);
  }
  return std::nullopt;
}

std::string games_unknown_intensity(std::string_view name) {
  std::string text = "unknown coachIntensity \"";
  text += name;
  text += "\", expected one of";
  for (std::size_t i = 0; i < kGamesIntensityNames.size(); ++i) {
    text += i == 0 ? " `" : ", `";
    text += kGamesIntensityNames[i];
    text += '`';
  }
  return text;
}

std::expected<CoachIntensity, std::string> games_read_intensity(const JsonValue& value) {
  if (value.kind() == JsonValue::Kind::String) {
    if (auto named = games_intensity_named(value.as_string())) return *named;
    return std::unexpected(games_unknown_intensity(value.as_string()));
  }
  if (value.kind() == JsonValue::Kind::Object && value.as_object().size() == 1 &&
      value.as_object().front().second.is_null()) {
    const std::string& name = value.as_object().front().first;
    if (auto named = games_intensity_named(name)) return *named;
    return std::unexpected(games_unknown_intensity(name));
  }
  return std::unexpected(std::string("coachIntensity has the wrong type: not a name"));
}

// Takes the value of field `index` (0 to 2) into `settings`.
std::expected<void, std::string> games_read_field(std::size_t index, const JsonValue& value,
                                                  GamesSettings& settings) {
  if (index == 2) {
    auto intensity = games_read_intensity(value);
    if (!intensity) return std::unexpected(intensity.error());
    settings.coach_intensity = *intensity;
    return {};
  }
  if (value.kind() != JsonValue::Kind::Bool) {
    return std::unexpected(std::string(kGamesSettingsKeys[index]) + " is not a boolean");
  }
  (index == 0 ? settings.dota2_enabled : settings.cs2_enabled) = value.as_bool();
  return {};
}

}  // namespace

std::string render_settings(const GamesSettings& settings) {
  const auto flag = [](bool on) { return on ? "true" : "false"; };
  std::string text = "{\n  \"dota2Enabled\": ";
  text += flag(settings.dota2_enabled);
  text += ",\n  \"cs2Enabled\": ";
  text += flag(settings.cs2_enabled);
  text += ",\n  \"coachIntensity\": \"";
  text += kGamesIntensityNames[static_cast<std::size_t>(settings.coach_intensity)];
  text += "\"\n}";
  return text;
}

std::expected<GamesSettings, std::string> parse_settings(std::string_view text) {
  auto parsed = kova::json::StrictJsonValue::parse(text);
  if (!parsed) return std::unexpected(std::string("not a JSON value without repeated keys"));
  const JsonValue& value = parsed->value();
  GamesSettings settings;
  if (value.kind() == JsonValue::Kind::Array) {
    const JsonValue::Array& values = value.as_array();
    if (values.size() > kGamesSettingsKeys.size()) {
      return std::unexpected(std::string("more than three values"));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (auto taken = games_read_field(i, values[i], settings); !taken) {
        return std::unexpected(taken.error());
      }
    }
    return settings;
  }
  if (value.kind() != JsonValue::Kind::Object) {
    return std::unexpected(std::string("not an object"));
  }
  for (const auto& [key, member] : value.as_object()) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < kGamesSettingsKeys.size(); ++i) {
      if (kGamesSettingsKeys[i] == key) index = i;
    }
    if (!index) return std::unexpected("unknown key \"" + key + "\"");
    if (auto taken = games_read_field(*index, member, settings); !taken) {
      return std::unexpected(taken.error());
    }
  }
  return settings;
}

GamesSettings load(const fs::path& data_dir) {
  const fs::path file = data_dir / kGamesFileName;
  auto text = os::read_file_limited(file, kGamesFileLimit);
  if (!text) {
    // Missing or unreadable: the defaults, without a trace. A file too large
    // to be ours is damaged all the same.
    if (text.error().code != EFBIG) return GamesSettings{};
  } else if (auto settings = parse_settings(*text)) {
    return *settings;
  }
  const fs::path aside = data_dir / (std::string(kGamesFileName) + "." +
                                     std::to_string(games_wall_millis()) + ".damaged");
  std::error_code ignored;
  fs::rename(file, aside, ignored);
  return GamesSettings{};
}

std::expected<GamesSettings, os::OsError> store(const fs::path& data_dir,
                                                const GamesSettings& settings) {
  // Leftovers of stores that failed half-way.
  const std::string prefix = "." + std::string(kGamesFileName) + ".";
  std::error_code ec;
  fs::directory_iterator entries(data_dir, ec);
  for (std::size_t seen = 0;
       !ec && entries != fs::directory_iterator() && seen < kGamesSweepEntries;
       entries.increment(ec), ++seen) {
    const std::string name = entries->path().filename().string();
    if (name.size() > prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".tmp")) {
      (void)os::remove_if_exists(entries->path());
    }
  }
  const fs::path temporary = data_dir / (prefix + std::to_string(games_wall_millis()) + ".tmp");
  auto replaced =
      os::replace_file_through(data_dir / kGamesFileName, temporary, render_settings(settings),
                               os::TemporaryCreate::Exclusive, 0666);
  if (!replaced) return std::unexpected(replaced.error());
  return settings;
}

}  // namespace kova::node_host::games
