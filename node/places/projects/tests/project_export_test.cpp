// The project export's document on a real store file: a project found only
// as the cockpit's current project, its first 50 of 60 tasks, its pinned
// material and activity in their JSON forms, and the size bound at exactly
// 262,144 bytes.
#include "kova/place_projects/project_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kova/json/value.h"
#include "kova/node_host/discovery_jobs.h"
#include "kova/node_host/host_effects.h"
#include "kova/node_host/task_operations.h"
#include "kova/store/sqlite_store.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"

namespace kova::place_projects {
namespace project_export_test {

namespace p = contracts::projects;
namespace dj = node_host::discovery_jobs;
namespace nd = node_discovery;

// Gives the same id for the same `n`, so a test can name a project again without keeping its id.
// The number is padded to twelve digits, so 7 ends in 000000000007. The text is 36 characters and
// the buffer has one more for the terminator. `n` must not be negative, since a sign is no digit
// of an id.
contracts::Uuid export_test_id(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return *contracts::Uuid::parse_canonical(text);
}

class ProjectExport : public ::testing::Test {
 protected:
  // A project whose id is `id`; the last one made is the current one.
  void make_project(const contracts::Uuid& id, const std::string& name) {
    // The fresh uuid inside the intent identifies the request, while the project's own id travels
    // separately as `id`.
    const auto outcome = node_host::dispatch_discovery_intent(
        store_,
        dj::ProjectRequest{p::Intent{p::CreateProjectIntent{contracts::Uuid::new_v4(), version_,
                                                            *p::ProjectName::try_new(name)}}},
        id, false);
    // An ASSERT in a helper returns from the helper only: the test body goes on, with `version_`
    // left as it was.
    ASSERT_TRUE(outcome && !outcome->is_pending());
    ++version_;
  }
  void add_task(const contracts::Uuid& project, const std::string& title) {
    namespace cd = contracts::day;
    // Both uuids are new on every call, so each call asks for a separate task even if a title is
    // repeated. The fixed date keeps the target independent of the day the test runs.
    const tasks::presentation::TaskRequest request{
        cd::Intent{cd::CreateTaskIntent{contracts::Uuid::new_v4(), *cd::TaskTitle::try_new(title),
                                        std::nullopt, std::nullopt, project}},
        tasks::day::PlanningTarget{contracts::TaskId(contracts::Uuid::new_v4()),
                                   *contracts::CivilDate::from_ymd(2026, 12, 15)}};
    (void)node_host::dispatch_task_request(store_, request, types::OperationOrigin::manual(),
                                           node_host::host_effects::canonical_host_now());
  }

  testkit::TempDir dir_;
  store::SqliteStore store_{*store::testing::open_new_store(dir_.file("kova.sqlite3"))};
  // The portfolio version the next creation expects. It must rise once per project made: the first
  // creation sends 0, the 51st sends 50.
  std::uint64_t version_ = 0;
};

TEST_F(ProjectExport, TheCurrentProjectBeyondTheFirstPageIsExportedWithFiftyOfItsTasks) {
  // Fifty projects fill the cockpit's page, and their ids all sort below the one made next.
  for (int i = 1; i <= 50; ++i) make_project(export_test_id(i), "Проект " + std::to_string(i));
  const contracts::Uuid last =
      *contracts::Uuid::parse_canonical("ffffffff-ffff-4fff-bfff-ffffffffffff");
  // Has to be made after the others, because the last project made is the current one. Any later
  // `make_project` would take that place from it.
  make_project(last, "Переезд");
  auto cockpit = store_.project_cockpit({});
  ASSERT_TRUE(cockpit);
  // The store holds 51 projects by now, so a count of 50 shows that the page is cut.
  ASSERT_EQ(cockpit->projects.size(), 50U);
  ASSERT_EQ(cockpit->selected_id, last) << "found only as the current project";
  for (int i = 0; i < 60; ++i) add_task(last, "Коробка " + std::to_string(i));
  // The material is stored through a note: the callback dispatches the note's intent into this
  // same store, which is why the activity below counts one more entry than the project and its
  // tasks.
  ASSERT_TRUE(nd::write_material::write(
      store_, {"Переезд", last}, nd::FileMaterial{"/home/u/план.pdf"}, contracts::Uuid::new_v4(),
      false, node_host::host_effects::canonical_host_now(),
      [this](const contracts::knowledge_memory::Intent& intent, contracts::Timestamp at,
             const contracts::Uuid& note) { return dj::dispatch_note(store_, intent, at, note); }));

  // A fixed time, 2026-12-11T14:40:00Z, so the written `exportedAt` can be compared as text.
  const auto at = *contracts::Timestamp::from_unix_millis(1'797'000'000'000);
  const auto text = build_project_export(store_, last, at);
  ASSERT_TRUE(text);
  auto parsed = json::StrictJsonValue::parse(*text);
  ASSERT_TRUE(parsed) << *text;
  const json::JsonValue& root = parsed->value();
  // The members in their order.
  std::size_t at_member = 0;
  // The order is checked in the text, since the parsed object lists its keys alphabetically, as
  // `entry_keys` below shows. Each search starts where the last member was found, so a member
  // written too early is not found and fails.
  for (const std::string_view member :
       {"{\"version\":1,", ",\"projectId\":\"", ",\"exportedAt\":\"", ",\"project\":{",
        ",\"tasks\":[", ",\"records\":[", ",\"materials\":[", ",\"activity\":["}) {
    const std::size_t found = text->find(member, at_member);
    ASSERT_NE(found, std::string::npos) << member;
    at_member = found;
  }
  EXPECT_TRUE(
      text->starts_with("{\"version\":1,\"projectId\":\"ffffffff-ffff-4fff-bfff-ffffffffffff\","
                        "\"exportedAt\":\"2026-12-11T"));
  EXPECT_NE(text->find(".000Z\""), std::string::npos) << "the export time has its milliseconds";
  EXPECT_EQ(root.find("tasks")->as_array().size(), 50U);
  EXPECT_NE(text->find("\"materials\":[{\"kind\":\"file\",\"path\":\"/home/u/план.pdf\"}]"),
            std::string::npos);
  // The project's creation, its 60 tasks and the note: the latest 30.
  const auto& activity = root.find("activity")->as_array();
  // There are 1 + 60 + 1 = 62 entries to choose from, so the limit of 30 is what decides the
  // count. It also guards `activity[0]` below.
  ASSERT_EQ(activity.size(), 30U);
  std::vector<std::string> entry_keys;
  for (const auto& member : activity[0].as_object()) entry_keys.emplace_back(member.first);
  EXPECT_EQ(entry_keys,
            (std::vector<std::string>{"capability", "observedAt", "operationId", "outcome"}));
  EXPECT_EQ(activity[0].find("outcome")->as_string(), "succeeded");

  // A project that is not there is no export.
  EXPECT_EQ(build_project_export(store_, export_test_id(99), at),
            std::unexpected(ExportError::Unreadable));
}

TEST_F(ProjectExport, TheDocumentIsWrittenUpToExactly262144Bytes) {
  // Filled by hand and given straight to the writer, so the sizes below do not depend on what a
  // store holds. The lists are left empty for the first check.
  ProjectExportPayload payload{
      .project_id = export_test_id(1),
      .exported_at = *contracts::Timestamp::from_unix_millis(1'797'000'000'123),
      .project = {.project_id = export_test_id(1),
                  .name = *p::ProjectName::try_new("Ремонт"),
                  .created_at = *contracts::Timestamp::from_unix_millis(1'797'000'000'000),
                  .archived = false}};
  const auto empty = write_project_export_json(payload);
  ASSERT_TRUE(empty);
  // Empty lists are written as `[]` and not left out, so a reader finds all four members.
  EXPECT_TRUE(empty->ends_with(",\"tasks\":[],\"records\":[],\"materials\":[],\"activity\":[]}"));
  EXPECT_NE(empty->find("\"exportedAt\":\"2026-12-11T"), std::string::npos);

  // Activity entries keep every key; a fraction only when there is one.
  payload.activity = {{.operation_id = "op-1",
                       .at = *contracts::Timestamp::from_unix_millis(1'797'000'000'000),
                       .outcome = contracts::ReceiptOutcome::Unknown,
                       .capability = contracts::Capability::ProjectExport},
                      {.operation_id = "op-2",
                       .at = *contracts::Timestamp::from_unix_millis(1'797'000'000'250),
                       .outcome = contracts::ReceiptOutcome::Failed,
                       .capability = contracts::Capability::ProjectCreate}};
  const auto with_activity = write_project_export_json(payload);
  ASSERT_TRUE(with_activity);
  EXPECT_TRUE(with_activity->ends_with(
      "\"activity\":[{\"operationId\":\"op-1\",\"capability\":\"project.export\",\"outcome\":"
      "\"unknown\",\"observedAt\":\"2026-12-11T14:40:00Z\"},{\"operationId\":\"op-2\","
      "\"capability\":\"project.create\",\"outcome\":\"failed\",\"observedAt\":"
      "\"2026-12-11T14:40:00.250Z\"}]}"))
      << *with_activity;

  // One file material grown to fill the document to the byte.
  payload.materials = {nd::FileMaterial{""}};
  // The size with an empty path already includes the material's braces, keys and quotes, so what
  // remains up to the limit is the path alone.
  const std::size_t base = write_project_export_json(payload)->size();
  // The letter `a` takes one byte and needs no JSON escape, so each one adds exactly one byte to
  // the document. A quote or a Cyrillic letter would break this sum.
  std::get<nd::FileMaterial>(payload.materials[0]).path = std::string(kMaxExportBytes - base, 'a');
  const auto full = write_project_export_json(payload);
  ASSERT_TRUE(full);
  // Written as a number although the path was sized from `kMaxExportBytes`: changing the constant
  // then fails here instead of moving the expectation along with it.
  EXPECT_EQ(full->size(), 262'144U);
  // One byte more makes 262,145, and the writer answers with an error rather than a shortened
  // document.
  std::get<nd::FileMaterial>(payload.materials[0]).path += 'a';
  EXPECT_EQ(write_project_export_json(payload), std::unexpected(ExportError::TooLarge));
}

}  // namespace project_export_test
}  // namespace kova::place_projects
