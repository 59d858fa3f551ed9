/*
 * Checks the consent store against a real SQLite database held in memory: preparing sessions,
 * attesting consent, and the queries and chain check that read the rows back. The fixture loads
 * the schema, fills the journal and the people, and prepares two sessions through the store's own
 * function, so tests start from rows the store wrote. Helpers wrap each effect in an envelope and
 * draw fresh operation and attestation numbers from shared counters. Tests then compare refusals,
 * evidence and query results, and write rows by hand for states that ordinary calls would not
 * reach here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kova/contracts/envelope.h"
#include "kova/meeting_storage/meetings.h"
#include "kova/meeting_storage/schema.h"
#include "kova/sql/connection.h"
#include "kova/sql/statement.h"
#include "kova/testkit/text.h"

namespace kova::meeting_storage {
namespace consent_test {

namespace c = kova::contracts;
using Code = c::OperationErrorCode;
using Decision = cm::MeetingConsentDecision;
using Scope = cm::MeetingConsentScope;

// The same number can name things of different kinds: uuid(3) is a person and also the plan of
// each prepared effect.
c::Uuid uuid(std::uint8_t n) {
  return *c::Uuid::parse_canonical(testkit::numbered_uuid(n));
}
// The base is 2025-03-01T10:00:00Z, half an hour after the people were created, so at(20) is
// 10:00:20, the time spelled out in the hand-written attestation further down.
c::Timestamp at(std::int64_t seconds) {
  return *c::Timestamp::from_parts(1'740'823'200 + seconds, 0);
}
Refusal refused(Code code) {
  return Refusal(c::OperationError{code, false});
}

// Sessions 20 (people 1, 2, 3) and 21 (person 4), person 5 in none; the
// journal holds operations 100 to 199.
class Consent : public ::testing::Test {
 protected:
  // The order matters: the journal table exists before the schema is loaded, and the people before
  // the sessions, because preparing a session with an unknown person is refused.
  void SetUp() override {
    ASSERT_TRUE(
        db.execute_batch("PRAGMA foreign_keys = ON; CREATE TABLE operation_journal "
                         "(operation_id TEXT PRIMARY KEY NOT NULL);"));
    ASSERT_TRUE(db.execute_batch(kCommunicationsMeetingsSql));
    // These numbers are shared out. Prepared effects count up from 100, the people take 191 to
    // 195, and hand-written rows use 180 and 199. The longest test makes 72 effects and ends at
    // 171, so the ranges do not meet.
    for (int n = 100; n < 200; ++n) {
      run("INSERT INTO operation_journal VALUES ('" +
          testkit::numbered_uuid(static_cast<std::uint8_t>(n)) + "')");
    }
    for (std::uint8_t n = 1; n <= 5; ++n) {
      run("INSERT INTO person_records VALUES ('" + testkit::numbered_uuid(n) + "', '" +
          testkit::numbered_uuid(static_cast<std::uint8_t>(190 + n)) +
          "', '2025-03-01T09:30:00Z', '{\"personId\":\"" + testkit::numbered_uuid(n) +
          "\",\"displayName\":\"P\",\"createdAt\":\"2025-03-01T09:30:00Z\"}')");
    }
    ASSERT_TRUE(prepare(20, {1, 2, 3}).has_value());
    ASSERT_TRUE(prepare(21, {4}).has_value());
  }
  // ASSERT_TRUE needs a void function and returns from this helper only, so the caller goes on
  // after a failure. A fatal failure during SetUp still keeps the test body from running.
  void run(const std::string& sql) { ASSERT_TRUE(db.execute_batch(sql)) << sql; }

  // Each call uses up one operation number, even if the store then refuses the effect. The effect
  // number lies 50 lower: operation 100 carries effect 50. Risk and confirmation are looked up
  // from the capability, so the envelope agrees with whichever one the caller passes.
  c::PreparedEffect prepared(cm::Effect effect, c::Capability capability) {
    const std::uint8_t operation = next_operation++;
    return c::PreparedEffect{.effect_id = uuid(static_cast<std::uint8_t>(operation - 50)),
                             .operation_id = uuid(operation),
                             .plan_id = uuid(3),
                             .capability = capability,
                             .risk = c::risk(capability),
                             .confirmation = c::confirmation(capability),
                             .prepared_at = at(0),
                             .effect = c::Effect{std::move(effect)}};
  }
  // The envelope is dated at(0), but the store also receives now, and that later time is what ends
  // up in the session's prepared_at. Title and time slot are the same for each session, so
  // sessions differ only by number, people and now.
  std::expected<cm::MeetingSessionPreparedEvidence, Refusal> prepare(
      std::uint8_t session, std::vector<std::uint8_t> people, c::Timestamp now = at(10)) {
    std::vector<c::PersonId> ids;
    for (const std::uint8_t n : people) ids.emplace_back(uuid(n));
    const cm::PrepareMeetingSessionEffect effect{
        .session_id = c::MeetingSessionId(uuid(session)),
        .title = *cm::MeetingTitle::try_new("Планёрка"),
        .participant_person_ids = *cm::PersonIdList::try_new(std::move(ids)),
        .scheduled_start = at(3600),
        .scheduled_end = at(7200),
        .project_id = std::nullopt};
    return meeting_storage::prepare(
        db, prepared(cm::Effect{effect}, c::Capability::MeetingSessionPrepare), effect, uuid(99),
        now);
  }
  // The expected value is the sequence the new attestation is to get, not the last one stored: 1
  // opens the chain of a person and scope in a session. Refused calls spend an attestation number
  // too.
  std::expected<cm::MeetingConsentAttestedEvidence, Refusal> attest(std::uint8_t session,
                                                                    std::uint8_t person,
                                                                    Scope scope, Decision decision,
                                                                    std::uint64_t expected) {
    const cm::AttestMeetingConsentEffect effect{
        .attestation_id = c::ConsentAttestationId(uuid(next_attestation++)),
        .session_id = c::MeetingSessionId(uuid(session)),
        .participant_person_id = c::PersonId(uuid(person)),
        .scope = scope,
        .decision = decision,
        .expected_sequence = expected};
    return meeting_storage::attest(
        db, prepared(cm::Effect{effect}, c::Capability::MeetingConsentAttest), effect, uuid(98),
        at(20));
  }
  // Sends sequence 1 throughout, so it works only where none of these chains has begun. For three
  // people it writes nine attestations.
  void grant_all(std::uint8_t session, std::vector<std::uint8_t> people) {
    for (const std::uint8_t person : people) {
      for (const Scope scope : {Scope::AudioCapture, Scope::Transcription, Scope::AutomatedNotes}) {
        ASSERT_TRUE(attest(session, person, scope, Decision::Granted, 1).has_value());
      }
    }
  }
  bool granted(std::uint8_t session) {
    return *session_has_granted_consent(db, c::MeetingSessionId(uuid(session)));
  }

  // GoogleTest builds a new fixture object for each test, so the database starts empty, both
  // counters restart, and no test sees another's rows.
  sql::Connection db = *sql::Connection::open(":memory:");
  std::uint8_t next_operation = 100;
  std::uint8_t next_attestation = 30;
};

TEST_F(Consent, ChainsStartAtOneAndRevokeOnlyAGrant) {
  struct Step {
    const char* name;
    std::uint8_t person;
    Decision decision;
    std::uint64_t expected;
    std::optional<Code> refused;
  };
  // The steps run in order on one database and build on each other; refused ones leave the chain
  // where it was. After the first grant only sequence 2 fits, so both 1 and 3 are refused. Person
  // 2's revocation does carry the right sequence, so its refusal comes from the declined decision
  // before it.
  const Step steps[] = {
      {"revoked first", 1, Decision::Revoked, 1, Code::VersionConflict},
      {"granted first", 1, Decision::Granted, 1, std::nullopt},
      {"a second with sequence 1", 1, Decision::Declined, 1, Code::VersionConflict},
      {"a second with sequence 3", 1, Decision::Declined, 3, Code::VersionConflict},
      {"revoked after granted", 1, Decision::Revoked, 2, std::nullopt},
      {"granted after revoked", 1, Decision::Granted, 3, std::nullopt},
      {"declined first", 2, Decision::Declined, 1, std::nullopt},
      {"revoked after declined", 2, Decision::Revoked, 2, Code::VersionConflict},
      {"a person of another session", 4, Decision::Granted, 1, Code::EntityNotFound},
      {"a person of no session", 5, Decision::Granted, 1, Code::EntityNotFound},
  };
  for (const Step& step : steps) {
    const auto attested =
        attest(20, step.person, Scope::Transcription, step.decision, step.expected);
    if (step.refused) {
      EXPECT_EQ(attested.error(), refused(*step.refused)) << step.name;
    } else {
      ASSERT_TRUE(attested.has_value()) << step.name;
      EXPECT_EQ(attested->attestation.sequence, step.expected) << step.name;
      EXPECT_EQ(attested->attestation.attested_at, at(20));
    }
  }
  // The attestation identifier is taken once ("granted first" took 31).
  next_attestation = 31;
  // The refused first step had already used 30. Person 3 has no audio chain yet and sequence 1
  // fits, which leaves the repeated identifier as the only ground for refusal.
  EXPECT_EQ(attest(20, 3, Scope::AudioCapture, Decision::Granted, 1).error(),
            refused(Code::EntityAlreadyExists));

  const auto current = *current_consents(db, c::MeetingSessionId(uuid(20)));
  // One entry for each chain, not for each row: three rows were accepted for person 1 and one for
  // person 2, and person 3, with none, is absent.
  ASSERT_EQ(current.size(), 2u);
  for (const auto& consent : current) {
    const bool first = consent.participant_person_id == c::PersonId(uuid(1));
    EXPECT_EQ(consent.sequence, first ? 3u : 1u);
    EXPECT_EQ(consent.decision, first ? Decision::Granted : Decision::Declined);
  }
  EXPECT_TRUE(current_consents(db, c::MeetingSessionId(uuid(21)))->empty());
  EXPECT_TRUE(verify_consent_chains(db).has_value());

  // The rows cannot be changed, not even by hand.
  const auto changed =
      db.execute_batch("UPDATE meeting_consent_attestations SET decision = 'granted'");
  ASSERT_FALSE(changed.has_value());
  EXPECT_NE(changed.error().message.find("meeting consent attestations are immutable"),
            std::string::npos);
  EXPECT_FALSE(db.execute_batch("DELETE FROM meeting_consent_attestations").has_value());
}

// Session 20 needs nine grants, three people times three scopes. One revocation turns the answer
// to false and the next grant restores it, so the last row of a chain decides, not an earlier
// grant.
TEST_F(Consent, GrantedConsentNeedsEveryParticipantsCurrentGrantForEachScope) {
  EXPECT_FALSE(granted(20)) << "no attestations";
  grant_all(20, {1, 2, 3});
  EXPECT_TRUE(granted(20));
  EXPECT_FALSE(granted(22)) << "an unknown session";

  ASSERT_TRUE(attest(20, 2, Scope::AutomatedNotes, Decision::Revoked, 2).has_value());
  EXPECT_FALSE(granted(20)) << "a later revocation";
  ASSERT_TRUE(attest(20, 2, Scope::AutomatedNotes, Decision::Granted, 3).has_value());
  EXPECT_TRUE(granted(20));

  ASSERT_TRUE(attest(21, 4, Scope::AudioCapture, Decision::Granted, 1).has_value());
  ASSERT_TRUE(attest(21, 4, Scope::Transcription, Decision::Granted, 1).has_value());
  EXPECT_FALSE(granted(21)) << "one scope missing";

  // A session without participants (only a damaged store has one).
  run("PRAGMA foreign_keys = OFF; DELETE FROM meeting_consent_attestations WHERE 0; "
      "INSERT INTO meeting_sessions VALUES ('" +
      testkit::numbered_uuid(23) + "', '" + testkit::numbered_uuid(180) + "', 'x', '{}')");
  // Without participants no grant is missing either, so a check that only looked for gaps would
  // answer yes.
  EXPECT_FALSE(granted(23));
}

TEST_F(Consent, PreparationRefusesWhatItCannotStoreAndWritesTheParticipantsInOrder) {
  EXPECT_EQ(prepare(20, {1}).error(), refused(Code::EntityAlreadyExists));
  // Person 1 exists and 9 does not. One unknown person refuses the whole session, and the count of
  // three below shows that 24 left no session behind.
  EXPECT_EQ(prepare(24, {1, 9}).error(), refused(Code::EntityNotFound));
  // Sorting by id would change this order, so both the session read back and the ordinals 0, 1, 2
  // show whether the given order was kept.
  ASSERT_TRUE(prepare(25, {3, 1, 2}).has_value());
  const auto stored = *read_meeting_session(db, c::MeetingSessionId(uuid(25)));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(
      stored->session.participant_person_ids.ids(),
      (std::vector<c::PersonId>{c::PersonId(uuid(3)), c::PersonId(uuid(1)), c::PersonId(uuid(2))}));
  EXPECT_EQ(stored->session.prepared_at, at(10));
  auto ordinals = *db.prepare(
      "SELECT group_concat(person_id || ':' || ordinal) FROM (SELECT * "
      "FROM meeting_session_participants WHERE session_id = '" +
      testkit::numbered_uuid(25) + "' ORDER BY ordinal)");
  ASSERT_TRUE(ordinals.step_row());
  EXPECT_EQ(*ordinals.column_text(0), testkit::numbered_uuid(3) + ":0," +
                                          testkit::numbered_uuid(1) + ":1," +
                                          testkit::numbered_uuid(2) + ":2");
  // The newest session first, ties by the larger id.
  const auto recent = *recent_sessions(db);
  // All three were prepared at at(10), so the tie rule alone orders them: 25, 21, 20.
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].session_id, c::MeetingSessionId(uuid(25)));
  EXPECT_EQ(recent[1].session_id, c::MeetingSessionId(uuid(21)));
}

TEST_F(Consent, AChainAtItsLastSequenceIsExhausted) {
  // Only a chain as long as a safe integer allows gets here; its last row
  // is written by hand.
  run("INSERT INTO meeting_consent_attestations VALUES ('" + testkit::numbered_uuid(29) + "', '" +
      testkit::numbered_uuid(199) + "', '" + testkit::numbered_uuid(20) + "', '" +
      testkit::numbered_uuid(1) +
      "', 'transcription', 'granted', 9007199254740991, '2025-03-01T10:00:20+00:00', '{}')");
  // The stored sequence is 2 to the power of 53 minus 1. The expected 1 does not follow it either,
  // yet the answer is not VersionConflict: the end of the chain is reported ahead of a mismatch.
  EXPECT_EQ(attest(20, 1, Scope::Transcription, Decision::Declined, 1).error(),
            refused(Code::VersionExhausted));
  // The chain check refuses the gap the hand-written row left.
  EXPECT_EQ(verify_consent_chains(db).error(), StoreFailure::Invalid);
}

TEST_F(Consent, RecentSessionsAreTheSixtyFourNewestTiesByTheLargerId) {
  // Sessions 30 to 99, the odd ones prepared later.
  for (std::uint8_t n = 30; n < 100; ++n) {
    ASSERT_TRUE(prepare(n, {1}, at(n % 2 == 1 ? 30 : 20)).has_value());
  }
  const auto recent = *recent_sessions(db);
  // With the two older sessions from SetUp there are 72, so eight must drop out: those two and the
  // even numbers 30 to 40.
  ASSERT_EQ(recent.size(), kRecentSessions);
  std::vector<c::MeetingSessionId> expected;
  for (int n = 99; n >= 31; n -= 2) expected.emplace_back(uuid(static_cast<std::uint8_t>(n)));
  // The 35 odd sessions, 99 down to 31, leave 29 places, so this loop ends after adding 42.
  for (int n = 98; expected.size() < kRecentSessions; n -= 2) {
    expected.emplace_back(uuid(static_cast<std::uint8_t>(n)));
  }
  std::vector<c::MeetingSessionId> got;
  for (const auto& session : recent) got.push_back(session.session_id);
  EXPECT_EQ(got, expected);
}

}  // namespace consent_test
}  // namespace kova::meeting_storage
