/*
 * Carries a meeting request through three stages: an intent becomes a plan, the plan is checked,
 * and the plan is reduced to the effect that is to be carried out. The stages share no state and
 * meet only in the plan struct, so a caller runs them in that order and passes the plan along.
 * Session rules live in one helper used by both the planner and the validator. For consent the two
 * differ: the sequence number is tested by the validator alone.
 */
#include "kova/meetings/meetings.h"

#include <utility>

#include "kova/people/people.h"

namespace kova::meetings {
namespace {

namespace c = kova::contracts;
using types::CoreError;

// Both planners refuse through this one value, so a new condition added to either of them stays
// indistinguishable from the rest.
std::unexpected<CoreError> refused() {
  return std::unexpected(CoreError::plan_invariant());
}

using core::plannable;

// Shared by plan_prepare and valid_prepare_plan, so a plan made here also meets the validator's
// session rules. The comparison of times is strict: a meeting that starts and ends at the same
// instant is refused.
bool valid_session(const c::MeetingSessionId& session_id, const cm::PersonIdList& participants,
                   c::Timestamp start, c::Timestamp end) {
  return !session_id.uuid().is_nil() && people::valid_people(participants.ids()) && start < end;
}

}  // namespace

namespace planning {

std::expected<cm::PrepareMeetingSessionPlan, CoreError> plan_prepare(
    cm::PrepareMeetingSessionIntent intent, const c::MeetingSessionId& new_session_id,
    const core::PlanningContext& context) {
  // All checks run before anything is moved out of `intent`, since the participants are read here
  // and handed over below.
  if (!plannable(intent.intent_id, context) ||
      !valid_session(new_session_id, intent.participant_person_ids, intent.scheduled_start,
                     intent.scheduled_end)) {
    return refused();
  }
  // `intent` is the function's own copy, so its title and participant list can be moved into the
  // plan. Its other members are copied and stay readable whatever the order of the initializers.
  return cm::PrepareMeetingSessionPlan{
      .operation_id = context.operation_id,
      .plan_id = context.plan_id,
      .intent_id = intent.intent_id,
      .capability = c::Capability::MeetingSessionPrepare,
      .session_id = new_session_id,
      .title = std::move(intent.title),
      .participant_person_ids = std::move(intent.participant_person_ids),
      .scheduled_start = intent.scheduled_start,
      .scheduled_end = intent.scheduled_end,
      .project_id = intent.project_id,
      .risk = c::RiskClass::LocalReversible,
      .confirmation = c::ConfirmationRequirement::NotRequired,
      .planned_at = context.planned_at};
}

std::expected<cm::AttestMeetingConsentPlan, CoreError> plan_attest(
    const cm::AttestMeetingConsentIntent& intent, const c::ConsentAttestationId& new_attestation_id,
    const core::PlanningContext& context) {
  // The expected sequence is not tested here. An intent with sequence 0 and otherwise good ids
  // yields a plan, which valid_attest_plan then rejects, so a returned plan still has to be
  // validated.
  if (!plannable(intent.intent_id, context) || new_attestation_id.uuid().is_nil() ||
      intent.session_id.uuid().is_nil() || intent.participant_person_id.uuid().is_nil()) {
    return refused();
  }
  return cm::AttestMeetingConsentPlan{.operation_id = context.operation_id,
                                      .plan_id = context.plan_id,
                                      .intent_id = intent.intent_id,
                                      .capability = c::Capability::MeetingConsentAttest,
                                      .attestation_id = new_attestation_id,
                                      .session_id = intent.session_id,
                                      .participant_person_id = intent.participant_person_id,
                                      .scope = intent.scope,
                                      .decision = intent.decision,
                                      .expected_sequence = intent.expected_sequence,
                                      .risk = c::RiskClass::LocalIrreversible,
                                      .confirmation = c::ConfirmationRequirement::Required,
                                      .planned_at = context.planned_at};
}

}  // namespace planning

namespace validation {

// A true result speaks for the session id, participants and times. The operation, plan and intent
// ids, the risk and the confirmation are not looked at again.
bool valid_prepare_plan(const cm::PrepareMeetingSessionPlan& plan) {
  return valid_session(plan.session_id, plan.participant_person_ids, plan.scheduled_start,
                       plan.scheduled_end);
}

bool valid_attest_plan(const cm::AttestMeetingConsentPlan& plan) {
  // Sequences start at 1 here: 0 is rejected and 1 is the lowest value accepted.
  return !plan.attestation_id.uuid().is_nil() && !plan.session_id.uuid().is_nil() &&
         !plan.participant_person_id.uuid().is_nil() && plan.expected_sequence >= 1;
}

}  // namespace validation

namespace effects {

// Nothing is checked at this point, so the plan should have passed valid_prepare_plan first. The
// values are copied and the plan stays usable; its capability, risk, confirmation and planning
// time are left behind.
cm::PrepareMeetingSessionEffect prepare_effect(const cm::PrepareMeetingSessionPlan& plan) {
  return cm::PrepareMeetingSessionEffect{.session_id = plan.session_id,
                                         .title = plan.title,
                                         .participant_person_ids = plan.participant_person_ids,
                                         .scheduled_start = plan.scheduled_start,
                                         .scheduled_end = plan.scheduled_end,
                                         .project_id = plan.project_id};
}

// Like prepare_effect, this copies without checking, so a sequence of 0 would pass straight into
// the effect unless valid_attest_plan was asked before.
cm::AttestMeetingConsentEffect attest_effect(const cm::AttestMeetingConsentPlan& plan) {
  return cm::AttestMeetingConsentEffect{.attestation_id = plan.attestation_id,
                                        .session_id = plan.session_id,
                                        .participant_person_id = plan.participant_person_id,
                                        .scope = plan.scope,
                                        .decision = plan.decision,
                                        .expected_sequence = plan.expected_sequence};
}

}  // namespace effects

}  // namespace kova::meetings
