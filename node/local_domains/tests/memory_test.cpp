// Editing a stored memory on a real store: the recall gives each memory the
// operation that last wrote it, and an edit made from that recall expects
// it, so a change made meanwhile refuses the edit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kova/contracts/knowledge_memory.h"
#include "kova/local_domains/memory.h"
#include "kova/memory/presentation.h"
#include "kova/store/knowledge_memory.h"
#include "receiving_fixture.h"

namespace kova::local_domains {
namespace memory_test {

namespace km = contracts::knowledge_memory;
using contracts::ReceiptOutcome;
using contracts::Timestamp;
using contracts::Uuid;
using receiving_fixture::confirmed;

const Timestamp kNow = *Timestamp::from_parts(1772877600, 0);

class MemoryEdits : public receiving_fixture::TwoDevices {
 protected:
  RecalledEpisode recall_one() {
    auto recalled = Memory(*a_).recall("");
    EXPECT_TRUE(recalled.has_value());
    EXPECT_EQ(recalled.value_or(std::vector<RecalledEpisode>{}).size(), 1U);
    return recalled.value().at(0);  // a failed read or no memory throws: the test fails
  }

  // The editor's draft opened on the recalled memory, with `text` typed.
  static memory::presentation::Draft edited(const RecalledEpisode& recalled, const char* text) {
    return memory::presentation::Draft{.field = "memory.edit",
                                       .text = text,
                                       .episode = recalled.episode,
                                       .episode_operation = recalled.operation,
                                       .project = std::nullopt};
  }

  engine::EngineResult<engine::OperationOutcome> save(const memory::presentation::Draft& draft) {
    const auto intent = draft.intent(Uuid::new_v4(), kNow);
    EXPECT_TRUE(intent.has_value());
    return confirmed(*a_, Memory(*a_).submit(*intent, types::OperationOrigin::manual()));
  }

  std::string stored_text(const Uuid& episode) {
    auto stored = a_->memory_episode(episode);
    EXPECT_TRUE(stored && *stored);
    return stored && *stored ? (*stored)->episode.content.str() : std::string{};
  }
};

TEST_F(MemoryEdits, AnEditExpectsTheRecalledOperationAndIsRefusedOnceTheMemoryChanged) {
  const km::RememberEpisodeIntent remember{.intent_id = Uuid::new_v4(),
                                           .content = *km::MemoryText::try_new("ключи у соседа"),
                                           .occurred_at = kNow,
                                           .project_id = std::nullopt};
  ASSERT_EQ(ended_outcome(confirmed(
                *a_, Memory(*a_).submit(km::Intent{remember}, types::OperationOrigin::manual()))),
            ReceiptOutcome::Succeeded);

  // Two editors opened on the same recall.
  const RecalledEpisode before = recall_one();
  const Uuid episode = before.episode.episode_id;
  EXPECT_EQ(before.operation, (*a_->memory_episode(episode))->operation_id);
  const auto first = edited(before, "ключи в почтовом ящике");
  const auto second = edited(before, "ключи у мамы");
  ASSERT_TRUE(std::holds_alternative<km::UpdateEpisodeIntent>(first.intent(Uuid{}, kNow)->v));

  ASSERT_EQ(ended_outcome(save(first)), ReceiptOutcome::Succeeded);
  EXPECT_EQ(stored_text(episode), "ключи в почтовом ящике");
  const RecalledEpisode after = recall_one();
  EXPECT_NE(after.operation, before.operation);
  EXPECT_EQ(after.operation, (*a_->memory_episode(episode))->operation_id);

  // The second editor still expects the first operation: refused, nothing
  // written over the change made meanwhile.
  const auto stale = save(second);
  EXPECT_NE(ended_outcome(stale), ReceiptOutcome::Succeeded);
  EXPECT_EQ(stored_text(episode), "ключи в почтовом ящике");
  EXPECT_EQ(recall_one().operation, after.operation);

  // Opened again from a fresh recall, the same text is saved.
  ASSERT_EQ(ended_outcome(save(edited(recall_one(), "ключи у мамы"))), ReceiptOutcome::Succeeded);
  EXPECT_EQ(stored_text(episode), "ключи у мамы");
}

}  // namespace memory_test
}  // namespace kova::local_domains
