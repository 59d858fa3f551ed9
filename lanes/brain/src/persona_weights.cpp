/*
 * Keeps a tone per situation in one small file in the data directory and turns it into
 * core::ToneWeights. Loading drops old, plain and repeated entries, and falls back to empty
 * weights when the file cannot be used. Changing a tone loads the current weights, applies the
 * change and replaces the whole file.
 */
#include "kova/brain/persona_weights.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "kova/contracts/wall_clock.h"
#include "kova/os/file.h"

namespace kova::brain::persona_weights {
namespace {

namespace fs = std::filesystem;
using core::ToneLevel;

// The label of the node's atomic writer for this file.
constexpr std::string_view kLabel = "persona-weights";

// An unknown word reads as Plain, which load then drops, so it costs that one entry and not the
// file.
ToneLevel tone_of(std::string_view word) {
  if (word == "edgy") return ToneLevel::Humorous;
  if (word == "mirror") return ToneLevel::Coarse;
  return ToneLevel::Plain;
}

// The counterpart of tone_of: both must change together, or a saved tone comes back as another.
std::string_view word_of(ToneLevel tone) {
  switch (tone) {
    case ToneLevel::Humorous:
      return "edgy";
    case ToneLevel::Coarse:
      return "mirror";
    case ToneLevel::Plain:
      break;
  }
  return "neutral";
}

// Situations 0 to 15 carry lines, and so weights.
constexpr std::uint8_t kLastWeightedSituation = 15;
constexpr std::size_t kMaxPairs = 32;

}  // namespace

std::vector<Entry> persona_weight_entries(std::span<const core::ToneWeight> pairs,
                                          std::string_view at) {
  std::vector<Entry> entries;
  for (const core::ToneWeight& pair : pairs) {
    const auto named = core::PersonaSituation::from_index(pair.situation);
    if (!named) continue;
    entries.push_back(
        Entry{std::string(named->id()), std::string(word_of(pair.level)), std::string(at)});
  }
  return entries;
}

core::ToneWeights load(const fs::path& data_dir, contracts::Timestamp now) {
  auto text = os::read_file_limited(data_dir / kFileName, kMaxFileBytes);
  if (!text) return {};
  auto entries = read(*text);
  if (!entries) return {};
  // With now at 1000000 s and 500 ns, seven days (604800 s) give a cut-off of 395200 s: an entry
  // there with 500 ns is dropped, one with 501 ns is kept.
  const std::int64_t cutoff_seconds = now.seconds() - kKeptFor.count();
  std::vector<core::ToneWeight> kept;
  for (const Entry& entry : *entries) {
    const auto at = contracts::parse_rfc3339_strict(entry.at);
    // One unreadable time discards all entries, not just this one.
    if (!at) return {};
    const contracts::Timestamp when = at->utc;
    // Not later than the cut-off (now minus seven days, to the nanosecond).
    if (when.seconds() < cutoff_seconds ||
        (when.seconds() == cutoff_seconds && when.nanos() <= now.nanos())) {
      continue;
    }
    const auto situation = core::PersonaSituation::from_id(entry.s);
    // Expired entries were skipped above, so an unknown situation matters only in an entry that is
    // still fresh.
    if (!situation) return {};
    const core::ToneWeight pair{situation->index(), tone_of(entry.t)};
    if (pair.level == ToneLevel::Plain || pair.situation > kLastWeightedSituation) continue;
    if (std::find(kept.begin(), kept.end(), pair) != kept.end()) continue;
    kept.push_back(pair);
  }
  // Entries past the first 32 in file order are cut, so an overlong list still yields weights.
  if (kept.size() > kMaxPairs) kept.resize(kMaxPairs);
  auto weights = core::ToneWeights::try_new(std::move(kept));
  return weights ? std::move(*weights) : core::ToneWeights{};
}

core::ToneWeights load(const fs::path& data_dir) {
  return load(data_dir, contracts::wall_clock_now());
}

std::expected<void, NodeFailure> apply(const fs::path& data_dir, core::PersonaSituation situation,
                                       ToneLevel tone, bool add, contracts::Timestamp now) {
  core::ToneWeights weights = load(data_dir, now);
  weights.apply(situation.index(), tone, add);

  // Every surviving entry is stamped with now, so any change restarts the seven days for all of
  // them.
  const std::vector<Entry> entries =
      persona_weight_entries(weights.entries(), contracts::format_utc_rfc3339(now));

  const auto unavailable = std::unexpected(NodeFailure::desktop(DesktopError::NativeUnavailable));
  std::error_code error;
  fs::create_directories(data_dir, error);
  if (error) return unavailable;
  const fs::path temporary =
      data_dir / ("." + std::string(kFileName) + "." + std::string(kLabel) + ".tmp");
  // The name is fixed, so a file left by an interrupted write would refuse
  // every later exclusive create: it is removed first.
  if (!os::remove_if_exists(temporary)) return unavailable;
  if (!os::replace_file_through(data_dir / kFileName, temporary, write(entries),
                                os::TemporaryCreate::Exclusive)) {
    return unavailable;
  }
  return {};
}

std::expected<void, NodeFailure> apply(const fs::path& data_dir, core::PersonaSituation situation,
                                       ToneLevel tone, bool add) {
  return apply(data_dir, situation, tone, add, contracts::wall_clock_now());
}

}  // namespace kova::brain::persona_weights
