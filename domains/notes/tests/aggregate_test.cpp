/*
 * Exercises KnowledgeNoteAggregate without a database: which prepared effects it refuses and with
 * which error, what an accepted change does to the note, and how received changes differ from
 * local ones. The effect builders and removed() share the identifier 0x70 and combine with the
 * helpers from values.h. Accepted changes are applied one after another to the same aggregate, so
 * each expected version must equal the version left by the step before.
 */
#include "kova/notes/aggregate.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "kova/notes/testing/values.h"

namespace kova::notes {
namespace aggregate_test {

using namespace kova::notes::testing;

// This is 2^53 - 1, the last version a note may reach; a note stored at it can no longer change.
constexpr std::uint64_t kLastSafe = 9'007'199'254'740'991ULL;

km::Effect create_effect() {
  return {km::CreateNoteEffect{id(0x70), title("Покупки"), text("хлеб")}};
}
// The body differs from the one in create_effect and note(), so a test can tell whether the
// update's text was taken over. The note argument is there to aim at a different identifier.
km::Effect update_effect(std::uint64_t expected, c::Uuid note = id(0x70)) {
  return {km::UpdateNoteEffect{note, expected, title("Покупки"), text("хлеб и сыр")}};
}
km::Effect delete_effect(std::uint64_t expected) {
  return {km::DeleteNoteEffect{id(0x70), expected}};
}

// A deletion sets updated_at and removed_at to the same instant, at(5) here, so later changes in
// these tests are observed at at(9).
km::NoteProjection removed(std::uint64_t version) {
  km::NoteProjection n = note(version, at(0), at(5));
  n.removed_at = at(5);
  return n;
}

// Each row is meant to break a single rule, with the remaining inputs valid, so that the expected
// error can come only from that rule.
TEST(KnowledgeNoteAggregate, RefusesAsTheRulesSay) {
  struct Case {
    const char* name;
    std::optional<km::NoteProjection> stored;
    c::PreparedEffect prepared;
    c::Timestamp observed;
    AggregateError expected;
  };
  // Starts from a consistent prepared effect and alters one field, leaving risk or capability in
  // disagreement with the effect it carries.
  c::PreparedEffect wrong_risk = prepared(create_effect());
  wrong_risk.risk = c::RiskClass::LocalIrreversible;
  c::PreparedEffect wrong_capability = prepared(update_effect(1));
  wrong_capability.capability = c::Capability::KnowledgeNoteDelete;
  // Where a note is removed, the expected version still matches the stored 2, so NotFound comes
  // from the removal and not from a stale version. Likewise the last safe version is expected
  // correctly, which leaves exhaustion as the reason. An observation at at(4) precedes the note's
  // last change at at(5).
  const Case cases[] = {
      {"create over a note", note(1, at(0), at(0)), prepared(create_effect()), at(9),
       AggregateError::AlreadyExists},
      {"create over a deleted note", removed(2), prepared(create_effect()), at(9),
       AggregateError::AlreadyExists},
      {"create with another risk", std::nullopt, wrong_risk, at(9), AggregateError::EffectMismatch},
      {"update recorded as a delete", note(1, at(0), at(0)), wrong_capability, at(9),
       AggregateError::EffectMismatch},
      {"update of nothing", std::nullopt, prepared(update_effect(1)), at(9),
       AggregateError::NotFound},
      {"update of another note", note(1, at(0), at(0)), prepared(update_effect(1, id(0x71))), at(9),
       AggregateError::NotFound},
      {"update of a deleted note", removed(2), prepared(update_effect(2)), at(9),
       AggregateError::NotFound},
      {"delete of a deleted note", removed(2), prepared(delete_effect(2)), at(9),
       AggregateError::NotFound},
      {"stale expected version", note(3, at(0), at(0)), prepared(update_effect(2)), at(9),
       AggregateError::VersionConflict},
      {"last safe version", note(kLastSafe, at(0), at(0)), prepared(update_effect(kLastSafe)),
       at(9), AggregateError::VersionExhausted},
      {"observed before the last change", note(1, at(0), at(5)), prepared(update_effect(1)), at(4),
       AggregateError::EffectMismatch},
      {"an episode effect", std::nullopt, prepared(km::Effect{km::DeleteEpisodeEffect{id(0x70)}}),
       at(9), AggregateError::EffectMismatch},
  };
  for (const Case& test : cases) {
    // A fresh aggregate per case keeps one row from influencing the next.
    KnowledgeNoteAggregate aggregate{test.stored};
    auto applied = aggregate.apply_prepared_effect(test.prepared, id(0xC1), test.observed);
    // Stops the test here on an unexpected success, because reading error() below requires a
    // failed result.
    ASSERT_FALSE(applied.has_value()) << test.name;
    EXPECT_EQ(applied.error(), test.expected) << test.name;
    EXPECT_EQ(aggregate.note(), test.stored) << test.name << ": a refusal changes nothing";
  }
}

// Follows one note through versions 1, 2 and 3. prepared() gives every step the same operation and
// effect identifiers, so only the evidence identifier and the time tell the steps apart.
TEST(KnowledgeNoteAggregate, CreatesUpdatesAndDeletes) {
  KnowledgeNoteAggregate aggregate;
  auto created = aggregate.apply_prepared_effect(prepared(create_effect()), id(0xC1), at(1));
  ASSERT_TRUE(created.has_value());
  // The first version takes its creation and update time from the observation, at(1), and not from
  // prepared_at, which is at(0).
  EXPECT_EQ(created->note, note(1, at(1), at(1)));
  // The evidence joins the identifier passed by the caller with the operation and effect
  // identifiers of the prepared effect.
  const auto& evidence = std::get<km::NoteCreatedEvidence>(created->evidence.v);
  EXPECT_EQ(evidence.evidence_id, id(0xC1));
  EXPECT_EQ(evidence.operation_id, id(0xA1));
  EXPECT_EQ(evidence.effect_id, id(0xE1));
  EXPECT_EQ(evidence.observed_at, at(1));

  // An update observed at the same instant as the last change is accepted.
  auto updated = aggregate.apply_prepared_effect(prepared(update_effect(1)), id(0xC2), at(1));
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(updated->evidence.v.index(), 1U);
  // Evidence of an update records the version it replaced, so 1 here while the note itself moves
  // on to 2.
  EXPECT_EQ(std::get<1>(updated->evidence.v).previous_version, 1U);
  EXPECT_EQ(updated->note.version, 2U);
  EXPECT_EQ(updated->note.body, text("хлеб и сыр"));
  EXPECT_EQ(updated->note.created_at, at(1));

  auto deleted = aggregate.apply_prepared_effect(prepared(delete_effect(2)), id(0xC3), at(7));
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(deleted->evidence.v.index(), 2U);
  EXPECT_EQ(deleted->note.version, 3U);
  EXPECT_EQ(deleted->note.body, text("хлеб и сыр")) << "a deletion keeps title and body";
  EXPECT_EQ(deleted->note.updated_at, at(7));
  EXPECT_EQ(deleted->note.removed_at, at(7));
  // The aggregate keeps the result it returned, which is why the steps above can build on one
  // another without reloading.
  EXPECT_EQ(aggregate.note(), deleted->note);
}

// A removed note changes only by a change received from a paired device:
// an update brings it back with the received text, a deletion removes it
// again with the text it keeps; a creation over it stays refused.
TEST(KnowledgeNoteAggregate, OnlyAReceivedChangeRestoresOrRemovesAgainARemovedNote) {
  // The removed note is at version 2, so the received update must expect 2 and produces version 3.
  // It clears removed_at but keeps the original created_at.
  KnowledgeNoteAggregate restoring{removed(2)};
  auto restored = restoring.apply_prepared_effect(prepared(update_effect(2)), id(0xC1), at(9),
                                                  ChangeSource::Sync);
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->evidence.v.index(), 1U);
  EXPECT_EQ(std::get<1>(restored->evidence.v).previous_version, 2U);
  EXPECT_EQ(restored->note.version, 3U);
  EXPECT_EQ(restored->note.body, text("хлеб и сыр"));
  EXPECT_EQ(restored->note.created_at, at(0));
  EXPECT_EQ(restored->note.updated_at, at(9));
  EXPECT_EQ(restored->note.removed_at, std::nullopt);

  // Removing again is a real change: the version still rises to 3 and removed_at moves from at(5)
  // to at(9).
  KnowledgeNoteAggregate removing{removed(2)};
  auto again = removing.apply_prepared_effect(prepared(delete_effect(2)), id(0xC2), at(9),
                                              ChangeSource::Sync);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->evidence.v.index(), 2U);
  EXPECT_EQ(again->note.version, 3U);
  EXPECT_EQ(again->note.body, removed(2).body);
  EXPECT_EQ(again->note.removed_at, at(9));

  struct Case {
    const char* name;
    c::PreparedEffect prepared;
    ChangeSource source;
    AggregateError expected;
  };
  // The first two rows repeat the accepted effects with a local source, so the source alone turns
  // success into NotFound. The last two show that a received change still obeys the creation and
  // version rules.
  const Case cases[] = {
      {"an own update", prepared(update_effect(2)), ChangeSource::Local, AggregateError::NotFound},
      {"an own deletion", prepared(delete_effect(2)), ChangeSource::Local,
       AggregateError::NotFound},
      {"a received creation", prepared(create_effect()), ChangeSource::Sync,
       AggregateError::AlreadyExists},
      {"a received update of another version", prepared(update_effect(1)), ChangeSource::Sync,
       AggregateError::VersionConflict},
  };
  for (const Case& test : cases) {
    KnowledgeNoteAggregate aggregate{removed(2)};
    auto applied = aggregate.apply_prepared_effect(test.prepared, id(0xC3), at(9), test.source);
    ASSERT_FALSE(applied.has_value()) << test.name;
    EXPECT_EQ(applied.error(), test.expected) << test.name;
    EXPECT_EQ(aggregate.note(), removed(2)) << test.name;
  }
}

TEST(KnowledgeNoteAggregate, TheLastChangeableVersionStillChanges) {
  // The counterpart of the exhaustion case above: one below the limit is still accepted, and the
  // result lands exactly on kLastSafe.
  KnowledgeNoteAggregate aggregate{note(kLastSafe - 1, at(0), at(0))};
  auto updated =
      aggregate.apply_prepared_effect(prepared(update_effect(kLastSafe - 1)), id(0xC1), at(1));
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(updated->note.version, kLastSafe);
}

// Covers the five errors these tests expect from the aggregate. The flag is true only for
// VersionConflict; materialize returns the same code and flag when its conditional update finds no
// matching row.
TEST(AggregateError, BecomesTheOperationErrorCodes) {
  const std::pair<AggregateError, c::OperationError> cases[] = {
      {AggregateError::AlreadyExists, {c::OperationErrorCode::EntityAlreadyExists, false}},
      {AggregateError::NotFound, {c::OperationErrorCode::EntityNotFound, false}},
      {AggregateError::VersionConflict, {c::OperationErrorCode::VersionConflict, true}},
      {AggregateError::VersionExhausted, {c::OperationErrorCode::VersionExhausted, false}},
      {AggregateError::EffectMismatch, {c::OperationErrorCode::EffectMismatch, false}},
  };
  for (const auto& [error, expected] : cases) EXPECT_EQ(operation_error(error), expected);
}

}  // namespace aggregate_test
}  // namespace kova::notes
