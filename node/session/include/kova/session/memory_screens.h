// The memory editor (write down something to remember, check it, link it
// to a project, save it through the engine) and the form that names a new
// person. The node holds the memory draft and the naming state.
//
//   present(memory_editor_view(draft, offers, "", projects));
//   present(memory_check_view(draft, offers, Uuid::new_v4(), now, projects));
//   if (fill_person_name(naming, field, value)) ...;   // only the form shown last
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"
#include "kova/memory/presentation.h"
#include "kova/session/offers.h"
#include "kova/wire/view.h"

namespace kova::session {

using MemoryProject = memory::presentation::link::Project;

// The editor: the text field, "Проверить", "Вернуться", "Открыть проект"
// when linked, then "Связать проект" / "Изменить проект" for a new memory
// or "Удалить" for a stored one.
[[nodiscard]] wire::NodeView memory_editor_view(const memory::presentation::Draft& draft,
                                                Offers& offers, std::string_view line,
                                                std::span<const MemoryProject> projects);

// The check of the draft before saving it with `intent_id` at `now`; the
// editor with "Нужен текст воспоминания" when the text gives no intent
// (nothing is offered to save then).
[[nodiscard]] wire::NodeView memory_check_view(const memory::presentation::Draft& draft,
                                               Offers& offers, const contracts::Uuid& intent_id,
                                               contracts::Timestamp now,
                                               std::span<const MemoryProject> projects);

// The check of linking a new memory with `project` and saving it: the
// draft's project and the chosen one side by side, "Связать" saving the
// remember intent with `project`, "Изменить" back to the draft as it is
// (its own link unchanged); the editor with "Нужен текст воспоминания"
// when the text gives no intent.
[[nodiscard]] wire::NodeView memory_link_check_view(const memory::presentation::Draft& draft,
                                                    const contracts::Uuid& project, Offers& offers,
                                                    const contracts::Uuid& intent_id,
                                                    contracts::Timestamp now,
                                                    std::span<const MemoryProject> projects);

// The project link could not be offered: the list of projects was not read.
[[nodiscard]] wire::NodeView memory_link_unread_view();

// The projects to link the memory with: "Без связи" first when `link` is
// set, then one row per project, the linked one marked "Связано"; "Проектов
// пока нет" without projects.
[[nodiscard]] wire::NodeView memory_link_choice_view(const std::optional<contracts::Uuid>& link,
                                                     std::span<const MemoryProject> projects,
                                                     Offers& offers);

// What the people form has typed: the form's number (none before the first
// form) and its name.
struct PersonNaming {
  std::optional<std::uint32_t> index;
  std::string text;
};

// Takes `value` as the typed name when `field` is "person.name." and the
// form's number in decimal; otherwise drops it and answers false, so the
// fields of an older form are refused.
bool fill_person_name(PersonNaming& naming, std::string_view field, std::string value);

// The name form numbered `index`: one field "person.name.<index>" and
// "Сохранить"; the line "Имя нового человека." unless one is given.
[[nodiscard]] wire::NodeView person_name_form(Offers& offers, std::uint32_t index,
                                              std::string_view value,
                                              std::optional<wire::Line> line);

}  // namespace kova::session
