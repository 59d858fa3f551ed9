#include "kova/node_host/local_time.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "kova/brain_lane/local_clock.h"

namespace kova::node_host {
namespace {

constexpr std::int64_t kWallDaySeconds = 86400;

// The day (since 1970-01-01) of a wall time counted in seconds.
std::int64_t wall_day(std::int64_t wall) noexcept {
  return (wall >= 0 ? wall : wall - (kWallDaySeconds - 1)) / kWallDaySeconds;
}

// The instants at which the system zone's clocks show `wall`, earliest
// first. A wall time has an instant for each offset the zone uses near it
// whose instant the clocks indeed show as `wall`.
std::vector<std::int64_t> local_wall_instants(std::int64_t wall) {
  std::vector<std::int64_t> instants;
  // Offsets in force within a day either side cover every change of the
  // rules that can make `wall` skipped or repeated.
  for (const std::int64_t probe : {wall - 86400, wall - 43200, wall, wall + 43200, wall + 86400}) {
    const std::optional<std::int32_t> offset = system_offset_at(probe);
    if (!offset) continue;
    const std::int64_t instant = wall - *offset;
    const std::optional<std::int32_t> there = system_offset_at(instant);
    if (!there || instant + *there != wall) continue;
    bool seen = false;
    for (const std::int64_t known : instants) seen = seen || known == instant;
    if (!seen) instants.push_back(instant);
  }
  std::sort(instants.begin(), instants.end());
  return instants;
}

}  // namespace

core::LocalNow local_now() noexcept {
  return brain_lane::local_now();
}

std::optional<std::int32_t> system_offset_at(std::int64_t seconds) noexcept {
  const auto at = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&at, &local) == nullptr) return std::nullopt;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

std::optional<contracts::Timestamp> same_time_of_day_on(contracts::Timestamp instant,
                                                        std::int32_t offset_then,
                                                        contracts::CivilDate day,
                                                        const WallZone& zone) {
  const std::int64_t wall = instant.seconds() + offset_then;
  const std::int64_t of_day = wall - wall_day(wall) * kWallDaySeconds;
  return resolve_local_wall_time(zone, day.days_since_epoch() * kWallDaySeconds + of_day,
                                 instant.nanos());
}

std::optional<contracts::Timestamp> local_time_of_day_on(contracts::Timestamp instant,
                                                         const contracts::OffsetDateTime& day) {
  const std::optional<std::int32_t> offset = system_offset_at(instant.seconds());
  if (!offset) return std::nullopt;
  const std::optional<contracts::CivilDate> date =
      contracts::CivilDate::from_days_since_epoch(wall_day(day.utc.seconds() + day.offset_seconds));
  if (!date) return std::nullopt;
  return same_time_of_day_on(instant, *offset, *date, SystemZone{});
}

std::optional<contracts::Timestamp> resolve_local_wall_time(const WallZone& zone,
                                                            std::int64_t wall_seconds,
                                                            std::uint32_t nanos) {
  if (const auto* fixed = std::get_if<FixedOffset>(&zone)) {
    return contracts::Timestamp::from_parts(wall_seconds - fixed->seconds, nanos);
  }
  const std::vector<std::int64_t> instants = local_wall_instants(wall_seconds);
  if (!instants.empty()) return contracts::Timestamp::from_parts(instants.front(), nanos);
  // Skipped: the later instant of the wall time an hour before, an hour on.
  const std::vector<std::int64_t> earlier = local_wall_instants(wall_seconds - 3600);
  if (!earlier.empty()) return contracts::Timestamp::from_parts(earlier.back() + 3600, nanos);
  return contracts::Timestamp::from_parts(wall_seconds, nanos);
}

}  // namespace kova::node_host
