// The project screens through a real scene host and node on a real store
// file: the palette's list, a project created from the form, the current
// and the archived project's actions, the export's outcome line, the line
// of an operation the planner refused; and in process, the form's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kova/core/planner.h"
#include "kova/place_projects/place.h"
#include "node_screens_test_support.h"
#include "projects_place_of.h"

namespace kova::place_projects {
namespace project_screen_test {

using node_host::testing::action_verbs;
using node_host::testing::NodeScreensTest;
using testing::projects_place;

using Show = wire::Event::Show;

class ProjectScreens : public NodeScreensTest {
 protected:
  // Creates a project through the form from the active list `list`.
  Show create(const Show& list, std::string name) {
    const Show form = act(list, "Новый проект");
    const auto& field = std::get<std::vector<types::Field>>(form.view.body->v).front();
    EXPECT_TRUE(fill(field.id.value(), std::move(name)));
    return act(form, "Сохранить");
  }
};

TEST_F(ProjectScreens, AProjectMadeFromTheFormIsListedAndRunsItsOperations) {
  ASSERT_TRUE(
      node_->open_palette_entry(session::PaletteEntry{.kind = session::PaletteKind::Projects}));
  const Show empty = *settle();
  EXPECT_EQ(empty.view.name, "Проекты");
  EXPECT_EQ(empty.view.line.text, "Проектов пока нет. Создайте первый.");

  // A name typed with spaces around it is saved without them.
  const Show listed = create(empty, "  Ремонт ");
  EXPECT_EQ(listed.view.line, (wire::Line{"Готово.", wire::Mark::Done}));
  ASSERT_EQ(listed.view.rows.size(), 1U);
  EXPECT_EQ(listed.view.rows[0].title, "Ремонт");
  EXPECT_EQ(listed.view.rows[0].meta, "Текущий");
  const Show two = create(listed, "Отпуск");
  ASSERT_EQ(two.view.rows.size(), 2U);

  // The current project has no "Сделать текущим"; the other one has.
  const Show current = act(two, "Отпуск");
  EXPECT_EQ(action_verbs(current.view),
            (std::vector<std::string>{"Переименовать", "В архив", "Файлы проекта"}));
  std::vector<std::string> sections;
  for (const types::Row& row : current.view.rows) sections.push_back(row.title);
  EXPECT_EQ(sections, (std::vector<std::string>{"Задачи", "Записи", "Лента", "Экспортировать"}));
  const Show older = act(act(current, "В архив"), "Ремонт");
  EXPECT_EQ(action_verbs(older.view).front(), "Сделать текущим");

  // The export writes its file and says where.
  const Show exported = act(older, "Экспортировать");
  EXPECT_EQ(exported.view.line.mark, wire::Mark::Done);
  const std::string prefix = "Сохранил экспорт: exports/project-";
  ASSERT_EQ(exported.view.line.text.substr(0, prefix.size()), prefix);
  const std::string path = exported.view.line.text.substr(prefix.size() - 16);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / path)) << path;

  // The feed lists what was done in the project, latest first, opening
  // nothing.
  ASSERT_TRUE(projects_place(*node_).handle_project_action(
      session::ProjectAction{session::project_action::List{.archive = false}}));
  const Show feed = act(act(*settle(), "Ремонт"), "Лента");
  EXPECT_EQ(feed.view.name, "Лента");
  EXPECT_EQ(feed.view.caption, "Ремонт");
  EXPECT_EQ(feed.view.line, (wire::Line{"Что делалось по проекту.", wire::Mark::None}));
  ASSERT_GE(feed.view.rows.size(), 2U);
  for (const types::Row& row : feed.view.rows) {
    EXPECT_EQ(row.detail, "Выполнено") << row.title;
    EXPECT_EQ(row.open, std::nullopt);
    EXPECT_EQ(row.meta.value_or("").size(), std::string("07.03 09:30").size());
  }

  // The archived project offers only its restoration and its files.
  ASSERT_TRUE(projects_place(*node_).handle_project_action(
      session::ProjectAction{session::project_action::List{.archive = true}}));
  const Show archive = *settle();
  EXPECT_EQ(archive.view.name, "Архив проектов");
  const Show archived = act(archive, "Отпуск");
  EXPECT_EQ(action_verbs(archived.view), (std::vector<std::string>{"Вернуть", "Файлы проекта"}));
  EXPECT_TRUE(archived.view.rows.empty());
  const Show restored = act(archived, "Вернуть");
  EXPECT_EQ(restored.view.line, (wire::Line{"Готово.", wire::Mark::Done}));
  EXPECT_EQ(restored.view.rows.size(), 2U);

  // Its files are read and shown by the files place.
  const Show files = act(act(restored, "Отпуск"), "Файлы проекта");
  EXPECT_EQ(files.view.name, "Отпуск");
  EXPECT_EQ(files.view.line.text, "Файлов в проекте пока нет.");
}

TEST_F(ProjectScreens, AddingARecordOffersTheSixKindsAndWritesARecordOfTheKindChosen) {
  ASSERT_TRUE(
      node_->open_palette_entry(session::PaletteEntry{.kind = session::PaletteKind::Projects}));
  (void)create(*settle(), "Ремонт");
  // The project's records, from the palette's list.
  const auto records_of_project = [this] {
    EXPECT_TRUE(
        node_->open_palette_entry(session::PaletteEntry{.kind = session::PaletteKind::Projects}));
    return act(act(settled(), "Ремонт"), "Записи");
  };
  struct Case {
    const char* kind;
    const char* title;
  };
  const std::vector<Case> cases{{"Риск", "Сорвут сроки"}, {"Зависимость", "Поставка плитки"}};
  std::size_t written = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Show records = act(records_of_project(), "Добавить запись");
    EXPECT_EQ(records.view.name, "Добавить запись");
    std::vector<std::string> kinds;
    for (const types::Row& row : records.view.rows) {
      kinds.push_back(row.title);
      EXPECT_EQ(row.mark, types::RowMark::None);
      EXPECT_FALSE(row.detail.has_value());
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"Этап", "Риск", "Решение", "Участник", "Направление",
                                               "Зависимость"}));
    const Show form = act(records, c.kind);
    ASSERT_TRUE(form.view.body.has_value());
    const auto& field = std::get<std::vector<types::Field>>(form.view.body->v).front();
    EXPECT_TRUE(fill(field.id.value(), c.title));
    (void)act(form, "Сохранить");
    ++written;
    const Show list = records_of_project();
    ASSERT_EQ(list.view.rows.size(), written);
    const auto row = std::ranges::find(list.view.rows, std::string(c.title), &types::Row::title);
    ASSERT_NE(row, list.view.rows.end());
    EXPECT_EQ(row->detail, c.kind);
  }
}

TEST_F(ProjectScreens, ARefusedOperationSaysItIsNotKnownToHaveRunAndShowsNothingElse) {
  ASSERT_TRUE(
      node_->open_palette_entry(session::PaletteEntry{.kind = session::PaletteKind::Projects}));
  (void)create(*settle(), "Ремонт");
  // A selection past the last portfolio version the planner takes.
  const auto refused = [] {
    return contracts::projects::Intent{contracts::projects::SelectProjectIntent{
        contracts::Uuid::new_v4(), core::kMaxExpectedPortfolioVersion + 1,
        contracts::Uuid::new_v4()}};
  };
  namespace pa = session::project_action;
  struct Case {
    const char* name;
    session::ProjectAction action;
  };
  const std::vector<Case> cases{
      {"an operation of the list", {pa::RunOperation{refused()}}},
      {"an operation of the records",
       {pa::ResolveRecord{refused(), contracts::Uuid::new_v4(), "Ремонт"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(projects_place(*node_).handle_project_action(c.action));
    const std::optional<Show> shown = settle();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->view.kind, wire::NodeView::Kind::Ack);
    EXPECT_EQ(shown->view.line,
              (wire::Line{"Не знаю, сохранилось ли. Сам повторять не буду.", wire::Mark::Unknown}));
    EXPECT_TRUE(shown->view.rows.empty());
    EXPECT_EQ(node_->pending_jobs(), 0U);
  }
}

// An export the store could not be read for wrote nothing: the screen says
// the read failed, not that the outcome is unknown.
TEST_F(ProjectScreens, AnExportOfAProjectNotThereSaysTheReadFailed) {
  ASSERT_TRUE(projects_place(*node_).handle_project_action(
      session::ProjectAction{session::project_action::Export{contracts::Uuid::new_v4()}}));
  const std::optional<Show> shown = settle();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->view.kind, wire::NodeView::Kind::Ack);
  EXPECT_EQ(shown->view.line, (wire::Line{"Проекты прочитать не удалось.", wire::Mark::Failed}));
  EXPECT_EQ(node_->pending_jobs(), 0U);
}

TEST_F(ProjectScreens, TheFormKeepsRefusedTextAndRefusesOlderFills) {
  ASSERT_TRUE(projects_place(*node_).handle_project_action(
      session::ProjectAction{session::project_action::NewProject{.version = 0}}));
  const Show form = *settle();
  const std::string first = projects_place(*node_).project_form().field();
  std::string long_name;
  for (int i = 0; i < 121; ++i) long_name += "ж";
  EXPECT_TRUE(fill(first, long_name));
  const Show refused = act(form, "Сохранить");
  EXPECT_EQ(refused.view.line, (wire::Line{"Нужно название до 120 знаков.", wire::Mark::Failed}));
  const auto& field = std::get<std::vector<types::Field>>(refused.view.body->v).front();
  EXPECT_EQ(field.value, long_name);
  EXPECT_NE(field.id.value(), first);
  EXPECT_EQ(fill(first, "Ремонт"), std::unexpected(wire::Refusal::Stale));
  EXPECT_TRUE(fill(field.id.value(), "Ремонт"));
  EXPECT_EQ(projects_place(*node_).project_form().value, "Ремонт");
}

}  // namespace project_screen_test
}  // namespace kova::place_projects
