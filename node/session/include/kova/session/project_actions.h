// The actions the project screens offer, kept with the offer and carried
// out by the node when the app acts on it.
//
//   SessionAction open = action::Project{project_action::List{.archive = true}};
#pragma once

#include <cstdint>
#include <string>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/projects.h"

namespace kova::session {

namespace project_action {

namespace p = kova::contracts::projects;

// A project section the project screen opens.
enum class Section : std::uint8_t { Tasks, Records, Feed };

// Start the list job of the active projects or of the archive.
struct List {
  bool archive = false;
  friend bool operator==(const List&, const List&) = default;
};
// Show a project's screen.
struct OpenProject {
  bool current = false;
  std::uint64_t version = 0;
  p::ProjectSummary project;
  friend bool operator==(const OpenProject&, const OpenProject&) = default;
};
// Show the form of a new project at portfolio version `version`.
struct NewProject {
  std::uint64_t version = 0;
  friend bool operator==(const NewProject&, const NewProject&) = default;
};
// Show the form with the project's name.
struct Rename {
  p::ProjectSummary project;
  friend bool operator==(const Rename&, const Rename&) = default;
};
// Validate the open form and run what it asks.
struct SaveForm {
  friend bool operator==(const SaveForm&, const SaveForm&) = default;
};
// Run a prepared operation (select, archive or restore, with its fresh
// intent).
struct RunOperation {
  p::Intent intent;
  friend bool operator==(const RunOperation&, const RunOperation&) = default;
};
struct OpenSection {
  contracts::Uuid project_id;
  std::string project_name;
  Section section = Section::Tasks;
  friend bool operator==(const OpenSection&, const OpenSection&) = default;
};
struct OpenRecord {
  p::ProjectRecordProjection record;
  std::string project_name;
  friend bool operator==(const OpenRecord&, const OpenRecord&) = default;
};
struct ResolveRecord {
  p::Intent intent;  // the prepared resolution
  contracts::Uuid project_id;
  std::string project_name;
  friend bool operator==(const ResolveRecord&, const ResolveRecord&) = default;
};
// Show the choice of a new record's kind.
struct AddRecord {
  contracts::Uuid project_id;
  std::string project_name;
  friend bool operator==(const AddRecord&, const AddRecord&) = default;
};
// Show the form of a new record of `kind`.
struct RecordForm {
  contracts::Uuid project_id;
  std::string project_name;
  p::ProjectRecordKind kind = p::ProjectRecordKind::Milestone;
  friend bool operator==(const RecordForm&, const RecordForm&) = default;
};
struct Export {
  contracts::Uuid project_id;
  friend bool operator==(const Export&, const Export&) = default;
};

}  // namespace project_action

KOVA_COMPILED_VARIANT(ProjectActionKind, project_action::List, project_action::OpenProject,
                      project_action::NewProject, project_action::Rename, project_action::SaveForm,
                      project_action::RunOperation, project_action::OpenSection,
                      project_action::OpenRecord, project_action::ResolveRecord,
                      project_action::AddRecord, project_action::RecordForm,
                      project_action::Export);

struct ProjectAction {
  ProjectActionKind v;
  friend bool operator==(const ProjectAction&, const ProjectAction&) = default;
};

}  // namespace kova::session
