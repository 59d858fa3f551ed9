/*
 * Exercises the communications facade on two paired stores: mail is composed on `a`, and the
 * changes that leaves pending are handed to `b` by receive_change. Composing may stop to await a
 * confirmation, in which case the test passes the returned draft back together with a decision.
 * Identifiers are derived from the draft or intent, so the tests can compute the expected ones
 * beforehand. Journal row counts taken before and after a call show whether a refusal or a repeat
 * wrote anything.
 */
#include "kova/local_domains/communications.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kova/contracts/communications_meetings.h"
#include "kova/mail/composer.h"
#include "receiving_fixture.h"

namespace kova::local_domains {
namespace communications_test {

namespace cm = contracts::communications_meetings;
using contracts::ReceiptOutcome;
using contracts::Uuid;
using receiving_fixture::confirmed;
using receiving_fixture::journal_rows;
using receiving_fixture::unsynced_rows;
using sql::StoreError;
using store::sync::Change;
using store::sync::SyncEntityKind;

// Each call takes a new draft identifier, so two letters to the same name are two separate drafts.
// Field identifiers derive from the draft's own, which is why the draft must exist before it is
// filled.
mail::composer::Draft letter(const char* to) {
  mail::composer::Draft draft(Uuid::new_v4());
  draft.fill(mail::composer::field_id(draft.id(), "recipient"), to);
  draft.fill(mail::composer::field_id(draft.id(), "subject"), "Встреча");
  draft.fill(mail::composer::field_id(draft.id(), "body"), "Привет! Увидимся в пятницу?");
  return draft;
}

// The decision on the operation `ran` waits for.
contracts::ConfirmationIntent decision(const engine::EngineResult<engine::OperationOutcome>& ran,
                                       bool confirm) {
  // std::get throws unless the operation is waiting, so callers assert awaits() on the same result
  // first.
  const auto& asked = std::get<engine::AwaitingConfirmationOutcome>(ran->v).confirmation.descriptor;
  if (confirm) return {contracts::ConfirmIntent{asked.confirmation_id, asked.operation_id}};
  return {contracts::CancelIntent{asked.confirmation_id, asked.operation_id}};
}

bool awaits(const engine::EngineResult<engine::OperationOutcome>& ran) {
  return ran && std::holds_alternative<engine::AwaitingConfirmationOutcome>(ran->v);
}

class CommunicationsTest : public receiving_fixture::TwoDevices {
 protected:
  // Creates a person on `a`, confirmed; its identifier.
  contracts::PersonId person_on_a(const char* name) {
    // The intent's identifier is kept because the new person's is derived from it, as the
    // version-5 UUID of "person".
    const Uuid intent = Uuid::new_v4();
    const auto ran = confirmed(
        *a_, Communications(*a_).submit(
                 cm::Intent{cm::CreatePersonRecordIntent{
                     .intent_id = intent, .display_name = *cm::DisplayName::try_new(name)}},
                 types::OperationOrigin::manual()));
    // GoogleTest's ASSERT macros need a void function; this one returns a value, so it uses
    // EXPECT.
    EXPECT_EQ(ended_outcome(ran), ReceiptOutcome::Succeeded);
    return contracts::PersonId(Uuid::new_v5(intent, "person"));
  }

  std::vector<std::string> names_on_a() {
    std::vector<std::string> names;
    const auto people = Communications(*a_).people();
    EXPECT_TRUE(people.has_value());
    for (const auto& person : *people) names.push_back(person.display_name.str());
    return names;
  }

  std::size_t drafts_on(store::SqliteStore& store) {
    const auto drafts = Communications(store).drafts();
    EXPECT_TRUE(drafts.has_value());
    return drafts ? drafts->size() : 0;
  }

  // The oldest change `a` has for `b` of the kind.
  Change pending_of(SyncEntityKind kind) {
    const auto pending = a_->sync_pending(b_id_);
    EXPECT_TRUE(pending.has_value());
    for (const Change& change : *pending) {
      if (change.entity.kind == kind) return change;
    }
    // The failure is recorded without stopping the test, and the empty change only satisfies the
    // return type.
    ADD_FAILURE() << "nothing pending of that kind";
    return Change{};
  }
};

TEST_F(CommunicationsTest, ComposingCreatesTheRecipientOnlyOnTheUsersWord) {
  // Nobody of that name: the person's creation waits for the user.
  Communications comms(*a_);
  auto asked = comms.compose(letter("Анна"), std::nullopt);
  ASSERT_TRUE(awaits(asked.result));
  // The recipient's identifier is known before the person exists: the draft's identifier gives
  // that of the creating intent, and that gives the person's, the same last step as in
  // person_on_a.
  EXPECT_EQ(
      asked.draft.recipient_person(),
      contracts::PersonId(Uuid::new_v5(Uuid::new_v5(asked.draft.id(), "recipient"), "person")));
  EXPECT_TRUE(names_on_a().empty());
  const auto decided = decision(asked.result, true);
  // The same draft goes back with the decision, so the identifiers derived from it still match the
  // operation that was asked about.
  auto saved = comms.compose(std::move(asked.draft), decided);
  EXPECT_EQ(ended_outcome(saved.result), ReceiptOutcome::Succeeded);
  EXPECT_EQ(names_on_a(), std::vector<std::string>{"Анна"});
  const auto drafts = comms.drafts();
  ASSERT_EQ(drafts->size(), 1U);
  EXPECT_EQ(drafts->front().recipient_names, std::vector<std::string>{"Анна"});
  EXPECT_EQ(drafts->front().draft_id.uuid(), Uuid::new_v5(saved.draft.id(), "draft"));

  // A cancel creates neither the person nor the draft.
  auto other = comms.compose(letter("Борис"), std::nullopt);
  ASSERT_TRUE(awaits(other.result));
  const auto cancel = decision(other.result, false);
  auto cancelled = comms.compose(std::move(other.draft), cancel);
  // An operation without an outcome would pass here too; the two checks below establish that
  // nothing was created.
  EXPECT_NE(ended_outcome(cancelled.result), ReceiptOutcome::Succeeded);
  EXPECT_EQ(names_on_a(), std::vector<std::string>{"Анна"});
  EXPECT_EQ(drafts_on(*a_), 1U);

  // One person of that name: the draft at once.
  auto direct = comms.compose(letter(" Анна "), std::nullopt);
  EXPECT_EQ(ended_outcome(direct.result), ReceiptOutcome::Succeeded);
  EXPECT_EQ(drafts_on(*a_), 2U);

  // Two people of that name: nobody to address.
  person_on_a("Анна");
  // Counted after the second person is created, so that only rows written by the two refused
  // letters could change it.
  const std::int64_t rows = journal_rows(*a_);
  auto ambiguous = comms.compose(letter("Анна"), std::nullopt);
  EXPECT_EQ(ambiguous.result, std::unexpected(entity_not_found()));
  auto invalid = comms.compose(letter(""), std::nullopt);
  EXPECT_EQ(invalid.result, std::unexpected(entity_not_found()));
  EXPECT_EQ(journal_rows(*a_), rows);
}

TEST_F(CommunicationsTest, ADraftWaitsForItsPeopleAndIsImportedOnce) {
  const contracts::PersonId anna = person_on_a("Анна");
  auto draft = letter("Анна");
  ASSERT_EQ(ended_outcome(Communications(*a_).compose(std::move(draft), std::nullopt).result),
            ReceiptOutcome::Succeeded);
  const Change person = pending_of(SyncEntityKind::Person);
  const Change mail = pending_of(SyncEntityKind::MailDraft);
  EXPECT_EQ(person.entity.id, anna.uuid());

  const std::int64_t before = journal_rows(*b_);
  // The draft arrives before the person it is addressed to, and `b` does not hold that person yet.
  EXPECT_EQ(receive_change(*b_, mail), std::unexpected(StoreError::Rejected));
  Change renamed = person;
  // Only the entity's identifier changes; the value is still the one written for the original
  // person, and the two no longer agree.
  renamed.entity.id = Uuid::new_v4();
  EXPECT_EQ(receive_change(*b_, renamed), std::unexpected(StoreError::Corrupt));
  Change task = person;
  task.entity.kind = SyncEntityKind::Task;
  // Called on the facade directly, because receive_change would route a task to Tasks and never
  // reach this check.
  EXPECT_EQ(Communications(*b_).receive(task), std::unexpected(StoreError::Rejected));
  // The kind is refused before the store is asked to admit anything.
  task.bases = {Uuid::new_v4()};
  EXPECT_EQ(Communications(*b_).receive(task), std::unexpected(StoreError::Rejected));
  EXPECT_EQ(journal_rows(*b_), before);

  ASSERT_EQ(receive_change(*b_, person), ReceiptOutcome::Succeeded);
  ASSERT_EQ(receive_change(*b_, mail), ReceiptOutcome::Succeeded);
  const std::int64_t rows = journal_rows(*b_);
  // The second receipt of the same change reports the first one's outcome and adds no journal row.
  EXPECT_EQ(receive_change(*b_, mail), ReceiptOutcome::Succeeded);
  EXPECT_EQ(journal_rows(*b_), rows);
  EXPECT_EQ(drafts_on(*b_), 1U);
  EXPECT_EQ(unsynced_rows(*b_), 0);

  // A deletion beside the draft's head hides it; a later edit that joins
  // the two heads shows it again, and a deletion after that hides it.
  Change deletion = beside(mail, {});
  deletion.deleted = true;
  ASSERT_EQ(receive_change(*b_, deletion), ReceiptOutcome::Succeeded);
  EXPECT_EQ(b_->sync_heads(mail.entity)->size(), 2U);
  EXPECT_EQ(drafts_on(*b_), 0U);
  const auto heads = b_->sync_heads(mail.entity);
  ASSERT_TRUE(heads.has_value());
  Change joined = beside(mail, {});
  // Naming both heads as bases makes this edit the successor of each, which ends the split.
  for (const Change& head : *heads) joined.bases.push_back(head.change_id);
  ASSERT_EQ(receive_change(*b_, joined), ReceiptOutcome::Succeeded);
  EXPECT_EQ(drafts_on(*b_), 1U);
  // Based on the joined edit alone, the deletion follows the whole history instead of standing
  // beside it.
  Change removed = beside(mail, {joined.change_id});
  removed.deleted = true;
  ASSERT_EQ(receive_change(*b_, removed), ReceiptOutcome::Succeeded);
  EXPECT_EQ(drafts_on(*b_), 0U);
}

TEST_F(CommunicationsTest, AStoredPersonThatDoesNotReadIsCorruptInTheStoresVocabulary) {
  person_on_a("Анна");
  ASSERT_TRUE(a_->with_connection([](sql::Connection& db) {
    // '{}' is still valid JSON but has none of a person's fields, so it is reading the projection
    // that fails, not parsing the text.
    return db.execute_batch("UPDATE person_records SET projection_json = '{}'").has_value();
  }));
  // The type is spelled out so that the test compiles only if people() gives its errors as
  // StoreError.
  const std::expected<std::vector<cm::PersonRecordProjection>, StoreError> people =
      Communications(*a_).people();
  ASSERT_FALSE(people.has_value());
  EXPECT_EQ(people.error(), StoreError::Corrupt);
}

TEST_F(CommunicationsTest, MeetingIntentsAreNotTheFacadesToRun) {
  const std::int64_t rows = journal_rows(*a_);
  const auto anna = person_on_a("Анна");
  const std::int64_t with_anna = journal_rows(*a_);
  // Shows that the count does move when an operation runs, which gives the equality at the end its
  // meaning.
  EXPECT_GT(with_anna, rows);
  const auto start = *contracts::Timestamp::from_parts(1772877600, 0);
  // The participant exists and the end is 3600 seconds after the start, so the refusal comes from
  // the kind of intent rather than from its contents.
  const auto refused = Communications(*a_).submit(
      cm::Intent{cm::PrepareMeetingSessionIntent{
          .intent_id = Uuid::new_v4(),
          .title = *cm::MeetingTitle::try_new("Планёрка"),
          .participant_person_ids = *cm::PersonIdList::try_new({anna}),
          .scheduled_start = start,
          .scheduled_end = *contracts::Timestamp::from_parts(1772877600 + 3600, 0),
          .project_id = std::nullopt}},
      types::OperationOrigin::manual());
  EXPECT_EQ(refused, std::unexpected(entity_not_found()));
  EXPECT_EQ(journal_rows(*a_), with_anna);
}

}  // namespace communications_test
}  // namespace kova::local_domains
