// The conversation's reply job in its order, with the brain lane answering
// over the fake llama-server: a device command first, then the planner's
// own answer, then an information question, a conversation with context
// and a plain turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/brain/brain_settings.h"
#include "kova/node_voice/audio_lease.h"
#include "kova/os/keychain/testing/fake_keychain.h"
#include "kova/place_talk/place.h"
#include "kova/store/testing/new_store.h"
#include "kova/testkit/temp_dir.h"
#include "kova_test_paths.h"
#include "lane_test_support.h"

namespace kova::place_talk {
namespace talk_reply_paths_test {

// Nothing installed on the machine.
class NoApps final : public node_skills::NativeReads {
 public:
  std::vector<std::string> applications() override { return {}; }
  std::optional<std::uint8_t> volume() override { return std::nullopt; }
  core::SettingContext machine_state() override { return {}; }
};

struct ReplyPathsWork {
  lane_test_support::BrainBundle bundle{"", "Готово."};
  lane_test_support::Lane lane{bundle.data()};
  testkit::TempDir dir;
  store::SqliteStore store = *store::testing::open_new_store(dir.file("kova.sqlite3"));
  std::filesystem::path data_dir = bundle.data();
  std::shared_ptr<const brain_lane::BrainLaneState> brain;
  node_host::ProcessAudioLeaseGate lease;
  std::shared_ptr<presence::PresenceRuntime> presence;
  os::keychain::testing::FakeKeychain keychain;
  std::unique_ptr<brain::BrainSettingsStore> settings =
      brain::BrainSettingsStore::load(data_dir, keychain, brain::build_cloud_service());
  NoApps apps;

  ReplyPathsWork() {
    EXPECT_TRUE(lane.lane.set_bundle_dir(bundle.folder()));
    brain = std::make_shared<const brain_lane::BrainLaneState>(lane.lane);
  }
  ConversationOutcome run(ConversationInput input) {
    node_host::PlaceWork work{.store = store,
                              .data_dir = data_dir,
                              .brain = brain,
                              .lease = lease,
                              .presence = presence,
                              .brain_settings = *settings};
    return run_conversation(work, input, apps);
  }
};

TEST(TalkReplyPaths, TheJobDecidesInItsOrder) {
  ReplyPathsWork work;
  brain_lane::ConversationContext with_history;
  ASSERT_TRUE(with_history.history.remember("что нового?", "Вышел новый релиз."));
  using Reply = brain_lane::ConversationReply;
  const Reply answered{Reply::Answer{"Готово."}};
  constexpr std::string_view kAnswer = R"("{\"answer\":\"Готово.\"}")";
  constexpr std::string_view kSmallTalk = R"("{\"class\":\"smalltalk\"}")";
  struct Case {
    std::string text;
    core::ReplyKind reply;
    brain_lane::ConversationContext context;
    // 0 a command, 1 the planner's own line, 2 the brain's reply.
    std::size_t kind;
    // What the model says, and the brain's reply then.
    std::string_view model;
    std::optional<Reply> expected;
    bool new_question;
  };
  const std::vector<Case> cases = {
      {"Следующий трек", core::ReplyKind::NotUnderstood, {}, 0, kAnswer, std::nullopt, false},
      {"привет", core::ReplyKind::Greeting, {}, 1, kAnswer, std::nullopt, false},
      // The planner's own answer comes before a conversation to continue.
      {"спасибо", core::ReplyKind::Thanks, with_history, 1, kAnswer, std::nullopt, false},
      {"Что такое фотосинтез?", core::ReplyKind::NotUnderstood, {}, 2, kAnswer, answered, true},
      // A plain turn is first classified: small talk is a persona situation.
      {"я купил новый велосипед",
       core::ReplyKind::NotUnderstood,
       {},
       2,
       kSmallTalk,
       Reply{Reply::Situation{core::PersonaSituation::Kind::Smalltalk}},
       false},
      {"мне нравится", core::ReplyKind::NotUnderstood, with_history, 2, kAnswer, answered, false},
  };
  for (const Case& c : cases) {
    work.bundle.set_deltas({std::string(c.model)});
    const ConversationOutcome outcome =
        work.run(ConversationInput{.text = c.text, .reply = c.reply, .context = c.context});
    ASSERT_EQ(outcome.v.index(), c.kind) << c.text;
    if (const auto* fixed = std::get_if<ConversationOutcome::Fixed>(&outcome.v)) {
      EXPECT_FALSE(fixed->line.empty()) << c.text;
    }
    if (const auto* brain = std::get_if<ConversationOutcome::Brain>(&outcome.v)) {
      EXPECT_EQ(brain->new_question, c.new_question) << c.text;
      EXPECT_TRUE(c.expected && brain->reply == *c.expected) << c.text;
    }
  }
  // The conversation with context carries its history to the model.
  EXPECT_NE(work.bundle.last_body().find("Вышел новый релиз."), std::string::npos);
}

// The selected note of a conversation to continue is read before the
// model is asked: one that is gone, or no longer at its selected version,
// gives no answer and the model is not asked.
TEST(TalkReplyPaths, AConversationWhoseSelectedNoteIsGoneIsNotAnswered) {
  ReplyPathsWork work;
  brain_lane::ConversationContext carried;
  ASSERT_TRUE(carried.history.remember("что в заметке?", "Список покупок."));
  carried.selected_material = brain_lane::SelectedNoteRef{contracts::Uuid::new_v4(), 1};
  work.bundle.set_deltas({R"("{\"answer\":\"Готово.\"}")"});
  const ConversationOutcome outcome = work.run(ConversationInput{
      .text = "мне нравится", .reply = core::ReplyKind::NotUnderstood, .context = carried});
  const auto* fixed = std::get_if<ConversationOutcome::Fixed>(&outcome.v);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->line, kAnswerNotPreparedLine);
  EXPECT_EQ(fixed->mark, wire::Mark::Failed);
  EXPECT_FALSE(std::filesystem::exists(work.bundle.folder() / "argv.txt"));
}

}  // namespace talk_reply_paths_test
}  // namespace kova::place_talk
