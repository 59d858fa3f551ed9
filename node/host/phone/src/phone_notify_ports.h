// What the phone notifier reads and does on the node: the day's tasks and
// the calendar's events, the local time, the phone's done and snooze of a
// task through the day-intent road, its media commands for this computer,
// and the operations waiting for confirmation that the phone may decide.
//
//   auto ports = phone_notify::ports(store);
//   PhoneNotify::start({.data_dir = dir, .store = store, .ports = std::move(ports)});
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/contracts/day.h"
#include "kova/core/spoken_time.h"
#include "kova/node_host/system_runtime.h"
#include "kova/node_phone/phone_media.h"
#include "kova/node_runtime/diag_event.h"
#include "kova/phone_host/notify.h"
#include "kova/store/sqlite_store.h"

namespace kova::node_host::phone_notify {

// The name-based identifier of a phone action on a task: the task's
// namespace, "phone.action.<kind>.v1:" + the due time (UTC, milliseconds).
[[nodiscard]] contracts::Uuid task_action_intent_id(const contracts::TaskId& task,
                                                    std::string_view kind,
                                                    contracts::Timestamp due);

// Done or snooze (10 minutes later) of the task the phone names by title
// and "%H:%M"; true when an operation changed it. Writes "phone.action".
bool apply_task_action(const store::SqliteStore& store, const std::filesystem::path& data_dir,
                       const phone_host::ActionEvent::Task& action, const core::LocalNow& now,
                       SystemRuntime::Clock clock = &SystemRuntime::system_now);

// The newest operations waiting for confirmation that have not expired at
// `now`, as the phone offers them (a call to a number is not offered).
[[nodiscard]] std::vector<phone_host::PendingApproval> pending_approvals(
    const store::SqliteStore& store, contracts::Timestamp now);

// Confirms (approved) or cancels the operation when it still waits and its
// confirmation has not expired at `now`; anything else changes nothing.
void apply_decision(const store::SqliteStore& store, const contracts::OperationId& operation,
                    bool approved, contracts::Timestamp now);

// The spoken morning plan of the notifier's published snapshot: what comes
// next, then today's items, at most three; none before the notifier
// planned a snapshot or when there is nothing to say.
[[nodiscard]] std::optional<std::string> morning_plan_line(
    const phone_host::NotifierStatus& status);

// The computer's media control for a phone's media command.
[[nodiscard]] node_runtime::diag::MediaControl media_control(phone_sip::MediaCommand command);

// The notifier's ports over `store`, the system calendar and the pairing
// service; the phone's media commands run on this computer through `media`.
[[nodiscard]] phone_host::NotifyPorts ports(store::SqliteStore store,
                                            std::filesystem::path data_dir,
                                            PhoneMediaPorts media = {});

}  // namespace kova::node_host::phone_notify
