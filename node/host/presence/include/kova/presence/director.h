// The presence director: what the desktop character shows at a moment. An
// occurrence (a timer that fired, a confirmation that waits, ...) is
// published with a lifetime; a snapshot drops the expired ones and picks the
// one of highest priority (the later-published among equals), or the ambient
// loop when none is left.
//
//   auto director = presence::PresenceDirector::new_(settings);
//   director->publish_occurrence(PresenceOccurrence::TimerFired, std::nullopt, now_ms, 30000);
//   PresenceSnapshot s = director->snapshot(now_ms);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/settings.h"

namespace kova::presence {

using contracts::settings::PresenceAnchor;
using contracts::settings::PresenceDisplayMode;

// "presence.json": all five members required.
struct PresenceSettings {
  bool enabled = true;
  PresenceDisplayMode display_mode = PresenceDisplayMode::Animated;
  PresenceAnchor anchor = PresenceAnchor::TopCenter;
  bool click_through_when_idle = true;
  std::string ambient_animation_id = "idle_01_loop";
  friend bool operator==(const PresenceSettings&, const PresenceSettings&) = default;
};

// The clips the character knows.
extern const std::array<std::string_view, 76> kCharacterClipIds;
// One of the known clips that ends in "_loop".
[[nodiscard]] bool is_looping_clip_id(std::string_view id) noexcept;

enum class PresenceOccurrence : std::uint8_t {
  Ambient,
  VoiceListening,
  Confirmation,
  Privacy,
  Error,
  TaskCreated,
  TaskCompleted,
  CalendarOpened,
  DayPlanned,
  ProjectSelected,
  MeetingRecap,
  TimerFired,
  WaterReminder,
  PostureReminder,
  StretchReminder,
  MeetingRecording,
  VisionActive,
  Automation,
  ClaudeAgent,
  CodexAgent,
  GameFocus,
  Search,
  Success,
};

// A random version-4 UUID that names one timer event.
class TimerEventId {
 public:
  // Drawn from the system entropy source; a failing source ends the process.
  [[nodiscard]] static TimerEventId new_();
  [[nodiscard]] const std::array<std::uint8_t, 16>& bytes() const noexcept { return bytes_; }
  friend bool operator==(const TimerEventId&, const TimerEventId&) = default;

 private:
  explicit TimerEventId(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
  std::array<std::uint8_t, 16> bytes_;
};

// Who a publication is about; two are the same only when both are set and
// equal.
struct PresenceSubject {
  std::uint64_t number = 0;
  TimerEventId timer_event;
  friend bool operator==(const PresenceSubject&, const PresenceSubject&) = default;
};

struct PresenceSnapshot {
  std::string clip;
  std::string presence_key;
  std::optional<std::string> detail_key;
  std::optional<std::uint64_t> deadline_ms;
  PresenceSettings settings;
  std::uint64_t generation = 0;
  bool enabled = false;
  bool visible = false;
  bool attention = false;
  bool looping = true;
  bool capturing = false;
  bool listening = false;
  std::uint8_t presence_class = 0;
  PresenceOccurrence occurrence = PresenceOccurrence::Ambient;
  friend bool operator==(const PresenceSnapshot&, const PresenceSnapshot&) = default;
};

class PresenceDirector {
 public:
  // None when the ambient clip is not a looping clip id.
  [[nodiscard]] static std::optional<PresenceDirector> new_(PresenceSettings settings);

  void publish_occurrence(PresenceOccurrence occurrence, std::optional<PresenceSubject> subject,
                          std::uint64_t now_ms, std::uint64_t lifetime_ms);
  // Drops entries whose deadline is not after `now_ms`, then describes the
  // winner.
  [[nodiscard]] PresenceSnapshot snapshot(std::uint64_t now_ms);

  [[nodiscard]] const PresenceSettings& settings() const noexcept { return settings_; }
  // Replaces the settings (checked by the caller) and moves the generation.
  void replace_settings(PresenceSettings settings);
  [[nodiscard]] std::uint64_t generation() const noexcept { return generation_; }

 private:
  struct PresenceEntry {
    std::uint64_t deadline = 0;
    std::string_view clip;
    std::string_view presence_key;
    std::optional<std::string_view> detail_key;
    std::optional<PresenceSubject> subject;
    std::uint8_t presence_class = 0;
    PresenceOccurrence occurrence = PresenceOccurrence::Ambient;
  };
  explicit PresenceDirector(PresenceSettings settings) : settings_(std::move(settings)) {}
  void bump() noexcept;

  PresenceSettings settings_;
  std::vector<PresenceEntry> entries_;
  std::uint64_t generation_ = 1;
};

}  // namespace kova::presence
