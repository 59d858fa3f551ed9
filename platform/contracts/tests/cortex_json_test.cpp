// JSON forms of the cortex snapshot: a full snapshot written to its exact
// text and read back on the three input paths, then the refusals of the
// readers of its parts.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

#include "contract_test_values.h"
#include "kova/contracts/day.h"
#include "kova/contracts/json/cortex.h"
#include "record_json_checks.h"

namespace kova::contracts::cortex {
namespace {

using json_test::expect_refusals;
using json_test::fill;
using json_test::kPaths;
using json_test::Path;
using json_test::path_name;
using json_test::read;
using json_test::read_declared;
using json_test::Refusal;
using test_values::repeat;
using test_values::uuid;

// Shared by the text of kDayIntent and by the intent that SnapshotRoundTrips builds by hand, so
// that the two can be compared.
constexpr std::string_view kIntentId = "66666666-0000-4000-8000-000000000001";

// A work record in the exact form and key order that the writer gives, as the tests compare whole
// texts. `id` is put between quotes, but `project` is pasted as raw JSON: pass null, or a UUID
// with its own quotes.
std::string work_text(std::string_view id, std::string_view project) {
  return fill(R"({"id":"{ID}","revision":3,"goal":{"description":"Ship the release",)"
              R"("project":{P},"constraints":[],"criteria":[{"id":1,"description":"tests pass",)"
              R"("verification":{"kind":"owner"}}]},"state":"active","links":[],)"
              R"("assessments":[],"trainingConsent":false})",
              {{"{ID}", std::string(id)}, {"{P}", std::string(project)}});
}

// A source record in written form. `key` goes between quotes, while `origin`, `authority` and
// `project` are pasted as raw JSON, so a text among them must bring its own quotes.
std::string source_text(std::string_view key, std::string_view origin, std::string_view authority,
                        std::string_view project) {
  // The digest is 16 digits repeated four times, 64 in all. One time has no fraction and the other
  // has .500, so a round trip covers both ways of writing a time.
  return fill(R"({"key":"{K}","origin":{O},"authority":{A},"project":{P},"digest":"{D}",)"
              R"("window":{"start":0,"end":10,"total":100},)"
              R"("observedAt":"2025-03-01T09:00:00Z","expiresAt":"2025-03-01T10:00:00.500Z"})",
              {{"{K}", std::string(key)},
               {"{O}", std::string(origin)},
               {"{A}", std::string(authority)},
               {"{P}", std::string(project)},
               {"{D}", repeat("0123456789abcdef", 4)}});
}

// The one intent used in the full snapshot. Its null dueAt must come back as a written null,
// because the answer is compared with this text character by character.
const std::string kDayIntent =
    fill(R"({"kind":"dayTaskCreate","payload":{"intentId":"{I}","title":"Buy milk","dueAt":null}})",
         {{"{I}", std::string(kIntentId)}});

// Every kind of origin, authority and candidate action, both forms of a
// work choice's project name, and an event.
std::string snapshot_text() {
  // Three entities, at positions 0 to 2. The context revision 4294967295 is the largest u32, and
  // the binding is 63 zeros and a 1, which makes the 64 digits it needs. The leading blank and the
  // line break in the second text must survive, so a reader that trims texts fails here, and the
  // Cyrillic key must be written back unescaped.
  const std::string entities =
      "[" +
      fill(
          R"({"source":{S1},"text":"the task","tokenCount":3},)"
          R"({"source":{S2},"text":" the screen\n","tokenCount":4},)"
          R"({"source":{S3},"text":"int x = 0;","tokenCount":5})",
          {{"{S1}",
            source_text(
                "task",
                R"({"kind":"product","reference":{"kind":"task","id":"33333333-0000-4000-8000-000000000001"}})",
                R"({"kind":"work","workId":"11111111-0000-4000-8000-000000000001","revision":3})",
                "null")},
           {"{S2}",
            source_text(
                "screen",
                R"({"kind":"observation","observationId":"55555555-0000-4000-8000-000000000001"})",
                R"({"kind":"context","grantId":"44444444-0000-4000-8000-000000000001","revision":4294967295})",
                R"("22222222-0000-4000-8000-000000000001")")},
           {"{S3}",
            source_text("код",
                        R"({"kind":"code","path":"src/main.cpp","firstLine":1,"lastLine":40})",
                        R"({"kind":"coding","workspace":"/home/user/src/kova","binding":")" +
                            repeat("0", 63) + R"(1"})",
                        "null")}}) +
      "]";
  // The workflow revision 18446744073709551615 is the largest u64 and would lose digits if it
  // passed through a double. The "requires" list [2,1] must keep its order, not be sorted. The
  // "draft" candidate has the lane "documents" while its action has "creative": the two lanes are
  // separate values, and neither is derived from the other.
  const std::string candidates =
      "[" +
      fill(R"({"id":"create","lane":"daily","description":"a step",)"
           R"("action":{"kind":"operation","intent":{INTENT}},"state":"ready",)"
           R"("requires":[0],"after":[]},)"
           R"({"id":"resume","lane":"browser","description":"resume the run",)"
           R"("action":{"kind":"workflow","runId":"77777777-0000-4000-8000-000000000001",)"
           R"("revision":18446744073709551615},"state":"waiting","requires":[],"after":[0]},)"
           R"({"id":"code","lane":"coding","description":"continue",)"
           R"("action":{"kind":"coding","checkpointKey":"{D}","revision":2},)"
           R"("state":"unknown","requires":[2,1],"after":[0,1]},)"
           R"({"id":"draft","lane":"documents","description":"draft it",)"
           R"("action":{"kind":"generate","lane":"creative","query":" a summary "},)"
           R"("state":"succeeded","requires":[],"after":[]})",
           {{"{INTENT}", kDayIntent}, {"{D}", repeat("0123456789abcdef", 4)}}) +
      "]";
  // The numbers agree with one another, since SnapshotRoundTrips also asks for valid(): usedTokens
  // 12 is the sum of the entity token counts, 3 + 4 + 5, and lies between mandatoryTokens 10 and
  // maxTokens 100. The event names the same work and revision as "work". Change one of these
  // together with its partner.
  return fill(
      R"({"version":2,"work":{WORK},"sequence":10,"query":"What next?","entities":{ENTITIES},)"
      R"("relations":[{"from":0,"to":2,"kind":"dependsOn"},{"from":2,"to":1,"kind":"constrains"}],)"
      R"("events":[{"workId":"11111111-0000-4000-8000-000000000001","workRevision":3,)"
      R"("sequence":1,"identity":"{IDENTITY}","occurredAt":"2025-03-01T09:00:00Z",)"
      R"("event":{"kind":"userTurn","text":"go"}}],"candidates":{CANDIDATES},)"
      R"("workChoices":[{"work":{CHOICE1},"projectName":"Kova"},{"work":{CHOICE2},"projectName":null}],)"
      R"("omissions":[{"key":"mail","reason":"revoked"},{"key":"notes","reason":"notIndexed"}],)"
      R"("budget":{"maxTokens":100,"mandatoryTokens":10,"usedTokens":12}})",
      {{"{WORK}", work_text("11111111-0000-4000-8000-000000000001", "null")},
       {"{ENTITIES}", entities},
       {"{IDENTITY}", repeat("ab", 32)},
       {"{CANDIDATES}", candidates},
       {"{CHOICE1}", work_text("11111111-0000-4000-8000-000000000002",
                               R"("22222222-0000-4000-8000-000000000001")")},
       {"{CHOICE2}", work_text("11111111-0000-4000-8000-000000000003", "null")}});
}

// First the whole text is compared after reading and writing, then single members are checked. The
// second half is needed because a reader and a writer that swap the same two fields would still
// give back the same text.
TEST(CortexJsonTest, SnapshotRoundTrips) {
  const std::string text = snapshot_text();
  for (const Path path : kPaths) {
    // An answer beginning with "= " is the value written back after a successful read; a failed
    // read gives its error text instead. One comparison therefore covers success and exact form
    // together.
    EXPECT_EQ(read_declared<Snapshot>(path, text), "= " + text) << path_name(path);
  }
  // ASSERT, because the lines below dereference the snapshot; the streamed error tells why a read
  // failed.
  const auto snapshot = json::from_text<Snapshot>(text);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().text();
  // Reading and validity are separate steps. The reader takes a budget whose numbers are out of
  // order, as SnapshotForms shows, so a successful read alone says nothing about valid().
  EXPECT_TRUE(snapshot->valid());
  ASSERT_EQ(snapshot->candidates.size(), 4U);
  // get_if gives null when the action holds another alternative, and the ASSERT below stops the
  // test before that null is used.
  const auto* operation =
      std::get_if<CandidateAction::Operation>(&snapshot->candidates[0].action.v);
  ASSERT_NE(operation, nullptr);
  // The expected intent is built by hand instead of being read from kDayIntent, so a mistake in
  // the reader cannot appear on both sides. The text gives dueAt as null and leaves the other
  // optional members out; they are all expected to be empty.
  const Intent expected =
      day::Intent{day::CreateTaskIntent{uuid(kIntentId), *day::TaskTitle::try_new("Buy milk"),
                                        std::nullopt, std::nullopt, std::nullopt}};
  EXPECT_TRUE(operation->intent == expected);
  // The source at position 1 is the one with a project; the other two have null there.
  EXPECT_EQ(snapshot->entities[1].source.project, uuid("22222222-0000-4000-8000-000000000001"));
  EXPECT_EQ(snapshot->work_choices[0].project_name, "Kova");
  // A null project name is read as no name, not as an empty text.
  EXPECT_EQ(snapshot->work_choices[1].project_name, std::nullopt);
  EXPECT_EQ(snapshot->omissions[1].reason, OmissionReason::NotIndexed);
}

// A bare snapshot's text with `from` replaced by `to`.
std::string bare_with(std::string_view from, std::string_view to) {
  // The smallest snapshot text of these tests: the lists are empty and the budget is 1, 1, 1. The
  // keys stand in written order, so the unchanged text is its own expected answer.
  std::string text =
      R"({"version":2,"work":)" + work_text("11111111-0000-4000-8000-000000000001", "null") +
      R"(,"sequence":0,"query":"q","entities":[],"relations":[],"events":[],"candidates":[],)"
      R"("workChoices":[],"omissions":[],"budget":{"maxTokens":1,"mandatoryTokens":1,"usedTokens":1}})";
  // An empty `from` asks for the text unchanged. Otherwise the first occurrence alone is replaced,
  // so `from` must be long enough to miss a similar piece in the work record. REQUIRES: `from`
  // occurs in the text; if it does not, find() gives npos and replace() throws std::out_of_range.
  if (!from.empty()) text.replace(text.find(from), from.size(), to);
  return text;
}

// The answer expected when `text` is accepted and is already in written form. Rows whose input
// differs from the written form spell out their answer instead.
std::string echo(std::string text) {
  return "= " + text;
}

// What the snapshot reader checks by itself: names, types, integer ranges and the bounds of texts.
// Relations between numbers are not among them.
TEST(CortexJsonTest, SnapshotForms) {
  const std::string bare = bare_with("", "");
  const auto snapshot = &read<Snapshot>;
  // Each row holds a name, a reader, an input and the expected answer. Version is a u16, so 65536
  // is the first value refused, and 2.0 is refused as a float despite its whole value. Sequence
  // 9007199254740992 is 2^53 and must keep all its digits. A query may have 16384 bytes but not
  // 16385, and one of blanks alone is refused. The budget 10, 20, 30 is read although more is used
  // than allowed. The array form is accepted in principle, but needs all 11 elements.
  expect_refusals({
      {"bare", snapshot, bare, echo(bare)},
      {"an unlisted key", snapshot, bare_with(R"({"version":2,)", R"({"version":2,"note":1,)"),
       "unknown field `note`, expected one of `version`, `work`, `sequence`, `query`, "
       "`entities`, `relations`, `events`, `candidates`, `workChoices`, `omissions`, `budget`"},
      {"version 65536", snapshot, bare_with(R"("version":2)", R"("version":65536)"),
       "invalid value: integer `65536`, expected u16"},
      {"version 2.0", snapshot, bare_with(R"("version":2)", R"("version":2.0)"),
       "invalid type: floating point `2.0`, expected u16"},
      {"sequence beyond the safe integers", snapshot,
       bare_with(R"("sequence":0)", R"("sequence":9007199254740992)"),
       echo(bare_with(R"("sequence":0)", R"("sequence":9007199254740992)"))},
      {"sequence -1", snapshot, bare_with(R"("sequence":0)", R"("sequence":-1)"),
       "invalid value: integer `-1`, expected u64"},
      {"blank query", snapshot, bare_with(R"("query":"q")", R"("query":"   ")"), "work.text"},
      {"query of 16384 bytes", snapshot,
       bare_with(R"("query":"q")", R"("query":")" + repeat("q", 16384) + "\""),
       echo(bare_with(R"("query":"q")", R"("query":")" + repeat("q", 16384) + "\""))},
      {"query of 16385 bytes", snapshot,
       bare_with(R"("query":"q")", R"("query":")" + repeat("q", 16385) + "\""), "work.text"},
      {"budget null", snapshot,
       bare_with(R"({"maxTokens":1,"mandatoryTokens":1,"usedTokens":1})", "null"),
       "invalid type: null, expected struct Budget"},
      {"budget out of order is read", snapshot,
       bare_with(R"("maxTokens":1,"mandatoryTokens":1,"usedTokens":1)",
                 R"("maxTokens":10,"mandatoryTokens":20,"usedTokens":30)"),
       echo(bare_with(R"("maxTokens":1,"mandatoryTokens":1,"usedTokens":1)",
                      R"("maxTokens":10,"mandatoryTokens":20,"usedTokens":30)"))},
      {"entities not a list", snapshot, bare_with(R"("entities":[])", R"("entities":{})"),
       "invalid type: map, expected a sequence"},
      {"as an array of 10", snapshot,
       "[2," + work_text("11111111-0000-4000-8000-000000000001", "null") +
           R"(,0,"q",[],[],[],[],[],[]])",
       "invalid length 10, expected struct Snapshot with 11 elements"},
      {"a number", snapshot, "7", "invalid type: integer `7`, expected struct Snapshot"},
  });
  // Of several absent keys the first in declaration order is named.
  expect_refusals({{"no work, no budget", snapshot,
                    R"({"version":2,"sequence":0,"query":"q","entities":[],"relations":[],)"
                    R"("events":[],"candidates":[],"workChoices":[],"omissions":[]})",
                    "missing field `work`"}});
}

// The same checks for the parts of a snapshot, read by themselves. Three tables follow, because
// some answers depend on the path by which the JSON arrives: the second and third calls name the
// paths they hold for.
TEST(CortexJsonTest, PartForms) {
  // Pointers to readers of different types. Each takes a path and a text and answers with a text,
  // which lets rows for unrelated types stand in one table.
  const auto source = &read<Source>;
  const auto entity = &read<Entity>;
  const auto relation = &read<Relation>;
  const auto window = &read<SourceWindow>;
  const auto action = &read<CandidateAction>;
  const auto authority = &read<Authority>;
  const auto origin = &read<Origin>;
  const auto candidate = &read<Candidate>;
  const auto choice = &read<WorkChoice>;
  const auto omission = &read<Omission>;

  // The observation id is the nil UUID. The reader accepts it, as it checks the canonical form and
  // not whether the id names something.
  const std::string observed = source_text(
      "k", R"({"kind":"observation","observationId":"00000000-0000-0000-0000-000000000000"})",
      R"({"kind":"context","grantId":"44444444-0000-4000-8000-000000000001","revision":1})",
      "null");
  std::string no_project = observed;
  // 15 is the length of `"project":null,` with its comma: 9 for the quoted key, 1 for the colon, 4
  // for null and 1 for the comma. Erasing fewer or more would leave broken JSON. The row that uses
  // the result expects `observed` back, so an absent project reads as null and is written out.
  no_project.erase(no_project.find(R"("project":null,)"), 15);
  // The end of the error for an unknown lane, shared by two rows. The names stand in the order the
  // reader lists them, so a new lane must be added here too.
  const std::string lanes =
      "expected one of `daily`, `documents`, `communications`, `browser`, `creative`, `coding`";
  const std::string work = work_text("11111111-0000-4000-8000-000000000002", "null");

  expect_refusals({
      // Sources.
      {"a nil observation, no project", source, no_project, echo(observed)},
      {"a source of 7 elements", source,
       R"(["k",{"kind":"observation","observationId":"00000000-0000-0000-0000-000000000000"},)"
       R"({"kind":"context","grantId":"44444444-0000-4000-8000-000000000001","revision":1},)"
       R"(null,"d",[0,1,1],"2025-03-01T09:00:00Z"])",
       "invalid length 7, expected struct Source with 8 elements"},
      {"a window out of order is read", window, R"({"start":10,"end":2,"total":0})",
       R"(= {"start":10,"end":2,"total":0})"},
      {"a window without total", window, R"({"start":0,"end":1})", "missing field `total`"},
      {"a total beyond u32", window, R"({"start":0,"end":1,"total":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"a blank entity text", entity, R"({"source":)" + observed + R"(,"text":" ","tokenCount":1})",
       "work.text"},
      // Origins and authorities.
      {"a blank code path", origin, R"({"kind":"code","path":"  ","firstLine":1,"lastLine":1})",
       "work.text"},
      {"code lines reversed are read", origin,
       R"({"firstLine":9,"lastLine":2,"kind":"code","path":"a"})",
       R"(= {"kind":"code","path":"a","firstLine":9,"lastLine":2})"},
      {"an observation with a path", origin,
       R"({"kind":"observation","observationId":"00000000-0000-0000-0000-000000000000","path":"a"})",
       "unknown field `path`, expected `observationId`"},
      {"an upper-case observation id", origin,
       R"({"kind":"observation","observationId":"5555555A-0000-4000-8000-000000000001"})",
       "invalid canonical UUID"},
      {"an origin named Coding", origin, R"({"kind":"Code"})",
       "unknown variant `Code`, expected one of `product`, `observation`, `code`"},
      {"a context with a work id", authority,
       R"({"kind":"context","grantId":"44444444-0000-4000-8000-000000000001","revision":1,)"
       R"("workId":"11111111-0000-4000-8000-000000000001"})",
       "unknown field `workId`, expected `grantId` or `revision`"},
      {"a context revision beyond u32", authority,
       R"({"kind":"context","grantId":"44444444-0000-4000-8000-000000000001","revision":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"a work revision beyond the safe integers", authority,
       R"({"kind":"work","workId":"11111111-0000-4000-8000-000000000001","revision":9007199254740993})",
       R"(= {"kind":"work","workId":"11111111-0000-4000-8000-000000000001","revision":9007199254740993})"},
      {"a binding in upper case", authority,
       R"({"kind":"coding","workspace":"/w","binding":")" + repeat("AB", 32) + R"("})",
       "request_binding.invalid"},
      {"a binding of 63 digits", authority,
       R"({"kind":"coding","workspace":"/w","binding":")" + repeat("a", 63) + R"("})",
       "request_binding.invalid"},
      {"a relative workspace", authority,
       R"({"kind":"coding","workspace":"src/kova","binding":")" + repeat("ab", 32) + R"("})",
       "code.workspace.not_absolute"},
      // Relations.
      {"a relation beyond the entities is read", relation,
       R"({"from":0,"to":7,"kind":"dependsOn"})", R"(= {"from":0,"to":7,"kind":"dependsOn"})"},
      {"a relation kind as an object", relation,
       R"({"from":65535,"to":0,"kind":{"dependsOn":null}})",
       R"(= {"from":65535,"to":0,"kind":"dependsOn"})"},
      {"a relation kind in snake case", relation, R"({"from":0,"to":0,"kind":"depends_on"})",
       "unknown variant `depends_on`, expected one of `references`, `dependsOn`, `supersedes`, "
       "`resultOf`, `constrains`"},
      {"a relation from 70000", relation, R"({"from":70000,"to":0,"kind":"references"})",
       "invalid value: integer `70000`, expected u16"},
      // Candidate actions.
      {"a nil workflow run", action,
       R"({"kind":"workflow","runId":"00000000-0000-0000-0000-000000000000","revision":0})",
       R"(= {"kind":"workflow","runId":"00000000-0000-0000-0000-000000000000","revision":0})"},
      {"a coding revision beyond u32", action,
       R"({"kind":"coding","checkpointKey":"c","revision":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"a blank generation query", action, R"({"kind":"generate","lane":"creative","query":"   "})",
       "work.text"},
      {"a lane in capitals", action, R"({"kind":"generate","lane":"Daily","query":"x"})",
       "unknown variant `Daily`, " + lanes},
      {"a lane as a number", action, R"({"kind":"generate","lane":0,"query":"x"})",
       "invalid type: integer `0`, expected string or map"},
      {"kind last", action, R"({"query":"x","lane":{"coding":null},"kind":"generate"})",
       R"(= {"kind":"generate","lane":"coding","query":"x"})"},
      {"an operation without an intent", action, R"({"kind":"operation"})",
       "missing field `intent`"},
      {"an intent of no domain", action, R"({"kind":"operation","intent":{"kind":"nope"}})",
       "unknown domain envelope kind: nope"},
      {"an intent whose kind is not text", action, R"({"kind":"operation","intent":{"kind":5}})",
       "domain envelope requires a string kind"},
      {"a run id in capitals", action,
       R"({"kind":"workflow","runId":"7777777A-0000-4000-8000-000000000001","revision":0})",
       "invalid canonical UUID"},
      {"a lane of no name", action, R"({"kind":"generate","lane":"music","query":"x"})",
       "unknown variant `music`, " + lanes},
      // Candidates.
      {"requires as a number", candidate,
       R"({"id":"c","lane":"daily","description":"d","action":{"kind":"coding","checkpointKey":"c",)"
       R"("revision":1},"state":"ready","requires":0,"after":[]})",
       "invalid type: integer `0`, expected a sequence"},
      {"after holding 65536", candidate,
       R"({"id":"c","lane":"daily","description":"d","action":{"kind":"coding","checkpointKey":"c",)"
       R"("revision":1},"state":"ready","requires":[],"after":[65536]})",
       "invalid value: integer `65536`, expected u16"},
      {"a blank description", candidate,
       R"({"id":"c","lane":"daily","description":"","action":{"kind":"coding","checkpointKey":"c",)"
       R"("revision":1},"state":"ready","requires":[],"after":[]})",
       "work.text"},
      {"an unknown state", candidate,
       R"({"id":"c","lane":"daily","description":"d","action":{"kind":"coding","checkpointKey":"c",)"
       R"("revision":1},"state":"done","requires":[],"after":[]})",
       "unknown variant `done`, expected one of `ready`, `waiting`, `succeeded`, `failed`, "
       "`unknown`"},
      // Work choices and omissions.
      {"a choice without a project name", choice, R"({"work":)" + work + "}",
       R"(= {"work":)" + work + R"(,"projectName":null})"},
      {"a blank project name", choice, R"({"work":)" + work + R"(,"projectName":"   "})",
       "work.text"},
      {"a reason as an object", omission, R"({"key":"k","reason":{"notIndexed":null}})",
       R"(= {"key":"k","reason":"notIndexed"})"},
      {"a reason in capitals", omission, R"({"key":"k","reason":"NotIndexed"})",
       "unknown variant `NotIndexed`, expected one of `budget`, `unavailable`, `revoked`, "
       "`stale`, `notIndexed`"},
  });
  // An intent that repeats a key is refused where the repeat is still seen.
  expect_refusals({{"an intent repeating a key", action,
                    R"({"kind":"operation","intent":{"kind":"dayTaskCreate","kind":"x"}})",
                    "duplicate JSON object key"}},
                  {Path::Text, Path::Buffered});
  // The rules of the buffered path alone: a tag given by position, a unit
  // enum beside {}, and an array form with too many elements.
  expect_refusals(
      {
          {"an action by position", action, R"({"kind":2,"checkpointKey":"c","revision":1})",
           R"(= {"kind":"coding","checkpointKey":"c","revision":1})"},
          {"an action beyond the positions", action, R"({"kind":4})",
           "invalid value: integer `4`, expected variant index 0 <= i < 4"},
          {"an authority beyond the positions", authority, R"({"kind":3})",
           "invalid value: integer `3`, expected variant index 0 <= i < 3"},
          {"a coding action of one element", action, R"(["coding","c"])",
           "invalid length 1, expected struct variant CandidateAction::Coding with 2 elements"},
          {"a relation of four elements", relation, R"([0,0,"references",1])",
           "invalid length 4, expected 3 elements in sequence"},
      },
      {Path::Buffered});
}

// Further edges of the same parts, mostly the last accepted value beside the first refused one.
// The smaller tables at the end hold the inputs whose answer depends on the path.
TEST(CortexJsonTest, PartEdgesOnEveryPath) {
  const auto origin = &read<Origin>;
  const auto relation = &read<Relation>;
  const auto window = &read<SourceWindow>;
  const auto action = &read<CandidateAction>;
  const auto code_at = [](const std::string& path) {
    return R"({"kind":"code","path":")" + path + R"(","firstLine":1,"lastLine":2})";
  };
  // In the array form the first element names the variant and is not counted: ["code","a",1] has
  // length 2 where 3 are needed, and ["operation"] has length 0. A code path has the same bound as
  // a query, 16384 bytes. Relation ends are u16, so 65535 is read, even with no entity at that
  // position, and 65536 is not.
  expect_refusals({
      {"a code path of 16384 bytes", origin, code_at(repeat("p", 16384)),
       "= " + code_at(repeat("p", 16384))},
      {"a code path of 16385 bytes", origin, code_at(repeat("p", 16385)), "work.text"},
      {"a code path holding U+0000", origin, code_at(R"(a\u0000b)"), "work.text"},
      {"a code origin of two values", origin, R"(["code","a",1])",
       "invalid length 2, expected struct variant Origin::Code with 3 elements"},
      {"a product without reference", origin, R"({"kind":"product"})", "missing field `reference`"},
      {"a relation from 65536", relation, R"({"from":65536,"to":0,"kind":"references"})",
       "invalid value: integer `65536`, expected u16"},
      {"a relation to 65535", relation, R"({"from":0,"to":65535,"kind":"supersedes"})",
       R"(= {"from":0,"to":65535,"kind":"supersedes"})"},
      {"a relation with a weight", relation, R"({"from":0,"to":1,"kind":"resultOf","weight":1})",
       "unknown field `weight`, expected one of `from`, `to`, `kind`"},
      {"a window starting at -1", window, R"({"start":-1,"end":1,"total":2})",
       "invalid value: integer `-1`, expected u32"},
      {"an operation of one element", action, R"(["operation"])",
       "invalid length 0, expected struct variant CandidateAction::Operation with 1 element"},
      {"a workflow named in capitals", action, R"({"kind":"Workflow"})",
       "unknown variant `Workflow`, expected one of `operation`, `workflow`, `coding`, "
       "`generate`"},
      {"a generation without query", action, R"({"kind":"generate","lane":"daily"})",
       "missing field `query`"},
  });
  // From text a relation kind of two keys is a fault of the text; a repeated
  // key is seen from text and from its buffered copy only.
  const std::string two_kinds = R"({"from":0,"to":1,"kind":{"resultOf":null,"references":null}})";
  // The text reader stops inside the object, after its first member, so it gives a syntax error
  // and never learns that the object has two keys.
  expect_refusals({{"a relation kind of two keys", relation, two_kinds, "expected value"}},
                  {Path::Text});
  // On these two paths the object is already complete when the kind is read, so the error can
  // speak of its number of keys.
  expect_refusals({{"a relation kind of two keys", relation, two_kinds,
                    "invalid value: map, expected map with a single key"}},
                  {Path::Value, Path::Buffered});
  // Path::Value is left out because a repeated key is not seen there, so this error cannot arise
  // on it.
  expect_refusals(
      {{"a workflow with its revision twice", action,
        R"({"kind":"workflow","runId":"00000000-0000-0000-0000-000000000000","revision":1,"revision":2})",
        "duplicate field `revision`"}},
      {Path::Text, Path::Buffered});
  // A position names the action from a buffered value only.
  expect_refusals(
      {{"a workflow by position", action,
        R"({"kind":1,"runId":"00000000-0000-0000-0000-000000000000","revision":1})",
        R"(= {"kind":"workflow","runId":"00000000-0000-0000-0000-000000000000","revision":1})"}},
      {Path::Buffered});
  // The counterpart of the table above: the same input on the other two paths, where the kind must
  // be a text. Together the two calls cover the three paths.
  expect_refusals({{"a workflow by position", action,
                    R"({"kind":1,"runId":"00000000-0000-0000-0000-000000000000","revision":1})",
                    "invalid type: integer `1`, expected variant identifier"}},
                  {Path::Text, Path::Value});
}

// ---------------------------------------------------------------- worker replies

constexpr std::string_view kCalibration =
    R"({"modelDigest":"m","thresholdsPpm":[0,1,2,3,4294967295,2000000],)"
    R"("enabled":[true,false,true,false,true,false]})";

// A proposal in written form around `decision`, which is pasted as raw JSON. The other values lie
// at or past the edges on purpose: references 0 and 65535 are the ends of u16, a confidence of
// 2000000 is above a million, and one clarification is repeated. The reader must keep them all as
// they are.
std::string proposal_text(std::string_view decision) {
  return fill(R"({"snapshotBinding":"b","modelDigest":"m","decision":{D},"confidencePpm":2000000,)"
              R"("citedRefs":[0,65535],"unresolved":["uncertain","uncertain"]})",
              {{"{D}", std::string(decision)}});
}

// The replies are built as C++ values and compared with literal texts, so a field written under
// the wrong key is noticed. The prepared reply is the exception: it goes from text to text,
// because its snapshot is already checked member by member in SnapshotRoundTrips.
TEST(CortexJsonTest, WorkerRepliesRoundTrip) {
  const std::string calibration(kCalibration);
  const std::string bare = bare_with("", "");
  const std::string proposal = proposal_text(R"({"kind":"proposeSteps","candidates":[2,0]})");
  // Must match kCalibration value for value, with six thresholds and six switches. The threshold
  // 4294967295 is the largest u32 and would not survive a signed 32-bit type. The switches
  // alternate, so a shifted or reversed list shows.
  const WorkerReply ready{WorkerReply::Ready{
      "m", "t",
      Calibration{
          "m", {0, 1, 2, 3, 4294967295U, 2000000}, {true, false, true, false, true, false}}}};
  json_test::expect_round_trip(
      ready,
      R"({"kind":"ready","modelDigest":"m","tokenizerDigest":"t","calibration":)" + calibration +
          "}",
      "ready");
  // The three floats are exact in binary, so their decimal text is short and certain. 1.0 must
  // keep its ".0" when written, and -0.0 must keep its sign. The two equal clarifications must
  // both come back, as the list is not a set.
  const WorkerReply proposed{
      WorkerReply::Proposed{Proposal{"b",
                                     "m",
                                     Decision{Decision::ProposeSteps{{2, 0}}},
                                     2000000,
                                     {0, 65535},
                                     {Clarification::Uncertain, Clarification::Uncertain}},
                            {1.0F, 2.5F, -0.0F}}};
  json_test::expect_round_trip(
      proposed, R"({"kind":"proposed","proposal":)" + proposal + R"(,"memory":[1.0,2.5,-0.0]})",
      "proposed");
  json_test::expect_round_trip(WorkerReply{WorkerReply::Refused{RefusalReason::UnknownOutcome}},
                               R"({"kind":"refused","reason":"unknownOutcome"})", "refused");
  // A variant without members is written as its tag alone.
  json_test::expect_round_trip(WorkerReply{WorkerReply::Stopped{}}, R"({"kind":"stopped"})",
                               "stopped");
  // The full snapshot nested in a reply, which shows that its large integers and its texts also
  // survive when they are read as part of a tagged object.
  const std::string prepared = R"({"kind":"prepared","snapshot":)" + snapshot_text() + "}";
  for (const Path path : kPaths) {
    EXPECT_EQ(read_declared<WorkerReply>(path, prepared), "= " + prepared) << path_name(path);
  }
  // Every decision, each written back as read.
  for (const std::string_view decision :
       {R"({"kind":"selectWork","choice":65535})", R"({"kind":"readMore","sources":[]})",
        R"({"kind":"clarify","reason":"conflictingConstraints"})",
        R"({"kind":"delegate","candidate":0})", R"({"kind":"wait","candidate":2})",
        R"({"kind":"proposeSteps","candidates":[1,2,3]})"}) {
    for (const Path path : kPaths) {
      // The literals are in written form, so echo() gives the expected answer. They include an
      // empty source list and the choice 65535, the largest u16, both of which the reader must
      // accept.
      EXPECT_EQ(read<Decision>(path, decision), echo(std::string(decision))) << path_name(path);
    }
  }
}

// Replies that depart from the written form: which of them are still understood, and the exact
// error for the rest. The later tables cover inputs that behave differently by path, and the last
// checks cover the place named in an error.
TEST(CortexJsonTest, WorkerReplyForms) {
  const std::string calibration(kCalibration);
  const auto reply = &read<WorkerReply>;
  // The ready reply in written order. The row whose keys are shuffled expects this text back.
  const std::string ready =
      R"({"kind":"ready","modelDigest":"m","tokenizerDigest":"t","calibration":)" + calibration +
      "}";
  // The names of the refusal reasons in the order in which the error lists them. An added reason
  // changes this text, here and in WorkerReplyEdgesOnEveryPath.
  const std::string reasons =
      "expected one of `invalid`, `stale`, `scope`, `budget`, `uncalibrated`, `uncertain`, "
      "`paused`, `completed`, `unknownOutcome`, `dependency`";
  // Deliberately left without its closing brace: each row appends its own memory member, or
  // nothing, and then the brace.
  const std::string proposed_head =
      R"({"kind":"proposed","proposal":)" + proposal_text(R"({"kind":"wait","candidate":1})");
  // The tag may stand anywhere among the keys of an object. "stopped" has no members: as an object
  // it ignores extra keys, but as an array it refuses an extra element. Whole numbers in memory
  // are read as floats, so 1 comes back as 1.0, while a text or null is refused. A proposed reply
  // must have its memory, unlike an "infer" request, where it may be absent. Fixed lists of six
  // give different errors when short and when long: five switches give "invalid length 5, expected
  // an array of length 6", seven give "expected 6 elements in sequence".
  expect_refusals({
      {"ready, kind among the keys", reply,
       R"({"calibration":)" + calibration +
           R"(,"kind":"ready","tokenizerDigest":"t","modelDigest":"m"})",
       echo(ready)},
      {"ready without a tokenizer digest", reply,
       R"({"kind":"ready","modelDigest":"m","calibration":)" + calibration + "}",
       "missing field `tokenizerDigest`"},
      {"ready with an unlisted key", reply, R"({"kind":"ready","modelDigest":"m","digest":"d"})",
       "unknown field `digest`, expected one of `modelDigest`, `tokenizerDigest`, `calibration`"},
      {"ready as a short array", reply, R"(["ready","m","t"])",
       "invalid length 2, expected struct variant WorkerReply::Ready with 3 elements"},
      {"prepared as an empty array", reply, R"(["prepared"])",
       "invalid length 0, expected struct variant WorkerReply::Prepared with 1 element"},
      {"stopped ignores other keys", reply, R"({"kind":"stopped","reason":"stale"})",
       R"(= {"kind":"stopped"})"},
      {"stopped as an array", reply, R"(["stopped"])", R"(= {"kind":"stopped"})"},
      {"stopped with an element", reply, R"(["stopped",null])",
       "invalid length 1, expected 0 elements in sequence"},
      {"refused without a reason", reply, R"({"kind":"refused"})", "missing field `reason`"},
      {"refused for a reason of no name", reply, R"({"kind":"refused","reason":"later"})",
       "unknown variant `later`, " + reasons},
      {"refused, the reason as an object", reply, R"({"kind":"refused","reason":{"stale":null}})",
       R"(= {"kind":"refused","reason":"stale"})"},
      {"proposed with an empty memory", reply, proposed_head + R"(,"memory":[]})",
       echo(proposed_head + R"(,"memory":[]})")},
      {"proposed with whole numbers in memory", reply, proposed_head + R"(,"memory":[1,2.5]})",
       echo(proposed_head + R"(,"memory":[1.0,2.5]})")},
      {"proposed with a null memory", reply, proposed_head + R"(,"memory":null})",
       "invalid type: null, expected a sequence"},
      {"proposed with a text in memory", reply, proposed_head + R"(,"memory":["1"]})",
       R"(invalid type: string "1", expected f32)"},
      {"proposed without memory", reply, proposed_head + "}", "missing field `memory`"},
      {"an unknown kind", reply, R"({"kind":"done"})",
       "unknown variant `done`, expected one of `ready`, `prepared`, `proposed`, `refused`, "
       "`stopped`"},
      {"no kind", reply, R"({"reason":"stale"})", "missing field `kind`"},
      {"an empty array", reply, "[]", "missing field `kind`"},
      {"a text", reply, R"("ready")",
       R"(invalid type: string "ready", expected internally tagged enum WorkerReply)"},
      {"kind as an object", reply, R"({"kind":{"ready":null}})",
       "invalid type: map, expected variant identifier"},
      {"calibration with five switches", reply,
       R"({"kind":"ready","modelDigest":"m","tokenizerDigest":"t","calibration":)"
       R"({"modelDigest":"m","thresholdsPpm":[0,0,0,0,0,0],"enabled":[true,true,true,true,true]}})",
       "invalid length 5, expected an array of length 6"},
      {"calibration with seven switches", reply,
       R"({"kind":"ready","modelDigest":"m","tokenizerDigest":"t","calibration":{"modelDigest":"m",)"
       R"("thresholdsPpm":[0,0,0,0,0,0],"enabled":[true,true,true,true,true,true,true]}})",
       "invalid length 7, expected 6 elements in sequence"},
      {"calibration with a number for a switch", reply,
       R"({"kind":"ready","modelDigest":"m","tokenizerDigest":"t","calibration":{"modelDigest":"m",)"
       R"("thresholdsPpm":[0,0,0,0,0,0],"enabled":[1,true,true,true,true,true]}})",
       "invalid type: integer `1`, expected a boolean"},
      {"calibration with a negative threshold", reply,
       R"({"kind":"ready","modelDigest":"m","tokenizerDigest":"t","calibration":{"modelDigest":"m",)"
       R"("thresholdsPpm":[0,0,-1,0,0,0],"enabled":[true,true,true,true,true,true]}})",
       "invalid value: integer `-1`, expected u32"},
      {"calibration as a short array", reply, R"(["ready","m","t",["m",[0,0,0,0,0,0]]])",
       "invalid length 2, expected struct Calibration with 3 elements"},
  });
  // The kind of a reply is a text: a position names no variant except on a
  // buffered value.
  expect_refusals({{"kind as a number", reply, R"({"kind":0})",
                    "invalid type: integer `0`, expected variant identifier"}},
                  {Path::Text, Path::Value});
  // A repeated key is refused where the entries keep their repeats.
  expect_refusals(
      {{"refused twice", reply, R"({"kind":"refused","reason":"stale","reason":"scope"})",
        "duplicate field `reason`"},
       {"kind twice", reply, R"({"kind":"stopped","kind":"stopped"})", "duplicate field `kind`"}},
      {Path::Text, Path::Buffered});
  // A reply read from text names the place of a fault in the text itself;
  // faults in the records beside the tag, read after the text, carry none.
  EXPECT_EQ(read_declared<WorkerReply>(Path::Text, R"({"kind":"done"})"),
            "unknown variant `done`, expected one of `ready`, `prepared`, `proposed`, `refused`, "
            "`stopped` at line 1 column 14");
  EXPECT_EQ(read_declared<WorkerReply>(Path::Text, "{\"kind\":\"stopped\"}\n{}"),
            "trailing characters at line 2 column 1");
  EXPECT_EQ(read_declared<WorkerReply>(Path::Text, R"({"kind":"refused"})"),
            "missing field `reason`");
}

// Values nested inside a reply, where the reader may behave differently from a reader given the
// same value alone, and the bounds of a budget.
TEST(CortexJsonTest, WorkerReplyEdgesOnEveryPath) {
  const auto reply = &read<WorkerReply>;
  const auto budget = &read<Budget>;
  // A complete proposed reply. `decision` and `memory` are both pasted as raw JSON, so "[]" gives
  // an empty list and "[1.5,null]" a list that the reader must refuse.
  const auto proposed = [](std::string_view decision, std::string_view memory) {
    return R"({"kind":"proposed","proposal":)" + proposal_text(decision) + R"(,"memory":)" +
           std::string(memory) + "}";
  };
  const std::string reasons =
      "expected one of `invalid`, `stale`, `scope`, `budget`, `uncalibrated`, `uncertain`, "
      "`paused`, `completed`, `unknownOutcome`, `dependency`";
  // Written out in full because proposal_text() always includes "unresolved". The other members
  // are valid, so the missing one is the single reason for refusal.
  const std::string no_unresolved =
      R"({"kind":"proposed","proposal":{"snapshotBinding":"b","modelDigest":"m",)"
      R"("decision":{"kind":"wait","candidate":1},"confidencePpm":1,"citedRefs":[]},"memory":[]})";
  // Inside a reply a decision may be named by its position: {"kind":0,"choice":3} is read as
  // selectWork and written back by name. There are six decisions, at positions 0 to 5, so 6 is
  // refused. A decision read alone accepts a position on the buffered path only, as
  // DecisionAndProposalForms shows. A reason with two keys likewise gives the error about a single
  // key here, not the syntax error that a relation kind gives from text. The budget that uses 9 of
  // 1 tokens is read, since the reader does not compare its numbers.
  expect_refusals({
      {"a reason in capitals", reply, R"({"kind":"refused","reason":"Stale"})",
       "unknown variant `Stale`, " + reasons},
      {"a reason as a number", reply, R"({"kind":"refused","reason":1})",
       "invalid type: integer `1`, expected string or map"},
      {"a reason as an object of two keys", reply,
       R"({"kind":"refused","reason":{"stale":null,"scope":null}})",
       "invalid value: map, expected map with a single key"},
      {"a reason as an object holding {}", reply, R"({"kind":"refused","reason":{"stale":{}}})",
       R"(= {"kind":"refused","reason":"stale"})"},
      {"a decision by position inside a reply", reply, proposed(R"({"kind":0,"choice":3})", "[]"),
       echo(proposed(R"({"kind":"selectWork","choice":3})", "[]"))},
      {"a decision position of 6 inside a reply", reply, proposed(R"({"kind":6})", "[]"),
       "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {"a wait for candidates", reply, proposed(R"({"kind":"wait","candidates":[1]})", "[]"),
       "unknown field `candidates`, expected `candidate`"},
      {"a memory holding null", reply, proposed(R"({"kind":"wait","candidate":1})", "[1.5,null]"),
       "invalid type: null, expected f32"},
      {"a proposal without unresolved", reply, no_unresolved, "missing field `unresolved`"},
      {"a budget beyond u32", budget,
       R"({"maxTokens":4294967296,"mandatoryTokens":0,"usedTokens":0})",
       "invalid value: integer `4294967296`, expected u32"},
      {"a budget without used tokens", budget, R"({"maxTokens":1,"mandatoryTokens":0})",
       "missing field `usedTokens`"},
      {"a budget over its limit is read", budget,
       R"({"maxTokens":1,"mandatoryTokens":5,"usedTokens":9})",
       R"(= {"maxTokens":1,"mandatoryTokens":5,"usedTokens":9})"},
  });
  // A memory value that is not finite is written as null, which no reader
  // takes back.
  const WorkerReply infinite{
      WorkerReply::Proposed{Proposal{"b", "m", Decision{Decision::Wait{1}}, 1, {}, {}},
                            {std::numeric_limits<float>::infinity()}}};
  // JSON has no number for infinity. Writing does not fail; the loss shows when the text is read
  // again, as the table below checks.
  const std::string written = json::to_json(infinite);
  // Looks for the memory member alone, so this check does not depend on how the proposal before it
  // is written.
  EXPECT_NE(written.find(R"("memory":[null])"), std::string::npos) << written;
  expect_refusals(
      {{"an infinite memory written back", reply, written, "invalid type: null, expected f32"}});
}

// The requests the daemon writes to its worker: "kind" first, the snapshot
// second, no spaces; an "infer" without a kept latent vector carries a null
// memory, and a value that is not finite goes out as null.
TEST(CortexJsonTest, WorkerRequestForms) {
  const std::string text = snapshot_text();
  const auto snapshot = json::from_text<Snapshot>(text);
  // Stops here if the snapshot cannot be read, because the cases below copy *snapshot into their
  // requests.
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().text();
  // A request and the exact text it must become. The same text must also read back as the request.
  struct Case {
    const char* name;
    WorkerRequest request;
    std::string written;
  };
  // `text` is pasted into the expected answers unchanged, so a snapshot inside a request must be
  // written just as it is alone. A missing vector is written as "memory":null, not left out, while
  // "shutdown" has its tag and nothing else.
  const Case cases[] = {
      {"prepare", WorkerRequest{WorkerRequest::Prepare{*snapshot}},
       R"({"kind":"prepare","snapshot":)" + text + "}"},
      {"infer without a latent vector",
       WorkerRequest{WorkerRequest::Infer{*snapshot, std::nullopt}},
       R"({"kind":"infer","snapshot":)" + text + R"(,"memory":null})"},
      {"infer with a latent vector",
       WorkerRequest{WorkerRequest::Infer{*snapshot, std::vector<float>{1.0F, -2.5F}}},
       R"({"kind":"infer","snapshot":)" + text + R"(,"memory":[1.0,-2.5]})"},
      {"shutdown", WorkerRequest{WorkerRequest::Shutdown{}}, R"({"kind":"shutdown"})"},
  };
  for (const Case& c : cases) json_test::expect_round_trip(c.request, c.written, c.name);

  // Kept out of the cases above because it cannot make a round trip: NaN is written as null, a
  // null element is refused on reading, and NaN does not equal itself in a comparison.
  const WorkerRequest not_finite{WorkerRequest::Infer{
      *snapshot, std::vector<float>{std::numeric_limits<float>::quiet_NaN(), 0.5F}}};
  // The null stands inside the list and the list keeps its length, so 0.5 stays at position 1.
  // That differs from "memory":null, which means that there is no vector.
  EXPECT_EQ(json::to_json(not_finite),
            R"({"kind":"infer","snapshot":)" + text + R"(,"memory":[null,0.5]})");

  const auto request = &read<WorkerRequest>;
  const std::string bare = bare_with("", "");
  // An absent memory is read as none and comes back as a written null, so both forms mean the same
  // request. A list that holds null is a different matter and is refused as a float. The kind is
  // found even after the snapshot, and the answer puts it first again.
  expect_refusals({
      {"infer without memory reads as none", request, R"({"kind":"infer","snapshot":)" + bare + "}",
       echo(R"({"kind":"infer","snapshot":)" + bare + R"(,"memory":null})")},
      {"kind after the snapshot", request, R"({"snapshot":)" + bare + R"(,"kind":"prepare"})",
       echo(R"({"kind":"prepare","snapshot":)" + bare + "}")},
      {"a memory holding null", request,
       R"({"kind":"infer","snapshot":)" + bare + R"(,"memory":[null]})",
       "invalid type: null, expected f32"},
      {"prepare without a snapshot", request, R"({"kind":"prepare"})", "missing field `snapshot`"},
      {"a kind in capitals", request, R"({"kind":"Prepare"})",
       "unknown variant `Prepare`, expected one of `prepare`, `infer`, `shutdown`"},
  });
}

// The decision and the proposal read by themselves. Shape, names and integer widths are checked
// here; limits on how much a proposal may hold are not.
TEST(CortexJsonTest, DecisionAndProposalForms) {
  const auto decision = &read<Decision>;
  const auto proposal = &read<Proposal>;
  // Shared by the errors for an unknown kind. The order is also the order of positions used at the
  // end of this test, where 4 names `wait`.
  const std::string kinds =
      "expected one of `selectWork`, `readMore`, `clarify`, `delegate`, `wait`, `proposeSteps`";
  // Confidence above a million, 40 references, 9 clarifications: bounds that
  // the reader leaves to the proposal's users.
  std::string refs;
  // Gives 0,1,2 and so on up to 39, with a comma before each number but the first. The parentheses
  // matter: without them `+` would bind before `?:`, and the first turn would add an empty text
  // instead of 0.
  for (int i = 0; i < 40; ++i) refs += (i == 0 ? "" : ",") + std::to_string(i);
  std::string unresolved;
  // One "uncertain" followed by eight "missingGoal", nine in all, with the comma inside the second
  // literal.
  for (int i = 0; i < 9; ++i) unresolved += i == 0 ? R"("uncertain")" : R"(,"missingGoal")";
  const std::string unbounded =
      R"({"snapshotBinding":"b","modelDigest":"m","decision":{"kind":"wait","candidate":1},)"
      R"("confidencePpm":2000000,"citedRefs":[)" +
      refs + R"(],"unresolved":[)" + unresolved + "]}";
  // An empty list of steps is read, so users of a decision must be ready for proposeSteps with no
  // candidates. Candidates are u16, which makes 65536 the first value refused. The array form
  // ["clarify","missingGoal"] is accepted and written back as an object; without its reason it has
  // length 0, as the tag is not counted. The last row must come back unchanged, which shows that
  // the reader neither cuts nor refuses long lists.
  expect_refusals({
      {"a candidate beyond u16", decision, R"({"kind":"wait","candidate":65536})",
       "invalid value: integer `65536`, expected u16"},
      {"no steps", decision, R"({"kind":"proposeSteps","candidates":[]})",
       R"(= {"kind":"proposeSteps","candidates":[]})"},
      {"a capitalised kind", decision, R"({"kind":"Wait","candidate":1})",
       "unknown variant `Wait`, " + kinds},
      {"a delegation with a reason", decision, R"({"kind":"delegate","candidate":1,"reason":"x"})",
       "unknown field `reason`, expected `candidate`"},
      {"a wait without a candidate", decision, R"({"kind":"wait"})", "missing field `candidate`"},
      {"a clarification as an array", decision, R"(["clarify","missingGoal"])",
       R"(= {"kind":"clarify","reason":"missingGoal"})"},
      {"a clarification without its reason", decision, R"(["clarify"])",
       "invalid length 0, expected struct variant Decision::Clarify with 1 element"},
      {"a clarification of no name", decision, R"({"kind":"clarify","reason":"why"})",
       "unknown variant `why`, expected one of `ambiguousWork`, `missingGoal`, "
       "`missingContext`, `conflictingConstraints`, `uncertain`"},
      {"a decision as a number", decision, "7",
       "invalid type: integer `7`, expected internally tagged enum Decision"},
      {"a proposal of five elements", proposal, R"(["b","m",{"kind":"wait","candidate":1},1,[]])",
       "invalid length 5, expected struct Proposal with 6 elements"},
      {"a proposal without a decision", proposal,
       R"({"snapshotBinding":"b","modelDigest":"m","confidencePpm":1,"citedRefs":[],)"
       R"("unresolved":[]})",
       "missing field `decision`"},
      {"a proposal past the bounds of use", proposal, unbounded, echo(unbounded)},
  });
  // On a buffered value the kind may name the variant by its position.
  expect_refusals({{"a wait by position", decision, R"({"kind":4,"candidate":2})",
                    R"(= {"kind":"wait","candidate":2})"},
                   {"a position beyond the variants", decision, R"({"kind":6})",
                    "invalid value: integer `6`, expected variant index 0 <= i < 6"}},
                  {Path::Buffered});
}

// ---------------------------------------------------------------- bundle admission

TEST(CortexJsonTest, BundleAdmissionForms) {
  using namespace kova::contracts::bundle;
  const auto channel = &read<ReleaseChannel>;
  const auto platform = &read<TargetPlatform>;
  const auto role = &read<BundleFileRole>;
  const auto digest = &read<Sha256Digest>;
  const auto signature = &read<ManifestSignature>;
  // Read through its wire type, whose reader also compares its members, unlike the readers of
  // windows and budgets above.
  const auto compatibility = &read<CompatibilityWire>;
  // The highest host version is fixed at 1.1.9 and the lowest is left as a mark, so a row can
  // place it below, at or above the highest.
  const std::string range =
      R"({"hostProtocolVersion":1,"runtimeAbi":"kovaLocalV2","minHostVersion":{MIN},)"
      R"("maxHostVersion":{"major":1,"minor":1,"patch":9}})";
  // `min` is pasted as raw JSON and must be a whole version object.
  const auto with_min = [&](std::string_view min) {
    return fill(range, {{"{MIN}", std::string(min)}});
  };
  // 32 times two digits, the 64 that a digest needs. It holds a letter, so the row with upper-case
  // input can show the change of case.
  const std::string lower = repeat("0a", 32);
  // Digests and signatures accept upper-case digits and are written in lower case, while the
  // request bindings in PartForms refuse them. A digest has exactly 64 digits, so 63 and 65 both
  // fail, and a signature has 128, so 64 are too few. A minimum equal to the maximum is allowed.
  // 1.2.0 is above 1.1.9 although its patch number is smaller, so the minor number is compared
  // before the patch. Protocol version 0 is refused even where the versions 0.0.0 and 0.0.1 are in
  // order.
  expect_refusals({
      {"a channel as an object", channel, R"({"preview":null})", R"(= "preview")"},
      {"a channel of no name", channel, R"("beta")",
       "unknown variant `beta`, expected `stable` or `preview`"},
      {"a platform of no name", platform, R"("linux")",
       "unknown variant `linux`, expected one of `any`, `macos`, `windows`"},
      {"a file role in snake case", role, R"("wake_word_joiner")", R"(= "wake_word_joiner")"},
      {"an upper-case digest", digest, "\"" + repeat("0A", 32) + "\"", "= \"" + lower + "\""},
      {"a digest of 63 digits", digest, "\"" + repeat("0", 63) + "\"",
       "model.manifest.hex_invalid"},
      {"a digest of 65 digits", digest, "\"" + repeat("0", 65) + "\"",
       "model.manifest.hex_invalid"},
      {"a digest past f", digest, "\"" + repeat("0", 63) + "g\"", "model.manifest.hex_invalid"},
      {"a digest as a number", digest, "7", "invalid type: integer `7`, expected a string"},
      {"an upper-case signature", signature, "\"" + repeat("AB", 64) + "\"",
       "= \"" + repeat("ab", 64) + "\""},
      {"a signature of 64 digits", signature, "\"" + repeat("ab", 32) + "\"",
       "model.manifest.hex_invalid"},
      {"an equal minimum and maximum", compatibility,
       with_min(R"({"major":1,"minor":1,"patch":9})"),
       echo(with_min(R"({"major":1,"minor":1,"patch":9})"))},
      {"a minimum above the maximum", compatibility, with_min(R"({"major":1,"minor":2,"patch":0})"),
       "model.manifest.compatibility_invalid"},
      {"protocol version 0", compatibility, R"([0,"kovaLocalV1",[0,0,0],[0,0,1]])",
       "model.manifest.compatibility_invalid"},
      {"a version beyond u32", compatibility,
       with_min(R"({"major":4294967296,"minor":0,"patch":0})"),
       "invalid value: integer `4294967296`, expected u32"},
  });
  // Admission documents are read from text: the one-key object form is
  // checked as it is read, and every error names its place.
  const std::pair<std::string_view, std::string_view> texts[] = {
      {R"({"preview":null,"stable":null})", "expected value at line 1 column 15"},
      {"1", "expected value at line 1 column 1"},
      {R"({"preview":1})", "invalid type: integer `1`, expected unit at line 1 column 12"},
      {"\"stable\" \"preview\"", "trailing characters at line 1 column 10"},
      {"\"stable\"\n", "= \"stable\""},
      {R"({"preview":)", "EOF while parsing a value at line 1 column 11"},
  };
  for (const auto& [text, expected] : texts) {
    // Columns count from 1. In `"stable" "preview"` the first text fills columns 1 to 8 and the
    // blank is column 9, so the trailing text is reported at column 10. A line break at the end is
    // white space and does not count as trailing text.
    EXPECT_EQ(read_declared<ReleaseChannel>(Path::Text, text), expected) << text;
  }
}

}  // namespace
}  // namespace kova::contracts::cortex
