// The diagnostics log: "diag/events.jsonl" in the data folder, one compact
// JSON object per line, at most one older generation "events.jsonl.1".
//
// A line holds "ts_ms" (wall-clock milliseconds since 1970), "event" (the
// event's name) and the event's own fields:
//   {"ts_ms":1740821400000,"event":"screen.capture","outcome":"succeeded","elapsed_ms":42}
// When the current file has reached 1 MiB, the next write first moves it to
// "events.jsonl.1" (replacing the older one), so the log stays near 2 MiB.
// Writing is best effort: a failure drops the event and is never reported.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "kova/node_runtime/diag_event.h"

namespace kova::node_runtime::diag {

inline constexpr std::string_view kDiagFolderName = "diag";
inline constexpr std::string_view kEventsFileName = "events.jsonl";
inline constexpr std::string_view kOlderEventsFileName = "events.jsonl.1";
// A file of at least this size is rotated before the next line.
inline constexpr std::uint64_t kRotationBytes = 1048576;
// "ts_ms" for a clock before 1970 or beyond what 64 bits of milliseconds hold.
inline constexpr std::uint64_t kUnknownTime = UINT64_MAX;

// Whole milliseconds of a wall-clock reading, or kUnknownTime.
[[nodiscard]] std::uint64_t unix_millis(const timespec& wall) noexcept;

// The line for an event at `ts_ms`, without its newline.
[[nodiscard]] std::string event_line(std::uint64_t ts_ms, const DiagEvent& event);

namespace ryx_outcome {

// Appends the event to the log of `data_dir`, creating "diag" (and the data
// folder) when missing. Called from any thread; takes no lock.
void write(const std::filesystem::path& data_dir, const DiagEvent& event) noexcept;

}  // namespace ryx_outcome
}  // namespace kova::node_runtime::diag
