// The morning brief and the evening report: once a local day each, spoken
// through the due watch's line queue, remembered in "kova.brief.json" in
// the data folder so that a restart does not repeat them.
//
//   BriefState state = load_brief_state(data_dir / kBriefFileName);
//   brief_check(state, store, {.utc = now, .offset_seconds = offset}, offer);
//   auto pause = next_check_in(state, {.utc = now, .offset_seconds = offset});
//
// Morning from 08:00 local time until 20:00, evening from 20:00. A brief the
// queue does not take (or that the store cannot read for) stays undecided
// and is offered at the next check.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/timestamp.h"
#include "kova/json/error.h"
#include "kova/store/sqlite_store.h"
#include "kova/tasks/summaries.h"

namespace kova::node_host::brief {

inline constexpr std::string_view kBriefFileName = "kova.brief.json";
inline constexpr std::int64_t kMorningFrom = 28800;  // seconds after local midnight
inline constexpr std::int64_t kEveningFrom = 72000;

struct BriefState {
  std::optional<contracts::CivilDate> morning_decided_on;
  std::optional<contracts::CivilDate> evening_decided_on;
  std::filesystem::path path;
  friend bool operator==(const BriefState&, const BriefState&) = default;
};

// The dates of the state file's text (no path): {"morningDecidedOn":
// "YYYY-MM-DD" or null, "eveningDecidedOn": ...}, any order, a missing key
// absent, unknown keys ignored, the older "decidedOn" read as the morning's;
// or the array [morning, evening] of exactly those two. A key given twice
// ("duplicate field"), any other date form or trailing text is an error.
[[nodiscard]] std::expected<BriefState, json::Error> read_brief_state(std::string_view text);

// The state in `path`; both dates absent when the file is missing or its
// text does not read (read_brief_state).
[[nodiscard]] BriefState load_brief_state(const std::filesystem::path& path);

// Replaces the file whole through ".kova.brief.json.tmp" beside it, synced;
// failures are ignored.
void persist_state(const BriefState& state);

// The file's text for `state`, both keys in order.
[[nodiscard]] std::string state_text(const BriefState& state);

// One check at `now`; lines go to `offer`, which answers whether it queued.
void brief_check(BriefState& state, const store::SqliteStore& store, tasks::LocalNow now,
                 const std::function<bool(std::string)>& offer);

// How long after a check at `now` the next one has something to decide: a
// minute while a brief of the hour (morning or evening) is still undecided
// (the queue did not take it, the store did not read), otherwise until the
// next 08:00 or 20:00 local time at the current offset.
[[nodiscard]] std::chrono::seconds next_check_in(const BriefState& state, tasks::LocalNow now);

// The UTC offset of the local zone at an instant (seconds since 1970);
// none when it cannot be read.
using OffsetAt = std::function<std::optional<std::int32_t>(std::int64_t)>;

// When the due watch looks at the brief again after a check at `now`: as
// soon as the next check has something to decide (the next 08:00 or 20:00,
// or a minute while a brief of the hour is undecided), reckoned at the
// offset in force now and at the one `offset_at` gives for that moment,
// whichever comes first, so that a change of the offset on the way (the
// clocks set forward) does not make the brief late. Nothing else wakes the
// watch for the brief; its wait ends on the wall clock, so a clock set
// forward or a resume from suspend ends it as soon as the time has passed.
[[nodiscard]] std::chrono::seconds next_look_in(const BriefState& state, tasks::LocalNow now,
                                                const OffsetAt& offset_at);

}  // namespace kova::node_host::brief
