// The start screen's task intake and the reply to a task creation.
//
//   auto taken = task_intake("Купить хлеб", due, std::nullopt, now);
//   if (auto* creation = std::get_if<TaskCreation>(&taken)) { ...send it... }
//   else present(std::get<wire::NodeView>(taken));   // the refusal line
//
//   wire::NodeView reply = task_created_reply(offer, creation, CreationEnd::Succeeded, created,
//   now);
//   // "Записал." with the receipt "Задача создана", its day and its undo
//
// Local dates and times are the system time zone's (TZ, as the C library
// reads it).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "kova/contracts/timestamp.h"
#include "kova/session/session_action.h"
#include "kova/session/task_forms.h"
#include "kova/session/today.h"
#include "kova/wire/view.h"

namespace kova::session {

inline constexpr std::string_view kTaskRefusedLine =
    "Такую задачу не запишу: название пустое или слишком длинное.";
inline constexpr std::string_view kTaskCreatedLine = "Записал.";
inline constexpr std::string_view kTaskNotCreatedLine = "Не записал.";
inline constexpr std::string_view kTaskCreationUnknownLine =
    "Не знаю, записалось ли. Проверю по дню.";

// Turns a title (unchanged), an optional due moment and an optional day into
// a creation, or into the refusal screen when the title does not pass
// the task-title check (task_editor.h). The creation gets a fresh request identifier, the task
// identifier derived from it, the day of the due moment (else `day`, else
// today), the due wording for the receipt and `now` as its submission time.
[[nodiscard]] std::variant<wire::NodeView, TaskCreation> task_intake(
    std::string_view title, std::optional<contracts::Timestamp> due,
    std::optional<contracts::CivilDate> day, contracts::Timestamp now);

// How a creation ended, as far as its retry is concerned.
enum class CreationEnd : std::uint8_t {
  Succeeded,      // the receipt says succeeded
  Refused,        // the request, or the engine, refused it: nothing was written
  ReceiptFailed,  // the receipt says failed: nothing was written
  EngineFailed,   // the engine failed in another way
  Busy,           // another run holds the operation
  Storage,        // the store could not be used or read
  Unknown,        // the receipt says unknown, or no ended operation came back
};

// The class of the reply: succeeded; failed (refused, failed receipt, engine
// failure, busy); unknown (storage trouble, unknown).
[[nodiscard]] OutcomeClass creation_class(CreationEnd end) noexcept;

// The creation that "Повторить" sends after `end`. After a definite failure
// (refused, or a failed receipt) nothing was written: the retry is a new
// request, with a fresh request identifier, the task identifier derived from
// it and `now` as its submission time, so it can succeed instead of replaying
// the failure. After any other end the retry is the same request, which the
// engine answers from its journal and which can never create a second task.
[[nodiscard]] TaskCreation retry_creation(const TaskCreation& creation, CreationEnd end,
                                          contracts::Timestamp now);

// The receipt of a created task, without its offered ids, and the undo it
// offers (none when the result did not carry the task).
struct CreationReceipt {
  wire::Receipt receipt;
  std::optional<SessionAction> undo;
};
[[nodiscard]] CreationReceipt creation_receipt(const TaskCreation& creation,
                                               const std::optional<TaskRef>& created);

// The reply to a creation: "Записал." with its receipt (open: the day; undo:
// deleting `created`, offered only when the result carried the task),
// "Не записал." with "Повторить", or the unknown line with "Проверить".
[[nodiscard]] wire::NodeView task_created_reply(const OfferAction& offer,
                                                const TaskCreation& creation, CreationEnd end,
                                                const std::optional<TaskRef>& created,
                                                contracts::Timestamp now);

// The outcome number of a domain operation: 0 succeeded, 1 failed, 2 or 3
// unknown (3 for an error that leaves it unknown and for a result that did
// not end).
[[nodiscard]] std::uint8_t job_outcome(const DomainOutcome& outcome) noexcept;

}  // namespace kova::session
