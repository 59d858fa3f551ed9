// "persona-weights.json": the (situation, tone) pairs the user disliked,
// which the persona replies avoid, forgotten seven days after the last
// change.
//
//   core::ToneWeights weights = persona_weights::load(data_dir);   // never fails
//   persona_weights::apply(data_dir, "compliment", "edgy", true);  // add the pair
//
// The file is an array of {"s": situation, "t": tone, "at": RFC 3339 time},
// every entry stamped with the time of the last apply; a tone other than
// "edgy" or "mirror" reads as "neutral", which is never kept.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/brain/node_failure.h"
#include "kova/contracts/timestamp.h"
#include "kova/core/persona_tone.h"
#include "kova/json/error.h"

namespace kova::brain::persona_weights {

inline constexpr std::string_view kFileName = "persona-weights.json";
inline constexpr std::size_t kMaxFileBytes = 8192;
inline constexpr std::chrono::seconds kKeptFor{604800};

// One entry as the file holds it.
struct Entry {
  std::string s;
  std::string t;
  std::string at;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The file's entries of the weights' (situation, tone) pairs, in their
// order, each stamped `at`: the situation's name and the tone's word
// ("edgy", "mirror"; "neutral" for the plain tone). A pair whose situation
// has no name is left out.
[[nodiscard]] std::vector<Entry> persona_weight_entries(std::span<const core::ToneWeight> pairs,
                                                        std::string_view at);

[[nodiscard]] std::expected<std::vector<Entry>, json::Error> read(std::string_view text);
[[nodiscard]] std::string write(const std::vector<Entry>& entries);

// The weights in force at `now`: an empty list for a missing, oversized,
// unusable file, an unreadable time or a recent entry of an unknown
// situation; entries not later than `now` minus seven days are skipped.
[[nodiscard]] core::ToneWeights load(const std::filesystem::path& data_dir,
                                     contracts::Timestamp now);
[[nodiscard]] core::ToneWeights load(const std::filesystem::path& data_dir);

// Adds (`add`) or removes the pair by the weights' own rule and writes the
// whole list back, every entry stamped `now`, through
// ".persona-weights.json.persona-weights.tmp". A temporary file of that name
// left by an interrupted write is removed first, so it cannot block later
// applies. "desktop.native_unavailable" when the write fails.
[[nodiscard]] std::expected<void, NodeFailure> apply(const std::filesystem::path& data_dir,
                                                     core::PersonaSituation situation,
                                                     core::ToneLevel tone, bool add,
                                                     contracts::Timestamp now);
[[nodiscard]] std::expected<void, NodeFailure> apply(const std::filesystem::path& data_dir,
                                                     core::PersonaSituation situation,
                                                     core::ToneLevel tone, bool add);

}  // namespace kova::brain::persona_weights
