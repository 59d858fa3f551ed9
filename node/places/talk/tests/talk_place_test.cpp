// The conversation through a real node: the planner's own answers are said,
// and without a model the brain lane's failure is the talk screen's line;
// the conversation saved within the day before the node opened is continued.
// The device commands it finds are in node/places/tests, with the computer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/conversation_storage/context.h"
#include "kova/place_talk/place.h"
#include "node_screens_test_support.h"

namespace kova::node_host::testing {
namespace talk_place_test {

// The machine as the command recognition reads it: nothing installed.
class NoMachine final : public node_skills::NativeReads {
 public:
  std::vector<std::string> applications() override { return {}; }
  std::optional<std::uint8_t> volume() override { return std::nullopt; }
  core::SettingContext machine_state() override { return {}; }
};

// Where the reopened node's clock stands: long before this machine's.
contracts::Timestamp opened_at() {
  return at(3600);
}

class TalkPlaceTest : public NodeScreensTest {
 protected:
  void SetUp() override {
    NodeScreensTest::SetUp();
    talk_place().use_machine([] { return std::make_unique<NoMachine>(); });
  }
  place_talk::TalkPlace& talk_place() {
    auto* place = dynamic_cast<place_talk::TalkPlace*>(node_->find_place(place_talk::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no talk place");
    return *place;
  }
  Show say(std::string text) {
    EXPECT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = std::move(text)}}));
    return settled();
  }
  // Saves `record` as the conversation written `age_ms` before opened_at(),
  // then opens the node again over its folder, its clock at opened_at().
  void reopen_with_saved(const std::string& record, std::int64_t age_ms) {
    {
      std::optional<store::SqliteStore> store = node_->scene_host().store();
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->with_connection([&](sql::Connection& db) {
        return conversation_storage::save(db, "active", record,
                                          opened_at().seconds() * 1000 - age_ms);
      }));
    }
    node_.reset();
    SceneHost::Start started = SceneHost::start();
    auto* host = std::get_if<SceneHost>(&started);
    ASSERT_NE(host, nullptr);
    LegacyNode::Options options;
    options.clock = [] { return core::LocalNow{.utc = opened_at(), .offset_seconds = 0}; };
    node_ = LegacyNode::assemble(std::move(*host), std::move(options));
    (void)settle();
    talk_place().use_machine([] { return std::make_unique<NoMachine>(); });
  }
  [[nodiscard]] const place_talk::TalkPlace& talk() const {
    auto* place = dynamic_cast<place_talk::TalkPlace*>(node_->find_place(place_talk::kPlaceName));
    if (place == nullptr) throw std::runtime_error("no talk place");
    return *place;
  }
};

TEST_F(TalkPlaceTest, WithoutAModelTheTalkScreenSaysSoAndKeepsNothing) {
  const Show answer = say("расскажи что-нибудь интересное");
  EXPECT_EQ(answer.view.kind, wire::NodeView::Kind::Answer);
  EXPECT_EQ(answer.view.line.text,
            "Ответ модели недоступен. Запрос сохранён; действие не выполнялось.");
  EXPECT_TRUE(talk().talk().context.history.turns().empty());
  // A greeting is the planner's own answer, with no model.
  const Show hello = say("привет");
  EXPECT_FALSE(hello.view.line.text.empty());
  EXPECT_NE(hello.view.line.text, answer.view.line.text);
}

// Each answered turn takes the talk screen's snapshot along: the words, the
// talk state's texts as the turn began, and the local time it began.
TEST_F(TalkPlaceTest, AnAnsweredTurnTakesTheTalkScreensSnapshotAlong) {
  EXPECT_FALSE(talk().view().has_value());
  for (const char* words : {"расскажи что-нибудь интересное", "а ещё что?"}) {
    const core::LocalNow before = node_->now();
    const std::optional<place_talk::TalkState::LastSmallTalk> small_talk =
        talk().talk().last_small_talk;
    (void)say(words);
    const std::optional<place_talk::TalkView>& view = talk().view();
    ASSERT_TRUE(view.has_value()) << words;
    EXPECT_EQ(view->text, words);
    EXPECT_EQ(view->question_words, std::nullopt) << words;
    EXPECT_EQ(view->last_small_talk, small_talk) << words;
    EXPECT_GE(view->at.utc, before.utc) << words;
    EXPECT_LE(view->at.utc, node_->now().utc) << words;
  }
}

// A huge utterance is answered like any other, but the talk screen's
// snapshot keeps no more of it than the history would keep of one turn,
// cut where a character starts; a short one is kept whole.
TEST_F(TalkPlaceTest, AHugeUtteranceIsNotKeptWholeAfterItsTurn) {
  const std::size_t limit = place_talk::kKeptViewTextBytes;
  struct Case {
    const char* name;
    std::string words;
    std::string kept;
  };
  // "ж" is two bytes: the third case's limit falls inside one.
  const Case cases[] = {
      {"at the limit", std::string(limit, 'a'), std::string(limit, 'a')},
      {"one byte over", std::string(limit + 1, 'a'), std::string(limit, 'a')},
      {"a character across the limit", std::string(limit - 1, 'a') + "жж",
       std::string(limit - 1, 'a')},
      {"far over", std::string(8 * limit, 'a'), std::string(limit, 'a')},
  };
  for (const Case& c : cases) {
    const Show answer = say(c.words);
    EXPECT_EQ(answer.view.kind, wire::NodeView::Kind::Answer) << c.name;
    const std::optional<place_talk::TalkView>& view = talk().view();
    ASSERT_TRUE(view.has_value()) << c.name;
    EXPECT_EQ(view->text, c.kept) << c.name;
  }
}

// The conversation saved within the day before the node opened is
// continued, judged by the node's clock as it opens: the first turn, long
// after by this machine's clock, still has it.
TEST_F(TalkPlaceTest, TheConversationSavedWithinTheDayBeforeOpeningIsContinued) {
  brain_lane::ConversationContext carried;
  ASSERT_TRUE(carried.history.remember("как меня зовут?", "Вас зовут Анна."));
  const std::optional<std::string> record = carried.history_json();
  ASSERT_TRUE(record);
  const conversation::ConversationHistory none;
  struct Case {
    const char* name;
    std::string saved;
    std::int64_t age_ms;  // before the node opens; below zero, after
    const conversation::ConversationHistory& continued;
  };
  const Case cases[] = {
      {"saved a day before", *record, 86'400'000, carried.history},
      {"saved a second before", *record, 1000, carried.history},
      {"the history alone, as saved before", *carried.history.to_json(), 0, carried.history},
      {"saved a day and a millisecond before", *record, 86'400'001, none},
      {"dated after the opening", *record, -1, none},
      {"no conversation", R"({"history":[]})", 0, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(reopen_with_saved(c.saved, c.age_ms));
    EXPECT_EQ(talk().talk().context.history, c.continued);
    (void)say("расскажи что-нибудь интересное");
    EXPECT_EQ(talk().talk().context.history, c.continued);
  }
}

// While another reply holds the gate, the job asked meanwhile is
// superseded: it answers nothing and keeps nothing, and its pending entry
// ends; once the gate is free the next one answers.
TEST_F(TalkPlaceTest, AReplyAskedWhileAnotherHoldsTheGateIsSuperseded) {
  PendingKeyGate& gate = node_->scene_host().gate();
  const JobKey other{.job = contracts::Uuid::new_v4(), .session = contracts::Uuid::new_v4()};
  ASSERT_TRUE(gate.register_key(other));
  ASSERT_TRUE(gate.arm(other));
  ASSERT_TRUE(node_->send(wire::Request{wire::Request::Say{.text = "расскажи что-нибудь"}}));
  const std::optional<Show> shown = settle();
  EXPECT_EQ(node_->pending_jobs(), 0U);
  EXPECT_TRUE(!shown || shown->view.kind != wire::NodeView::Kind::Answer);
  EXPECT_TRUE(talk().talk().context.history.turns().empty());
  gate.observe(other);
  EXPECT_EQ(say("расскажи что-нибудь").view.kind, wire::NodeView::Kind::Answer);
}

TEST(TalkResultOfAReply, TheJudgementOfTheLastPhraseIsRecordedAsPersonaFeedback) {
  using Reply = brain_lane::ConversationReply;
  using PC = core::PersonaClass;
  struct Case {
    const char* name;
    PC verdict;
    std::optional<bool> negative;  // none: the screen's «not here»
  };
  const Case cases[] = {
      {"a negative judgement", PC{PC::LineFeedback{false}}, true},
      {"a positive judgement", PC{PC::LineFeedback{true}}, false},
      {"a requested manner of speech", PC{PC::Humor{core::UserProfile::Humor::Off}}, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const place_talk::TalkResult result =
        place_talk::talk_result(Reply{Reply::ClassifierVerdict{test.verdict}}, false);
    const auto* feedback = std::get_if<place_talk::TalkResult::PersonaFeedback>(&result.v);
    if (test.negative) {
      ASSERT_NE(feedback, nullptr);
      EXPECT_EQ(feedback->negative, *test.negative);
    } else {
      EXPECT_TRUE(std::holds_alternative<place_talk::TalkResult::Other>(result.v));
    }
  }
}

}  // namespace talk_place_test
}  // namespace kova::node_host::testing
