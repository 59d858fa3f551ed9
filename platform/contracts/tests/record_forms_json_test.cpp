// The object and array forms of the task and project records as the store
// hands them over already buffered: the refusal texts of each record's checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "kova/contracts/json/automation_agents.h"
#include "kova/contracts/json/communications_meetings.h"
#include "kova/contracts/json/day.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/contracts/json/machine.h"
#include "kova/contracts/json/projects.h"
#include "kova/contracts/json/work.h"
#include "record_json_checks.h"

namespace kova::contracts::record_forms_test {
namespace {

using json_test::Path;

const std::string kO = R"("33333333-4444-4555-8666-777777777777")";
const std::string kA = R"("11111111-2222-4333-8444-555555555555")";
const std::string kNil = R"("00000000-0000-0000-0000-000000000000")";
const std::string kAt = R"("2025-03-01T09:30:00Z")";

struct Case {
  const char* name;
  std::string (*read)(Path, std::string_view);
  std::string text;
  std::string expected;  // "" when the read succeeds
};

void expect_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const std::string got = c.read(Path::Buffered, c.text);
    if (c.expected.empty()) {
      EXPECT_EQ(got.substr(0, 2), "= ") << c.name << ": " << got.substr(0, 200);
    } else if (c.expected == "!") {
      EXPECT_NE(got.substr(0, 2), "= ") << c.name;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

std::string title_of(std::size_t count, std::string_view lead = "", std::string_view tail = "") {
  std::string out = "\"" + std::string(lead);
  for (std::size_t i = 0; i < count; ++i) out += "я";
  return out + std::string(tail) + "\"";
}

TEST(RecordFormsJsonTest, DayTaskRecords) {
  const std::string task_head =
      "[" + kA + R"(,"2025-03-01","Купить",null,"open",0,)" + kAt + "," + kAt + ",null";
  const std::string created = R"({"evidenceId":)" + kNil + R"(,"operationId":)" + kO +
                              R"(,"effectId":)" + kA + R"(,"observedAt":)" + kAt;
  const auto create = [](const std::string& title) {
    return R"({"taskId":)" + kA + R"(,"dayId":"2025-03-01","title":)" + title + "}";
  };
  const auto state_set = [](const std::string& revision, const std::string& state) {
    return R"({"taskId":)" + kA + R"(,"dayId":"2025-03-01","expectedTaskRevision":)" + revision +
           R"(,"state":)" + state + "}";
  };
  expect_cases({
      {"creation of three keys", &json_test::read<day::CreateTaskEffect>, create(R"("Купить")"),
       ""},
      {"creation of three values and a null", &json_test::read<day::CreateTaskEffect>,
       "[" + kA + R"(,"2025-03-01","Купить",null])", ""},
      {"creation of three values", &json_test::read<day::CreateTaskEffect>,
       "[" + kA + R"(,"2025-03-01","Купить"])",
       "invalid length 3, expected struct CreateTaskEffect with 6 elements"},
      {"creation of seven values", &json_test::read<day::CreateTaskEffect>,
       "[" + kA + R"(,"2025-03-01","Купить",null,null,null,null])",
       "invalid length 7, expected 6 elements in sequence"},
      {"title of 300", &json_test::read<day::CreateTaskEffect>, create(title_of(300)), ""},
      {"title of 301", &json_test::read<day::CreateTaskEffect>, create(title_of(301)),
       "day.task.title_too_long"},
      {"title of 301 with a leading blank", &json_test::read<day::CreateTaskEffect>,
       create(title_of(300, " ")), "day.task.title_too_long"},
      {"title with a leading blank", &json_test::read<day::CreateTaskEffect>,
       create(R"(" Купить")"), "day.task.title_not_canonical"},
      {"title ending in a line feed", &json_test::read<day::CreateTaskEffect>,
       create(R"("Купить\n")"), "day.task.title_not_canonical"},
      {"empty title", &json_test::read<day::CreateTaskEffect>, create(R"("")"),
       "day.task.title_empty"},
      {"title with a line break inside", &json_test::read<day::CreateTaskEffect>,
       create(R"("Купить\nхлеб")"), ""},
      {"day with a time", &json_test::read<day::CreateTaskEffect>,
       R"({"taskId":)" + kA + R"(,"dayId":"2025-03-01T00:00:00Z","title":"Купить"})",
       "trailing input"},
      {"day as a number", &json_test::read<day::CreateTaskEffect>,
       R"({"taskId":)" + kA + R"(,"dayId":20250301,"title":"Купить"})",
       "invalid type: integer `20250301`, expected a formatted date string"},
      {"last safe revision", &json_test::read<day::SetTaskStateEffect>,
       state_set("9007199254740991", R"("open")"), ""},
      {"revision past the safe integers", &json_test::read<day::SetTaskStateEffect>,
       state_set("9007199254740992", R"("open")"), "task revision is not a safe integer"},
      {"revision -1", &json_test::read<day::SetTaskStateEffect>, state_set("-1", R"("open")"),
       "invalid value: integer `-1`, expected u64"},
      {"revision 3.0", &json_test::read<day::SetTaskStateEffect>, state_set("3.0", R"("open")"),
       "invalid type: floating point `3.0`, expected u64"},
      {"state done", &json_test::read<day::SetTaskStateEffect>, state_set("1", R"("done")"),
       "unknown variant `done`, expected `open` or `completed`"},
      {"state as a one-key object", &json_test::read<day::SetTaskStateEffect>,
       state_set("1", R"({"completed":null})"), ""},
      {"due set to null", &json_test::read<day::SetTaskDueEffect>,
       R"({"taskId":)" + kA + R"(,"dayId":"2025-03-01","expectedTaskRevision":1,"dueAt":null})",
       ""},
      {"due set without a due time", &json_test::read<day::SetTaskDueEffect>,
       R"({"taskId":)" + kA + R"(,"dayId":"2025-03-01","expectedTaskRevision":1})", ""},
      {"due fired at null", &json_test::read<day::FireTaskDueEffect>,
       R"({"taskId":)" + kA + R"(,"dayId":"2025-03-01","expectedTaskRevision":1,"dueAt":null})",
       "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {"due fired without a due time", &json_test::read<day::FireTaskDueEffect>,
       R"({"taskId":)" + kA + R"(,"dayId":"2025-03-01","expectedTaskRevision":1})",
       "missing field `dueAt`"},
      {"creation seen with a null before", &json_test::read<day::TaskCreatedV4Evidence>,
       created + R"(,"before":null,"after":)" + task_head + R"(],"dayRevision":1})", ""},
      {"creation seen without after", &json_test::read<day::TaskCreatedV4Evidence>,
       created + R"(,"before":null,"dayRevision":1})", "missing field `after`"},
      {"creation seen of the nil operation", &json_test::read<day::TaskCreatedV4Evidence>,
       R"({"evidenceId":)" + kNil + R"(,"operationId":)" + kNil + "}", "nil identity"},
      {"task of eight values", &json_test::read<day::TaskProjection>,
       "[" + kA + R"(,"2025-03-01","Купить",null,"open",0,)" + kAt + "," + kAt + "]",
       "invalid length 8, expected struct TaskProjection with 13 elements"},
      {"task of nine values", &json_test::read<day::TaskProjection>, task_head + "]", ""},
      {"task without a completion time", &json_test::read<day::TaskProjection>,
       R"({"taskId":)" + kA +
           R"(,"dayId":"2025-03-01","title":"Купить","state":"open",)"
           R"("taskRevision":0,"createdAt":)" +
           kAt + R"(,"updatedAt":)" + kAt + "}",
       ""},
      {"task without its update time", &json_test::read<day::TaskProjection>,
       R"({"taskId":)" + kA +
           R"(,"dayId":"2025-03-01","title":"Купить","state":"open",)"
           R"("taskRevision":0,"createdAt":)" +
           kAt + "}",
       "missing field `updatedAt`"},
      {"task without title and state", &json_test::read<day::TaskProjection>,
       R"({"taskId":)" + kA + R"(,"dayId":"2025-03-01","taskRevision":0,"createdAt":)" + kAt +
           R"(,"updatedAt":)" + kAt + "}",
       "missing field `title`"},
  });
}

std::string spaces(std::size_t count) {
  return "\"" + std::string(count, ' ') + "\"";
}

// Which check a text meets first decides the code: for some rules the
// length, for others the blankness.
TEST(RecordFormsJsonTest, TextRulesInTheirOrder) {
  namespace aa = automation_agents;
  namespace cm = communications_meetings;
  namespace km = knowledge_memory;
  const auto skill = [](const std::string& name, const std::string& instructions) {
    return R"({"kind":"skill","payload":{"name":)" + name + R"(,"instructions":)" + instructions +
           "}}";
  };
  const auto note = [](const std::string& title) {
    return R"({"noteId":)" + kA + R"(,"title":)" + title + R"(,"body":"молоко"})";
  };
  const auto person = [](const std::string& name) {
    return R"({"personId":)" + kA + R"(,"displayName":)" + name + "}";
  };
  const auto session = [](const std::string& title, const std::string& people) {
    return R"({"sessionId":)" + kA + R"(,"title":)" + title + R"(,"participantPersonIds":)" +
           people + R"(,"scheduledStart":)" + kAt + R"(,"scheduledEnd":)" + kAt + "}";
  };
  const auto draft = [](const std::string& subject, const std::string& body) {
    return R"({"draftId":)" + kA + R"(,"channel":"sms","recipientPersonIds":[)" + kO +
           R"(],"subject":)" + subject + R"(,"body":)" + body + "}";
  };
  std::string hundred_and_one = "[";
  for (int i = 0; i < 101; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "\"11111111-2222-4333-8444-%012d\",", i + 1);
    hundred_and_one += i == 50 ? std::string("\"x\",") : std::string(id);
  }
  hundred_and_one.back() = ']';
  expect_cases({
      {"draft name of 120", &json_test::read<aa::DraftPayload>, skill(title_of(120), R"("Собери")"),
       ""},
      {"draft name of 121", &json_test::read<aa::DraftPayload>, skill(title_of(121), R"("Собери")"),
       "automation_agents.draft.field_too_long"},
      {"draft name of 121 spaces", &json_test::read<aa::DraftPayload>,
       skill(spaces(121), R"("Собери")"), "automation_agents.draft.field_empty"},
      {"draft body with a carriage return", &json_test::read<aa::DraftPayload>,
       skill(R"("Сводка")", R"("Собери\rновости")"),
       "automation_agents.draft.field_control_character"},
      {"draft name with a tab", &json_test::read<aa::DraftPayload>,
       skill(R"("Сво\tдка")", R"("Собери")"), "automation_agents.draft.field_control_character"},
      {"draft body of 32768 bytes", &json_test::read<aa::DraftPayload>,
       skill(R"("Сводка")", title_of(16384)), ""},
      {"draft body of 32769 bytes", &json_test::read<aa::DraftPayload>,
       skill(R"("Сводка")", title_of(16384, "a")), "automation_agents.draft.field_too_long"},
      {"draft payload tagged 2", &json_test::read<aa::DraftPayload>,
       R"([2,{"name":"Отчёт","objective":"Собрать"}])", ""},
      {"draft payload tagged 3", &json_test::read<aa::DraftPayload>,
       R"([3,{"name":"Отчёт","objective":"Собрать"}])", "!"},
      {"note title of 301 spaces", &json_test::read<km::CreateNoteEffect>, note(spaces(301)),
       "knowledge_memory.text.too_long"},
      {"note title ending in a space", &json_test::read<km::CreateNoteEffect>, note(R"("Список ")"),
       "knowledge_memory.text.not_canonical"},
      {"display name of 200", &json_test::read<cm::CreatePersonRecordEffect>, person(title_of(200)),
       ""},
      {"display name of 200 and a space", &json_test::read<cm::CreatePersonRecordEffect>,
       person(title_of(200, "", " ")), "communications_meetings.content.too_long"},
      {"display name of 300 spaces", &json_test::read<cm::CreatePersonRecordEffect>,
       person(spaces(300)), "communications_meetings.content.empty"},
      {"display name with a leading space", &json_test::read<cm::CreatePersonRecordEffect>,
       person(R"(" Анна")"), "communications_meetings.content.not_canonical"},
      {"session title of 301 spaces", &json_test::read<cm::PrepareMeetingSessionEffect>,
       session(spaces(301), "[" + kO + "]"), "communications_meetings.content.empty"},
      {"session title with a tab inside", &json_test::read<cm::PrepareMeetingSessionEffect>,
       session(R"("План\tёрка")", "[" + kO + "]"), ""},
      {"101 participants, one malformed", &json_test::read<cm::PrepareMeetingSessionEffect>,
       session(R"("Планёрка")", hundred_and_one), "communications_meetings.people.too_many"},
      {"the nil participant alone", &json_test::read<cm::PrepareMeetingSessionEffect>,
       session(R"("Планёрка")", "[" + kNil + "]"), "communications_meetings.content.not_canonical"},
      {"the nil participant twice", &json_test::read<cm::PrepareMeetingSessionEffect>,
       session(R"("Планёрка")", "[" + kNil + "," + kNil + "]"),
       "communications_meetings.people.duplicate"},
      {"subject of 301 spaces", &json_test::read<cm::CreateCommunicationDraftEffect>,
       draft(spaces(301), R"("Привет")"), "communications_meetings.content.too_long"},
      {"subject of one space", &json_test::read<cm::CreateCommunicationDraftEffect>,
       draft(spaces(1), R"("Привет")"), "communications_meetings.content.not_canonical"},
      {"body of 20001 spaces", &json_test::read<cm::CreateCommunicationDraftEffect>,
       draft(R"("")", spaces(20001)), "communications_meetings.content.empty"},
      {"body of 20001", &json_test::read<cm::CreateCommunicationDraftEffect>,
       draft(R"("")", title_of(20001)), "communications_meetings.content.too_long"},
      {"body ending in a line break", &json_test::read<cm::CreateCommunicationDraftEffect>,
       draft(R"("")", R"("Привет\n")"), "communications_meetings.content.not_canonical"},
  });
}

// A variant record read from what its envelope buffered: the payload before
// the kind, or an internally tagged object's other keys.
TEST(RecordFormsJsonTest, VariantRecordsFromBufferedValues) {
  const std::string edit = kA + R"(,"2025-03-01",1,"Купить",null,"open",null,null)";
  expect_cases({
      {"edit effect of nine values", &json_test::read<day::Effect>,
       R"({"payload":[)" + edit + R"(,null],"kind":"dayTaskEdit"})",
       "invalid length 9, expected 8 elements in sequence"},
      {"edit effect of four values", &json_test::read<day::Effect>,
       R"({"payload":[)" + kA + R"(,"2025-03-01",1,"Купить"],"kind":"dayTaskEdit"})",
       "invalid length 4, expected struct EditTaskEffect with 8 elements"},
      {"edit effect of eight values", &json_test::read<day::Effect>,
       R"({"payload":[)" + edit + R"(],"kind":"dayTaskEdit"})", ""},
      {"deletion effect with a note", &json_test::read<day::Effect>,
       R"({"payload":{"taskId":)" + kA + R"(,"note":1},"kind":"dayTaskDelete"})",
       "unknown field `note`, expected one of `taskId`, `dayId`, `expectedTaskRevision`"},
      {"focus effect with a misspelt application", &json_test::read<machine::Effect>,
       R"({"aplication":"Firefox","kind":"automationWindowFocus"})",
       "unknown field `aplication`, expected `application`"},
      {"rename effect given as text", &json_test::read<projects::Effect>,
       R"({"payload":"x","kind":"projectRename"})",
       R"(invalid type: string "x", expected struct RenameProjectEffect)"},
  });
}

TEST(RecordFormsJsonTest, WorkGoalsAndCriteria) {
  const auto goal = [](const std::string& description) {
    return R"({"description":)" + description + R"(,"constraints":[],"criteria":[]})";
  };
  const auto criterion = [](const std::string& id, const std::string& verification) {
    return R"({"id":)" + id + R"(,"description":"Готово","verification":)" + verification + "}";
  };
  expect_cases({
      {"description of three spaces", &json_test::read<work::Goal>, goal(spaces(3)), "work.text"},
      {"description with a leading space and a line break", &json_test::read<work::Goal>,
       goal(R"(" Отчёт\n")"), ""},
      {"description of 16384 bytes", &json_test::read<work::Goal>, goal(title_of(8192)), ""},
      {"description of 16385 bytes", &json_test::read<work::Goal>, goal(title_of(8192, "a")),
       "work.text"},
      {"description with a NUL", &json_test::read<work::Goal>, goal(R"("От\u0000чёт")"),
       "work.text"},
      {"goal of four values", &json_test::read<work::Goal>, R"(["Отчёт",null,[],[]])", ""},
      {"goal of three values", &json_test::read<work::Goal>, R"(["Отчёт",null,[]])",
       "invalid length 3, expected struct Goal with 4 elements"},
      {"criterion 65535", &json_test::read<work::Criterion>,
       criterion("65535", R"({"kind":"owner"})"), ""},
      {"criterion 65536", &json_test::read<work::Criterion>,
       criterion("65536", R"({"kind":"owner"})"), "invalid value: integer `65536`, expected u16"},
      {"owner verification with a further key", &json_test::read<work::Criterion>,
       criterion("1", R"({"kind":"owner","by":"me"})"), ""},
      {"operation verification without its operation", &json_test::read<work::Criterion>,
       criterion("1", R"({"kind":"operation"})"), "missing field `operationId`"},
      {"operation verification with a further key", &json_test::read<work::Criterion>,
       criterion("1", R"({"kind":"operation","operationId":)" + kO + R"(,"by":"me"})"),
       "unknown field `by`, expected `operationId`"},
  });
}

TEST(RecordFormsJsonTest, ProjectNoteAndEpisodeRecords) {
  namespace km = knowledge_memory;
  const auto exported = [](const std::string& path, const std::string& payload) {
    return R"({"projectId":)" + kA + R"(,"path":")" + path + R"(","payload":)" + payload + "}";
  };
  const std::string path = "exports/project-7d3e8f10-20250301-093000-89abcdef.json";
  const auto named = [](const std::string& name) {
    return R"({"projectId":)" + kA + R"(,"expectedVersion":0,"committedVersion":1,"name":)" + name +
           "}";
  };
  const std::string record_head = "[" + kA + "," + kA + R"(,"risk","Поставщик",null,"open",)" + kAt;
  const std::string head = R"({"evidenceId":)" + kNil + R"(,"operationId":)" + kO +
                           R"(,"effectId":)" + kA + R"(,"observedAt":)" + kAt;
  const std::string note_head = "[" + kA + R"(,5,"Список","молоко",)" + kAt;
  expect_cases({
      {"export path", &json_test::read<projects::ExportProjectEffect>, exported(path, "[]"), ""},
      {"export path with a capital digit", &json_test::read<projects::ExportProjectEffect>,
       exported("exports/project-7D3e8f10-20250301-093000-89abcdef.json", "[]"),
       "project.export.path_not_canonical"},
      {"export path with its extension in capitals",
       &json_test::read<projects::ExportProjectEffect>,
       exported("exports/project-7d3e8f10-20250301-093000-89abcdef.JSON", "[]"),
       "project.export.path_not_canonical"},
      {"export path one longer", &json_test::read<projects::ExportProjectEffect>,
       exported(path + "x", "[]"), "project.export.path_not_canonical"},
      {"payload byte 256", &json_test::read<projects::ExportProjectEffect>, exported(path, "[256]"),
       "invalid value: integer `256`, expected u8"},
      {"name of 121 spaces", &json_test::read<projects::CreateProjectEffect>, named(spaces(121)),
       "project.name.too_long"},
      {"name of three spaces", &json_test::read<projects::CreateProjectEffect>, named(spaces(3)),
       "project.name.empty"},
      {"name with a line feed inside", &json_test::read<projects::CreateProjectEffect>,
       named(R"("Al\npha")"), "project.name.not_canonical"},
      {"creation seen with a null selection", &json_test::read<projects::ProjectCreatedEvidence>,
       head + R"(,"project":[)" + kA + R"(,"Alpha",)" + kAt + R"(],"selection":null})",
       "invalid type: null, expected struct ProjectSelectionProjection"},
      {"item effect of four values", &json_test::read<projects::CreateProjectRecordEffect>,
       "[" + kA + "," + kA + R"(,{"risk":null},"Поставщик"])",
       "invalid length 4, expected struct CreateProjectRecordEffect with 5 elements"},
      {"item effect of five values", &json_test::read<projects::CreateProjectRecordEffect>,
       "[" + kA + "," + kA + R"(,{"risk":null},"Поставщик",null])", ""},
      {"item title with a trailing space", &json_test::read<projects::CreateProjectRecordEffect>,
       "[" + kA + "," + kA + R"(,"risk","Поставщик ",null])", "project.record.title.not_canonical"},
      {"item of seven values", &json_test::read<projects::ProjectRecordProjection>,
       record_head + "]",
       "invalid length 7, expected struct ProjectRecordProjection with 8 elements"},
      {"item of eight values", &json_test::read<projects::ProjectRecordProjection>,
       record_head + ",null]", ""},
      {"note of six values", &json_test::read<km::NoteProjection>, note_head + "," + kAt + "]", ""},
      {"note of five values", &json_test::read<km::NoteProjection>, note_head + "]",
       "invalid length 5, expected struct NoteProjection with 7 elements"},
      {"note deletion seen without its previous version", &json_test::read<km::Evidence>,
       R"({"kind":"knowledgeNoteDeleted","payload":)" + head + R"(,"note":)" + note_head + "," +
           kAt + "]}}",
       "missing field `previousVersion`"},
      {"episode of another source", &json_test::read<km::EpisodeProjection>,
       "[" + kA + R"(,"Встреча",)" + kAt + "," + kAt + R"(,"ExplicitUser"])",
       "unknown variant `ExplicitUser`, expected `explicitUser`"},
      {"episode import of one value", &json_test::read<km::ImportEpisodeEffect>, "[" + kA + "]",
       "invalid length 1, expected struct ImportEpisodeEffect with 3 elements"},
      {"episode import of an id and two nulls", &json_test::read<km::ImportEpisodeEffect>,
       "[" + kA + ",null,null]", ""},
      {"episode update expecting the nil operation", &json_test::read<km::UpdateEpisodeEffect>,
       "[" + kA + "," + kNil + R"(,"Встреча"])", "nil identity"},
  });
}

}  // namespace
}  // namespace kova::contracts::record_forms_test
