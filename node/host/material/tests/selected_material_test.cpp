// Selected material in the brain's answers and plans, against the fake
// llama-server started as a real child and notes and episodes written
// through the real engine into a real store file.
#include "kova/node_material/selected_material.h"

#include <gtest/gtest.h>

#include <future>

#include "kova/json/writer.h"
#include "lane_test_support.h"
#include "memory_test_support.h"

namespace selected_material_test {

using namespace kova;
using brain_lane::MaterialError;
using brain_lane::SelectedEpisodeRef;
using brain_lane::SelectedNoteRef;
using memory_test_support::id;
using node_material::MaterialPlan;
using node_material::PlanFailure;
using node_material::PreparedNoteWrite;

// The completion of one tool call, as the fake server's single delta.
std::string tool_call(std::string_view tool, std::string_view input) {
  std::string delta;
  json::append_string(delta, R"({"schemaVersion":1,"tool":{"name":")" + std::string(tool) +
                                 R"(","input":)" + std::string(input) + "}}");
  return delta;
}

const contracts::Timestamp kPreparedAt = memory_test_support::at(500);

struct Turn {
  lane_test_support::BrainBundle bundle;
  lane_test_support::Lane lane{bundle.data()};
  memory_test_support::MemoryStore memory;
  brain_lane::ConversationContext carried;
  const contracts::Uuid note_id = id(30, 1);

  explicit Turn(std::string_view conf = "") : bundle(conf) {
    EXPECT_TRUE(lane.lane.set_bundle_dir(bundle.folder()));
    memory.note(note_id, "Покупки", "молоко и хлеб");
  }
  void answer_with_tool(std::string_view tool, std::string_view input) const {
    bundle.set_deltas({tool_call(tool, input)});
  }
  std::expected<MaterialPlan, PlanFailure> plan(std::optional<brain_lane::SelectedMaterial> m) {
    return node_material::plan_with_selected_material(memory.store, m,
                                                      {.lane = lane.lane,
                                                       .text = "перепиши заметку",
                                                       .history = {},
                                                       .pending_request = std::nullopt,
                                                       .now = [] { return kPreparedAt; }});
  }
  std::expected<brain_lane::ConversationReply, MaterialError> answer(
      std::optional<brain_lane::SelectedMaterial> m) {
    return node_material::answer_with_selected_material(
        memory.store, m,
        {.lane = lane.lane, .text = "что ещё купить?", .carried = carried, .sink = nullptr});
  }
  [[nodiscard]] bool brain_called() const {
    return std::filesystem::exists(bundle.folder() / "argv.txt");
  }
};

bool not_found(const std::expected<MaterialPlan, PlanFailure>& plan) {
  return !plan && std::holds_alternative<MaterialError>(plan.error()) &&
         std::get<MaterialError>(plan.error()) == MaterialError::NotFound;
}

TEST(SelectedMaterial, ANoteEditedBeforeTheTurnIsNotFoundWithoutAskingTheBrain) {
  Turn t;
  t.answer_with_tool("update_selected_note", R"({"title":"Покупки","body":"сыр"})");
  t.memory.update_note(t.note_id, 1, "Покупки", "кефир");
  const SelectedNoteRef selected{t.note_id, 1};
  EXPECT_TRUE(not_found(t.plan(selected)));
  const auto answered = t.answer(selected);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error(), MaterialError::NotFound);
  EXPECT_FALSE(t.brain_called());
}

TEST(SelectedMaterial, ANoteEditedWhileTheBrainWorksGivesNoPreparedWrite) {
  // The server answers its health probe only after a second: the note is
  // edited while the call waits for it.
  Turn t("health_delay_ms=1000\n");
  t.answer_with_tool("update_selected_note", R"({"title":"Покупки","body":"сыр"})");
  auto planned = std::async(std::launch::async, [&] {
    return t.plan(SelectedNoteRef{t.note_id, 1});
  });
  ASSERT_TRUE(lane_test_support::wait_for_file(t.bundle.folder() / "pid.txt"));
  t.memory.update_note(t.note_id, 1, "Покупки", "кефир");
  EXPECT_TRUE(not_found(planned.get()));
  EXPECT_TRUE(t.brain_called());

  // The same note, unchanged during the call, gives the update.
  const SelectedNoteRef current{t.note_id, 2};
  const auto updated = t.plan(current);
  ASSERT_TRUE(updated) << t.bundle.last_body();
  const auto& write = std::get<PreparedNoteWrite>(updated->v);
  EXPECT_EQ(write.body.str(), "сыр");
  ASSERT_TRUE(write.note);
  EXPECT_EQ(write.note->version, 2u);
  EXPECT_EQ(write.note->body.str(), "кефир");
  EXPECT_EQ(write.material, (std::optional<brain_lane::SelectedMaterial>{current}));
  EXPECT_EQ(write.prepared_at, kPreparedAt);
}

TEST(SelectedMaterial, UpdatingTheSelectedNoteWithAnEpisodeSelectedIsNotFound) {
  Turn t;
  const contracts::Uuid episode = id(31, 1);
  const contracts::Uuid wrote = t.memory.episode(episode, "Встреча с Анной в пятницу");
  t.answer_with_tool("update_selected_note", R"({"title":"Встреча","body":"в субботу"})");
  EXPECT_TRUE(not_found(t.plan(SelectedEpisodeRef{episode, wrote})));
  EXPECT_TRUE(t.brain_called());
  EXPECT_NE(t.bundle.last_body().find("Сохранённая память пользователя"), std::string::npos)
      << t.bundle.last_body();
}

TEST(SelectedMaterial, TheMaterialContextOfNotesAndEpisodes) {
  Turn t;
  const contracts::Uuid episode = id(31, 1);
  const contracts::Uuid wrote = t.memory.episode(episode, "Встреча с Анной");
  struct Case {
    const char* name;
    brain_lane::SelectedMaterial material;
    std::expected<core::SelectedNote, MaterialError> context;
  };
  const std::vector<Case> cases{
      {"the note", SelectedNoteRef{t.note_id, 1}, core::SelectedNote{"Покупки", "молоко и хлеб"}},
      {"another version", SelectedNoteRef{t.note_id, 2}, std::unexpected(MaterialError::NotFound)},
      {"no such note", SelectedNoteRef{id(30, 9), 1}, std::unexpected(MaterialError::NotFound)},
      {"the episode", SelectedEpisodeRef{episode, wrote},
       core::SelectedNote{"Сохранённая память пользователя", "Встреча с Анной"}},
      {"another writer", SelectedEpisodeRef{episode, id(20, 99)},
       std::unexpected(MaterialError::NotFound)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brain_lane::selected_material_context(t.memory.store, c.material), c.context)
        << c.name;
  }
}

TEST(SelectedMaterial, ANewNoteWithoutMaterialIsPreparedWithNoneSelected) {
  Turn t;
  t.answer_with_tool("create_note", R"({"title":"Идеи","body":"лодка"})");
  const auto plan = t.plan(std::nullopt);
  ASSERT_TRUE(plan) << t.bundle.last_body();
  const auto& write = std::get<PreparedNoteWrite>(plan->v);
  EXPECT_EQ(write.title.str(), "Идеи");
  EXPECT_FALSE(write.note);
  EXPECT_FALSE(write.material);
  EXPECT_EQ(write.prepared_at, kPreparedAt);
}

// The conversation's answer: a note edited while the brain answers drops
// the answer; the note unchanged keeps it; a profile question is answered
// without the model even when the selected note is gone.
TEST(SelectedMaterial, TheConversationAnswerChecksTheNoteAfterTheBrain) {
  Turn t("health_delay_ms=1000\n");
  t.bundle.answer_with("Ещё сыр.");
  ASSERT_TRUE(t.carried.history.remember("что в заметке?", "Список покупок."));
  t.carried.selected_material = SelectedNoteRef{t.note_id, 1};
  const auto converse = [&t](std::string_view text) {
    return node_material::conversation_with_context(
        t.memory.store, {.lane = t.lane.lane, .text = text, .carried = t.carried, .sink = nullptr});
  };
  auto answered = std::async(std::launch::async, [&] { return converse("что ещё купить?"); });
  ASSERT_TRUE(lane_test_support::wait_for_file(t.bundle.folder() / "pid.txt"));
  t.memory.update_note(t.note_id, 1, "Покупки", "кефир");
  const auto changed = answered.get();
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), MaterialError::NotFound);
  EXPECT_TRUE(t.brain_called());

  t.carried.selected_material = SelectedNoteRef{t.note_id, 2};
  const auto kept = converse("что ещё купить?");
  ASSERT_TRUE(kept) << t.bundle.last_body();
  EXPECT_EQ(*kept,
            (brain_lane::ConversationReply{brain_lane::ConversationReply::Answer{"Ещё сыр."}}));
  EXPECT_NE(t.bundle.last_body().find("кефир"), std::string::npos) << t.bundle.last_body();

  t.carried.selected_material = SelectedNoteRef{id(30, 9), 1};
  EXPECT_EQ(converse("что ещё купить?").error(), MaterialError::NotFound);
  const auto profile = converse("Как ко мне обращаться?");
  ASSERT_TRUE(profile);
  EXPECT_EQ(*profile, (brain_lane::ConversationReply{
                          brain_lane::ConversationReply::Answer{"Буду обращаться на вы."}}));
}

}  // namespace selected_material_test
