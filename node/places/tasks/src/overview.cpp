// The overview: today's tasks, the notes and the memories on one screen,
// page by page, each row opening where the rows of its kind open.
#include <optional>
#include <utility>
#include <vector>

#include "kova/place_tasks/place.h"
#include "kova/session/record_screens.h"
#include "kova/session/rows.h"

namespace kova::place_tasks {
namespace {

using node_host::Answer;
namespace ws = node_host::workspace;

// Reads today's tasks together with one page of notes and memories in a host job, then builds a
// single list from them. read_overview starts the read and show_overview presents it, with the
// cursor and the time of the request passed along in the callback. The place stores no page
// position: each button carries the cursor it needs as a ShowOverview step, which the place's act
// hands back to read_overview.
constexpr std::string_view kOverviewName = "Обзор";

}  // namespace

Answer TasksPlace::read_overview(std::optional<store::knowledge_memory::PageCursor> cursor) {
  const core::LocalNow now = node_.now();
  // The cursor moves into the request first; both lambdas then take copies from asked, so the job
  // and the reply speak of the same page.
  ws::source::Overview asked{.day = session::local_date(now.utc), .cursor = std::move(cursor)};
  return node_.start_job(
      node_host::JobKind::ReadDay, node_host::Worker::Host,
      node_host::place_job(
          [asked](node_host::PlaceWork& work) {
            auto answered = ws::read_context_source(work.store, asked);
            auto* seen = std::get_if<ws::answer::Overview>(&answered);
            // A different answer kind becomes a failed Overview, which the reply shows with its
            // retry button.
            if (seen == nullptr) {
              return ws::answer::Overview{std::unexpected(
                  node_host::DesktopFailure{node_host::DesktopFailureKind::OperationFailed})};
            }
            return std::move(*seen);
          },
          [this, cursor = asked.cursor, at = now.utc](const ws::answer::Overview& seen) {
            show_overview(seen, cursor, at);
          }));
}

void TasksPlace::show_overview(const ws::answer::Overview& seen,
                               const std::optional<store::knowledge_memory::PageCursor>& cursor,
                               contracts::Timestamp now) {
  session::Offers& offers = node_.screen_offers();
  offers.clear();
  if (!seen) {
    wire::NodeView view{
        .kind = wire::NodeView::Kind::Ack,
        .line = {.text = "Не удалось прочитать обзор.", .mark = wire::Mark::Failed}};
    // Repeats the page that failed: the cursor it was asked with goes back into the step, so a
    // failure on a later page does not throw the user back to the first.
    view.actions.push_back(
        offers.action(session::action::PlaceStep::of(kPlaceName, ShowOverview{.after = cursor}),
                      "Повторить", wire::Role::Primary));
    node_.present(std::move(view));
    return;
  }
  wire::NodeView view{.kind = wire::NodeView::Kind::List, .name = std::string(kOverviewName)};
  for (const contracts::day::TaskProjection& task : seen->day.tasks) {
    // Each row gets its own fresh edit id when the list is built, and the offer keeps it together
    // with the task as it was read.
    const types::ActionId open =
        offers.offer(session::action::OpenTask{.task = task, .edit = contracts::Uuid::new_v4()});
    const types::ActionId toggle = offers.offer(session::action::ToggleTask{.task = task});
    view.rows.push_back(session::day_task_row(task, now, open, toggle));
  }
  const auto& notes = seen->knowledge.notes();
  // Filled with one text per note in the order of notes, so the index given to the callback below
  // picks the matching note. Skipping a note here would make rows open the wrong record.
  std::vector<session::NoteText> texts;
  texts.reserve(notes.size());
  for (const auto& note : notes) {
    texts.push_back(session::NoteText{.title = note.title.str(), .body = note.body.str()});
  }
  for (types::Row& row : session::note_rows(texts, [&](std::size_t i) {
         return offers.offer(session::show_note_record(notes[i]));
       })) {
    view.rows.push_back(std::move(row));
  }
  // Same pairing as for the notes: the row's index points into memories, from which the opening
  // action is made.
  std::vector<session::MemoryRecord> memories;
  memories.reserve(seen->episodes.size());
  for (const auto& read : seen->episodes) {
    memories.push_back(session::MemoryRecord{
        .episode = read.episode, .conflicted = false, .operation = read.operation_id});
  }
  for (types::Row& row : session::memory_record_rows(memories, [&](std::size_t i) {
         return offers.offer(session::open_memory_record(memories[i]));
       })) {
    view.rows.push_back(std::move(row));
  }
  // The line about further tasks wins over the empty line; "Пока пусто" needs a page with no
  // tasks, notes or memories at all.
  if (seen->more_tasks) {
    view.line = {.text = "Есть ещё задачи", .mark = wire::Mark::None};
  } else if (view.rows.empty()) {
    view.line = {.text = "Пока пусто", .mark = wire::Mark::None};
  }
  // Depends on notes and memories alone, since the cursor pages through those. Further tasks are
  // announced in the line above but give no button here.
  if (seen->knowledge.more_notes() || seen->knowledge.more_episodes()) {
    view.actions.push_back(
        offers.action(session::action::PlaceStep::of(kPlaceName, ShowOverview{.after = seen->next}),
                      "Дальше", wire::Role::Primary));
  }
  // Offered on pages reached with a cursor; an empty ShowOverview asks for the first page.
  if (cursor) {
    view.actions.push_back(offers.action(session::action::PlaceStep::of(kPlaceName, ShowOverview{}),
                                         "Сначала", wire::Role::Quiet));
  }
  node_.present(std::move(view));
}

}  // namespace kova::place_tasks
