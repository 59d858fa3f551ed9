// Spoken reports: the Russian lines the assistant says about the calendar,
// the day, the week, a project and a telephone errand.
//
//   spoken_event_due("Созвон с командой", 90);   // "Через 90 минут — Созвон с командой."
//   spoken_day_summary({.closed_today = 2, .open_today = 1});
//                                                 // "Сегодня закрыто: 2. Открыто: 1."
//
// Each report takes plain values its caller has read, formats one line from
// fixed templates and passes it through the spoken line check; none means
// there is nothing to say or the line failed the check. Titles from user data
// are shortened before formatting. Pure; safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kova/core/speech.h"

namespace kova::core {

// The task counts of one day.
struct DaySummaryCounts {
  std::uint64_t closed_today = 0;
  std::uint64_t open_today = 0;  // open tasks due later today
  std::uint64_t overdue = 0;
  friend bool operator==(const DaySummaryCounts&, const DaySummaryCounts&) = default;
};

// Some of the day's operations: the capability identifiers of up to three of
// them (an entry may be unknown), in order, and how many more there were.
struct DayOperationSummary {
  std::vector<std::optional<std::string>> capabilities;
  std::uint64_t further = 0;
};

struct ProjectCount {
  std::string name;
  std::uint64_t count = 0;
};

struct MorningPlanItem {
  std::string label;
  std::string title;
};

// The warning before an event; `minutes` 0 means it starts now.
[[nodiscard]] std::optional<SpeechLine> spoken_event_due(std::string_view title,
                                                         std::uint32_t minutes);
[[nodiscard]] std::optional<SpeechLine> spoken_day_summary(const DaySummaryCounts& counts);
[[nodiscard]] std::optional<SpeechLine> spoken_day_report(
    const std::optional<DaySummaryCounts>& summary,
    const std::optional<DayOperationSummary>& operations);
[[nodiscard]] std::optional<SpeechLine> spoken_daily_brief(std::uint64_t overdue,
                                                           std::uint64_t due_today,
                                                           std::string_view first_title);
[[nodiscard]] std::optional<SpeechLine> spoken_week_summary(std::uint64_t closed,
                                                            std::span<const ProjectCount> projects);
[[nodiscard]] std::optional<SpeechLine> morning_plan_intro(std::span<const MorningPlanItem> items);
[[nodiscard]] std::optional<SpeechLine> spoken_project_brief(std::string_view name,
                                                             std::uint64_t open);
// `nearest_due` is the local date of the nearest due; `today` the local date.
[[nodiscard]] std::optional<SpeechLine> spoken_project_status(
    std::string_view name, std::uint64_t open, std::uint64_t overdue,
    std::optional<std::chrono::year_month_day> nearest_due, std::chrono::year_month_day today);
// Always a line: a reported text that cannot be spoken falls back to a fixed
// line.
[[nodiscard]] SpeechLine telephone_report(const std::optional<std::string>& reported,
                                          bool ended_normally);

// The title of a timer's task: a task so titled is a timer.
inline constexpr std::string_view kTimerTitle = "таймер";

// The line spoken when a reminder or a timer (a task titled kTimerTitle)
// fires; none when it fails the check.
[[nodiscard]] std::optional<SpeechLine> spoken_due_fired(std::string_view title);

// The pre-approved lines whose audio may come from the speech cache, in their
// fixed order (78 entries, repeats kept). Built anew at every call.
[[nodiscard]] std::vector<SpeechLine> closed_speech_lines();

}  // namespace kova::core
