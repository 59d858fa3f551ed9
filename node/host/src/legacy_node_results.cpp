// Job results from the scene host's workers.
#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "day_read.h"
#include "domain_worker.h"
#include "kova/base/overloaded.h"
#include "kova/node_host/due_lists.h"
#include "kova/node_host/legacy_node.h"
#include "kova/node_host/pending_job.h"
#include "kova/node_host/scene_jobs.h"
#include "kova/session/task_editor.h"
#include "kova/session/today.h"

namespace kova::node_host {
namespace {

using Kind = wire::NodeView::Kind;

}  // namespace

void LegacyNode::apply_job_result(JobResult result) {
  std::visit(
      base::Overloaded{
          [this, &result](const job_results::ModelCheck& check) {
            apply_keyed_result(check.key, result);
          },
          [this, &result](const job_results::PresenceToggle& toggle) {
            apply_keyed_result(toggle.key, result);
          },
          [this, &result](const job_results::OpenTaskCount& count) {
            apply_keyed_result(count.key, result);
          },
          [this, &result](const job_results::OperationHistory& history) {
            apply_keyed_result(history.key, result);
          },
          [this, &result](const job_results::PendingOperations& pending) {
            apply_keyed_result(pending.key, result);
          },
          [this, &result](const job_results::Code& code) { apply_keyed_result(code.key, result); },
          [this, &result](const job_results::Place& placed) {
            // A place's job sent without a key was never pending: it
            // finishes as it comes back.
            if (placed.key.empty()) {
              if (placed.job) placed.job->finish();
              return;
            }
            apply_keyed_result(placed.key, result);
          },
      },
      result.v);
}

void LegacyNode::apply_local_reply(LocalReply reply) {
  if (reply.key.empty()) return;
  const auto found = find_pending(reply.key);
  if (found == pending_.end()) return;  // cancelled by "stop", or answered before
  pending_.erase(found);
  if (reply.job) reply.job->finish();
}

void LegacyNode::take_due_tasks(const DayRead& day) {
  if (!day.tasks) return;
  const contracts::Timestamp now = options_.clock().utc;
  std::vector<contracts::day::TaskProjection> listed = fired_reminders(*day.tasks, now);
  for (contracts::day::TaskProjection& task : upcoming_tasks(*day.tasks, now)) {
    const bool fired = std::ranges::any_of(
        listed,
        [&task](const contracts::day::TaskProjection& t) { return t.task_id == task.task_id; });
    if (!fired) listed.push_back(std::move(task));
  }
  if (listed == due_tasks_) return;
  std::vector<session::DueTask> items;
  items.reserve(listed.size());
  for (const contracts::day::TaskProjection& task : listed) {
    items.push_back(session::DueTask{.task_id = task.task_id,
                                     .due_text = session::format_local_datetime(task.due_at),
                                     .title_text = task.title.str()});
  }
  due_tasks_ = std::move(listed);
  emit(palette_.replace_due(std::move(items)));
}

void LegacyNode::show_day(const DayRead& day, bool asked) {
  take_due_tasks(day);
  // The opening's read and the read after an announcement refresh the day
  // screen only while it is on display; elsewhere the reply just ends its
  // job (the palette's "now" has the due tasks).
  if (place_ != wire::Place::Day) return;
  if (!asked && !(day_shown_at_ && *day_shown_at_ == presented_)) return;
  present_day(day, std::nullopt);
}

void LegacyNode::apply_keyed_result(const JobKey& key, const JobResult& result) {
  if (key.empty()) return;
  // A finished job leaves the gate, withdrawn or not (its worker observed
  // it already; this only ends what a worker that does not gate left).
  host_.gate().observe(key);
  const auto found = find_pending(key);
  if (found == pending_.end()) return;  // cancelled by "stop", or answered before
  const PendingJob job = std::move(found->job);
  pending_.erase(found);
  if (const auto* placed = std::get_if<job_results::Place>(&result.v)) {
    if (placed->job) placed->job->finish();
    return;
  }
  if (const auto* code = std::get_if<job_results::Code>(&result.v)) {
    if (code->job) code->job->finish();
    return;
  }

  switch (job.kind) {
    case JobKind::ModelCheck: {
      // Only a model check's own result answers it; another is dropped.
      const auto* check = std::get_if<job_results::ModelCheck>(&result.v);
      if (check == nullptr) return;
      offers_.clear();
      if (check->answer == job_results::ModelAnswer::Answered) {
        say(Kind::Ack, "Модель отвечает.", wire::Mark::Done);
      } else if (check->answer == job_results::ModelAnswer::Failed) {
        say(Kind::Ack, "Модель не отвечает.", wire::Mark::Failed);
      } else {
        say(Kind::Ack, "Не знаю, отвечает ли модель.", wire::Mark::Unknown);
      }
      return;
    }
    default:
      // The handlers of the other kinds come with their screens; local
      // jobs answer through the local reply handler.
      return;
  }
}

}  // namespace kova::node_host

namespace kova::node_host {

void LegacyNode::present_day(const DayRead& day, std::optional<wire::Line> line,
                             std::optional<wire::Receipt> receipt,
                             std::optional<session::SessionAction> undo) {
  std::optional<session::TodayRead> read;
  if (day.tasks) {
    read = session::TodayRead{
        .tasks = *day.tasks, .calendar_read = day.events_read, .events = day.events};
  }
  offers_.clear();
  wire::NodeView view = session::today_view(
      read, options_.clock().utc,
      [this](session::SessionAction action) { return offers_.offer(std::move(action)); },
      std::move(line));
  if (receipt) {
    view.receipt = std::move(receipt);
    if (undo) view.receipt->undo = offers_.offer(*std::move(undo));
  }
  present(std::move(view));
  day_shown_at_ = presented_;
}

}  // namespace kova::node_host
