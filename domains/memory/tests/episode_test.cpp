/*
 * Checks the episode aggregate in memory, without a store: which prepared effects it refuses and
 * with which error, and how its state moves from nothing to remembered, updated and deleted. The
 * refusal cases each start from a new aggregate built by from_stored, while the success test
 * carries one aggregate through the whole sequence. The effect builders use the same identifier,
 * text and project as the shared episode value, so results can be compared with it directly.
 */
#include "kova/memory/episode.h"

#include <gtest/gtest.h>

#include <optional>

#include "memory_values.h"

namespace kova::memory {
namespace episode_test {

using namespace kova::memory::testing;

km::Effect remember(c::Timestamp occurred) {
  return {km::RememberEpisodeEffect{id(0x50), text("был в кино"), occurred, id(0x77)}};
}
// The default identifier is the one the shared episode value has; passing another gives an update
// aimed at an episode that is not stored.
km::Effect update(c::Uuid episode = id(0x50)) {
  return {km::UpdateEpisodeEffect{episode, std::nullopt, text("был в театре")}};
}
km::Effect remove() {
  return {km::DeleteEpisodeEffect{id(0x50)}};
}

// Besides the error, each case checks that the aggregate still holds what it was built from, so a
// refusal changes nothing.
TEST(EpisodeAggregate, RefusesAsTheRulesSay) {
  struct Case {
    const char* name;
    std::optional<km::EpisodeProjection> stored;
    c::PreparedEffect prepared;
    AggregateError expected;
  };
  c::PreparedEffect reversible_delete = prepared(remove());
  reversible_delete.risk = c::RiskClass::LocalReversible;
  // The risk is changed along with the capability, so the record's risk fits the capability it
  // claims while the effect is still an update.
  c::PreparedEffect other_capability = prepared(update());
  other_capability.capability = c::Capability::MemoryEpisodeRemember;
  other_capability.risk = c::risk(c::Capability::MemoryEpisodeRemember);
  // Some cases break two rules at once to fix the order of the checks. Remembering at at(100) over
  // a stored episode is also later than the observation at at(10), yet AlreadyExists wins.
  // Deleting nothing under the wrong risk gives EffectMismatch, so the catalogue is compared
  // before existence.
  const Case cases[] = {
      {"remember over a stored episode, even one from the future", episode(at(0), at(1)),
       prepared(remember(at(100))), AggregateError::AlreadyExists},
      {"remember after the observation", std::nullopt, prepared(remember(at(10, 1))),
       AggregateError::EffectMismatch},
      {"update of nothing", std::nullopt, prepared(update()), AggregateError::NotFound},
      {"update of another episode", episode(at(0), at(1)), prepared(update(id(0x51))),
       AggregateError::NotFound},
      {"delete of nothing", std::nullopt, prepared(remove()), AggregateError::NotFound},
      {"delete recorded as reversible, before existence", std::nullopt, reversible_delete,
       AggregateError::EffectMismatch},
      {"update recorded as remember", episode(at(0), at(1)), other_capability,
       AggregateError::EffectMismatch},
      {"an import", std::nullopt,
       prepared(km::Effect{km::ImportEpisodeEffect{id(0x50), std::nullopt, std::nullopt}}),
       AggregateError::EffectMismatch},
      {"a note effect", std::nullopt, prepared(km::Effect{km::DeleteNoteEffect{id(0x50), 1}}),
       AggregateError::EffectMismatch},
  };
  for (const Case& test : cases) {
    auto aggregate = EpisodeAggregate::from_stored(test.stored);
    ASSERT_TRUE(aggregate.has_value()) << test.name;
    auto applied = aggregate->apply_prepared_effect(test.prepared, id(0xC1), at(10));
    ASSERT_FALSE(applied.has_value()) << test.name;
    EXPECT_EQ(applied.error(), test.expected) << test.name;
    EXPECT_EQ(aggregate->episode(), test.stored) << test.name;
  }
  // Stored state is checked on the way in as well: an episode remembered at at(1) cannot have
  // occurred at at(2).
  EXPECT_EQ(EpisodeAggregate::from_stored(episode(at(2), at(1))).error(),
            AggregateError::EffectMismatch);
}

// Each step needs the state left by the one before, so the order of the calls is part of the test.
TEST(EpisodeAggregate, RemembersUpdatesAndDeletes) {
  EpisodeAggregate aggregate;
  // Remembered at the instant it happened.
  auto remembered = aggregate.apply_prepared_effect(prepared(remember(at(10))), id(0xC1), at(10));
  ASSERT_TRUE(remembered.has_value());
  const auto& evidence = std::get<km::EpisodeRememberedEvidence>(remembered->v);
  // An occurrence equal to the observation time is still accepted, and the observation time
  // becomes remembered_at.
  EXPECT_EQ(evidence.episode, episode(at(10), at(10)));
  EXPECT_EQ(evidence.operation_id, id(0xA1));
  EXPECT_EQ(evidence.effect_id, id(0xE1));
  EXPECT_EQ(evidence.evidence_id, id(0xC1));

  auto updated = aggregate.apply_prepared_effect(prepared(update()), id(0xC2), at(20));
  ASSERT_TRUE(updated.has_value());
  const auto& next = std::get<km::EpisodeUpdatedEvidence>(updated->v).episode;
  EXPECT_EQ(next.content, text("был в театре"));
  EXPECT_EQ(next.remembered_at, at(10)) << "an update keeps the times and the project";
  EXPECT_EQ(next.project_id, id(0x77));
  // The same content again is still an update.
  EXPECT_TRUE(aggregate.apply_prepared_effect(prepared(update()), id(0xC3), at(21)).has_value());

  auto deleted = aggregate.apply_prepared_effect(prepared(remove()), id(0xC4), at(30));
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(std::get<km::EpisodeDeletedEvidence>(deleted->v).episode_id, id(0x50));
  // A delete leaves the aggregate empty, the same state as before the first remember.
  EXPECT_FALSE(aggregate.episode().has_value());
}

}  // namespace episode_test
}  // namespace kova::memory
