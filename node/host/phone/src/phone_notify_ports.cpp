#include "phone_notify_ports.h"

#include <algorithm>

#include "kova/core/spoken_report.h"
#include "kova/engine/ports.h"
#include "kova/node_calendar/calendar_provider.h"
#include "kova/node_host/create_task.h"
#include "kova/node_host/decisions.h"
#include "kova/node_host/local_reads.h"
#include "kova/node_host/local_time.h"
#include "kova/node_host/reviewed_command.h"
#include "kova/node_host/workspace.h"
#include "kova/node_phone/phone_media.h"
#include "kova/node_runtime/diag_log.h"
#include "kova/phone/seam.h"

namespace kova::node_host::phone_notify {

namespace cd = contracts::day;
namespace diag = node_runtime::diag;

contracts::Uuid task_action_intent_id(const contracts::TaskId& task, std::string_view kind,
                                      contracts::Timestamp due) {
  const std::string name = "phone.action." + std::string(kind) + ".v1:" +
                           contracts::format_timestamp(due, contracts::TimestampForm::Millis);
  return contracts::Uuid::new_v5(task.uuid(), name);
}

bool apply_task_action(const store::SqliteStore& store, const std::filesystem::path& data_dir,
                       const phone_host::ActionEvent::Task& action, const core::LocalNow& now,
                       SystemRuntime::Clock clock) {
  const diag::PhoneCommand kind =
      action.done ? diag::PhoneCommand::Done : diag::PhoneCommand::Snooze;
  const TaskRead read = read_tasks(store);
  const std::vector<cd::TaskProjection> tasks = read ? *read : std::vector<cd::TaskProjection>{};
  const cd::TaskProjection* task =
      phone::seam::find_task_by_phone_ref(tasks, action.time, action.title, now);
  if (task == nullptr) {
    diag::ryx_outcome::write(data_dir, diag::PhoneAction{kind, diag::ActionOutcome::NoMatch});
    return false;
  }
  bool applied = false;
  if (task->due_at) {
    std::optional<workspace::ContextSource> change;
    if (action.done) {
      change = workspace::source::SetTaskState{
          .intent = {task_action_intent_id(task->task_id, "done", *task->due_at), task->task_id,
                     task->day_id, task->task_revision, cd::TaskState::Completed},
          .day = task->day_id};
    } else if (auto later = contracts::Timestamp::from_parts(task->due_at->seconds() + 600,
                                                             task->due_at->nanos())) {
      change = workspace::source::SetTaskDue{
          .intent = {task_action_intent_id(task->task_id, "snooze", *later), task->task_id,
                     task->day_id, task->task_revision, *later},
          .day = task->day_id};
    }
    if (change) {
      applied = workspace::operation_of(workspace::read_context_source(store, *change, clock))
                    .status.has_value();
    }
  }
  diag::ryx_outcome::write(
      data_dir, diag::PhoneAction{
                    kind, applied ? diag::ActionOutcome::Applied : diag::ActionOutcome::Failed});
  return applied;
}

namespace {

// The journal's record of a waiting operation whose confirmation is still
// open at `now`.
std::optional<engine::JournalRecord> phone_notify_waiting(const store::SqliteStore& store,
                                                          const contracts::OperationId& operation,
                                                          contracts::Timestamp now) {
  store::SqliteStore journal = store;
  auto record = journal.lookup(engine::OperationLookup{engine::ByOperation{operation}});
  if (!record || !*record) return std::nullopt;
  const auto& confirmation = (*record)->confirmation;
  if ((*record)->state != contracts::OperationState::AwaitingConfirmation || !confirmation ||
      confirmation->status != contracts::ConfirmationStatus::Awaiting ||
      !(confirmation->descriptor.expires_at > now)) {
    return std::nullopt;
  }
  return std::move(**record);
}

}  // namespace

std::vector<phone_host::PendingApproval> pending_approvals(const store::SqliteStore& store,
                                                           contracts::Timestamp now) {
  auto page = decisions::recent_page(store, std::nullopt);
  if (!page) return {};
  std::vector<phone_host::PendingApproval> out;
  for (const auto& entry : page->entries) {
    if (entry.state != contracts::OperationState::AwaitingConfirmation) continue;
    auto record = phone_notify_waiting(store, entry.operation_id, now);
    if (!record) continue;
    const auto& descriptor = record->confirmation->descriptor;
    if (auto approval = phone_host::approval_for(entry.operation_id, descriptor.capability,
                                                 descriptor.risk, record->prepared.effect)) {
      out.push_back(*std::move(approval));
    }
  }
  return out;
}

void apply_decision(const store::SqliteStore& store, const contracts::OperationId& operation,
                    bool approved, contracts::Timestamp now) {
  auto record = phone_notify_waiting(store, operation, now);
  if (!record) return;
  const contracts::ConfirmationId confirmation = record->confirmation->descriptor.confirmation_id;
  const contracts::ConfirmationIntent decision =
      approved ? contracts::ConfirmationIntent{contracts::ConfirmIntent{confirmation, operation}}
               : contracts::ConfirmationIntent{contracts::CancelIntent{confirmation, operation}};
  (void)decisions::decide(store, decision);
}

std::optional<std::string> morning_plan_line(const phone_host::NotifierStatus& status) {
  const std::optional<phone::PhoneDaySnapshot> snapshot = status.snapshot();
  if (!snapshot) return std::nullopt;
  std::vector<core::MorningPlanItem> items;
  for (phone_host::MorningPlanItem& item : phone_host::morning_plan_items(*snapshot)) {
    items.push_back({.label = std::move(item.time), .title = std::move(item.title)});
  }
  std::optional<core::SpeechLine> line = core::morning_plan_intro(items);
  if (!line) return std::nullopt;
  return std::move(*line).into_string();
}

diag::MediaControl media_control(phone_sip::MediaCommand command) {
  switch (command) {
    case phone_sip::MediaCommand::Play:
      return diag::MediaControl::Play;
    case phone_sip::MediaCommand::Pause:
      return diag::MediaControl::Pause;
    case phone_sip::MediaCommand::VolUp:
      return diag::MediaControl::VolUp;
    case phone_sip::MediaCommand::VolDown:
      return diag::MediaControl::VolDown;
    case phone_sip::MediaCommand::Mute:
      return diag::MediaControl::Mute;
  }
  return diag::MediaControl::Play;
}

phone_host::NotifyPorts ports(store::SqliteStore store, std::filesystem::path data_dir,
                              PhoneMediaPorts media) {
  phone_host::NotifyPorts p;
  p.media_action = [store, data_dir, media = std::move(media)](phone_sip::MediaCommand command) {
    store::SqliteStore clone = store;
    (void)run_phone_media_action(clone, data_dir, media_control(command), media);
  };
  p.read_tasks = [store]() -> std::optional<std::vector<cd::TaskProjection>> {
    auto read = read_tasks(store);
    if (!read) return std::nullopt;
    return *std::move(read);
  };
  p.read_events = [calendar = std::shared_ptr<CalendarPort>()](contracts::Timestamp from,
                                                               contracts::Timestamp to) mutable
      -> std::optional<std::vector<contracts::calendar::CalendarEvent>> {
    if (!calendar) calendar = system_calendar();
    if (!calendar) return std::nullopt;
    auto read = calendar->read_events(from, to);
    if (!read) return std::nullopt;
    return *std::move(read);
  };
  p.local_now = [] { return local_now(); };
  p.task_action = [store, data_dir](const phone_host::ActionEvent::Task& action) {
    return apply_task_action(store, data_dir, action, local_now());
  };
  p.pending_approvals = [store] { return pending_approvals(store, local_now().utc); };
  p.decide = [store](const contracts::OperationId& operation, bool approved) {
    apply_decision(store, operation, approved, local_now().utc);
  };
  // The phone asks this computer to dial through the user's own account: a
  // reviewed call to that number, placed when the engine took it.
  p.place_call = [store](std::string_view number, const contracts::Uuid& intent) {
    store::SqliteStore clone = store;  // each call on a thread of its own
    const auto reply = execute_reviewed(
        clone, ReviewedCommand{machine_command::PlaceCall{.number = std::string(number),
                                                          .mission = std::nullopt},
                               intent, host_effects::canonical_host_now()});
    return std::holds_alternative<contracts::OperationStatusProjection>(reply);
  };
  phone_host::default_pairing_ports(p);
  return p;
}

}  // namespace kova::node_host::phone_notify
