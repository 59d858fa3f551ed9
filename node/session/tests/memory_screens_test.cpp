// The memory editor, its check and the people form, built from the node's
// memory draft and naming state.
#include "kova/session/memory_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::session {
namespace memory_screens_test {

namespace c = kova::contracts;
namespace km = kova::contracts::knowledge_memory;

// A fixed time passed to each check view in these tests, so that no result depends on the clock.
// The dereference needs from_parts to accept the values.
const c::Timestamp kNow = *c::Timestamp::from_parts(1'772'874'000, 0);

// Keeps the order of the actions, so the comparisons below also fix the position of each button,
// which the tests rely on when they index actions[0] and actions[1].
std::vector<std::string> verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}

// Each call makes a new field id, so two drafts with the same text are still different. A test
// that expects a draft back must compare against the very one it passed in. The project is left
// unset, which means no link.
memory::presentation::Draft draft(std::string text) {
  return memory::presentation::Draft{.field = "memory." + c::Uuid::new_v4().to_string(),
                                     .text = std::move(text)};
}

// Empty text and text made only of white space count as the same thing: both get the screen that
// asks for text, with no "Запомнить" among its verbs.
TEST(MemoryScreens, ACheckWithoutTextOffersNothingToSave) {
  const c::Uuid project = c::Uuid::new_v4();
  const std::vector<MemoryProject> projects{{.name = "Дача", .id = project}};
  struct Case {
    const char* text;
    bool saves;
  };
  const Case cases[] = {{"", false}, {" \n\t", false}, {"ключи у соседа", true}};
  for (const Case& t : cases) {
    Offers offers;
    const wire::NodeView view = memory_check_view(draft(t.text), offers, c::Uuid::new_v4(), kNow,
                                                  projects);
    if (!t.saves) {
      EXPECT_EQ(view.kind, wire::NodeView::Kind::Object) << t.text;
      EXPECT_EQ(view.line.text, "Нужен текст воспоминания");
      EXPECT_EQ(verbs(view), (std::vector<std::string>{"Проверить", "Вернуться", "Связать проект"}));
      continue;
    }
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Decision);
    // The parts are before, after and note. The note is absent because this draft has no project;
    // the linked draft further down gets "Проект: Дача" there.
    EXPECT_EQ(std::get<types::Change>(view.body->v),
              (types::Change{"Пока пусто", "ключи у соседа", std::nullopt}));
    ASSERT_EQ(verbs(view), (std::vector<std::string>{"Запомнить", "Изменить"}));
    // The view carries only an action id, and the action itself is kept in offers. Taking it by id
    // tests what pressing the button would lead to, not just its label.
    auto save = offers.take(view.actions[0].id.value());
    ASSERT_TRUE(save);
    const auto& intent = std::get<desk_action::SaveMemory>(std::get<action::Desk>(*save).action).intent;
    EXPECT_TRUE(std::holds_alternative<km::RememberEpisodeIntent>(intent.v));
  }

  // A linked draft names its project and offers to open it.
  Offers offers;
  auto linked = draft("ключи у соседа");
  linked.project = project;
  // A link changes the verbs: "Связать проект", seen on the unlinked draft above, gives way to
  // "Открыть проект" and "Изменить проект". The draft stores only the project's id, and the name
  // "Дача" is looked up in the list passed in.
  const wire::NodeView editor = memory_editor_view(linked, offers, "", projects);
  EXPECT_EQ(editor.facts, (std::vector<wire::Fact>{{"Проект", "Дача"}}));
  EXPECT_EQ(verbs(editor), (std::vector<std::string>{"Проверить", "Вернуться", "Открыть проект",
                                                     "Изменить проект"}));
  EXPECT_EQ(std::get<types::Change>(
                memory_check_view(linked, offers, c::Uuid::new_v4(), kNow, projects).body->v)
                .note,
            "Проект: Дача");
  EXPECT_EQ(memory_link_unread_view().line,
            (wire::Line{"Не удалось прочитать", wire::Mark::Failed}));
}

// Choosing a project for a new memory asks once more, side by side, and
// saves the trimmed text with the chosen project; "Изменить" goes back to
// the draft with the link it had.
TEST(MemoryScreens, TheLinkCheckShowsBothProjectsAndSavesWithTheChosenOne) {
  const c::Uuid garden = c::Uuid::new_v4();
  const c::Uuid house = c::Uuid::new_v4();
  const std::vector<MemoryProject> projects{{.name = "Дача", .id = garden},
                                            {.name = "Дом", .id = house}};
  struct Case {
    const char* name;
    std::optional<c::Uuid> linked;
    c::Uuid chosen;
    const char* before;
    const char* after;
  };
  // Names are looked up by id in the loaded list, and "Без связи" stands for an id that is not
  // found as well as for no link. In the third case the random id has no name to show, yet the
  // saved intent is still expected to carry it.
  const Case cases[] = {
      {"unlinked to a loaded project", std::nullopt, garden, "Без связи", "Дача"},
      {"linked to another", house, garden, "Дом", "Дача"},
      {"chosen project not loaded", garden, c::Uuid::new_v4(), "Дача", "Без связи"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Offers offers;
    // The outer spaces and the newline separate the two actions: saving must send "ключи у
    // соседа", while going back must return this draft with its white space intact.
    auto held = draft("  ключи у соседа \n");
    held.project = t.linked;
    const wire::NodeView view =
        memory_link_check_view(held, t.chosen, offers, c::Uuid::new_v4(), kNow, projects);
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Decision);
    EXPECT_EQ(view.name, "Память");
    EXPECT_EQ(view.line, (wire::Line{"Свяжу запись с проектом и запомню её.", wire::Mark::None}));
    EXPECT_EQ(std::get<types::Change>(view.body->v),
              (types::Change{t.before, t.after, std::nullopt}));
    ASSERT_EQ(verbs(view), (std::vector<std::string>{"Связать", "Изменить"}));
    EXPECT_EQ(view.actions[0].role, wire::Role::Primary);
    auto save = offers.take(view.actions[0].id.value());
    ASSERT_TRUE(save);
    const auto& intent =
        std::get<desk_action::SaveMemory>(std::get<action::Desk>(*save).action).intent;
    // get_if with the assertion below turns a wrong kind of intent into an ordinary failure of
    // this case, where std::get would throw.
    const auto* remember = std::get_if<km::RememberEpisodeIntent>(&intent.v);
    ASSERT_NE(remember, nullptr);
    EXPECT_EQ(remember->content.str(), "ключи у соседа");
    EXPECT_EQ(remember->project_id, t.chosen);
    auto back = offers.take(view.actions[1].id.value());
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<desk_action::OpenMemory>(std::get<action::Desk>(*back).action).draft, held);
  }
  Offers offers;
  // A chosen project does not make up for missing text: one space is treated as blank, and the
  // line asks for the text.
  EXPECT_EQ(memory_link_check_view(draft(" "), garden, offers, c::Uuid::new_v4(), kNow, projects)
                .line.text,
            "Нужен текст воспоминания");
}

// The number passed to the form becomes the end of its field id, so 3 gives "person.name.3". A
// value is taken only when the field it names carries the number currently held in the naming
// state.
TEST(MemoryScreens, APeopleFormTakesOnlyItsOwnNumberedField) {
  Offers offers;
  const wire::NodeView form = person_name_form(offers, 3, "", std::nullopt);
  EXPECT_EQ(form.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(form.name, "Добавить человека");
  EXPECT_EQ(form.line.text, "Имя нового человека.");
  EXPECT_EQ(std::get<std::vector<types::Field>>(form.body->v).at(0).id.value(), "person.name.3");
  EXPECT_EQ(verbs(form), std::vector<std::string>{"Сохранить"});

  PersonNaming naming;
  // Until an index is set, even a well-formed field is refused.
  EXPECT_FALSE(fill_person_name(naming, "person.name.3", "Анна")) << "no form shown yet";
  naming.index = 3;
  struct Case {
    const char* field;
    bool taken;
  };
  // "person.name.30" begins with the whole expected id, so a prefix match would wrongly accept it.
  // "person.name." lacks a number, and "memory.3" has the right number under another form's name.
  const Case cases[] = {{"person.name.3", true}, {"person.name.30", false},
                        {"person.name.2", false}, {"person.name.", false},
                        {"memory.3", false}};
  for (const Case& t : cases) {
    // The field's name is also passed as its text, so the text left at the end tells which call
    // wrote it. It must still be "person.name.3", proving that the four refused calls changed
    // nothing.
    EXPECT_EQ(fill_person_name(naming, t.field, t.field), t.taken) << t.field;
  }
  EXPECT_EQ(naming.text, "person.name.3");
}

TEST(MemoryScreens, TheLinkChoiceMarksTheLinkedProjectAndOffersNoneOnlyWhenLinked) {
  const c::Uuid garden = c::Uuid::new_v4();
  const c::Uuid house = c::Uuid::new_v4();
  const std::vector<MemoryProject> projects{{.name = "Дача", .id = garden},
                                            {.name = "Дом", .id = house}};
  struct Case {
    std::optional<c::Uuid> link;
    std::vector<MemoryProject> projects;
    std::string line;
    std::vector<std::string> titles;
  };
  // The row "Без связи" depends on the link and not on the projects: it stays when the list is
  // empty but a link exists, so the link can still be removed. With neither a link nor projects
  // there are no rows at all.
  const Case cases[] = {
      {std::nullopt, projects, "Свяжу запись с выбранным проектом.", {"Дача", "Дом"}},
      {house, projects, "Свяжу запись с выбранным проектом.", {"Без связи", "Дача", "Дом"}},
      {house, {}, "Проектов пока нет", {"Без связи"}},
      {std::nullopt, {}, "Проектов пока нет", {}},
  };
  for (const Case& t : cases) {
    Offers offers;
    const wire::NodeView view = memory_link_choice_view(t.link, t.projects, offers);
    EXPECT_EQ(view.name, "Проект записи");
    EXPECT_EQ(view.line.text, t.line);
    // The choices are offered through the rows, each opening its own action, so the view needs no
    // buttons.
    EXPECT_TRUE(view.actions.empty());
    std::vector<std::string> titles;
    for (const types::Row& row : view.rows) {
      titles.push_back(row.title);
      // The table links either to house or to nothing, so "Дом" is the only row that can ever be
      // marked.
      const bool linked = row.title == "Дом" && t.link == house;
      EXPECT_EQ(row.mark, linked ? types::RowMark::Selected : types::RowMark::None) << row.title;
      EXPECT_EQ(row.meta, linked ? std::optional<std::string>("Связано") : std::nullopt);
      const auto chosen = offers.take(row.open->value());
      ASSERT_TRUE(chosen);
      const auto& choose =
          std::get<desk_action::ChooseMemoryLink>(std::get<action::Desk>(*chosen).action);
      // "Без связи" must hand over an empty project, which clears the link. The other two titles
      // must hand over the id listed beside that name.
      EXPECT_EQ(choose.project, row.title == "Без связи" ? std::nullopt
                                : row.title == "Дача"    ? std::optional(garden)
                                                         : std::optional(house));
    }
    EXPECT_EQ(titles, t.titles);
  }
}

}  // namespace memory_screens_test
}  // namespace kova::session
