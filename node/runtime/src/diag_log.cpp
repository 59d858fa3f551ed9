/*
 * Turns a diagnostic event into one line of JSON and appends it to the events file under the data
 * folder. ryx_outcome::write takes the wall time and calls event_line, which writes the time and
 * the event's name and then visits the variant to pick the fields overload for its type. Those
 * overloads turn enum values into text through the name functions, whose tables are indexed by the
 * enumerator's number and so must keep the order of the enums. No state is held in memory between
 * events; the size of the file on disk alone decides when it is rotated.
 */
#include "kova/node_runtime/diag_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <limits>
#include <system_error>

#include "json_forms.h"
#include "kova/games/games.h"
#include "kova/os/file.h"

namespace kova::node_runtime::diag {
namespace {

using json_forms::ObjectWriter;

// A value past the end of the table becomes "unknown" instead of reading outside it: with seven
// names, 6 gives the last one and 7 gives "unknown". An enumerator added without a name therefore
// still compiles and is logged as "unknown". A negative value turns into a huge index and ends the
// same way.
template <class Enum, std::size_t N>
std::string_view lookup(const std::array<std::string_view, N>& names, Enum value) noexcept {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::string_view("unknown");
}

// Members of each event after "ts_ms" and "event", in the log's order.
void fields(ObjectWriter& w, const RyxRouting& e) {
  w.number("elapsed_ms", e.elapsed_ms);
  w.text("outcome", name(e.outcome));
}
void fields(ObjectWriter& w, const DialogueCloud& e) {
  w.number("elapsed_ms", e.elapsed_ms);
  w.boolean("succeeded", e.succeeded);
  w.boolean("cancelled", e.cancelled);
}
void fields(ObjectWriter& w, const BrainCompletionShape& e) {
  w.boolean("valid_json", e.valid_json);
  w.number("fields", e.fields);
  // The key is written even without a value, as null, so lines of this event have the same keys
  // whether or not an answer was counted.
  if (e.answer_chars) {
    w.number("answer_chars", *e.answer_chars);
  } else {
    w.null("answer_chars");
  }
}
void fields(ObjectWriter& w, const BrainLocalFailure& e) {
  w.text("reason", name(e.reason));
}
void fields(ObjectWriter& w, const VpnSurface& e) {
  w.text("step", name(e.step));
  w.text("outcome", name(e.outcome));
}
// The two commission events share one body. The constraint keeps the template to exactly these
// types, so a new event with the same members does not compile until it is added here or gets its
// own overload.
template <class Commission>
requires std::same_as<Commission, ImageCommission> || std::same_as<Commission, VideoCommission>
void fields(ObjectWriter& w, const Commission& e) {
  w.text("outcome", name(e.outcome));
  w.number("elapsed_ms", e.elapsed_ms);
}
// Constrained like the commissions above. ScreenRead has an overload of its own because it also
// logs a method.
template <class Reading>
requires std::same_as<Reading, ScreenCapture> || std::same_as<Reading, BrowserBridge> ||
    std::same_as<Reading, BrowserPageRead>
void fields(ObjectWriter& w, const Reading& e) {
  w.text("outcome", name(e.outcome));
  w.number("elapsed_ms", e.elapsed_ms);
}
void fields(ObjectWriter& w, const ScreenRead& e) {
  w.text("outcome", name(e.outcome));
  w.number("elapsed_ms", e.elapsed_ms);
  w.text("method", name(e.method));
}
void fields(ObjectWriter& w, const PersonaEncoded& e) {
  w.boolean("ok", e.ok);
  w.number("elapsed_ms", e.elapsed_ms);
}
void fields(ObjectWriter& w, const PhoneLink& e) {
  w.boolean("linked", e.linked);
}
void fields(ObjectWriter& w, const PhoneCall& e) {
  w.text("outcome", name(e.outcome));
}
void fields(ObjectWriter& w, const PhoneNotify& e) {
  w.text("kind", name(e.kind));
  w.text("outcome", name(e.outcome));
}
// The "action" member changes its form with the variant: a phone command is written as plain text,
// such as "snooze", while media and geofence actions become an object whose single key tells which
// they are, with a value such as "vol_up" or "entered".
void fields(ObjectWriter& w, const PhoneAction& e) {
  if (const auto* command = std::get_if<PhoneCommand>(&e.action)) {
    w.text("action", name(*command));
  } else if (const auto* media = std::get_if<MediaAction>(&e.action)) {
    w.object_with_text("action", "media", name(media->media));
  } else {
    // The two tests above leave GeofenceAction as the one alternative expected here. A further
    // alternative in the variant needs its own branch, since std::get would throw on it and
    // ryx_outcome::write would drop the event.
    w.object_with_text("action", "geofence", name(std::get<GeofenceAction>(e.action).geofence));
  }
  w.text("outcome", name(e.outcome));
}
void fields(ObjectWriter& w, const PhoneTelemetry& e) {
  w.text("network", name(e.network));
}
void fields(ObjectWriter& w, const PhoneFindPush& e) {
  w.text("outcome", name(e.outcome));
}
void fields(ObjectWriter& w, const PhoneDialPush& e) {
  w.text("outcome", name(e.outcome));
}
void fields(ObjectWriter& w, const PhoneContacts& e) {
  w.text("outcome", name(e.outcome));
}
void fields(ObjectWriter& w, const PhoneApprovalPush& e) {
  w.text("outcome", name(e.outcome));
}
void fields(ObjectWriter& w, const PhoneApprovalDecision& e) {
  w.boolean("approved", e.approved);
}
void fields(ObjectWriter& w, const PhoneByoLink& e) {
  w.boolean("linked", e.linked);
  // Written only when true, so a line without "refused" stands for false. This differs from the
  // optional members elsewhere, which are written as null.
  if (e.refused) w.boolean("refused", true);
}
void fields(ObjectWriter& w, const PhoneVoicemail& e) {
  w.text("outcome", name(e.outcome));
}
void fields(ObjectWriter& w, const PhonePresence& e) {
  w.boolean("near", e.near);
}
void fields(ObjectWriter& w, const PhoneCallLeg& e) {
  w.text("outcome", name(e.outcome));
}
void fields(ObjectWriter& w, const GamesSession& e) {
  w.text("kind", name(e.kind));
  w.boolean("linked", e.linked);
}
void fields(ObjectWriter& w, const GamesConfig& e) {
  w.text("kind", name(e.kind));
  w.text("action", name(e.action));
  w.text("outcome", name(e.outcome));
}
void fields(ObjectWriter& w, const GamesIntake& e) {
  w.text("kind", name(e.kind));
  w.number("accepted", e.accepted);
  w.number("rejected", e.rejected);
  w.number("events", e.events);
  // Null stands for no rejection to report, so the key is present in both cases.
  if (e.last_rejection) {
    w.text("last_rejection", name(*e.last_rejection));
  } else {
    w.null("last_rejection");
  }
}
void fields(ObjectWriter& w, const GamesCue& e) {
  w.text("cue", name(e.cue));
  w.text("outcome", name(e.outcome));
  w.text("latency", name(e.latency));
}
void fields(ObjectWriter& w, const GamesHeartbeat& e) {
  w.text("kind", name(e.kind));
}
// The keys are fixed text in a fixed order; a counter added to the event appears in the log only
// once it gets a line here.
void fields(ObjectWriter& w, const VoiceIntake& e) {
  w.number("capture_dropped_chunks", e.capture_dropped_chunks);
  w.number("peak_level", e.peak_level);
  w.number("capture_peak_level", e.capture_peak_level);
  w.number("asr_discarded", e.asr_discarded);
  w.number("frames_aec", e.frames_aec);
  w.number("kws_dispatched", e.kws_dispatched);
  w.number("wakes", e.wakes);
  w.number("endpoints", e.endpoints);
  w.number("transcripts", e.transcripts);
  w.number("failed", e.failed);
  w.number("ignored", e.ignored);
}
// The count is followed by "complete", so a reader of the log should take the two together: the
// number alone does not tell whether the pass was complete.
void fields(ObjectWriter& w, const RecoveryUnrecovered& e) {
  w.text("pass", name(e.pass));
  w.number("unrecovered", e.unrecovered);
  w.boolean("complete", e.complete);
}
void fields(ObjectWriter& w, const StartFailed& e) {
  w.text("reason", name(e.reason));
}
void fields(ObjectWriter& w, const StoreCommitFailed& e) {
  w.text("error", name(e.error));
  w.number("code", e.code);
  w.number("in_a_row", e.in_a_row);
}
// The events that carry nothing but their name.
template <class Event>
requires std::is_empty_v<Event>
void fields(ObjectWriter&, const Event&) {}

}  // namespace

// The position in the table is the enumerator's number: 0 gives "proposed" and 3 gives
// "rate_limited". Reordering either side alone would log wrong names without any compile error.
std::string_view name(RoutingOutcome value) noexcept {
  static constexpr std::array<std::string_view, 7> kNames = {
      "proposed", "abstain", "cancelled", "rate_limited", "timeout", "rejected", "unavailable"};
  return lookup(kNames, value);
}
// The array size is spelled out, so it has to change together with the list. Too many names do not
// compile, but too few leave empty texts at the end, which lookup returns as they are instead of
// "unknown".
std::string_view name(LocalFailureReason value) noexcept {
  static constexpr std::array<std::string_view, 5> kNames = {"unavailable", "timeout", "overloaded",
                                                             "protocol", "rejected"};
  return lookup(kNames, value);
}
std::string_view name(VpnStep value) noexcept {
  static constexpr std::array<std::string_view, 4> kNames = {"set", "restore", "orphan",
                                                             "snapshot"};
  return lookup(kNames, value);
}
std::string_view name(VpnOutcome value) noexcept {
  static constexpr std::array<std::string_view, 7> kNames = {
      "ok", "refused", "unverified", "interrupted", "timeout", "busy", "corrupt_state"};
  return lookup(kNames, value);
}
// Here "unknown" is a name of its own, at position 3. In the log it reads the same as lookup's
// answer for a value outside the table.
std::string_view name(CommissionOutcome value) noexcept {
  static constexpr std::array<std::string_view, 5> kNames = {
      "succeeded", "rejected", "rate_limited", "unknown", "unavailable"};
  return lookup(kNames, value);
}
std::string_view name(ReadingOutcome value) noexcept {
  static constexpr std::array<std::string_view, 3> kNames = {"succeeded", "failed", "unknown"};
  return lookup(kNames, value);
}
std::string_view name(ReadingMethod value) noexcept {
  static constexpr std::array<std::string_view, 2> kNames = {"ocr", "vision"};
  return lookup(kNames, value);
}
std::string_view name(CallOutcome value) noexcept {
  static constexpr std::array<std::string_view, 3> kNames = {"placed", "failed", "ended"};
  return lookup(kNames, value);
}
std::string_view name(NotificationKind value) noexcept {
  static constexpr std::array<std::string_view, 5> kNames = {"snapshot", "due", "seam", "meeting",
                                                             "done"};
  return lookup(kNames, value);
}
std::string_view name(PushOutcome value) noexcept {
  static constexpr std::array<std::string_view, 2> kNames = {"sent", "failed"};
  return lookup(kNames, value);
}
// These texts share the "action" key with the inner objects of media and geofence actions, so a
// reader has to expect both a string and an object there.
std::string_view name(PhoneCommand value) noexcept {
  static constexpr std::array<std::string_view, 6> kNames = {"snooze", "done",    "ping",
                                                             "say",    "morning", "call"};
  return lookup(kNames, value);
}
std::string_view name(MediaControl value) noexcept {
  static constexpr std::array<std::string_view, 5> kNames = {"play", "pause", "vol_up", "vol_down",
                                                             "mute"};
  return lookup(kNames, value);
}
std::string_view name(GeofenceTransition value) noexcept {
  static constexpr std::array<std::string_view, 2> kNames = {"entered", "exited"};
  return lookup(kNames, value);
}
// Position 3 is a real "unknown", which looks the same in the log as a value outside the table.
std::string_view name(ActionOutcome value) noexcept {
  static constexpr std::array<std::string_view, 4> kNames = {"applied", "no_match", "failed",
                                                             "unknown"};
  return lookup(kNames, value);
}
std::string_view name(NetworkKind value) noexcept {
  static constexpr std::array<std::string_view, 4> kNames = {"wifi", "cellular", "offline",
                                                             "unknown"};
  return lookup(kNames, value);
}
std::string_view name(ContactsOutcome value) noexcept {
  static constexpr std::array<std::string_view, 3> kNames = {"received", "rejected", "revoked"};
  return lookup(kNames, value);
}
std::string_view name(ApprovalPushOutcome value) noexcept {
  static constexpr std::array<std::string_view, 3> kNames = {"sent", "failed", "dropped"};
  return lookup(kNames, value);
}
std::string_view name(VoicemailOutcome value) noexcept {
  static constexpr std::array<std::string_view, 3> kNames = {"warned", "skipped", "transcribed"};
  return lookup(kNames, value);
}
std::string_view name(CallLegOutcome value) noexcept {
  static constexpr std::array<std::string_view, 3> kNames = {"bound", "spoke", "cleared"};
  return lookup(kNames, value);
}
std::string_view name(Game value) noexcept {
  static constexpr std::array<std::string_view, 2> kNames = {"dota2", "cs2"};
  return lookup(kNames, value);
}
std::string_view name(ConfigAction value) noexcept {
  static constexpr std::array<std::string_view, 2> kNames = {"install", "remove"};
  return lookup(kNames, value);
}
std::string_view name(ConfigOutcome value) noexcept {
  static constexpr std::array<std::string_view, 2> kNames = {"succeeded", "failed"};
  return lookup(kNames, value);
}
// Uses the games library's own table, so a rejection reads the same in both places and a code
// added there needs no change here. The enum must number its values in that table's order.
std::string_view name(RejectionReason value) noexcept {
  return lookup(games::kRejectionCodeNames, value);
}
// Positions 0 to 8 are the Dota cues and 9 to 15 the CS2 ones. A Dota cue inserted at the end of
// its group moves each CS2 cue up by one, so the enum and the table have to change together.
std::string_view name(Cue value) noexcept {
  static constexpr std::array<std::string_view, 16> kNames = {
      "dota_critical_health",   "dota_respawn_countdown", "dota_ultimate_unlocked",
      "dota_ultimate_upgraded", "dota_day_night_shift",   "dota_match_phase",
      "dota_death_notice",      "dota_kill_notice",       "dota_level_notice",
      "cs2_bomb_planted_timer", "cs2_bomb_resolved",      "cs2_freezetime_buy",
      "cs2_round_reset",        "cs2_match_phase",        "cs2_death_notice",
      "cs2_kill_notice"};
  return lookup(kNames, value);
}
std::string_view name(CueOutcome value) noexcept {
  static constexpr std::array<std::string_view, 3> kNames = {"delivered", "queue_full",
                                                             "cancelled"};
  return lookup(kNames, value);
}
// The names run from the shortest to the longest latency; the log holds the range and not the
// measured time.
std::string_view name(LatencyBucket value) noexcept {
  static constexpr std::array<std::string_view, 5> kNames = {"under_1ms", "under_5ms", "under_25ms",
                                                             "under_100ms", "above_100ms"};
  return lookup(kNames, value);
}

std::string_view name(RecoveryPass value) noexcept {
  static constexpr std::array<std::string_view, 2> kNames = {"start", "retry"};
  return lookup(kNames, value);
}

// Overloads are chosen by the enum's type, so equal texts in other tables do not clash:
// "disk_full" stands at position 1 both here and among the store write errors.
std::string_view name(StartFailure value) noexcept {
  static constexpr std::array<std::string_view, 5> kNames = {
      "read_only_data_folder", "disk_full", "store_refused", "read_only_store", "newer_store"};
  return lookup(kNames, value);
}

std::string_view name(StoreWriteError value) noexcept {
  static constexpr std::array<std::string_view, 6> kNames = {
      "io", "disk_full", "read_only", "cannot_open", "busy", "other"};
  return lookup(kNames, value);
}

// The name comes from the event type itself; decay strips the const reference to reach its static
// kName. An alternative without kName fails to compile here.
std::string_view event_name(const DiagEvent& event) noexcept {
  return std::visit([](const auto& e) { return std::decay_t<decltype(e)>::kName; }, event);
}

// Fractions of a millisecond are cut off, not rounded: 5 s and 250,999,999 ns give 5250. A time
// before 1970 has negative seconds and gives kUnknownTime, since the cast to unsigned would turn
// it into a huge number.
std::uint64_t unix_millis(const timespec& wall) noexcept {
  if (wall.tv_sec < 0 || wall.tv_nsec < 0) return kUnknownTime;
  const auto seconds = static_cast<std::uint64_t>(wall.tv_sec);
  const auto millis = static_cast<std::uint64_t>(wall.tv_nsec) / 1'000'000;
  std::uint64_t total = 0;
  // Seconds above roughly 1.8e16 no longer fit in 64 bits once multiplied by 1000. The builtins
  // report this, so a wrapped and plausible looking time is never logged.
  if (__builtin_mul_overflow(seconds, std::uint64_t{1000}, &total) ||
      __builtin_add_overflow(total, millis, &total)) {
    return kUnknownTime;
  }
  return total;
}

// Returns one JSON object without a newline. The time and the name come first for every event, so
// a reader can tell the type before it meets the type's own members.
std::string event_line(std::uint64_t ts_ms, const DiagEvent& event) {
  std::string line;
  // Room for a typical line without growing the string step by step; it is no limit, and longer
  // events still fit.
  line.reserve(128);
  ObjectWriter writer(line);
  writer.number("ts_ms", ts_ms);
  writer.text("event", event_name(event));
  // Overload resolution picks the matching fields function for each alternative at compile time.
  // Events without members fall to the empty template, while one with members and no overload does
  // not compile.
  std::visit([&writer](const auto& e) { fields(writer, e); }, event);
  writer.close();
  return line;
}

namespace ryx_outcome {

// Builds the whole line before touching the disk, then makes the folder, rotates the file if it is
// full and appends. The function is noexcept, so the catch-all is needed: an exception that left
// it would end the process.
void write(const std::filesystem::path& data_dir, const DiagEvent& event) noexcept {
  // Every failure below, allocation included, drops the event: the log must
  // never disturb the work it describes.
  try {
    timespec wall{};
    // A failed clock does not lose the event; it is logged with kUnknownTime as its time.
    const std::uint64_t ts_ms =
        ::clock_gettime(CLOCK_REALTIME, &wall) == 0 ? unix_millis(wall) : kUnknownTime;
    std::string line = event_line(ts_ms, event);
    // Added before the write so that the text and its newline go out together; a separate write
    // could let another writer's line in between them.
    line += '\n';

    const std::filesystem::path folder = data_dir / kDiagFolderName;
    std::error_code error;
    // Reports no error when the folder is already there, and also makes missing parent folders,
    // the data folder included.
    std::filesystem::create_directories(folder, error);
    if (error) return;
    const std::filesystem::path current = folder / kEventsFileName;
    struct stat info {};
    // The size is tested before the append, so the line that crosses the limit still goes into the
    // current file and the next event rotates it. The rename replaces the previous older file, so
    // one older generation is kept. On the first event stat finds no file and nothing is rotated;
    // if the rename fails, the current file just keeps growing.
    if (::stat(current.c_str(), &info) == 0 &&
        static_cast<std::uint64_t>(info.st_size) >= kRotationBytes) {
      (void)::rename(current.c_str(), (folder / kOlderEventsFileName).c_str());
    }
    // Opened after the rotation, so that O_CREAT starts a fresh file when the old one was moved
    // away. Opening for each event also means that no descriptor stays attached to a file renamed
    // in the meantime. O_APPEND puts the line at the current end of the file, whoever wrote there
    // last.
    const os::UniqueFd fd(::open(current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.valid()) return;
    // One write call per line: appends of concurrent writers stay whole.
    (void)os::write_all(fd.get(), line);
  } catch (...) {
  }
}

}  // namespace ryx_outcome
}  // namespace kova::node_runtime::diag
