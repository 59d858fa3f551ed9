// The project screens: the list of projects or of the archive, a project,
// its records, one record, the choice of a new record's kind, the form that
// names a project or titles a record, and the lines that tell how an
// operation or an export ended. The screens show what a job's result or an
// offered action carries; they never read the store.
//
//   wire::NodeView list = project_list_view(result, false, std::nullopt, offers, fresh);
//   ProjectForm form{.expected_version = result.version};
//   wire::NodeView named = show_project_form(form, std::nullopt, offers);   // "project.name.1"
//   auto saved = save_project_form(form, fresh);   // an intent to run, or the form again
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/contracts/operation.h"
#include "kova/contracts/projects.h"
#include "kova/session/offers.h"
#include "kova/session/project_actions.h"
#include "kova/wire/view.h"

namespace kova::session {

namespace p = kova::contracts::projects;

// A fresh intent identifier for each operation a screen offers.
using FreshId = std::function<contracts::Uuid()>;

inline constexpr std::string_view kProjectsName = "Проекты";
inline constexpr std::string_view kArchiveName = "Архив проектов";
inline constexpr std::string_view kNoProjects = "Проектов пока нет. Создайте первый.";
inline constexpr std::string_view kSomeProjects = "Ваши проекты. Текущий отмечен.";
inline constexpr std::string_view kEmptyArchive = "В архиве пусто.";
inline constexpr std::string_view kSomeArchived = "Проекты в архиве. Любой можно вернуть.";
inline constexpr std::string_view kReadFailed = "Проекты прочитать не удалось.";
inline constexpr std::string_view kSaving = "Сохраняю…";
inline constexpr std::string_view kDone = "Готово.";
inline constexpr std::string_view kFailed = "Не получилось. Проверьте и попробуйте снова.";
inline constexpr std::string_view kUnknown = "Не знаю, сохранилось ли. Сам повторять не буду.";
inline constexpr std::string_view kExported = "Сохранил экспорт:";
inline constexpr std::string_view kTooLarge =
    "Проект слишком большой для экспорта. Ничего не записал.";
inline constexpr std::string_view kNameInvalid = "Нужно название до 120 знаков.";
inline constexpr std::string_view kTitleInvalid = "Нужен текст записи.";

// The label of a record kind ("Этап", "Риск", ...).
[[nodiscard]] std::string_view record_kind_label(p::ProjectRecordKind kind) noexcept;

// What the list job gives: the projects, the portfolio's selection and its
// version (the expected version of a selection or a creation).
struct ProjectList {
  std::vector<p::ProjectSummary> projects;
  std::optional<contracts::Uuid> selected;
  std::uint64_t version = 0;
  friend bool operator==(const ProjectList&, const ProjectList&) = default;
};

// The list screen: the projects whose archived flag is `archive`, the
// current one marked (active list only), each opening its screen.
[[nodiscard]] wire::NodeView project_list_view(const ProjectList& list, bool archive,
                                               std::optional<wire::Line> line, Offers& offers);

// A project's screen; `current` when it is the selected project.
[[nodiscard]] wire::NodeView project_view(const project_action::OpenProject& open, Offers& offers,
                                          const FreshId& fresh);

// The records section of a project.
[[nodiscard]] std::vector<types::Row> project_record_rows(
    std::span<const p::ProjectRecordProjection> records, std::string_view project_name,
    Offers& offers);
[[nodiscard]] wire::NodeView project_records_view(
    const contracts::Uuid& project_id, std::string_view project_name,
    std::span<const p::ProjectRecordProjection> records, Offers& offers);
// One record; an open one offers its resolution.
[[nodiscard]] wire::NodeView project_record_view(const project_action::OpenRecord& open,
                                                 Offers& offers, const FreshId& fresh);
// The six kinds of a new record.
[[nodiscard]] wire::NodeView record_kind_choice_view(const project_action::AddRecord& add,
                                                     Offers& offers);

// The line of an operation's outcome ("Готово.", ...); a status still
// awaiting confirmation counts as unknown.
[[nodiscard]] wire::Line project_outcome_line(std::optional<contracts::ReceiptOutcome> outcome);
// The export's outcome screen; `path` is the exported file's, when the
// projection names one.
[[nodiscard]] wire::NodeView project_export_outcome(
    std::optional<contracts::ReceiptOutcome> outcome, const std::optional<std::string>& path);

// The node's project text editor, one at a time: a new project's name
// (with the expected portfolio version), a new name, or a new record's
// title. Its one field is "project.name." + counter; the counter rises
// each time the form is shown and is never reset.
struct ProjectForm {
  struct RecordTarget {
    std::string project_name;
    contracts::Uuid project_id;
    p::ProjectRecordKind kind = p::ProjectRecordKind::Milestone;
    friend bool operator==(const RecordTarget&, const RecordTarget&) = default;
  };
  std::optional<std::uint64_t> expected_version{};
  std::string value{};
  std::optional<p::ProjectSummary> rename_target{};
  std::optional<RecordTarget> record_target{};
  std::uint32_t counter = 0;
  bool open = false;

  // The field of the form as last shown.
  [[nodiscard]] std::string field() const;
  friend bool operator==(const ProjectForm&, const ProjectForm&) = default;
};

// Replaces the form's value when the form is open and `field` is exactly
// its field: true. A field of an older showing is refused: false, and the
// value goes to no other form.
bool fill_project_name(ProjectForm& form, std::string_view field, std::string value);

// Shows the form: the counter raised, the form open, the offers cleared;
// its line is `error` (mark "failed") or the prompt.
[[nodiscard]] wire::NodeView show_project_form(ProjectForm& form,
                                               std::optional<std::string_view> error,
                                               Offers& offers);

// What saving the form asks for.
struct ProjectFormStale {};
// Show the form again with this line; the trimmed text is kept.
struct ProjectFormRefused {
  std::string_view line;
};
// Run this operation; the form is closed. `record` is set for a record.
struct ProjectFormRun {
  p::Intent intent;
  bool record = false;
};
using ProjectFormSave = std::variant<ProjectFormStale, ProjectFormRefused, ProjectFormRun>;

// Saves the form: "stale" when it is not open or names nothing to do; the
// text trimmed and checked by the record title or the project name rule.
[[nodiscard]] ProjectFormSave save_project_form(ProjectForm& form, const FreshId& fresh);

}  // namespace kova::session
