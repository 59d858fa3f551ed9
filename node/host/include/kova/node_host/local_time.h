// Local time of the system: the current UTC instant with the offset of the
// system time zone, and the rule by which a local wall-clock time becomes
// an instant when a daylight-saving change skips or repeats it.
//
//   auto at = resolve_local_wall_time(SystemZone{}, wall_seconds, nanos);
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "kova/contracts/timestamp.h"
#include "kova/core/spoken_time.h"

namespace kova::node_host {

// Now, with the offset the system time zone (TZ, else the system's zone)
// gives at this instant; offset 0 when the zone cannot be read.
[[nodiscard]] core::LocalNow local_now() noexcept;

// The system time zone with its rules, as in force when asked.
struct SystemZone {
  friend bool operator==(SystemZone, SystemZone) = default;
};
// A fixed offset east of UTC, in seconds.
struct FixedOffset {
  std::int32_t seconds = 0;
  friend bool operator==(FixedOffset, FixedOffset) = default;
};
using WallZone = std::variant<SystemZone, FixedOffset>;

// The instant at which `zone`'s clocks show the wall time `wall_seconds`
// (the local date and time counted as seconds since 1970-01-01 00:00 on
// that clock) with `nanos`: the one instant; of two (clocks set back) the
// earlier; in a skipped period the instant one hour after the wall time an
// hour before (its later instant), or the wall time read as UTC when that
// is skipped too. None only outside the instants a Timestamp holds.
[[nodiscard]] std::optional<contracts::Timestamp> resolve_local_wall_time(const WallZone& zone,
                                                                          std::int64_t wall_seconds,
                                                                          std::uint32_t nanos);

// The instant at which `zone`'s clocks show, on the local date `day`, the
// time of day `instant` showed at the offset `offset_then`; a time that the
// zone skips or repeats that day is placed as resolve_local_wall_time
// places it. None only outside the instants a Timestamp holds.
[[nodiscard]] std::optional<contracts::Timestamp> same_time_of_day_on(contracts::Timestamp instant,
                                                                      std::int32_t offset_then,
                                                                      contracts::CivilDate day,
                                                                      const WallZone& zone);

// The system zone's wall-clock time of `instant` on the local date that
// `day` shows at its own offset (a day's start as a command named it):
// 15:00 stays 15:00 across a daylight-saving change between the two. None
// when the zone cannot be read at `instant` or the date is out of range.
[[nodiscard]] std::optional<contracts::Timestamp> local_time_of_day_on(
    contracts::Timestamp instant, const contracts::OffsetDateTime& day);

// The UTC offset the system time zone has at `seconds` since 1970 (UTC);
// none when it cannot be read.
[[nodiscard]] std::optional<std::int32_t> system_offset_at(std::int64_t seconds) noexcept;

}  // namespace kova::node_host
