/*
 * Turns project data into screens whose rows and buttons are offers of typed project actions, and
 * runs the one-field form that names a project or titles a record. The project and record screens,
 * the kind choice and the form clear the offers before adding their own, while the two lists only
 * add to what is there. Actions that change a project or record carry an intent with an id from
 * fresh(). The form is shown, filled and saved in that order, and ProjectForm is the state these
 * steps share.
 */
#include "kova/session/project_screens.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "kova/base/unicode.h"
#include "kova/projects/presentation.h"
#include "kova/projects/record_title.h"
#include "kova/session/rows.h"

namespace kova::session {
namespace {

namespace pa = project_action;
using wire::NodeView;

SessionAction project_offer(ProjectAction action) {
  return action::Project{std::move(action)};
}

// The creation day in local time as "%d.%m.%Y".
std::string project_creation_day(contracts::Timestamp instant) {
  const auto seconds = static_cast<std::time_t>(instant.seconds());
  std::tm local{};
  // If the local conversion fails, the day is taken in UTC instead.
  if (localtime_r(&seconds, &local) == nullptr) gmtime_r(&seconds, &local);
  char text[32];
  // tm_mon counts from 0 and tm_year from 1900, so a tm_mon of 2 and a tm_year of 100 print as 03
  // and 2000.
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900);
  return text;
}

wire::Line project_plain_line(std::string_view text) {
  return wire::Line{std::string(text), wire::Mark::None};
}

// A row per project of the archive or of the active list, in order, each
// opening its project; in the active list the selected one is marked and
// says "Текущий".
std::vector<types::Row> project_rows(const ProjectList& list, bool archive, Offers& offers) {
  std::vector<types::Row> rows;
  for (const p::ProjectSummary& summary : list.projects) {
    if (summary.archived != archive) continue;
    const bool current = !archive && list.selected == summary.project_id;
    types::Row row;
    row.title = summary.name.str();
    if (current) row.meta = "Текущий";
    row.mark = current ? types::RowMark::Selected : types::RowMark::None;
    row.icon = types::IconName::Project;
    // The action carries the whole summary and the version of this list. project_view can then
    // draw the project without another read, and its select intent names the version the user was
    // looking at.
    row.open =
        offers.offer(project_offer(ProjectAction{pa::OpenProject{current, list.version, summary}}));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

// The numeric value of the kind is the index, so the labels must stay in the order of the enum,
// and a new kind needs its own entry.
std::string_view record_kind_label(p::ProjectRecordKind kind) noexcept {
  return kRecordKindLabels[static_cast<std::size_t>(kind)];
}

NodeView project_list_view(const ProjectList& list, bool archive, std::optional<wire::Line> line,
                           Offers& offers) {
  NodeView view{.kind = NodeView::Kind::List,
                .name = std::string(archive ? kArchiveName : kProjectsName)};
  // The rows come before the line because the standing texts depend on whether any row was made.
  // list.projects cannot tell: with two projects, both archived, it is not empty, yet the active
  // list has no rows and must say kNoProjects.
  view.rows = project_rows(list, archive, offers);
  if (line) {
    view.line = std::move(*line);
  } else if (archive) {
    view.line = project_plain_line(view.rows.empty() ? kEmptyArchive : kSomeArchived);
  } else {
    view.line = project_plain_line(view.rows.empty() ? kNoProjects : kSomeProjects);
  }
  if (!archive) {
    view.actions.push_back(offers.action(project_offer(ProjectAction{pa::NewProject{list.version}}),
                                         "Новый проект", wire::Role::Primary));
    view.actions.push_back(
        offers.action(project_offer(ProjectAction{pa::List{true}}), "Архив", wire::Role::Quiet));
  }
  return view;
}

NodeView project_view(const pa::OpenProject& open, Offers& offers, const FreshId& fresh) {
  offers.clear();
  const p::ProjectSummary& summary = open.project;
  NodeView view{.kind = NodeView::Kind::Object, .name = summary.name.str()};
  view.facts = {wire::Fact{"Создан", project_creation_day(summary.created_at)},
                wire::Fact{"Состояние", summary.archived ? "В архиве" : "В работе"}};
  // An archived project offers nothing but its return: sections, export and renaming appear only
  // once it is active again.
  if (summary.archived) {
    // The id is taken while the screen is drawn, not when the button is pressed, so every use of
    // this one offer carries the same intent id.
    view.actions.push_back(offers.action(
        project_offer(ProjectAction{
            pa::RunOperation{p::Intent{p::RestoreProjectIntent{fresh(), summary.project_id}}}}),
        "Вернуть", wire::Role::Primary));
    return view;
  }
  const auto section = [&](const char* title, pa::Section which) {
    types::Row row;
    row.title = title;
    row.open = offers.offer(project_offer(
        ProjectAction{pa::OpenSection{summary.project_id, summary.name.str(), which}}));
    return row;
  };
  view.rows.push_back(section("Задачи", pa::Section::Tasks));
  view.rows.push_back(section("Записи", pa::Section::Records));
  view.rows.push_back(section("Лента", pa::Section::Feed));
  types::Row exported;
  exported.title = "Экспортировать";
  exported.detail = "Файл со всем по проекту";
  exported.open = offers.offer(project_offer(ProjectAction{pa::Export{summary.project_id}}));
  view.rows.push_back(std::move(exported));
  // The current project gets no select button. For the others the intent holds the list version
  // that came with OpenProject, whereas archiving and restoring send only the project id.
  if (!open.current) {
    view.actions.push_back(offers.action(
        project_offer(ProjectAction{pa::RunOperation{
            p::Intent{p::SelectProjectIntent{fresh(), open.version, summary.project_id}}}}),
        "Сделать текущим", wire::Role::Primary));
  }
  view.actions.push_back(offers.action(project_offer(ProjectAction{pa::Rename{summary}}),
                                       "Переименовать", wire::Role::Quiet));
  view.actions.push_back(offers.action(project_offer(ProjectAction{pa::RunOperation{p::Intent{
                                           p::ArchiveProjectIntent{fresh(), summary.project_id}}}}),
                                       "В архив", wire::Role::Quiet));
  return view;
}

std::vector<types::Row> project_record_rows(std::span<const p::ProjectRecordProjection> records,
                                            std::string_view project_name, Offers& offers) {
  std::vector<types::Row> rows;
  for (const p::ProjectRecordProjection& record : records) {
    types::Row row;
    row.title = record.title.str();
    // A resolved record shows its state in place of its kind, so the kind is visible only while
    // the record is open.
    row.detail = record.state == p::ProjectRecordState::Resolved
                     ? std::string("Выполнено")
                     : std::string(record_kind_label(record.kind));
    if (record.due_at) row.meta = projects::presentation::date(*record.due_at);
    row.open = offers.offer(
        project_offer(ProjectAction{pa::OpenRecord{record, std::string(project_name)}}));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Unlike project_record_view this leaves earlier offers in place, so a caller that wants only this
// screen's offers has to clear them first.
NodeView project_records_view(const contracts::Uuid& project_id, std::string_view project_name,
                              std::span<const p::ProjectRecordProjection> records, Offers& offers) {
  NodeView view{
      .kind = NodeView::Kind::List, .caption = std::string(project_name), .name = "Записи"};
  view.line =
      project_plain_line(records.empty() ? "Записей пока нет: этапы, риски, решения, участники."
                                         : "Этапы, риски, решения и остальное по проекту.");
  view.rows = project_record_rows(records, project_name, offers);
  view.actions.push_back(offers.action(
      project_offer(ProjectAction{pa::AddRecord{project_id, std::string(project_name)}}),
      "Добавить запись", wire::Role::Primary));
  return view;
}

NodeView project_record_view(const pa::OpenRecord& open, Offers& offers, const FreshId& fresh) {
  offers.clear();
  const p::ProjectRecordProjection& record = open.record;
  NodeView view{.kind = NodeView::Kind::Object,
                .caption = std::string(record_kind_label(record.kind)),
                .name = record.title.str()};
  // A resolved record ends here without a button, so it cannot be resolved again from its own
  // screen.
  if (record.state == p::ProjectRecordState::Resolved) {
    view.line = wire::Line{"Выполнено", wire::Mark::Done};
    return view;
  }
  // The project id and name travel beside the intent, which itself names only the record.
  view.actions.push_back(
      offers.action(project_offer(ProjectAction{pa::ResolveRecord{
                        p::Intent{p::ResolveProjectRecordIntent{fresh(), record.record_id}},
                        record.project_id, open.project_name}}),
                    "Отметить выполненной", wire::Role::Primary));
  return view;
}

NodeView record_kind_choice_view(const pa::AddRecord& add, Offers& offers) {
  offers.clear();
  NodeView view{.kind = NodeView::Kind::List, .name = "Добавить запись"};
  view.line = project_plain_line("Какую запись добавить?");
  // The row index is cast straight to a kind, so record_kind_rows must list its rows in the order
  // of the enum, as record_kind_label expects of its labels.
  view.rows = record_kind_rows([&](std::size_t kind) {
    return offers.offer(project_offer(ProjectAction{pa::RecordForm{
        add.project_id, add.project_name, static_cast<p::ProjectRecordKind>(kind)}}));
  });
  return view;
}

// An empty optional equals neither value compared here, so a missing outcome gets the same unknown
// line as ReceiptOutcome::Unknown.
wire::Line project_outcome_line(std::optional<contracts::ReceiptOutcome> outcome) {
  if (outcome == contracts::ReceiptOutcome::Succeeded) {
    return wire::Line{std::string(kDone), wire::Mark::Done};
  }
  if (outcome == contracts::ReceiptOutcome::Failed) {
    return wire::Line{std::string(kFailed), wire::Mark::Failed};
  }
  return wire::Line{std::string(kUnknown), wire::Mark::Unknown};
}

NodeView project_export_outcome(std::optional<contracts::ReceiptOutcome> outcome,
                                const std::optional<std::string>& path) {
  NodeView view{.kind = NodeView::Kind::Ack};
  view.line = project_outcome_line(outcome);
  // Only the text is replaced, the Done mark stays. A success without a path keeps the plain kDone
  // text, and a path that comes with any other outcome is not shown.
  if (outcome == contracts::ReceiptOutcome::Succeeded && path) {
    view.line.text = std::string(kExported) + " " + *path;
  }
  return view;
}

std::string ProjectForm::field() const {
  return "project.name." + std::to_string(counter);
}

// Takes text only for the latest drawing of an open form: once the counter has gone from 4 to 5,
// input for "project.name.4" is refused and the value stays as it was.
bool fill_project_name(ProjectForm& form, std::string_view field, std::string value) {
  if (!form.open || field != form.field()) return false;
  form.value = std::move(value);
  return true;
}

NodeView show_project_form(ProjectForm& form, std::optional<std::string_view> error,
                           Offers& offers) {
  // Raise the counter before field() is called below, so that the new field gets the new id. The
  // value is left alone, which lets a refused form come back with the user's text and the error in
  // place of the prompt.
  ++form.counter;
  form.open = true;
  offers.clear();
  const std::string label = form.record_target ? "Запись" : "Название";
  const std::string prompt = form.record_target
                                 ? std::string(record_kind_label(form.record_target->kind))
                                 : std::string("Как назвать проект?");
  NodeView view{.kind = NodeView::Kind::Setup, .name = label};
  view.line =
      error ? wire::Line{std::string(*error), wire::Mark::Failed} : project_plain_line(prompt);
  view.body = types::Body{
      std::vector<types::Field>{types::Field{.id = *types::FieldId::try_from(form.field()),
                                             .label = label,
                                             .value = form.value,
                                             .placeholder = "",
                                             .secret = false,
                                             .multiline = false}}};
  view.actions.push_back(offers.action(project_offer(ProjectAction{pa::SaveForm{}}), "Сохранить",
                                       wire::Role::Primary));
  return view;
}

// Checks the text first and closes the form only when it hands back an intent. A refusal leaves
// the form open for correction, and a second save after success finds it closed and gets
// ProjectFormStale. The trimmed text is written back, so a refused form is shown again without the
// outer spaces.
ProjectFormSave save_project_form(ProjectForm& form, const FreshId& fresh) {
  if (!form.open) return ProjectFormStale{};
  form.value = std::string(base::unicode::trim(form.value));
  // The targets are tried in a fixed order: record, rename, then creation. If more than one is
  // set, the earlier one decides.
  if (form.record_target) {
    auto title = projects::check_record_title(form.value);
    if (!title) return ProjectFormRefused{kTitleInvalid};
    form.open = false;
    return ProjectFormRun{p::Intent{p::CreateProjectRecordIntent{
                              fresh(), form.record_target->project_id, form.record_target->kind,
                              std::move(*title), std::nullopt}},
                          true};
  }
  auto name = p::ProjectName::try_new(form.value);
  if (!name) return ProjectFormRefused{kNameInvalid};
  if (form.rename_target) {
    form.open = false;
    return ProjectFormRun{
        p::Intent{p::RenameProjectIntent{fresh(), form.rename_target->project_id, *name}}, false};
  }
  // Creating a project needs the list version the form was opened with; with no target and no
  // version there is nothing to run, and the save counts as stale.
  if (form.expected_version) {
    form.open = false;
    return ProjectFormRun{p::Intent{p::CreateProjectIntent{fresh(), *form.expected_version, *name}},
                          false};
  }
  return ProjectFormStale{};
}

}  // namespace kova::session
