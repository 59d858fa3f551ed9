// The household lists' screens and the replies to their writes.
#include "kova/place_lists/list_screens.h"

#include <string>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/node_host/host_effects.h"
#include "kova/session/rows.h"
#include "kova/session/task_editor.h"

namespace kova::place_lists {
namespace {

namespace km = contracts::knowledge_memory;
namespace lists = notes::lists;
using Kind = wire::NodeView::Kind;
using session::Offers;
using wire::NodeView;
using wire::Role;

constexpr std::string_view kNotWritten = "Ещё не записана";

wire::Action offer(Offers& offers, ListAction action, std::string_view verb, Role role) {
  return offers.action(list_step(std::move(action)), std::string(verb), role);
}

types::Field field(std::string_view prefix, const contracts::Uuid& id, std::string_view label,
                   std::string value, std::string_view placeholder) {
  return types::Field{.id = *types::FieldId::try_from(std::string(prefix) + "." + id.to_string()),
                      .label = std::string(label),
                      .value = std::move(value),
                      .placeholder = std::string(placeholder),
                      .secret = false,
                      .multiline = false};
}

types::Body change(std::string before, std::string after,
                   std::optional<std::string> note = std::nullopt) {
  return types::Body{types::Change{
      .before = std::move(before), .after = std::move(after), .note = std::move(note)}};
}

// An edit of `list` to `body`, its title unchanged, expecting the version
// shown; none when the body is too long.
std::optional<ListSave> edit_save(const NoteProjection& list, std::string body,
                                  ListSave::Code code) {
  auto checked = km::MemoryText::try_new(std::move(body));
  if (!checked) return std::nullopt;
  return ListSave{.list = list,
                  .request = km::Intent{km::UpdateNoteIntent{.intent_id = contracts::Uuid::new_v4(),
                                                             .note_id = list.note_id,
                                                             .expected_version = list.version,
                                                             .title = list.title,
                                                             .body = std::move(*checked)}},
                  .code = code};
}

bool holds_item(const lists::Body& body, std::size_t position) {
  if (position >= body.lines.size()) return false;
  const auto* item = std::get_if<lists::Item>(&body.lines[position].v);
  return item != nullptr && !base::unicode::trim(item->text).empty();
}

std::string_view success_line(ListSave::Code code) noexcept {
  switch (code) {
    case ListSave::Code::Unchecked:
      return "Вернул пункт.";
    case ListSave::Code::Checked:
      return "Отметил пункт.";
    case ListSave::Code::Created:
      return "Создал список.";
    case ListSave::Code::Added:
      return "Добавил пункт.";
    case ListSave::Code::Removed:
      break;
  }
  return "Убрал пункт.";
}

ListOutcome by_error_code(std::uint16_t code) noexcept {
  using C = contracts::OperationErrorCode;
  return code == static_cast<std::uint16_t>(C::StorageUnavailable) ||
                 code == static_cast<std::uint16_t>(C::ScheduleWindowExpired)
             ? ListOutcome::Unknown
             : ListOutcome::Failed;
}

}  // namespace

ListOutcome list_job_outcome(
    const engine::EngineResult<engine::OperationOutcome>& result) noexcept {
  if (!result) return by_error_code(node_host::engine_failure_code(result.error()));
  const auto* ended = std::get_if<engine::TerminalOutcome>(&result->v);
  if (ended == nullptr) return ListOutcome::Unknown;
  switch (ended->receipt.outcome) {
    case contracts::ReceiptOutcome::Succeeded:
      return ListOutcome::Succeeded;
    case contracts::ReceiptOutcome::Failed:
      if (ended->receipt.error &&
          ended->receipt.error->code == contracts::OperationErrorCode::VersionConflict) {
        return ListOutcome::Conflict;
      }
      return ListOutcome::Failed;
    case contracts::ReceiptOutcome::Unknown:
      break;
  }
  return ListOutcome::Unknown;
}

ListOutcome list_job_outcome(const session::DomainOutcome& outcome) noexcept {
  if (const auto* error = std::get_if<contracts::OperationError>(&outcome.v)) {
    return by_error_code(static_cast<std::uint16_t>(error->code));
  }
  const auto* ended = std::get_if<session::DomainOutcome::Finished>(&outcome.v);
  if (ended == nullptr) return ListOutcome::Unknown;
  switch (ended->outcome) {
    case contracts::ReceiptOutcome::Succeeded:
      return ListOutcome::Succeeded;
    case contracts::ReceiptOutcome::Failed:
      return ListOutcome::Failed;
    case contracts::ReceiptOutcome::Unknown:
      break;
  }
  return ListOutcome::Unknown;
}

std::string_view shown_list_name(const NoteProjection& note) noexcept {
  return session::list_name(note.title.str()).value_or(std::string_view{});
}

NodeView lists_chooser_screen(Offers& offers, std::span<const NoteProjection> notes, bool more,
                              const std::optional<wire::Line>& pending) {
  // Which notes are lists is read from the titles alone; only the lists'
  // bodies are copied, for their item counts.
  std::vector<session::NoteText> titles;
  titles.reserve(notes.size());
  for (const NoteProjection& note : notes) {
    titles.push_back({.title = note.title.str(), .body = {}});
  }
  const std::vector<std::size_t> found = session::list_notes_filter(titles);
  std::vector<session::NoteText> texts;
  texts.reserve(found.size());
  for (const std::size_t i : found) {
    texts.push_back({.title = std::move(titles[i].title), .body = notes[i].body.str()});
  }
  NodeView view{.kind = Kind::List, .name = "Списки"};
  view.rows = session::list_rows(texts, [&](std::size_t i) {
    return offers.offer(list_step(list_steps::ShowList{.list = notes[found[i]]}));
  });
  if (pending) {
    view.line = *pending;
  } else if (found.empty()) {
    view.line.text = "Списков пока нет.";
  } else if (more) {
    view.line.text = "Показана часть списков.";
  } else {
    view.line.text = "Собрал бытовые списки.";
  }
  view.actions.push_back(
      offer(offers, list_steps::NewList{.draft = {.name = {}, .id = contracts::Uuid::new_v4()}},
            "Создать список", Role::Primary));
  return view;
}

NodeView list_name_screen(const lists::NameDraft& draft, Offers& offers, std::string_view line) {
  NodeView view{
      .kind = Kind::Object, .name = "Создать список", .line = {.text = std::string(line)}};
  view.body = types::Body{
      std::vector<types::Field>{field("list.name", draft.id, "Название", draft.name, "покупки")}};
  view.actions.push_back(offer(offers, list_steps::ReviewList{}, "Проверить", Role::Primary));
  view.actions.push_back(offer(offers, list_steps::OpenLists{}, "Отменить", Role::Quiet));
  return view;
}

std::optional<NodeView> list_name_review_screen(const lists::NameDraft& draft, Offers& offers) {
  const std::string_view name = base::unicode::trim(draft.name);
  auto title = km::NoteTitle::try_new(std::string(lists::kListTitlePrefix) + std::string(name));
  auto body = km::MemoryText::try_new(std::string(lists::kEmptyListBody));
  if (!title || !body) return std::nullopt;
  NodeView view{
      .kind = Kind::Decision, .name = std::string(name), .line = {.text = "Сохранить список?"}};
  view.body = change(std::string(kNotWritten), title->str());
  ListSave save{.list = std::nullopt,
                .request = km::Intent{km::CreateNoteIntent{.intent_id = contracts::Uuid::new_v4(),
                                                           .title = std::move(*title),
                                                           .body = std::move(*body)}},
                .code = ListSave::Code::Created};
  view.actions.push_back(
      offer(offers, list_steps::SaveList{.save = std::move(save)}, "Сохранить", Role::Primary));
  view.actions.push_back(
      offer(offers, list_steps::NewList{.draft = draft}, "Изменить", Role::Quiet));
  return view;
}

NodeView list_screen(const NoteProjection& list, const lists::AddDraft& draft, Offers& offers) {
  const lists::Body body = lists::parse_lines(list.body.str());
  const auto items = lists::non_blank_items(body);
  std::size_t checked = 0;
  for (const lists::IndexedItem& item : items) checked += item.item->checked ? 1U : 0U;
  NodeView view{.kind = Kind::Object,
                .name = std::string(shown_list_name(list)),
                .line = {.text = lists::copy::object_line(items.size(), checked)}};
  view.rows = session::list_item_rows(
      list.body.str(),
      [&](std::size_t line) {
        return offers.offer(list_step(list_steps::OpenItem{.list = list, .position = line}));
      },
      [&](std::size_t line) -> std::optional<types::ActionId> {
        auto save = item_toggle_save(list, line);
        if (!save) return std::nullopt;
        return offers.offer(list_step(list_steps::SaveList{.save = *std::move(save)}));
      });
  view.body = types::Body{
      std::vector<types::Field>{field("list.item", draft.id, "Пункт", draft.text, "молоко")}};
  view.actions.push_back(offer(offers, list_steps::ReviewItem{}, "Добавить", Role::Primary));
  view.actions.push_back(offer(offers, list_steps::OpenLists{}, "Вернуться", Role::Quiet));
  return view;
}

std::optional<NodeView> item_addition_review_screen(const NoteProjection& list,
                                                    const lists::AddDraft& draft, Offers& offers) {
  const std::string_view text = base::unicode::trim(draft.text);
  if (text.empty()) return std::nullopt;
  lists::Body body = lists::parse_lines(list.body.str());
  std::string before = body.render();
  body.add(std::string(text));
  std::string after = body.render();
  auto save = edit_save(list, after, ListSave::Code::Added);
  if (!save) return std::nullopt;
  NodeView view{.kind = Kind::Decision,
                .name = std::string(shown_list_name(list)),
                .line = {.text = "Добавить пункт в список?"}};
  view.body = change(std::move(before), std::move(after));
  view.actions.push_back(
      offer(offers, list_steps::SaveList{.save = *std::move(save)}, "Добавить", Role::Primary));
  view.actions.push_back(
      offer(offers, list_steps::ShowList{.list = list}, "Вернуться", Role::Quiet));
  return view;
}

std::optional<NodeView> item_removal_review_screen(Offers& offers, const NoteProjection& list,
                                                   std::size_t position) {
  lists::Body body = lists::parse_lines(list.body.str());
  if (!holds_item(body, position)) return std::nullopt;
  const std::string item(base::unicode::trim(std::get<lists::Item>(body.lines[position].v).text));
  std::string before = body.render();
  body.lines.erase(body.lines.begin() + static_cast<std::ptrdiff_t>(position));
  std::string after = body.render();
  auto save = edit_save(list, after, ListSave::Code::Removed);
  if (!save) return std::nullopt;
  NodeView view{.kind = Kind::Decision, .name = item, .line = {.text = "Убрать пункт из списка?"}};
  view.body = change(std::move(before), std::move(after));
  view.actions.push_back(
      offer(offers, list_steps::SaveList{.save = *std::move(save)}, "Убрать", Role::Primary));
  view.actions.push_back(
      offer(offers, list_steps::ShowList{.list = list}, "Вернуться", Role::Quiet));
  return view;
}

std::optional<ListSave> item_toggle_save(const NoteProjection& list, std::size_t position) {
  lists::Body body = lists::parse_lines(list.body.str());
  if (!holds_item(body, position)) return std::nullopt;
  auto& item = std::get<lists::Item>(body.lines[position].v);
  item.checked = !item.checked;
  return edit_save(list, body.render(),
                   item.checked ? ListSave::Code::Checked : ListSave::Code::Unchecked);
}

std::variant<wire::Line, NodeView> list_save_outcome(Offers& offers, const ListSave& save,
                                                     ListOutcome outcome) {
  switch (outcome) {
    case ListOutcome::Succeeded:
      return wire::Line{.text = std::string(success_line(save.code)), .mark = wire::Mark::Done};
    case ListOutcome::Conflict:
      return wire::Line{.text = "Есть другая версия. Открою свежий список.",
                        .mark = wire::Mark::Failed};
    case ListOutcome::Failed: {
      NodeView view{.kind = Kind::Ack,
                    .line = {.text = "Не сохранил.", .mark = wire::Mark::Failed}};
      view.actions.push_back(
          offer(offers, list_steps::SaveList{.save = save}, "Повторить", Role::Primary));
      return view;
    }
    case ListOutcome::Unknown:
      break;
  }
  NodeView view{.kind = Kind::Ack,
                .line = {.text = "Исход пока неясен.", .mark = wire::Mark::Unknown}};
  ListAction check = save.list ? ListAction{list_steps::ShowList{.list = *save.list}}
                               : ListAction{list_steps::OpenLists{}};
  view.actions.push_back(offer(offers, std::move(check), "Проверить", Role::Primary));
  return view;
}

NodeView list_refusal_screen(Offers& offers, std::string_view line, ListAction action,
                             std::string_view verb, Role role) {
  NodeView view{.kind = Kind::Ack, .line = {.text = std::string(line), .mark = wire::Mark::Failed}};
  view.actions.push_back(offer(offers, std::move(action), verb, role));
  return view;
}

std::optional<ShownItem> item_at(const NoteProjection& list, std::size_t position) {
  const lists::Body body = lists::parse_lines(list.body.str());
  if (!holds_item(body, position)) return std::nullopt;
  const auto& item = std::get<lists::Item>(body.lines[position].v);
  return ShownItem{.text = item.text, .checked = item.checked};
}

NodeView list_item_screen(const Reminding& remind, Offers& offers, const NoteProjection& list,
                          std::size_t position, bool checked) {
  NodeView view{.kind = Kind::Object, .name = remind.item};
  if (checked) view.line.text = "Пункт отмечен.";
  view.body = types::Body{std::vector<types::Field>{
      field("list.remind.time", remind.draft.id, "Время", remind.draft.time, "24.09.2026 15:00"),
      field("list.remind.repeat", remind.draft.id, "Повтор", remind.draft.repeat,
            lists::item::kRepeatHint)}};
  view.facts.push_back(wire::Fact{.label = "Список", .value = std::string(shown_list_name(list))});
  view.actions.push_back(offer(offers, list_steps::ReviewReminder{}, "Проверить", Role::Primary));
  view.actions.push_back(offer(offers,
                               list_steps::ReviewRemoval{.list = list, .position = position},
                               "Убрать", Role::Danger));
  view.actions.push_back(
      offer(offers, list_steps::ShowList{.list = list}, "Вернуться", Role::Quiet));
  return view;
}

std::optional<ReminderRequest> reminder_request(const Reminding& remind, contracts::Timestamp now) {
  auto title = session::check_task_title(base::unicode::trim(remind.item));
  if (!title) return std::nullopt;
  std::optional<contracts::day::TaskRecurrence> recurrence;
  switch (lists::item::repeat(remind.draft.repeat)) {
    case lists::item::Repeat::Daily:
      recurrence = contracts::day::TaskRecurrence::Daily;
      break;
    case lists::item::Repeat::Weekly:
      recurrence = contracts::day::TaskRecurrence::Weekly;
      break;
    case lists::item::Repeat::None:
      break;
    case lists::item::Repeat::Invalid:
      return std::nullopt;
  }
  // A reminder always needs a time: a blank one gives none.
  auto due = session::parse_local_datetime(remind.draft.time, now);
  if (!due || !*due) return std::nullopt;
  return ReminderRequest{.title = std::move(*title),
                         .request_id = contracts::Uuid::new_v4(),
                         .due = **due,
                         .recurrence = recurrence,
                         .day = session::local_date(**due)};
}

std::string reminder_sentence(const ReminderRequest& request) {
  return "Напомню " + session::format_local_datetime(request.due) + ".";
}

std::optional<NodeView> reminder_review_screen(const Reminding& remind, Offers& offers,
                                               contracts::Timestamp now) {
  auto request = reminder_request(remind, now);
  if (!request) return std::nullopt;
  std::optional<std::string> note;
  if (request->recurrence) {
    note = std::string("Повтор: ") + (*request->recurrence == contracts::day::TaskRecurrence::Daily
                                          ? "ежедневно"
                                          : "еженедельно");
  }
  NodeView view{
      .kind = Kind::Decision, .name = remind.item, .line = {.text = "Поставить напоминание?"}};
  view.body = change("Без напоминания", reminder_sentence(*request), std::move(note));
  view.actions.push_back(offer(offers, list_steps::SetReminder{.request = *std::move(request)},
                               "Поставить", Role::Primary));
  view.actions.push_back(
      offer(offers, list_steps::BackToItem{.remind = remind}, "Отменить", Role::Quiet));
  return view;
}

NodeView reminder_outcome(Offers& offers, const ReminderRequest& request, ListOutcome outcome) {
  NodeView view{.kind = Kind::Ack};
  switch (outcome) {
    case ListOutcome::Succeeded:
      view.line = {.text = reminder_sentence(request), .mark = wire::Mark::Done};
      view.actions.push_back(
          offer(offers, list_steps::OpenReminderDay{}, "Открыть день", Role::Quiet));
      return view;
    case ListOutcome::Conflict:
    case ListOutcome::Failed:
      view.line = {.text = "Не поставил напоминание.", .mark = wire::Mark::Failed};
      view.actions.push_back(
          offer(offers, list_steps::SetReminder{.request = request}, "Повторить", Role::Primary));
      return view;
    case ListOutcome::Unknown:
      break;
  }
  view.line = {.text = "Не знаю, поставилось ли напоминание.", .mark = wire::Mark::Unknown};
  view.actions.push_back(offer(offers, list_steps::OpenReminderDay{}, "Проверить", Role::Primary));
  return view;
}

contracts::Uuid reminder_task_id(const ReminderRequest& request) noexcept {
  return contracts::Uuid::new_v5(request.request_id, "task");
}

}  // namespace kova::place_lists
