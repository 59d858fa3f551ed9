/*
 * Maps the social contracts to JSON by specializing Describe with key names, value names and
 * variant tags. The larger descriptions nest the smaller ones, from intent, plan, effect and
 * evidence down to payload, publication and account, and small codecs read certain strings under a
 * length rule. Variants are told apart by a "kind" key whose tag is bound to an alternative by
 * number. Account is the one description with a check hook; rules that span several members of the
 * other types sit in their validate methods.
 */
#include "kova/contracts/json/capability.h"
#include "kova/contracts/json/content.h"
#include "kova/contracts/json/scalar_codecs.h"
#include "kova/contracts/json/social.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace kova::json {

namespace social = contracts::social;
namespace codec = contracts::codec;

template <>
struct Describe<social::Platform> {
  static constexpr std::string_view name = "Platform";
  // These spellings are the JSON values, camel case in "youTube" and "tikTok". After a change to
  // one, text written with the old spelling would no longer read.
  static constexpr auto names =
      std::to_array<std::string_view>({"youTube", "telegram", "vk", "instagram", "tikTok"});
};

template <>
struct Describe<social::Metric> {
  // The JSON name is MetricKind although the C++ type is Metric; the two are independent.
  static constexpr std::string_view name = "MetricKind";
  static constexpr auto names = std::to_array<std::string_view>(
      {"views", "likes", "comments", "shares", "subscribers", "impressions",
       "clickThroughRateBasisPoints", "watchTimeSeconds"});
};

template <>
struct Describe<social::ReadingMethod> {
  static constexpr std::string_view name = "ReadingMethod";
  static constexpr auto names = std::to_array<std::string_view>({"api", "imported", "screen"});
};

template <>
struct Describe<social::MetricScope> {
  static constexpr std::string_view name = "MetricScope";
  // Snapshot::validate ties this choice to the dates: "cumulative" needs from and until to be
  // equal, "interval" needs until to be later.
  static constexpr auto names = std::to_array<std::string_view>({"cumulative", "interval"});
};

template <>
struct Describe<social::Visibility> {
  static constexpr std::string_view name = "Visibility";
  // The three values belong to the type as a whole; Payload::validate then allows only "public" on
  // Telegram and VK.
  static constexpr auto names = std::to_array<std::string_view>({"public", "unlisted", "private"});
};

namespace {

// A text held as a plain string but read under the social text rule of 128
// characters: the provider's identifier of a resource, a comment's id and
// author.
struct SocialTextString {
  // The member is a std::string, so the length rule lives only in this read: the value passes
  // through SocialText and is unwrapped. A string set in code is written without that check.
  static std::string read(Source& source) { return Codec<social::SocialText>::read(source).str(); }
  static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
};

// A comment's text, held as a plain string and read under the social text
// rule of 4000 characters.
struct SocialBodyString {
  static std::string read(Source& source) { return Codec<social::Body>::read(source).str(); }
  static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
};

}  // namespace

template <>
struct Describe<social::Account> {
  static constexpr std::string_view name = "Account";
  static constexpr auto fields =
      json::fields(req<&social::Account::platform>("platform"), req<&social::Account::id>("id"));
  // The identity rule alone judges an id: it has no length bound, so an empty
  // YouTube id reads.
  static std::expected<void, std::string> check(const social::Account& account) {
    // The error becomes its code as text: a Telegram account with the id "abc" gives
    // "social.invalid_identity".
    if (auto valid = account.validate(); !valid) {
      return std::unexpected(std::string(social::validation_code(valid.error())));
    }
    return {};
  }
};

template <>
struct Describe<social::MetricValue> {
  static constexpr std::string_view name = "MetricValue";
  // An entry may lack a value. Snapshot::validate tests for one before it applies the
  // click-through ceiling, so a metric with no number is still valid.
  static constexpr auto fields = json::fields(req<&social::MetricValue::metric>("metric"),
                                              opt<&social::MetricValue::value>("value"));
};

template <>
struct Describe<social::Snapshot> {
  static constexpr std::string_view name = "Snapshot";
  // The order of the dates, repeated metrics and the count of values are judged by
  // Snapshot::validate, not by this description.
  static constexpr auto fields = json::fields(
      req<&social::Snapshot::account>("account"), req<&social::Snapshot::resource>("resource"),
      req<&social::Snapshot::from>("from"), req<&social::Snapshot::until>("until"),
      req<&social::Snapshot::captured_at>("capturedAt"), req<&social::Snapshot::reading>("reading"),
      req<&social::Snapshot::scope>("scope"), req<&social::Snapshot::values>("values"));
};

template <>
struct Describe<social::Comment> {
  static constexpr std::string_view name = "Comment";
  // The named codecs replace the plain string one, so a 129-character author fails while it is
  // read, before Comments::validate can see the page.
  static constexpr auto fields = json::fields(
      req<&social::Comment::id, SocialTextString>("id"),
      req<&social::Comment::body, SocialBodyString>("body"),
      req<&social::Comment::author, SocialTextString>("author"),
      req<&social::Comment::published_at>("publishedAt"));
};

template <>
struct Describe<social::Comments> {
  static constexpr std::string_view name = "Comments";
  // The resource is a plain string that gets its text rule from the codec named here, unlike the
  // snapshot's resource, which names none.
  static constexpr auto fields = json::fields(
      req<&social::Comments::account>("account"),
      req<&social::Comments::resource, SocialTextString>("resource"),
      req<&social::Comments::captured_at>("capturedAt"), req<&social::Comments::items>("items"),
      req<&social::Comments::has_more>("hasMore"));
};

template <>
struct Describe<social::Publication> {
  static constexpr std::string_view name = "Publication";
  // Payload::validate refuses a revision of 0 and applies the length limits on title and body,
  // since those depend on the platform and the media.
  static constexpr auto fields = json::fields(
      req<&social::Publication::account>("account"), req<&social::Publication::title>("title"),
      req<&social::Publication::body>("body"), req<&social::Publication::visibility>("visibility"),
      req<&social::Publication::revision>("revision"));
};

template <>
struct Describe<social::PublicationWindow> {
  static constexpr std::string_view name = "PublicationWindow";
  // Only the two instants are described. window_fits() demands that expiresAt follow notBefore by
  // at most 300 s, and within_plan_horizon() measures notBefore against the planning time.
  static constexpr auto fields =
      json::fields(req<&social::PublicationWindow::not_before>("notBefore"),
                   req<&social::PublicationWindow::expires_at>("expiresAt"));
};

// "schedule" and "media" may end an array; they are written as null.
template <>
struct Describe<social::Payload> {
  static constexpr std::string_view name = "Payload";
  // Order matters: schedule and media stand last because an array may stop early only at its end,
  // so a required member has to go before them. connectionRevision names a different codec from
  // the one intentId uses, and Payload::validate refuses a nil value.
  static constexpr auto fields = json::fields(
      req<&social::Payload::publication>("publication"), opt<&social::Payload::target>("target"),
      req<&social::Payload::connection_revision, codec::LenientUuid>("connectionRevision"),
      dflt<&social::Payload::schedule>("schedule"), dflt<&social::Payload::media>("media"));
};

template <>
struct Describe<social::Acknowledgement> {
  using A = social::Acknowledgement;
  static constexpr std::string_view name = "Acknowledgement";
  // evidence_fields adds the shared evidence header to these three members. capability repeats
  // what the "kind" of Evidence says, so the two can disagree in incoming text;
  // Effect::matches_evidence compares both.
  static constexpr auto fields = contracts::record_headers::evidence_fields<A>(
      req<&A::payload>("payload"), req<&A::capability>("capability"),
      req<&A::provider_id, SocialTextString>("providerId"));
};

// The four intents have the same two members but stay separate types, each bound to its own tag
// and number in Intent. A member added to one is not added to the others.
template <>
struct Describe<social::PublishIntent> {
  using T = social::PublishIntent;
  static constexpr std::string_view name = "PublishIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, codec::deserialize_canonical_identity>("intentId"),
                   req<&T::payload>("payload"));
};

template <>
struct Describe<social::UpdateIntent> {
  using T = social::UpdateIntent;
  static constexpr std::string_view name = "UpdateIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, codec::deserialize_canonical_identity>("intentId"),
                   req<&T::payload>("payload"));
};

template <>
struct Describe<social::ReplyIntent> {
  using T = social::ReplyIntent;
  static constexpr std::string_view name = "ReplyIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, codec::deserialize_canonical_identity>("intentId"),
                   req<&T::payload>("payload"));
};

template <>
struct Describe<social::ModerateIntent> {
  using T = social::ModerateIntent;
  static constexpr std::string_view name = "ModerateIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, codec::deserialize_canonical_identity>("intentId"),
                   req<&T::payload>("payload"));
};

template <>
struct Describe<social::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr auto tagging = internally_tagged("kind");
  // The numbers must follow the order of Intent's alternatives and of the capability table in
  // social.cpp: the tag "socialCommentReply" fills alternative 2, and capability() turns that
  // index back into SocialCommentReply.
  static constexpr auto variants = json::variants<&social::Intent::v>(
      newtype<0>("socialPostPublish", "Publish"), newtype<1>("socialPostUpdate", "Update"),
      newtype<2>("socialCommentReply", "Reply"), newtype<3>("socialCommentModerate", "Moderate"));
};

namespace {

// The four plans share their members: the plan header around "payload".
template <class P>
struct PlanWithPayload {
  // P has to be the plan type itself, because the member pointer is taken from it; that is why
  // this is a template and not one shared list.
  static constexpr auto fields =
      contracts::record_headers::plan_fields<P>(req<&P::payload>("payload"));
};

}  // namespace

// Only the name is given here; fields is found in the base by ordinary static member lookup.
template <>
struct Describe<social::PublishPlan> : PlanWithPayload<social::PublishPlan> {
  static constexpr std::string_view name = "PublishPlan";
};
template <>
struct Describe<social::UpdatePlan> : PlanWithPayload<social::UpdatePlan> {
  static constexpr std::string_view name = "UpdatePlan";
};
template <>
struct Describe<social::ReplyPlan> : PlanWithPayload<social::ReplyPlan> {
  static constexpr std::string_view name = "ReplyPlan";
};
template <>
struct Describe<social::ModeratePlan> : PlanWithPayload<social::ModeratePlan> {
  static constexpr std::string_view name = "ModeratePlan";
};

template <>
struct Describe<social::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr auto tagging = internally_tagged("kind");
  // Plan::request_binding() digests this JSON form, so the tags are part of a plan's binding:
  // renaming one changes the digest even when the payload is the same.
  static constexpr auto variants = json::variants<&social::Plan::v>(
      newtype<0>("socialPostPublish", "Publish"), newtype<1>("socialPostUpdate", "Update"),
      newtype<2>("socialCommentReply", "Reply"), newtype<3>("socialCommentModerate", "Moderate"));
};

template <>
struct Describe<social::PublishEffect> {
  using T = social::PublishEffect;
  static constexpr std::string_view name = "PublishEffect";
  // An effect holds the payload alone. effect() leaves the plan's header behind, so the intent id
  // cannot be recovered from it.
  static constexpr auto fields = json::fields(req<&T::payload>("payload"));
};

template <>
struct Describe<social::UpdateEffect> {
  using T = social::UpdateEffect;
  static constexpr std::string_view name = "UpdateEffect";
  static constexpr auto fields = json::fields(req<&T::payload>("payload"));
};

template <>
struct Describe<social::ReplyEffect> {
  using T = social::ReplyEffect;
  static constexpr std::string_view name = "ReplyEffect";
  static constexpr auto fields = json::fields(req<&T::payload>("payload"));
};

template <>
struct Describe<social::ModerateEffect> {
  using T = social::ModerateEffect;
  static constexpr std::string_view name = "ModerateEffect";
  static constexpr auto fields = json::fields(req<&T::payload>("payload"));
};

template <>
struct Describe<social::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr auto tagging = internally_tagged("kind");
  // The tags equal those of Intent and Plan, so a tag alone does not tell the three apart; the
  // reader has to know which type it expects.
  static constexpr auto variants = json::variants<&social::Effect::v>(
      newtype<0>("socialPostPublish", "Publish"), newtype<1>("socialPostUpdate", "Update"),
      newtype<2>("socialCommentReply", "Reply"), newtype<3>("socialCommentModerate", "Moderate"));
};

template <>
struct Describe<social::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr auto tagging = internally_tagged("kind");
  // The suffix sets these tags apart from those of an effect. Evidence::ack() reads every
  // alternative as an Acknowledgement, so the kind rests on the number, which from_ack() derives
  // from the capability.
  static constexpr auto variants = json::variants<&social::Evidence::v>(
      newtype<0>("socialPostPublishAcknowledged", "Publish"),
      newtype<1>("socialPostUpdateAcknowledged", "Update"),
      newtype<2>("socialCommentReplyAcknowledged", "Reply"),
      newtype<3>("socialCommentModerateAcknowledged", "Moderate"));
};

template <>
struct Describe<social::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr auto tagging = internally_tagged("kind");
  // The key is "provider_id" here but "providerId" in Acknowledgement, so the two forms are not
  // interchangeable.
  static constexpr auto variants = json::variants<&social::Projection::v>(
      struct_variant<0>(
          "socialAcknowledgement", "Acknowledgement",
          req<&social::AcknowledgementView::account>("account"),
          req<&social::AcknowledgementView::provider_id, SocialTextString>("provider_id"))
          .open());
};

template <>
struct Describe<social::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr auto tagging = internally_tagged("kind");
  // Holds the same two members as the projection under another tag. contains_observed_entity()
  // compares them by value, so the id should keep one codec in both.
  static constexpr auto variants = json::variants<&social::ObservedEntity::v>(
      struct_variant<0>("socialResource", "Resource", req<&social::Resource::account>("account"),
                        req<&social::Resource::provider_id, SocialTextString>("provider_id"))
          .open());
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::contracts::social::Platform);
KOVA_JSON_DECLARE(kova::contracts::social::Metric);
KOVA_JSON_DECLARE(kova::contracts::social::ReadingMethod);
KOVA_JSON_DECLARE(kova::contracts::social::MetricScope);
KOVA_JSON_DECLARE(kova::contracts::social::Visibility);
KOVA_JSON_DECLARE(kova::contracts::social::Account);
KOVA_JSON_DECLARE(kova::contracts::social::MetricValue);
KOVA_JSON_DECLARE(kova::contracts::social::Snapshot);
KOVA_JSON_DECLARE(kova::contracts::social::Comment);
KOVA_JSON_DECLARE(kova::contracts::social::Comments);
KOVA_JSON_DECLARE(kova::contracts::social::Publication);
KOVA_JSON_DECLARE(kova::contracts::social::PublicationWindow);
KOVA_JSON_DECLARE(kova::contracts::social::Payload);
KOVA_JSON_DECLARE(kova::contracts::social::Acknowledgement);
// The separate intent, plan and effect types have no line of their own here; they are reached
// through Intent, Plan and Effect.
KOVA_JSON_DECLARE(kova::contracts::social::Intent);
KOVA_JSON_DECLARE(kova::contracts::social::Plan);
KOVA_JSON_DECLARE(kova::contracts::social::Effect);
KOVA_JSON_DECLARE(kova::contracts::social::Evidence);
KOVA_JSON_DECLARE(kova::contracts::social::Projection);
KOVA_JSON_DECLARE(kova::contracts::social::ObservedEntity);

// The copies, moves, comparisons and construction from an alternative of
// these contracts' variants, compiled once here rather than in every file
// that copies one.
namespace kova::contracts::social {

// Evidence is not in this list. from_ack() constructs it by explicit index, as it is given an
// Acknowledgement whatever the kind.
KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(ObservedEntity, Kind)

}  // namespace kova::contracts::social
