// JSON forms of the project contracts: every type written to its exact text
// and read back on the three input paths, then the refusals that the
// readers give for these records.
#include <gtest/gtest.h>

#include <string>

#include "contract_test_values.h"
#include "kova/contracts/json/projects.h"
#include "record_json_checks.h"

namespace kova::contracts::projects {
namespace projects_json_test {

using test_values::at;
using test_values::uuid;

using json_test::expect_refusals;
using json_test::expect_round_trip;
using json_test::expect_tagged_round_trip;
using json_test::Path;
using json_test::path_name;
using json_test::read;

// Compares project records, their envelopes and enums with exact JSON text, and checks what
// reading gives back: an equal value or a precise refusal. Expected texts are patterns whose
// placeholders a local fill function replaces with shared ids, a path and nested records. The
// matching values come from small factories over the same constants, so both must change together.
// Round trips come first, then tables of reader, input and outcome, where a leading "= " means
// accepted and written back as that text. Some rows name input paths, because key order and
// messages differ between them.
ProjectName name(std::string text) {
  return *ProjectName::try_new(std::move(text));
}
RecordTitle record_title(std::string text) {
  return *RecordTitle::try_new(std::move(text));
}
// Copies by the length of the view and not up to a zero byte, which the effect test relies on when
// it passes the two bytes 0 and 255.
ExportPayload payload(std::string_view text) {
  return *ExportPayload::try_new(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Ids are kept as text because the same spelling goes into the JSON patterns through fill and into
// the values through uuid(). They have to stay in lower case with hyphens, since the readers
// refuse any other spelling.
constexpr std::string_view kIntent = "01234567-89ab-cdef-0123-456789abcdef";
constexpr std::string_view kProject = "7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12";
constexpr std::string_view kRecord = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";
constexpr std::string_view kOperation = "0b000000-0000-4000-8000-000000000001";
constexpr std::string_view kPlan = "9a000000-0000-4000-8000-000000000001";
constexpr std::string_view kEvidenceId = "e0000000-0000-4000-8000-000000000001";
constexpr std::string_view kEffectId = "ef000000-0000-4000-8000-000000000001";
// Agrees with the other constants, having the first eight digits of kProject and the time of kAt
// as 20250301-093000. The tests take it as ready text, though, and derive nothing from it.
constexpr std::string_view kPathText = "exports/project-7d3e8f10-20250301-093000-89abcdef.json";
// The two times cover both written forms: .120 comes back with its three digits, while kDue, a
// whole second, is written without a fraction.
const Timestamp kAt = at("2025-03-01T09:30:00.120Z");
const Timestamp kDue = at("2025-03-15T00:00:00Z");

// Replaces {I} {P} {R} {OP} {PL} {EV} {EF} {PATH} {SUMMARY} {SELECTION} {RECORD}.
std::string fill(std::string pattern) {
  // The three nested records come first in the list because their own texts contain {P} and {R},
  // which the later entries then replace. Listed after the ids, they would leave placeholders in
  // the result. Ordinary JSON braces are not touched, and text that is already filled can be
  // passed through again unchanged.
  return json_test::fill(
      std::move(pattern),
      {{"{SUMMARY}", R"({"projectId":"{P}","name":"Alpha","createdAt":"2025-03-01T09:30:00.120Z",)"
                     R"("archived":false})"},
       {"{SELECTION}",
        R"({"projectId":"{P}","version":5,"selectedAt":"2025-03-01T09:30:00.120Z"})"},
       {"{RECORD}", R"({"recordId":"{R}","projectId":"{P}","kind":"risk",)"
                    R"("title":"Vendor delay","dueAt":"2025-03-15T00:00:00Z","state":"open",)"
                    R"("createdAt":"2025-03-01T09:30:00.120Z","resolvedAt":null})"},
       {"{I}", std::string(kIntent)},
       {"{P}", std::string(kProject)},
       {"{R}", std::string(kRecord)},
       {"{OP}", std::string(kOperation)},
       {"{PL}", std::string(kPlan)},
       {"{EV}", std::string(kEvidenceId)},
       {"{EF}", std::string(kEffectId)},
       {"{PATH}", std::string(kPathText)}});
}

// The value behind {SUMMARY}. A change to a field here needs the same change in that pattern, and
// the other way round.
ProjectSummary summary() {
  return ProjectSummary{uuid(kProject), name("Alpha"), kAt, false};
}
// The value behind {SELECTION}; its version 5 is also the committed version used by the plan and
// effect texts.
ProjectSelectionProjection selection() {
  return ProjectSelectionProjection{uuid(kProject), 5, kAt};
}
ProjectRecordProjection record() {
  // Record id and project id are both Uuid, so swapping them would still compile and would show up
  // only as a difference from {RECORD}.
  return ProjectRecordProjection{uuid(kRecord),
                                 uuid(kProject),
                                 ProjectRecordKind::Risk,
                                 record_title("Vendor delay"),
                                 kDue,
                                 ProjectRecordState::Open,
                                 kAt,
                                 std::nullopt};
}
ExportFilePath path() {
  return *ExportFilePath::try_new(std::string(kPathText));
}

// ---------------------------------------------------------------- round trips

TEST(ProjectJson, ProjectionsRoundTrip) {
  // Listed in the order of the enum's values, because the loop turns the array index into the enum
  // with a cast. A kind inserted in the middle of the enum shifts every later name.
  const char* kinds[] = {"milestone",   "risk",       "decision",
                         "stakeholder", "workstream", "dependency"};
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    expect_round_trip(static_cast<ProjectRecordKind>(i), "\"" + std::string(kinds[i]) + "\"",
                      kinds[i]);
  }
  expect_round_trip(ProjectRecordState::Open, R"("open")", "open");
  expect_round_trip(ProjectRecordState::Resolved, R"("resolved")", "resolved");
  expect_round_trip(summary(), fill("{SUMMARY}"), "summary");
  expect_round_trip(ProjectSummary{uuid(kProject), name("Бета \"β\""), kAt, true},
                    fill(R"({"projectId":"{P}","name":"Бета \"β\"",)"
                         R"("createdAt":"2025-03-01T09:30:00.120Z","archived":true})"),
                    "archived summary");
  expect_round_trip(selection(), fill("{SELECTION}"), "selection");
  expect_round_trip(record(), fill("{RECORD}"), "record");
  // Starts from the open record and changes just the three fields that matter. An absent due time
  // is written as null, not left out, and half a second given as .5 is written with three digits
  // as .500.
  ProjectRecordProjection resolved = record();
  resolved.due_at.reset();
  resolved.state = ProjectRecordState::Resolved;
  resolved.resolved_at = at("2025-03-02T00:00:00.5Z");
  expect_round_trip(resolved,
                    fill(R"({"recordId":"{R}","projectId":"{P}","kind":"risk",)"
                         R"("title":"Vendor delay","dueAt":null,"state":"resolved",)"
                         R"("createdAt":"2025-03-01T09:30:00.120Z",)"
                         R"("resolvedAt":"2025-03-02T00:00:00.500Z"})"),
                    "resolved record");
  // The projection stores path and digest as plain text and the length as a full 64-bit number, so
  // a digest of "not checked" and the largest unsigned value have to survive. The evidence differs
  // in part: there the path is checked on reading.
  const ProjectExportProjection exported{uuid(kProject), std::string(kPathText),
                                         18446744073709551615ULL, "not checked", kAt};
  expect_round_trip(exported,
                    fill(R"({"projectId":"{P}","path":"{PATH}","byteLen":18446744073709551615,)"
                         R"("digest":"not checked","exportedAt":"2025-03-01T09:30:00.120Z"})"),
                    "export projection");

  // From here on the same values are wrapped in an envelope of kind and payload. The payload has
  // to be the bare text tested above, with nothing added to it.
  expect_tagged_round_trip(Projection{ProjectCreatedProjection{summary(), selection()}},
                           fill(R"({"kind":"project","payload":{"project":{SUMMARY},)"
                                R"("selection":{SELECTION}}})"),
                           "project projection");
  expect_tagged_round_trip(Projection{selection()},
                           fill(R"({"kind":"projectSelection","payload":{SELECTION}})"),
                           "selection projection");
  expect_tagged_round_trip(Projection{record()},
                           fill(R"({"kind":"projectRecord","payload":{RECORD}})"),
                           "record projection");
  expect_tagged_round_trip(
      Projection{exported},
      fill(R"({"kind":"projectExport","payload":{"projectId":"{P}",)"
           R"("path":"{PATH}","byteLen":18446744073709551615,)"
           R"("digest":"not checked","exportedAt":"2025-03-01T09:30:00.120Z"}})"),
      "export projection envelope");

  using V = decltype(ObservedEntity::v);
  // Holds the names in the order of the variant's alternatives. The entities are then built by
  // alternative index, so the position in either array and the index in the variant are one
  // number.
  const char* entity_kinds[] = {"project", "projectSelection", "projectRecord", "projectExport"};
  const ObservedEntity entities[] = {
      ObservedEntity{V(std::in_place_index<0>, uuid(kProject))},
      ObservedEntity{V(std::in_place_index<1>, uuid(kProject))},
      ObservedEntity{V(std::in_place_index<2>, uuid(kRecord))},
      ObservedEntity{V(std::in_place_index<3>, uuid(kProject))},
  };
  for (std::size_t i = 0; i < std::size(entities); ++i) {
    // Only the entity at index 2 is identified by a record id; the others, the selection and the
    // export included, carry the id of their project.
    expect_round_trip(entities[i],
                      fill(std::string(R"({"kind":")") + entity_kinds[i] + R"(","id":")" +
                           (i == 2 ? "{R}" : "{P}") + "\"}"),
                      entity_kinds[i]);
  }
}

TEST(ProjectJson, IntentsRoundTrip) {
  const Uuid intent = uuid(kIntent);
  const Uuid project = uuid(kProject);
  // Payloads are passed as patterns and filled after joining, so the rows can use placeholders
  // without calling fill themselves.
  const auto text = [](std::string_view kind, std::string_view payload) {
    return fill(std::string(R"({"kind":")") + std::string(kind) + R"(","payload":)" +
                std::string(payload) + "}");
  };
  // 9007199254740991 is 2^53-1, the largest version the readers accept, so this round trip sits
  // exactly on the limit. The refusal tables try the next number.
  expect_tagged_round_trip(
      Intent{CreateProjectIntent{intent, 9007199254740991ULL, name("Alpha")}},
      text("projectCreate",
           R"({"intentId":"{I}","expectedVersion":9007199254740991,"name":"Alpha"})"),
      "create");
  expect_round_trip(
      Intent{SelectProjectIntent{intent, 0, project}},
      text("projectSelect", R"({"intentId":"{I}","expectedVersion":0,"projectId":"{P}"})"),
      "select");
  // Without a due time the key is still written, as null. Reading also accepts the record with the
  // key left out, which the refusal tables show.
  expect_round_trip(
      Intent{CreateProjectRecordIntent{intent, project, ProjectRecordKind::Milestone,
                                       record_title("Launch"), std::nullopt}},
      text("projectRecordCreate", R"({"intentId":"{I}","projectId":"{P}","kind":"milestone",)"
                                  R"("title":"Launch","dueAt":null})"),
      "record create");
  expect_tagged_round_trip(Intent{ResolveProjectRecordIntent{intent, uuid(kRecord)}},
                           text("projectRecordResolve", R"({"intentId":"{I}","recordId":"{R}"})"),
                           "record resolve");
  expect_round_trip(
      Intent{RenameProjectIntent{intent, project, name("Бета")}},
      text("projectRename", R"({"intentId":"{I}","projectId":"{P}","newName":"Бета"})"), "rename");
  expect_tagged_round_trip(Intent{ArchiveProjectIntent{intent, project}},
                           text("projectArchive", R"({"intentId":"{I}","projectId":"{P}"})"),
                           "archive");
  expect_tagged_round_trip(Intent{RestoreProjectIntent{intent, project}},
                           text("projectRestore", R"({"intentId":"{I}","projectId":"{P}"})"),
                           "restore");
  // The payload travels as an array of numbers, one per byte, not as text: { is 123, the quote is
  // 34, a is 97, and the closing line feed is 10. The eight bytes therefore give eight elements.
  expect_round_trip(
      Intent{ExportProjectIntent{intent, project, payload("{\"a\":1}\n")}},
      text("projectExport",
           R"({"intentId":"{I}","projectId":"{P}","payload":[123,34,97,34,58,49,125,10]})"),
      "export");
  // A default payload is the empty one and is written as an empty array, not as null.
  expect_tagged_round_trip(
      Intent{ExportProjectIntent{intent, project, ExportPayload()}},
      text("projectExport", R"({"intentId":"{I}","projectId":"{P}","payload":[]})"),
      "export, empty payload");
}

template <class P>
P plan_of(Capability capability, auto... own) {
  // Operation and plan ids are fixed here because they appear in the expected text. The pack goes
  // between the capability and the risk, just where plan_text puts the plan's own members. Numbers
  // must be passed as std::uint64_t, since a deduced int would be narrowed inside the braces.
  return P{uuid(kOperation),
           uuid(kPlan),
           uuid(kIntent),
           capability,
           own...,
           RiskClass::LocalReversible,
           ConfirmationRequirement::NotRequired,
           kAt};
}

std::string plan_text(std::string_view kind, std::string_view capability, std::string_view own) {
  // The own members are given without a comma at either end, since this function supplies both. An
  // empty list would leave two commas in a row. The kind and the capability are separate arguments
  // because they are spelled differently, as in projectRecordCreate and project.record.create.
  return fill(std::string(R"({"kind":")") + std::string(kind) +
              R"(","payload":{"operationId":"{OP}","planId":"{PL}","intentId":"{I}",)"
              R"("capability":")" +
              std::string(capability) + "\"," + std::string(own) +
              R"(,"risk":"localReversible","confirmation":"notRequired",)"
              R"("plannedAt":"2025-03-01T09:30:00.120Z"}})");
}

TEST(ProjectJson, PlansRoundTrip) {
  const Uuid project = uuid(kProject);
  expect_round_trip(
      Plan{plan_of<CreateProjectPlan>(Capability::ProjectCreate, project, std::uint64_t{4},
                                      std::uint64_t{5}, name("Alpha"))},
      plan_text("projectCreate", "project.create",
                R"("projectId":"{P}","expectedVersion":4,"committedVersion":5,)"
                R"("name":"Alpha")"),
      "create");
  expect_tagged_round_trip(
      Plan{plan_of<SelectProjectPlan>(Capability::ProjectSelect, project, std::uint64_t{4},
                                      std::uint64_t{5})},
      plan_text("projectSelect", "project.select",
                R"("projectId":"{P}","expectedVersion":4,"committedVersion":5)"),
      "select");
  // The plan puts the project id before the record id, both in the value and in the text; the
  // effect of the same name part has them the other way round.
  expect_round_trip(
      Plan{plan_of<CreateProjectRecordPlan>(
          Capability::ProjectRecordCreate, project, uuid(kRecord), ProjectRecordKind::Dependency,
          record_title("Vendor delay"), std::optional<Timestamp>(kDue))},
      plan_text("projectRecordCreate", "project.record.create",
                R"("projectId":"{P}","recordId":"{R}","kind":"dependency",)"
                R"("title":"Vendor delay","dueAt":"2025-03-15T00:00:00Z")"),
      "record create");
  expect_round_trip(
      Plan{plan_of<ResolveProjectRecordPlan>(Capability::ProjectRecordResolve, uuid(kRecord))},
      plan_text("projectRecordResolve", "project.record.resolve", R"("recordId":"{R}")"),
      "record resolve");
  expect_round_trip(
      Plan{plan_of<RenameProjectPlan>(Capability::ProjectRename, project, name("Alpha"))},
      plan_text("projectRename", "project.rename", R"("projectId":"{P}","newName":"Alpha")"),
      "rename");
  expect_tagged_round_trip(Plan{plan_of<ArchiveProjectPlan>(Capability::ProjectArchive, project)},
                           plan_text("projectArchive", "project.archive", R"("projectId":"{P}")"),
                           "archive");
  expect_tagged_round_trip(Plan{plan_of<RestoreProjectPlan>(Capability::ProjectRestore, project)},
                           plan_text("projectRestore", "project.restore", R"("projectId":"{P}")"),
                           "restore");
  // The two letters of "ok" are the bytes 111 and 107.
  expect_round_trip(
      Plan{plan_of<ExportProjectPlan>(Capability::ProjectExport, project, path(), payload("ok"))},
      plan_text("projectExport", "project.export",
                R"("projectId":"{P}","path":"{PATH}","payload":[111,107])"),
      "export");
}

TEST(ProjectJson, EffectsRoundTrip) {
  const Uuid project = uuid(kProject);
  const auto text = [](std::string_view kind, std::string_view payload) {
    return fill(std::string(R"({"kind":")") + std::string(kind) + R"(","payload":)" +
                std::string(payload) + "}");
  };
  expect_tagged_round_trip(Effect{CreateProjectEffect{project, 4, 5, name("Alpha")}},
                           text("projectCreate", R"({"projectId":"{P}","expectedVersion":4,)"
                                                 R"("committedVersion":5,"name":"Alpha"})"),
                           "create");
  expect_round_trip(
      Effect{SelectProjectEffect{project, 4, 5}},
      text("projectSelect", R"({"projectId":"{P}","expectedVersion":4,"committedVersion":5})"),
      "select");
  // Here the record id comes first and the project id second. As the two have the same type, an
  // exchange is not caught by the compiler, only by this text.
  expect_round_trip(
      Effect{CreateProjectRecordEffect{uuid(kRecord), project, ProjectRecordKind::Stakeholder,
                                       record_title("Legal"), std::nullopt}},
      text("projectRecordCreate", R"({"recordId":"{R}","projectId":"{P}",)"
                                  R"("kind":"stakeholder","title":"Legal",)"
                                  R"("dueAt":null})"),
      "record create");
  expect_tagged_round_trip(Effect{ResolveProjectRecordEffect{uuid(kRecord)}},
                           text("projectRecordResolve", R"({"recordId":"{R}"})"), "record resolve");
  expect_tagged_round_trip(Effect{RenameProjectEffect{project, name("Alpha")}},
                           text("projectRename", R"({"projectId":"{P}","newName":"Alpha"})"),
                           "rename");
  expect_tagged_round_trip(Effect{ArchiveProjectEffect{project}},
                           text("projectArchive", R"({"projectId":"{P}"})"), "archive");
  expect_tagged_round_trip(Effect{RestoreProjectEffect{project}},
                           text("projectRestore", R"({"projectId":"{P}"})"), "restore");
  // The length 2 is given because the first byte is zero: a view made from the bare literal would
  // end there and be empty. The byte 0xff has to come out as 255, not as a negative number.
  expect_round_trip(
      Effect{ExportProjectEffect{project, path(), payload(std::string_view("\x00\xff", 2))}},
      text("projectExport", R"({"projectId":"{P}","path":"{PATH}","payload":[0,255]})"), "export");
}

TEST(ProjectJson, EvidenceRoundTrips) {
  const Uuid ev = uuid(kEvidenceId);
  const Uuid op = uuid(kOperation);
  const Uuid ef = uuid(kEffectId);
  // Opens the payload object and ends with a comma, so the members that follow can be appended
  // directly. The text helper below closes two braces, one for the payload and one for the
  // envelope.
  const std::string head = R"({"evidenceId":"{EV}","operationId":"{OP}","effectId":"{EF}",)"
                           R"("observedAt":"2025-03-01T09:30:00.120Z",)";
  const auto text = [&](std::string_view kind, std::string_view own) {
    return fill(std::string(R"({"kind":")") + std::string(kind) + R"(","payload":)" + head +
                std::string(own) + "}}");
  };
  // Creation, rename, archive and restore evidence carry the same two members, so one text serves
  // four kinds and only the tag tells them apart.
  const std::string project_and_selection = R"("project":{SUMMARY},"selection":{SELECTION})";
  expect_tagged_round_trip(
      Evidence{ProjectCreatedEvidence{ev, op, ef, kAt, summary(), selection()}},
      text("projectCreated", project_and_selection), "created");
  expect_tagged_round_trip(Evidence{ProjectSelectedEvidence{ev, op, ef, kAt, selection()}},
                           text("projectSelected", R"("selection":{SELECTION})"), "selected");
  expect_tagged_round_trip(Evidence{ProjectRecordCreatedEvidence{ev, op, ef, kAt, record()}},
                           text("projectRecordCreated", R"("record":{RECORD})"), "record created");
  // The record is still open although the evidence speaks of a resolution. JSON form and meaning
  // are separate here: nothing ties the state in the record to the kind of evidence around it.
  expect_tagged_round_trip(Evidence{ProjectRecordResolvedEvidence{ev, op, ef, kAt, record()}},
                           text("projectRecordResolved", R"("record":{RECORD})"),
                           "record resolved");
  expect_tagged_round_trip(
      Evidence{ProjectRenamedEvidence{ev, op, ef, kAt, summary(), selection()}},
      text("projectRenamed", project_and_selection), "renamed");
  expect_tagged_round_trip(
      Evidence{ProjectArchivedEvidence{ev, op, ef, kAt, summary(), selection()}},
      text("projectArchived", project_and_selection), "archived");
  expect_tagged_round_trip(
      Evidence{ProjectRestoredEvidence{ev, op, ef, kAt, summary(), selection()}},
      text("projectRestored", project_and_selection), "restored");
  // Both sides take the digest from the same function, so this row shows that it is carried
  // through unchanged, not that the hash is right. The length 2 is that of "ok".
  expect_tagged_round_trip(
      Evidence{ProjectExportedEvidence{ev, op, ef, kAt, uuid(kProject), path(), 2,
                                       payload("ok").sha256_hex()}},
      text("projectExported", R"("projectId":"{P}","path":"{PATH}","byteLen":2,)"
                              R"("digest":")" +
                                  payload("ok").sha256_hex() + "\""),
      "exported");
}

// ---------------------------------------------------------------- refusals

TEST(ProjectJson, ValueRefusals) {
  // Serves as both input and expected output of the first row, which works because its members are
  // already in written order.
  const std::string create = fill(R"({"intentId":"{I}","expectedVersion":9007199254740991,)"
                                  R"("name":"Alpha"})");
  // Many inputs give a single member. A bad value is refused as soon as it is read, before absent
  // members are noticed, so {"expectedVersion":-1} reports the number and not a missing field.
  // Length is checked before blanks: 121 blanks are too long, one tab is empty. A nil intent id is
  // refused but a nil project id is kept. In array form the due time cannot be left out, yet a
  // summary may stop after three values and counts as not archived. Times are turned to UTC, so
  // 10:00 at +03:00 becomes 07:00Z.
  expect_refusals({
      {"version 2^53-1", &read<CreateProjectIntent>, create, "= " + create},
      {"version 2^53", &read<CreateProjectIntent>, R"({"expectedVersion":9007199254740992})",
       "portfolio version is not a safe integer"},
      {"version -1", &read<CreateProjectIntent>, R"({"expectedVersion":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"version 3.0", &read<CreateProjectIntent>, R"({"expectedVersion":3.0})",
       "invalid type: floating point `3.0`, expected u64"},
      {"committed version 2^53", &read<SelectProjectPlan>,
       R"({"committedVersion":9007199254740992})", "portfolio version is not a safe integer"},
      {"selection version 2^53", &read<ProjectSelectionProjection>,
       R"({"version":9007199254740992})", "portfolio version is not a safe integer"},
      {"121 blanks", &read<CreateProjectIntent>, R"({"name":")" + std::string(121, ' ') + R"("})",
       "project.name.too_long"},
      {"one tab", &read<CreateProjectIntent>, R"({"name":"\t"})", "project.name.empty"},
      {"a control character", &read<RenameProjectIntent>, R"({"newName":"A\u0007B"})",
       "project.name.not_canonical"},
      {"a record title with a leading blank", &read<CreateProjectRecordIntent>,
       R"({"title":" Launch"})", "project.record.title.not_canonical"},
      {"a capitalised kind", &read<CreateProjectRecordIntent>, R"({"kind":"Risk"})",
       "unknown variant `Risk`, expected one of `milestone`, `risk`, `decision`, `stakeholder`, "
       "`workstream`, `dependency`"},
      {"nil intentId", &read<ArchiveProjectIntent>,
       R"({"intentId":"00000000-0000-0000-0000-000000000000"})", "nil identity"},
      {"nil projectId is accepted", &read<ArchiveProjectIntent>,
       fill(R"({"intentId":"{I}","projectId":"00000000-0000-0000-0000-000000000000"})"),
       fill(R"(= {"intentId":"{I}","projectId":"00000000-0000-0000-0000-000000000000"})")},
      {"an upper-case projectId", &read<ArchiveProjectIntent>,
       R"({"projectId":"7D3E8F10-2B4C-4D6E-8F10-2B4C6D8E0F12"})", "invalid canonical UUID"},
      {"a payload object carrying kind", &read<ResolveProjectRecordIntent>, R"({"kind":"x"})",
       "unknown field `kind`, expected `intentId` or `recordId`"},
      {"a restore intent of one element", &read<RestoreProjectIntent>, fill(R"(["{I}"])"),
       "invalid length 1, expected struct RestoreProjectIntent with 2 elements"},
      {"a record intent of four elements", &read<CreateProjectRecordIntent>,
       fill(R"(["{I}","{P}","risk","Launch"])"),
       "invalid length 4, expected struct CreateProjectRecordIntent with 5 elements"},
      {"a record intent with null due", &read<CreateProjectRecordIntent>,
       fill(R"(["{I}","{P}","risk","Launch",null])"),
       fill(R"(= {"intentId":"{I}","projectId":"{P}","kind":"risk","title":"Launch",)"
            R"("dueAt":null})")},
      {"a due time at +03:00", &read<CreateProjectRecordIntent>,
       fill(R"({"intentId":"{I}","projectId":"{P}","kind":{"risk":null},"title":"Launch",)"
            R"("dueAt":"2025-03-01T10:00:00+03:00"})"),
       fill(R"(= {"intentId":"{I}","projectId":"{P}","kind":"risk","title":"Launch",)"
            R"("dueAt":"2025-03-01T07:00:00Z"})")},
      {"a summary of three elements", &read<ProjectSummary>,
       fill(R"(["{P}","Alpha","2025-03-01T09:30:00.120Z"])"), "= " + fill("{SUMMARY}")},
      {"archived null", &read<ProjectSummary>, R"({"archived":null})",
       "invalid type: null, expected a boolean"},
      {"a record projection of seven elements", &read<ProjectRecordProjection>,
       fill(R"(["{R}","{P}","risk","Vendor delay",null,"open","2025-03-01T09:30:00.120Z"])"),
       "invalid length 7, expected struct ProjectRecordProjection with 8 elements"},
      {"a resolved state that is not one", &read<ProjectRecordProjection>, R"({"state":"closed"})",
       "unknown variant `closed`, expected `open` or `resolved`"},
      {"byteLen -1", &read<ProjectExportedEvidence>, R"({"byteLen":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"a selection projection with an entity's key", &read<Projection>,
       R"({"kind":"projectSelection","id":"x"})",
       R"(invalid value: string "id", expected "kind" or "payload")"},
      {"an entity of a projection-only kind", &read<ObservedEntity>,
       R"({"kind":"projectCreated","id":"x"})",
       "unknown variant `projectCreated`, expected one of `project`, `projectSelection`, "
       "`projectRecord`, `projectExport`"},
  });
  // {"risk": {}} is a unit only on a buffered value.
  const std::string empty_object_kind =
      fill(R"({"intentId":"{I}","projectId":"{P}","kind":{"risk":{}},"title":"Launch"})");
  // The due time is left out as well, so the accepted form also shows its null.
  EXPECT_EQ(read<CreateProjectRecordIntent>(Path::Buffered, empty_object_kind),
            fill(R"(= {"intentId":"{I}","projectId":"{P}","kind":"risk","title":"Launch",)"
                 R"("dueAt":null})"));
  // The same text from the value tree: only null may follow the name of a kind there, so even an
  // object without members is refused.
  EXPECT_EQ(read<CreateProjectRecordIntent>(Path::Value, empty_object_kind),
            "invalid type: map, expected unit");
}

TEST(ProjectJson, ExportPathsAndPayloads) {
  // Differs from the accepted path only in the case of the project digits, so a refusal can have
  // no other cause.
  const std::string upper = "exports/project-7D3E8F10-20250301-093000-89abcdef.json";
  // Effect, plan and evidence check the path, the projection does not, so the same upper-case path
  // is refused in one and kept in the other. The five-digit year has one digit fewer at the end,
  // which gives it the length of a good path; a check of the length alone would let it through.
  // Payload elements must be whole numbers from 0 to 255: 256, -1 and 1.0 each fail with an error
  // of their own, and text is not taken as bytes.
  expect_refusals({
      {"an upper-case path in an effect", &read<ExportProjectEffect>,
       R"({"path":")" + upper + R"("})", "project.export.path_not_canonical"},
      {"a path one character short in a plan", &read<ExportProjectPlan>,
       R"({"path":"exports/project-7d3e8f10-20250301-093000-89abcdef.jso"})",
       "project.export.path_not_canonical"},
      {"a five-digit year in evidence", &read<ProjectExportedEvidence>,
       R"({"path":"exports/project-7d3e8f10-120250301-093000-89abcde.json"})",
       "project.export.path_not_canonical"},
      {"an upper-case path in the projection", &read<ProjectExportProjection>,
       fill(R"({"projectId":"{P}","path":")" + upper +
            R"(","byteLen":0,"digest":"","exportedAt":"2025-03-01T09:30:00.120Z"})"),
       fill(R"(= {"projectId":"{P}","path":")" + upper +
            R"(","byteLen":0,"digest":"","exportedAt":"2025-03-01T09:30:00.120Z"})")},
      {"a payload element of 256", &read<ExportProjectEffect>, R"({"payload":[1,256]})",
       "invalid value: integer `256`, expected u8"},
      {"a payload element of -1", &read<ExportProjectEffect>, R"({"payload":[-1]})",
       "invalid value: integer `-1`, expected u8"},
      {"a payload element 1.0", &read<ExportProjectEffect>, R"({"payload":[1.0]})",
       "invalid type: floating point `1.0`, expected u8"},
      {"a payload as text", &read<ExportProjectEffect>, R"({"payload":"abc"})",
       R"(invalid type: string "abc", expected at most 262144 export payload bytes)"},
      {"a payload as an object", &read<ExportProjectEffect>, R"({"payload":{}})",
       "invalid type: map, expected at most 262144 export payload bytes"},
  });
  // 262144 elements are read; the 262145th is refused once read, so an
  // out-of-range 262145th element reports its own error.
  std::string full = "[";
  // Builds the array without its closing bracket, with a comma before each element except the
  // first. The two longer texts are made from this open form.
  for (std::size_t i = 0; i < kExportPayloadMaxBytes; ++i) full += i == 0 ? "7" : ",7";
  // Has to be made before the bracket is added to full. It holds one valid element beyond the
  // limit, and its sibling has 300 in the same place.
  const std::string over = full + ",7]";
  const std::string over_bad = full + ",300]";
  full += "]";
  const std::string effect_head = fill(R"({"projectId":"{P}","path":"{PATH}","payload":)");
  // Exactly 262144 elements are accepted, and they have to come back as the same text. The ASSERT
  // stops the test here if reading fails, because the lines after it use the value.
  const auto read_full = json::from_text<ExportProjectEffect>(effect_head + full + "}");
  ASSERT_TRUE(read_full);
  EXPECT_EQ(read_full->payload.size(), kExportPayloadMaxBytes);
  EXPECT_EQ(json::to_json(*read_full), effect_head + full + "}");
  // On the text path, and on the value tree (whose count is known before the
  // elements are read, yet the refusal still waits for the 262145th).
  EXPECT_EQ(read<ExportProjectEffect>(Path::Text, effect_head + over + "}"),
            "project.export.payload_too_large");
  // With 300 as the surplus element the number error wins over the size error. This fixes the
  // order: the element is read and checked first, then counted.
  EXPECT_EQ(read<ExportProjectEffect>(Path::Text, effect_head + over_bad + "}"),
            "invalid value: integer `300`, expected u8");
  EXPECT_EQ(read<ExportProjectEffect>(Path::Value, effect_head + over + "}"),
            "project.export.payload_too_large");
}

TEST(ProjectJson, EffectAndEvidenceEdgesOnEveryPath) {
  // Taken as function pointers, so a table row can name its reader in one word.
  const auto effect = &read<Effect>;
  const auto evidence = &read<Evidence>;
  const auto of = [](std::string_view kind, std::string_view payload) {
    return fill(R"({"kind":")" + std::string(kind) + R"(","payload":)" + std::string(payload) +
                "}");
  };
  // The version and the name are inserted as raw JSON, so the caller writes any quotes itself.
  // That makes it possible to pass 1.0 or a quoted "1" as a version. The committed version stays
  // at 1 even where the expected one is far larger, and no reader compares the two.
  const auto created = [&](std::string_view version, std::string_view name) {
    return of("projectCreate", R"({"projectId":"{P}","expectedVersion":)" + std::string(version) +
                                   R"(,"committedVersion":1,"name":)" + std::string(name) + "}");
  };
  // The evidence id is nil on purpose, since it is accepted there, while a nil operation or effect
  // id is refused. Unlike the head in the round trip test, this one has neither the opening brace
  // nor a final comma.
  const std::string head = R"("evidenceId":"00000000-0000-0000-0000-000000000000",)"
                           R"("operationId":"{OP}","effectId":"{EF}",)"
                           R"("observedAt":"2025-03-01T09:30:00Z")";
  // The time has no fraction, so this text is what the writer gives back when a summary is read
  // from its short array form.
  const std::string summary_written =
      R"({"projectId":"{P}","name":"Alpha","createdAt":"2025-03-01T09:30:00Z","archived":false})";
  const std::string selection =
      R"({"projectId":"{P}","version":0,"selectedAt":"2025-03-01T09:30:00Z"})";
  // Tries the value rules through a whole envelope. 120 letters pass and 121 characters do not,
  // even if they are only spaces. Braces around an id make it another spelling and are refused. A
  // summary of three values is completed with archived false, but two are too few, and the message
  // still asks for 4. A selection cannot be left out, and null is not the same as absent: the
  // first gives a missing field, the second a wrong type.
  expect_refusals({
      {"a project in braces", effect,
       of("projectArchive", R"({"projectId":"{7d3e8f10-2b4c-4d6e-8f10-2b4c6d8e0f12}"})"),
       "invalid canonical UUID"},
      {"a nil project", effect,
       of("projectRestore", R"({"projectId":"00000000-0000-0000-0000-000000000000"})"),
       "= " + of("projectRestore", R"({"projectId":"00000000-0000-0000-0000-000000000000"})")},
      {"the largest safe version", effect, created("9007199254740991", R"("Alpha")"),
       "= " + created("9007199254740991", R"("Alpha")")},
      {"the version past it", effect, created("9007199254740992", R"("Alpha")"),
       "portfolio version is not a safe integer"},
      {"a version of 1.0", effect, created("1.0", R"("Alpha")"),
       "invalid type: floating point `1.0`, expected u64"},
      {"a version as text", effect, created(R"("1")", R"("Alpha")"),
       R"(invalid type: string "1", expected u64)"},
      {"a name of 121 spaces", effect, created("0", "\"" + std::string(121, ' ') + "\""),
       "project.name.too_long"},
      {"a name of 120", effect, created("0", "\"" + std::string(120, 'n') + "\""),
       "= " + created("0", "\"" + std::string(120, 'n') + "\"")},
      {"a name with a line feed inside", effect, created("0", R"("a\nb")"),
       "project.name.not_canonical"},
      {"a name of three spaces", effect, created("0", R"("   ")"), "project.name.empty"},
      {"a selection with a name", effect,
       of("projectSelect",
          R"({"projectId":"{P}","expectedVersion":0,"committedVersion":1,"name":"Alpha"})"),
       "unknown field `name`, expected one of `projectId`, `expectedVersion`, `committedVersion`"},
      {"an export of an empty payload", effect,
       of("projectExport", R"({"projectId":"{P}","path":"{PATH}","payload":[]})"),
       "= " + of("projectExport", R"({"projectId":"{P}","path":"{PATH}","payload":[]})")},
      {"an export to a path one longer", effect,
       of("projectExport",
          R"({"projectId":"{P}","path":"exports/project-7d3e8f10-20250301-093000-89abcdef.jsonx","payload":[]})"),
       "project.export.path_not_canonical"},
      {"an export to a path in capitals", effect,
       of("projectExport",
          R"({"projectId":"{P}","path":"exports/project-7d3e8f10-20250301-093000-89abcdef.JSON","payload":[]})"),
       "project.export.path_not_canonical"},
      {"a creation seen with a summary of three values", evidence,
       of("projectCreated",
          "{" + head + R"(,"project":["{P}","Alpha","2025-03-01T09:30:00Z"],"selection":)" +
              selection + "}"),
       "= " + of("projectCreated", "{" + head + R"(,"project":)" + summary_written +
                                       R"(,"selection":)" + selection + "}")},
      {"a summary of two values", evidence,
       of("projectRestored", "{" + head + R"(,"project":["{P}","Alpha"]})"),
       "invalid length 2, expected struct ProjectSummary with 4 elements"},
      {"a creation seen without selection", evidence,
       of("projectCreated", "{" + head + R"(,"project":)" + summary_written + "}"),
       "missing field `selection`"},
      {"a creation seen with a null selection", evidence,
       of("projectCreated",
          "{" + head + R"(,"project":)" + summary_written + R"(,"selection":null})"),
       "invalid type: null, expected struct ProjectSelectionProjection"},
      {"a selection seen by a nil effect", evidence,
       of("projectSelected",
          R"({"evidenceId":"{EV}","operationId":"{OP}","effectId":"00000000-0000-0000-0000-000000000000"})"),
       "nil identity"},
      {"a selection at version 2^53", evidence,
       of("projectSelected",
          "{" + head + R"(,"selection":{"projectId":"{P}","version":9007199254740992}})"),
       "portfolio version is not a safe integer"},
  });
  // Limited to one path because each path words a surplus element differently. The expected count
  // is 1, since an archive effect consists of its project id alone.
  expect_refusals({{"an archive of two values", effect, of("projectArchive", R"(["{P}","{P}"])"),
                    "invalid length 2, expected 1 element in sequence"}},
                  {Path::Buffered});
  // The repeated key is refused even though both values are equal. The value-tree path is not part
  // of this row.
  expect_refusals({{"an archive naming its project twice", effect,
                    of("projectArchive", R"({"projectId":"{P}","projectId":"{P}"})"),
                    "duplicate field `projectId`"}},
                  {Path::Text, Path::Buffered});
}

TEST(ProjectJson, ItemRecordEdgesOnEveryPath) {
  const auto effect = &read<Effect>;
  const auto evidence = &read<Evidence>;
  const auto of = [](std::string_view kind, std::string_view payload) {
    return fill(R"({"kind":")" + std::string(kind) + R"(","payload":)" + std::string(payload) +
                "}");
  };
  // The last part is either empty or begins with its own comma, so the due time can be left out,
  // null or given without another helper.
  const auto item = [&](std::string_view kind, std::string_view title, std::string_view rest) {
    return of("projectRecordCreate", R"({"recordId":"{R}","projectId":"{P}","kind":)" +
                                         std::string(kind) + R"(,"title":)" + std::string(title) +
                                         std::string(rest) + "}");
  };
  // The written form with the null due time. Several differently shaped inputs below have to
  // arrive at this one text.
  const std::string plain_item = item(R"("risk")", R"("Launch")", R"(,"dueAt":null)");
  const std::string head = R"("evidenceId":"00000000-0000-0000-0000-000000000000",)"
                           R"("operationId":"{OP}","effectId":"{EF}",)"
                           R"("observedAt":"2025-03-01T09:30:00Z")";
  // Puts a record of any shape, even null, under resolution evidence whose head is valid, so a
  // refusal can come only from the record.
  const auto seen = [&](std::string_view record) {
    return of("projectRecordResolved", "{" + head + R"(,"record":)" + std::string(record) + "}");
  };
  // Deliberately inconsistent: the state is open and yet there is a time of resolution. The reader
  // checks each member by itself and accepts it, and the writer returns it unchanged.
  const std::string projection =
      R"({"recordId":"{R}","projectId":"{P}","kind":"milestone","title":"M","dueAt":null,)"
      R"("state":"open","createdAt":"2025-03-01T09:30:00Z","resolvedAt":"2025-03-02T09:30:00Z"})";
  // An object may leave out the due time and the time of resolution, and both come back as null,
  // but state and creation time are required. The array form is stricter: four values instead of
  // five fail, and seven instead of eight, although the last one could be null. Titles are checked
  // in the order length, blank, form: 121 letters are too long, two spaces are empty, and "t " is
  // not canonical. The nil operation is refused before the missing record is noticed.
  expect_refusals({
      {"an item without due", effect, item(R"("risk")", R"("Launch")", ""), "= " + plain_item},
      {"an item of four values", effect,
       of("projectRecordCreate", R"(["{R}","{P}","risk","Launch"])"),
       "invalid length 4, expected struct CreateProjectRecordEffect with 5 elements"},
      {"an item of five values", effect,
       of("projectRecordCreate", R"(["{R}","{P}","risk","Launch",null])"), "= " + plain_item},
      {"an item of kind Risk", effect, item(R"("Risk")", R"("Launch")", ""),
       "unknown variant `Risk`, expected one of `milestone`, `risk`, `decision`, `stakeholder`, "
       "`workstream`, `dependency`"},
      {"an item of kind as an object", effect, item(R"({"risk":null})", R"("Launch")", ""),
       "= " + plain_item},
      {"a title of 120", effect, item(R"("risk")", "\"" + std::string(120, 't') + "\"", ""),
       "= " + item(R"("risk")", "\"" + std::string(120, 't') + "\"", R"(,"dueAt":null)")},
      {"a title of 121", effect, item(R"("risk")", "\"" + std::string(121, 't') + "\"", ""),
       "project.record.title.too_long"},
      {"a title of spaces", effect, item(R"("risk")", R"("  ")", ""), "project.record.title.empty"},
      {"a title before a space", effect, item(R"("risk")", R"("t ")", ""),
       "project.record.title.not_canonical"},
      {"a resolution naming its project", effect,
       of("projectRecordResolve", R"({"recordId":"{R}","projectId":"{P}"})"),
       "unknown field `projectId`, expected `recordId`"},
      {"an open item resolved", evidence, seen(projection), "= " + seen(projection)},
      {"an item without state", evidence,
       seen(
           R"({"recordId":"{R}","projectId":"{P}","kind":"risk","title":"t","createdAt":"2025-03-01T09:30:00Z"})"),
       "missing field `state`"},
      {"an item without creation", evidence,
       seen(R"({"recordId":"{R}","projectId":"{P}","kind":"risk","title":"t","state":"open"})"),
       "missing field `createdAt`"},
      {"an item without due or resolution", evidence,
       seen(
           R"({"recordId":"{R}","projectId":"{P}","kind":"risk","title":"t","state":"resolved","createdAt":"2025-03-01T09:30:00Z"})"),
       "= " +
           seen(
               R"({"recordId":"{R}","projectId":"{P}","kind":"risk","title":"t","dueAt":null,"state":"resolved","createdAt":"2025-03-01T09:30:00Z","resolvedAt":null})")},
      {"an item of seven values", evidence,
       seen(R"(["{R}","{P}","risk","t",null,"open","2025-03-01T09:30:00Z"])"),
       "invalid length 7, expected struct ProjectRecordProjection with 8 elements"},
      {"an item resolved by a nil operation", evidence,
       of("projectRecordResolved",
          R"({"evidenceId":"{EV}","operationId":"00000000-0000-0000-0000-000000000000"})"),
       "nil identity"},
      {"an item seen as null", evidence, seen("null"),
       "invalid type: null, expected struct ProjectRecordProjection"},
  });
  // A member named by its place, as a value built in memory can name it.
  using json::BufferedValue;
  // Four members are named by text and the last by a number, which stands for the position in the
  // key list: recordId 0, projectId 1, kind 2, title 3, dueAt 4. JSON text cannot hold such a key,
  // so the tree is put together by hand.
  const auto by_place = [](std::uint64_t place) {
    std::vector<std::pair<BufferedValue, BufferedValue>> members = {
        {BufferedValue::string_value("recordId"),
         BufferedValue::string_value(std::string(kRecord))},
        {BufferedValue::string_value("projectId"),
         BufferedValue::string_value(std::string(kProject))},
        {BufferedValue::string_value("kind"), BufferedValue::string_value("risk")},
        {BufferedValue::string_value("title"), BufferedValue::string_value("Launch")},
        {BufferedValue::unsigned_value(place),
         BufferedValue::string_value("2025-03-15T00:00:00Z")}};
    // The envelope itself uses text keys, with the kind before the payload, so only the payload is
    // unusual.
    return BufferedValue::mapping(
        {{BufferedValue::string_value("kind"), BufferedValue::string_value("projectRecordCreate")},
         {BufferedValue::string_value("payload"), BufferedValue::mapping(std::move(members))}});
  };
  // Position 4 is the due time, so the result has to equal the item whose dueAt is written by
  // name.
  const auto due = json::from_buffered<Effect>(by_place(4));
  ASSERT_TRUE(due) << due.error().text();
  EXPECT_EQ(json::to_json(*due),
            item(R"("risk")", R"("Launch")", R"(,"dueAt":"2025-03-15T00:00:00Z")"));
  // Position 5 is the first one past the list of five. It is refused as a number out of range, not
  // as an unknown field name.
  const auto beyond = json::from_buffered<Effect>(by_place(5));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message(),
            "invalid value: integer `5`, expected field index 0 <= i < 5");
  // The text of a number is a key like any other.
  EXPECT_EQ(
      read<Effect>(Path::Buffered, fill(R"({"kind":"projectRecordCreate","payload":{"4":null}})")),
      "unknown field `4`, expected one of `recordId`, `projectId`, `kind`, `title`, `dueAt`");
}

TEST(ProjectJson, IntentEdgesOnEveryPath) {
  const auto intent = &read<Intent>;
  const auto kinded = [](std::string_view kind, std::string_view payload) {
    return fill(R"({"kind":")" + std::string(kind) + R"(","payload":)" + std::string(payload) +
                "}");
  };
  // Only the payload, already filled. The rows place it before, after or without its tag.
  const std::string archive = fill(R"({"intentId":"{I}","projectId":"{P}"})");
  // The three values are raw JSON, quotes included. The id is an argument too, so that one row can
  // make the id and the name bad at once.
  const auto create = [&](std::string_view intent_id, std::string_view version,
                          std::string_view name_text) {
    return kinded("projectCreate", R"({"intentId":)" + std::string(intent_id) +
                                       R"(,"expectedVersion":)" + std::string(version) +
                                       R"(,"name":)" + std::string(name_text) + "}");
  };
  // The end of the record is passed with its leading comma, or as an empty text to leave out the
  // due time.
  const auto record = [&](std::string_view kind, std::string_view title, std::string_view rest) {
    return kinded("projectRecordCreate", R"({"intentId":"{I}","projectId":"{P}","kind":)" +
                                             std::string(kind) + R"(,"title":)" +
                                             std::string(title) + std::string(rest) + "}");
  };
  // Each letter takes two bytes in UTF-8, so this name has 120 characters in 240 bytes. It has to
  // pass just as the 120 Latin letters do, because the limit counts characters.
  std::string cyrillic_120 = "\"";
  for (int i = 0; i < 120; ++i) cyrillic_120 += "ю";
  cyrillic_120 += "\"";
  const std::string name_120 = "\"" + std::string(120, 'n') + "\"";
  const std::string select = fill(R"({"intentId":"{I}","expectedVersion":0,"projectId":"{P}"})");
  // Takes any JSON value in place of the byte array, so text or an element of 256 can be tried in
  // an otherwise valid intent.
  const auto exporting = [&](const std::string& bytes) {
    return kinded("projectExport",
                  R"({"intentId":"{I}","projectId":"{P}","payload":)" + bytes + "}");
  };
  // The payload may come before the kind, but the kind is always written first. The envelope may
  // also be an array of two, tag and payload. If both are absent, the kind is reported. A third
  // key is refused by name, even when the rest is complete. In the row with two faults the intent
  // id is named, because it comes before the name both as written and in alphabetical order. The
  // intents for archive and restore take a nil project id, but no id without hyphens or with
  // capitals.
  expect_refusals({
      {"payload before kind", intent, R"({"payload":)" + archive + R"(,"kind":"projectArchive"})",
       "= " + kinded("projectArchive", archive)},
      {"an archive without payload", intent, R"({"kind":"projectArchive"})",
       "missing field `payload`"},
      {"a payload without kind", intent, R"({"payload":)" + archive + "}", "missing field `kind`"},
      {"nothing", intent, "{}", "missing field `kind`"},
      {"an archive with a third key", intent,
       R"({"kind":"projectArchive","payload":)" + archive + R"(,"name":"x"})",
       R"(invalid value: string "name", expected "kind" or "payload")"},
      {"an unknown kind", intent, kinded("projectDelete", archive),
       "unknown variant `projectDelete`, expected one of `projectCreate`, `projectSelect`, "
       "`projectRecordCreate`, `projectRecordResolve`, `projectRename`, `projectArchive`, "
       "`projectRestore`, `projectExport`"},
      {"a selection as an array", intent, R"(["projectSelect",)" + select + "]",
       "= " + kinded("projectSelect", select)},
      {"a selection alone", intent, R"(["projectSelect"])",
       "invalid length 1, expected adjacently tagged enum Intent"},
      {"a record without due", intent, record(R"("risk")", R"("Launch")", ""),
       "= " + record(R"("risk")", R"("Launch")", R"(,"dueAt":null)")},
      {"a record with a null due", intent, record(R"("risk")", R"("Launch")", R"(,"dueAt":null)"),
       "= " + record(R"("risk")", R"("Launch")", R"(,"dueAt":null)")},
      {"a record of a capital kind", intent, record(R"("Milestone")", R"("Launch")", ""),
       "unknown variant `Milestone`, expected one of `milestone`, `risk`, `decision`, "
       "`stakeholder`, `workstream`, `dependency`"},
      {"a record title of 121", intent,
       record(R"("risk")", "\"" + std::string(121, 't') + "\"", ""),
       "project.record.title.too_long"},
      {"a record title of spaces", intent, record(R"("risk")", R"("   ")", ""),
       "project.record.title.empty"},
      {"a record title with a bell", intent, record(R"("risk")", R"("a\u0007b")", ""),
       "project.record.title.not_canonical"},
      {"a name of 120", intent, create(R"("{I}")", "0", name_120),
       "= " + create(R"("{I}")", "0", name_120)},
      {"a name of 120 Cyrillic letters", intent, create(R"("{I}")", "0", cyrillic_120),
       "= " + create(R"("{I}")", "0", cyrillic_120)},
      {"a name of 121", intent, create(R"("{I}")", "0", "\"" + std::string(121, 'n') + "\""),
       "project.name.too_long"},
      {"a name after a space", intent, create(R"("{I}")", "0", R"(" n")"),
       "project.name.not_canonical"},
      {"a name before a space", intent, create(R"("{I}")", "0", R"("n ")"),
       "project.name.not_canonical"},
      {"a name of three spaces", intent, create(R"("{I}")", "0", R"("   ")"), "project.name.empty"},
      {"a name with a bell", intent, create(R"("{I}")", "0", R"("a\u0007b")"),
       "project.name.not_canonical"},
      {"the largest safe version", intent, create(R"("{I}")", "9007199254740991", R"("n")"),
       "= " + create(R"("{I}")", "9007199254740991", R"("n")")},
      {"the version past it", intent, create(R"("{I}")", "9007199254740992", R"("n")"),
       "portfolio version is not a safe integer"},
      {"a bad intent and a bad name", intent,
       create(R"("00000000-0000-0000-0000-000000000000")", "0", R"("")"), "nil identity"},
      {"a nil project", intent,
       kinded("projectRestore",
              R"({"intentId":"{I}","projectId":"00000000-0000-0000-0000-000000000000"})"),
       "= " + kinded("projectRestore",
                     R"({"intentId":"{I}","projectId":"00000000-0000-0000-0000-000000000000"})")},
      {"an unhyphenated record", intent,
       kinded("projectRecordResolve",
              R"({"intentId":"{I}","recordId":"a1b2c3d4e5f64a7b8c9d0e1f2a3b4c5d"})"),
       "invalid canonical UUID"},
      {"an intent in capitals", intent,
       kinded("projectArchive", R"({"intentId":"01234567-89AB-CDEF-0123-456789ABCDEF"})"),
       "invalid canonical UUID"},
      {"an archive with a name", intent,
       kinded("projectArchive", R"({"intentId":"{I}","projectId":"{P}","name":"x"})"),
       "unknown field `name`, expected `intentId` or `projectId`"},
      {"a creation as two values", intent, kinded("projectCreate", R"(["{I}",0])"),
       "invalid length 2, expected struct CreateProjectIntent with 3 elements"},
      {"an export as text", intent, kinded("projectExport", R"("x")"),
       R"(invalid type: string "x", expected struct ExportProjectIntent)"},
      {"an export of nothing", intent, exporting("[]"), "= " + exporting("[]")},
      {"an export of 256", intent, exporting("[256]"), "invalid value: integer `256`, expected u8"},
      {"an export of text", intent, exporting(R"("abc")"),
       R"(invalid type: string "abc", expected at most 262144 export payload bytes)"},
  });
  // A name fails after the key that sorts before it, and from text after the
  // key written before it.
  const std::string name_first = kinded(
      "projectCreate",
      R"({"name":"","intentId":"00000000-0000-0000-0000-000000000000","expectedVersion":0})");
  // These paths meet the members as written, so the empty name is reached first and the nil id is
  // never looked at.
  expect_refusals({{"a bad name written first", intent, name_first, "project.name.empty"}},
                  {Path::Text, Path::Buffered});
  // The same text by way of the value tree: the keys are met as expectedVersion, intentId, name.
  // The version 0 is fine, so the nil id is the first fault.
  expect_refusals({{"a bad name written first", intent, name_first, "nil identity"}},
                  {Path::Value});
  // An export of 262145 bytes, inside the intent.
  std::string over = "[";
  // The loop runs up to and including the limit, which makes 262145 elements, one too many.
  for (std::size_t i = 0; i <= kExportPayloadMaxBytes; ++i) over += i == 0 ? "1" : ",1";
  over += "]";
  expect_refusals(
      {{"an export of 262145", intent, exporting(over), "project.export.payload_too_large"}});
  // Read with its position. The name's closing quote is the 116th character: 35 up to the
  // payload's brace, 49 for the intent id member, a comma, 19 for the version, a comma, 7 for the
  // name key and 4 for " n" with quotes. The error thus points at the bad value, not at the end of
  // the text.
  EXPECT_EQ(json_test::read_text<Intent>(create(R"("{I}")", "0", R"(" n")")),
            "project.name.not_canonical at line 1 column 116");
}

TEST(ProjectJson, NamesPathsSummariesAndItemsOnEveryPath) {
  const auto effect = &read<Effect>;
  const auto evidence = &read<Evidence>;
  const auto of = [](std::string_view kind, std::string_view payload) {
    return fill(R"({"kind":")" + std::string(kind) + R"(","payload":)" + std::string(payload) +
                "}");
  };
  // The name comes with its quotes, so a row can write an escape such as \t for the JSON reader to
  // decode.
  const auto renamed = [&](const std::string& name) {
    return of("projectRename", R"({"projectId":"{P}","newName":)" + name + "}");
  };
  // Here the quotes are added by the helper, so the path is passed bare. The payload is short and
  // valid, which leaves the path as the only possible fault.
  const auto exported = [&](std::string_view path) {
    return of("projectExport",
              R"({"projectId":"{P}","path":")" + std::string(path) + R"(","payload":[1,2,255]})");
  };
  // The title comes as raw JSON; kind and due time are fixed and valid.
  const auto titled = [&](const std::string& title) {
    return of("projectRecordCreate", R"({"recordId":"{R}","projectId":"{P}","kind":"risk",)"
                                     R"("title":)" +
                                         title + R"(,"dueAt":null})");
  };
  // The kind is raw JSON, so it can be a name, a number or an object with one or two keys.
  const auto kinded = [&](std::string_view kind) {
    return of("projectRecordCreate", R"({"recordId":"{R}","projectId":"{P}","kind":)" +
                                         std::string(kind) + R"(,"title":"t","dueAt":null})");
  };
  const std::string head = R"("evidenceId":"00000000-0000-0000-0000-000000000000",)"
                           R"("operationId":"{OP}","effectId":"{EF}",)"
                           R"("observedAt":"2025-03-01T09:30:00Z")";
  // Length and digest are passed as raw JSON, while the path is the valid one, since evidence
  // checks it.
  const auto export_seen = [&](std::string_view byte_len, std::string_view digest) {
    return of("projectExported", "{" + head + R"(,"projectId":"{P}","path":"{PATH}","byteLen":)" +
                                     std::string(byte_len) + R"(,"digest":)" + std::string(digest) +
                                     "}");
  };
  // The whole envelope this time, used as the written form of three differently shaped inputs.
  const std::string archive = of("projectArchive", R"({"projectId":"{P}"})");
  const std::string selection =
      R"({"projectId":"{P}","version":0,"selectedAt":"2025-03-01T09:30:00Z"})";
  // Left without its closing bracket, so that it can be closed after four values or get a fifth
  // one further down.
  const std::string summary_values = R"(["{P}","Alpha","2025-03-01T09:30:00Z",true)";
  // Closes the array after four values. The last one is true, so a reader that fell back to the
  // default for archived would be noticed.
  const std::string renamed_seen =
      of("projectRenamed", "{" + head + R"(,"project":)" + summary_values + "]," +
                               R"("selection":)" + selection + "}");
  // Eight values and no closing bracket, for the same two uses as the summary.
  const std::string record_values =
      R"(["{R}","{P}","risk","t",null,"open","2025-03-01T09:30:00Z",null)";
  const std::string record_seen =
      of("projectRecordCreated", "{" + head + R"(,"record":)" + record_values + "]}");
  const std::string six_kinds =
      "expected one of `milestone`, `risk`, `decision`, `stakeholder`, `workstream`, "
      "`dependency`";
  expect_refusals({
      {"a name of 120 four-byte letters", effect, renamed(json_test::quoted_repeat("😀", 120)),
       "= " + renamed(json_test::quoted_repeat("😀", 120))},
      {"a name of 120 Cyrillic letters", effect, renamed(json_test::quoted_repeat("ж", 120)),
       "= " + renamed(json_test::quoted_repeat("ж", 120))},
      {"a name of 121 after a space", effect, renamed("\" " + std::string(120, 'n') + "\""),
       "project.name.too_long"},
      {"a name of 130 spaces", effect, renamed(json_test::quoted_repeat(" ", 130)),
       "project.name.too_long"},
      {"an empty name", effect, renamed(R"("")"), "project.name.empty"},
      {"a name after a no-break space", effect, renamed("\"\u00a0Alpha\""),
       "project.name.not_canonical"},
      {"a name before an ideographic space", effect, renamed("\"Alpha\u3000\""),
       "project.name.not_canonical"},
      {"a name with a tab between words", effect, renamed(R"("Alpha\tBeta")"),
       "project.name.not_canonical"},
      {"a name with a no-break space between words", effect, renamed("\"Alpha\u00a0Beta\""),
       "= " + renamed("\"Alpha\u00a0Beta\"")},
      {"a rename with a name", effect, of("projectRename", R"({"projectId":"{P}","name":"Alpha"})"),
       "unknown field `name`, expected `projectId` or `newName`"},
      {"an archive of one value", effect, of("projectArchive", R"(["{P}"])"), "= " + archive},
      {"an archive with its payload first", effect,
       fill(R"({"payload":{"projectId":"{P}"},"kind":"projectArchive"})"), "= " + archive},
      {"a kind as a one-key object", effect,
       fill(R"({"kind":{"projectArchive":null},"payload":{"projectId":"{P}"}})"), "= " + archive},
      {"a path of month 13", effect,
       exported("exports/project-7d3e8f10-20251301-093000-89abcdef.json"),
       "= " + exported("exports/project-7d3e8f10-20251301-093000-89abcdef.json")},
      {"a path of nines", effect,
       exported("exports/project-7d3e8f10-99999999-999999-89abcdef.json"),
       "= " + exported("exports/project-7d3e8f10-99999999-999999-89abcdef.json")},
      {"a path under ./", effect,
       exported("./exports/project-7d3e8f10-20250301-093000-89abcdef.json"),
       "project.export.path_not_canonical"},
      {"a path under another folder", effect,
       exported("imports/project-7d3e8f10-20250301-093000-89abcdef.json"),
       "project.export.path_not_canonical"},
      {"a path with a Cyrillic letter", effect,
       exported("exports/project-7d3e8f10-20250301-093000-89abcdeж.json"),
       "project.export.path_not_canonical"},
      {"a path one shorter", effect,
       exported("exports/project-7d3e8f10-20250301-093000-89abcde.json"),
       "project.export.path_not_canonical"},
      {"a payload element of 1.5", effect,
       of("projectExport", R"({"projectId":"{P}","path":"{PATH}","payload":[1.5]})"),
       "invalid type: floating point `1.5`, expected u8"},
      {"the largest byte count and an empty digest", evidence,
       export_seen("18446744073709551615", R"("")"),
       "= " + export_seen("18446744073709551615", R"("")")},
      {"a byte count past the safe integers", evidence, export_seen("9007199254740992", R"("x")"),
       "= " + export_seen("9007199254740992", R"("x")")},
      {"a summary of four values", evidence, renamed_seen,
       "= " + of("projectRenamed", "{" + head +
                                       R"(,"project":{"projectId":"{P}","name":"Alpha",)"
                                       R"("createdAt":"2025-03-01T09:30:00Z","archived":true},)"
                                       R"("selection":)" +
                                       selection + "}")},
      {"a summary archived null", evidence,
       of("projectArchived",
          "{" + head + R"(,"project":{"projectId":"{P}","name":"Alpha","archived":null}})"),
       "invalid type: null, expected a boolean"},
      {"a project seen as null", evidence,
       of("projectArchived", "{" + head + R"(,"project":null})"),
       "invalid type: null, expected struct ProjectSummary"},
      {"a selection seen as null", evidence,
       of("projectSelected", "{" + head + R"(,"selection":null})"),
       "invalid type: null, expected struct ProjectSelectionProjection"},
      {"a title of 120 four-byte letters", effect, titled(json_test::quoted_repeat("😀", 120)),
       "= " + titled(json_test::quoted_repeat("😀", 120))},
      {"a title of 120 Cyrillic letters", effect, titled(json_test::quoted_repeat("ж", 120)),
       "= " + titled(json_test::quoted_repeat("ж", 120))},
      {"a title of 121 spaces", effect, titled(json_test::quoted_repeat(" ", 121)),
       "project.record.title.too_long"},
      {"a title of 121 after a space", effect, titled("\" " + std::string(120, 't') + "\""),
       "project.record.title.too_long"},
      {"an empty title", effect, titled(R"("")"), "project.record.title.empty"},
      {"a title after a space", effect, titled(R"(" t")"), "project.record.title.not_canonical"},
      {"a title ending in a line feed", effect, titled(R"("t\n")"),
       "project.record.title.not_canonical"},
      {"a title with a tab inside", effect, titled(R"("a\tb")"),
       "project.record.title.not_canonical"},
      {"a title with a line feed inside", effect, titled(R"("a\nb")"),
       "project.record.title.not_canonical"},
      {"a kind of Milestone", effect, kinded(R"("Milestone")"),
       "unknown variant `Milestone`, " + six_kinds},
      {"a kind of task", effect, kinded(R"("task")"), "unknown variant `task`, " + six_kinds},
      {"a kind as a one-key object", effect, kinded(R"({"milestone":null})"),
       "= " + kinded(R"("milestone")")},
      {"an item of eight values", evidence, record_seen,
       "= " + of("projectRecordCreated",
                 "{" + head +
                     R"(,"record":{"recordId":"{R}","projectId":"{P}","kind":"risk","title":"t",)"
                     R"("dueAt":null,"state":"open","createdAt":"2025-03-01T09:30:00Z",)"
                     R"("resolvedAt":null}})")},
      {"an item key in another case", evidence,
       of("projectRecordCreated", "{" + head + R"(,"Record":null})"),
       "unknown field `Record`, expected one of `evidenceId`, `operationId`, `effectId`, "
       "`observedAt`, `record`"},
      {"a resolution key in another case", effect,
       of("projectRecordResolve", R"({"RecordId":"{R}"})"),
       "unknown field `RecordId`, expected `recordId`"},
  });
  // Enum names whose forms differ from text.
  expect_refusals({{"a kind of value 1", effect, kinded(R"({"milestone":1})"),
                    "invalid type: integer `1`, expected unit"},
                   {"a tag whose value is an empty object", effect,
                    fill(R"({"kind":{"projectArchive":{}},"payload":{"projectId":"{P}"}})"),
                    "invalid type: map, expected unit"}},
                  {Path::Text, Path::Value});
  // With two keys the object no longer names one variant, even though each key is a valid kind.
  // The text path is checked apart because it gives another message.
  expect_refusals({{"a kind of two keys", effect, kinded(R"({"milestone":null,"risk":null})"),
                    "invalid value: map, expected map with a single key"}},
                  {Path::Value, Path::Buffered});
  // The text reader stops with a general syntax message and does not speak of a map with a single
  // key.
  EXPECT_EQ(effect(Path::Text, kinded(R"({"milestone":null,"risk":null})")), "expected value");
  // In the array form the tag is a name, never a one-key object.
  expect_refusals({{"an array tagged by an object", effect,
                    fill(R"([{"projectArchive":null},{"projectId":"{P}"}])"),
                    "invalid type: map, expected variant identifier"}});
  // Too many elements: each path's own surplus rule.
  const std::string summary_five =
      of("projectRenamed", "{" + head + R"(,"project":)" + summary_values + ",null]}");
  // The array holds one value too many, a null after the four. The text reader stops after the
  // four it needs and finds something other than the closing bracket.
  EXPECT_EQ(evidence(Path::Text, summary_five), "trailing characters");
  // The value tree knows the full count and reports 5, without saying how many would be right.
  EXPECT_EQ(evidence(Path::Value, summary_five),
            "invalid length 5, expected fewer elements in array");
  // The buffered form names both numbers, the 5 found and the 4 wanted.
  EXPECT_EQ(evidence(Path::Buffered, summary_five),
            "invalid length 5, expected 4 elements in sequence");
  const std::string record_nine =
      of("projectRecordCreated", "{" + head + R"(,"record":)" + record_values + ",null]}");
  // The same surplus rules for the longer record: nine values where eight are wanted, so the
  // wording does not depend on the type that is read.
  EXPECT_EQ(evidence(Path::Value, record_nine),
            "invalid length 9, expected fewer elements in array");
  EXPECT_EQ(evidence(Path::Buffered, record_nine),
            "invalid length 9, expected 8 elements in sequence");
  // Read from JSON text, a payload after its kind is read where it stands.
  json_test::expect_text_error<Effect>(renamed(R"("Alpha\tBeta")"), R"("Alpha\tBeta")",
                                       "project.name.not_canonical");
  // The fragment includes the key, so it marks the place of the kind inside the payload and not
  // the tag of the envelope, which has the same key.
  json_test::expect_text_error<Effect>(kinded(R"("task")"), R"("kind":"task")",
                                       "unknown variant `task`, " + six_kinds);
}

// The project records and envelopes as the store reads them back: the
// version, name and export checks per record, array lengths, the key lists,
// and the envelope's tag and payload faults.
TEST(ProjectJson, StoredRecordsAndEnvelopesOnEveryPath) {
  // Readers for the six envelopes. A row can thus hand any text to any of them, such as an
  // evidence tag to the plan reader.
  const auto plan = &read<Plan>;
  const auto intent = &read<Intent>;
  const auto effect = &read<Effect>;
  const auto evidence = &read<Evidence>;
  const auto projection = &read<Projection>;
  const auto entity = &read<ObservedEntity>;
  // Fills after joining, so placeholders work in the payload. Its output has no blanks, which the
  // rows that edit the finished text by position depend on.
  const auto of = [](std::string_view kind, std::string_view payload) {
    return fill(R"({"kind":")" + std::string(kind) + R"(","payload":)" + std::string(payload) +
                "}");
  };
  // Contains the opening brace and a final comma, so each payload below adds its own members and
  // one closing brace.
  const std::string head = R"({"evidenceId":"{EV}","operationId":"{OP}","effectId":"{EF}",)"
                           R"("observedAt":"2025-03-01T09:30:00.120Z",)";
  // The own members of a selection plan, valid in themselves; in its row the wrong tag is the
  // fault.
  const std::string select = R"("projectId":"{P}","expectedVersion":4,"committedVersion":5)";
  // The expected version is -1, so the refusal is about the number's range, before the rule for
  // safe integers can apply.
  const std::string selected_version =
      plan_text("projectSelect", "project.select",
                R"("projectId":"{P}","expectedVersion":-1,"committedVersion":5)");
  // Ten of the eleven values of a creation plan, with the planned time and the bracket still to
  // come. Closed as it is, the array is one short; with a time and one more value it is one too
  // long.
  const std::string create_values =
      fill(R"(["{OP}","{PL}","{I}","project.create","{P}",4,5,"Alpha","localReversible",)"
           R"("notRequired")");
  // The written form with archived false. The row that reads a summary without that key has to
  // arrive at it.
  const std::string renamed_bare =
      of("projectRenamed", head + R"("project":{SUMMARY},"selection":{SELECTION}})");
  // The length is 2^53, one past the largest safe integer, and the digest is no hash at all.
  // Evidence accepts both, since the limit on integers belongs to versions and the digest is kept
  // as text.
  const std::string exported =
      of("projectExported", head + R"("projectId":"{P}","path":"{PATH}",)"
                                   R"("byteLen":9007199254740992,"digest":"any text"})");
  // The written form of a record effect whose input leaves out the due time.
  const std::string record_bare =
      of("projectRecordCreate", R"({"recordId":"{R}","projectId":"{P}","kind":"risk",)"
                                R"("title":"Legal","dueAt":null})");
  // The end of the message for an unknown plan tag, in the order in which the reader lists its
  // kinds.
  const std::string plan_tags =
      "expected one of `projectCreate`, `projectSelect`, `projectRecordCreate`, "
      "`projectRecordResolve`, `projectRename`, `projectArchive`, `projectRestore`, "
      "`projectExport`";
  // The tag is judged before the payload, so plan content under an evidence tag fails on the tag.
  // The note is inserted just after the opening brace and is therefore the first key met. Archive
  // and restore payloads look alike, so only the tag decides which one is read. A key in another
  // case or with a blank in front is unknown, and the message repeats it exactly. An array of
  // three is enough for a selection, which has three members, and an entity takes a nil id but
  // none in capitals.
  expect_refusals({
      {"a selection expecting version -1", plan, selected_version,
       "invalid value: integer `-1`, expected u64"},
      {"an export plan whose path has capitals", plan,
       plan_text(
           "projectExport", "project.export",
           R"("projectId":"{P}","path":"exports/project-7D3E8F10-20250301-093000-89abcdef.json","payload":[])"),
       "project.export.path_not_canonical"},
      {"an export plan whose payload is text", plan,
       plan_text("projectExport", "project.export",
                 R"("projectId":"{P}","path":"{PATH}","payload":"ok")"),
       R"(invalid type: string "ok", expected at most 262144 export payload bytes)"},
      {"a creation plan of ten values", plan, of("projectCreate", create_values + "]"),
       "invalid length 10, expected struct CreateProjectPlan with 11 elements"},
      {"a creation plan with the nil plan id", plan,
       plan_text("projectCreate", "project.create",
                 R"("projectId":"{P}","expectedVersion":4,"committedVersion":5,"name":"Alpha")"),
       "= " + plan_text("projectCreate", "project.create",
                        R"("projectId":"{P}","expectedVersion":4,"committedVersion":5,)"
                        R"("name":"Alpha")")},
      {"a plan under an evidence tag", plan,
       of("projectCreated", plan_text("projectSelect", "project.select", select)),
       "unknown variant `projectCreated`, " + plan_tags},
      {"an envelope with a note", plan, of("projectSelect", "{}").insert(1, R"("note":1,)"),
       R"(invalid value: string "note", expected "kind" or "payload")"},
      {"an envelope of its tag alone", plan, R"(["projectExport"])",
       "invalid length 1, expected adjacently tagged enum Plan"},
      {"an envelope whose tag is an object", plan, R"([{"projectExport":null},{}])",
       "invalid type: map, expected variant identifier"},
      {"an envelope whose payload is null", plan, R"({"kind":"projectExport","payload":null})",
       "invalid type: null, expected struct ExportProjectPlan"},
      {"a name ending in a blank", intent,
       of("projectCreate", R"({"intentId":"{I}","expectedVersion":0,"name":"Alpha "})"),
       "project.name.not_canonical"},
      {"a name of 121", intent,
       of("projectCreate",
          R"({"intentId":"{I}","expectedVersion":0,"name":")" + std::string(121, 'a') + "\"}"),
       "project.name.too_long"},
      {"a new name ending in a blank", intent,
       of("projectRename", R"({"intentId":"{I}","projectId":"{P}","newName":"Alpha "})"),
       "project.name.not_canonical"},
      {"a capital milestone", intent,
       of("projectRecordCreate", R"({"intentId":"{I}","projectId":"{P}","kind":"Milestone"})"),
       "unknown variant `Milestone`, expected one of `milestone`, `risk`, `decision`, "
       "`stakeholder`, `workstream`, `dependency`"},
      {"an export intent with a path", intent, of("projectExport", R"({"path":"{PATH}"})"),
       "unknown field `path`, expected one of `intentId`, `projectId`, `payload`"},
      {"a restore payload under the archive tag", intent,
       of("projectArchive", R"({"intentId":"{I}","projectId":"{P}"})"),
       "= " + of("projectArchive", R"({"intentId":"{I}","projectId":"{P}"})")},
      {"a project key in capitals", intent, of("projectArchive", R"({"ProjectId":"{P}"})"),
       "unknown field `ProjectId`, expected `intentId` or `projectId`"},
      {"a project key after a blank", intent, of("projectArchive", R"({" projectId":"{P}"})"),
       "unknown field ` projectId`, expected `intentId` or `projectId`"},
      {"a record creation effect without due", effect,
       of("projectRecordCreate", R"({"recordId":"{R}","projectId":"{P}","kind":"risk",)"
                                 R"("title":"Legal"})"),
       "= " + record_bare},
      {"a resolution effect with a project", effect,
       of("projectRecordResolve", R"({"projectId":"{P}"})"),
       "unknown field `projectId`, expected `recordId`"},
      {"a rename seen with an unarchived summary", evidence,
       of("projectRenamed", head + R"("project":{"projectId":"{P}","name":"Alpha",)"
                                   R"("createdAt":"2025-03-01T09:30:00.120Z"},)"
                                   R"("selection":{SELECTION}})"),
       "= " + renamed_bare},
      {"a selection seen with its project", evidence,
       of("projectSelected", head + R"("selection":{SELECTION},"project":{SUMMARY}})"),
       "unknown field `project`, expected one of `evidenceId`, `operationId`, `effectId`, "
       "`observedAt`, `selection`"},
      {"a creation seen without its project", evidence,
       of("projectCreated", head + R"("selection":{SELECTION}})"), "missing field `project`"},
      {"evidence of the nil effect", evidence,
       of("projectSelected", R"({"effectId":"00000000-0000-0000-0000-000000000000"})"),
       "nil identity"},
      {"an export seen past the safe integers", evidence, exported, "= " + exported},
      {"a summary whose archived is text", projection,
       of("project", R"({"project":["{P}","Alpha","2025-03-01T09:30:00.120Z","no"]})"),
       R"(invalid type: string "no", expected a boolean)"},
      {"a summary whose archived is null", projection,
       of("project", R"({"project":["{P}","Alpha","2025-03-01T09:30:00.120Z",null]})"),
       "invalid type: null, expected a boolean"},
      {"a project projection without its selection", projection,
       of("project", R"({"project":{SUMMARY}})"), "missing field `selection`"},
      {"a selection given as text", projection, of("projectSelection", R"("{P}")"),
       fill(R"(invalid type: string "{P}", expected struct ProjectSelectionProjection)")},
      {"a selection of three values", projection,
       of("projectSelection", R"(["{P}",5,"2025-03-01T09:30:00.120Z"])"),
       "= " + of("projectSelection", "{SELECTION}")},
      {"a record resolved by a one-key state", projection,
       of("projectRecord", R"({"recordId":"{R}","projectId":"{P}","kind":"risk",)"
                           R"("title":"Vendor delay","state":{"resolved":null},)"
                           R"("createdAt":"2025-03-01T09:30:00.120Z"})"),
       "= " + of("projectRecord", R"({"recordId":"{R}","projectId":"{P}","kind":"risk",)"
                                  R"("title":"Vendor delay","dueAt":null,"state":"resolved",)"
                                  R"("createdAt":"2025-03-01T09:30:00.120Z","resolvedAt":null})")},
      {"a record entity in capitals", entity,
       R"({"kind":"projectRecord","id":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"})",
       "invalid canonical UUID"},
      {"a record entity of the nil id", entity,
       R"({"kind":"projectRecord","id":"00000000-0000-0000-0000-000000000000"})",
       R"(= {"kind":"projectRecord","id":"00000000-0000-0000-0000-000000000000"})"},
  });
  // Past the plan's eleven values, the value tree's surplus rule.
  EXPECT_EQ(
      read<Plan>(Path::Value, of("projectCreate", create_values + R"(,"2025-03-01T09:30:00Z",1])")),
      "invalid length 12, expected fewer elements in array");
  // A value tree meets its members in key order: a bad version is met before
  // an unknown key that sorts after it, and after one that sorts before it.
  EXPECT_EQ(read<CreateProjectIntent>(Path::Value, R"({"zone":1,"expectedVersion":"x"})"),
            R"(invalid type: string "x", expected u64)");
  // A capital Z sorts before a small e, so the unknown key is met first here. With zone in the
  // other text the order is reversed, and the bad version was reported instead.
  EXPECT_EQ(read<CreateProjectIntent>(Path::Value, R"({"expectedVersion":"x","Zone":1})"),
            "unknown field `Zone`, expected one of `intentId`, `expectedVersion`, `name`");
  // A record state or envelope tag that is neither name nor one-key object.
  const std::string numbered_state = of("projectRecord", R"({"recordId":"{R}","state":1})");
  // A number is no way to name a state. The text reader again answers with its general message, so
  // the more exact one is expected from the value tree only.
  EXPECT_EQ(read<Projection>(Path::Text, numbered_state), "expected value");
  // The second row edits the finished envelope: the 8 characters {"kind": are kept and the next
  // 16, the quoted tag, are replaced by an object. The numbers therefore hang on the length of
  // projectArchive and on the absence of blanks.
  expect_refusals({{"a record state of 1", projection, numbered_state,
                    "invalid type: integer `1`, expected string or map"},
                   {"an archive tag of an empty object", intent,
                    of("projectArchive", "{}").replace(8, 16, R"({"projectArchive":{}})"),
                    "invalid type: map, expected unit"}},
                  {Path::Value});
  // A null, a number, a boolean and an array that holds a valid name. None of them is a name or an
  // object with one key, so each has to fail on its type, although the payload is valid.
  for (const char* tag : {"null", "5", "true", R"(["projectArchive"])"}) {
    // The expected type word is picked by the first character of the tag: n for null, 5 for the
    // integer, t for the boolean, and anything else counts as the sequence. A new tag in the list
    // needs a branch of its own here unless it is an array. The tag is also printed, since the
    // loop gives no other name to a failed row.
    EXPECT_EQ(
        read<Intent>(Path::Value, fill(R"({"kind":)" + std::string(tag) +
                                       R"(,"payload":{"intentId":"{I}","projectId":"{P}"}})")),
        "invalid type: " +
            std::string(tag[0] == 'n'   ? "null"
                        : tag[0] == '5' ? "integer `5`"
                        : tag[0] == 't' ? "boolean `true`"
                                        : "sequence") +
            ", expected string or map")
        << tag;
  }
}

// The restored project's evidence takes the created one's keys under its own
// record name.
TEST(ProjectJson, RestoredEvidenceNamesItself) {
  // With one value in place of six, the message has to name the record that was being read, which
  // is the only visible difference between two kinds with equal members. The project projection
  // does not tolerate the envelope's kind repeated inside its payload, and byteLength is not
  // another name for byteLen. An empty path and an empty digest are accepted in the export
  // projection, since both are plain text there.
  json_test::expect_refusals({
      {"restored in one value", &json_test::read<Evidence>,
       R"({"kind":"projectRestored","payload":["e0000000-0000-4000-8000-000000000001"]})",
       "invalid length 1, expected struct ProjectRestoredEvidence with 6 elements"},
      {"created in one value", &json_test::read<Evidence>,
       R"({"kind":"projectCreated","payload":["e0000000-0000-4000-8000-000000000001"]})",
       "invalid length 1, expected struct ProjectCreatedEvidence with 6 elements"},
      {"created project still holding its kind", &json_test::read<Projection>,
       fill(R"({"kind":"project","payload":{"kind":"project","project":{SUMMARY}}})"),
       "unknown field `kind`, expected `project` or `selection`"},
      {"export length spelled out", &json_test::read<Projection>,
       fill(R"({"kind":"projectExport","payload":{"projectId":"{P}","byteLength":1}})"),
       "unknown field `byteLength`, expected one of `projectId`, `path`, `byteLen`, `digest`, "
       "`exportedAt`"},
      {"export with empty path and digest", &json_test::read<Projection>,
       fill(R"({"kind":"projectExport","payload":{"projectId":"{P}","path":"","byteLen":0,)"
            R"("digest":"","exportedAt":"2025-03-01T09:30:00Z"}})"),
       fill(R"(= {"kind":"projectExport","payload":{"projectId":"{P}","path":"","byteLen":0,)"
            R"("digest":"","exportedAt":"2025-03-01T09:30:00Z"}})")},
  });
}

// Every project record refuses a key outside its list, and names its keys in
// declaration order: the record effect puts "recordId" before "projectId",
// the record plan and intent the other way round.
TEST(ProjectJson, RecordKeyLists) {
  // Each row has the name of a type, its reader and its keys. The order matters as much as the
  // set: it appears in the messages for unknown fields, and in array form it decides which value
  // goes to which member. A member added to a record or moved within it needs the same change in
  // its row. Creation, rename, archive and restore evidence have equal lists, as do the intents
  // for archive and restore.
  json_test::expect_key_lists({
      {"CreateProjectIntent", &read<CreateProjectIntent>, {"intentId", "expectedVersion", "name"}},
      {"SelectProjectIntent",
       &read<SelectProjectIntent>,
       {"intentId", "expectedVersion", "projectId"}},
      {"CreateProjectRecordIntent",
       &read<CreateProjectRecordIntent>,
       {"intentId", "projectId", "kind", "title", "dueAt"}},
      {"ResolveProjectRecordIntent", &read<ResolveProjectRecordIntent>, {"intentId", "recordId"}},
      {"RenameProjectIntent", &read<RenameProjectIntent>, {"intentId", "projectId", "newName"}},
      {"ArchiveProjectIntent", &read<ArchiveProjectIntent>, {"intentId", "projectId"}},
      {"RestoreProjectIntent", &read<RestoreProjectIntent>, {"intentId", "projectId"}},
      {"ExportProjectIntent", &read<ExportProjectIntent>, {"intentId", "projectId", "payload"}},
      {"CreateProjectPlan",
       &read<CreateProjectPlan>,
       {"operationId", "planId", "intentId", "capability", "projectId", "expectedVersion",
        "committedVersion", "name", "risk", "confirmation", "plannedAt"}},
      {"SelectProjectPlan",
       &read<SelectProjectPlan>,
       {"operationId", "planId", "intentId", "capability", "projectId", "expectedVersion",
        "committedVersion", "risk", "confirmation", "plannedAt"}},
      {"CreateProjectRecordPlan",
       &read<CreateProjectRecordPlan>,
       {"operationId", "planId", "intentId", "capability", "projectId", "recordId", "kind", "title",
        "dueAt", "risk", "confirmation", "plannedAt"}},
      {"ResolveProjectRecordPlan",
       &read<ResolveProjectRecordPlan>,
       {"operationId", "planId", "intentId", "capability", "recordId", "risk", "confirmation",
        "plannedAt"}},
      {"RenameProjectPlan",
       &read<RenameProjectPlan>,
       {"operationId", "planId", "intentId", "capability", "projectId", "newName", "risk",
        "confirmation", "plannedAt"}},
      {"ArchiveProjectPlan",
       &read<ArchiveProjectPlan>,
       {"operationId", "planId", "intentId", "capability", "projectId", "risk", "confirmation",
        "plannedAt"}},
      {"RestoreProjectPlan",
       &read<RestoreProjectPlan>,
       {"operationId", "planId", "intentId", "capability", "projectId", "risk", "confirmation",
        "plannedAt"}},
      {"ExportProjectPlan",
       &read<ExportProjectPlan>,
       {"operationId", "planId", "intentId", "capability", "projectId", "path", "payload", "risk",
        "confirmation", "plannedAt"}},
      {"CreateProjectEffect",
       &read<CreateProjectEffect>,
       {"projectId", "expectedVersion", "committedVersion", "name"}},
      {"SelectProjectEffect",
       &read<SelectProjectEffect>,
       {"projectId", "expectedVersion", "committedVersion"}},
      {"CreateProjectRecordEffect",
       &read<CreateProjectRecordEffect>,
       {"recordId", "projectId", "kind", "title", "dueAt"}},
      {"ResolveProjectRecordEffect", &read<ResolveProjectRecordEffect>, {"recordId"}},
      {"RenameProjectEffect", &read<RenameProjectEffect>, {"projectId", "newName"}},
      {"ArchiveProjectEffect", &read<ArchiveProjectEffect>, {"projectId"}},
      {"RestoreProjectEffect", &read<RestoreProjectEffect>, {"projectId"}},
      {"ExportProjectEffect", &read<ExportProjectEffect>, {"projectId", "path", "payload"}},
      {"ProjectCreatedEvidence",
       &read<ProjectCreatedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "project", "selection"}},
      {"ProjectRenamedEvidence",
       &read<ProjectRenamedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "project", "selection"}},
      {"ProjectArchivedEvidence",
       &read<ProjectArchivedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "project", "selection"}},
      {"ProjectRestoredEvidence",
       &read<ProjectRestoredEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "project", "selection"}},
      {"ProjectSelectedEvidence",
       &read<ProjectSelectedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "selection"}},
      {"ProjectRecordCreatedEvidence",
       &read<ProjectRecordCreatedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "record"}},
      {"ProjectRecordResolvedEvidence",
       &read<ProjectRecordResolvedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "record"}},
      {"ProjectExportedEvidence",
       &read<ProjectExportedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "projectId", "path", "byteLen",
        "digest"}},
      {"ProjectSummary", &read<ProjectSummary>, {"projectId", "name", "createdAt", "archived"}},
      {"ProjectSelectionProjection",
       &read<ProjectSelectionProjection>,
       {"projectId", "version", "selectedAt"}},
      {"ProjectCreatedProjection", &read<ProjectCreatedProjection>, {"project", "selection"}},
      {"ProjectRecordProjection",
       &read<ProjectRecordProjection>,
       {"recordId", "projectId", "kind", "title", "dueAt", "state", "createdAt", "resolvedAt"}},
      {"ProjectExportProjection",
       &read<ProjectExportProjection>,
       {"projectId", "path", "byteLen", "digest", "exportedAt"}},
  });
}

}  // namespace projects_json_test
}  // namespace kova::contracts::projects
