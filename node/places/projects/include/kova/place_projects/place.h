// The projects as a place of the node: the active list and the archive,
// one project's screen, its tasks and records, the project form (a new
// project, a new name, a new record), the operations run through the engine
// and the export, each read or run by "kova-scene-host".
//
//   register_place(place_projects::module());   // once, by the composition root
//
// It answers the palette's "Проекты" and the project screens' buttons; the
// desk's "open linked project" reaches it as the same project action.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kova/node_host/place.h"
#include "kova/place_projects/project_jobs.h"
#include "kova/session/left_editor.h"
#include "kova/session/project_actions.h"
#include "kova/session/project_screens.h"

namespace kova::place_projects {

// The place's name.
inline constexpr std::string_view kPlaceName = "projects";

// "Back" from the project form: the form is dropped and the projects shown.
struct CancelProjectForm {
  friend bool operator==(const CancelProjectForm&, const CancelProjectForm&) = default;
};

class ProjectsPlace final : public node_host::Place {
 public:
  explicit ProjectsPlace(node_host::PlaceContext& node) : node_(node) {}

  [[nodiscard]] std::string_view name() const noexcept override { return kPlaceName; }
  [[nodiscard]] node_host::PlaceRoutes routes() const override;

  node_host::Answer act(const session::SessionAction& action) override;
  node_host::Answer understood(std::string_view text, const intake::Understood& phrase) override;
  node_host::Answer open(const session::PaletteEntry& entry) override;
  [[nodiscard]] std::optional<node_host::FillRank> open_form() const noexcept override;
  bool fill_draft(std::string_view field, const std::string& value) override;
  void close_editors() override;

  // Starts the list job of the active projects or of the archive, the
  // list to be shown with `line` when given; "busy" at 16 pending jobs.
  [[nodiscard]] node_host::Answer list_projects(bool archive, std::optional<wire::Line> line);
  [[nodiscard]] node_host::Answer handle_project_action(session::ProjectAction action);
  [[nodiscard]] const session::ProjectForm& project_form() const noexcept { return project_form_; }

 private:
  // Hands `job` to "kova-scene-host"; its result becomes `reply`'s screen.
  node_host::Answer start_project_job(ProjectJob job, ProjectReply reply);
  void apply_project_result(const ProjectReply& reply, const ProjectResult& result);
  // An operation with its "Сохраняю…" screen, a section, the form.
  node_host::Answer run_project_operation(contracts::projects::Intent intent, ProjectReply reply);
  node_host::Answer open_project_section(const contracts::Uuid& project_id,
                                         std::string project_name,
                                         session::project_action::Section section);
  // Shows `form`, or the form left on the same object with its text and
  // field name when `error` is none.
  node_host::Answer show_project_form(session::ProjectForm form,
                                      std::optional<std::string_view> error);
  // Says where the project called `name` stands; it is looked up in any
  // letter case.
  node_host::Answer tell_project_status(std::string name);

  node_host::PlaceContext& node_;
  // The project form.
  session::ProjectForm project_form_;
  // The last field number given to a form: a form shown fresh gets the next
  // one, so it never meets the field of a form left and taken up again.
  std::uint32_t form_counter_ = 0;
  // The form another screen took the place of, by what it edits (a new
  // project, a project's name, a new record of a project).
  session::LeftEditor<session::ProjectForm, session::ProjectForm> left_form_;
};

// The place's module value.
[[nodiscard]] const node_host::PlaceModule& module() noexcept;

}  // namespace kova::place_projects
