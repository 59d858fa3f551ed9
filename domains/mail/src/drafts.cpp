/*
 * Carries intents of the people, drafts and meetings family through three stages: an intent and
 * its context become a plan, the plan is judged, and the plan becomes an effect. The stages choose
 * by the alternative the family variant holds, in places by its bare position, so the order of
 * alternatives matters as much as their types. Draft plans are built here; person and meeting
 * plans come from their own domains. A draft received from another device enters through
 * prepare_import and import_intent, which yield an import intent for the planner. No state is kept
 * between calls.
 */
#include "kova/mail/drafts.h"

#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "kova/contracts/envelope.h"
#include "kova/json/writer.h"
#include "kova/meetings/meetings.h"
#include "kova/people/people.h"

namespace kova::mail {
namespace {

namespace c = kova::contracts;
using types::CoreError;

std::unexpected<CoreError> refused_plan() {
  return std::unexpected(CoreError::plan_invariant());
}

// Wraps a planner's result twice, first as the family's plan and then as the general one. A
// refusal passes through with its own error, so the caller sees the reason the kind's planner
// gave.
template <class Planned>
std::expected<c::Plan, CoreError> family_plan(std::expected<Planned, CoreError>&& planned) {
  if (!planned) return std::unexpected(planned.error());
  return c::Plan{cm::Plan{std::move(*planned)}};
}

// The plan's own checks by kind, past the common ones.
bool well_formed_kind(const cm::Plan& plan) {
  return std::visit(
      [](const auto& p) -> bool {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, cm::ImportCommunicationDraftPlan>) {
          return import::valid_import(p.draft);
        } else if constexpr (std::is_same_v<P, cm::ImportPersonRecordPlan>) {
          return !p.person.person_id.uuid().is_nil();
        } else if constexpr (std::is_same_v<P, cm::CreatePersonRecordPlan>) {
          return !p.person_id.uuid().is_nil();
        } else if constexpr (std::is_same_v<P, cm::CreateCommunicationDraftPlan>) {
          // The same recipient rule the planner applies is tested again here, because the policy
          // judges the plan as it arrives and does not rely on how it was built.
          return !p.draft_id.uuid().is_nil() && people::valid_people(p.recipient_person_ids.ids());
        } else if constexpr (std::is_same_v<P, cm::PrepareMeetingSessionPlan>) {
          return meetings::validation::valid_prepare_plan(p);
        } else {
          // This branch takes whatever the tests above leave, which is the consent attestation
          // plan. A new plan kind needs its own branch before it.
          return meetings::validation::valid_attest_plan(p);
        }
      },
      plan.v);
}

// The capability of each kind, in the kinds' order.
constexpr c::Capability kKindCapability[] = {
    c::Capability::CommunicationDraftImport, c::Capability::PersonRecordImport,
    c::Capability::PersonRecordCreate,       c::Capability::CommunicationDraftCreate,
    c::Capability::MeetingSessionPrepare,    c::Capability::MeetingConsentAttest,
};
// This catches a missing or surplus entry but not a wrong order. evaluate_policy looks entries up
// by variant position, so position 3 has to stay the draft creation for plans of that kind to be
// allowed.
static_assert(std::size(kKindCapability) == std::variant_size_v<decltype(cm::Plan::v)>);

}  // namespace

namespace model {

std::expected<cm::CreateCommunicationDraftPlan, CoreError> plan(
    cm::CreateCommunicationDraftIntent intent, const c::CommunicationDraftId& draft_id,
    const core::PlanningContext& context) {
  // The checks come before the intent's recipients, subject and body are moved into the plan. They
  // stand here as well as in legacy_planning::plan, so a direct caller gets the same refusals.
  if (draft_id.uuid().is_nil() || !core::plannable(intent.intent_id, context) ||
      !people::valid_people(intent.recipient_person_ids.ids())) {
    return refused_plan();
  }
  return cm::CreateCommunicationDraftPlan{
      .operation_id = context.operation_id,
      .plan_id = context.plan_id,
      .intent_id = intent.intent_id,
      .capability = c::Capability::CommunicationDraftCreate,
      .draft_id = draft_id,
      .channel = intent.channel,
      .recipient_person_ids = std::move(intent.recipient_person_ids),
      .subject = std::move(intent.subject),
      .body = std::move(intent.body),
      .risk = c::RiskClass::LocalReversible,
      .confirmation = c::ConfirmationRequirement::NotRequired,
      .planned_at = context.planned_at};
}

}  // namespace model

namespace import {

// One rule serves three points: prepare_import drops a draft that fails it, plan_import refuses
// it, and the policy denies a plan that carries it.
bool valid_import(const cm::CommunicationDraftProjection& draft) {
  return !draft.draft_id.uuid().is_nil() && people::valid_people(draft.recipient_person_ids.ids());
}

std::expected<cm::ImportCommunicationDraftPlan, CoreError> plan_import(
    cm::ImportCommunicationDraftIntent intent, const core::PlanningContext& context) {
  if (!valid_import(intent.draft) || !core::plannable(intent.intent_id, context)) {
    return refused_plan();
  }
  // The draft goes in whole, with its own id and creation time; planned_at records the planning on
  // this device separately. The expected operation is passed on unchanged, including when there is
  // none.
  return cm::ImportCommunicationDraftPlan{.operation_id = context.operation_id,
                                          .plan_id = context.plan_id,
                                          .intent_id = intent.intent_id,
                                          .capability = c::Capability::CommunicationDraftImport,
                                          .expected_operation_id = intent.expected_operation_id,
                                          .draft = std::move(intent.draft),
                                          .risk = c::RiskClass::LocalReversible,
                                          .confirmation = c::ConfirmationRequirement::NotRequired,
                                          .planned_at = context.planned_at};
}

cm::ImportCommunicationDraftEffect import_effect(const cm::ImportCommunicationDraftPlan& plan) {
  return cm::ImportCommunicationDraftEffect{.expected_operation_id = plan.expected_operation_id,
                                            .draft = plan.draft};
}

const cm::CommunicationDraftProjection& select_import(
    const cm::CommunicationDraftProjection* local, const cm::CommunicationDraftProjection& incoming,
    bool concurrent) {
  // The result refers to one of the arguments, so it must not outlive them. With concurrent true
  // and no local draft the incoming one is returned; with concurrent false it is returned even
  // when a local draft exists.
  return concurrent && local != nullptr ? *local : incoming;
}

}  // namespace import

namespace sync {

std::optional<PreparedImport> prepare_import(const c::Uuid& entity_id,
                                             const cm::CommunicationDraftProjection& incoming,
                                             const std::optional<StoredCommunicationDraft>& local,
                                             bool concurrent, const c::Uuid& intent_id) {
  // A draft whose own id differs from the entity it arrived under is dropped, so a change of one
  // entity cannot overwrite another draft.
  if (incoming.draft_id.uuid() != entity_id || !import::valid_import(incoming)) {
    return std::nullopt;
  }
  // This is a reference into local or incoming. The returned value copies the draft, so it stays
  // valid after both are gone.
  const cm::CommunicationDraftProjection& chosen =
      import::select_import(local ? &local->projection : nullptr, incoming, concurrent);
  std::string text;
  json::JsonWriter writer(text);
  // The keys are written by hand in byte order, "channel" before "createdAt" because "h" sorts
  // before "r". A new key belongs at its sorted place, not at the end.
  writer.begin_object();
  writer.key("body");
  writer.string(chosen.body.str());
  writer.key("channel");
  writer.string(cm::text(chosen.channel));
  writer.key("createdAt");
  writer.string(c::format_timestamp(chosen.created_at, c::TimestampForm::Automatic));
  writer.key("draftId");
  writer.string(chosen.draft_id.to_string());
  writer.key("recipientPersonIds");
  writer.begin_array();
  for (const c::PersonId& id : chosen.recipient_person_ids.ids()) writer.string(id.to_string());
  writer.end_array();
  writer.key("subject");
  writer.string(chosen.subject.str());
  writer.end_object();
  std::optional<c::Uuid> expected;
  // This does not depend on which draft was chosen: when the incoming one wins, the import still
  // names the local write it was prepared against.
  if (local) expected = local->operation_id;
  return PreparedImport{
      .draft = chosen, .intent_id = intent_id, .expected_operation_id = expected, .text = text};
}

cm::ImportCommunicationDraftIntent import_intent(const PreparedImport& prepared) {
  // The JSON text stays behind in the prepared value; the intent takes the draft itself.
  return cm::ImportCommunicationDraftIntent{.intent_id = prepared.intent_id,
                                            .expected_operation_id = prepared.expected_operation_id,
                                            .draft = prepared.draft};
}

}  // namespace sync

namespace legacy_planning {

std::expected<c::Plan, CoreError> plan(const c::Intent& intent,
                                       const core::PlanningContext& context) {
  const auto* family = intent.as<cm::Intent>();
  const auto* target = std::get_if<core::CommunicationsMeetingsContext>(&context.domain.v);
  // The null tests come first because the later ones read through both pointers. The tag must
  // equal the intent's position, so an id allocated for a person (2) is not accepted for a draft
  // (3).
  if (family == nullptr || target == nullptr || !core::plannable(family->intent_id(), context) ||
      target->tag != family->v.index()) {
    return refused_plan();
  }
  const c::Uuid& id = target->id;
  // The case numbers are positions in the intent variant. Reordering its alternatives means
  // reordering these cases, and kKindCapability follows the plan variant in the same way.
  switch (family->v.index()) {
    case 0:
      // Neither import uses the allocated id, so a nil one is no reason to refuse here, unlike in
      // the four cases below.
      return family_plan(import::plan_import(std::get<0>(family->v), context));
    case 1:
      return family_plan(people::import::plan_import(std::get<1>(family->v), context));
    case 2:
      if (id.is_nil()) return refused_plan();
      return family_plan(people::plan(std::get<2>(family->v), c::PersonId(id), context));
    case 3: {
      const auto& create = std::get<3>(family->v);
      if (id.is_nil() || !people::valid_people(create.recipient_person_ids.ids())) {
        return refused_plan();
      }
      return family_plan(model::plan(create, c::CommunicationDraftId(id), context));
    }
    case 4: {
      const auto& prepare = std::get<4>(family->v);
      // The comparison is strict: a meeting from 10:00 to 10:30 passes, one from 10:00 to 10:00 is
      // refused.
      if (id.is_nil() || !people::valid_people(prepare.participant_person_ids.ids()) ||
          !(prepare.scheduled_start < prepare.scheduled_end)) {
        return refused_plan();
      }
      return family_plan(
          meetings::planning::plan_prepare(prepare, c::MeetingSessionId(id), context));
    }
    // Position 5 is handled as the default so that the switch returns on each path. A seventh
    // alternative would also land here, and std::get<5> would throw for it.
    default: {
      const auto& attest = std::get<5>(family->v);
      if (id.is_nil() || attest.session_id.uuid().is_nil() ||
          attest.participant_person_id.uuid().is_nil()) {
        return refused_plan();
      }
      return family_plan(
          meetings::planning::plan_attest(attest, c::ConsentAttestationId(id), context));
    }
  }
}

}  // namespace legacy_planning

namespace legacy_policy {

core::PolicyEvaluation evaluate_policy(const c::Plan& plan) {
  const auto* family = plan.as<cm::Plan>();
  if (family == nullptr) return std::unexpected(CoreError::policy_denied());
  // One generic lambda reads these fields from whichever plan is held, so a plan type without one
  // of them does not compile.
  const auto common = std::visit(
      [](const auto& p) {
        return !p.operation_id.is_nil() && !p.plan_id.is_nil() && !p.intent_id.is_nil() &&
               p.planned_at.is_whole_millisecond();
      },
      family->v);
  const auto [capability, risk, confirmation] = std::visit(
      [](const auto& p) { return std::tuple(p.capability, p.risk, p.confirmation); }, family->v);
  // The expected capability comes from the plan's type, not from its own field. A draft creation
  // plan labelled with the import capability is therefore denied, even if its risk and
  // confirmation match.
  const c::Capability expected = kKindCapability[family->v.index()];
  if (!common || !well_formed_kind(*family) || capability != expected ||
      risk != c::risk(expected) || confirmation != c::confirmation(expected)) {
    return std::unexpected(CoreError::policy_denied());
  }
  // Both values have just been found equal to the catalogue's, so the decision cannot carry a
  // weaker risk or confirmation that the plan claimed for itself.
  return core::PolicyDecision{risk, confirmation};
}

}  // namespace legacy_policy

namespace legacy_effects {

c::Effect effect_for_plan(const c::Plan& plan) {
  // The plan has to belong to this family. evaluate_policy denies any other plan, so a plan it
  // allowed meets this condition.
  const auto& family = *plan.as<cm::Plan>();
  return c::Effect{std::visit(
      [](const auto& p) -> cm::Effect {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, cm::ImportCommunicationDraftPlan>) {
          return cm::Effect{import::import_effect(p)};
        } else if constexpr (std::is_same_v<P, cm::CreateCommunicationDraftPlan>) {
          // The effect holds only what is to be written. The operation, plan and intent ids and
          // the planning time stay in the plan, which is const here, so the fields are copied.
          return cm::Effect{
              cm::CreateCommunicationDraftEffect{.draft_id = p.draft_id,
                                                 .channel = p.channel,
                                                 .recipient_person_ids = p.recipient_person_ids,
                                                 .subject = p.subject,
                                                 .body = p.body}};
        } else if constexpr (std::is_same_v<P, cm::CreatePersonRecordPlan>) {
          return cm::Effect{cm::CreatePersonRecordEffect{.person_id = p.person_id,
                                                         .display_name = p.display_name}};
        } else if constexpr (std::is_same_v<P, cm::ImportPersonRecordPlan>) {
          return cm::Effect{cm::ImportPersonRecordEffect{
              .expected_operation_id = p.expected_operation_id, .person = p.person}};
        } else if constexpr (std::is_same_v<P, cm::PrepareMeetingSessionPlan>) {
          return cm::Effect{meetings::effects::prepare_effect(p)};
        } else {
          return cm::Effect{meetings::effects::attest_effect(p)};
        }
      },
      family.v)};
}

}  // namespace legacy_effects

}  // namespace kova::mail
