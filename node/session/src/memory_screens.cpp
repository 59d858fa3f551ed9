/*
 * Builds the screens for one memory record: editing, checking before saving, linking to a project,
 * and the form for naming a person. The user moves from the editor to a check view, which asks the
 * draft for an intent and puts it into the save action; if there is no intent, the editor returns
 * with a request for text. Project names are looked up in the list the caller passes. The views
 * write nothing themselves, and their buttons go through Offers as desk actions.
 */
#include "kova/session/memory_screens.h"

#include <utility>
#include <vector>

namespace kova::session {
namespace {

namespace da = desk_action;
using wire::NodeView;

SessionAction memory_offer(DeskAction action) { return action::Desk{std::move(action)}; }

constexpr std::string_view kMemoryName = "Память";

}  // namespace

NodeView memory_editor_view(const memory::presentation::Draft& draft, Offers& offers,
                            std::string_view line, std::span<const MemoryProject> projects) {
  NodeView view{.kind = NodeView::Kind::Object,
                .name = std::string(kMemoryName),
                .line = {std::string(line), wire::Mark::None}};
  // The project is shown only if its name is found. The button that opens it depends on the
  // draft's id alone, so it can appear without this fact.
  if (auto name = memory::presentation::link::project_name(projects, draft.project)) {
    view.facts.push_back(wire::Fact{.label = "Проект", .value = std::move(*name)});
  }
  // `draft.field` must already be a valid field identifier, because the parse result is used
  // unchecked.
  view.body = types::Body{std::vector<types::Field>{
      types::Field{.id = *types::FieldId::try_from(draft.field),
                   .label = "Что запомнить",
                   .value = draft.text,
                   .placeholder = {},
                   .secret = false,
                   .multiline = true}}};
  view.actions.push_back(
      offers.action(memory_offer(da::CheckMemory{}), "Проверить", wire::Role::Primary));
  view.actions.push_back(
      offers.action(memory_offer(da::BackFromMemory{}), "Вернуться", wire::Role::Quiet));
  if (draft.project) {
    view.actions.push_back(offers.action(memory_offer(da::OpenLinkedProject{*draft.project}),
                                         "Открыть проект", wire::Role::Quiet));
  }
  // A draft with an episode edits a stored record, so it can be deleted. One without is new: there
  // is nothing to delete yet, and the project can be linked instead.
  if (draft.episode) {
    view.actions.push_back(
        offers.action(memory_offer(da::DeleteStoredMemory{}), "Удалить", wire::Role::Danger));
  } else {
    view.actions.push_back(offers.action(memory_offer(da::LinkMemoryProject{}),
                                         draft.project ? "Изменить проект" : "Связать проект",
                                         wire::Role::Quiet));
  }
  return view;
}

// Shows the old and new text side by side before saving. The intent is built here, from the given
// id and time, so the save button carries a ready request.
NodeView memory_check_view(const memory::presentation::Draft& draft, Offers& offers,
                           const contracts::Uuid& intent_id, contracts::Timestamp now,
                           std::span<const MemoryProject> projects) {
  auto intent = draft.intent(intent_id, now);
  if (!intent) {
    return memory_editor_view(draft, offers, memory::presentation::kNeedText, projects);
  }
  NodeView view{.kind = NodeView::Kind::Decision,
                .name = std::string(kMemoryName),
                .line = {"Проверка записи", wire::Mark::None}};
  // The old side is the stored text, or a placeholder for a new record; the new side is the
  // draft's text.
  types::Change change{.before = draft.episode ? draft.episode->content.str() : "Пока пусто",
                       .after = draft.text,
                       .note = std::nullopt};
  if (auto name = memory::presentation::link::project_name(projects, draft.project)) {
    change.note = "Проект: " + *name;
  }
  view.body = types::Body{std::move(change)};
  view.actions.push_back(offers.action(memory_offer(da::SaveMemory{std::move(*intent)}),
                                       "Запомнить", wire::Role::Primary));
  // The action takes the draft along, so going back to the editor keeps what was typed.
  view.actions.push_back(
      offers.action(memory_offer(da::OpenMemory{draft}), "Изменить", wire::Role::Quiet));
  return view;
}

// Confirms a new link before it is saved. Saving stores the record together with the link, so the
// draft must already be good enough to yield an intent.
NodeView memory_link_check_view(const memory::presentation::Draft& draft,
                                const contracts::Uuid& project, Offers& offers,
                                const contracts::Uuid& intent_id, contracts::Timestamp now,
                                std::span<const MemoryProject> projects) {
  // The link is set on a copy. The original is still needed for the old project's name and for the
  // button that goes back without the new link.
  memory::presentation::Draft linked = draft;
  linked.project = project;
  auto intent = linked.intent(intent_id, now);
  if (!intent) {
    return memory_editor_view(draft, offers, memory::presentation::kNeedText, projects);
  }
  // A missing link and a project absent from the list both read as "Без связи", so neither side of
  // the change is ever empty.
  const auto named = [projects](const std::optional<contracts::Uuid>& id) {
    return memory::presentation::link::project_name(projects, id).value_or("Без связи");
  };
  NodeView view{.kind = NodeView::Kind::Decision,
                .name = std::string(kMemoryName),
                .line = {"Свяжу запись с проектом и запомню её.", wire::Mark::None}};
  view.body = types::Body{
      types::Change{.before = named(draft.project), .after = named(project), .note = std::nullopt}};
  view.actions.push_back(offers.action(memory_offer(da::SaveMemory{std::move(*intent)}), "Связать",
                                       wire::Role::Primary));
  view.actions.push_back(
      offers.action(memory_offer(da::OpenMemory{draft}), "Изменить", wire::Role::Quiet));
  return view;
}

NodeView memory_link_unread_view() {
  return NodeView{.kind = NodeView::Kind::Ack,
                  .line = {"Не удалось прочитать", wire::Mark::Failed}};
}

NodeView memory_link_choice_view(const std::optional<contracts::Uuid>& link,
                                 std::span<const MemoryProject> projects, Offers& offers) {
  NodeView view{
      .kind = NodeView::Kind::List,
      .name = "Проект записи",
      .line = {projects.empty() ? "Проектов пока нет" : "Свяжу запись с выбранным проектом.",
               wire::Mark::None}};
  // Removing the link is offered only when there is one to remove. The row sends an empty choice
  // through the same action as the projects.
  if (link) {
    types::Row none;
    none.title = "Без связи";
    none.open = offers.offer(memory_offer(da::ChooseMemoryLink{std::nullopt}));
    view.rows.push_back(std::move(none));
  }
  for (const MemoryProject& project : projects) {
    types::Row row;
    row.title = project.name;
    row.open = offers.offer(memory_offer(da::ChooseMemoryLink{project.id}));
    // An empty optional equals no id, so without a link no project is marked.
    if (link == project.id) {
      row.meta = "Связано";
      row.mark = types::RowMark::Selected;
    }
    view.rows.push_back(std::move(row));
  }
  return view;
}

// Accepts input only for the form now open. With index 2 only "person.name.2" matches; a late
// value for "person.name.1" returns false and leaves the text untouched. The key must stay the
// same as the one built in person_name_form.
bool fill_person_name(PersonNaming& naming, std::string_view field, std::string value) {
  if (!naming.index || field != "person.name." + std::to_string(*naming.index)) return false;
  naming.text = std::move(value);
  return true;
}

// `value` refills the field when the form is shown again, and `line` can replace the usual hint,
// for example with an error.
NodeView person_name_form(Offers& offers, std::uint32_t index, std::string_view value,
                          std::optional<wire::Line> line) {
  NodeView view{.kind = NodeView::Kind::Setup,
                .name = "Добавить человека",
                .line = line.value_or(wire::Line{"Имя нового человека.", wire::Mark::None})};
  view.body = types::Body{std::vector<types::Field>{
      types::Field{.id = *types::FieldId::try_from("person.name." + std::to_string(index)),
                   .label = "Имя",
                   .value = std::string(value),
                   .placeholder = {},
                   .secret = false,
                   .multiline = false}}};
  view.actions.push_back(
      offers.action(memory_offer(da::SavePerson{}), "Сохранить", wire::Role::Primary));
  return view;
}

}  // namespace kova::session
