/*
 * Follows a draft through the steps that come before storage. An intent and a planning context
 * give a plan, the policy accepts or refuses that plan, and the plan is turned into the effect to
 * carry out. For a draft arriving by sync, prepare_import first chooses which version to keep and
 * which operation to expect, and import_intent turns that into an intent. The tests vary one input
 * at a time around a sound base case, so each refusal has a single cause.
 */
#include "kova/mail/drafts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kova/contracts/envelope.h"
#include "kova/contracts/json/communications_meetings.h"

namespace kova::mail {
namespace drafts_test {

namespace c = kova::contracts;

// Number 0 gives the nil UUID, which lets the helpers below build a missing id simply by being
// passed 0.
c::Uuid uuid(unsigned role, unsigned n) {
  if (n == 0) return c::Uuid{};
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", role, n);
  return *c::Uuid::parse_canonical(text);
}
c::PersonId person(unsigned n) {
  return c::PersonId(uuid(1, n));
}
// Numbers run from first up to but not including first + count, so people(1, 2) holds persons 1
// and 2.
cm::PersonIdList people(unsigned first, unsigned count) {
  std::vector<c::PersonId> ids;
  for (unsigned n = first; n < first + count; ++n) ids.push_back(person(n));
  return *cm::PersonIdList::try_new(std::move(ids));
}
// The base is 2025-03-01T12:00:00Z. Drafts are created at at(-60, 5'000'000), that is
// 11:59:00.005, the time that the expected JSON text further down contains.
c::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return *c::Timestamp::from_parts(1'740'830'400 + seconds, nanos);
}
// The context of kind `tag` with the allocated id `target`.
core::PlanningContext context(std::uint8_t tag, c::Uuid target, std::uint32_t nanos = 0,
                              unsigned operation = 1, unsigned plan = 2) {
  return core::PlanningContext{
      .domain = core::CommunicationsMeetingsContext{.tag = tag, .id = target},
      .operation_id = uuid(3, operation),
      .plan_id = uuid(3, plan),
      .planned_at = at(0, nanos)};
}
cm::CommunicationDraftProjection draft(unsigned id = 7, unsigned recipients = 2) {
  return cm::CommunicationDraftProjection{.draft_id = c::CommunicationDraftId(uuid(2, id)),
                                          .channel = cm::CommunicationChannel::Sms,
                                          .recipient_person_ids = people(1, recipients),
                                          .subject = *cm::DraftSubject::try_new("Тема"),
                                          .body = *cm::DraftBody::try_new("Текст письма"),
                                          .created_at = at(-60, 5'000'000)};
}
cm::CreateCommunicationDraftIntent create_intent(unsigned intent, unsigned recipients) {
  return cm::CreateCommunicationDraftIntent{.intent_id = uuid(4, intent),
                                            .channel = cm::CommunicationChannel::Email,
                                            .recipient_person_ids = people(1, recipients),
                                            .subject = *cm::DraftSubject::try_new(""),
                                            .body = *cm::DraftBody::try_new("Привет")};
}

TEST(DraftPlanning, TheEntryPlansEachKindOnlyWithItsOwnContextAndSoundIds) {
  const c::Intent create{cm::Intent{create_intent(5, 100)}};
  // The new draft's id is taken from the context's target, not from the intent, whose own id is
  // uuid(4, 5).
  const auto planned = legacy_planning::plan(create, context(3, uuid(2, 9)));
  ASSERT_TRUE(planned.has_value());
  const auto& plan = std::get<cm::CreateCommunicationDraftPlan>(planned->as<cm::Plan>()->v);
  EXPECT_EQ(plan.draft_id.uuid(), uuid(2, 9));
  EXPECT_EQ(plan.recipient_person_ids, people(1, 100));
  EXPECT_EQ(plan.capability, c::Capability::CommunicationDraftCreate);
  EXPECT_EQ(plan.risk, c::RiskClass::LocalReversible);
  EXPECT_EQ(plan.confirmation, c::ConfirmationRequirement::NotRequired);
  EXPECT_EQ(plan.operation_id, uuid(3, 1));
  EXPECT_EQ(plan.planned_at, at(0));

  const c::Intent import{cm::Intent{cm::ImportCommunicationDraftIntent{
      .intent_id = uuid(4, 6), .expected_operation_id = uuid(3, 50), .draft = draft()}}};
  const c::Intent person_create{cm::Intent{cm::CreatePersonRecordIntent{
      .intent_id = uuid(4, 7), .display_name = *cm::DisplayName::try_new("Анна")}}};
  struct Case {
    const char* name;
    // A reference, so the intents have to be named variables that outlive the table, as the three
    // above are.
    const c::Intent& intent;
    core::PlanningContext context;
    bool planned;
  };
  // The import passes with a nil target because its draft brings its own id, whereas a create has
  // nowhere else to take one from. The sub-millisecond case plans at 1'000 nanoseconds, one
  // microsecond past the second, and planning refuses it without rounding.
  const Case cases[] = {
      {"an import keeps the draft's id", import, context(0, {}), true},
      {"a create under the import's kind", create, context(0, uuid(2, 9)), false},
      {"a create without a draft id", create, context(3, {}), false},
      {"a create at a sub-millisecond", create, context(3, uuid(2, 9), 1'000), false},
      {"a create without an operation", create, context(3, uuid(2, 9), 0, 0), false},
      {"a create without a plan", create, context(3, uuid(2, 9), 0, 1, 0), false},
      {"a person goes to the people planner", person_create, context(2, uuid(1, 50)), true},
      {"a person without an id", person_create, context(2, {}), false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(legacy_planning::plan(k.intent, k.context).has_value(), k.planned) << k.name;
  }
  const auto imported = legacy_planning::plan(import, context(0, {}));
  const auto& import_plan = std::get<cm::ImportCommunicationDraftPlan>(imported->as<cm::Plan>()->v);
  EXPECT_EQ(import_plan.draft, draft());
  EXPECT_EQ(import_plan.expected_operation_id, uuid(3, 50));
  EXPECT_EQ(legacy_effects::effect_for_plan(*imported),
            (c::Effect{cm::Effect{cm::ImportCommunicationDraftEffect{
                .expected_operation_id = uuid(3, 50), .draft = draft()}}}));
  // The effect keeps the draft's id and content but none of the plan's intent, operation, risk or
  // confirmation.
  EXPECT_EQ(legacy_effects::effect_for_plan(*planned),
            (c::Effect{cm::Effect{cm::CreateCommunicationDraftEffect{
                .draft_id = plan.draft_id,
                .channel = plan.channel,
                .recipient_person_ids = plan.recipient_person_ids,
                .subject = plan.subject,
                .body = plan.body}}}));
}

TEST(DraftPolicy, AllowsOnlyWellFormedPlansWithTheCataloguesFacts) {
  const auto planned =
      legacy_planning::plan(c::Intent{cm::Intent{create_intent(5, 2)}}, context(3, uuid(2, 9)));
  const auto base = std::get<cm::CreateCommunicationDraftPlan>(planned->as<cm::Plan>()->v);
  const auto person = legacy_planning::plan(
      c::Intent{cm::Intent{cm::CreatePersonRecordIntent{
          .intent_id = uuid(4, 7), .display_name = *cm::DisplayName::try_new("Анна")}}},
      context(2, uuid(1, 50)));
  // Copies the sound plan, lets the caller alter the copy and wraps it again. The base stays
  // untouched, so the changes do not add up from case to case.
  const auto with = [&](auto change) {
    cm::CreateCommunicationDraftPlan changed = base;
    change(changed);
    return c::Plan{cm::Plan{changed}};
  };
  using P = cm::CreateCommunicationDraftPlan;
  struct Case {
    const char* name;
    c::Plan plan;
    bool allowed;
  };
  // The policy does not rely on the planner: a plan whose risk or confirmation differs from what
  // its capability calls for is refused, as are nil ids and a time that is off by a single
  // nanosecond.
  const Case cases[] = {
      {"as planned", c::Plan{cm::Plan{base}}, true},
      {"risk localIrreversible", with([](P& p) { p.risk = c::RiskClass::LocalIrreversible; }),
       false},
      {"confirmation required",
       with([](P& p) { p.confirmation = c::ConfirmationRequirement::Required; }), false},
      {"another capability",
       with([](P& p) { p.capability = c::Capability::CommunicationDraftImport; }), false},
      {"a sub-millisecond plan", with([](P& p) { p.planned_at = at(0, 1); }), false},
      {"a nil draft", with([](P& p) { p.draft_id = c::CommunicationDraftId(c::Uuid{}); }), false},
      {"a nil intent", with([](P& p) { p.intent_id = c::Uuid{}; }), false},
      {"a person creation waits for the user", *person, true},
  };
  for (const Case& k : cases) {
    const auto decision = legacy_policy::evaluate_policy(k.plan);
    // An assertion and not an expectation, since the check that follows makes sense only when the
    // decision matches the case.
    ASSERT_EQ(decision.has_value(), k.allowed) << k.name;
    if (decision) {
      EXPECT_EQ(decision->confirmation, c::confirmation(k.plan.capability())) << k.name;
    }
  }
  // Allowed does not mean unattended: a person creation passes the policy, but its decision
  // demands the user's confirmation.
  EXPECT_EQ(legacy_policy::evaluate_policy(*person)->confirmation,
            c::ConfirmationRequirement::Required);
}

TEST(DraftSync, PrepareImportChoosesTheVersionAndWritesSortedKeys) {
  // The local draft has one recipient and the incoming one three, under the same id, so the
  // comparison can tell which of them was chosen.
  const StoredCommunicationDraft local{.projection = draft(7, 1), .operation_id = uuid(3, 40)};
  const cm::CommunicationDraftProjection incoming = draft(7, 3);
  const c::Uuid entity = uuid(2, 7);
  struct Case {
    const char* name;
    std::optional<StoredCommunicationDraft> local;
    bool concurrent;
    cm::CommunicationDraftProjection chosen;
    std::optional<c::Uuid> expected;
  };
  // When both sides changed the draft, the local version wins; otherwise the incoming one does.
  // Either way the expected operation is that of the local row, 40, because the store refuses to
  // import over a stored draft without it. With no local row there is nothing to prefer or to
  // expect, even if the change is flagged as concurrent.
  const Case cases[] = {
      {"concurrent with a local draft", local, true, local.projection, uuid(3, 40)},
      {"not concurrent", local, false, incoming, uuid(3, 40)},
      {"new here though concurrent", std::nullopt, true, incoming, std::nullopt},
  };
  for (const Case& k : cases) {
    const auto prepared = sync::prepare_import(entity, incoming, k.local, k.concurrent, uuid(4, 1));
    ASSERT_TRUE(prepared.has_value()) << k.name;
    EXPECT_EQ(prepared->draft, k.chosen) << k.name;
    EXPECT_EQ(prepared->expected_operation_id, k.expected) << k.name;
    EXPECT_EQ(prepared->intent_id, uuid(4, 1));
    // The text reads back as the chosen draft.
    EXPECT_EQ(json::from_text<cm::CommunicationDraftProjection>(prepared->text).value(), k.chosen)
        << k.name;
  }
  const auto prepared = sync::prepare_import(entity, draft(7, 1), std::nullopt, false, uuid(4, 1));
  // The keys are in alphabetical order, from body to subject, unlike the stored projection, which
  // starts with draftId. The comparison is on the exact text, so order and spacing both count.
  EXPECT_EQ(prepared->text, R"({"body":"Текст письма","channel":"sms",)"
                            R"("createdAt":"2025-03-01T11:59:00.005Z","draftId":")" +
                                uuid(2, 7).to_string() + R"(","recipientPersonIds":[")" +
                                person(1).to_string() + R"("],"subject":"Тема"})");
  // The intent takes over the id, the expected operation and the draft; the prepared text has no
  // place in it.
  EXPECT_EQ(
      sync::import_intent(*prepared),
      (cm::ImportCommunicationDraftIntent{
          .intent_id = uuid(4, 1), .expected_operation_id = std::nullopt, .draft = draft(7, 1)}));
  // A change of draft A that carries draft B, or a nil draft, prepares nothing.
  EXPECT_FALSE(sync::prepare_import(uuid(2, 8), incoming, local, false, uuid(4, 1)).has_value());
  // Here the entity and the draft agree, both being nil, so it is the nil id itself that is
  // refused and not a mismatch.
  EXPECT_FALSE(sync::prepare_import({}, draft(0), std::nullopt, false, uuid(4, 1)).has_value());
}

}  // namespace drafts_test
}  // namespace kova::mail
