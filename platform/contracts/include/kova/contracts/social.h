// Social contracts: the user's accounts on social platforms, the readings
// taken from them (metric snapshots, comment pages), and the four outside
// operations that publish to them (publish a post, update a post, reply to a
// comment, moderate a comment).
//
// Every value is a plain record; the invariants that a reader enforces live
// in the bounded text type and the account's identity rule. The other
// whole-value rules (Snapshot::validate, Comments::validate,
// Payload::validate) judge values that were read without them, because
// stored and outside data may break them.
//
//   social::Payload payload = ...;
//   if (!payload.validate(Capability::SocialPostPublish)) refuse();
//   RequestBinding binding = plan.request_binding();
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/media_file.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"

namespace kova::json {
template <class T, std::size_t N, class Inner>
struct FixedArray;
}

namespace kova::contracts::social {

// In this order.
enum class SocialError : std::uint8_t {
  InvalidText,      // "social.invalid_text"
  InvalidIdentity,  // "social.invalid_identity"
  InvalidInterval,  // "social.invalid_interval"
  InvalidMetrics,   // "social.invalid_metrics"
  Unsupported,      // "social.unsupported"
  Stale,            // "social.stale"
};

[[nodiscard]] std::string_view validation_code(SocialError error) noexcept;

// The bounded social text rule: at least one character that is not white
// space, at most `Max` characters (the whole text, white space at the ends
// included and kept), and no control character other than tab and line feed.
[[nodiscard]] bool is_bounded_text(std::string_view text, std::uint32_t max) noexcept;

// A text held unchanged that passes the bounded social text rule for `Max`.
template <std::uint32_t Max>
class BoundedText {
 public:
  static constexpr std::uint32_t kMax = Max;

  [[nodiscard]] static std::expected<BoundedText, SocialError> try_new(std::string text) {
    if (!is_bounded_text(text, Max)) return std::unexpected(SocialError::InvalidText);
    return BoundedText(std::move(text));
  }

  [[nodiscard]] const std::string& str() const noexcept { return text_; }
  friend bool operator==(const BoundedText&, const BoundedText&) = default;

 private:
  // Only a reader of fixed arrays fills its slots before reading them.
  template <class T, std::size_t N, class Inner>
  friend struct kova::json::FixedArray;
  BoundedText() = default;
  explicit BoundedText(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

using Title = BoundedText<100>;
using Body = BoundedText<4000>;
// The platform's identifier of a resource, post or comment.
using SocialText = BoundedText<128>;

// In this order.
enum class Platform : std::uint8_t { YouTube, Telegram, Vk, Instagram, TikTok };

struct Account {
  Platform platform;
  std::string id;

  // Every byte an ASCII letter or digit, "-", "@" or "_"; on telegram and vk
  // also a non-zero signed 64-bit decimal integer. Else InvalidIdentity.
  [[nodiscard]] std::expected<void, SocialError> validate() const;
  friend bool operator==(const Account&, const Account&) = default;
};

// In this order.
enum class Metric : std::uint8_t {
  Views,
  Likes,
  Comments,
  Shares,
  Subscribers,
  Impressions,
  ClickThroughRateBasisPoints,
  WatchTimeSeconds,
};

inline constexpr std::uint64_t kMaxClickThroughRateBasisPoints = 10000;

struct MetricValue {
  Metric metric;
  std::optional<std::uint64_t> value;  // none: the platform gave no number
  friend bool operator==(const MetricValue&, const MetricValue&) = default;
};

enum class ReadingMethod : std::uint8_t { Api, Imported, Screen };
enum class MetricScope : std::uint8_t { Cumulative, Interval };

// The numbers of one resource of one account over [from, until], read at captured_at.
struct Snapshot {
  Account account;
  SocialText resource;
  Timestamp from;
  Timestamp until;
  Timestamp captured_at;
  ReadingMethod reading;
  MetricScope scope;
  std::vector<MetricValue> values;

  // The account, then the times (InvalidInterval), then the values
  // (InvalidMetrics: 1 to 8, no metric twice, a click-through rate <= 10000).
  [[nodiscard]] std::expected<void, SocialError> validate() const;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

inline constexpr std::size_t kMaxSnapshotValues = 8;

struct Comment {
  std::string id;
  std::string body;
  std::string author;
  Timestamp published_at;
  friend bool operator==(const Comment&, const Comment&) = default;
};

struct Comments {
  Account account;
  std::string resource;
  Timestamp captured_at;
  std::vector<Comment> items;
  bool has_more;

  // The account, then InvalidInterval for more than 25 items, an item
  // published after captured_at, or an item id given twice.
  [[nodiscard]] std::expected<void, SocialError> validate() const;
  friend bool operator==(const Comments&, const Comments&) = default;
};

inline constexpr std::size_t kMaxCommentsPerPage = 25;

enum class Visibility : std::uint8_t { Public, Unlisted, Private };

struct Publication {
  Account account;
  Title title;
  Body body;
  Visibility visibility;
  std::uint32_t revision;  // 0 is never carried out
  friend bool operator==(const Publication&, const Publication&) = default;
};

// The span in which a scheduled publication may go out.
struct PublicationWindow {
  Timestamp not_before;
  Timestamp expires_at;

  // True when not_before is not before `planned_at` and at most 30 days after
  // it, counting whole seconds only.
  [[nodiscard]] bool within_plan_horizon(Timestamp planned_at) const noexcept;
  friend bool operator==(const PublicationWindow&, const PublicationWindow&) = default;
};

inline constexpr std::int64_t kPlanHorizonSeconds = 2'592'000;
inline constexpr std::int64_t kMaxWindowSeconds = 300;

// What one social operation carries out.
struct Payload {
  Publication publication;
  std::optional<SocialText> target;  // the post or comment acted on
  Uuid connection_revision;          // the account connection planned with
  std::optional<PublicationWindow> schedule;
  std::optional<content::MediaFile> media;

  // Whether the payload may be carried out for `capability` on its platform.
  [[nodiscard]] bool validate(Capability capability) const noexcept;
  friend bool operator==(const Payload&, const Payload&) = default;
};

// The four operations share their shapes; each has its own types so that a
// value names its capability by its type.
struct PublishIntent {
  Uuid intent_id;
  Payload payload;
  friend bool operator==(const PublishIntent&, const PublishIntent&) = default;
};
struct UpdateIntent {
  Uuid intent_id;
  Payload payload;
  friend bool operator==(const UpdateIntent&, const UpdateIntent&) = default;
};
struct ReplyIntent {
  Uuid intent_id;
  Payload payload;
  friend bool operator==(const ReplyIntent&, const ReplyIntent&) = default;
};
struct ModerateIntent {
  Uuid intent_id;
  Payload payload;
  friend bool operator==(const ModerateIntent&, const ModerateIntent&) = default;
};

struct Intent {
  KOVA_COMPILED_VARIANT(Kind, PublishIntent, UpdateIntent, ReplyIntent, ModerateIntent);
  Kind v;
  friend bool operator==(const Intent&, const Intent&) = default;
};

// The four plans have one shape.

KOVA_CONTRACT_PLAN(PublishPlan, Payload payload;);
KOVA_CONTRACT_PLAN(UpdatePlan, Payload payload;);
KOVA_CONTRACT_PLAN(ReplyPlan, Payload payload;);
KOVA_CONTRACT_PLAN(ModeratePlan, Payload payload;);

struct Plan {
  KOVA_COMPILED_VARIANT(Kind, PublishPlan, UpdatePlan, ReplyPlan, ModeratePlan);
  Kind v;
  // "kova.social.review.v1", the intent id, and the plan's JSON text: the whole
  // plan is bound, so operation and plan identifiers, risk, confirmation and
  // planned time all change the binding.
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

struct PublishEffect {
  Payload payload;
  friend bool operator==(const PublishEffect&, const PublishEffect&) = default;
};
struct UpdateEffect {
  Payload payload;
  friend bool operator==(const UpdateEffect&, const UpdateEffect&) = default;
};
struct ReplyEffect {
  Payload payload;
  friend bool operator==(const ReplyEffect&, const ReplyEffect&) = default;
};
struct ModerateEffect {
  Payload payload;
  friend bool operator==(const ModerateEffect&, const ModerateEffect&) = default;
};

struct Evidence;
struct Effect {
  KOVA_COMPILED_VARIANT(Kind, PublishEffect, UpdateEffect, ReplyEffect, ModerateEffect);
  Kind v;
  // Same kind, same capability, the same payload in every field, and the
  // payload valid for that capability.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const noexcept;
  friend bool operator==(const Effect&, const Effect&) = default;
};

// What the platform acknowledged.
KOVA_CONTRACT_EVIDENCE(Acknowledgement,
                       Payload payload;          // as carried out
                       Capability capability;    // what it was carried out for
                       std::string provider_id;  // the resulting post or comment
);

// Publish, Update, Reply, Moderate acknowledged.
struct Projection;
struct ObservedEntity;
struct Evidence {
  std::variant<Acknowledgement, Acknowledgement, Acknowledgement, Acknowledgement> v;

  // The evidence of the acknowledgement's capability; none for a capability
  // that is not one of the four (the acknowledgement is dropped).
  [[nodiscard]] static std::optional<Evidence> from_ack(Acknowledgement ack);
  [[nodiscard]] const Acknowledgement& ack() const noexcept;
  [[nodiscard]] ObservedEntity observed_entity() const;
  // The same account and provider identifier.
  [[nodiscard]] bool matches_projection(const Projection& projection) const noexcept;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

struct AcknowledgementView {
  Account account;
  std::string provider_id;
  friend bool operator==(const AcknowledgementView&, const AcknowledgementView&) = default;
};

struct Projection {
  KOVA_COMPILED_VARIANT(Kind, AcknowledgementView);
  Kind v;
  [[nodiscard]] bool contains_observed_entity(const ObservedEntity& entity) const noexcept;
  friend bool operator==(const Projection&, const Projection&) = default;
};

struct Resource {
  Account account;
  std::string provider_id;
  friend bool operator==(const Resource&, const Resource&) = default;
};

struct ObservedEntity {
  KOVA_COMPILED_VARIANT(Kind, Resource);
  Kind v;
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

// The capability of the variant at `index` (0 publish .. 3 moderate).
[[nodiscard]] Capability capability_at(std::size_t index) noexcept;

[[nodiscard]] Capability capability(const Intent& intent) noexcept;
[[nodiscard]] Capability capability(const Plan& plan) noexcept;
[[nodiscard]] Capability capability(const Effect& effect) noexcept;

[[nodiscard]] const Uuid& intent_id(const Plan& plan) noexcept;
[[nodiscard]] const Payload& payload(const Plan& plan) noexcept;
[[nodiscard]] const Payload& payload(const Effect& effect) noexcept;

// The effect a plan carries out.
[[nodiscard]] Effect effect(const Plan& plan);

[[nodiscard]] Projection projection(const Evidence& evidence);

}  // namespace kova::contracts::social
