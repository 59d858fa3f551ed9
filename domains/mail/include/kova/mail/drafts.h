// Communication drafts: letters to people that the assistant prepares and
// saves, never sends. The planners of the two draft capabilities, the
// import of a draft received from a paired device, and the entry of the
// whole people, drafts and meetings domain (planning, policy, effects),
// which hands the person and meeting kinds to their own domains.
//
//   auto plan = mail::legacy_planning::plan(intent, context);     // CoreError on refusal
//   auto decision = mail::legacy_policy::evaluate_policy(*plan);  // allowed or denied
//   contracts::Effect effect = mail::legacy_effects::effect_for_plan(*plan);
//   auto prepared = mail::sync::prepare_import(entity, incoming, local, concurrent, intent_id);
//
// Every function is a pure computation over its arguments.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "kova/contracts/communications_meetings.h"
#include "kova/core/planning_context.h"
#include "kova/core/policy.h"
#include "kova/types/core_error.h"

namespace kova::contracts {
class Intent;
class Plan;
class Effect;
}  // namespace kova::contracts

namespace kova::mail {

namespace cm = contracts::communications_meetings;

// A stored draft: its projection and the operation that last wrote it.
struct StoredCommunicationDraft {
  cm::CommunicationDraftProjection projection;
  contracts::Uuid operation_id;
  friend bool operator==(const StoredCommunicationDraft&,
                         const StoredCommunicationDraft&) = default;
};

namespace model {

// The draft `draft_id` of `intent`: refused for a nil draft, intent,
// operation or plan id, a planning time with a part below the millisecond,
// or recipients that are not 1 to 100 distinct non-nil ids. Recipients keep
// the intent's order. Always "communication.draft.create",
// "localReversible", "notRequired".
[[nodiscard]] std::expected<cm::CreateCommunicationDraftPlan, types::CoreError> plan(
    cm::CreateCommunicationDraftIntent intent, const contracts::CommunicationDraftId& draft_id,
    const core::PlanningContext& context);

}  // namespace model

namespace import {

// The draft's id is not nil and its recipients are 1 to 100 distinct
// non-nil ids.
[[nodiscard]] bool valid_import(const cm::CommunicationDraftProjection& draft);

// The import of the intent's draft under its own id: refused when the draft
// is not `valid_import`, for a nil intent, operation or plan id, or a
// planning time with a part below the millisecond. Always
// "communication.draft.import", "localReversible", "notRequired".
[[nodiscard]] std::expected<cm::ImportCommunicationDraftPlan, types::CoreError> plan_import(
    cm::ImportCommunicationDraftIntent intent, const core::PlanningContext& context);

// The plan's expected operation and draft, copied.
[[nodiscard]] cm::ImportCommunicationDraftEffect import_effect(
    const cm::ImportCommunicationDraftPlan& plan);

// On a concurrent change the local draft wins when there is one; otherwise
// the incoming one.
[[nodiscard]] const cm::CommunicationDraftProjection& select_import(
    const cm::CommunicationDraftProjection* local, const cm::CommunicationDraftProjection& incoming,
    bool concurrent);

}  // namespace import

namespace sync {

// What a received draft becomes.
struct PreparedImport {
  cm::CommunicationDraftProjection draft;
  contracts::Uuid intent_id;
  std::optional<contracts::Uuid> expected_operation_id;
  // The chosen draft as compact JSON with its keys in byte order ("body",
  // "channel", "createdAt", "draftId", "recipientPersonIds", "subject").
  std::string text;
  friend bool operator==(const PreparedImport&, const PreparedImport&) = default;
};

// The import of `incoming`, a change of the draft entity `entity_id`: none
// when the draft is another entity or not `valid_import`. The expected
// operation is the local draft's whenever there is one.
[[nodiscard]] std::optional<PreparedImport> prepare_import(
    const contracts::Uuid& entity_id, const cm::CommunicationDraftProjection& incoming,
    const std::optional<StoredCommunicationDraft>& local, bool concurrent,
    const contracts::Uuid& intent_id);

// The intent that runs a prepared import.
[[nodiscard]] cm::ImportCommunicationDraftIntent import_intent(const PreparedImport& prepared);

}  // namespace sync

namespace legacy_planning {

// The plan of an intent of the people, drafts and meetings domain; the
// context's allocated id is of the intent's kind. Persons and meetings are
// planned by their own domains.
[[nodiscard]] std::expected<contracts::Plan, types::CoreError> plan(
    const contracts::Intent& intent, const core::PlanningContext& context);

}  // namespace legacy_planning

namespace legacy_policy {

// Allowed, with the plan's risk and confirmation, for a well-formed plan
// that carries its kind's capability and the catalogue's risk and
// confirmation of it; denied otherwise.
[[nodiscard]] core::PolicyEvaluation evaluate_policy(const contracts::Plan& plan);

}  // namespace legacy_policy

namespace legacy_effects {

// The effect the plan asks for, each kind by its own domain's builder.
[[nodiscard]] contracts::Effect effect_for_plan(const contracts::Plan& plan);

}  // namespace legacy_effects

}  // namespace kova::mail
