// Request bindings of the eight project capabilities.
//
// Every digest below was computed by tools/c1a_bindings.py with Python's
// hashlib over the framed field lists, independently of this code.
#include <gtest/gtest.h>

#include <string>

#include "contract_test_values.h"
#include "kova/contracts/projects.h"

namespace kova::contracts::projects {
namespace {

using test_values::at;
using test_values::uuid;

// Pins the request binding of each project plan to a known digest and shows which plan fields have
// no influence on it. Plans are filled from fixed ids, texts and times by one template, wrapped in
// the general plan type and reduced to hex. A second test alters single fields of a copied plan to
// show what the digest ignores and how finely it sees the planned time.
ProjectName name(std::string text) {
  return *ProjectName::try_new(std::move(text));
}
RecordTitle record_title(std::string text) {
  return *RecordTitle::try_new(std::move(text));
}
// Takes the bytes of the text as they stand, so a change of one letter is a change of exactly one
// payload byte.
ExportPayload payload(std::string_view text) {
  return *ExportPayload::try_new(std::vector<std::uint8_t>(text.begin(), text.end()));
}

const Uuid kIntent = uuid("01234567-89ab-cdef-0123-456789abcdef");
const Uuid kProject = uuid("7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12");
const Uuid kRecord = uuid("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");
const Timestamp kPlanned = at("2025-03-01T09:30:00.120Z");
const Timestamp kDue = at("2025-03-01T18:00:00Z");

// Operation and plan identifiers are fresh for every plan: no project
// binding reads them.
template <class P>
P plan(Capability capability, auto... own) {
  // The plans share four leading and three trailing fields, and the pack fills the gap between
  // them in declaration order. Callers write std::uint64_t{4} because the pack deduces its types:
  // a plain 4 would arrive as an int variable, which braces refuse to narrow to an unsigned field.
  return P{Uuid::new_v4(),
           Uuid::new_v4(),
           kIntent,
           capability,
           own...,
           RiskClass::LocalReversible,
           ConfirmationRequirement::NotRequired,
           kPlanned};
}

std::string binding_of(const auto& p) {
  return Plan{p}.request_binding().to_hex();
}

// Built from the same project, intent and time as the plans, so the path inside the export plan is
// consistent with its other fields.
ExportFilePath export_path() {
  return *ExportFilePath::try_from_parts(kProject, kIntent, kPlanned);
}

TEST(ProjectBinding, GoldenDigests) {
  struct Case {
    const char* name;
    std::string binding;
    std::string golden;
  };
  const Case cases[] = {
      // committedVersion is not bound.
      {"create",
       binding_of(plan<CreateProjectPlan>(Capability::ProjectCreate, kProject, std::uint64_t{4},
                                          std::uint64_t{99}, name("Alpha"))),
       "abb08aceeb9e5e70f315e3f9b076ab85b8105814d76005b5c874a62aefd42ab8"},
      {"select",
       binding_of(plan<SelectProjectPlan>(Capability::ProjectSelect, kProject, std::uint64_t{4},
                                          std::uint64_t{5})),
       "f8e183612d0705c6a6a2d48e28405760afb1a55f65be5c08ab2c5fd7352a712f"},
      {"record create with a due time",
       binding_of(plan<CreateProjectRecordPlan>(
           Capability::ProjectRecordCreate, kProject, kRecord, ProjectRecordKind::Risk,
           record_title("Vendor delay"), std::optional<Timestamp>(kDue))),
       "8797ea75c69f807d13e26c46db44f3db7ce6d8ba8b93370b5a60ce034d69c2ef"},
      // Absent value as the empty text.
      {"record create without a due time",
       binding_of(plan<CreateProjectRecordPlan>(
           Capability::ProjectRecordCreate, kProject, kRecord, ProjectRecordKind::Dependency,
           record_title("Vendor delay"), std::optional<Timestamp>())),
       "9e7d3a4db493f13b41d2cae7cce1436035b6c1ee75142075e46de1352d210df2"},
      {"record resolve",
       binding_of(plan<ResolveProjectRecordPlan>(Capability::ProjectRecordResolve, kRecord)),
       "8ea20f3c94fe9c43461a1880f3618e4dbefad5fdc09702fa96dac5f61e99c0ca"},
      {"rename",
       binding_of(plan<RenameProjectPlan>(Capability::ProjectRename, kProject, name("Бета"))),
       "154c8b6b870fac138dd764e8bb9b7bec88b55b295acb7f284858c5018ba6c559"},
      {"archive", binding_of(plan<ArchiveProjectPlan>(Capability::ProjectArchive, kProject)),
       "a5f8781c81434bba504b15d64d5ce4381c8b20d69041fab755b2d6c1188344b8"},
      {"restore", binding_of(plan<RestoreProjectPlan>(Capability::ProjectRestore, kProject)),
       "826679e6212058f72ad15b7d5db508825c2bf3ea3dc12446134c3f68182efb27"},
      {"export",
       binding_of(plan<ExportProjectPlan>(Capability::ProjectExport, kProject, export_path(),
                                          payload(R"({"name":"Alpha"})"))),
       "e012607d14c3472335b36882513566a4dc9697dd469929470cd5ecf1be6e5f0b"},
      // The same path with one payload byte changed: only the digest is
      // bound, and it changes.
      {"export, one payload byte changed",
       binding_of(plan<ExportProjectPlan>(Capability::ProjectExport, kProject, export_path(),
                                          payload(R"({"name":"Alphb"})"))),
       "17a66c5770cce6d4234da3f9c8f0aae07c0afcb6d556e23e10396b793ddfd396"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.binding, c.golden) << c.name;
  // The name takes the first eight digits of the project id, then the planned UTC time to the
  // second, so 09:30:00.120 becomes 093000, and then eight digits found in the intent id.
  EXPECT_EQ(export_path().str(), "exports/project-7d3e8f10-20250301-093000-89abcdef.json");
}

TEST(ProjectBinding, PlannedTimeIsBoundInTheMillisecondForm) {
  ArchiveProjectPlan a = plan<ArchiveProjectPlan>(Capability::ProjectArchive, kProject);
  // A copy keeps the random operation and plan ids equal, so the comparisons below turn on the
  // fields changed here.
  ArchiveProjectPlan b = a;
  b.planned_at = at("2025-03-01T09:30:00.1209Z");  // truncated to .120
  // Risk and confirmation change together with the time, and the binding still has to stay equal,
  // so neither of them is bound.
  b.risk = RiskClass::ExternalIrreversible;
  b.confirmation = ConfirmationRequirement::Required;
  EXPECT_EQ(binding_of(a), binding_of(b));
  // One millisecond more is enough: .120 against .121 differs, while .1209 did not.
  b.planned_at = at("2025-03-01T09:30:00.121Z");
  EXPECT_NE(binding_of(a), binding_of(b));
}

}  // namespace
}  // namespace kova::contracts::projects
