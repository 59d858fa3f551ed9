// The permissions screen: what the system lets the assistant use and the
// state of the local models, in its plain form ("Разрешения") and in the
// first run's setup form ("Первый запуск").
//
//   PermissionsInputs in{.permissions = snapshot, .setup_mode = true};
//   wire::NodeView view = permissions_view(in, offer);
//   // kind "setup", name "Первый запуск", three row groups and one action
//
// A permission the computer has no means for (unavailable) has no row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/os/permissions.h"
#include "kova/session/today.h"
#include "kova/wire/view.h"

namespace kova::session {

// The label of the machine's facts on the microphone screen: the platform's
// own name for the computer.
inline constexpr std::string_view kComputerLabel = "Ваш компьютер";
// The microphone check's state when a listen the user asked for ended it.
inline constexpr std::uint8_t kMicrophoneCheckGaveWay = 5;

// The first run's calendar row when the desktop's calendar runs but cannot
// be read for want of its settings schemas.
inline constexpr std::string_view kCalendarSchemasMissingLine =
    "Не читаю календарь системы: нет схем его настроек. Установите пакет "
    "evolution-data-server-common.";

// The microphone check as the screen shows it.
struct MicrophoneCheckState {
  bool passed = false;                  // a check has heard the phrase
  std::optional<std::uint8_t> stage{};  // 0 connecting, 1 asking, 2 heard, 3 no speech, 4+ failed
  bool finished = false;                // the running or last check has ended
};

enum class TestNotification : std::uint8_t { NotSent, Sent, NotArrived };

// What the screen shows about this computer.
struct MachineProfile {
  std::optional<std::uint64_t> memory_bytes{};
  std::optional<std::string> model{};
  std::optional<std::uint64_t> free_bytes{};
  friend bool operator==(const MachineProfile&, const MachineProfile&) = default;
};

// One model of the model list.
struct ModelState {
  std::string kind{};  // "brain", "wake-word", "streaming-asr", "vad", "tts"
  bool installed = false;
  bool downloading = false;
  std::uint8_t percent = 0;
  bool queued = false;
  bool failed = false;
  std::optional<std::uint64_t> size{};
  // The model catalogue did not answer for it when the list was read: a
  // download of it fails until the catalogue is reached.
  bool catalogue_unreachable = false;
  friend bool operator==(const ModelState&, const ModelState&) = default;
};

struct PermissionsInputs {
  os::PermissionSnapshot permissions{};
  MicrophoneCheckState microphone_check{};
  TestNotification test_notification = TestNotification::NotSent;
  std::optional<std::uint32_t> events_today{};
  // The desktop's calendar service runs, but the settings schemas it reads
  // are not installed: its events cannot be read.
  bool calendar_schemas_missing = false;
  std::optional<MachineProfile> machine{};
  std::optional<std::vector<ModelState>> models{};  // none: no model list
  std::optional<std::string> profile_summary{};
  bool profile_named = false;
  bool hide_granted = false;
  bool setup_mode = false;
};

// The screen for `in`, registering one offer per button and per row with an
// action (in the order shown).
[[nodiscard]] wire::NodeView permissions_view(const PermissionsInputs& in,
                                              const OfferAction& offer);

// The guided setup menu "Настроить Кову": one row per step (profile, voice,
// permissions, brain, model check).
[[nodiscard]] wire::NodeView setup_menu_view(const OfferAction& offer);

// Whether the plain form has nothing left to do: every shown permission
// granted and every model installed.
[[nodiscard]] bool permissions_complete(const PermissionsInputs& in);

// A size for the screens: below 10^9 bytes whole megabytes rounded up
// ("1 МБ" for one byte), else gigabytes with one decimal cut ("1,2 ГБ").
[[nodiscard]] std::string size_text(std::uint64_t bytes);
// Memory in whole GiB, rounded to nearest.
[[nodiscard]] std::uint64_t whole_gib(std::uint64_t bytes) noexcept;
// "Вижу 21 событие сегодня", ..., "Сегодня событий нет".
[[nodiscard]] std::string events_today_line(std::uint32_t count);

}  // namespace kova::session
