// What the social screens show of an operation before the user confirms it,
// of a comment and of metric readings: fact lines, the before-and-after
// change, the short local time, a comment's first line, the cover prompt,
// and the comparison of two readings.
//
//   for (const Fact& fact : publication::intent_facts(intent, comment)) row(fact);
//   types::Change change = publication::change_of(intent, comment);
//   auto changes = analytics::compare(earlier, later);   // or a SocialError
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/social.h"
#include "kova/contracts/timestamp.h"
#include "kova/types/body.h"

namespace kova::social {

namespace cs = kova::contracts::social;

// One line of facts: a label and its value.
struct Fact {
  std::string label;
  std::string value;
  friend bool operator==(const Fact&, const Fact&) = default;
};

// "YouTube", "Telegram", "VK", "Instagram", "TikTok".
[[nodiscard]] std::string_view display_name(cs::Platform platform) noexcept;

namespace publication {

// The platform, the account, the comment's author (when given), the
// scheduled time (when planned) and the media file with its size, in this
// order.
[[nodiscard]] std::vector<Fact> intent_facts(const cs::Intent& intent,
                                             const std::optional<cs::Comment>& comment);

// The change the operation makes; never carries a note.
[[nodiscard]] types::Change change_of(const cs::Intent& intent,
                                      const std::optional<cs::Comment>& comment);

}  // namespace publication

namespace presentation {
// The moment in the machine's time zone as "%d.%m %H:%M"; empty only when
// the system cannot convert it.
[[nodiscard]] std::string moment(contracts::Timestamp instant);
}  // namespace presentation

namespace comments {
// The text up to its first line feed (one carriage return before it
// dropped); the whole text when it has none.
[[nodiscard]] std::string first_line(std::string_view text);
}  // namespace comments

namespace copy::material {
// The image prompt for a publication's cover; title and text as given.
[[nodiscard]] std::string cover_prompt(std::string_view title, std::string_view text);
}  // namespace copy::material

namespace analytics {

__extension__ using Delta = __int128;

// One metric of two readings compared.
struct MetricChange {
  cs::Metric metric;
  std::uint64_t before;
  std::uint64_t after;
  Delta delta;  // after - before
  friend bool operator==(const MetricChange&, const MetricChange&) = default;
};

// For each metric of `later`, in its order, that `earlier` also holds and
// both give a number: the change. The first reading that does not validate
// gives its code; readings of different accounts, resources, reading
// methods, scopes or window lengths, a later capture or window end before
// the earlier's, or overlapping intervals give InvalidInterval.
[[nodiscard]] std::expected<std::vector<MetricChange>, cs::SocialError> compare(
    const cs::Snapshot& earlier, const cs::Snapshot& later);

}  // namespace analytics

}  // namespace kova::social
