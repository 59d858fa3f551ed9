// The conversation context record: its exact form, the older bare history,
// and the records that are refused with the context left as it was.
#include "kova/brain_lane/conversation_context.h"

#include <gtest/gtest.h>

#include "kova/contracts/json/knowledge_memory.h"
#include "kova/json/api.h"

namespace conversation_context_test {

using namespace kova;
using brain_lane::ConversationContext;

contracts::Uuid id(const char* text) {
  return *contracts::Uuid::parse_canonical(text);
}

const contracts::Uuid kWork = id("11111111-1111-4111-8111-111111111111");
const contracts::Uuid kNote = id("22222222-2222-4222-8222-222222222222");
const contracts::Uuid kOperation = id("33333333-3333-4333-8333-333333333333");

// `text` with its first `from` replaced by `to`.
std::string edited(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

ConversationContext full() {
  ConversationContext context;
  EXPECT_TRUE(context.history.remember("привет", "Привет!"));
  context.active_work = kWork;
  context.selected_material = brain_lane::SelectedNoteRef{kNote, 3};
  context.operation = kOperation;
  context.pending_action = "create_note";
  context.pending_input = std::string(4000, 'x');
  context.note_review = brain_lane::NoteReview{.intent_id = kOperation,
                                               .at = "2025-03-01T09:00:00.000Z",
                                               .title = "Покупки",
                                               .body = "хлеб",
                                               .original = std::nullopt,
                                               .source = brain_lane::SelectedNoteRef{kNote, 2},
                                               .editor_draft = std::nullopt};
  return context;
}

TEST(ConversationContext, AnEmptyContextWritesNullsAndVersionOne) {
  ConversationContext context;
  ASSERT_TRUE(context.history.remember("привет", "Привет!"));
  EXPECT_EQ(
      context.history_json(),
      R"({"active_work":null,"version":1,"history":"[{\"role\":\"user\",\"text\":\"привет\"},)"
      R"({\"role\":\"assistant\",\"text\":\"Привет!\"}]","selected_material":null,)"
      R"("operation":null,"pending_action":null,"pending_input":null,"note_review":null})");
}

TEST(ConversationContext, AFullRecordRoundTrips) {
  const ConversationContext context = full();
  const auto text = context.history_json();
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(
      text->find(
          R"("selected_material":{"Note":{"note_id":"22222222-2222-4222-8222-222222222222","version":3}})"),
      std::string::npos);
  EXPECT_NE(
      text->find(
          R"("note_review":{"intent_id":"33333333-3333-4333-8333-333333333333","at":"2025-03-01T09:00:00.000Z","title":"Покупки","body":"хлеб","original":null,"source":{"Note":{"note_id":"22222222-2222-4222-8222-222222222222","version":2}},"editor_draft":null}})"),
      std::string::npos);
  ConversationContext restored;
  ASSERT_TRUE(restored.restore_history(*text));
  EXPECT_EQ(restored, context);

  ConversationContext episode = context;
  episode.selected_material = brain_lane::SelectedEpisodeRef{kNote, kOperation};
  ConversationContext back;
  ASSERT_TRUE(back.restore_history(*episode.history_json()));
  EXPECT_EQ(back, episode);
}

TEST(ConversationContext, ABareHistoryRestoresWithTheRestCleared) {
  ConversationContext context = full();
  ASSERT_TRUE(context.restore_history(R"([{"role":"user","text":"ты тут?"},)"
                                      R"({"role":"assistant","text":"Да."}])"));
  ConversationContext expected;
  ASSERT_TRUE(expected.history.remember("ты тут?", "Да."));
  EXPECT_EQ(context, expected);
}

TEST(ConversationContext, RefusedRecordsLeaveTheContextUnchanged) {
  const std::string good = *full().history_json();
  std::string cyrillic;
  for (int i = 0; i < 4000; ++i) cyrillic += "ж";
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"version 2", edited(good, R"("version":1)", R"("version":2)"), false},
      {"pending input of 4001 characters",
       edited(good, std::string(4000, 'x'), std::string(4001, 'x')), false},
      {"pending input of 4000 Cyrillic characters", edited(good, std::string(4000, 'x'), cyrillic),
       true},
      {"pending action of 4001 characters",
       edited(good, R"("create_note")", "\"" + std::string(4001, 'y') + "\""), false},
      {"note version 0", edited(good, R"("version":3)", R"("version":0)"), false},
      {"note version beyond safe integers",
       edited(good, R"("version":3)", R"("version":9007199254740992)"), false},
      {"history that does not read", edited(good, R"("history":"[)", R"("history":"[[)"), false},
      {"unknown material", edited(good, R"({"Note":)", R"({"Page":)"), false},
      {"not JSON nor a history", "{", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConversationContext context;
    ASSERT_TRUE(context.history.remember("а", "б"));
    const ConversationContext before = context;
    EXPECT_EQ(context.restore_history(c.text), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(context, before);
    }
  }
}

TEST(ConversationContext, ANoteReviewIsWrittenWithAllItsKeysAndReadBack) {
  ConversationContext context = full();
  auto original = json::from_text<contracts::knowledge_memory::NoteProjection>(
      R"({"noteId":"22222222-2222-4222-8222-222222222222","version":2,"title":"Покупки",)"
      R"("body":"молоко","createdAt":"2025-03-01T08:00:00Z","updatedAt":"2025-03-01T08:30:00Z"})");
  ASSERT_TRUE(original.has_value());
  context.note_review->original = *original;
  context.note_review->source = brain_lane::SelectedEpisodeRef{kWork, kOperation};
  context.note_review->editor_draft = brain_lane::EditorDraft{"Покупки", "хлеб, молоко"};
  const auto text = context.history_json();
  ASSERT_TRUE(text.has_value());
  const std::string review = text->substr(text->find(R"("note_review":)"));
  EXPECT_NE(review.find(R"("body":"хлеб","original":{)"), std::string::npos) << review;
  EXPECT_NE(
      review.find(R"("source":{"Episode":{"episode_id":"11111111-1111-4111-8111-111111111111",)"
                  R"("operation_id":"33333333-3333-4333-8333-333333333333"}},)"
                  R"("editor_draft":["Покупки","хлеб, молоко"]}})"),
      std::string::npos)
      << review;
  ConversationContext restored;
  ASSERT_TRUE(restored.restore_history(*text));
  EXPECT_EQ(restored, context);
}

// The record's own rules, each shown by one edit of a good record.
TEST(ConversationContext, ReadsTheRecordStrictly) {
  const std::string good = *full().history_json();
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  const std::string history =
      R"("[{\"role\":\"user\",\"text\":\"а\"},{\"role\":\"assistant\",\"text\":\"б\"}]")";
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"only version and history", R"({"version":1,"history":)" + history + "}", true},
      {"the eight values as an array",
       R"([null,1,)" + history + R"(,null,")" + kOperation.to_string() + R"(","a",null,null])",
       true},
      {"an array of seven values", R"([null,1,)" + history + R"(,null,null,null,null])", false},
      {"no history", R"({"version":1})", false},
      {"an unknown key", edited(good, R"("version":1,)", R"("version":1,"mood":"ok",)"), false},
      {"a repeated key", edited(good, R"("version":1,)", R"("version":1,"version":1,)"), false},
      {"a nil operation",
       edited(good, kOperation.to_string() + R"(","pending_action")",
              nil + R"(","pending_action")"),
       false},
      {"a bare material name",
       edited(good, R"({"Note":{"note_id":"22222222-2222-4222-8222-222222222222","version":3}})",
              R"("Note")"),
       false},
      {"a note material with a third key", edited(good, R"("version":3})", R"("version":3,"x":1})"),
       false},
      {"an unknown review key",
       edited(good, R"("editor_draft":null})", R"("editor_draft":null,"x":1})"), false},
      {"a nil review intent",
       edited(good, R"("note_review":{"intent_id":")" + kOperation.to_string(),
              R"("note_review":{"intent_id":")" + nil),
       false},
      {"a review time that is no RFC 3339 time",
       edited(good, R"("2025-03-01T09:00:00.000Z")", R"("вчера")"), false},
      {"a blank review title", edited(good, R"("title":"Покупки")", R"("title":"  ")"), false},
      {"a review title with a space at its end",
       edited(good, R"("title":"Покупки")", R"("title":"Покупки ")"), false},
      {"a review title of 300 characters",
       edited(good, R"("title":"Покупки")", R"("title":")" + std::string(300, 't') + "\""), true},
      {"a review title of 301 characters",
       edited(good, R"("title":"Покупки")", R"("title":")" + std::string(301, 't') + "\""), false},
      {"a blank review body", edited(good, R"("body":"хлеб")", R"("body":"\n")"), false},
      {"a review source given as text",
       edited(good,
              R"("source":{"Note":{"note_id":"22222222-2222-4222-8222-222222222222","version":2}})",
              R"("source":"meeting")"),
       false},
      {"an editor draft of three texts",
       edited(good, R"("editor_draft":null)", R"("editor_draft":["a","b","c"])"), false},
      {"an original that is no note",
       edited(good, R"("original":null)", R"("original":{"title":"a"})"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConversationContext context;
    ASSERT_TRUE(context.history.remember("а", "б"));
    const ConversationContext before = context;
    EXPECT_EQ(context.restore_history(c.text), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(context, before);
    }
  }
}

TEST(ConversationContext, OversizedRecordsAreNeitherWrittenNorRead) {
  ConversationContext context;
  ASSERT_TRUE(context.history.remember("а", "б"));
  const std::size_t base = context.history_json()->size();
  const std::size_t room = 65536 - base + std::string_view("null").size() - 2;
  context.pending_action = std::string(room, 'p');
  ASSERT_EQ(context.history_json()->size(), 65536U);
  context.pending_action->push_back('p');
  EXPECT_EQ(context.history_json(), std::nullopt);

  std::string record = *full().history_json();
  record.insert(record.size() - 1, std::string(65537 - record.size(), ' '));
  ASSERT_EQ(record.size(), 65537U);
  ConversationContext target;
  EXPECT_FALSE(target.restore_history(record));
  record.erase(record.size() - 2, 1);
  EXPECT_TRUE(target.restore_history(record)) << "65536 bytes are read";
}

}  // namespace conversation_context_test
