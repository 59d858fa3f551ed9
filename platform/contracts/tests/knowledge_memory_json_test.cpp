// JSON forms of the knowledge and memory contracts: every kind written back
// byte for byte, and the refusals a reader reports with their codes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kova/contracts/json/knowledge_memory.h"
#include "record_json_checks.h"

namespace kova::contracts::knowledge_memory {
namespace {

// Builds JSON texts from string pieces, has the knowledge and memory readers take them in, and
// compares either the text written back or the refusal message. The identifier constants are ready
// JSON tokens with their quotes, and wrap, plan_of and evidence_of paste them unescaped into a
// kind and payload envelope. Early tests call json::from_text directly; later ones fill tables for
// the json_test helpers, which can read one input by the Text, Value or Buffered path. In those
// tables an expected text starting with "= " is the JSON written back, and one without it is the
// refusal message. The tests share only the constants and helpers declared here.
const std::string kI = R"("01234567-89ab-cdef-0123-456789abcdef")";
// The note, episode and operation identifiers all differ, so a reader or writer that swapped two
// identity members would give back a different text and fail the round trip.
const std::string kN = R"("11111111-2222-4333-8444-555555555555")";
const std::string kE = R"("22222222-3333-4444-8555-666666666666")";
const std::string kO = R"("33333333-4444-4555-8666-777777777777")";
// The nil UUID is well formed, and whether it is accepted depends on the member. The tables expect
// it to pass as planId, evidenceId, noteId, episodeId and projectId, and to be refused with "nil
// identity" as intentId, expectedOperationId and effectId.
const std::string kNil = R"("00000000-0000-0000-0000-000000000000")";
// In these raw literals \n is the two-character JSON escape, not a line break in the source. The
// content starts with a space and ends in a line feed, and both must survive because episode text
// is not trimmed. The fraction .120 must keep its trailing zero, since the comparison is on the
// exact text.
const std::string kEpisode =
    R"({"episodeId":)" + kE +
    R"(,"content":" Встреча с Анной\n","occurredAt":"2025-02-28T18:00:00Z",)"
    R"("rememberedAt":"2025-03-01T09:00:00.120Z","source":"explicitUser"})";
// The same episode with the optional projectId, which is written last, after source. The project
// is nil on purpose of the comparison: it must come back as a nil identifier and not be dropped
// like an absent one.
const std::string kEpisodeInProject = R"({"episodeId":)" + kE +
                                      R"(,"content":"Встреча","occurredAt":"2025-02-28T18:00:00Z",)"
                                      R"("rememberedAt":"2025-03-01T09:00:00Z",)"
                                      R"("source":"explicitUser","projectId":)" +
                                      kNil + "}";
// A live note has no removedAt key at all, so a writer that put out "removedAt":null would break
// the round trip. The six-digit fraction .000001 checks that microseconds are neither rounded away
// nor padded to nine digits.
const std::string kNote =
    R"({"noteId":)" + kN +
    R"(,"version":5,"title":"Список","body":"молоко\tхлеб",)"
    R"("createdAt":"2025-03-01T09:00:00Z","updatedAt":"2025-03-01T09:30:00.000001Z"})";
// A removed note carries removedAt as its last key. Its version 6 follows the previousVersion 5
// that the deletion evidence gives alongside it, just as kNote has version 5 after a
// previousVersion of 4.
const std::string kRemovedNote =
    R"({"noteId":)" + kN +
    R"(,"version":6,"title":"Список","body":"молоко",)"
    R"("createdAt":"2025-03-01T09:00:00Z","updatedAt":"2025-03-01T09:30:00Z",)"
    R"("removedAt":"2025-03-01T09:30:00Z"})";

// The payload is pasted in as raw JSON, so callers may pass an object, an array or "{}". The kind
// is not escaped either and must hold no quotes or backslashes. Kind comes before payload, the
// order in which the writer is expected to put them out.
std::string wrap(std::string_view kind, const std::string& payload) {
  return R"({"kind":")" + std::string(kind) + R"(","payload":)" + payload + "}";
}
// Surrounds the members of one plan with those that the plans share: four before them and three
// after. The middle must be one or more complete members without a comma at either end, because
// both commas are added here; an empty middle would leave two commas side by side.
std::string plan_of(std::string_view capability, const std::string& middle) {
  // planId is nil here, so the plans that round trip also show that a plan identifier may be nil.
  // The order of the keys is the order the writer must use, as the result is compared as text.
  return R"({"operationId":)" + kO + R"(,"planId":)" + kNil + R"(,"intentId":)" + kI +
         R"(,"capability":")" + std::string(capability) + "\"," + middle +
         R"(,"risk":"localReversible","confirmation":"notRequired",)"
         R"("plannedAt":"2025-03-01T09:30:00.123456789Z"})";
}
// Puts the given members after the four that the evidence records share. The comma before them is
// added here, so the argument must hold at least one member and must not start with a comma.
std::string evidence_of(const std::string& rest) {
  // evidenceId is nil and must be accepted, while effectId needs a real identifier: a later table
  // expects "nil identity" when effectId is nil.
  return R"({"evidenceId":)" + kNil + R"(,"operationId":)" + kO + R"(,"effectId":)" + kE +
         R"(,"observedAt":"2025-03-01T09:30:00Z",)" + rest + "}";
}

// Reads the text as T, writes the value and compares the two strings, so key order, omitted keys,
// explicit nulls and timestamp digits all count. The input must already be in the writer's own
// form; an array payload, for example, would be read and yet fail here, because it is written back
// as an object.
template <class T>
void expect_round_trip(const std::string& text) {
  // The callers run this in loops, and the trace adds the input at hand to a failure message,
  // which would otherwise show only the line in this helper.
  SCOPED_TRACE(text);
  const auto read = json::from_text<T>(text);
  // A failed ASSERT returns from this helper only. It keeps the next line from using a result that
  // holds an error, and the caller's loop goes on to its next text.
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(json::to_json(*read), text);
}

TEST(KnowledgeMemoryJsonTest, IntentsRoundTrip) {
  // The cases cover both states of the optional members. An update without a guard leaves
  // expectedOperationId out, whereas an import writes both expectedOperationId and episode as null
  // when they are unset. The version 9007199254740991 is 2^53 - 1, the largest one accepted, and
  // the note it belongs to has the nil identifier. The intentId also shows that no UUID version or
  // variant bits are demanded: its third group starts with c and its fourth with 0.
  const std::string cases[] = {
      wrap("knowledgeNoteCreate",
           R"({"intentId":)" + kI + R"(,"title":"Список покупок","body":"  молоко\nхлеб  "})"),
      wrap("knowledgeNoteUpdate", R"({"intentId":)" + kI + R"(,"noteId":)" + kN +
                                      R"(,"expectedVersion":7,"title":"T","body":"b"})"),
      wrap("knowledgeNoteDelete", R"({"intentId":)" + kI + R"(,"noteId":)" + kNil +
                                      R"(,"expectedVersion":9007199254740991})"),
      wrap("memoryEpisodeRemember",
           R"({"intentId":)" + kI + R"(,"content":"Встреча","occurredAt":"2025-02-28T18:00:00Z"})"),
      wrap("memoryEpisodeRemember",
           R"({"intentId":)" + kI +
               R"(,"content":"Встреча","occurredAt":"2025-02-28T18:00:00Z","projectId":)" + kO +
               "}"),
      wrap("memoryEpisodeUpdate",
           R"({"intentId":)" + kI + R"(,"episodeId":)" + kE + R"(,"content":"Встреча"})"),
      wrap("memoryEpisodeUpdate", R"({"intentId":)" + kI + R"(,"episodeId":)" + kE +
                                      R"(,"expectedOperationId":)" + kO +
                                      R"(,"content":"Встреча"})"),
      wrap("memoryEpisodeDelete", R"({"intentId":)" + kI + R"(,"episodeId":)" + kE + "}"),
      wrap("memoryEpisodeImport", R"({"intentId":)" + kI + R"(,"episodeId":)" + kE +
                                      R"(,"expectedOperationId":null,"episode":null})"),
      wrap("memoryEpisodeImport", R"({"intentId":)" + kI + R"(,"episodeId":)" + kE +
                                      R"(,"expectedOperationId":)" + kO + R"(,"episode":)" +
                                      kEpisodeInProject + "}"),
  };
  for (const auto& text : cases) expect_round_trip<Intent>(text);
}

TEST(KnowledgeMemoryJsonTest, PlansAndEffectsRoundTrip) {
  // Besides the kind, a plan carries a capability with the dotted name of the same action, such as
  // knowledge.note.create for knowledgeNoteCreate. The body " молоко " keeps its outer spaces,
  // which a title could not. The last case nests a whole episode, whose own keys must also come
  // back in order.
  const std::string plans[] = {
      wrap("knowledgeNoteCreate",
           plan_of("knowledge.note.create",
                   R"("noteId":)" + kN + R"(,"title":"Список","body":" молоко ")")),
      wrap("knowledgeNoteUpdate",
           plan_of("knowledge.note.update",
                   R"("noteId":)" + kN + R"(,"expectedVersion":3,"title":"T","body":"b")")),
      wrap("knowledgeNoteDelete",
           plan_of("knowledge.note.delete", R"("noteId":)" + kN + R"(,"expectedVersion":3)")),
      wrap("memoryEpisodeRemember",
           plan_of("memory.episode.remember",
                   R"("episodeId":)" + kE +
                       R"(,"content":"Встреча","occurredAt":"2025-02-28T18:00:00Z")")),
      wrap("memoryEpisodeUpdate",
           plan_of("memory.episode.update", R"("episodeId":)" + kE + R"(,"expectedOperationId":)" +
                                                kO + R"(,"content":"Встреча")")),
      wrap("memoryEpisodeDelete", plan_of("memory.episode.delete", R"("episodeId":)" + kE)),
      wrap(
          "memoryEpisodeImport",
          plan_of("memory.episode.import",
                  R"("episodeId":)" + kE + R"(,"expectedOperationId":null,"episode":)" + kEpisode)),
  };
  for (const auto& text : plans) expect_round_trip<Plan>(text);

  // Effects use the same kind names as intents and plans but have no intentId and no shared plan
  // members. The template argument of the reader therefore decides which record a kind such as
  // knowledgeNoteCreate stands for.
  const std::string effects[] = {
      wrap("knowledgeNoteCreate", R"({"noteId":)" + kN + R"(,"title":"Список","body":"b"})"),
      wrap("knowledgeNoteUpdate",
           R"({"noteId":)" + kN + R"(,"expectedVersion":1,"title":"Список","body":"b"})"),
      wrap("knowledgeNoteDelete", R"({"noteId":)" + kN + R"(,"expectedVersion":1})"),
      wrap("memoryEpisodeRemember", R"({"episodeId":)" + kE +
                                        R"(,"content":"c","occurredAt":"2025-02-28T18:00:00Z",)"
                                        R"("projectId":)" +
                                        kO + "}"),
      wrap("memoryEpisodeUpdate", R"({"episodeId":)" + kE + R"(,"content":"c"})"),
      wrap("memoryEpisodeDelete", R"({"episodeId":)" + kE + "}"),
      wrap("memoryEpisodeImport",
           R"({"episodeId":)" + kE + R"(,"expectedOperationId":)" + kO + R"(,"episode":null})"),
  };
  for (const auto& text : effects) expect_round_trip<Effect>(text);
}

TEST(KnowledgeMemoryJsonTest, EvidenceProjectionsAndEntitiesRoundTrip) {
  // Evidence kinds are in the past tense, such as knowledgeNoteCreated against the effect's
  // knowledgeNoteCreate. The deletion of a note carries the whole removed note, while the deletion
  // of an episode carries only its identifier. An import appears twice, since its episode may be
  // null or present.
  const std::string evidence[] = {
      wrap("knowledgeNoteCreated", evidence_of(R"("note":)" + kNote)),
      wrap("knowledgeNoteUpdated", evidence_of(R"("previousVersion":4,"note":)" + kNote)),
      wrap("knowledgeNoteDeleted", evidence_of(R"("previousVersion":5,"note":)" + kRemovedNote)),
      wrap("memoryEpisodeRemembered", evidence_of(R"("episode":)" + kEpisode)),
      wrap("memoryEpisodeUpdated", evidence_of(R"("episode":)" + kEpisodeInProject)),
      wrap("memoryEpisodeDeleted", evidence_of(R"("episodeId":)" + kE)),
      wrap("memoryEpisodeImported", evidence_of(R"("episodeId":)" + kE + R"(,"episode":null)")),
      wrap("memoryEpisodeImported",
           evidence_of(R"("episodeId":)" + kE + R"(,"episode":)" + kEpisode)),
  };
  for (const auto& text : evidence) expect_round_trip<Evidence>(text);

  // Projections have their own kinds, and the payload is the bare note or episode without any
  // evidence members. The same constants that were nested in evidence above can therefore be used
  // directly.
  expect_round_trip<Projection>(wrap("knowledgeNote", kRemovedNote));
  expect_round_trip<Projection>(wrap("memoryEpisode", kEpisode));
  expect_round_trip<Projection>(wrap("memoryEpisodeDeleted", R"({"episodeId":)" + kE + "}"));
  // An observed entity does not use the kind and payload envelope: its identifier stands beside
  // the kind under "id". That is why these texts are spelled out and not built with wrap.
  expect_round_trip<ObservedEntity>(R"({"kind":"note","id":)" + kN + "}");
  expect_round_trip<ObservedEntity>(R"({"kind":"episode","id":)" + kNil + "}");

  // A round trip alone would also pass if reader and writer made the same mistake, such as both
  // swapping the two kinds. Comparing with a value built through ObservedEntity::episode pins down
  // what was read.
  const auto entity = json::from_text<ObservedEntity>(R"({"kind":"episode","id":)" + kE + "}");
  // Needed before the dereference below, because a refused read holds no entity to compare.
  ASSERT_TRUE(entity);
  EXPECT_EQ(*entity, ObservedEntity::episode(
                         *Uuid::parse_canonical("22222222-3333-4444-8555-666666666666")));
}

TEST(KnowledgeMemoryJsonTest, ReadersRefuseWithTheirCodes) {
  // The name serves only as the trace in a failure; input is a complete envelope, and expected is
  // the whole message, compared for equality.
  struct Case {
    std::string name;
    std::string input;
    std::string expected;
  };
  // Both arguments are JSON tokens with their quotes, so a row can put in a nil or upper-case
  // identifier or a title with escapes. The body is always "b", which leaves the intent or the
  // title as the one faulty member.
  const auto create = [](std::string_view intent, std::string_view title_text) {
    return wrap("knowledgeNoteCreate", R"({"intentId":)" + std::string(intent) + R"(,"title":)" +
                                           std::string(title_text) + R"(,"body":"b"})");
  };
  // The title rules are told apart by their codes: "  Plan" has text but blanks around it and is
  // not canonical, a title of blanks and a line feed is empty, and 301 letters are one past the
  // limit of 300. Versions are tried just outside both ends of the range, 0 and 9007199254740992,
  // which is 2^53. The last row has a valid episode except for its source, and the message lists
  // the one variant allowed.
  const Case cases[] = {
      {"nil intent", create(kNil, R"("T")"), "nil identity"},
      {"upper-case intent", create(R"("01234567-89AB-CDEF-0123-456789ABCDEF")", R"("T")"),
       "invalid canonical UUID"},
      {"title leading spaces", create(kI, R"("  Plan")"), "knowledge_memory.text.not_canonical"},
      {"title blank", create(kI, R"(" \n ")"), "knowledge_memory.text.empty"},
      {"title 301", create(kI, "\"" + std::string(301, 'x') + "\""),
       "knowledge_memory.text.too_long"},
      {"body blank",
       wrap("knowledgeNoteCreate", R"({"intentId":)" + kI + R"(,"title":"T","body":"  "})"),
       "knowledge_memory.text.empty"},
      {"version zero",
       wrap("knowledgeNoteDelete",
            R"({"intentId":)" + kI + R"(,"noteId":)" + kN + R"(,"expectedVersion":0})"),
       "note version must be a nonzero safe integer"},
      {"version above safe",
       wrap("knowledgeNoteDelete", R"({"intentId":)" + kI + R"(,"noteId":)" + kN +
                                       R"(,"expectedVersion":9007199254740992})"),
       "note version must be a nonzero safe integer"},
      {"nil expected operation of an update",
       wrap("memoryEpisodeUpdate", R"({"intentId":)" + kI + R"(,"episodeId":)" + kE +
                                       R"(,"expectedOperationId":)" + kNil + R"(,"content":"c"})"),
       "nil identity"},
      {"imported source",
       wrap("memoryEpisodeImport",
            R"({"intentId":)" + kI + R"(,"episodeId":)" + kE + R"(,"episode":{"episodeId":)" + kE +
                R"(,"content":"c","occurredAt":"2025-02-28T18:00:00Z",)"
                R"("rememberedAt":"2025-02-28T18:00:00Z","source":"imported"}})"),
       "unknown variant `imported`, expected `explicitUser`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each input here is read as an Intent, so the kinds in this table must be intent kinds; an
    // evidence kind would be refused for its name before the faulty member was reached.
    const auto read = json::from_text<Intent>(c.input);
    // An ASSERT in the test body itself ends the whole test, so one input that is wrongly accepted
    // also skips the remaining rows and the checks below the loop.
    ASSERT_FALSE(read);
    // message() gives the reason without a position. The line and column are checked separately,
    // through json_test::read_text and expect_text_error.
    EXPECT_EQ(read.error().message(), c.expected);
  }
  // A plan's identifiers accept nil, as the round trips show; an import
  // without its optional keys is written back with both as null.
  const auto bare = json::from_text<Intent>(
      wrap("memoryEpisodeImport", R"({"intentId":)" + kI + R"(,"episodeId":)" + kE + "}"));
  ASSERT_TRUE(bare);
  // Compared with an update, this is the other convention for unset members: an import spells the
  // nulls out. A change that dropped null members everywhere would fail here even though the input
  // had no such keys.
  EXPECT_EQ(json::to_json(*bare),
            wrap("memoryEpisodeImport", R"({"intentId":)" + kI + R"(,"episodeId":)" + kE +
                                            R"(,"expectedOperationId":null,"episode":null})"));
  // The payload is complete for knowledgeNoteCreated, so the missing final "d" of the kind is the
  // only cause of refusal. An evidence reader must not accept the name of the effect.
  EXPECT_FALSE(
      json::from_text<Evidence>(wrap("knowledgeNoteCreate", evidence_of(R"("note":)" + kNote))));
  // Kinds are compared byte for byte and belong to one role.
  EXPECT_FALSE(
      json::from_text<Intent>(wrap("KnowledgeNoteDelete", R"({"intentId":)" + kI + R"(,"noteId":)" +
                                                              kN + R"(,"expectedVersion":1})")));
  // "note" is a valid kind of ObservedEntity but not of Projection, which calls the same thing
  // knowledgeNote. The payload is valid, so only the name can be refused.
  EXPECT_FALSE(json::from_text<Projection>(wrap("note", kNote)));
  // The reverse mix-up: a projection kind given to the reader of observed entities, again with an
  // otherwise valid identifier.
  EXPECT_FALSE(json::from_text<ObservedEntity>(R"({"kind":"knowledgeNote","id":)" + kN + "}"));
}

TEST(KnowledgeMemoryJsonTest, NoteAndEpisodeIntentForms) {
  // The table rows take a reader with a path and a text and expect one string from it. This
  // wrapper fixes the record type to Intent, so rows for intents and projections can stand in one
  // table.
  const auto intent = [](json_test::Path path, std::string_view text) {
    return json_test::read<Intent>(path, text);
  };
  const auto projection = [](json_test::Path path, std::string_view text) {
    return json_test::read<Projection>(path, text);
  };
  // Title and body are JSON tokens including their quotes. The result serves as the input and,
  // after "= ", as the expected output, which works because the members already stand in the
  // writer's order.
  const auto note = [](const std::string& title, const std::string& body) {
    return wrap("knowledgeNoteCreate",
                R"({"intentId":)" + kI + R"(,"title":)" + title + R"(,"body":)" + body + "}");
  };
  // 300 letters of two UTF-8 bytes each, so 600 bytes between the quotes. A limit that counted
  // bytes would refuse this title; it passes because characters are counted.
  std::string cyrillic_300 = "\"";
  for (int i = 0; i < 300; ++i) cyrillic_300 += "я";
  cyrillic_300 += "\"";
  // The argument must bring its own leading comma and the closing brace of the payload, for
  // example ,"content":"c"}. The nil episodeId is accepted in an update intent.
  const auto update = [](const std::string& rest) {
    return wrap("memoryEpisodeUpdate", R"({"intentId":)" + kI + R"(,"episodeId":)" + kNil + rest);
  };
  // Records may also be read from arrays, with values placed by declaration order. The update of
  // two values reports length 3, not 2: the optional guard at index 2 counts as unset, and the
  // first value really missing is the content at index 3. An import gives no such leave for its
  // last two members, so three values are refused with length 3, although an object may omit both
  // keys. Accepted arrays are written back as objects, and a null guard disappears. Titles with
  // outer blanks are refused and not trimmed, while bodies keep theirs.
  json_test::expect_refusals({
      {"a title of 301 characters", intent, note("\"" + std::string(301, 't') + "\"", R"("b")"),
       "knowledge_memory.text.too_long"},
      {"a title after a blank", intent, note(R"(" t")", R"("b")"),
       "knowledge_memory.text.not_canonical"},
      {"a blank body", intent, note(R"("t")", R"("   ")"), "knowledge_memory.text.empty"},
      {"a body between a blank and a line feed", intent, note(R"("t")", R"(" b\n")"),
       "= " + note(R"("t")", R"(" b\n")")},
      {"a title of 300 Cyrillic letters", intent, note(cyrillic_300, R"("b")"),
       "= " + note(cyrillic_300, R"("b")")},
      {"an update expecting nothing", intent,
       update(R"(,"expectedOperationId":null,"content":"c"})"),
       "= " + update(R"(,"content":"c"})")},
      {"an update as an array of two", intent,
       R"({"kind":"memoryEpisodeUpdate","payload":[)" + kI + "," + kE + "]}",
       "invalid length 3, expected struct UpdateEpisodeIntent with 4 elements"},
      {"an update as an array of four", intent,
       R"({"kind":"memoryEpisodeUpdate","payload":[)" + kI + "," + kE + R"(,null,"c"]})",
       R"(= {"kind":"memoryEpisodeUpdate","payload":{"intentId":)" + kI + R"(,"episodeId":)" + kE +
           R"(,"content":"c"}})"},
      {"an import of nothing", intent,
       wrap("memoryEpisodeImport", R"({"intentId":)" + kI + R"(,"episodeId":)" + kE + "}"),
       "= " + wrap("memoryEpisodeImport", R"({"intentId":)" + kI + R"(,"episodeId":)" + kE +
                                              R"(,"expectedOperationId":null,"episode":null})")},
      {"an import of three values", intent,
       R"({"kind":"memoryEpisodeImport","payload":[)" + kI + "," + kE + ",null]}",
       "invalid length 3, expected struct ImportEpisodeIntent with 4 elements"},
      {"a title before a blank", intent, note(R"("t ")", R"("b")"),
       "knowledge_memory.text.not_canonical"},
      {"a blank title", intent, note(R"("   ")", R"("b")"), "knowledge_memory.text.empty"},
      {"a body ending in a line feed", intent, note(R"("t")", R"("b\n")"),
       "= " + note(R"("t")", R"("b\n")")},
      {"a delete with content", intent,
       wrap("memoryEpisodeDelete",
            R"({"intentId":)" + kI + R"(,"episodeId":)" + kE + R"(,"content":"c"})"),
       "unknown field `content`, expected `intentId` or `episodeId`"},
      {"a projection of four elements", projection,
       R"({"kind":"memoryEpisode","payload":[)" + kE +
           R"(,"c","2025-02-28T18:00:00Z","2025-03-01T09:00:00Z"]})",
       "invalid length 4, expected struct EpisodeProjection with 6 elements"},
      {"a projection of five elements", projection,
       R"({"kind":"memoryEpisode","payload":[)" + kE +
           R"(,"c","2025-02-28T18:00:00Z","2025-03-01T09:00:00Z",{"explicitUser":null}]})",
       R"(= {"kind":"memoryEpisode","payload":{"episodeId":)" + kE +
           R"(,"content":"c","occurredAt":"2025-02-28T18:00:00Z","rememberedAt":"2025-03-01T09:00:00Z","source":"explicitUser"}})"},
      {"a source named user", projection,
       R"({"kind":"memoryEpisode","payload":[)" + kE +
           R"(,"c","2025-02-28T18:00:00Z","2025-03-01T09:00:00Z","user"]})",
       "unknown variant `user`, expected `explicitUser`"},
  });
  // Keys met in byte order on the value tree: "body" before "title".
  EXPECT_EQ(json_test::read<Intent>(
                json_test::Path::Value,
                wrap("knowledgeNoteUpdate", R"({"intentId":)" + kI + R"(,"noteId":)" + kN +
                                                R"(,"expectedVersion":1,"title":" t","body":""})")),
            "knowledge_memory.text.empty");
  // The second body is a number, which would be a type refusal if it were read. The expected
  // message shows that the repeated key is noticed before its value is looked at.
  EXPECT_EQ(json_test::read<Intent>(
                json_test::Path::Buffered,
                wrap("knowledgeNoteCreate",
                     R"({"intentId":)" + kI + R"(,"title":"t","body":"b","body":7})")),
            "duplicate field `body`");
}

TEST(KnowledgeMemoryJsonTest, NoteAndEpisodeRecordEdgesOnEveryPath) {
  // Same shape as the wrappers of the previous test, fixed to Effect. The kind names are those of
  // the intents, so the choice of reader decides which keys are allowed.
  const auto effect = [](json_test::Path path, std::string_view text) {
    return json_test::read<Effect>(path, text);
  };
  const auto evidence = [](json_test::Path path, std::string_view text) {
    return json_test::read<Evidence>(path, text);
  };
  // An effect names the note it creates, so noteId stands where the intent form has intentId. Both
  // arguments are quoted JSON tokens.
  const auto note = [](const std::string& title, const std::string& body) {
    return wrap("knowledgeNoteCreate",
                R"({"noteId":)" + kN + R"(,"title":)" + title + R"(,"body":)" + body + "}");
  };
  // The version is pasted in as written, without quotes. This lets a row give numbers that no
  // valid version type could hold, such as -1 or 9007199254740992.
  const auto deletion = [](std::string_view version) {
    return wrap("knowledgeNoteDelete",
                R"({"noteId":)" + kN + R"(,"expectedVersion":)" + std::string(version) + "}");
  };
  // The quotes are part of the string: 65536 letters, exactly the limit for a body, make 65538
  // characters in all. The row one past the limit relies on this when it cuts off the opening
  // quote.
  const std::string long_body = "\"" + std::string(65536, 'b') + "\"";
  // A note as an array without its seventh value, removedAt. Because that member is optional and
  // last, the array may stop after updatedAt.
  const std::string six_note =
      "[" + kN + R"(,5,"t","b","2025-03-01T09:00:00Z","2025-03-01T09:30:00Z"])";
  // The form in which the array above must be written back: an object with named keys and no
  // removedAt.
  const std::string six_note_written =
      R"({"noteId":)" + kN +
      R"(,"version":5,"title":"t","body":"b","createdAt":"2025-03-01T09:00:00Z","updatedAt":"2025-03-01T09:30:00Z"})";
  // The content is a quoted JSON token. The text has no projectId, which is also how the writer
  // must leave it when the project was absent or null.
  const auto remember = [](const std::string& content) {
    return wrap("memoryEpisodeRemember", R"({"episodeId":)" + kE + R"(,"content":)" + content +
                                             R"(,"occurredAt":"2025-02-28T18:00:00Z"})");
  };
  // The written form of an import with neither member set. Several inputs end in this text: an
  // object with only episodeId, and an array whose last two values are null.
  const std::string bare_import =
      wrap("memoryEpisodeImport",
           R"({"episodeId":)" + kE + R"(,"expectedOperationId":null,"episode":null})");
  // The body of 65537 is made as a quote and one b followed by long_body without its opening
  // quote, so 1 + 65536 letters. Length is tested before blankness: 301 spaces as a title are too
  // long, not empty. A version of -1 fails as a number that is not unsigned, before the version
  // rule applies, while 0 and 2^53 reach that rule. An unknown key is reported even when required
  // keys are absent too, as with expectedVersion in a creation that has neither title nor body.
  // The episode update of one value names length 2, because the optional guard at index 1 is
  // passed over.
  json_test::expect_refusals({
      {"a title of 300", effect, note("\"" + std::string(300, 't') + "\"", R"("b")"),
       "= " + note("\"" + std::string(300, 't') + "\"", R"("b")")},
      {"a title of 301 spaces", effect, note("\"" + std::string(301, ' ') + "\"", R"("b")"),
       "knowledge_memory.text.too_long"},
      {"a title ending in a space", effect, note(R"("t ")", R"("b")"),
       "knowledge_memory.text.not_canonical"},
      {"a body between line breaks", effect, note(R"("t")", R"("\nb\n")"),
       "= " + note(R"("t")", R"("\nb\n")")},
      {"a body of 65536", effect, note(R"("t")", long_body), "= " + note(R"("t")", long_body)},
      {"a body of 65537", effect, note(R"("t")", "\"b" + long_body.substr(1)),
       "knowledge_memory.text.too_long"},
      {"a body of spaces and line breaks", effect, note(R"("t")", R"(" \n ")"),
       "knowledge_memory.text.empty"},
      {"a creation expecting a version", effect,
       wrap("knowledgeNoteCreate", R"({"noteId":)" + kN + R"(,"expectedVersion":1})"),
       "unknown field `expectedVersion`, expected one of `noteId`, `title`, `body`"},
      {"a note in capitals", effect,
       wrap("knowledgeNoteDelete",
            R"({"noteId":"11111111-2222-4333-8444-55555555555A","expectedVersion":1})"),
       "invalid canonical UUID"},
      {"version 0", effect, deletion("0"), "note version must be a nonzero safe integer"},
      {"the largest version", effect, deletion("9007199254740991"),
       "= " + deletion("9007199254740991")},
      {"version 2^53", effect, deletion("9007199254740992"),
       "note version must be a nonzero safe integer"},
      {"version -1", effect, deletion("-1"), "invalid value: integer `-1`, expected u64"},
      {"a deletion seen without previous version", evidence,
       wrap("knowledgeNoteDeleted", evidence_of(R"("note":)" + kNote)),
       "missing field `previousVersion`"},
      {"a note seen in six values", evidence,
       wrap("knowledgeNoteUpdated", evidence_of(R"("previousVersion":4,"note":)" + six_note)),
       "= " + wrap("knowledgeNoteUpdated",
                   evidence_of(R"("previousVersion":4,"note":)" + six_note_written))},
      {"a note seen in five values", evidence,
       wrap("knowledgeNoteUpdated", evidence_of(R"("previousVersion":4,"note":[)" + kN +
                                                R"(,5,"t","b","2025-03-01T09:00:00Z"])")),
       "invalid length 5, expected struct NoteProjection with 7 elements"},
      {"content of 65537", effect, remember("\"" + std::string(65537, 'c') + "\""),
       "knowledge_memory.text.too_long"},
      {"content of white space", effect, remember(R"(" \t ")"), "knowledge_memory.text.empty"},
      {"content with a trailing line break", effect, remember(R"("c\n")"),
       "= " + remember(R"("c\n")")},
      {"a remembering of three values", effect,
       wrap("memoryEpisodeRemember", "[" + kE + R"(,"c","2025-02-28T18:00:00Z"])"),
       "= " + remember(R"("c")")},
      {"a remembering in a nil project", effect,
       wrap("memoryEpisodeRemember",
            R"({"episodeId":)" + kE +
                R"(,"content":"c","occurredAt":"2025-02-28T18:00:00Z","projectId":)" + kNil + "}"),
       "= " + wrap("memoryEpisodeRemember",
                   R"({"episodeId":)" + kE +
                       R"(,"content":"c","occurredAt":"2025-02-28T18:00:00Z","projectId":)" + kNil +
                       "}")},
      {"an import of only its episode", effect,
       wrap("memoryEpisodeImport", R"({"episodeId":)" + kE + "}"), "= " + bare_import},
      {"an import of one value", effect, wrap("memoryEpisodeImport", "[" + kE + "]"),
       "invalid length 1, expected struct ImportEpisodeEffect with 3 elements"},
      {"an import of two values", effect, wrap("memoryEpisodeImport", "[" + kE + ",null]"),
       "invalid length 2, expected struct ImportEpisodeEffect with 3 elements"},
      {"an import of three values", effect, wrap("memoryEpisodeImport", "[" + kE + ",null,null]"),
       "= " + bare_import},
      {"an update of one value", effect, wrap("memoryEpisodeUpdate", "[" + kE + "]"),
       "invalid length 2, expected struct UpdateEpisodeEffect with 3 elements"},
      {"an update expecting a nil operation", effect,
       wrap("memoryEpisodeUpdate",
            R"({"episodeId":)" + kE + R"(,"expectedOperationId":)" + kNil + R"(,"content":"c"})"),
       "nil identity"},
      {"an episode of another source", evidence,
       wrap(
           "memoryEpisodeRemembered",
           evidence_of(
               R"("episode":{"episodeId":)" + kE +
               R"(,"content":"c","occurredAt":"2025-02-28T18:00:00Z","rememberedAt":"2025-02-28T18:00:00Z","source":"ExplicitUser"})")),
       "unknown variant `ExplicitUser`, expected `explicitUser`"},
      {"an episode of five values", evidence,
       wrap("memoryEpisodeUpdated",
            evidence_of(R"("episode":[)" + kE +
                        R"(,"c","2025-02-28T18:00:00Z","2025-02-28T18:00:00Z","explicitUser"])")),
       "= " +
           wrap(
               "memoryEpisodeUpdated",
               evidence_of(
                   R"("episode":{"episodeId":)" + kE +
                   R"(,"content":"c","occurredAt":"2025-02-28T18:00:00Z","rememberedAt":"2025-02-28T18:00:00Z","source":"explicitUser"})"))},
      {"an import seen without episode", evidence,
       wrap("memoryEpisodeImported", evidence_of(R"("episodeId":)" + kE)),
       "= " + wrap("memoryEpisodeImported",
                   evidence_of(R"("episodeId":)" + kE + R"(,"episode":null)"))},
  });
  // The row is limited to the Buffered path because this wording for a surplus value belongs to
  // it. The Value path says "expected fewer elements in array" for the same input, which a later
  // test checks.
  json_test::expect_refusals(
      {{"a deletion of two values", effect, wrap("memoryEpisodeDelete", "[" + kE + "," + kE + "]"),
        "invalid length 2, expected 1 element in sequence"}},
      {json_test::Path::Buffered});
}

TEST(KnowledgeMemoryJsonTest, IntentEdgesOnEveryPath) {
  const auto intent = [](json_test::Path path, std::string_view text) {
    return json_test::read<Intent>(path, text);
  };
  // Both the note token and the version are free, so the same helper serves for nil notes and for
  // version limits. Its key order is the writer's, and the text can stand as expected output as
  // well.
  const auto del_note = [](const std::string& note, std::string_view version) {
    return wrap("knowledgeNoteDelete", R"({"intentId":)" + kI + R"(,"noteId":)" + note +
                                           R"(,"expectedVersion":)" + std::string(version) + "}");
  };
  // The title is fixed to a valid one, so a refusal from this form can only come from the body.
  // The argument is a quoted JSON token.
  const auto body = [](const std::string& text) {
    return wrap("knowledgeNoteCreate",
                R"({"intentId":)" + kI + R"(,"title":"t","body":)" + text + "}");
  };
  // The tail goes in before the closing brace and must start with a comma when it is not empty. It
  // carries the three forms of the project: absent, null and nil.
  const auto remember = [](const std::string& content, const std::string& tail) {
    return wrap("memoryEpisodeRemember", R"({"intentId":)" + kI + R"(,"content":)" + content +
                                             R"(,"occurredAt":"2025-02-28T18:00:00Z")" + tail +
                                             "}");
  };
  // The episode may be any JSON value, and the expected operation is always set. An accepted
  // import must therefore come back with that operation and the episode's own optional project
  // unchanged.
  const auto import = [](const std::string& episode) {
    return wrap("memoryEpisodeImport", R"({"intentId":)" + kI + R"(,"episodeId":)" + kE +
                                           R"(,"expectedOperationId":)" + kO + R"(,"episode":)" +
                                           episode + "}");
  };
  // 65535 one-byte letters and one two-byte letter give 65536 characters but 65537 bytes. The body
  // is at the limit and must pass, which it would not if bytes were counted.
  std::string long_body = "\"" + std::string(65535, 'b') + "ж\"";
  // A complete object that lacks only source, and so yields "missing field `source`". One row cuts
  // off its last character, the closing brace, and appends an unknown source instead.
  const std::string episode_without_source =
      R"({"episodeId":)" + kE +
      R"(,"content":"c","occurredAt":"2025-02-28T18:00:00Z","rememberedAt":"2025-02-28T18:00:00Z"})";
  // The first rows concern the envelope. A payload that stands before its kind must still be read,
  // although its record type is not yet known at that point, and is written back with the kind
  // first. A third key is refused by name, and an envelope given as an array needs both elements.
  // For the project, null means absent and the key vanishes on writing, whereas the nil identifier
  // is a value and stays. The remembering of three values succeeds because the project is last and
  // optional; with two values occurredAt is missing at index 2.
  json_test::expect_refusals({
      {"payload before kind", intent,
       R"({"payload":{"intentId":)" + kI + R"(,"noteId":)" + kN +
           R"(,"expectedVersion":1},"kind":"knowledgeNoteDelete"})",
       "= " + del_note(kN, "1")},
      {"a delete without payload", intent, R"({"kind":"knowledgeNoteDelete"})",
       "missing field `payload`"},
      {"nothing", intent, "{}", "missing field `kind`"},
      {"a note beside", intent,
       R"({"kind":"knowledgeNoteDelete","payload":{"intentId":)" + kI + R"(,"noteId":)" + kN +
           R"(,"expectedVersion":1},"note":1})",
       R"(invalid value: string "note", expected "kind" or "payload")"},
      {"a kind of no name", intent, wrap("knowledgeNoteMove", "{}"),
       "unknown variant `knowledgeNoteMove`, expected one of `knowledgeNoteCreate`, "
       "`knowledgeNoteUpdate`, `knowledgeNoteDelete`, `memoryEpisodeRemember`, "
       "`memoryEpisodeUpdate`, `memoryEpisodeDelete`, `memoryEpisodeImport`"},
      {"a delete alone", intent, R"(["knowledgeNoteDelete"])",
       "invalid length 1, expected adjacently tagged enum Intent"},
      {"version one", intent, del_note(kN, "1"), "= " + del_note(kN, "1")},
      {"the largest safe version", intent, del_note(kN, "9007199254740991"),
       "= " + del_note(kN, "9007199254740991")},
      {"a negative version", intent, del_note(kN, "-1"),
       "invalid value: integer `-1`, expected u64"},
      {"a nil note", intent, del_note(kNil, "2"), "= " + del_note(kNil, "2")},
      {"a body of 65536 characters", intent, body(long_body), "= " + body(long_body)},
      {"a body of 65537 characters", intent, body("\"x" + long_body.substr(1)),
       "knowledge_memory.text.too_long"},
      {"a body of line feeds", intent, body(R"("\n\n")"), "knowledge_memory.text.empty"},
      {"a body of blanks past the limit", intent, body("\"" + std::string(65537, ' ') + "\""),
       "knowledge_memory.text.too_long"},
      {"a body with leading spaces", intent, body(R"("  b")"), "= " + body(R"("  b")")},
      {"a content of 65537 characters", intent, remember("\"" + std::string(65537, 'c') + "\"", ""),
       "knowledge_memory.text.too_long"},
      {"a remembering without project", intent, remember(R"("c")", ""),
       "= " + remember(R"("c")", "")},
      {"a remembering in a nil project", intent, remember(R"("c")", R"(,"projectId":)" + kNil),
       "= " + remember(R"("c")", R"(,"projectId":)" + kNil)},
      {"a remembering in a null project", intent, remember(R"("c")", R"(,"projectId":null)"),
       "= " + remember(R"("c")", "")},
      {"a remembering as three values", intent,
       R"({"kind":"memoryEpisodeRemember","payload":[)" + kI + R"(,"c","2025-02-28T18:00:00Z"]})",
       "= " + remember(R"("c")", "")},
      {"a remembering as two values", intent,
       R"({"kind":"memoryEpisodeRemember","payload":[)" + kI + R"(,"c"]})",
       "invalid length 2, expected struct RememberEpisodeIntent with 4 elements"},
      {"an import of an episode", intent, import(kEpisode), "= " + import(kEpisode)},
      {"an import of an episode without source", intent, import(episode_without_source),
       "missing field `source`"},
      {"an import of an episode by the assistant", intent,
       import(episode_without_source.substr(0, episode_without_source.size() - 1) +
              R"(,"source":"assistant"})"),
       "unknown variant `assistant`, expected `explicitUser`"},
      {"an import of an episode in a project", intent, import(kEpisodeInProject),
       "= " + import(kEpisodeInProject)},
      {"an import expecting a nil operation", intent,
       wrap("memoryEpisodeImport", R"({"intentId":)" + kI + R"(,"episodeId":)" + kE +
                                       R"(,"expectedOperationId":)" + kNil + "}"),
       "nil identity"},
      {"a deletion of a nil episode", intent,
       wrap("memoryEpisodeDelete", R"({"intentId":)" + kI + R"(,"episodeId":)" + kNil + "}"),
       "= " +
           wrap("memoryEpisodeDelete", R"({"intentId":)" + kI + R"(,"episodeId":)" + kNil + "}")},
      {"an occurrence as a number", intent,
       wrap("memoryEpisodeRemember", R"({"intentId":)" + kI + R"(,"content":"c","occurredAt":1})"),
       "invalid type: integer `1`, expected an RFC 3339 formatted date and time string"},
  });
  // Checks the position that comes with the reason when reading from text. 157 characters stand
  // before the version, so column 158 is the digit 0 itself: the refusal is placed at the value
  // just read, not at the end of the payload.
  EXPECT_EQ(json_test::read_text<Intent>(del_note(kN, "0")),
            "note version must be a nonzero safe integer at line 1 column 158");
}

TEST(KnowledgeMemoryJsonTest, ProjectionAndEnvelopeEdgesOnEveryPath) {
  using json_test::Path;
  // The table's reader can be a plain function pointer, so the reader for one record type is
  // passed directly instead of through a lambda.
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  const auto projection = &json_test::read<Projection>;
  const auto note = [](const std::string& title, const std::string& body) {
    return wrap("knowledgeNoteCreate",
                R"({"noteId":)" + kN + R"(,"title":)" + title + R"(,"body":)" + body + "}");
  };
  // Only the previous version varies, and it is pasted in unquoted. Rows can thus give it as 2.0
  // or 1.5, which are refused for being floating point even though 2.0 is a whole number.
  const auto updated = [](std::string_view previous) {
    return wrap("knowledgeNoteUpdated", evidence_of(R"("previousVersion":)" +
                                                    std::string(previous) + R"(,"note":)" + kNote));
  };
  // Deliberately left open: no closing brace and no trailing comma. A caller either closes it for
  // a live note or first appends a further member such as a null removedAt.
  const std::string note_head = R"({"noteId":)" + kN +
                                R"(,"version":5,"title":"t","body":"b",)"
                                R"("createdAt":"2025-03-01T09:00:00Z",)"
                                R"("updatedAt":"2025-03-01T09:30:00Z")";
  const std::string live_note = wrap("knowledgeNote", note_head + "}");
  // Also open, but it ends with a comma, so a source member must follow directly. The rows use
  // this to try the source as a string, a number and a one-key object.
  const std::string episode_head =
      R"({"episodeId":)" + kNil +
      R"(,"content":" c","occurredAt":"2025-02-28T18:00:00Z","rememberedAt":"2025-03-01T09:00:00Z",)";
  const std::string episode = wrap("memoryEpisode", episode_head + R"("source":"explicitUser"})");
  // Five values without the closing bracket. A caller closes the array at once, adds the sixth
  // value for the project, or goes past the end with a seventh.
  const std::string episode_values =
      "[" + kNil + R"(," c","2025-02-28T18:00:00Z","2025-03-01T09:00:00Z","explicitUser")";
  const auto remember = [](const std::string& content) {
    return wrap("memoryEpisodeRemember", R"({"episodeId":)" + kE + R"(,"content":)" + content +
                                             R"(,"occurredAt":"2025-02-28T18:00:00Z"})");
  };
  // Evidence that the import left no episode. The null is written out, so this text is both input
  // and expected output, unlike a null project, which would be dropped.
  const std::string imported_nothing =
      wrap("memoryEpisodeImported", evidence_of(R"("episodeId":)" + kE + R"(,"episode":null)"));
  const std::string deletion = wrap("memoryEpisodeDelete", R"({"episodeId":)" + kE + "}");
  // A full deletion record, used unchanged for the round trip and as the expected result when the
  // same evidence comes with its payload first.
  const std::string note_deleted =
      wrap("knowledgeNoteDeleted", evidence_of(R"("previousVersion":5,"note":)" + kRemovedNote));
  // Blankness follows Unicode white space: titles made of U+3000 or U+00A0 alone are empty.
  // Members are checked as they are met, so a nil effectId or an upper-case evidenceId is reported
  // although later required keys are absent. Key names are case-sensitive. The array envelope
  // ["memoryEpisodeDelete", payload] is accepted and written as an object. A source given as
  // {"explicitUser":null} means the same as the plain string. Null is allowed for the episode of
  // an import but not for that of a remembering, where the record is required.
  json_test::expect_refusals({
      {"a title of 300 Cyrillic letters", effect,
       note(json_test::quoted_repeat("ж", 300), R"("b")"),
       "= " + note(json_test::quoted_repeat("ж", 300), R"("b")")},
      {"a title of 301 Cyrillic letters", effect,
       note(json_test::quoted_repeat("ж", 301), R"("b")"), "knowledge_memory.text.too_long"},
      {"a title of ideographic spaces", effect,
       note(json_test::quoted_repeat("\u3000", 3), R"("b")"), "knowledge_memory.text.empty"},
      {"a title of no-break spaces", effect, note(json_test::quoted_repeat("\u00a0", 2), R"("b")"),
       "knowledge_memory.text.empty"},
      {"an empty title", effect, note(R"("")", R"("b")"), "knowledge_memory.text.empty"},
      {"a title ending in a line feed", effect, note(R"("t\n")", R"("b")"),
       "knowledge_memory.text.not_canonical"},
      {"a body between a space and a line feed", effect, note(R"("t")", R"(" b\n")"),
       "= " + note(R"("t")", R"(" b\n")")},
      {"a previous version of 0", evidence, updated("0"),
       "note version must be a nonzero safe integer"},
      {"a previous version of 2^53", evidence, updated("9007199254740992"),
       "note version must be a nonzero safe integer"},
      {"a previous version of 2.0", evidence, updated("2.0"),
       "invalid type: floating point `2.0`, expected u64"},
      {"a previous version of 1.5", evidence, updated("1.5"),
       "invalid type: floating point `1.5`, expected u64"},
      {"a deletion seen with its removed note", evidence, note_deleted, "= " + note_deleted},
      {"a nil effect in evidence", evidence,
       wrap("knowledgeNoteCreated", R"({"evidenceId":)" + kNil + R"(,"operationId":)" + kO +
                                        R"(,"effectId":)" + kNil + "}"),
       "nil identity"},
      {"an evidence in capitals", evidence,
       wrap("knowledgeNoteCreated", R"({"evidenceId":"11111111-2222-4333-8444-55555555555A"})"),
       "invalid canonical UUID"},
      {"a note key in another case", effect,
       wrap("knowledgeNoteDelete", R"({"NoteId":)" + kN + "}"),
       "unknown field `NoteId`, expected `noteId` or `expectedVersion`"},
      {"an episode key in another case", effect,
       wrap("memoryEpisodeDelete", R"({"EpisodeId":)" + kE + "}"),
       "unknown field `EpisodeId`, expected `episodeId`"},
      {"an evidence kind as an effect", effect, wrap("knowledgeNoteCreated", "{}"),
       "unknown variant `knowledgeNoteCreated`, expected one of `knowledgeNoteCreate`, "
       "`knowledgeNoteUpdate`, `knowledgeNoteDelete`, `memoryEpisodeRemember`, "
       "`memoryEpisodeUpdate`, `memoryEpisodeDelete`, `memoryEpisodeImport`"},
      {"a deletion evidence kind as an effect", effect, wrap("knowledgeNoteDeleted", "{}"),
       "unknown variant `knowledgeNoteDeleted`, expected one of `knowledgeNoteCreate`, "
       "`knowledgeNoteUpdate`, `knowledgeNoteDelete`, `memoryEpisodeRemember`, "
       "`memoryEpisodeUpdate`, `memoryEpisodeDelete`, `memoryEpisodeImport`"},
      {"an effect kind alone", effect, R"({"kind":"memoryEpisodeDelete"})",
       "missing field `payload`"},
      {"a deletion as an array", effect, R"(["memoryEpisodeDelete",{"episodeId":)" + kE + "}]",
       "= " + deletion},
      {"a deletion kind alone in an array", effect, R"(["memoryEpisodeDelete"])",
       "invalid length 1, expected adjacently tagged enum Effect"},
      {"evidence with a third key", evidence,
       R"({"kind":"knowledgeNoteDeleted","note":1,"payload":{}})",
       R"(invalid value: string "note", expected "kind" or "payload")"},
      {"evidence of a kind alone", evidence, R"({"kind":"knowledgeNoteDeleted"})",
       "missing field `payload`"},
      {"a deletion seen with its payload first", evidence,
       R"({"payload":)" + evidence_of(R"("previousVersion":5,"note":)" + kRemovedNote) +
           R"(,"kind":"knowledgeNoteDeleted"})",
       "= " + note_deleted},
      {"a live note with a null removal", projection,
       wrap("knowledgeNote", note_head + R"(,"removedAt":null})"), "= " + live_note},
      {"a projection kind alone in an array", projection, R"(["knowledgeNote"])",
       "invalid length 1, expected adjacently tagged enum Projection"},
      {"an episode with a null project", projection,
       wrap("memoryEpisode", episode_head + R"("source":"explicitUser","projectId":null})"),
       "= " + episode},
      {"an episode of five values", projection, wrap("memoryEpisode", episode_values + "]"),
       "= " + episode},
      {"an episode of six values, the last null", projection,
       wrap("memoryEpisode", episode_values + ",null]"), "= " + episode},
      {"an episode from a source in capitals", projection,
       wrap("memoryEpisode", episode_head + R"("source":"ExplicitUser"})"),
       "unknown variant `ExplicitUser`, expected `explicitUser`"},
      {"an episode from a source as a one-key object", projection,
       wrap("memoryEpisode", episode_head + R"("source":{"explicitUser":null}})"), "= " + episode},
      {"content of 65536 Cyrillic letters", effect, remember(json_test::quoted_repeat("ж", 65536)),
       "= " + remember(json_test::quoted_repeat("ж", 65536))},
      {"an empty content", effect, remember(R"("")"), "knowledge_memory.text.empty"},
      {"content of ideographic spaces", effect, remember(json_test::quoted_repeat("\u3000", 2)),
       "knowledge_memory.text.empty"},
      {"an update without guard", effect,
       wrap("memoryEpisodeUpdate", R"({"episodeId":)" + kE + R"(,"content":"c"})"),
       "= " + wrap("memoryEpisodeUpdate", R"({"episodeId":)" + kE + R"(,"content":"c"})")},
      {"an import guarded by a nil operation", effect,
       wrap("memoryEpisodeImport",
            R"({"episodeId":)" + kE + R"(,"expectedOperationId":)" + kNil + "}"),
       "nil identity"},
      {"an episode seen as null", evidence,
       wrap("memoryEpisodeRemembered", evidence_of(R"("episode":null)")),
       "invalid type: null, expected struct EpisodeProjection"},
      {"a remembered evidence without episode", evidence,
       wrap("memoryEpisodeRemembered", R"({"evidenceId":)" + kNil + R"(,"operationId":)" + kO +
                                           R"(,"effectId":)" + kE +
                                           R"(,"observedAt":"2025-03-01T09:30:00Z"})"),
       "missing field `episode`"},
      {"an import seen with nothing stored", evidence, imported_nothing, "= " + imported_nothing},
      {"an import seen in five values", evidence,
       wrap("memoryEpisodeImported",
            "[" + kNil + "," + kO + "," + kE + R"(,"2025-03-01T09:30:00Z",)" + kE + "]"),
       "invalid length 5, expected struct EpisodeImportedEvidence with 6 elements"},
      // The guard may be left off the end, so the count names the content.
      {"an episode update planned in five values", &json_test::read<Plan>,
       wrap("memoryEpisodeUpdate",
            "[" + kO + "," + kNil + "," + kI + R"(,"memory.episode.update",)" + kE + "]"),
       "invalid length 6, expected struct UpdateEpisodePlan with 10 elements"},
  });
  // A source that is a number: from text a syntax fault, else a type refusal.
  const std::string numbered = wrap("memoryEpisode", episode_head + R"("source":1})");
  EXPECT_EQ(projection(Path::Text, numbered), "expected value");
  // The other two paths already hold a parsed number and can name its type and value, so their
  // message differs from the one for text above. The path list keeps this row away from the Text
  // path.
  json_test::expect_refusals({{"an episode from a numbered source", projection, numbered,
                               "invalid type: integer `1`, expected string or map"}},
                             {Path::Value, Path::Buffered});
  // A repeated kind reaches the reader from text and buffered values only.
  json_test::expect_refusals({{"evidence with kind twice", evidence,
                               R"({"kind":"knowledgeNoteDeleted","kind":"knowledgeNoteDeleted"})",
                               "duplicate field `kind`"}},
                             {Path::Text, Path::Buffered});
  // Too many elements: each path's own surplus rule.
  const std::string seven = wrap("memoryEpisode", episode_values + ",null,null]");
  // The sixth value, null, fills the optional project, and the seventh is the surplus. Reading
  // text, the parser expects the closing bracket there and reports what it finds as a syntax fault
  // with no count.
  EXPECT_EQ(projection(Path::Text, seven), "trailing characters");
  // The Value path knows the length of the whole array and reports all 7 values.
  EXPECT_EQ(projection(Path::Value, seven), "invalid length 7, expected fewer elements in array");
  // The Buffered path also reports 7 but names the 6 members it wanted. The three messages must
  // stay distinct, as each is compared in full.
  EXPECT_EQ(projection(Path::Buffered, seven), "invalid length 7, expected 6 elements in sequence");
  // Eight values for a note of seven members: the first null is a valid removedAt and the second
  // has no member to go to.
  const std::string eight_note =
      wrap("knowledgeNote",
           "[" + kN + R"(,5,"t","b","2025-03-01T09:00:00Z","2025-03-01T09:30:00Z",null,null])");
  EXPECT_EQ(projection(Path::Value, eight_note),
            "invalid length 8, expected fewer elements in array");
  // Read from JSON text, a payload after its kind is read where it stands.
  json_test::expect_text_error<Evidence>(updated("0"), "\"previousVersion\":0",
                                         "note version must be a nonzero safe integer");
  // The second argument is the piece of the input where the fault must be placed, here the empty
  // content. The occurredAt that follows it must play no part in the error position.
  json_test::expect_text_error<Effect>(remember(R"("")"), R"("content":"")",
                                       "knowledge_memory.text.empty");
}

// The deleted-episode and episode projections under "payload": canonical
// identifiers, the episode's text rule and its trailing optional project.
TEST(KnowledgeMemoryJsonTest, EpisodeProjectionRecordForms) {
  // One reader serves both projection kinds in this test; the kind in each text selects the
  // record.
  const auto read = &json_test::read<Projection>;
  // The identifier is a quoted JSON token, so the rows can give it in forms that are not
  // canonical.
  const auto deleted = [](const std::string& id) {
    return wrap("memoryEpisodeDeleted", R"({"episodeId":)" + id + "}");
  };
  // Here the quotes are supplied by the helper, and the argument is the bare text between them.
  // Anything that needs escaping in JSON must already be escaped.
  const auto episode = [](const std::string& content) {
    return wrap("memoryEpisode",
                R"({"episodeId":)" + kE + R"(,"content":")" + content +
                    R"(","occurredAt":"2025-02-28T18:00:00Z",)"
                    R"("rememberedAt":"2025-03-01T09:00:00Z","source":"explicitUser"})");
  };
  // 65536 letters of two bytes each, 131072 bytes in all. The text is at the limit in characters
  // and far past it in bytes; one more letter must be refused.
  std::string longest;
  for (int i = 0; i < 65536; ++i) longest += "ж";
  // A canonical UUID is lower case, with hyphens and without braces, and each other spelling tried
  // here gets the same message. Nil is canonical and passes for a deleted episode. An empty array
  // reports length 0, because the only member is required. The episode of four values stops before
  // source, which is required, so it is refused where five values would do.
  json_test::expect_refusals({
      {"nil deleted episode", read, deleted(kNil), "= " + deleted(kNil)},
      {"upper-case deleted episode", read, deleted(R"("22222222-3333-4444-8555-66666666666A")"),
       "invalid canonical UUID"},
      {"braced deleted episode", read, deleted(R"("{22222222-3333-4444-8555-666666666666}")"),
       "invalid canonical UUID"},
      {"deleted episode without hyphens", read, deleted(R"("22222222333344448555666666666666")"),
       "invalid canonical UUID"},
      {"deleted episode as an array", read, wrap("memoryEpisodeDeleted", "[" + kE + "]"),
       "= " + deleted(kE)},
      {"deleted episode as an empty array", read, wrap("memoryEpisodeDeleted", "[]"),
       "invalid length 0, expected struct EpisodeDeletedProjection with 1 element"},
      {"episode of three spaces", read, episode("   "), "knowledge_memory.text.empty"},
      {"episode with leading spaces", read, episode("  c"), "= " + episode("  c")},
      {"episode of 65536 letters", read, episode(longest), "= " + episode(longest)},
      {"episode of 65537 letters", read, episode(longest + "ж"), "knowledge_memory.text.too_long"},
      {"episode of four values", read,
       wrap("memoryEpisode", "[" + kE + R"(,"c","2025-02-28T18:00:00Z","2025-03-01T09:00:00Z"])"),
       "invalid length 4, expected struct EpisodeProjection with 6 elements"},
  });
}

// The remembering plan: a trailing optional project in the middle of the
// record, the memory text rule, and its array lengths.
TEST(KnowledgeMemoryJsonTest, RememberPlanForms) {
  const auto read = &json_test::read<Plan>;
  // The content is bare text, quoted by the helper. The project is a complete member with its
  // leading comma, and it lands between occurredAt and risk, since plan_of adds the shared closing
  // members after it.
  const auto remember = [](const std::string& content, const std::string& project = "") {
    return wrap("memoryEpisodeRemember",
                plan_of("memory.episode.remember",
                        R"("episodeId":)" + kE + R"(,"content":")" + content +
                            R"(","occurredAt":"2025-02-28T18:00:00Z")" + project));
  };
  // The first seven of the plan's eleven values, left open without a bracket. The next place,
  // index 7, belongs to the optional project, and the required risk comes at index 8.
  const std::string values = "[" + kO + "," + kNil + "," + kI + R"(,"memory.episode.remember",)" +
                             kE + R"(," c","2025-02-28T18:00:00Z")";
  std::string longest;
  for (int i = 0; i < 65536; ++i) longest += "ж";
  // Seven values and eight values with a null give the same message. With seven, the absent
  // project is passed over and risk is missing at index 8; with eight, the null fills the project
  // and risk is again the first one missing. With four values the count is 4, because the
  // episodeId at index 4 is required. A null project is dropped on writing, and blanks around the
  // content are kept.
  json_test::expect_refusals({
      {"no project", read, remember(" c "), "= " + remember(" c ")},
      {"null project", read, remember("c", R"(,"projectId":null)"), "= " + remember("c")},
      {"three blanks", read, remember("   "), "knowledge_memory.text.empty"},
      {"65536 letters", read, remember(longest), "= " + remember(longest)},
      {"65537 letters", read, remember(longest + "ж"), "knowledge_memory.text.too_long"},
      {"seven values", read, wrap("memoryEpisodeRemember", values + "]"),
       "invalid length 8, expected struct RememberEpisodePlan with 11 elements"},
      {"eight values", read, wrap("memoryEpisodeRemember", values + ",null]"),
       "invalid length 8, expected struct RememberEpisodePlan with 11 elements"},
      {"four values", read,
       wrap("memoryEpisodeRemember",
            "[" + kO + "," + kNil + "," + kI + R"(,"memory.episode.remember"])"),
       "invalid length 4, expected struct RememberEpisodePlan with 11 elements"},
  });
}

// The remembering intent as the store reads it back: its text kept as given,
// its project left off an array of three.
TEST(KnowledgeMemoryJsonTest, RememberEpisodeIntentForms) {
  const auto read = &json_test::read<Intent>;
  // The content is bare text, and rest is an optional member with its leading comma. It can hold
  // the project in one of its forms or a key the record does not know.
  const auto remember = [](const std::string& content, std::string_view rest = "") {
    return wrap("memoryEpisodeRemember", R"({"intentId":)" + kI + R"(,"content":")" + content +
                                             R"(","occurredAt":"2025-02-28T18:00:00Z")" +
                                             std::string(rest) + "}");
  };
  // Gives the first two values and leaves the others to the caller, each with its leading comma.
  // An empty argument makes an array of two, which lacks occurredAt.
  const auto array = [](std::string_view rest) {
    return wrap("memoryEpisodeRemember", "[" + kI + R"(,"Встреча")" + std::string(rest) + "]");
  };
  // The common result of three inputs: an array of three, an array with a null project, and an
  // object with a null project. All of them mean an intent without a project.
  const std::string bare = remember("Встреча");
  // Used in two ways: with its first blank replaced by x it is a valid text of exactly 65536
  // characters, and with one blank added it is a text of 65537 that must be too long.
  const std::string blanks_65536(65536, ' ');
  json_test::expect_refusals({
      {"array of three", read, array(R"(,"2025-02-28T18:00:00Z")"), "= " + bare},
      {"array with a null project", read, array(R"(,"2025-02-28T18:00:00Z",null)"), "= " + bare},
      {"array of two", read, array(""),
       "invalid length 2, expected struct RememberEpisodeIntent with 4 elements"},
      {"null project", read, remember("Встреча", R"(,"projectId":null)"), "= " + bare},
      {"nil project", read, remember("Встреча", R"(,"projectId":)" + kNil),
       "= " + remember("Встреча", R"(,"projectId":)" + kNil)},
      {"text of 65536", read, remember("x" + blanks_65536.substr(1)),
       "= " + remember("x" + blanks_65536.substr(1))},
      {"text of 65537 blanks", read, remember(blanks_65536 + " "),
       "knowledge_memory.text.too_long"},
      {"text of three blanks", read, remember("   "), "knowledge_memory.text.empty"},
      {"text inside blanks", read, remember(" a "), "= " + remember(" a ")},
      {"text with a control character", read, remember(R"(a\u0007b)"),
       "= " + remember(R"(a\u0007b)")},
      {"a further key", read, remember("a", R"(,"episodeId":)" + kE),
       "unknown field `episodeId`, expected one of `intentId`, `content`, `occurredAt`, "
       "`projectId`"},
  });
  // The fifth value follows a null project that is itself accepted, so the count and not the type
  // of the surplus value is reported. The wording is that of the Buffered path, hence the list
  // with one path.
  json_test::expect_refusals({{"array of five", read, array(R"(,"2025-02-28T18:00:00Z",null,1)"),
                               "invalid length 5, expected 4 elements in sequence"}},
                             {json_test::Path::Buffered});
}

// The episode, note and deletion records as the store reads them: optional
// and defaulted members, the version kinds, and key lists that differ by one
// key between neighbouring records.
TEST(KnowledgeMemoryJsonTest, StoredRecordEdgesOnEveryPath) {
  const auto plan = &json_test::read<Plan>;
  const auto effect = &json_test::read<Effect>;
  const auto evidence = &json_test::read<Evidence>;
  const auto projection = &json_test::read<Projection>;
  // The members come after episodeId, and each must start with a comma. An import plan can thus be
  // written with both, one or neither of its optional members.
  const auto import = [](const std::string& members) {
    return wrap("memoryEpisodeImport",
                plan_of("memory.episode.import", R"("episodeId":)" + kE + members));
  };
  // Leaving out expectedOperationId does not leave it out of the output: an import plan with only
  // a null episode is written with both nulls, like the intent and the effect.
  const std::string imported_bare = import(R"(,"expectedOperationId":null,"episode":null)");
  // The version is unquoted and the title and body are valid, so a refusal can only concern the
  // version.
  const auto note_update = [](std::string_view version) {
    return wrap("knowledgeNoteUpdate", R"({"noteId":)" + kN + R"(,"expectedVersion":)" +
                                           std::string(version) + R"(,"title":"T","body":"b"})");
  };
  // An intent that varies only in its title, given as a quoted token, to set the title limits
  // beside the record rules in one table.
  const auto titled = [](const std::string& title) {
    return wrap("knowledgeNoteCreate",
                R"({"intentId":)" + kI + R"(,"title":)" + title + R"(,"body":"b"})");
  };
  const std::string title_300 = json_test::quoted_repeat("ж", 300);
  // The written form of an episode update without its guard, expected when an array carries null
  // in the guard's place.
  const std::string updated_bare =
      wrap("memoryEpisodeUpdate", R"({"episodeId":)" + kE + R"(,"content":"c"})");
  // An episode nested in a plan may itself be an array, and it is written back as an object. The
  // episode update shows why an optional value in the middle cannot simply be skipped: in
  // [episodeId, "c"] the "c" falls on the guard and fails as a UUID, whereas [episodeId, null,
  // "c"] is read correctly. The key rows check neighbouring records: version belongs to a note
  // projection and expectedVersion to an update effect, and each refuses the other's key with its
  // own list.
  json_test::expect_refusals({
      {"an import with a null episode", plan, import(R"(,"episode":null)"), "= " + imported_bare},
      {"an import expecting the nil operation", plan, import(R"(,"expectedOperationId":)" + kNil),
       "nil identity"},
      {"an import whose episode is an array", plan,
       import(R"(,"episode":[)" + kE +
              R"(," Встреча с Анной\n","2025-02-28T18:00:00Z","2025-03-01T09:00:00.120Z",)"
              R"("explicitUser"])"),
       "= " + import(R"(,"expectedOperationId":null,"episode":)" + kEpisode)},
      {"an update expecting the nil operation", plan,
       wrap("memoryEpisodeUpdate",
            plan_of("memory.episode.update", R"("episodeId":)" + kE + R"(,"expectedOperationId":)" +
                                                 kNil + R"(,"content":"c")")),
       "nil identity"},
      {"a note update at version 1", effect, note_update("1"), "= " + note_update("1")},
      {"a note update at version 0", effect, note_update("0"),
       "note version must be a nonzero safe integer"},
      {"a note update past the safe versions", effect, note_update("9007199254740992"),
       "note version must be a nonzero safe integer"},
      {"an episode update of one value", effect, wrap("memoryEpisodeUpdate", "[" + kE + "]"),
       "invalid length 2, expected struct UpdateEpisodeEffect with 3 elements"},
      {"an episode update with a null between", effect,
       wrap("memoryEpisodeUpdate", "[" + kE + R"(,null,"c"])"), "= " + updated_bare},
      {"an episode update of two values", effect,
       wrap("memoryEpisodeUpdate", "[" + kE + R"(,"c"])"), "invalid canonical UUID"},
      {"an episode deletion of no values", effect, wrap("memoryEpisodeDelete", "[]"),
       "invalid length 0, expected struct DeleteEpisodeEffect with 1 element"},
      {"a deleted episode of no values", projection, wrap("memoryEpisodeDeleted", "[]"),
       "invalid length 0, expected struct EpisodeDeletedProjection with 1 element"},
      {"an import seen without its episode", evidence,
       wrap("memoryEpisodeImported", evidence_of(R"("episodeId":)" + kE + R"(,"episode":null)")),
       "= " + wrap("memoryEpisodeImported",
                   evidence_of(R"("episodeId":)" + kE + R"(,"episode":null)"))},
      {"an update seen without its episode", evidence,
       wrap("memoryEpisodeUpdated", evidence_of(R"("episode":null)")),
       "invalid type: null, expected struct EpisodeProjection"},
      {"a note projection with an expected version", projection,
       wrap("knowledgeNote", R"({"expectedVersion":5})"),
       "unknown field `expectedVersion`, expected one of `noteId`, `version`, `title`, `body`, "
       "`createdAt`, `updatedAt`, `removedAt`"},
      {"a note update with a version", effect, wrap("knowledgeNoteUpdate", R"({"version":5})"),
       "unknown field `version`, expected one of `noteId`, `expectedVersion`, `title`, `body`"},
      {"a note creation with an expected version", effect,
       wrap("knowledgeNoteCreate", R"({"expectedVersion":5})"),
       "unknown field `expectedVersion`, expected one of `noteId`, `title`, `body`"},
      {"an episode deletion with a content", effect,
       wrap("memoryEpisodeDelete", R"({"content":"c"})"),
       "unknown field `content`, expected `episodeId`"},
      {"a deleted episode with a content", projection,
       wrap("memoryEpisodeDeleted", R"({"content":"c"})"),
       "unknown field `content`, expected `episodeId`"},
      {"a title of 300", &json_test::read<Intent>, titled(title_300), "= " + titled(title_300)},
      {"a title of 301", &json_test::read<Intent>, titled(json_test::quoted_repeat("ж", 301)),
       "knowledge_memory.text.too_long"},
      {"a title after a blank", &json_test::read<Intent>, titled(R"(" T")"),
       "knowledge_memory.text.not_canonical"},
      {"a title of three blanks", &json_test::read<Intent>, titled(R"("   ")"),
       "knowledge_memory.text.empty"},
  });
  // Past its one member: each path's own surplus rule.
  const std::string two = wrap("memoryEpisodeDelete", "[" + kE + "," + kE + "]");
  // On this path the length of the array is compared after the one member has been read, and both
  // values are counted.
  EXPECT_EQ(json_test::read<Effect>(json_test::Path::Value, two),
            "invalid length 2, expected fewer elements in array");
  // The deleted-episode projection has the same single member as the deletion effect, and it must
  // give the same message for a second value.
  EXPECT_EQ(json_test::read<Projection>(json_test::Path::Value,
                                        wrap("memoryEpisodeDeleted", "[" + kE + "," + kE + "]")),
            "invalid length 2, expected fewer elements in array");
}

// A body is measured before it is tested for blanks: 70000 spaces are too
// long, not empty.
TEST(KnowledgeMemoryJsonTest, LongBlankBodyIsTooLong) {
  // A blank body within the limit gets the empty code in the tests above. Here both rules are
  // broken, 70000 being more than 65536, so the expected code depends on the order of the two
  // checks alone.
  json_test::expect_refusals({
      {"a body of 70000 spaces", &json_test::read<Intent>,
       wrap("knowledgeNoteCreate",
            R"({"intentId":)" + kI + R"(,"title":"T","body":")" + std::string(70000, ' ') + "\"}"),
       "knowledge_memory.text.too_long"},
  });
}

// Every note and episode record refuses a key outside its list, and names its
// keys in declaration order.
TEST(KnowledgeMemoryJsonTest, RecordKeyLists) {
  // The readers are given the bare records, without the kind and payload envelope. The lists also
  // fix the array form, since a value's place in an array is its place here: content is the fourth
  // key of UpdateEpisodeIntent, at index 3, which is the length reported when it is missing. In
  // the plans, the own members stand between capability and risk. Moving a key therefore changes
  // the refusal text, the written JSON and the meaning of arrays, and the list here must be
  // changed with it.
  json_test::expect_key_lists({
      {"CreateNoteIntent", &json_test::read<CreateNoteIntent>, {"intentId", "title", "body"}},
      {"UpdateNoteIntent",
       &json_test::read<UpdateNoteIntent>,
       {"intentId", "noteId", "expectedVersion", "title", "body"}},
      {"DeleteNoteIntent",
       &json_test::read<DeleteNoteIntent>,
       {"intentId", "noteId", "expectedVersion"}},
      {"RememberEpisodeIntent",
       &json_test::read<RememberEpisodeIntent>,
       {"intentId", "content", "occurredAt", "projectId"}},
      {"UpdateEpisodeIntent",
       &json_test::read<UpdateEpisodeIntent>,
       {"intentId", "episodeId", "expectedOperationId", "content"}},
      {"DeleteEpisodeIntent", &json_test::read<DeleteEpisodeIntent>, {"intentId", "episodeId"}},
      {"ImportEpisodeIntent",
       &json_test::read<ImportEpisodeIntent>,
       {"intentId", "episodeId", "expectedOperationId", "episode"}},
      {"CreateNotePlan",
       &json_test::read<CreateNotePlan>,
       {"operationId", "planId", "intentId", "capability", "noteId", "title", "body", "risk",
        "confirmation", "plannedAt"}},
      {"UpdateNotePlan",
       &json_test::read<UpdateNotePlan>,
       {"operationId", "planId", "intentId", "capability", "noteId", "expectedVersion", "title",
        "body", "risk", "confirmation", "plannedAt"}},
      {"DeleteNotePlan",
       &json_test::read<DeleteNotePlan>,
       {"operationId", "planId", "intentId", "capability", "noteId", "expectedVersion", "risk",
        "confirmation", "plannedAt"}},
      {"RememberEpisodePlan",
       &json_test::read<RememberEpisodePlan>,
       {"operationId", "planId", "intentId", "capability", "episodeId", "content", "occurredAt",
        "projectId", "risk", "confirmation", "plannedAt"}},
      {"UpdateEpisodePlan",
       &json_test::read<UpdateEpisodePlan>,
       {"operationId", "planId", "intentId", "capability", "episodeId", "expectedOperationId",
        "content", "risk", "confirmation", "plannedAt"}},
      {"DeleteEpisodePlan",
       &json_test::read<DeleteEpisodePlan>,
       {"operationId", "planId", "intentId", "capability", "episodeId", "risk", "confirmation",
        "plannedAt"}},
      {"ImportEpisodePlan",
       &json_test::read<ImportEpisodePlan>,
       {"operationId", "planId", "intentId", "capability", "episodeId", "expectedOperationId",
        "episode", "risk", "confirmation", "plannedAt"}},
      {"CreateNoteEffect", &json_test::read<CreateNoteEffect>, {"noteId", "title", "body"}},
      {"UpdateNoteEffect",
       &json_test::read<UpdateNoteEffect>,
       {"noteId", "expectedVersion", "title", "body"}},
      {"DeleteNoteEffect", &json_test::read<DeleteNoteEffect>, {"noteId", "expectedVersion"}},
      {"RememberEpisodeEffect",
       &json_test::read<RememberEpisodeEffect>,
       {"episodeId", "content", "occurredAt", "projectId"}},
      {"UpdateEpisodeEffect",
       &json_test::read<UpdateEpisodeEffect>,
       {"episodeId", "expectedOperationId", "content"}},
      {"DeleteEpisodeEffect", &json_test::read<DeleteEpisodeEffect>, {"episodeId"}},
      {"ImportEpisodeEffect",
       &json_test::read<ImportEpisodeEffect>,
       {"episodeId", "expectedOperationId", "episode"}},
      {"NoteCreatedEvidence",
       &json_test::read<NoteCreatedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "note"}},
      {"NoteUpdatedEvidence",
       &json_test::read<NoteUpdatedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "previousVersion", "note"}},
      {"EpisodeRememberedEvidence",
       &json_test::read<EpisodeRememberedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "episode"}},
      {"EpisodeUpdatedEvidence",
       &json_test::read<EpisodeUpdatedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "episode"}},
      {"EpisodeDeletedEvidence",
       &json_test::read<EpisodeDeletedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "episodeId"}},
      {"EpisodeImportedEvidence",
       &json_test::read<EpisodeImportedEvidence>,
       {"evidenceId", "operationId", "effectId", "observedAt", "episodeId", "episode"}},
      {"NoteProjection",
       &json_test::read<NoteProjection>,
       {"noteId", "version", "title", "body", "createdAt", "updatedAt", "removedAt"}},
      {"EpisodeProjection",
       &json_test::read<EpisodeProjection>,
       {"episodeId", "content", "occurredAt", "rememberedAt", "source", "projectId"}},
      {"EpisodeDeletedProjection", &json_test::read<EpisodeDeletedProjection>, {"episodeId"}},
  });
}

// Note and episode projections read straight from a column's text refuse a
// repeated key where it stands.
TEST(KnowledgeMemoryJsonTest, ColumnProjectionsRefuseARepeatedKey) {
  // The fragment includes the title so that it ends at the second "version"; the key alone would
  // match the first one, which is in order. The input also lacks noteId and other required keys,
  // so the repeated key must be refused before missing keys are looked for.
  json_test::expect_text_error<NoteProjection>(R"({"version":1,"title":"a","version":2})",
                                               R"("title":"a","version")",
                                               "duplicate field `version`");
  // Here too the fragment starts at the value before the repeated key and so points to the second
  // content. The source is valid, which leaves the repetition as the first fault met.
  json_test::expect_text_error<EpisodeProjection>(
      R"({"content":"a","source":"explicitUser","content":"b"})", R"("explicitUser","content")",
      "duplicate field `content`");
}

}  // namespace
}  // namespace kova::contracts::knowledge_memory
