// The conversation answer with a carried context: a profile question needs
// no model; the selected note goes to the model as the store holds it, and
// its context is read only at the carried version.
#include "kova/brain_lane/context_conversation.h"

#include <gtest/gtest.h>

#include "lane_test_support.h"
#include "memory_test_support.h"

namespace context_conversation_test {

using namespace kova;
using brain_lane::ConversationReply;
using memory_test_support::id;

struct Carried {
  lane_test_support::BrainBundle bundle;
  lane_test_support::Lane lane{bundle.data()};
  memory_test_support::MemoryStore memory;
  brain_lane::ConversationContext carried;

  Carried() {
    EXPECT_TRUE(lane.lane.set_bundle_dir(bundle.folder()));
    EXPECT_TRUE(carried.history.remember("что в заметке?", "Список покупок."));
  }
  // The answer with the carried material as the store holds it now; none
  // when it cannot be read.
  ConversationReply ask(std::string_view text) {
    std::optional<core::SelectedNote> material;
    if (carried.selected_material) {
      if (auto read =
              brain_lane::selected_material_context(memory.store, *carried.selected_material)) {
        material = std::move(*read);
      }
    }
    return brain_lane::conversation_with_material(lane.lane, memory.store, text, carried,
                                                  material ? &*material : nullptr, nullptr);
  }
};

TEST(ContextConversation, AProfileQuestionIsAnsweredWithoutTheModel) {
  Carried c;
  const ConversationReply reply = c.ask("Как ко мне обращаться?");
  ASSERT_EQ(reply, (ConversationReply{ConversationReply::Answer{"Буду обращаться на вы."}}));
  EXPECT_FALSE(std::filesystem::exists(c.bundle.folder() / "argv.txt"));
}

TEST(ContextConversation, TheSelectedNoteTravelsOnlyAtItsCarriedVersion) {
  Carried c;
  const contracts::Uuid note = id(30, 1);
  c.memory.note(note, "Покупки", "молоко и хлеб");
  c.carried.selected_material = brain_lane::SelectedNoteRef{note, 1};
  c.bundle.answer_with("Ещё сыр.");
  ConversationReply reply = c.ask("что ещё купить?");
  ASSERT_EQ(reply, (ConversationReply{ConversationReply::Answer{"Ещё сыр."}}));
  const std::string_view no_note = R"(\"selected_note\":null)";
  EXPECT_EQ(c.bundle.last_body().find(no_note), std::string::npos);
  EXPECT_NE(c.bundle.last_body().find(R"(\"selected_note\":{\"body\":\"молоко и хлеб\")"),
            std::string::npos)
      << c.bundle.last_body();
  EXPECT_NE(c.bundle.last_body().find("Список покупок."), std::string::npos) << "the history";

  c.memory.update_note(note, 1, "Покупки", "кефир");
  EXPECT_EQ(brain_lane::selected_material_context(c.memory.store, *c.carried.selected_material),
            (std::expected<core::SelectedNote, brain_lane::MaterialError>(
                std::unexpected(brain_lane::MaterialError::NotFound))))
      << "a note changed since";
  reply = c.ask("что ещё купить?");
  ASSERT_EQ(reply, (ConversationReply{ConversationReply::Answer{"Ещё сыр."}}));
  EXPECT_NE(c.bundle.last_body().find(no_note), std::string::npos) << "a note changed since";
}

}  // namespace context_conversation_test
