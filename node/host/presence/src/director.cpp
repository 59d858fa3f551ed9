/*
 * Keeps the running occurrences in a list and works out from it what the character shows.
 * Publishing looks up the occurrence in a fixed table and adds or replaces its entry; a snapshot
 * first drops what has expired, then picks a winner by the table's priority or falls back to the
 * ambient loop. Changes to the list or the settings move the generation, so a reader can tell
 * whether anything is new. The time is always passed in, and there is no lock here: the caller
 * must keep calls from overlapping.
 */
#include "kova/presence/director.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kova::presence {
namespace {

// The views point at string literals, so entries may copy them freely without owning any text.
struct OccurrenceRow {
  std::string_view clip;
  std::string_view presence_key;
  std::optional<std::string_view> detail_key;
  std::uint8_t presence_class;
  std::uint8_t priority;
};

// One row per PresenceOccurrence, in the order of the enum, because row_of uses the enum value as
// the index. A value added in the middle of the enum needs its row at the same place, or each
// later occurrence shows its neighbour's clip. The last two numbers are the presence class and the
// priority; only the priority decides the winner, so privacy (110) covers a recording (105), which
// covers a confirmation (90).
constexpr std::array<OccurrenceRow, 23> kOccurrences = {{
    {"idle_01_loop", "presence.ambient", std::nullopt, 0, 0},
    {"listening_loop", "presence.voice.listening", std::nullopt, 1, 70},
    {"confirmation", "presence.confirmation", "presence.confirmation.detail", 5, 90},
    {"lockin", "presence.privacy", "presence.privacy.detail", 6, 110},
    {"dizzy_loop", "presence.error", std::nullopt, 7, 80},
    {"task_created", "presence.task.created", std::nullopt, 5, 40},
    {"task_completed", "presence.task.completed", std::nullopt, 5, 40},
    {"calendar_in", "presence.calendar.opened", std::nullopt, 4, 40},
    {"day_planned", "presence.calendar.day_planned", std::nullopt, 5, 40},
    {"workspaces_in", "presence.project.selected", std::nullopt, 4, 40},
    {"review", "presence.meeting.recap", std::nullopt, 5, 40},
    {"waiting_01", "presence.timer.fired", "presence.timer.detail", 5, 60},
    {"drink_water", "presence.reminder.water", std::nullopt, 5, 40},
    {"posture_check", "presence.reminder.posture", std::nullopt, 5, 40},
    {"stretching", "presence.reminder.stretch", std::nullopt, 5, 40},
    {"working_in", "presence.meeting.recording", "presence.recording.detail", 6, 105},
    {"searching_loop", "presence.vision.active", "presence.recording.detail", 6, 100},
    {"searching_loop", "presence.automation", std::nullopt, 4, 50},
    {"claude_in", "presence.agent.claude", std::nullopt, 4, 50},
    {"codex_in", "presence.agent.codex", std::nullopt, 4, 50},
    {"lockin", "presence.game.focus", std::nullopt, 4, 50},
    {"searching_loop", "presence.search", std::nullopt, 2, 40},
    {"yeah", "presence.success", std::nullopt, 5, 40},
}};

// The index is not checked, so the argument must be one of the named enum values.
const OccurrenceRow& row_of(PresenceOccurrence occurrence) {
  return kOccurrences[static_cast<std::size_t>(occurrence)];
}

bool is_attention(PresenceOccurrence o) {
  return o == PresenceOccurrence::Confirmation || o == PresenceOccurrence::Error ||
         o == PresenceOccurrence::TimerFired;
}
bool is_capture(PresenceOccurrence o) {
  return o == PresenceOccurrence::MeetingRecording || o == PresenceOccurrence::VisionActive;
}
bool ends_in_loop(std::string_view clip) {
  return clip.size() >= 5 && clip.ends_with("_loop");
}

// Stops at the largest value instead of wrapping. With now at 100 and a lifetime of UINT64_MAX, a
// plain sum would wrap to 99 and the entry would already be expired; here it stays in force.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

}  // namespace

// The list is not fully sorted, so it has to be searched from end to end; a binary search could
// miss clips.
const std::array<std::string_view, 76> kCharacterClipIds = {
    "angry_01_loop",
    "angry_02_loop",
    "basketball_dunk",
    "basketball_throw",
    "blush",
    "boxing",
    "break_start",
    "busy_loop",
    "calendar_in",
    "calendar_loop",
    "circle",
    "claude_in",
    "claude_loop",
    "codex_in",
    "codex_loop",
    "confirmation",
    "copy_paste",
    "creating_task_loop",
    "day_planned",
    "delete_01",
    "disappointed",
    "dizzy_loop",
    "drink_water",
    "f1_car",
    "fishing_long",
    "fishing_short",
    "flower_grow",
    "hello_annoyed",
    "hello_disappointed",
    "idle_01_loop",
    "idle_02_loop",
    "idle_variation_loop",
    "listening_in",
    "listening_loop",
    "listening_music_loop",
    "lockin",
    "love_01",
    "no",
    "perfect_day_01",
    "perfect_day_01_simple",
    "perfect_day_02",
    "perfect_day_03",
    "posture_check",
    "relaxing_01_loop",
    "relaxing_couch_in",
    "relaxing_couch_loop",
    "review",
    "searching_loop",
    "sleeping_loop",
    "square",
    "startup",
    "stretching",
    "vuru_response_ready_in",
    "vuru_response_ready_loop",
    "talking_default_loop",
    "talking_man_loop",
    "task_completed",
    "task_created",
    "task_page",
    "thumbs_up",
    "trophy",
    "turn_off_reddit",
    "turn_off_scroll",
    "turn_off_tv",
    "waiting_01",
    "working_in",
    "working_laptop_bored_loop",
    "working_laptop_excited_loop",
    "working_laptop_in",
    "working_laptop_loop",
    "working_laptop_normal_loop",
    "working_loop",
    "workspaces_in",
    "workspaces_loop",
    "wow",
    "yeah",
};

// Both conditions count: "claude_in" is known but does not loop, and an unknown name ending in
// "_loop" is refused as well.
bool is_looping_clip_id(std::string_view id) noexcept {
  return ends_in_loop(id) && std::find(kCharacterClipIds.begin(), kCharacterClipIds.end(), id) !=
                                 kCharacterClipIds.end();
}

TimerEventId TimerEventId::new_() {
  std::array<std::uint8_t, 16> id{};
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop goes on from `got` until all
  // sixteen are there.
  while (got < id.size()) {
    const ssize_t n = ::getrandom(id.data() + got, id.size() - got, 0);
    // A signal interrupted the call before it gave any bytes; that is no failure, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "could not retrieve random bytes for uuid: %s\n", std::strerror(errno));
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
  // Sets the version to 4 in the high half of byte 6 and the variant in the top two bits of byte
  // 8, keeping the other bits random: 0xff becomes 0x4f and 0xbf.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0f) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3f) | 0x80);
  return TimerEventId(id);
}

std::optional<PresenceDirector> PresenceDirector::new_(PresenceSettings settings) {
  if (!is_looping_clip_id(settings.ambient_animation_id)) return std::nullopt;
  return PresenceDirector(std::move(settings));
}

// Stays at the maximum instead of wrapping to 0, so the generation never goes backwards.
void PresenceDirector::bump() noexcept {
  if (generation_ != UINT64_MAX) ++generation_;
}

void PresenceDirector::replace_settings(PresenceSettings settings) {
  settings_ = std::move(settings);
  bump();
}

// Holds at most one entry per occurrence: a second publication replaces the first or, for the same
// subject, changes nothing.
void PresenceDirector::publish_occurrence(PresenceOccurrence occurrence,
                                          std::optional<PresenceSubject> subject,
                                          std::uint64_t now_ms, std::uint64_t lifetime_ms) {
  const OccurrenceRow& row = row_of(occurrence);
  PresenceEntry fresh{.deadline = saturating_add(now_ms, lifetime_ms),
                      .clip = row.clip,
                      .presence_key = row.presence_key,
                      .detail_key = row.detail_key,
                      .subject = subject,
                      .presence_class = row.presence_class,
                      .occurrence = occurrence};
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const PresenceEntry& e) {
    return e.occurrence == occurrence;
  });
  if (found == entries_.end()) {
    entries_.push_back(fresh);
  } else {
    // Two missing subjects do not count as the same, though comparing the optionals directly would
    // call them equal. A publication without a subject therefore always replaces the entry and
    // renews its deadline.
    const bool same_subject = subject && found->subject && *subject == *found->subject;
    if (same_subject && found->presence_class == fresh.presence_class &&
        found->clip == fresh.clip && found->presence_key == fresh.presence_key &&
        found->detail_key == fresh.detail_key) {
      // The first deadline stays. Published at 1000 for 30000 ms, an entry ends at 31000, and a
      // repeat for the same subject at 5000 neither extends it nor moves the generation.
      return;
    }
    *found = fresh;
  }
  bump();
}

PresenceSnapshot PresenceDirector::snapshot(std::uint64_t now_ms) {
  // The stable form keeps the survivors in their order, on which the choice between equal
  // priorities below depends. An entry with deadline 31000 is kept at 30999 and dropped at 31000.
  const auto kept =
      std::stable_partition(entries_.begin(), entries_.end(),
                            [&](const PresenceEntry& e) { return e.deadline > now_ms; });
  if (kept != entries_.end()) {
    entries_.erase(kept, entries_.end());
    // One step however many entries expired, and taken before the generation is copied into the
    // snapshot.
    bump();
  }
  const PresenceEntry* winner = nullptr;
  for (const PresenceEntry& e : entries_) {
    // With >= the later entry in the list wins a tie: a water reminder added after a created task,
    // both at 40, is the one shown.
    if (winner == nullptr || row_of(e.occurrence).priority >= row_of(winner->occurrence).priority) {
      winner = &e;
    }
  }
  PresenceSnapshot s;
  s.settings = settings_;
  s.generation = generation_;
  s.enabled = settings_.enabled;
  // Looks at all entries and not just the winner, so a recording is still reported while a privacy
  // notice of higher priority is on screen.
  s.capturing = std::any_of(entries_.begin(), entries_.end(),
                            [](const PresenceEntry& e) { return is_capture(e.occurrence); });
  if (winner == nullptr) {
    // Time is cut into slots of 14 seconds, and the odd ones show the variation: 13999 gives slot
    // 0, 14000 slot 1 and 28000 slot 2. Calm mode keeps the chosen clip throughout.
    const bool alternate =
        settings_.display_mode != PresenceDisplayMode::Calm && (now_ms / 14000) % 2 == 1;
    s.clip = alternate ? "idle_variation_loop" : settings_.ambient_animation_id;
    s.presence_key = "presence.ambient";
    // Smart mode hides the character only while nothing is going on; a winner below is visible in
    // each mode as long as presence is enabled.
    s.visible = settings_.enabled && settings_.display_mode != PresenceDisplayMode::Smart;
    s.looping = true;
    return s;
  }
  s.clip = winner->clip;
  s.presence_key = winner->presence_key;
  if (winner->detail_key) s.detail_key = std::string(*winner->detail_key);
  s.deadline_ms = winner->deadline;
  s.visible = settings_.enabled;
  s.attention = is_attention(winner->occurrence);
  // Follows the clip's name: "searching_loop" repeats, while "waiting_01" does not.
  s.looping = ends_in_loop(winner->clip);
  // Unlike `capturing`, this is true only when listening is itself the winner.
  s.listening = winner->occurrence == PresenceOccurrence::VoiceListening;
  s.presence_class = winner->presence_class;
  s.occurrence = winner->occurrence;
  return s;
}

}  // namespace kova::presence
