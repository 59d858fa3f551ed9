/*
 * Checks the planning rules for meetings without a database: an intent, a new identifier and a
 * planning context go in, and a plan or a refusal comes out. An accepted plan then goes through
 * the separate validity check and is turned into an effect, which must carry the intent's values
 * over unchanged. The tests also fix the risk class and the confirmation that each kind of plan
 * carries.
 */
#include "kova/meetings/meetings.h"

#include <gtest/gtest.h>

#include <vector>

#include "kova/testkit/text.h"

namespace kova::meetings {
namespace meetings_test {

namespace c = kova::contracts;

// Zero gives the default, nil identifier, so a table row or a call can blank out a single
// identifier by passing 0.
c::Uuid uuid(std::uint8_t n) {
  return n == 0 ? c::Uuid{} : *c::Uuid::parse_canonical(testkit::numbered_uuid(n));
}
c::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *c::Timestamp::from_parts(1'740'823'200 + seconds, nanos);
}
// The defaults give a context the planner accepts, so a call names only the value it wants to
// spoil. The nanoseconds go into planned_at and nowhere else.
core::PlanningContext context(std::uint32_t nanos = 0, std::uint8_t operation = 1,
                              std::uint8_t plan = 2) {
  return core::PlanningContext{.domain = core::CommunicationsMeetingsContext{},
                               .operation_id = uuid(operation),
                               .plan_id = uuid(plan),
                               .planned_at = at(0, nanos)};
}
// The ids run downwards: people(100, 3) gives 102, 101, 100, and a count of 100 gives 199 down to
// 100, which still fits in a byte. A planner that sorted the participants would therefore fail the
// order check.
cm::PersonIdList people(std::uint8_t first, std::size_t count) {
  std::vector<c::PersonId> ids;
  for (std::size_t i = 0; i < count; ++i) {
    ids.emplace_back(uuid(static_cast<std::uint8_t>(first + count - 1 - i)));
  }
  return *cm::PersonIdList::try_new(std::move(ids));
}
cm::PrepareMeetingSessionIntent prepare(std::uint8_t intent, cm::PersonIdList participants,
                                        c::Timestamp start, c::Timestamp end) {
  return cm::PrepareMeetingSessionIntent{.intent_id = uuid(intent),
                                         .title = *cm::MeetingTitle::try_new("Планёрка"),
                                         .participant_person_ids = std::move(participants),
                                         .scheduled_start = start,
                                         .scheduled_end = end,
                                         .project_id = uuid(77)};
}

TEST(MeetingPlanning, PreparationChecksIdsTimeParticipantsAndSpan) {
  struct Case {
    const char* name;
    std::uint8_t intent, operation, plan, session;
    std::uint32_t nanos;
    std::size_t participants;
    std::int64_t end_nanos;  // after the start
    bool planned;
  };
  // Each refused row differs from an accepted one in a single value. A length of one nanosecond
  // passes and 0 fails, so the end must lie strictly after the start. A planning time of
  // 123,000,000 ns is whole milliseconds and passes; 123,400,000 ns is 123.4 ms and fails.
  const Case cases[] = {
      {"one participant", 5, 1, 2, 6, 0, 1, 3600'000'000'000, true},
      {"a hundred participants", 5, 1, 2, 6, 0, 100, 3600'000'000'000, true},
      {"one nanosecond long", 5, 1, 2, 6, 0, 3, 1, true},
      {"no length", 5, 1, 2, 6, 0, 3, 0, false},
      {"planned at .123", 5, 1, 2, 6, 123'000'000, 3, 1, true},
      {"planned at .1234", 5, 1, 2, 6, 123'400'000, 3, 1, false},
      {"nil intent", 0, 1, 2, 6, 0, 3, 1, false},
      {"nil operation", 5, 0, 2, 6, 0, 3, 1, false},
      {"nil plan", 5, 1, 0, 6, 0, 3, 1, false},
      {"nil session", 5, 1, 2, 0, 0, 3, 1, false},
  };
  for (const Case& k : cases) {
    const c::Timestamp start = at(600);
    // Splits the length into whole seconds and a remainder: 3,600,000,000,000 ns adds 3600 s and 0
    // ns, while 1 adds 0 s and 1 ns.
    const c::Timestamp end = at(600 + k.end_nanos / 1'000'000'000,
                                static_cast<std::uint32_t>(k.end_nanos % 1'000'000'000));
    const cm::PersonIdList participants = people(100, k.participants);
    const auto plan = planning::plan_prepare(prepare(5 * (k.intent != 0), participants, start, end),
                                             c::MeetingSessionId(uuid(k.session)),
                                             context(k.nanos, k.operation, k.plan));
    ASSERT_EQ(plan.has_value(), k.planned) << k.name;
    if (!plan) continue;
    EXPECT_EQ(plan->capability, c::Capability::MeetingSessionPrepare);
    EXPECT_EQ(plan->risk, c::RiskClass::LocalReversible);
    EXPECT_EQ(plan->confirmation, c::ConfirmationRequirement::NotRequired);
    EXPECT_EQ(plan->participant_person_ids, participants) << "the intent's order";
    EXPECT_TRUE(validation::valid_prepare_plan(*plan));
    const cm::PrepareMeetingSessionEffect effect = effects::prepare_effect(*plan);
    EXPECT_EQ(effect, (cm::PrepareMeetingSessionEffect{.session_id = plan->session_id,
                                                       .title = plan->title,
                                                       .participant_person_ids = participants,
                                                       .scheduled_start = start,
                                                       .scheduled_end = end,
                                                       .project_id = uuid(77)}));
    // Tries the validity check on a plan the planner did not make. With the times swapped even the
    // one-nanosecond meeting is refused, so the check does not rely on the planner having compared
    // them.
    cm::PrepareMeetingSessionPlan reversed = *plan;
    std::swap(reversed.scheduled_start, reversed.scheduled_end);
    EXPECT_FALSE(validation::valid_prepare_plan(reversed));
  }
}

TEST(MeetingPlanning, AttestationCopiesTheIntentAndLeavesTheSequenceToThePolicy) {
  const auto intent = [](std::uint8_t session, std::uint8_t participant, std::uint64_t sequence) {
    return cm::AttestMeetingConsentIntent{.intent_id = uuid(5),
                                          .session_id = c::MeetingSessionId(uuid(session)),
                                          .participant_person_id = c::PersonId(uuid(participant)),
                                          .scope = cm::MeetingConsentScope::Transcription,
                                          .decision = cm::MeetingConsentDecision::Revoked,
                                          .expected_sequence = sequence};
  };
  const c::ConsentAttestationId attestation(uuid(9));
  // Each of these four calls spoils one thing: the session, the participant, the attestation
  // identifier, and last a planning time that is not whole milliseconds.
  EXPECT_FALSE(planning::plan_attest(intent(0, 8, 1), attestation, context()).has_value());
  EXPECT_FALSE(planning::plan_attest(intent(7, 0, 1), attestation, context()).has_value());
  EXPECT_FALSE(planning::plan_attest(intent(7, 8, 1), c::ConsentAttestationId{}, context()));
  EXPECT_FALSE(planning::plan_attest(intent(7, 8, 1), attestation, context(123'400'000)));

  const auto plan = planning::plan_attest(intent(7, 8, 3), attestation, context());
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->capability, c::Capability::MeetingConsentAttest);
  EXPECT_EQ(plan->risk, c::RiskClass::LocalIrreversible);
  // Unlike a preparation, an attestation is irreversible and needs confirmation. This fits the
  // storage rule that attestation rows can be neither updated nor deleted.
  EXPECT_EQ(plan->confirmation, c::ConfirmationRequirement::Required);
  EXPECT_TRUE(validation::valid_attest_plan(*plan));
  EXPECT_EQ(effects::attest_effect(*plan),
            (cm::AttestMeetingConsentEffect{.attestation_id = attestation,
                                            .session_id = c::MeetingSessionId(uuid(7)),
                                            .participant_person_id = c::PersonId(uuid(8)),
                                            .scope = cm::MeetingConsentScope::Transcription,
                                            .decision = cm::MeetingConsentDecision::Revoked,
                                            .expected_sequence = 3}));

  // The planner accepts sequence 0 and only the validity check refuses it, as chains start at 1.
  // Having a plan is therefore no proof of a usable sequence; the check is needed as well.
  const auto zero = planning::plan_attest(intent(7, 8, 0), attestation, context());
  ASSERT_TRUE(zero.has_value());
  EXPECT_FALSE(validation::valid_attest_plan(*zero));
}

}  // namespace meetings_test
}  // namespace kova::meetings
