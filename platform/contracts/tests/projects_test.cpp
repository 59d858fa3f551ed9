// The project contracts: validation of names, titles, payloads and export
// paths, the bounded lists, and the matching rules as tables.
#include "kova/contracts/projects.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "callable_ref.h"
#include "contract_test_values.h"
#include "kova/contracts/validation.h"

namespace kova::contracts::projects {
namespace projects_test {

using test_values::at;
using test_values::repeat;
using test_values::uuid;

// The largest committed version the matching tables accept: 4 -> 5 and 2^53-2 -> 2^53-1 match,
// while 2^53-1 -> 2^53 does not, although it is also a step of one.
constexpr std::uint64_t kMaxSafe = 9007199254740991ULL;  // 2^53 - 1

// The text must already satisfy the name rules, because the result of try_new is dereferenced
// without a check. Rejected texts are tested through try_new itself.
ProjectName name(std::string text) {
  return *ProjectName::try_new(std::move(text));
}
RecordTitle record_title(std::string text) {
  return *RecordTitle::try_new(std::move(text));
}

// The digits of this id supply the last group of the export path, 89abcdef, in
// ExportPathFromParts.
const Uuid kIntent = uuid("01234567-89ab-cdef-0123-456789abcdef");
// The first eight digits, 7d3e8f10, form the project group of the export paths below. Changing
// this id means changing those path literals and kPath too.
const Uuid kProject = uuid("7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12");
const Uuid kOtherProject = uuid("00000000-0000-4000-8000-0000000000aa");
const Uuid kRecord = uuid("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");
const Uuid kOtherRecord = uuid("00000000-0000-4000-8000-0000000000bb");
// The observation time carried by the evidence fixtures. Creation, selection and resolution times
// have to equal it for their effects to match, so kEarlier serves as the wrong time in the failing
// cases.
const Timestamp kObserved = at("2025-03-01T09:30:00.120Z");
const Timestamp kEarlier = at("2025-02-01T08:00:00Z");
const Timestamp kDue = at("2025-03-15T00:00:00Z");

// ---------------------------------------------------------------- validation

TEST(ProjectValidation, NameAndRecordTitleRules) {
  struct Case {
    const char* name;
    std::string text;
    std::string outcome;  // "ok", or the code's last part
  };
  // The rows also fix which error wins when several apply. Length is judged first, so 121 blanks
  // are too_long and not empty; blank text comes next, so three spaces are empty and not
  // not_canonical. Length counts characters, not bytes: 120 Cyrillic letters pass with 240 bytes.
  // The U+0007 literal is split in two because a hex escape takes every hex digit that follows,
  // and the B and e of Beta would be read as part of it.
  const Case cases[] = {
      {"a plain name", "Alpha", "ok"},
      {"120 characters", repeat("a", 120), "ok"},
      {"120 Cyrillic letters (240 bytes)", repeat("ж", 120), "ok"},
      {"two blanks between words", "Alpha  Beta", "ok"},
      {"121 characters", repeat("a", 121), "too_long"},
      {"121 Cyrillic letters", repeat("ж", 121), "too_long"},
      {"121 blanks", repeat(" ", 121), "too_long"},
      {"121 characters ending in a space", repeat("a", 120) + " ", "too_long"},
      {"empty", "", "empty"},
      {"three spaces", "   ", "empty"},
      {"one tab", "\t", "empty"},
      {"leading space", " Alpha", "not_canonical"},
      {"10 characters ending in a space", "Alpha Beta ", "not_canonical"},
      {"tab inside", "Alpha\tBeta", "not_canonical"},
      {"line feed inside", "Alpha\nBeta", "not_canonical"},
      {"U+0007 inside",
       "Alpha\x07"
       "Beta",
       "not_canonical"},
      {"U+0085 inside (a C1 control)", "Alpha\u0085Beta", "not_canonical"},
  };
  for (const Case& c : cases) {
    const auto n = ProjectName::try_new(c.text);
    // Both outcomes are turned into text, so one comparison covers acceptance and the exact error
    // code, and a failure prints the code received. For three spaces the expected text is
    // project.name.empty here and project.record.title.empty below.
    EXPECT_EQ(n ? std::string("ok") : display(n.error()),
              c.outcome == "ok" ? "ok" : "project.name." + c.outcome)
        << c.name;
    const auto t = RecordTitle::try_new(c.text);
    EXPECT_EQ(t ? std::string("ok") : display(t.error()),
              c.outcome == "ok" ? "ok" : "project.record.title." + c.outcome)
        << c.name;
    // An accepted name is kept as given, not normalised: "Alpha  Beta" still has both blanks.
    if (n) {
      EXPECT_EQ(n->str(), c.text) << c.name;
    }
  }
}

TEST(ProjectValidation, ExportPayload) {
  // The limit of 262144 bytes (256 * 1024) is inclusive. The 0xff filling is not valid UTF-8, so a
  // payload is accepted as raw bytes and need not be text.
  EXPECT_TRUE(ExportPayload::try_new(std::vector<std::uint8_t>(262144, 0xff)));
  const auto over = ExportPayload::try_new(std::vector<std::uint8_t>(262145, 0));
  // This has to be an ASSERT, since error() may be read only when there is no value; an EXPECT
  // would go on to the next line after a failure.
  ASSERT_FALSE(over);
  EXPECT_EQ(display(over.error()), "project.export.payload_too_large");

  // A default-constructed payload holds no bytes, and its digest is the SHA-256 of empty input in
  // lower-case hex. The export matching test relies on the same value for its empty payload.
  EXPECT_EQ(ExportPayload().sha256_hex(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string text = R"({"name":"Alpha"})";
  const auto payload = ExportPayload::try_new(std::vector<std::uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(payload->sha256_hex(),
            "460b2eecaf49e47467660d7973f70e4f1f8d75e63a6a01d7de4d2912e555d568");
}

TEST(ProjectValidation, ExportPathFromParts) {
  struct Case {
    const char* name;
    Timestamp planned;
    // An empty optional means that try_from_parts must refuse the time.
    std::optional<std::string> path;
  };
  // A path joins the first eight digits of the project id, the UTC date and time to the second,
  // and eight digits taken from the intent id. The date has room for four year digits, so both
  // ends are probed: 253402300800 is 10000-01-01T00:00:00Z, one second after the last year that
  // fits, and -62167219201 is one second before 0000-01-01T00:00:00Z.
  const Case cases[] = {
      {"whole second", at("2025-03-01T09:30:00Z"),
       "exports/project-7d3e8f10-20250301-093000-89abcdef.json"},
      {"the fraction is dropped", at("2025-03-01T09:30:00.999999999Z"),
       "exports/project-7d3e8f10-20250301-093000-89abcdef.json"},
      {"year 0001", at("0001-01-01T00:00:00Z"),
       "exports/project-7d3e8f10-00010101-000000-89abcdef.json"},
      {"year 9999", at("9999-12-31T23:59:59Z"),
       "exports/project-7d3e8f10-99991231-235959-89abcdef.json"},
      {"a five-digit year", *Timestamp::from_parts(253402300800, 0), std::nullopt},
      {"a year before 0000", *Timestamp::from_parts(-62167219201, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto path = ExportFilePath::try_from_parts(kProject, kIntent, c.planned);
    // Both sides are optional strings, so a refused time and a wrong path fail through the same
    // comparison.
    EXPECT_EQ(path ? std::optional<std::string>(path->str()) : std::nullopt, c.path) << c.name;
    if (path) {
      // The length is fixed because every group has a fixed width: 16 for "exports/project-", then
      // 8 + 1 + 8 + 1 + 6 + 1 + 8 for the groups and their hyphens, and 5 for ".json", which makes
      // 54.
      EXPECT_EQ(path->str().size(), 54u) << c.name;
    }
  }
}

TEST(ProjectValidation, ExportPathGrammar) {
  struct Case {
    std::string text;
    bool canonical;
  };
  // The grammar checks shape and not meaning: a date of 00000000 is accepted although no such
  // month or day exists. The id groups take lower-case hex digits and the date and time groups
  // decimal digits, so 7D3E8F10, 7d3e8f1g and 2025030a are refused. Widths are exact, which rules
  // out a five-digit year, and the whole text must match, which rules out a trailing space.
  const Case cases[] = {
      {"exports/project-7d3e8f10-20250301-093000-89abcdef.json", true},
      {"exports/project-00000000-00000000-000000-00000000.json", true},
      {"exports/project-7D3E8F10-20250301-093000-89abcdef.json", false},
      {"exports/project-7d3e8f10-20250301-093000-89ABCDEF.json", false},
      {"exports/project-7d3e8f10-120250301-093000-89abcdef.json", false},
      {"exports/project-7d3e8f10-2025030-093000-89abcdef.json", false},
      {"exports/project-7d3e8f10-20250301-093000-89abcdef.jso", false},
      {"exports/project-7d3e8f10-20250301-093000-89abcdef.json ", false},
      {"export/project-7d3e8f10-20250301-093000-89abcdef.json", false},
      {"exports/project-7d3e8f1g-20250301-093000-89abcdef.json", false},
      {"exports/project-7d3e8f10-2025030a-093000-89abcdef.json", false},
      {"exports/project-7d3e8f10_20250301-093000-89abcdef.json", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const auto path = ExportFilePath::try_new(c.text);
    EXPECT_EQ(path.has_value(), c.canonical) << c.text;
    if (!path) {
      EXPECT_EQ(display(path.error()), "project.export.path_not_canonical") << c.text;
    }
  }
}

TEST(ProjectValidation, BoundedLists) {
  // One valid record is copied to fill the lists below, so they repeat a single record id. The
  // bound is on the number of entries, and duplicates are accepted.
  const ProjectRecordProjection record{kRecord,
                                       kProject,
                                       ProjectRecordKind::Risk,
                                       record_title("Vendor delay"),
                                       std::nullopt,
                                       ProjectRecordState::Open,
                                       kObserved,
                                       std::nullopt};
  // The parentheses matter: std::vector(100, record) makes 100 copies, whereas braces around two
  // integers, as in the int lists below, would make a list of two elements.
  EXPECT_TRUE(ProjectRecords::try_new(std::vector(100, record)));
  EXPECT_FALSE(ProjectRecords::try_new(std::vector(101, record)));
  EXPECT_EQ(ProjectRecords::try_new(std::vector(100, record))->size(), 100u);
  // The entry type is a template parameter and the bound of 30 does not depend on it, so plain
  // integers are enough to test the limit.
  EXPECT_TRUE(ProjectActivityEntries<int>::try_new(std::vector(30, 1)));
  EXPECT_FALSE(ProjectActivityEntries<int>::try_new(std::vector(31, 1)));
  const ProjectSummary summary{kProject, name("Alpha"), kObserved, false};
  EXPECT_TRUE(ProjectSummaries::try_new(std::vector(50, summary)));
  EXPECT_FALSE(ProjectSummaries::try_new(std::vector(51, summary)));
  // The task id borrows an unrelated fixture id, since only the number of tasks matters here. The
  // fields are positional, so a change to the order in TaskProjection has to be repeated in this
  // list.
  const day::TaskProjection task{TaskId(kOtherProject),
                                 *CivilDate::from_ymd(2025, 3, 1),
                                 *day::TaskTitle::try_new("Buy milk"),
                                 std::nullopt,
                                 day::TaskState::Open,
                                 0,
                                 kObserved,
                                 kObserved,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 kProject,
                                 std::nullopt};
  EXPECT_TRUE(ProjectTasks::try_new(std::vector(50, task)));
  EXPECT_FALSE(ProjectTasks::try_new(std::vector(51, task)));
  // An empty list is valid; there is an upper bound but no lower one.
  EXPECT_TRUE(ProjectTasks::try_new({}));
}

// ---------------------------------------------------------------- fixtures

const Uuid kEv = uuid("e0000000-0000-4000-8000-000000000001");
// Together with kEv above and kEf below, these ids open each evidence fixture in the order
// evidence, operation, effect. The effects in the matching tables are built without them, so they
// play no part in those results; the accessor test at the end reads them back.
const Uuid kOp = uuid("0b000000-0000-4000-8000-000000000001");
const Uuid kEf = uuid("ef000000-0000-4000-8000-000000000001");

// Created at kObserved and not archived, so the unchanged fixture satisfies creation, rename and
// restore evidence. Archive evidence needs the flag set by its caller.
ProjectSummary summary(bool archived = false) {
  return ProjectSummary{kProject, name("Alpha"), kObserved, archived};
}
// The default version 5 agrees with the committed version of the 4 -> 5 effects, so those cases
// need no change to the selection.
ProjectSelectionProjection selection(std::uint64_t version = 5) {
  return ProjectSelectionProjection{kProject, version, kObserved};
}

// Builds the evidence types that share one layout: created, renamed, archived and restored. E has
// to be named by the caller, because it cannot be deduced from a lambda. The shape changes the
// concrete evidence before it is wrapped in Evidence, so a case can start from matching data and
// spoil a single field.
template <class E>
Evidence carrying_project(test_support::CallableRef<void(E&)> shape = {}) {
  E e{kEv, kOp, kEf, kObserved, summary(), selection()};
  if (shape) shape(e);
  return Evidence{e};
}
Evidence selected(test_support::CallableRef<void(ProjectSelectedEvidence&)> shape = {}) {
  ProjectSelectedEvidence e{kEv, kOp, kEf, kObserved, selection()};
  if (shape) shape(e);
  return Evidence{e};
}
// An open record with a due time and no resolution time, created at kObserved. Creation evidence
// requires exactly that state; record_resolved starts from it and changes three fields.
ProjectRecordProjection open_record() {
  return ProjectRecordProjection{kRecord,
                                 kProject,
                                 ProjectRecordKind::Risk,
                                 record_title("Vendor delay"),
                                 kDue,
                                 ProjectRecordState::Open,
                                 kObserved,
                                 std::nullopt};
}
Evidence record_created(test_support::CallableRef<void(ProjectRecordProjection&)> shape = {}) {
  ProjectRecordProjection r = open_record();
  if (shape) shape(r);
  return Evidence{ProjectRecordCreatedEvidence{kEv, kOp, kEf, kObserved, r}};
}
// The record is created at kEarlier and resolved at kObserved, so a match shows that the
// resolution time, and not the creation time, is compared with the observation time. The shape
// runs last and can therefore undo any of the three assignments.
Evidence record_resolved(test_support::CallableRef<void(ProjectRecordProjection&)> shape = {}) {
  ProjectRecordProjection r = open_record();
  r.created_at = kEarlier;
  r.state = ProjectRecordState::Resolved;
  r.resolved_at = kObserved;
  if (shape) shape(r);
  return Evidence{ProjectRecordResolvedEvidence{kEv, kOp, kEf, kObserved, r}};
}

// Copies the bytes of the text without a terminator. The text must stay within the payload limit,
// as the result is dereferenced unchecked.
ExportPayload payload(std::string_view text) {
  return *ExportPayload::try_new(std::vector<std::uint8_t>(text.begin(), text.end()));
}
// The same path that the parts kProject, kIntent and kObserved give: the .120 fraction is dropped,
// leaving 093000. kOtherPath is one second later and equally canonical, so a mismatch with it
// comes from the comparison and not from validation.
const ExportFilePath kPath =
    *ExportFilePath::try_new("exports/project-7d3e8f10-20250301-093000-89abcdef.json");
const ExportFilePath kOtherPath =
    *ExportFilePath::try_new("exports/project-7d3e8f10-20250301-093001-89abcdef.json");

// Size and digest are computed from the payload instead of being written out, so the default
// evidence agrees with an effect built from the same JSON text.
Evidence exported(test_support::CallableRef<void(ProjectExportedEvidence&)> shape = {}) {
  const ExportPayload p = payload(R"({"name":"Alpha"})");
  ProjectExportedEvidence e{kEv, kOp, kEf, kObserved, kProject, kPath, p.size(), p.sha256_hex()};
  if (shape) shape(e);
  return Evidence{e};
}

struct MatchCase {
  const char* name;
  Effect effect;
  Evidence evidence;
  bool expected;
};

// EXPECT lets the loop continue after a mismatch, so one run reports all failing rows by name.
void expect_matches(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    EXPECT_EQ(c.effect.matches_evidence(c.evidence), c.expected) << c.name;
  }
}

// ---------------------------------------------------------------- effects

TEST(ProjectMatching, CreateAndSelectWithPortfolioVersions) {
  const auto create = [](std::uint64_t expected, std::uint64_t committed) {
    return Effect{CreateProjectEffect{kProject, expected, committed, name("Alpha")}};
  };
  const auto select = [](std::uint64_t expected, std::uint64_t committed) {
    return Effect{SelectProjectEffect{kProject, expected, committed}};
  };
  // Sets the version in the evidence independently of the effect, so a row can make the two
  // disagree: create(4, 5) against version 6 must fail.
  const auto created_at_version = [](std::uint64_t version) {
    return carrying_project<ProjectCreatedEvidence>(
        [=](auto& e) { e.selection.version = version; });
  };
  const auto selected_at_version = [](std::uint64_t version) {
    return selected([=](auto& e) { e.selection.version = version; });
  };
  // Three version rules are separated here. The evidence must show the committed version,
  // committed must be expected + 1, and committed must not exceed 2^53-1. In create(4, 6) with
  // version 6 only the second is broken, and in 2^53-1 -> 2^53 only the third. Evidence of the
  // wrong type fails even when its fields agree, as with renamed evidence for a create. The
  // archived flag does not affect a create.
  expect_matches({
      {"create 4 -> 5", create(4, 5), created_at_version(5), true},
      {"create 2^53-2 -> 2^53-1", create(kMaxSafe - 1, kMaxSafe), created_at_version(kMaxSafe),
       true},
      {"create 2^53-1 -> 2^53", create(kMaxSafe, kMaxSafe + 1), created_at_version(kMaxSafe + 1),
       false},
      {"create 2^53-1 -> 2^53-1", create(kMaxSafe, kMaxSafe), created_at_version(kMaxSafe), false},
      {"create: committed is not the selection's version", create(4, 5), created_at_version(6),
       false},
      {"create: committed is not expected + 1", create(4, 6), created_at_version(6), false},
      {"create: another project created", create(4, 5),
       carrying_project<ProjectCreatedEvidence>(
           [](auto& e) { e.project.project_id = kOtherProject; }),
       false},
      {"create: another project selected", create(4, 5),
       carrying_project<ProjectCreatedEvidence>(
           [](auto& e) { e.selection.project_id = kOtherProject; }),
       false},
      {"create: another name", create(4, 5),
       carrying_project<ProjectCreatedEvidence>([](auto& e) { e.project.name = name("Beta"); }),
       false},
      {"create: createdAt not observedAt", create(4, 5),
       carrying_project<ProjectCreatedEvidence>([](auto& e) { e.project.created_at = kEarlier; }),
       false},
      {"create: selectedAt not observedAt", create(4, 5),
       carrying_project<ProjectCreatedEvidence>(
           [](auto& e) { e.selection.selected_at = kEarlier; }),
       false},
      {"create: archived is not examined", create(4, 5),
       carrying_project<ProjectCreatedEvidence>([](auto& e) { e.project.archived = true; }), true},
      {"create: renamed evidence of the same shape", create(4, 5),
       carrying_project<ProjectRenamedEvidence>(), false},
      {"select 4 -> 5", select(4, 5), selected_at_version(5), true},
      {"select 2^53-2 -> 2^53-1", select(kMaxSafe - 1, kMaxSafe), selected_at_version(kMaxSafe),
       true},
      {"select 2^53-1 -> 2^53", select(kMaxSafe, kMaxSafe + 1), selected_at_version(kMaxSafe + 1),
       false},
      {"select: another project", select(4, 5),
       selected([](auto& e) { e.selection.project_id = kOtherProject; }), false},
      {"select: selectedAt not observedAt", select(4, 5),
       selected([](auto& e) { e.selection.selected_at = kEarlier; }), false},
      {"select: creation evidence", select(4, 5), created_at_version(5), false},
  });
}

TEST(ProjectMatching, Records) {
  const Effect create{CreateProjectRecordEffect{kRecord, kProject, ProjectRecordKind::Risk,
                                                record_title("Vendor delay"), kDue}};
  // Without a due time the evidence must show none either. An absent value is a requirement here,
  // not a wildcard, so the default record with kDue fails against this effect.
  const Effect create_no_due{CreateProjectRecordEffect{kRecord, kProject, ProjectRecordKind::Risk,
                                                       record_title("Vendor delay"), std::nullopt}};
  // The effect names nothing but the record, so the match rests on the record id, the Resolved
  // state and a resolution time equal to the observation time.
  const Effect resolve{ResolveProjectRecordEffect{kRecord}};
  // State and resolution time are spoiled one at a time: a created record that is Resolved without
  // a time fails, and so does an Open one that has a time. Each field must therefore be checked by
  // itself.
  expect_matches({
      {"created open as asked", create, record_created(), true},
      {"another record", create, record_created([](auto& r) { r.record_id = kOtherRecord; }),
       false},
      {"another project", create, record_created([](auto& r) { r.project_id = kOtherProject; }),
       false},
      {"another kind", create,
       record_created([](auto& r) { r.kind = ProjectRecordKind::Decision; }), false},
      {"another title", create,
       record_created([](auto& r) { r.title = record_title("Vendor late"); }), false},
      {"due time lost", create, record_created([](auto& r) { r.due_at.reset(); }), false},
      {"no due asked, none shown", create_no_due, record_created([](auto& r) { r.due_at.reset(); }),
       true},
      {"no due asked, one shown", create_no_due, record_created(), false},
      {"created resolved", create,
       record_created([](auto& r) { r.state = ProjectRecordState::Resolved; }), false},
      {"created with resolvedAt", create,
       record_created([](auto& r) { r.resolved_at = kObserved; }), false},
      {"createdAt not observedAt", create, record_created([](auto& r) { r.created_at = kEarlier; }),
       false},
      {"creation against resolution evidence", create, record_resolved(), false},
      {"resolved at observedAt", resolve, record_resolved(), true},
      {"resolved, another record", resolve,
       record_resolved([](auto& r) { r.record_id = kOtherRecord; }), false},
      {"still open", resolve, record_resolved([](auto& r) { r.state = ProjectRecordState::Open; }),
       false},
      {"resolved without resolvedAt", resolve,
       record_resolved([](auto& r) { r.resolved_at.reset(); }), false},
      {"resolvedAt another time", resolve,
       record_resolved([](auto& r) { r.resolved_at = kEarlier; }), false},
      {"resolution against creation evidence", resolve, record_created(), false},
  });
}

TEST(ProjectMatching, RenameArchiveRestore) {
  const Effect rename{RenameProjectEffect{kProject, name("Alpha")}};
  const Effect archive{ArchiveProjectEffect{kProject}};
  const Effect restore{RestoreProjectEffect{kProject}};
  // Archive and restore carry only the project id, so the evidence type and the archived flag
  // decide the rest: the flag must be true after an archive and false after a restore. A rename
  // also compares the name.
  expect_matches({
      {"renamed", rename, carrying_project<ProjectRenamedEvidence>(), true},
      {"renamed to another name", rename,
       carrying_project<ProjectRenamedEvidence>([](auto& e) { e.project.name = name("Beta"); }),
       false},
      {"renamed another project", rename, carrying_project<ProjectRenamedEvidence>([](auto& e) {
         e.project.project_id = kOtherProject;
       }),
       false},
      {"rename against creation evidence", rename, carrying_project<ProjectCreatedEvidence>(),
       false},
      {"archived", archive,
       carrying_project<ProjectArchivedEvidence>([](auto& e) { e.project.archived = true; }), true},
      {"archive evidence, not archived", archive, carrying_project<ProjectArchivedEvidence>(),
       false},
      {"archived another project", archive, carrying_project<ProjectArchivedEvidence>([](auto& e) {
         // The flag is set as well, so that the wrong project id is the one reason left for the
         // mismatch.
         e.project.archived = true;
         e.project.project_id = kOtherProject;
       }),
       false},
      {"restored", restore, carrying_project<ProjectRestoredEvidence>(), true},
      {"restore evidence, still archived", restore,
       carrying_project<ProjectRestoredEvidence>([](auto& e) { e.project.archived = true; }),
       false},
      {"restore against archive evidence", restore, carrying_project<ProjectArchivedEvidence>(),
       false},
  });
}

TEST(ProjectMatching, Export) {
  // The effect holds the payload itself, while the evidence holds just its length and digest, so
  // matching has to derive both from the payload. The text is 16 bytes long, and the row with one
  // byte more reports 17. "Alphb" keeps the length at 16, so that row fails on the digest alone.
  const Effect effect{ExportProjectEffect{kProject, kPath, payload(R"({"name":"Alpha"})")}};
  const Effect empty{ExportProjectEffect{kProject, kPath, ExportPayload()}};
  expect_matches({
      {"path, size and digest of the payload", effect, exported(), true},
      {"another project", effect, exported([](auto& e) { e.project_id = kOtherProject; }), false},
      {"another path", effect, exported([](auto& e) { e.path = kOtherPath; }), false},
      {"one byte more", effect, exported([](auto& e) { e.byte_len += 1; }), false},
      {"a digest in upper case", effect, exported([](auto& e) {
         // Digests are compared as exact text, and sha256_hex gives lower case, so the same digest
         // in capitals does not match. The cast to unsigned char is needed because toupper is
         // undefined for negative char values other than EOF.
         for (char& c : e.digest)
           c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }),
       false},
      {"the digest of another payload", effect,
       exported([](auto& e) { e.digest = payload(R"({"name":"Alphb"})").sha256_hex(); }), false},
      {"an empty payload", empty, exported([](auto& e) {
         // Length and digest have to change together, since the fixture describes a payload that
         // is not empty.
         e.byte_len = 0;
         e.digest = ExportPayload().sha256_hex();
       }),
       true},
      {"export against renamed evidence", effect, carrying_project<ProjectRenamedEvidence>(),
       false},
  });
}

// ---------------------------------------------------------------- projections

TEST(ProjectEvidence, MatchesProjection) {
  // Created, renamed, archived and restored evidence are all compared with this one projection
  // type, which pairs a project with the selection. Selected evidence does not match it, even
  // though the selection inside is equal.
  const ProjectCreatedProjection created{summary(), selection()};
  ProjectCreatedProjection other_selection = created;
  // The evidence fixture carries version 5, so this copy differs in the selection alone and shows
  // that the project by itself is not enough.
  other_selection.selection.version = 6;
  const ProjectExportProjection export_projection{
      kProject, std::string(kPath.str()), payload(R"({"name":"Alpha"})").size(),
      payload(R"({"name":"Alpha"})").sha256_hex(), kObserved};
  ProjectExportProjection exported_earlier = export_projection;
  exported_earlier.exported_at = kEarlier;
  ProjectExportProjection upper_path = export_projection;
  // The projection keeps its path as plain text, so it can hold a spelling that ExportFilePath
  // would refuse. The comparison is exact and does not fold case.
  upper_path.path = "exports/project-7D3E8F10-20250301-093000-89abcdef.json";
  struct Case {
    const char* name;
    Evidence evidence;
    Projection projection;
    bool expected;
  };
  const Case cases[] = {
      {"created: project and selection", carrying_project<ProjectCreatedEvidence>(),
       Projection{created}, true},
      {"renamed: same project and selection", carrying_project<ProjectRenamedEvidence>(),
       Projection{created}, true},
      {"renamed: another selection", carrying_project<ProjectRenamedEvidence>(),
       Projection{other_selection}, false},
      {"archived: not archived in the projection",
       carrying_project<ProjectArchivedEvidence>([](auto& e) { e.project.archived = true; }),
       Projection{created}, false},
      {"restored", carrying_project<ProjectRestoredEvidence>(), Projection{created}, true},
      {"created against a selection projection", carrying_project<ProjectCreatedEvidence>(),
       Projection{selection()}, false},
      {"selected", selected(), Projection{selection()}, true},
      {"selected, another version", selected(), Projection{selection(6)}, false},
      {"selected against a project projection", selected(), Projection{created}, false},
      {"record created", record_created(), Projection{open_record()}, true},
      {"record resolved against the open record", record_resolved(), Projection{open_record()},
       false},
      {"export", exported(), Projection{export_projection}, true},
      {"export, exportedAt not observedAt", exported(), Projection{exported_earlier}, false},
      {"export, another path text", exported(), Projection{upper_path}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.evidence.matches_projection(c.projection), c.expected) << c.name;
  }
}

TEST(ProjectEvidence, ObservedEntityAndContainment) {
  using V = decltype(ObservedEntity::v);
  // Entities are built by alternative index because the same id can stand for a project, a
  // selection or an export, and the id alone would not say which. ObservedEntity::kProject is such
  // an index, while the plain kProject is the fixture id.
  const ObservedEntity project{V(std::in_place_index<ObservedEntity::kProject>, kProject)};
  const ObservedEntity selection_entity{
      V(std::in_place_index<ObservedEntity::kProjectSelection>, kProject)};
  const ObservedEntity record{V(std::in_place_index<ObservedEntity::kProjectRecord>, kRecord)};
  const ObservedEntity export_entity{
      V(std::in_place_index<ObservedEntity::kProjectExport>, kProject)};
  EXPECT_EQ(carrying_project<ProjectCreatedEvidence>().observed_entity(), project);
  EXPECT_EQ(carrying_project<ProjectRenamedEvidence>().observed_entity(), project);
  EXPECT_EQ(carrying_project<ProjectArchivedEvidence>().observed_entity(), project);
  EXPECT_EQ(carrying_project<ProjectRestoredEvidence>().observed_entity(), project);
  EXPECT_EQ(selected().observed_entity(), selection_entity);
  EXPECT_EQ(record_created().observed_entity(), record);
  EXPECT_EQ(record_resolved().observed_entity(), record);
  EXPECT_EQ(exported().observed_entity(), export_entity);
  EXPECT_NE(project, selection_entity);  // the same id under another kind

  const Projection created{ProjectCreatedProjection{summary(), selection()}};
  const Projection selection_projection{selection()};
  const Projection record_projection{open_record()};
  const Projection export_projection{
      ProjectExportProjection{kProject, std::string(kPath.str()), 0, "", kObserved}};
  struct Case {
    const char* name;
    // Holds a reference, so the projections above must be named locals that outlive the table; a
    // temporary written in a row would not survive if it were bound through a constructor.
    const Projection& projection;
    ObservedEntity entity;
    bool expected;
  };
  // Containment needs both the kind and the id to agree. The created projection includes a
  // selection, yet it does not contain the selection entity, and a project id presented as a
  // record is not found in the record projection.
  const Case cases[] = {
      {"project in project", created, project, true},
      {"selection entity in project", created, selection_entity, false},
      {"another project", created, ObservedEntity{V(std::in_place_index<0>, kOtherProject)}, false},
      {"selection in selection", selection_projection, selection_entity, true},
      {"project in selection", selection_projection, project, false},
      {"record in record", record_projection, record, true},
      {"project id as record", record_projection,
       ObservedEntity{V(std::in_place_index<ObservedEntity::kProjectRecord>, kProject)}, false},
      {"export in export", export_projection, export_entity, true},
      {"project in export", export_projection, project, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.projection.contains_observed_entity(c.entity), c.expected) << c.name;
  }
}

TEST(ProjectEnvelopeAccessors, CapabilitiesOfTheEffects) {
  const Effect effects[] = {
      Effect{CreateProjectEffect{kProject, 0, 1, name("Alpha")}},
      Effect{SelectProjectEffect{kProject, 0, 1}},
      Effect{CreateProjectRecordEffect{kRecord, kProject, ProjectRecordKind::Risk,
                                       record_title("Vendor delay"), std::nullopt}},
      Effect{ResolveProjectRecordEffect{kRecord}},
      Effect{RenameProjectEffect{kProject, name("Alpha")}},
      Effect{ArchiveProjectEffect{kProject}},
      Effect{RestoreProjectEffect{kProject}},
      Effect{ExportProjectEffect{kProject, kPath, ExportPayload()}},
  };
  // Paired with effects by position, so a new effect needs its kind at the same index. The loop
  // takes its bound from effects; a shorter list here would be read past its end.
  constexpr std::string_view kKinds[] = {
      "projectCreate", "projectSelect",  "projectRecordCreate", "projectRecordResolve",
      "projectRename", "projectArchive", "projectRestore",      "projectExport"};
  for (std::size_t i = 0; i < std::size(effects); ++i) {
    EXPECT_EQ(kind(effects[i].capability()), kKinds[i]) << i;
  }
  // The ids and the time are read through the Evidence wrapper, without naming the concrete type
  // inside. The three ids are distinct, so accessors that mixed them up would fail.
  const Evidence e = exported();
  EXPECT_EQ(e.evidence_id(), kEv);
  EXPECT_EQ(e.operation_id(), kOp);
  EXPECT_EQ(e.effect_id(), kEf);
  EXPECT_EQ(e.observed_at(), kObserved);
}

}  // namespace projects_test
}  // namespace kova::contracts::projects
