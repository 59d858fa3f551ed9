// The array forms of the store's contract records read from a parsed JSON
// value: element i is field i, short arrays fail at the first missing field
// that has no default, long ones once every field was read.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/contracts/json/automation_agents.h"
#include "kova/contracts/json/communications_meetings.h"
#include "kova/contracts/json/day.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/contracts/json/projects.h"
#include "kova/contracts/json/web.h"
#include "record_json_checks.h"

namespace kova::contracts::array_forms_test {
namespace {

using json_test::Path;
namespace cm = communications_meetings;
namespace km = knowledge_memory;

const std::string kO = R"("33333333-4444-4555-8666-777777777777")";
const std::string kI = R"("01234567-89ab-cdef-0123-456789abcdef")";
const std::string kA = R"("11111111-2222-4333-8444-555555555555")";
const std::string kB = R"("22222222-3333-4444-8555-666666666666")";
const std::string kNil = R"("00000000-0000-0000-0000-000000000000")";
const std::string kAt = R"("2025-03-01T09:30:00Z")";

std::string plan(std::string_view capability, const std::string& own) {
  return "[" + kO + "," + kNil + "," + kI + ",\"" + std::string(capability) + "\"," + own +
         R"(,"localReversible","notRequired",)" + kAt + "]";
}
// The plan's frame and own fields up to but not including the risk.
std::string plan_head(std::string_view capability, const std::string& own) {
  return "[" + kO + "," + kNil + "," + kI + ",\"" + std::string(capability) + "\"," + own + "]";
}
std::string evidence(const std::string& own) {
  return "[" + kNil + "," + kO + "," + kB + "," + kAt + "," + own + "]";
}

const std::string kTask = "[" + kA + R"(,"2025-03-01","Купить хлеб",null,"open",0,)" + kAt + "," +
                          kAt + ",null,null,null,null,null]";
const std::string kEpisode = "[" + kB + R"(,"Встреча",)" + kAt + "," + kAt + R"(,"explicitUser"])";

TEST(ArrayFormsJsonTest, RecordsReadFromArrays) {
  struct Case {
    const char* name;
    std::string (*read)(Path, std::string_view);
    std::string text;
    std::string expected;  // "" when the read succeeds
  };
  const Case cases[] = {
      // plans
      {"edit plan with nulls in its four nullable fields", &json_test::read<day::EditTaskPlan>,
       plan("day.task.edit", kA + R"(,"2025-03-01",null,"Купить",null,"open",null,null)"), ""},
      {"edit plan with a null title", &json_test::read<day::EditTaskPlan>,
       plan("day.task.edit", kA + R"(,"2025-03-01",null,null,null,"open",null,null)"),
       "invalid type: null, expected a string"},
      {"edit plan on the thirtieth of February", &json_test::read<day::EditTaskPlan>,
       plan("day.task.edit", kA + R"(,"2025-02-30",null,"Купить",null,"open",null,null)"), "!"},
      {"edit plan whose revision is past the safe integers", &json_test::read<day::EditTaskPlan>,
       plan("day.task.edit",
            kA + R"(,"2025-03-01",9007199254740992,"Купить",null,"open",null,null)"),
       "task revision is not a safe integer"},
      {"fire plan with a null revision", &json_test::read<day::FireTaskDuePlan>,
       plan("day.task.due.fire", kA + R"(,"2025-03-01",null,)" + kAt),
       "invalid type: null, expected u64"},
      {"remember plan of its first seven fields", &json_test::read<km::RememberEpisodePlan>,
       plan_head("memory.episode.remember", kA + R"(," Встреча",)" + kAt),
       "invalid length 8, expected struct RememberEpisodePlan with 11 elements"},
      {"meeting plan of its first nine fields", &json_test::read<cm::PrepareMeetingSessionPlan>,
       plan_head("meeting.session.prepare", kA + R"(,"Планёрка",[)" + kB + "]," + kAt + "," + kAt),
       "invalid length 10, expected struct PrepareMeetingSessionPlan with 13 elements"},
      {"meeting plan with no participants", &json_test::read<cm::PrepareMeetingSessionPlan>,
       plan("meeting.session.prepare", kA + R"(,"Планёрка",[],)" + kAt + "," + kAt + ",null"),
       "communications_meetings.content.empty"},
      {"import episode plan with its episode as an array", &json_test::read<km::ImportEpisodePlan>,
       plan("memory.episode.import", kB + ",null," + kEpisode), ""},
      {"import episode plan with a null episode", &json_test::read<km::ImportEpisodePlan>,
       plan("memory.episode.import", kB + ",null,null"), ""},
      // intents and effects
      {"task intent of three values", &json_test::read<day::CreateTaskIntent>,
       "[" + kI + R"(,"Купить",null])", ""},
      {"task effect with a weekly recurrence and no project",
       &json_test::read<day::CreateTaskEffect>,
       "[" + kA + R"(,"2025-03-01","Купить",null,"weekly"])", ""},
      {"episode update effect of one value", &json_test::read<km::UpdateEpisodeEffect>,
       "[" + kB + "]", "invalid length 2, expected struct UpdateEpisodeEffect with 3 elements"},
      {"episode update effect with a null operation", &json_test::read<km::UpdateEpisodeEffect>,
       "[" + kB + R"(,null,"Встреча"])", ""},
      {"episode deletion effect of nothing", &json_test::read<km::DeleteEpisodeEffect>, "[]",
       "invalid length 0, expected struct DeleteEpisodeEffect with 1 element"},
      {"episode deletion effect of two values", &json_test::read<km::DeleteEpisodeEffect>,
       "[" + kB + "," + kB + "]", "invalid length 2, expected fewer elements in array"},
      {"person import effect of one value", &json_test::read<cm::ImportPersonRecordEffect>,
       "[null]", "invalid length 1, expected struct ImportPersonRecordEffect with 2 elements"},
      {"consent effect with sequence 0", &json_test::read<cm::AttestMeetingConsentEffect>,
       "[" + kA + "," + kB + "," + kA + R"(,"transcription","granted",0])",
       "communications_meetings.content.empty"},
      {"consent effect past the safe integers", &json_test::read<cm::AttestMeetingConsentEffect>,
       "[" + kA + "," + kB + "," + kA + R"(,"transcription","granted",9007199254740992])",
       "communications_meetings.content.too_many"},
      {"draft effect with an empty subject", &json_test::read<cm::CreateCommunicationDraftEffect>,
       "[" + kA + R"(,"email",[)" + kB + R"(],"","Привет"])", ""},
      {"draft effect with a blank subject", &json_test::read<cm::CreateCommunicationDraftEffect>,
       "[" + kA + R"(,"email",[)" + kB + R"(],"  ","Привет"])",
       "communications_meetings.content.not_canonical"},
      {"draft effect with an empty body", &json_test::read<cm::CreateCommunicationDraftEffect>,
       "[" + kA + R"(,"email",[)" + kB + R"(],"",""])", "communications_meetings.content.empty"},
      {"draft effect naming one person twice", &json_test::read<cm::CreateCommunicationDraftEffect>,
       "[" + kA + R"(,"email",[)" + kB + "," + kB + R"(],"","Привет"])",
       "communications_meetings.people.duplicate"},
      // evidence and projections
      {"summary of three values", &json_test::read<projects::ProjectSummary>,
       "[" + kA + R"(,"Alpha",)" + kAt + "]", ""},
      {"task proof past the safe integers", &json_test::read<day::TaskProofProjection>,
       "[" + kTask + ",9007199254740992]", "projection revision is not a safe integer"},
      {"task proof with its task as an array", &json_test::read<day::TaskProofProjection>,
       "[" + kTask + ",3]", ""},
      {"export evidence past the safe integers",
       &json_test::read<projects::ProjectExportedEvidence>,
       evidence(
           kA +
           R"(,"exports/project-7d3e8f10-20250301-093000-89abcdef.json",9007199254740992,"ab")"),
       ""},
      {"imported episode evidence with no episode", &json_test::read<km::EpisodeImportedEvidence>,
       evidence(kB + ",null"), ""},
      {"updated episode evidence with a null episode", &json_test::read<km::EpisodeUpdatedEvidence>,
       evidence("null"), "invalid type: null, expected struct EpisodeProjection"},
      {"task evidence with a null before", &json_test::read<day::TaskMutationEvidence>,
       evidence("null," + kTask + ",1"), "invalid type: null, expected struct TaskProjection"},
      {"consent projection with sequence 0", &json_test::read<cm::MeetingConsentProjection>,
       "[" + kA + "," + kB + "," + kA + R"(,"transcription","granted",0,)" + kAt + "]",
       "communications_meetings.content.empty"},
      {"episode deletion projection of nothing", &json_test::read<km::EpisodeDeletedProjection>,
       "[]", "invalid length 0, expected struct EpisodeDeletedProjection with 1 element"},
      {"evidence of the nil effect", &json_test::read<km::EpisodeUpdatedEvidence>,
       "[" + kNil + "," + kO + "," + kNil + "," + kAt + "," + kEpisode + "]", "nil identity"},
  };
  for (const Case& c : cases) {
    const std::string got = c.read(Path::Value, c.text);
    if (c.expected.empty()) {
      EXPECT_EQ(got.substr(0, 2), "= ") << c.name << ": " << got;
    } else if (c.expected == "!") {
      EXPECT_NE(got.substr(0, 2), "= ") << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

// Each record knows only the keys of its own list: a key of a neighbouring
// record is refused by name.
TEST(ArrayFormsJsonTest, KeyListsRefuseTheirNeighboursKeys) {
  struct Case {
    const char* name;
    std::string (*read)(Path, std::string_view);
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"consent effect with a sequence", &json_test::read<cm::AttestMeetingConsentEffect>,
       R"({"sequence":1})",
       "unknown field `sequence`, expected one of `attestationId`, "
       "`sessionId`, `participantPersonId`, `scope`, `decision`, "
       "`expectedSequence`"},
      {"consent projection with an expected sequence",
       &json_test::read<cm::MeetingConsentProjection>, R"({"expectedSequence":1})",
       "unknown field `expectedSequence`, expected one of `attestationId`, `sessionId`, "
       "`participantPersonId`, `scope`, `decision`, `sequence`, `attestedAt`"},
      {"session effect with a preparation time", &json_test::read<cm::PrepareMeetingSessionEffect>,
       R"({"preparedAt":1})",
       "unknown field `preparedAt`, expected one of `sessionId`, `title`, "
       "`participantPersonIds`, `scheduledStart`, `scheduledEnd`, "
       "`projectId`"},
      {"person import effect with a person id", &json_test::read<cm::ImportPersonRecordEffect>,
       R"({"personId":1})", "unknown field `personId`, expected `expectedOperationId` or `person`"},
      {"person import effect with a display name", &json_test::read<cm::ImportPersonRecordEffect>,
       R"({"displayName":1})",
       "unknown field `displayName`, expected `expectedOperationId` or `person`"},
      {"episode deletion projection with content", &json_test::read<km::EpisodeDeletedProjection>,
       R"({"content":1})", "unknown field `content`, expected `episodeId`"},
      {"episode deletion effect with a project", &json_test::read<km::DeleteEpisodeEffect>,
       R"({"projectId":1})", "unknown field `projectId`, expected `episodeId`"},
      {"task proof with a revision", &json_test::read<day::TaskProofProjection>,
       R"({"revision":1})", "unknown field `revision`, expected `task` or `dayRevision`"},
      {"note projection with an expected version", &json_test::read<km::NoteProjection>,
       R"({"expectedVersion":1})",
       "unknown field `expectedVersion`, expected one of `noteId`, `version`, `title`, `body`, "
       "`createdAt`, `updatedAt`, `removedAt`"},
      {"note deletion effect with a version", &json_test::read<km::DeleteNoteEffect>,
       R"({"version":1})", "unknown field `version`, expected `noteId` or `expectedVersion`"},
      {"project entity with a payload", &json_test::read<projects::ObservedEntity>,
       R"({"kind":"project","payload":1})",
       R"(invalid value: string "payload", expected "kind" or "id")"},
      {"envelope with a third key", &json_test::read<km::Effect>,
       R"({"kind":"memoryEpisodeDelete","note":1})",
       R"(invalid value: string "note", expected "kind" or "payload")"},
      {"note creation intent with a version", &json_test::read<km::CreateNoteIntent>,
       R"({"version":1})", "unknown field `version`, expected one of `intentId`, `title`, `body`"},
  };
  for (const Case& c : cases) {
    for (const Path path : json_test::kPaths) {
      EXPECT_EQ(c.read(path, c.text), c.expected) << c.name << " on " << json_test::path_name(path);
    }
  }
}

// One element at a time: each element type's own check and its texts.
TEST(ArrayFormsJsonTest, ElementChecksOfPlans) {
  struct Case {
    const char* name;
    std::string (*read)(Path, std::string_view);
    std::string text;
    std::string expected;  // "" when the read succeeds
  };
  const std::string edit_head = kA + R"(,"2025-03-01",)";
  const std::string edit_tail = R"(,"Купить",null,"open",null,null)";
  const std::string people = "[" + kB + "]";
  const auto text_of = [](std::size_t count, std::string_view lead = "") {
    std::string out = "\"" + std::string(lead);
    for (std::size_t i = 0; i < count; ++i) out += "я";
    return out + "\"";
  };
  const Case cases[] = {
      {"edit plan at the last safe revision", &json_test::read<day::EditTaskPlan>,
       plan("day.task.edit", edit_head + "9007199254740991" + edit_tail), ""},
      {"edit plan at revision -1", &json_test::read<day::EditTaskPlan>,
       plan("day.task.edit", edit_head + "-1" + edit_tail),
       "invalid value: integer `-1`, expected u64"},
      {"edit plan at revision 1.5", &json_test::read<day::EditTaskPlan>,
       plan("day.task.edit", edit_head + "1.5" + edit_tail),
       "invalid type: floating point `1.5`, expected u64"},
      {"edit plan with a title of 301", &json_test::read<day::EditTaskPlan>,
       plan("day.task.edit", edit_head + "null," + text_of(301) + R"(,null,"open",null,null)"),
       "day.task.title_too_long"},
      {"episode update of 65536 characters", &json_test::read<km::UpdateEpisodePlan>,
       plan("memory.episode.update", kB + ",null," + text_of(65536)), ""},
      {"episode update of 65537 characters", &json_test::read<km::UpdateEpisodePlan>,
       plan("memory.episode.update", kB + ",null," + text_of(65537)),
       "knowledge_memory.text.too_long"},
      {"episode update of blanks", &json_test::read<km::UpdateEpisodePlan>,
       plan("memory.episode.update", kB + R"(,null," \n ")"), "knowledge_memory.text.empty"},
      {"note title with a leading blank", &json_test::read<km::UpdateNotePlan>,
       plan("knowledge.note.update", kB + R"(,2," Список","молоко")"),
       "knowledge_memory.text.not_canonical"},
      {"note body with a leading blank", &json_test::read<km::UpdateNotePlan>,
       plan("knowledge.note.update", kB + R"(,2,"Список"," молоко")"), ""},
      {"project name of 120", &json_test::read<projects::CreateProjectPlan>,
       plan("project.create", kA + ",0,1," + text_of(120)), ""},
      {"project name of 121", &json_test::read<projects::CreateProjectPlan>,
       plan("project.create", kA + ",0,1," + text_of(121)), "project.name.too_long"},
      {"project name with a tab", &json_test::read<projects::CreateProjectPlan>,
       plan("project.create", kA + R"(,0,1,"Al\tpha")"), "project.name.not_canonical"},
      {"draft plan with recipients as text", &json_test::read<cm::CreateCommunicationDraftPlan>,
       plan("communication.draft.create", kA + R"(,"email","x","","Привет")"),
       R"(invalid type: string "x", expected a bounded non-empty list of unique canonical )"
       "person IDs"},
      {"draft plan with a subject of three blanks",
       &json_test::read<cm::CreateCommunicationDraftPlan>,
       plan("communication.draft.create", kA + R"(,"email",)" + people + R"(,"   ","Привет")"),
       "communications_meetings.content.not_canonical"},
      {"draft plan with a body of three blanks", &json_test::read<cm::CreateCommunicationDraftPlan>,
       plan("communication.draft.create", kA + R"(,"email",)" + people + R"(,"","   ")"),
       "communications_meetings.content.empty"},
      {"consent plan naming a person in capitals", &json_test::read<cm::AttestMeetingConsentPlan>,
       plan("meeting.consent.attest",
            kA + "," + kB +
                R"(,"11111111-2222-4333-8444-55555555555A","transcription","granted",1)"),
       "invalid canonical UUID"},
      {"plan planned at null", &json_test::read<km::DeleteEpisodePlan>,
       "[" + kO + "," + kNil + "," + kI + R"(,"memory.episode.delete",)" + kB +
           R"(,"localReversible","notRequired",null])",
       "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {"plan with a risk of 1", &json_test::read<km::DeleteEpisodePlan>,
       "[" + kO + "," + kNil + "," + kI + R"(,"memory.episode.delete",)" + kB +
           R"(,1,"notRequired",)" + kAt + "]",
       "invalid type: integer `1`, expected string or map"},
      {"import plan with an episode as text", &json_test::read<km::ImportEpisodePlan>,
       plan("memory.episode.import", kB + R"(,null,"x")"),
       R"(invalid type: string "x", expected struct EpisodeProjection)"},
      {"skill draft plan with a null draft", &json_test::read<automation_agents::Plan>,
       R"(["skillDraftCreate",)" + plan("skill.draft.create", kA + "," + kB + ",0,1,1,null") + "]",
       "invalid type: null, expected adjacently tagged enum DraftPayload"},
  };
  for (const Case& c : cases) {
    const std::string got = c.read(Path::Value, c.text);
    if (c.expected.empty()) {
      EXPECT_EQ(got.substr(0, 2), "= ") << c.name << ": " << got.substr(0, 200);
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

// Envelopes as a pair and tagged enumerations as their tag and values.
TEST(ArrayFormsJsonTest, EnvelopesAndTaggedArrays) {
  struct Case {
    const char* name;
    std::string (*read)(Path, std::string_view);
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"envelope of three", &json_test::read<km::Effect>,
       R"(["memoryEpisodeDelete",[)" + kB + "],1]",
       "invalid length 3, expected fewer elements in array"},
      {"envelope of its kind alone", &json_test::read<km::Effect>, R"(["memoryEpisodeDelete"])",
       "invalid length 1, expected adjacently tagged enum Effect"},
      {"tagged array of nothing", &json_test::read<web::Intent>, "[]", "missing field `kind`"},
      {"tagged array led by a number", &json_test::read<web::Intent>, "[7]",
       "invalid type: integer `7`, expected variant identifier"},
      {"web intent under an evidence tag", &json_test::read<web::Intent>, R"(["webLinkOpened"])",
       "unknown variant `webLinkOpened`, expected one of `webLinkOpen`, `webPageAct`, "
       "`webBridgeConnect`, `webPageRead`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.read(Path::Value, c.text), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kova::contracts::array_forms_test
