// Two look-ups the phone's notifications and actions share: the join link of
// a meeting and the day task the phone names by its title and time.
//
//   seam::meeting_join_url(event);   // "https://meet.example.org/abc" from location or notes
//   seam::find_task_by_phone_ref(tasks, "10:30", "Позвонить", now);
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/contracts/calendar.h"
#include "kova/contracts/day.h"
#include "kova/core/spoken_time.h"

namespace kova::phone::seam {

inline constexpr std::size_t kMeetingUrlMaxChars = 2048;

// The first "https://" link (else the first "http://" one) of the location,
// else of the notes, found whatever its letter case and returned as written,
// cut to 2048 characters. A link ends at white space, '"', ')', '<' or '>';
// one with fewer than three characters after the scheme or no dot after it
// does not count.
[[nodiscard]] std::optional<std::string> meeting_join_url(
    const contracts::calendar::CalendarEvent& event);

// The open task titled `title` byte for byte whose due time is today (in
// now's offset) and reads `time` as "%H:%M" there; of several, the earliest
// exact due time, then the first in list order.
[[nodiscard]] const contracts::day::TaskProjection* find_task_by_phone_ref(
    std::span<const contracts::day::TaskProjection> tasks, std::string_view time,
    std::string_view title, const core::LocalNow& now);

}  // namespace kova::phone::seam
