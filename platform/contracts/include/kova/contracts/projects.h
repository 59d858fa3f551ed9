// Project contracts: the intents, plans, effects, evidence, projections and
// observed entities of the eight project capabilities, the bounded lists of
// the project reads, the export payload and its file path.
//
// The user's projects form a portfolio: one project is selected at a time,
// and every change of the selection raises the portfolio version by one
// (creating a project also selects it). A plan names the version it expects
// and the one it commits; evidence matches only when expected + 1 is the
// version the store reports, so an expected version of 2^53 - 1 matches
// nothing:
//
//   auto name = projects::ProjectName::try_new("Alpha");
//   if (!name) return display(name.error());   // "project.name.empty", ...
//   projects::Effect effect{projects::CreateProjectEffect{id, 4, 5, *name}};
//   bool proved = effect.matches_evidence(evidence);
//
// The matching rules are pure: they answer true or false and never fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"

namespace kova::contracts::projects {

// ---------------------------------------------------------------- validated values

// The refusals of the domain's values, one per dotted code.
enum class ValidationError : std::uint8_t {
  NameEmpty,                // "project.name.empty"
  NameNotCanonical,         // "project.name.not_canonical"
  NameTooLong,              // "project.name.too_long"
  RecordTitleEmpty,         // "project.record.title.empty"
  RecordTitleNotCanonical,  // "project.record.title.not_canonical"
  RecordTitleTooLong,       // "project.record.title.too_long"
  PayloadTooLarge,          // "project.export.payload_too_large"
  PathNotCanonical,         // "project.export.path_not_canonical"
};

[[nodiscard]] std::string_view validation_code(ValidationError error) noexcept;

inline constexpr std::uint32_t kNameMaxChars = 120;
inline constexpr std::size_t kExportPayloadMaxBytes = 262144;

// A project name: at most 120 characters (counted first, so 121 blanks are
// too long), not blank, no white space at either end, no control character.
KOVA_VALIDATED_TEXT(ProjectName, ValidationError);

// A record title: the project name rule with the "project.record.title."
// codes.
KOVA_VALIDATED_TEXT(RecordTitle, ValidationError);

// The bytes of an exported file: at most 262144 (written as a JSON array of
// numbers 0 to 255, one per byte). May be empty.
class ExportPayload {
 public:
  ExportPayload() noexcept = default;
  [[nodiscard]] static std::expected<ExportPayload, ValidationError> try_new(
      std::vector<std::uint8_t> bytes);

  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
  // The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
  [[nodiscard]] std::string sha256_hex() const;
  friend bool operator==(const ExportPayload&, const ExportPayload&) = default;

 private:
  explicit ExportPayload(std::vector<std::uint8_t> bytes) noexcept : bytes_(std::move(bytes)) {}
  std::vector<std::uint8_t> bytes_;
};

// The relative path of an exported file, exactly
//   "exports/project-" + 8 of [0-9a-f] + "-" + 8 digits + "-" + 6 digits +
//   "-" + 8 of [0-9a-f] + ".json"          (54 characters)
// e.g. "exports/project-7d3e8f10-20250301-093000-89abcdef.json".
class ExportFilePath {
 public:
  // Any other text is "project.export.path_not_canonical".
  [[nodiscard]] static std::expected<ExportFilePath, ValidationError> try_new(std::string text);
  // The path of an export of `project` asked by `intent` and planned at
  // `planned_at`: the first 8 characters of the project's canonical text,
  // the time in UTC as %Y%m%d-%H%M%S (the fraction dropped), the last 8
  // characters of the intent's. None when the result breaks the grammar (a
  // year not written with four digits).
  [[nodiscard]] static std::optional<ExportFilePath> try_from_parts(const Uuid& project,
                                                                    const Uuid& intent,
                                                                    Timestamp planned_at);

  [[nodiscard]] const std::string& str() const noexcept { return text_; }
  friend bool operator==(const ExportFilePath&, const ExportFilePath&) = default;

 private:
  explicit ExportFilePath(std::string text) noexcept : text_(std::move(text)) {}
  std::string text_;
};

enum class ProjectRecordKind : std::uint8_t {
  Milestone,    // "milestone"
  Risk,         // "risk"
  Decision,     // "decision"
  Stakeholder,  // "stakeholder"
  Workstream,   // "workstream"
  Dependency,   // "dependency"
};
enum class ProjectRecordState : std::uint8_t { Open, Resolved };  // "open", "resolved"

// The JSON and binding text of a record kind ("milestone", ...).
[[nodiscard]] std::string_view text(ProjectRecordKind kind) noexcept;

// ---------------------------------------------------------------- projections

struct ProjectSummary {
  Uuid project_id;
  ProjectName name;
  Timestamp created_at;
  bool archived = false;
  friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};

struct ProjectSelectionProjection {
  Uuid project_id;            // the selected project
  std::uint64_t version = 0;  // the portfolio version
  Timestamp selected_at;
  friend bool operator==(const ProjectSelectionProjection&,
                         const ProjectSelectionProjection&) = default;
};

struct ProjectCreatedProjection {
  ProjectSummary project;
  ProjectSelectionProjection selection;
  friend bool operator==(const ProjectCreatedProjection&,
                         const ProjectCreatedProjection&) = default;
};

struct ProjectRecordProjection {
  Uuid record_id;
  Uuid project_id;
  ProjectRecordKind kind = ProjectRecordKind::Milestone;
  RecordTitle title;
  std::optional<Timestamp> due_at;  // written null
  ProjectRecordState state = ProjectRecordState::Open;
  Timestamp created_at;
  std::optional<Timestamp> resolved_at;  // written null
  friend bool operator==(const ProjectRecordProjection&, const ProjectRecordProjection&) = default;
};

// The path here is plain text, without the export path check.
struct ProjectExportProjection {
  Uuid project_id;
  std::string path;
  std::uint64_t byte_len = 0;
  std::string digest;
  Timestamp exported_at;
  friend bool operator==(const ProjectExportProjection&, const ProjectExportProjection&) = default;
};

// The entity an evidence reports on; the identifier is a project's, or a
// record's for "projectRecord". Variants in the order of Projection.
struct ObservedEntity {
  enum Index : std::size_t { kProject, kProjectSelection, kProjectRecord, kProjectExport };

  std::variant<Uuid, Uuid, Uuid, Uuid> v;

  [[nodiscard]] const Uuid& id() const noexcept;
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

// "project", "projectSelection", "projectRecord", "projectExport".
struct Projection {
  KOVA_COMPILED_VARIANT(Kind, ProjectCreatedProjection, ProjectSelectionProjection,
                        ProjectRecordProjection, ProjectExportProjection);
  Kind v;

  // The entity's kind is the projection's, and its id the projection's
  // project, selected project, record or exported project.
  [[nodiscard]] bool contains_observed_entity(ObservedEntity entity) const;
  friend bool operator==(const Projection&, const Projection&) = default;
};

// ---------------------------------------------------------------- bounded lists

// A list of at most Limit elements.
template <class T, std::size_t Limit>
class BoundedList {
 public:
  static constexpr std::size_t kLimit = Limit;

  BoundedList() noexcept = default;
  // The list, or none when it holds more than Limit elements (it is then
  // released).
  [[nodiscard]] static std::optional<BoundedList> try_new(std::vector<T> items) {
    if (items.size() > Limit) return std::nullopt;
    return BoundedList(std::move(items));
  }

  [[nodiscard]] const std::vector<T>& items() const noexcept { return items_; }
  [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
  friend bool operator==(const BoundedList&, const BoundedList&) = default;

 private:
  explicit BoundedList(std::vector<T> items) noexcept : items_(std::move(items)) {}
  std::vector<T> items_;
};

using ProjectTasks = BoundedList<day::TaskProjection, 50>;
// The activity entries are built by the project store; only the bound is
// the contract's.
template <class Entry>
using ProjectActivityEntries = BoundedList<Entry, 30>;
using ProjectSummaries = BoundedList<ProjectSummary, 50>;
using ProjectRecords = BoundedList<ProjectRecordProjection, 100>;

// ---------------------------------------------------------------- intents

struct CreateProjectIntent {
  Uuid intent_id;
  std::uint64_t expected_version = 0;
  ProjectName name;
  friend bool operator==(const CreateProjectIntent&, const CreateProjectIntent&) = default;
};
struct SelectProjectIntent {
  Uuid intent_id;
  std::uint64_t expected_version = 0;
  Uuid project_id;
  friend bool operator==(const SelectProjectIntent&, const SelectProjectIntent&) = default;
};
struct CreateProjectRecordIntent {
  Uuid intent_id;
  Uuid project_id;
  ProjectRecordKind kind = ProjectRecordKind::Milestone;
  RecordTitle title;
  std::optional<Timestamp> due_at;  // written null
  friend bool operator==(const CreateProjectRecordIntent&,
                         const CreateProjectRecordIntent&) = default;
};
struct ResolveProjectRecordIntent {
  Uuid intent_id;
  Uuid record_id;
  friend bool operator==(const ResolveProjectRecordIntent&,
                         const ResolveProjectRecordIntent&) = default;
};
struct RenameProjectIntent {
  Uuid intent_id;
  Uuid project_id;
  ProjectName new_name;
  friend bool operator==(const RenameProjectIntent&, const RenameProjectIntent&) = default;
};
struct ArchiveProjectIntent {
  Uuid intent_id;
  Uuid project_id;
  friend bool operator==(const ArchiveProjectIntent&, const ArchiveProjectIntent&) = default;
};
struct RestoreProjectIntent {
  Uuid intent_id;
  Uuid project_id;
  friend bool operator==(const RestoreProjectIntent&, const RestoreProjectIntent&) = default;
};
struct ExportProjectIntent {
  Uuid intent_id;
  Uuid project_id;
  ExportPayload payload;
  friend bool operator==(const ExportProjectIntent&, const ExportProjectIntent&) = default;
};

// Variants in capability order: create, select, record create, record
// resolve, rename, archive, restore, export; the plans, effects and evidence
// follow it.
struct Intent {
  KOVA_COMPILED_VARIANT(Kind, CreateProjectIntent, SelectProjectIntent, CreateProjectRecordIntent,
                        ResolveProjectRecordIntent, RenameProjectIntent, ArchiveProjectIntent,
                        RestoreProjectIntent, ExportProjectIntent);
  Kind v;

  [[nodiscard]] const Uuid& intent_id() const noexcept;
  friend bool operator==(const Intent&, const Intent&) = default;
};

// ---------------------------------------------------------------- plans

// Every plan begins with operation_id, plan_id, intent_id, capability and
// ends with risk, confirmation, planned_at.
KOVA_CONTRACT_PLAN_OF(CreateProjectPlan, Capability::ProjectCreate, RiskClass::LocalReversible,
                      ConfirmationRequirement::NotRequired, Uuid project_id;
                      std::uint64_t expected_version = 0; std::uint64_t committed_version = 0;
                      ProjectName name;);
KOVA_CONTRACT_PLAN_OF(SelectProjectPlan, Capability::ProjectSelect, RiskClass::LocalReversible,
                      ConfirmationRequirement::NotRequired, Uuid project_id;
                      std::uint64_t expected_version = 0; std::uint64_t committed_version = 0;);
KOVA_CONTRACT_PLAN_OF(CreateProjectRecordPlan, Capability::ProjectRecordCreate,
                      RiskClass::LocalReversible, ConfirmationRequirement::NotRequired,
                      Uuid project_id;
                      Uuid record_id; ProjectRecordKind kind = ProjectRecordKind::Milestone;
                      RecordTitle title; std::optional<Timestamp> due_at;);
KOVA_CONTRACT_PLAN_OF(ResolveProjectRecordPlan, Capability::ProjectRecordResolve,
                      RiskClass::LocalReversible, ConfirmationRequirement::NotRequired,
                      Uuid record_id;);
KOVA_CONTRACT_PLAN_OF(RenameProjectPlan, Capability::ProjectRename, RiskClass::LocalReversible,
                      ConfirmationRequirement::NotRequired, Uuid project_id;
                      ProjectName new_name;);
KOVA_CONTRACT_PLAN_OF(ArchiveProjectPlan, Capability::ProjectArchive, RiskClass::LocalReversible,
                      ConfirmationRequirement::NotRequired, Uuid project_id;);
KOVA_CONTRACT_PLAN_OF(RestoreProjectPlan, Capability::ProjectRestore, RiskClass::LocalReversible,
                      ConfirmationRequirement::NotRequired, Uuid project_id;);
KOVA_CONTRACT_PLAN_OF(ExportProjectPlan, Capability::ProjectExport, RiskClass::LocalReversible,
                      ConfirmationRequirement::NotRequired, Uuid project_id;
                      ExportFilePath path; ExportPayload payload;);

struct Plan {
  KOVA_COMPILED_VARIANT(Kind, CreateProjectPlan, SelectProjectPlan, CreateProjectRecordPlan,
                        ResolveProjectRecordPlan, RenameProjectPlan, ArchiveProjectPlan,
                        RestoreProjectPlan, ExportProjectPlan);
  Kind v;

  [[nodiscard]] const Uuid& operation_id() const noexcept;
  [[nodiscard]] const Uuid& plan_id() const noexcept;
  [[nodiscard]] const Uuid& intent_id() const noexcept;
  [[nodiscard]] Capability capability() const noexcept;
  [[nodiscard]] RiskClass risk() const noexcept;
  [[nodiscard]] ConfirmationRequirement confirmation() const noexcept;
  [[nodiscard]] Timestamp planned_at() const noexcept;

  // The request binding: the capability's identifier, the
  // intent, the plan's decisive members and the planned time, times in the
  // millisecond form; an export binds its payload's digest, not the payload.
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// ---------------------------------------------------------------- effects

struct CreateProjectEffect {
  Uuid project_id;
  std::uint64_t expected_version = 0;
  std::uint64_t committed_version = 0;
  ProjectName name;
  friend bool operator==(const CreateProjectEffect&, const CreateProjectEffect&) = default;
};
struct SelectProjectEffect {
  Uuid project_id;
  std::uint64_t expected_version = 0;
  std::uint64_t committed_version = 0;
  friend bool operator==(const SelectProjectEffect&, const SelectProjectEffect&) = default;
};
struct CreateProjectRecordEffect {
  Uuid record_id;
  Uuid project_id;
  ProjectRecordKind kind = ProjectRecordKind::Milestone;
  RecordTitle title;
  std::optional<Timestamp> due_at;
  friend bool operator==(const CreateProjectRecordEffect&,
                         const CreateProjectRecordEffect&) = default;
};
struct ResolveProjectRecordEffect {
  Uuid record_id;
  friend bool operator==(const ResolveProjectRecordEffect&,
                         const ResolveProjectRecordEffect&) = default;
};
struct RenameProjectEffect {
  Uuid project_id;
  ProjectName new_name;
  friend bool operator==(const RenameProjectEffect&, const RenameProjectEffect&) = default;
};
struct ArchiveProjectEffect {
  Uuid project_id;
  friend bool operator==(const ArchiveProjectEffect&, const ArchiveProjectEffect&) = default;
};
struct RestoreProjectEffect {
  Uuid project_id;
  friend bool operator==(const RestoreProjectEffect&, const RestoreProjectEffect&) = default;
};
struct ExportProjectEffect {
  Uuid project_id;
  ExportFilePath path;
  ExportPayload payload;
  friend bool operator==(const ExportProjectEffect&, const ExportProjectEffect&) = default;
};

struct Evidence;

struct Effect {
  KOVA_COMPILED_VARIANT(Kind, CreateProjectEffect, SelectProjectEffect, CreateProjectRecordEffect,
                        ResolveProjectRecordEffect, RenameProjectEffect, ArchiveProjectEffect,
                        RestoreProjectEffect, ExportProjectEffect);
  Kind v;

  // The capability whose kind the effect bears.
  [[nodiscard]] Capability capability() const noexcept;
  // Whether the evidence, of this effect's own variant, proves it.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const;
  friend bool operator==(const Effect&, const Effect&) = default;
};

// ---------------------------------------------------------------- evidence

// The project and the portfolio selection after the operation.
KOVA_CONTRACT_EVIDENCE(ProjectCreatedEvidence, ProjectSummary project;
                       ProjectSelectionProjection selection;);
KOVA_CONTRACT_EVIDENCE(ProjectSelectedEvidence, ProjectSelectionProjection selection;);
KOVA_CONTRACT_EVIDENCE(ProjectRecordCreatedEvidence, ProjectRecordProjection record;);
KOVA_CONTRACT_EVIDENCE(ProjectRecordResolvedEvidence, ProjectRecordProjection record;);
KOVA_CONTRACT_EVIDENCE(ProjectRenamedEvidence, ProjectSummary project;
                       ProjectSelectionProjection selection;);
KOVA_CONTRACT_EVIDENCE(ProjectArchivedEvidence, ProjectSummary project;
                       ProjectSelectionProjection selection;);
KOVA_CONTRACT_EVIDENCE(ProjectRestoredEvidence, ProjectSummary project;
                       ProjectSelectionProjection selection;);
KOVA_CONTRACT_EVIDENCE(ProjectExportedEvidence, Uuid project_id; ExportFilePath path;
                       std::uint64_t byte_len = 0; std::string digest;);

struct Evidence {
  KOVA_COMPILED_VARIANT(Kind, ProjectCreatedEvidence, ProjectSelectedEvidence,
                        ProjectRecordCreatedEvidence, ProjectRecordResolvedEvidence,
                        ProjectRenamedEvidence, ProjectArchivedEvidence, ProjectRestoredEvidence,
                        ProjectExportedEvidence);
  Kind v;

  [[nodiscard]] const Uuid& evidence_id() const noexcept;
  [[nodiscard]] const Uuid& operation_id() const noexcept;
  [[nodiscard]] const Uuid& effect_id() const noexcept;
  [[nodiscard]] Timestamp observed_at() const noexcept;

  // Whether the projection shows the state this evidence reports.
  [[nodiscard]] bool matches_projection(const Projection& projection) const;
  // The project, selection, record or export reported on.
  [[nodiscard]] ObservedEntity observed_entity() const;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

}  // namespace kova::contracts::projects
