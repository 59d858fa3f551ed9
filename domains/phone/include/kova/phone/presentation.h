// The phone screens' two small forms, a call and a reminder to store on the
// phone, with the intents they make, and the texts the screens show.
//
//   CallDraft draft{.revision = 7};
//   draft.fill("phone.call.number.7", "+7 (999) 123-45-67");   // true
//   draft.fill("phone.call.number.6", "...");                 // false: an older form
//   auto intent = draft.intent(intent_id);                    // a call without mission
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/contracts/phone.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"
#include "kova/core/spoken_time.h"
#include "kova/types/body.h"

namespace kova::phone {

inline constexpr std::string_view kCallNumberFieldPrefix = "phone.call.number.";
inline constexpr std::string_view kCallMissionFieldPrefix = "phone.call.mission.";
inline constexpr std::string_view kReminderTitleFieldPrefix = "phone.reminder.title.";
inline constexpr std::string_view kReminderDueFieldPrefix = "phone.reminder.due.";

// A form that cannot make its intent; the form keeps its values.
struct DraftRefused {
  friend bool operator==(const DraftRefused&, const DraftRefused&) = default;
};

// A call being prepared. Its field ids end in the revision, so a fill meant
// for an older version of the form changes nothing.
struct CallDraft {
  std::string number{};
  std::string mission{};
  std::uint32_t revision = 0;

  [[nodiscard]] std::string number_field() const;
  [[nodiscard]] std::string mission_field() const;
  // Stores `value` when `field_id` is one of the two fields at this revision.
  bool fill(std::string_view field_id, std::string value);
  // A call to the trimmed number, with the trimmed mission when not empty.
  [[nodiscard]] std::expected<contracts::phone::PhoneCallPlaceIntent, DraftRefused> intent(
      const contracts::Uuid& intent_id) const;
  friend bool operator==(const CallDraft&, const CallDraft&) = default;
};

// A reminder being prepared; `due` is as typed, "21.12 09:00".
struct ReminderDraft {
  std::string title{};
  std::string due{};
  std::uint32_t revision = 0;

  [[nodiscard]] std::string title_field() const;
  [[nodiscard]] std::string due_field() const;
  bool fill(std::string_view field_id, std::string value);
  // The due text as day.month hours:minutes in now's offset and year, or the
  // next year when that moment has passed; nullopt when it reads as no time.
  [[nodiscard]] std::optional<contracts::Timestamp> due_at(const core::LocalNow& now) const;
  // A reminder with the trimmed title, and its due time when one is typed.
  [[nodiscard]] std::expected<contracts::phone::PhoneStoreWriteIntent, DraftRefused> intent(
      const contracts::Uuid& intent_id, const contracts::Uuid& event_id,
      const core::LocalNow& now) const;
  friend bool operator==(const ReminderDraft&, const ReminderDraft&) = default;
};

// Why a reminder text is refused.
enum class ReminderTextError : std::uint8_t { Empty, TooLong, NotCanonical };

// The text of a reminder the user sends to the phone, already trimmed: at
// most 300 characters in the task title form, held exactly as given.
//
//   ReminderText::try_new("Купить хлеб");   // the text
//   ReminderText::try_new(" хлеб");         // NotCanonical
KOVA_VALIDATED_TEXT(ReminderText, ReminderTextError);

}  // namespace kova::phone

namespace kova::phone::presentation::draft {

// A plain one-line field. The ids are the screens' constants: an invalid one
// stops the program.
[[nodiscard]] types::Field field(std::string_view id, std::string label, std::string value);

}  // namespace kova::phone::presentation::draft

namespace kova::phone::presentation::errand {

// The local "%d.%m %H:%M" of a telephone errand's moment.
[[nodiscard]] std::string wall(const contracts::Timestamp& at, std::int32_t offset_seconds);

}  // namespace kova::phone::presentation::errand
