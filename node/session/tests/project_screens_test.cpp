// The project screens built from what a job or an offer carries: the list
// and its current project, a project's actions by its state, the form's
// field and its refusals, the records and the outcome lines.
#include "kova/session/project_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::session {
namespace project_screens_test {

namespace c = kova::contracts;

// The same n gives the same id, so a check can build id(2) again and compare it with the one
// inside an action. Only the last byte varies, which keeps ids for different n apart.
c::Uuid id(std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = 0x5a;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return c::Uuid{bytes};
}

// The results of try_new and from_parts are dereferenced unchecked, so pass only names that
// ProjectName accepts. Every summary has the same time, so nothing in these checks can rest on one
// project being newer than another.
p::ProjectSummary summary(std::uint8_t n, const char* name, bool archived = false) {
  return p::ProjectSummary{id(n), *p::ProjectName::try_new(name),
                           *c::Timestamp::from_parts(1'741'000'000, 0), archived};
}

// Comparing the whole list of verbs checks their order and that no further action is offered, not
// just that the expected ones are there.
std::vector<std::string> verbs(const wire::NodeView& view) {
  std::vector<std::string> out;
  for (const wire::Action& action : view.actions) out.push_back(action.verb);
  return out;
}

// Counting starts above the ids written by hand (1, 2, 3 and 10), so the first fresh one is
// id(101) and does not meet them. The counter is shared by the tests here and wraps after 255, so
// checks should not rely on the exact fresh id.
std::uint8_t fresh_count = 100;
const FreshId kFresh = [] { return id(++fresh_count); };

TEST(ProjectScreens, TheListMarksTheCurrentProjectAndOpensEachOne) {
  Offers offers;
  // The third project is archived, id(2) is the current one and 7 is the list's version, which
  // must turn up again in the action that opens a row.
  const ProjectList list{
      {summary(1, "Ремонт"), summary(2, "Отпуск"), summary(3, "Старое", true)}, id(2), 7};
  // The flag picks which half of the list is shown: false leaves out the archived project, so
  // three summaries give two rows. With true, further down, the single unarchived project gives
  // none.
  const wire::NodeView view = project_list_view(list, false, std::nullopt, offers);
  EXPECT_EQ(view.name, "Проекты");
  EXPECT_EQ(view.line, (wire::Line{"Ваши проекты. Текущий отмечен.", wire::Mark::None}));
  ASSERT_EQ(view.rows.size(), 2U);
  EXPECT_EQ(view.rows[0].meta, std::nullopt);
  EXPECT_EQ(view.rows[1].meta, "Текущий");
  EXPECT_EQ(view.rows[1].mark, types::RowMark::Selected);
  EXPECT_EQ(verbs(view), (std::vector<std::string>{"Новый проект", "Архив"}));
  const auto opened = offers.take(view.rows[1].open->value());
  ASSERT_TRUE(opened.has_value());
  // Opening a row passes on whether the project is current, the list's version and the whole
  // summary, which is all that project_view is given besides the offers and the id source.
  EXPECT_EQ(*opened, SessionAction(action::Project{ProjectAction{
                         project_action::OpenProject{true, 7, summary(2, "Отпуск")}}}));

  const wire::NodeView archive =
      project_list_view(ProjectList{{summary(1, "Ремонт")}, {}, 7}, true, std::nullopt, offers);
  EXPECT_EQ(archive.name, "Архив проектов");
  EXPECT_TRUE(archive.rows.empty());
  EXPECT_EQ(archive.line.text, "В архиве пусто.");
  EXPECT_TRUE(archive.actions.empty());
  // An outcome line given with the list stands in for the list's own.
  const wire::NodeView after =
      project_list_view(list, false, project_outcome_line(c::ReceiptOutcome::Succeeded), offers);
  EXPECT_EQ(after.line, (wire::Line{"Готово.", wire::Mark::Done}));
}

TEST(ProjectScreens, AProjectOffersWhatItsStateAllows) {
  Offers offers;
  // The values are, in order, whether the project is current, the version and the summary. The
  // current project is not offered "Сделать текущим", while the other one below gets it as its
  // first action.
  const wire::NodeView current =
      project_view(project_action::OpenProject{true, 4, summary(1, "Ремонт")}, offers, kFresh);
  EXPECT_EQ(current.kind, wire::NodeView::Kind::Object);
  EXPECT_EQ(current.facts[1], (wire::Fact{"Состояние", "В работе"}));
  EXPECT_EQ(verbs(current), (std::vector<std::string>{"Переименовать", "В архив"}));
  ASSERT_EQ(current.rows.size(), 4U);
  std::vector<std::string> titles;
  for (const types::Row& row : current.rows) titles.push_back(row.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Задачи", "Записи", "Лента", "Экспортировать"}));
  EXPECT_EQ(current.rows[3].detail, "Файл со всем по проекту");

  const wire::NodeView other =
      project_view(project_action::OpenProject{false, 4, summary(2, "Отпуск")}, offers, kFresh);
  ASSERT_EQ(verbs(other).front(), "Сделать текущим");
  const auto select = offers.take(other.actions.front().id.value());
  ASSERT_TRUE(select.has_value());
  // std::get throws if the action is of another kind, which fails the test. The references point
  // into select, so it has to outlive them.
  const auto& run =
      std::get<project_action::RunOperation>(std::get<action::Project>(*select).action.v);
  const auto& intent = std::get<p::SelectProjectIntent>(run.intent.v);
  // The version 4 the screen was opened with comes back as expected_version, so the write names
  // the state the user was looking at.
  EXPECT_EQ(intent.expected_version, 4U);
  EXPECT_EQ(intent.project_id, id(2));

  const wire::NodeView archived = project_view(
      project_action::OpenProject{false, 4, summary(3, "Старое", true)}, offers, kFresh);
  // An archived project can only be brought back: renaming and the rows for tasks, records, feed
  // and export are all gone until then.
  EXPECT_EQ(verbs(archived), (std::vector<std::string>{"Вернуть"}));
  EXPECT_TRUE(archived.rows.empty());
  EXPECT_EQ(archived.facts[1].value, "В архиве");
}

TEST(ProjectScreens, TheFormRefusesLongNamesAndOlderFills) {
  Offers offers;
  ProjectForm form{.expected_version = 3};
  // Showing the form changes it: each showing gives the field the next number, and a fill must
  // name the latest one. That is why the form is passed in and kept between calls.
  wire::NodeView view = show_project_form(form, std::nullopt, offers);
  EXPECT_EQ(form.field(), "project.name.1");
  EXPECT_EQ(view.line.text, "Как назвать проект?");
  std::string long_name;
  // 121 letters is one past the limit. At two bytes each they take 242 bytes, and the accepted
  // length is told to the user in characters.
  for (int i = 0; i < 121; ++i) long_name += "я";
  // The fill accepts a name that is too long; the refusal comes only from save_project_form. The
  // spaces around it are gone by the next showing.
  EXPECT_TRUE(fill_project_name(form, "project.name.1", "  " + long_name + " "));
  const auto refused = save_project_form(form, kFresh);
  ASSERT_TRUE(std::holds_alternative<ProjectFormRefused>(refused));
  EXPECT_EQ(std::get<ProjectFormRefused>(refused).line, "Нужно название до 120 знаков.");
  // A refusal keeps the form open. Its line goes into the next showing, which marks it as failed
  // and puts the typed name back in the field, so the user can shorten it instead of starting
  // over.
  view = show_project_form(form, std::get<ProjectFormRefused>(refused).line, offers);
  EXPECT_EQ(view.line.mark, wire::Mark::Failed);
  const auto& field = std::get<std::vector<types::Field>>(view.body->v).front();
  EXPECT_EQ(field.id.value(), "project.name.2");
  EXPECT_EQ(field.value, long_name);

  // The first showing's field is refused now.
  EXPECT_FALSE(fill_project_name(form, "project.name.1", "Ремонт"));
  EXPECT_TRUE(fill_project_name(form, "project.name.2", " Ремонт "));
  const auto saved = save_project_form(form, kFresh);
  ASSERT_TRUE(std::holds_alternative<ProjectFormRun>(saved));
  const auto& create = std::get<p::CreateProjectIntent>(std::get<ProjectFormRun>(saved).intent.v);
  EXPECT_EQ(create.name.str(), "Ремонт");
  EXPECT_EQ(create.expected_version, 3U);
  EXPECT_FALSE(form.open);
  // The successful save closed the form, so a second press gets Stale and no second create intent.
  EXPECT_TRUE(std::holds_alternative<ProjectFormStale>(save_project_form(form, kFresh)));

  // With a record target the same form asks for a project record instead: the line names the kind,
  // here a risk, and an empty title is refused just as a bad project name is.
  ProjectForm record{.record_target =
                         ProjectForm::RecordTarget{"Ремонт", id(1), p::ProjectRecordKind::Risk}};
  view = show_project_form(record, std::nullopt, offers);
  EXPECT_EQ(view.name, "Запись");
  EXPECT_EQ(view.line.text, "Риск");
  EXPECT_TRUE(std::holds_alternative<ProjectFormRefused>(save_project_form(record, kFresh)));
}

TEST(ProjectScreens, RecordsAndOutcomesTellTheirState) {
  Offers offers;
  const p::ProjectRecordProjection open_record{id(10),
                                               id(1),
                                               p::ProjectRecordKind::Decision,
                                               *p::RecordTitle::try_new("Выбрать плитку"),
                                               std::nullopt,
                                               p::ProjectRecordState::Open,
                                               *c::Timestamp::from_parts(1'741'000'000, 0),
                                               std::nullopt};
  // The copy keeps the id and differs only in state, so any difference between the two rows comes
  // from the state alone.
  p::ProjectRecordProjection resolved = open_record;
  resolved.state = p::ProjectRecordState::Resolved;
  const std::vector<p::ProjectRecordProjection> records{open_record, resolved};
  const wire::NodeView list = project_records_view(id(1), "Ремонт", records, offers);
  EXPECT_EQ(list.caption, "Ремонт");
  // One detail slot serves both: an open record shows its kind there, and a resolved one shows
  // "Выполнено" in its place.
  EXPECT_EQ(list.rows[0].detail, "Решение");
  EXPECT_EQ(list.rows[1].detail, "Выполнено");
  EXPECT_EQ(verbs(list), (std::vector<std::string>{"Добавить запись"}));
  EXPECT_EQ(project_records_view(id(1), "Ремонт", {}, offers).line.text,
            "Записей пока нет: этапы, риски, решения, участники.");

  EXPECT_EQ(verbs(project_record_view({open_record, "Ремонт"}, offers, kFresh)),
            (std::vector<std::string>{"Отметить выполненной"}));
  const wire::NodeView done = project_record_view({resolved, "Ремонт"}, offers, kFresh);
  // Resolving is final on this screen: a resolved record offers no action, not even one to open it
  // again.
  EXPECT_TRUE(done.actions.empty());
  EXPECT_EQ(done.line, (wire::Line{"Выполнено", wire::Mark::Done}));
  EXPECT_EQ(record_kind_choice_view({id(1), "Ремонт"}, offers).rows.size(), 6U);

  struct Case {
    // No outcome means the result is not known. It must read neither as done nor as failed, and
    // the line says the export will not be repeated by itself.
    std::optional<c::ReceiptOutcome> outcome;
    std::optional<std::string> path;
    wire::Line line;
  };
  // The first two cases differ only in the path: a success without one falls back to the plain
  // "Готово." rather than showing an empty file name.
  const Case cases[] = {
      {c::ReceiptOutcome::Succeeded,
       "exports/project-1.json",
       {"Сохранил экспорт: exports/project-1.json", wire::Mark::Done}},
      {c::ReceiptOutcome::Succeeded, std::nullopt, {"Готово.", wire::Mark::Done}},
      {c::ReceiptOutcome::Failed,
       std::nullopt,
       {"Не получилось. Проверьте и попробуйте снова.", wire::Mark::Failed}},
      {std::nullopt,
       std::nullopt,
       {"Не знаю, сохранилось ли. Сам повторять не буду.", wire::Mark::Unknown}},
  };
  for (const Case& test : cases) {
    const wire::NodeView view = project_export_outcome(test.outcome, test.path);
    EXPECT_EQ(view.kind, wire::NodeView::Kind::Ack);
    EXPECT_EQ(view.line, test.line);
  }
}

}  // namespace project_screens_test
}  // namespace kova::session
