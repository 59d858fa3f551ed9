/*
 * Makes episode changes on store `a`, delivers them to store `b`, and checks what b holds
 * afterwards. A change starts as an intent submitted to Memory, is confirmed if it waits for the
 * user, and is then picked up by sent() as the newest one pending for b. Tests alter the episode
 * inside it, or call beside() to give it a fresh identifier and other bases. The outcome depends
 * on how those bases compare with b's current heads, so the deliveries within a test build on each
 * other and their order matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/json/knowledge_memory.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/local_domains/memory.h"
#include "kova/store/knowledge_memory.h"
#include "receiving_fixture.h"

namespace kova::local_domains {
namespace memory_sync_test {

namespace km = contracts::knowledge_memory;
using contracts::ReceiptOutcome;
using contracts::Timestamp;
using contracts::Uuid;
using receiving_fixture::confirmed;
using receiving_fixture::journal_rows;
using receiving_fixture::unsynced_rows;
using sql::StoreError;
using store::sync::Change;

// The nanoseconds go below a millisecond on purpose, so that a test can see them cut: 123'456'789
// is stored as 123'000'000.
const Timestamp kOccurred = *Timestamp::from_parts(1772877600, 123'456'789);

// The result of try_new is dereferenced unchecked, so pass only text that MemoryText accepts.
km::MemoryText text(const char* t) { return *km::MemoryText::try_new(t); }

class MemoryReceiving : public receiving_fixture::TwoDevices {
 protected:
  // Remembers `content` on `a`; the episode and its change for `b`.
  std::pair<Uuid, Change> remember_on_a(const char* content) {
    const km::RememberEpisodeIntent intent{.intent_id = Uuid::new_v4(),
                                           .content = text(content),
                                           .occurred_at = kOccurred,
                                           .project_id = std::nullopt};
    // The episode's identifier follows from the intent's, so the test can name the episode without
    // reading it back from the store.
    const Uuid episode = Uuid::new_v5(intent.intent_id, "episode");
    const Change change = sent(confirmed(
        *a_, Memory(*a_).submit(km::Intent{intent}, types::OperationOrigin::manual())));
    return {episode, change};
  }

  // The expected operation is read from a's store just before submitting, so the edit matches the
  // current episode. The episode must exist on `a`, as the lookup is dereferenced unchecked.
  Change update_on_a(const Uuid& episode, const char* content) {
    return sent(confirmed(*a_, Memory(*a_).submit(
                                   km::Intent{km::UpdateEpisodeIntent{
                                       .intent_id = Uuid::new_v4(),
                                       .episode_id = episode,
                                       .expected_operation_id =
                                           (*a_->memory_episode(episode))->operation_id,
                                       .content = text(content)}},
                                   types::OperationOrigin::manual())));
  }

  // Gives nullopt both for an episode b does not hold and for a failed read; the failed read also
  // fails the test, so the two are not confused.
  std::optional<std::string> on_b(const Uuid& episode) {
    auto stored = b_->memory_episode(episode);
    EXPECT_TRUE(stored.has_value());
    if (!stored || !*stored) return std::nullopt;
    return (*stored)->episode.content.str();
  }

  // `change` carrying the episode altered by `alter`.
  static Change with_episode(Change change, void (*alter)(km::EpisodeProjection&)) {
    // Only the value is rewritten: the change keeps its identifier, entity and bases, so a
    // receiver sees the same change with other contents. The value must be a readable episode, not
    // "null".
    auto episode = *json::from_text<km::EpisodeProjection>(change.value);
    alter(episode);
    change.value = json::to_json(episode);
    return change;
  }
};

TEST_F(MemoryReceiving, ValuesThatContradictTheChangeAreRefusedBeforeAnythingRuns) {
  const auto [episode, made] = remember_on_a("ключи у соседа");
  struct Case {
    const char* name;
    Change change;
    StoreError failure;
  };
  Change note = made;
  // The value is made unreadable as well. An unreadable value gives Corrupt in the last case
  // below, so Rejected here shows that the kind is checked first.
  note.entity.kind = store::sync::SyncEntityKind::Note;
  note.value = "not json";
  Change null_kept = made;
  null_kept.value = "null";
  Change deleted_with_episode = made;
  deleted_with_episode.deleted = true;
  const Case cases[] = {
      {"a note change, refused before its value is read", note, StoreError::Rejected},
      {"null beside deleted false", null_kept, StoreError::Rejected},
      {"an episode beside deleted true", deleted_with_episode, StoreError::Rejected},
      {"another episode's identifier",
       with_episode(made, [](km::EpisodeProjection& e) { e.episode_id = Uuid::new_v4(); }),
       StoreError::Corrupt},
      {"occurred a millisecond after it was remembered",
       with_episode(made,
                    [](km::EpisodeProjection& e) {
                      // One millisecond past the remembered time: with 10 seconds and 5,000,000
                      // nanoseconds this is 10,000 + 5 + 1 = 10,006 ms. The smallest step at this
                      // precision pins the limit together with the equal-times change at the end
                      // of the test.
                      e.occurred_at = *Timestamp::from_unix_millis(
                          e.remembered_at.seconds() * 1000 + e.remembered_at.nanos() / 1'000'000 +
                          1);
                    }),
       StoreError::Corrupt},
      {"a value that does not read", [&] {
         Change c = made;
         c.value = R"({"episodeId":"x"})";
         return c;
       }(),
       StoreError::Corrupt},
  };
  // Counted before the refusals, so that equality afterwards shows that none of them left an
  // operation in b's journal.
  const std::int64_t rows = journal_rows(*b_);
  for (const Case& c : cases) {
    EXPECT_EQ(Memory(*b_).receive(c.change), std::unexpected(c.failure)) << c.name;
  }
  EXPECT_EQ(journal_rows(*b_), rows);
  EXPECT_EQ(on_b(episode), std::nullopt);

  // Occurring exactly when it was remembered is fine.
  const Change same_time = with_episode(
      made, [](km::EpisodeProjection& e) { e.occurred_at = e.remembered_at; });
  // This change has the same identifier as several refused above, so its success also shows that a
  // refusal does not mark a change as received.
  EXPECT_EQ(receive_change(*b_, same_time), ReceiptOutcome::Succeeded);
}

TEST_F(MemoryReceiving, HeadsDecideWhichEpisodeStays) {
  const auto [episode, first] = remember_on_a("ключи у соседа");
  // No heads here: the received episode, once, with the origin "sync".
  ASSERT_EQ(receive_change(*b_, first), ReceiptOutcome::Succeeded);
  EXPECT_EQ(on_b(episode), "ключи у соседа");
  const std::int64_t rows = journal_rows(*b_);
  // Delivering the same change again reports success but runs no operation, so the journal keeps
  // its length.
  EXPECT_EQ(receive_change(*b_, first), ReceiptOutcome::Succeeded);
  EXPECT_EQ(journal_rows(*b_), rows);

  // Heads equal to the bases: the received episode.
  const Change second = update_on_a(episode, "ключи в почтовом ящике");
  // The edit on `a` names the change it replaces. That base is b's only head at this point, so the
  // edit simply follows b's history.
  EXPECT_EQ(second.bases, std::vector<Uuid>{first.change_id});
  ASSERT_EQ(receive_change(*b_, second), ReceiptOutcome::Succeeded);
  EXPECT_EQ(on_b(episode), "ключи в почтовом ящике");

  // A change beside b's history: the local episode stays, and now two heads.
  const Change beside_one = beside(
      with_episode(second, [](km::EpisodeProjection& e) { e.content = text("ключи потеряны"); }),
      {first.change_id});
  // The change names `first`, while b has already moved on to `second`. Neither follows the other,
  // so both remain as heads and b keeps its own text.
  ASSERT_EQ(receive_change(*b_, beside_one), ReceiptOutcome::Succeeded);
  EXPECT_EQ(on_b(episode), "ключи в почтовом ящике");
  // A query of nothing but whitespace still recalls the episode, which lets the test read its
  // conflict mark without depending on any search words.
  auto recalled = Memory(*b_).recall(" \n");
  ASSERT_TRUE(recalled.has_value());
  ASSERT_EQ(recalled->size(), 1U);
  EXPECT_TRUE(recalled->front().conflicted);
  EXPECT_EQ(recalled->front().episode.episode_id, episode);

  // Heads [x, y] against bases [x]: with a local episode it is kept...
  const auto heads = *b_->sync_heads(first.entity);
  // The next change names just one head, so a second must exist for its bases to differ from b's
  // heads.
  ASSERT_EQ(heads.size(), 2U);
  const Change against_one = beside(
      with_episode(second, [](km::EpisodeProjection& e) { e.content = text("ключи у мамы"); }),
      {heads.front().change_id});
  ASSERT_EQ(receive_change(*b_, against_one), ReceiptOutcome::Succeeded);
  EXPECT_EQ(on_b(episode), "ключи в почтовом ящике");

  // ...and without one the received episode is imported.
  b_->with_connection([&](sql::Connection& db) {
    // Removes the episode's row alone, behind the store's back. The heads are left in place, which
    // gives the state needed here: a known history with no local episode.
    auto s = db.prepare("DELETE FROM memory_episodes WHERE episode_id = ?1");
    EXPECT_TRUE(s && s->bind(episode.to_string()) && s->step_done());
  });
  const auto now_heads = *b_->sync_heads(first.entity);
  // Naming one of at least two heads leaves another unnamed, so this change cannot pass as one
  // whose bases equal the heads.
  ASSERT_GE(now_heads.size(), 2U);
  const Change without_local = beside(
      with_episode(second, [](km::EpisodeProjection& e) { e.content = text("ключи у брата"); }),
      {now_heads.front().change_id});
  ASSERT_EQ(receive_change(*b_, without_local), ReceiptOutcome::Succeeded);
  EXPECT_EQ(on_b(episode), "ключи у брата");

  // Every operation in b's journal came from sync, including those that kept the local episode.
  EXPECT_EQ(unsynced_rows(*b_), 0);
}

TEST_F(MemoryReceiving, ADeletedHeadRemovesTheEpisode) {
  const auto [episode, first] = remember_on_a("ключи у соседа");
  ASSERT_EQ(receive_change(*b_, first), ReceiptOutcome::Succeeded);
  const Change deletion = sent(confirmed(
      *a_, Memory(*a_).submit(
               km::Intent{km::DeleteEpisodeIntent{.intent_id = Uuid::new_v4(), .episode_id = episode}},
               types::OperationOrigin::manual())));
  EXPECT_TRUE(deletion.deleted);
  // A deletion carries the JSON text "null" in place of an episode, the pairing that the refusal
  // cases above break in both directions.
  EXPECT_EQ(deletion.value, "null");
  ASSERT_EQ(receive_change(*b_, deletion), ReceiptOutcome::Succeeded);
  EXPECT_EQ(on_b(episode), std::nullopt);

  // A change that is no deletion, beside the deleted head, removes it too.
  ASSERT_EQ(receive_change(*b_, beside(first, {first.change_id})), ReceiptOutcome::Succeeded);
  // The delivered change names only `first`, so it stands beside the deletion; its readable
  // episode does not bring the memory back.
  EXPECT_EQ(on_b(episode), std::nullopt);
  EXPECT_EQ(unsynced_rows(*b_), 0);
}

TEST_F(MemoryReceiving, SubmitTakesOnlyEpisodeIntents) {
  const std::int64_t rows = journal_rows(*a_);
  // km::Intent can also hold note intents, so the compiler accepts this call and the refusal has
  // to come from submit at run time.
  const auto refused = Memory(*a_).submit(
      km::Intent{km::CreateNoteIntent{.intent_id = Uuid::new_v4(),
                                      .title = *km::NoteTitle::try_new("Покупки"),
                                      .body = text("хлеб")}},
      types::OperationOrigin::manual());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), entity_not_found());
  EXPECT_EQ(journal_rows(*a_), rows);

  // A remembered episode's time is cut to the millisecond.
  const auto [episode, made] = remember_on_a("ключи у соседа");
  EXPECT_EQ((*a_->memory_episode(episode))->episode.occurred_at, kOccurred.truncated_to_millis());
  // One episode, the one just remembered: the refused note added nothing to what Memory reads.
  EXPECT_EQ(Memory(*a_).read()->size(), 1U);
}

}  // namespace memory_sync_test
}  // namespace kova::local_domains
