// The games coach's settings: which games it watches and how much it says,
// kept in "games.json" in the data folder. Only the games worker reads and
// writes the file; it is replaced whole, so a reader sees the old settings
// or the new ones.
//
//   games::GamesSettings settings = games::load(data_dir);   // never fails
//   settings.cs2_enabled = true;
//   if (!games::store(data_dir, settings)) ... // the old file stays
//
// The file is one object written with two spaces of indentation:
//
//   {
//     "dota2Enabled": true,
//     "cs2Enabled": false,
//     "coachIntensity": "balanced"
//   }
//
// Read back, every key is optional; an unknown or repeated key, a flag that
// is not a boolean or an unknown intensity makes the file damaged: it is
// moved aside as "games.json.<ms>.damaged" and the defaults are used.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kova/games/games.h"
#include "kova/os/file.h"

namespace kova::node_host::games {

inline constexpr std::string_view kGamesFileName = "games.json";

struct GamesSettings {
  bool dota2_enabled = false;
  bool cs2_enabled = false;
  kova::games::CoachIntensity coach_intensity = kova::games::CoachIntensity::Balanced;
  friend bool operator==(const GamesSettings&, const GamesSettings&) = default;
};

// The file's text of `settings`: every key, in the order above.
[[nodiscard]] std::string render_settings(const GamesSettings& settings);

// The settings a file's text holds, or why the text is damaged. Besides the
// object, an array of up to three values in key order is read (missing
// values take their defaults), and the intensity may be given as the
// one-key object {"balanced": null}.
[[nodiscard]] std::expected<GamesSettings, std::string> parse_settings(std::string_view text);

// The settings in `data_dir`: the defaults when the file cannot be read;
// a damaged file is moved aside first (a failed rename is ignored).
[[nodiscard]] GamesSettings load(const std::filesystem::path& data_dir);

// Replaces the file with `settings` through ".games.json.<ms>.tmp" after
// removing such leftovers of earlier stores (among the first 64 entries of
// the folder). The stored settings, or the error of the write.
[[nodiscard]] std::expected<GamesSettings, os::OsError> store(const std::filesystem::path& data_dir,
                                                              const GamesSettings& settings);

}  // namespace kova::node_host::games
