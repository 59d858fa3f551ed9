// Meetings and consent: how a meeting session is prepared and how one
// participant's decision on one kind of processing is recorded.
//
//   auto plan = meetings::planning::plan_prepare(std::move(intent), new_session_id, context);
//   if (!meetings::validation::valid_prepare_plan(*plan)) return denied();
//   cm::PrepareMeetingSessionEffect effect = meetings::effects::prepare_effect(*plan);
//
// Every function is a pure computation over its arguments. The planners
// refuse with the planning refusal and never say which condition failed.
#pragma once

#include <expected>

#include "kova/contracts/communications_meetings.h"
#include "kova/core/planning_context.h"
#include "kova/types/core_error.h"

namespace kova::meetings {

namespace cm = contracts::communications_meetings;

namespace planning {

// The session `new_session_id` of `intent`: refused for a nil intent,
// operation, plan or session id, a planning time with a part below the
// millisecond, a participant list that is not 1 to 100 distinct non-nil
// ids, or a start that is not before the end. Participants keep the
// intent's order. Always "meeting.session.prepare", "localReversible",
// "notRequired".
[[nodiscard]] std::expected<cm::PrepareMeetingSessionPlan, types::CoreError> plan_prepare(
    cm::PrepareMeetingSessionIntent intent, const contracts::MeetingSessionId& new_session_id,
    const core::PlanningContext& context);

// The attestation `new_attestation_id` of `intent`: refused for a nil
// intent, operation, plan, attestation, session or participant id, or a
// planning time with a part below the millisecond. The expected sequence
// is copied unread. Always "meeting.consent.attest", "localIrreversible",
// "required".
[[nodiscard]] std::expected<cm::AttestMeetingConsentPlan, types::CoreError> plan_attest(
    const cm::AttestMeetingConsentIntent& intent,
    const contracts::ConsentAttestationId& new_attestation_id,
    const core::PlanningContext& context);

}  // namespace planning

namespace validation {

// The session id is not nil, the participants are 1 to 100 distinct non-nil
// ids and the start is before the end.
[[nodiscard]] bool valid_prepare_plan(const cm::PrepareMeetingSessionPlan& plan);

// The attestation, session and participant ids are not nil and the
// expected sequence is at least 1.
[[nodiscard]] bool valid_attest_plan(const cm::AttestMeetingConsentPlan& plan);

}  // namespace validation

namespace effects {

// The plan's session, title, participants (in order), times and project.
[[nodiscard]] cm::PrepareMeetingSessionEffect prepare_effect(
    const cm::PrepareMeetingSessionPlan& plan);

// The plan's attestation, session, participant, scope, decision and
// expected sequence.
[[nodiscard]] cm::AttestMeetingConsentEffect attest_effect(
    const cm::AttestMeetingConsentPlan& plan);

}  // namespace effects

}  // namespace kova::meetings
