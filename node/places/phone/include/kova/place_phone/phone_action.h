// What the phone screens offer: each button is a step of the phone place
// (session::action::PlaceStep with the place's name), carrying copies of
// what it needs; the commissions handed to the phone and the entries the
// place keeps of them.
//
//   session::SessionAction next = phone_step(phone_steps::NewReminder{});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/operation.h"
#include "kova/contracts/phone.h"
#include "kova/phone/call_request.h"
#include "kova/session/phone_requests.h"
#include "kova/session/session_action.h"
#include "kova/wire/view.h"

namespace kova::place_phone {

inline constexpr std::string_view kPlaceName = session::phone_request::kPlace;

enum class CommissionKind : std::uint8_t { Task = 0, Reminder = 1, Call = 2 };

// Where a commission stands, as the screens tell it.
enum class CommissionState : std::uint8_t {
  AwaitingConsent = 0,   // "ждёт согласия"
  AwaitingTransfer = 1,  // "ждёт передачи"
  AwaitingPhone = 2,     // "ждёт устройства"
  Confirmed = 3,         // "подтверждено устройством"
  Refused = 4,           // "телефон отказал"
  NoAnswer = 5,          // "ответ не пришёл"
};

[[nodiscard]] std::string_view kind_word(CommissionKind kind) noexcept;
[[nodiscard]] std::string_view state_word(CommissionState state) noexcept;
[[nodiscard]] std::string_view state_sentence(CommissionState state) noexcept;
[[nodiscard]] wire::Mark state_mark(CommissionState state) noexcept;
// The sentence with its mark.
[[nodiscard]] wire::Line state_line(CommissionState state);

// A commission ready to be handed to the phone: its kind, the title the
// screens show, and the operation's intent, made with its identifiers when
// its decision screen was built (pressing twice meets one operation).
struct PhoneCommission {
  CommissionKind kind = CommissionKind::Reminder;
  std::string title;
  contracts::phone::Intent intent;
  friend bool operator==(const PhoneCommission&, const PhoneCommission&) = default;
};

// The intent identifier of the commission's operation: its identifier.
[[nodiscard]] const contracts::Uuid& commission_id(const PhoneCommission& commission) noexcept;

// A commission as the phone screen lists it. A call to a number is dialled
// here, over the user's own account (`dialled_here`): the phone takes no
// part in it.
struct CommissionEntry {
  std::string title;
  contracts::Uuid id;
  CommissionKind kind = CommissionKind::Reminder;
  CommissionState state = CommissionState::AwaitingConsent;
  bool dialled_here = false;
  friend bool operator==(const CommissionEntry&, const CommissionEntry&) = default;
};

// The text of the errand an entry lists: its title, the field every kind
// of commission keeps its main text in (a task's or reminder's title, the
// number of a call), copied.
[[nodiscard]] std::string phone_errand_text(const CommissionEntry& entry);

// The identifier of a new request to the phone: a random version-4 UUID
// from the system entropy source.
[[nodiscard]] contracts::Uuid new_phone_request_id() noexcept;

// Whether the commission is a call to a number.
[[nodiscard]] bool dialled_here(const PhoneCommission& commission) noexcept;
// The line of the entry's state: a call dialled here that went through is
// said as placed, not as confirmed by the phone.
[[nodiscard]] wire::Line state_line(const CommissionEntry& entry);

// The state an operation's status gives: waiting for the user's consent 0,
// under way on the phone 2, ended 3 (succeeded), 4 (failed) or 5 (unknown);
// no status at all is 5.
[[nodiscard]] CommissionState state_of(
    const std::optional<contracts::OperationStatusProjection>& status) noexcept;

namespace phone_steps {
struct Show {
  friend bool operator==(const Show&, const Show&) = default;
};
struct Menu {
  friend bool operator==(const Menu&, const Menu&) = default;
};
// Read the open day tasks and list them.
struct ChooseTask {
  friend bool operator==(const ChooseTask&, const ChooseTask&) = default;
};
struct TaskChosen {
  contracts::day::TaskProjection task;
  friend bool operator==(const TaskChosen&, const TaskChosen&) = default;
};
// A fresh, empty reminder form.
struct NewReminder {
  friend bool operator==(const NewReminder&, const NewReminder&) = default;
};
struct CheckReminder {
  friend bool operator==(const CheckReminder&, const CheckReminder&) = default;
};
using CallLinkedPhone = session::phone_request::CallLinkedPhone;
// A fresh, empty call form.
struct NewCall {
  friend bool operator==(const NewCall&, const NewCall&) = default;
};
struct CheckCall {
  friend bool operator==(const CheckCall&, const CheckCall&) = default;
};
// Hand the commission to the phone's operation.
struct Commit {
  PhoneCommission commission;
  friend bool operator==(const Commit&, const Commit&) = default;
};
struct OpenCommission {
  CommissionEntry entry;
  friend bool operator==(const OpenCommission&, const OpenCommission&) = default;
};
// Ask where the commission's operation stands again.
struct Recheck {
  contracts::Uuid commission;
  friend bool operator==(const Recheck&, const Recheck&) = default;
};
// The user's word on an operation waiting for consent.
struct Decide {
  contracts::Uuid commission;
  contracts::OperationId operation;
  contracts::ConfirmationId confirmation;
  bool decline = false;
  friend bool operator==(const Decide&, const Decide&) = default;
};
struct Back {
  friend bool operator==(const Back&, const Back&) = default;
};
// Ask the paired phone to make itself found.
using FindPhone = session::phone_request::FindPhone;
// Ask the paired phone to dial the call form's number itself.
struct DialOnPhone {
  friend bool operator==(const DialOnPhone&, const DialOnPhone&) = default;
};
// A call the user asked for in words: planned at once, its consent shown.
using CallRequested = session::phone_request::CallRequested;
}  // namespace phone_steps

using PhoneAction =
    std::variant<phone_steps::Show, phone_steps::Menu, phone_steps::ChooseTask,
                 phone_steps::TaskChosen, phone_steps::NewReminder, phone_steps::CheckReminder,
                 phone_steps::CallLinkedPhone, phone_steps::NewCall, phone_steps::CheckCall,
                 phone_steps::Commit, phone_steps::OpenCommission, phone_steps::Recheck,
                 phone_steps::Decide, phone_steps::Back, phone_steps::CallRequested,
                 phone_steps::FindPhone, phone_steps::DialOnPhone>;

[[nodiscard]] session::SessionAction phone_step(PhoneAction action);

}  // namespace kova::place_phone
