// The phone place's screens: the commissions given and their states, the
// menu of what can be sent, the reminder and call forms with their checks,
// the decisions that confirm a commission and the consent of one waiting
// for the user. Every offered button is registered with the screen's
// offers.
//
//   session::Offers& offers = node.screen_offers();
//   node.present(phone_screen_view(entries, reachable, offers));
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/core/spoken_time.h"
#include "kova/phone/presentation.h"
#include "kova/place_phone/phone_action.h"
#include "kova/place_phone/phone_jobs.h"
#include "kova/session/offers.h"
#include "kova/wire/view.h"

namespace kova::place_phone {

inline constexpr std::string_view kPhoneOfflineLine =
    "Телефона нет на связи. Поручение сохранится здесь.";
inline constexpr std::string_view kNoCommissionsLine = "Поручений телефону пока нет.";
inline constexpr std::string_view kNeedReminderTextLine = "Нужен текст напоминания до 300 знаков.";
inline constexpr std::string_view kNeedDueLine = "Нужно время вида 21.09 16:35.";
inline constexpr std::string_view kNeedNumberLine = "Нужен номер телефона.";
inline constexpr std::string_view kRingTitle = "Позвонить на телефон";
inline constexpr std::string_view kFindTitle = "Найти телефон";
inline constexpr std::string_view kDialVerb = "Набрать на телефоне";
inline constexpr std::string_view kFindAskedLine = "Попросил телефон отозваться.";
inline constexpr std::string_view kNoPairedPhoneLine =
    "Телефон не привязан. Привяжите его в настройках.";
inline constexpr std::string_view kPhoneNotAskedLine = "Не получилось передать просьбу телефону.";
inline constexpr std::string_view kAccountRefusedLine =
    "Провайдер не принял вход в аккаунт SIP: проверьте логин и пароль в настройках телефона.";

// The commissions, most recent first; "Проверить" while one has no answer.
// With `account_refused` (the own SIP account's provider refused its name
// or password) the line says so.
[[nodiscard]] wire::NodeView phone_screen_view(std::span<const CommissionEntry> entries,
                                               bool reachable, session::Offers& offers,
                                               bool account_refused = false);
// The line of a commission's state; a call to a number that was not
// answered while the own account is refused says that instead.
[[nodiscard]] wire::Line commission_line(const CommissionEntry& entry, bool account_refused);
// One row a commission.
[[nodiscard]] std::vector<types::Row> commission_rows(std::span<const CommissionEntry> entries,
                                                      session::Offers& offers);
[[nodiscard]] wire::NodeView phone_menu_view(session::Offers& offers);
// One row per day task that is not done, in the given order: its title,
// its due time as wall-clock text "DD.MM HH:MM" (when it has one) as
// detail; each chooses that task for the phone.
[[nodiscard]] std::vector<types::Row> phone_task_choice_rows(
    std::span<const contracts::day::TaskProjection> tasks, const core::LocalNow& now,
    session::Offers& offers);
// The day's tasks that are not done, in the given order.
[[nodiscard]] wire::NodeView phone_task_list_view(
    std::span<const contracts::day::TaskProjection> tasks, const core::LocalNow& now,
    session::Offers& offers);
// The decision that puts `task` into the phone's list, with fresh
// identifiers; an ack without actions when its title cannot be a reminder.
[[nodiscard]] wire::NodeView task_errand_view(const contracts::day::TaskProjection& task,
                                              const core::LocalNow& now, session::Offers& offers);
[[nodiscard]] wire::NodeView reminder_form_view(const phone::ReminderDraft& draft,
                                                std::string_view line, session::Offers& offers);
// The reminder's decision, or the line the form shows again.
[[nodiscard]] std::expected<wire::NodeView, std::string_view> reminder_check_view(
    const phone::ReminderDraft& draft, const core::LocalNow& now, session::Offers& offers);
[[nodiscard]] wire::NodeView phone_ring_view(const contracts::Uuid& request_id,
                                             session::Offers& offers);
[[nodiscard]] wire::NodeView phone_call_form_view(const phone::CallDraft& draft,
                                                  std::string_view line, session::Offers& offers);
// The call's decision, or the line the form shows again.
[[nodiscard]] std::expected<wire::NodeView, std::string_view> phone_call_check_view(
    const phone::CallDraft& draft, session::Offers& offers);
// What the screen says of a request for the phone itself; `asked` is the
// line when the notifier took it.
[[nodiscard]] wire::Line phone_ask_line(PhoneAsk outcome, std::string asked);
[[nodiscard]] wire::NodeView commission_state_view(const CommissionEntry& entry,
                                                   bool account_refused, session::Offers& offers);
// The consent to `status`'s operation, which waits for the user.
[[nodiscard]] wire::NodeView phone_consent_view(const CommissionEntry& entry,
                                                const contracts::ConfirmationDescriptor& waiting,
                                                session::Offers& offers);

}  // namespace kova::place_phone
