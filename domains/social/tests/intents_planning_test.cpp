// The social intents from a draft and from a comment, their plans and the
// policy over them, and the module the composition root registers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "kova/contracts/envelope.h"
#include "kova/core/domain_registry.h"
#include "kova/core/planner.h"
#include "kova/social/intents.h"
#include "kova/social/module.h"
#include "kova/social/planning.h"

namespace intents_planning_test {

using namespace kova::social;
namespace c = kova::contracts;
namespace cs = kova::contracts::social;
using kova::types::CoreError;

// Equal arguments give equal ids and different arguments give different ones. The fixed first byte
// keeps each id distinct from the nil id that c::Uuid() makes.
c::Uuid id(std::uint8_t n) {
  c::Uuid::Bytes bytes{};
  bytes[0] = 0x51;
  bytes[15] = n;
  return c::Uuid(bytes);
}

// 2026-01-01T00:00:00Z plus `seconds`.
c::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  // Seconds may be negative to reach a time before the base. The result is dereferenced unchecked,
  // so the parts must form a valid timestamp.
  return *c::Timestamp::from_parts(1'767'225'600 + seconds, nanos);
}

// Schedule text names no time zone, so the expected times hold only when the process runs in UTC.
// Call this before building an intent with a schedule; tzset makes the C library read the changed
// TZ. The setting stays in force for the rest of the process.
void use_utc() {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
}

// Has to name the same platform and account as vk_draft, because the review refuses a draft whose
// connection differs.
const cs::Account kVk{cs::Platform::Vk, "42"};

// A draft that passes the review with kVk. The spaces around the title are there to be trimmed,
// and a test supplies only the media or schedule it is about.
Draft vk_draft(std::string media = "", std::string schedule = "") {
  return Draft{.account = "42",
               .title = " Пост ",
               .body = "Текст",
               .schedule = std::move(schedule),
               .media = std::move(media),
               .platform = cs::Platform::Vk};
}

std::string repeat(std::size_t n, std::string_view piece = "ы") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(PublishIntent, BuildsThePayloadOrTheFirstRefusal) {
  use_utc();
  // The first id is the connection revision and the second the id of the new intent; using
  // different numbers exposes a swap.
  const auto request =
      intents::publish_intent(vk_draft(" /tmp/a.jpg \n"), kVk, id(1), id(2), at(0));
  ASSERT_TRUE(request.has_value());
  // The local path travels beside the intent and not inside it: media_path holds the trimmed line
  // while the payload's media stays empty.
  EXPECT_EQ(request->media_path, "/tmp/a.jpg");
  EXPECT_EQ(request->intent.intent_id, id(2));
  const cs::Payload& payload = request->intent.payload;
  EXPECT_EQ(payload.publication.title.str(), "Пост");
  EXPECT_EQ(payload.connection_revision, id(1));
  EXPECT_EQ(payload.target, std::nullopt);
  EXPECT_EQ(payload.media, std::nullopt);
  EXPECT_EQ(payload.schedule, std::nullopt);

  // 02.01.2026 10:00 UTC: the next day.
  const auto scheduled =
      intents::publish_intent(vk_draft("", " 02.01.2026 10:00 "), kVk, id(1), id(2), at(0));
  ASSERT_TRUE(scheduled.has_value());
  // One day is 86400 seconds and ten hours are 36000, so the start is 122400. The window ends 300
  // seconds later, at 122700.
  EXPECT_EQ(scheduled->intent.payload.schedule, (cs::PublicationWindow{at(122400), at(122700)}));
  EXPECT_EQ(scheduled->media_path, std::nullopt);
  // A schedule of spaces counts as no schedule and not as a malformed one.
  EXPECT_FALSE(intents::publish_intent(vk_draft("", "   "), kVk, id(1), id(2), at(0))
                   ->intent.payload.schedule.has_value());

  struct Case {
    std::string name;
    Draft draft;
    std::optional<cs::Account> connection;
    std::string_view line;
  };
  // Two media lines pass the review for VK but are refused here, as an intent takes one path at
  // most. The same draft without a connection reports kConnectFirst, so the review runs before the
  // media lines are counted. The past schedule is one minute before at(0).
  const std::vector<Case> cases = {
      {"two media lines", vk_draft("/a\n/b"), kVk, kIncompleteFields},
      {"schedule in the past", vk_draft("", "31.12.2025 23:59"), kVk, kIncompleteFields},
      {"schedule with seconds", vk_draft("", "02.01.2026 10:00:00"), kVk, kIncompleteFields},
      {"review first", vk_draft("/a\n/b"), std::nullopt, kConnectFirst},
      {"publication first", Draft{.platform = cs::Platform::Vk}, kVk, kIncompleteFields},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(intents::publish_intent(c.draft, c.connection, id(1), id(2), at(0)).error(), c.line);
  }
}

TEST(CommentIntent, TargetsTextsAndAccounts) {
  const cs::Comment comment{.id = "7", .body = "Вопрос", .author = "Ира", .published_at = at(0)};
  const cs::Comments vk_page{.account = kVk,
                             .resource = "42",
                             .captured_at = at(5),
                             .items = {comment},
                             .has_more = false};
  const cs::Account telegram{cs::Platform::Telegram, "-5"};
  // Keeps resource "42" and changes only the account, so a different target below comes from the
  // platform.
  cs::Comments telegram_page = vk_page;
  telegram_page.account = telegram;

  // The visitor works on whichever kind of intent is held, as long as its payload has a target. It
  // dereferences that target, so an intent built without one must not be passed here.
  const auto target_of = [](const std::optional<cs::Intent>& intent) -> std::string {
    if (!intent) return "none";
    return std::visit([](const auto& held) { return held.payload.target->str(); }, intent->v);
  };
  // A reply on VK joins the resource and the comment id with an underscore: "42" and "7" give
  // "42_7". A reply on Telegram uses the comment id alone, and so does a moderation on VK.
  EXPECT_EQ(target_of(intents::comment_intent(vk_page, comment, " Спасибо ", kVk, id(1), id(2))),
            "42_7");
  EXPECT_EQ(
      target_of(intents::comment_intent(telegram_page, comment, "Спасибо", telegram, id(1), id(2))),
      "7");
  EXPECT_EQ(target_of(intents::comment_intent(vk_page, comment, std::nullopt, kVk, id(1), id(2))),
            "7");

  const auto reply = intents::comment_intent(vk_page, comment, " Спасибо\n", kVk, id(1), id(2));
  ASSERT_TRUE(reply.has_value());
  // A reply text selects a ReplyIntent, and std::nullopt in its place selects a ModerateIntent.
  const auto* held = std::get_if<cs::ReplyIntent>(&reply->v);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->intent_id, id(2));
  // A reply has no title of its own, so the page's resource fills that place, and the body is the
  // trimmed reply text.
  EXPECT_EQ(held->payload.publication,
            (cs::Publication{kVk, *cs::Title::try_new("42"), *cs::Body::try_new("Спасибо"),
                             cs::Visibility::Public, 1}));
  EXPECT_EQ(held->payload.connection_revision, id(1));
  EXPECT_FALSE(held->payload.schedule || held->payload.media);

  const auto moderation =
      intents::comment_intent(vk_page, comment, std::nullopt, kVk, id(1), id(3));
  ASSERT_TRUE(moderation.has_value());
  // A moderation has no reply text, so its publication carries the text of the comment being
  // moderated.
  EXPECT_EQ(std::get<cs::ModerateIntent>(moderation->v).payload.publication.body.str(), "Вопрос");

  struct Case {
    std::string name;
    cs::Comments page;
    cs::Comment comment;
    std::optional<std::string> reply;
    cs::Account connection;
    bool built;
  };
  // The resource becomes the title, which holds at most 100 characters, so 101 cannot be built.
  // The page of 100 is a Telegram one, where the resource does not lengthen the target and the
  // title limit is tested alone.
  cs::Comments long_resource = vk_page;
  long_resource.resource = repeat(101, "1");
  cs::Comments resource_100 = telegram_page;
  resource_100.resource = repeat(100, "1");
  cs::Comment long_id = comment;
  // Used with a moderation, whose target is the bare comment id, so the target is exactly 129
  // characters long.
  long_id.id = repeat(129, "9");
  // The reply limit applies after trimming: 4000 letters with a space at each end still fit.
  // Account text is compared with regard to case, and an equal text on another platform does not
  // match.
  const std::vector<Case> cases = {
      {"reply of 4000 characters", vk_page, comment, " " + repeat(4000) + " ", kVk, true},
      {"reply of 4001 characters", vk_page, comment, repeat(4001), kVk, false},
      {"reply of spaces", vk_page, comment, "   ", kVk, false},
      {"account differing in case",
       cs::Comments{.account = {cs::Platform::YouTube, "Chan"},
                    .resource = "v",
                    .captured_at = at(5),
                    .items = {},
                    .has_more = false},
       comment, "ok", cs::Account{cs::Platform::YouTube, "chan"}, false},
      {"another platform", vk_page, comment, "ok", cs::Account{cs::Platform::Telegram, "42"},
       false},
      {"resource of 100 characters", resource_100, comment, "ok", telegram, true},
      {"resource of 101 characters", long_resource, comment, "ok", kVk, false},
      {"target of 129 characters", telegram_page, long_id, std::nullopt, telegram, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        intents::comment_intent(c.page, c.comment, c.reply, c.connection, id(1), id(2)).has_value(),
        c.built);
  }
}

TEST(CommentIntent, AModerationCarriesOnlyATextThePublicationCanHold) {
  // The contract's publication text is a bounded text: an empty comment
  // cannot become one, so its moderation gives nothing.
  const cs::Comments page{
      .account = kVk, .resource = "42", .captured_at = at(5), .items = {}, .has_more = false};
  const cs::Comment empty{.id = "7", .body = "", .author = "Ира", .published_at = at(0)};
  EXPECT_EQ(intents::comment_intent(page, empty, std::nullopt, kVk, id(1), id(2)), std::nullopt);
}

// The ids differ from the intent's id(2) and the connection's id(1), so a plan that mixes them up
// fails its checks. The given time becomes planned_at and is the point the schedule is measured
// from.
kova::core::PlanningContext context(c::Timestamp now) {
  return kova::core::PlanningContext{.domain = kova::core::SocialContext{},
                                     .operation_id = id(10),
                                     .plan_id = id(11),
                                     .planned_at = now};
}

// A valid publish payload: public and without a target. Tests for replies and moderations have to
// set the target themselves.
cs::Payload vk_payload(std::optional<cs::PublicationWindow> schedule = std::nullopt) {
  return cs::Payload{.publication = {kVk, *cs::Title::try_new("Пост"), *cs::Body::try_new("Текст"),
                                     cs::Visibility::Public, 1},
                     .target = std::nullopt,
                     .connection_revision = id(1),
                     .schedule = schedule,
                     .media = std::nullopt};
}

// Spans 300 seconds, like the window publish_intent makes, and keeps the nanoseconds so the length
// stays exact.
cs::PublicationWindow window_at(c::Timestamp start) {
  return {start, *c::Timestamp::from_parts(start.seconds() + 300, start.nanos())};
}

TEST(SocialPlanning, ScheduleHorizonAndPayloadCheck) {
  const c::Timestamp now = at(1000);
  struct Case {
    std::string name;
    std::optional<cs::PublicationWindow> schedule;
    bool planned;
  };
  // Both ends of the horizon are included. The start may equal the planning time or lie 30 days
  // after it, 30 * 86400 = 2592000 seconds, but one nanosecond before the first bound or one
  // millisecond past the second is refused.
  const std::vector<Case> cases = {
      {"no schedule", std::nullopt, true},
      {"starting now", window_at(now), true},
      {"a second earlier", window_at(at(999)), false},
      {"a nanosecond earlier", window_at(at(999, 999'999'999)), false},
      {"exactly 30 days ahead", window_at(at(1000 + 2'592'000)), true},
      {"a millisecond later", window_at(at(1000 + 2'592'000, 1'000'000)), false},
      {"31 days ahead", window_at(at(1000 + 31 * 86400)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan =
        planning::plan(cs::Intent{cs::PublishIntent{id(2), vk_payload(c.schedule)}}, context(now));
    EXPECT_EQ(plan.has_value(), c.planned);
    if (!plan) {
      // A start that is too early and one that is too late give the same error, so a caller cannot
      // tell them apart by it.
      EXPECT_EQ(plan.error(), CoreError::plan_invariant());
    }
  }

  const auto plan =
      planning::plan(cs::Intent{cs::PublishIntent{id(2), vk_payload()}}, context(now));
  ASSERT_TRUE(plan.has_value());
  // The kind of intent decides the kind of plan; std::get throws if another one is held.
  const auto& publish = std::get<cs::PublishPlan>(plan->v);
  EXPECT_EQ(publish.operation_id, id(10));
  EXPECT_EQ(publish.plan_id, id(11));
  EXPECT_EQ(publish.intent_id, id(2));
  EXPECT_EQ(publish.planned_at, now);
  // The intent carries none of these three values. Planning fills them in from the kind of
  // operation.
  EXPECT_EQ(publish.capability, c::Capability::SocialPostPublish);
  EXPECT_EQ(publish.risk, c::RiskClass::ExternalIrreversible);
  EXPECT_EQ(publish.confirmation, c::ConfirmationRequirement::Required);
  EXPECT_EQ(publish.payload, vk_payload());

  // A payload its capability refuses, a moderation on YouTube, a nil intent.
  cs::Payload hidden = vk_payload();
  // VK accepts this payload when it is public, so visibility alone causes the refusal.
  hidden.publication.visibility = cs::Visibility::Private;
  EXPECT_FALSE(planning::plan(cs::Intent{cs::PublishIntent{id(2), hidden}}, context(now)));
  cs::Payload youtube = vk_payload();
  youtube.publication.account = {cs::Platform::YouTube, "chan"};
  // The target is set so that the same payload can serve both calls below. It is refused as a
  // moderation and planned as a reply, which leaves the kind of operation on YouTube as the cause.
  youtube.target = *cs::SocialText::try_new("c1");
  EXPECT_FALSE(planning::plan(cs::Intent{cs::ModerateIntent{id(2), youtube}}, context(now)));
  EXPECT_TRUE(planning::plan(cs::Intent{cs::ReplyIntent{id(2), youtube}}, context(now)));
  EXPECT_FALSE(
      planning::plan(cs::Intent{cs::PublishIntent{c::Uuid(), vk_payload()}}, context(now)));
}

TEST(SocialPlanning, PolicyHoldsThePlanToTheCatalogue) {
  cs::Payload reply_payload = vk_payload();
  reply_payload.target = *cs::SocialText::try_new("42_7");
  const cs::Plan plan =
      *planning::plan(cs::Intent{cs::ReplyIntent{id(2), reply_payload}}, context(at(0)));
  EXPECT_EQ(planning::evaluate_policy(plan),
            (kova::core::PolicyDecision{c::RiskClass::ExternalIrreversible,
                                        c::ConfirmationRequirement::Required}));

  // Alters a copy of an accepted plan and judges it again. Each change touches one field, so a
  // denial can be traced to that field.
  const auto changed = [&](auto change) {
    cs::Plan out = plan;
    change(std::get<cs::ReplyPlan>(out.v));
    return planning::evaluate_policy(out);
  };
  const auto denied = std::unexpected(CoreError::policy_denied());
  EXPECT_EQ(changed([](cs::ReplyPlan& p) { p.risk = c::RiskClass::LocalReversible; }), denied);
  EXPECT_EQ(
      changed([](cs::ReplyPlan& p) { p.confirmation = c::ConfirmationRequirement::NotRequired; }),
      denied);
  // The capability is a real one but belongs to publishing, so a reply plan may not carry it.
  EXPECT_EQ(changed([](cs::ReplyPlan& p) { p.capability = c::Capability::SocialPostPublish; }),
            denied);
  // Policy looks into the payload too: a revision of 0 is denied even though risk, confirmation
  // and capability are untouched.
  EXPECT_EQ(changed([](cs::ReplyPlan& p) { p.payload.publication.revision = 0; }), denied);

  // The effect keeps the plan's kind and carries its payload over unchanged.
  const cs::Effect effect = planning::effect(plan);
  ASSERT_TRUE(std::holds_alternative<cs::ReplyEffect>(effect.v));
  EXPECT_EQ(std::get<cs::ReplyEffect>(effect.v).payload, reply_payload);
}

TEST(SocialModule, TheRegisteredModulePlansJudgesAndDerives) {
  // Registration has to come first, since the core functions below reach the social code through
  // the registered module.
  ASSERT_TRUE(kova::core::register_domain(module()));
  EXPECT_EQ(module().domain, c::ContractDomain::Social);
  // The social intent is wrapped once more in the envelope type that the core takes for any
  // domain. The plan comes back wrapped as well, and as<cs::Plan>() gives null when it holds
  // something else.
  const c::Intent intent{cs::Intent{cs::PublishIntent{id(2), vk_payload()}}};
  const auto plan = kova::core::plan(intent, context(at(0)));
  ASSERT_TRUE(plan.has_value());
  ASSERT_NE(plan->as<cs::Plan>(), nullptr);
  // Planning takes its ids and time from the context, so two calls with equal input give equal
  // plans. That allows comparing the registered route with the direct call.
  EXPECT_EQ(*plan->as<cs::Plan>(),
            *planning::plan(cs::Intent{cs::PublishIntent{id(2), vk_payload()}}, context(at(0))));
  EXPECT_EQ(kova::core::evaluate_policy(*plan)->confirmation, c::ConfirmationRequirement::Required);
  EXPECT_NE(kova::core::effect_for_plan(*plan).as<cs::Effect>(), nullptr);

  cs::Payload hidden = vk_payload();
  hidden.publication.visibility = cs::Visibility::Private;
  // The refusal of a private VK post must also come through when planning goes by way of the core.
  EXPECT_FALSE(
      kova::core::plan(c::Intent{cs::Intent{cs::PublishIntent{id(2), hidden}}}, context(at(0))));
}

}  // namespace intents_planning_test
