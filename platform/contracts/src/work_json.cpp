// The JSON declarations of the work contracts.
#include "kova/contracts/json/work.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace kova::contracts::codec {

std::string WorkTextString::read(json::Source& source) {
  auto made = work::WorkText::try_new(json::Codec<std::string>::read(source));
  if (!made) json::raise(json::Error::custom(std::string(validation_code(made.error()))));
  return made->str();
}

void WorkTextString::write(json::JsonWriter& writer, const std::string& value) {
  writer.string(value);
}

}  // namespace kova::contracts::codec

namespace kova::json {

namespace wk = contracts::work;
using contracts::codec::WorkTextString;
// Intents and operations are named by identities: the nil UUID is refused.
using contracts::codec::deserialize_canonical_identity;

template <>
struct Describe<wk::WorkState> {
  static constexpr std::string_view name = "WorkState";
  static constexpr auto names =
      std::to_array<std::string_view>({"active", "paused", "needsReview", "completed"});
};

template <>
struct Describe<wk::CriterionVerification> {
  static constexpr std::string_view name = "CriterionVerification";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&wk::CriterionVerification::v>(
      unit<0>("owner", "Owner"),
      struct_variant<1>(
          "operation", "Operation",
          req<&wk::CriterionVerification::Operation::operation_id, deserialize_canonical_identity>(
              "operationId")));
};

template <>
struct Describe<wk::Criterion> {
  static constexpr std::string_view name = "Criterion";
  static constexpr auto fields =
      json::fields(req<&wk::Criterion::id>("id"), req<&wk::Criterion::description>("description"),
                   req<&wk::Criterion::verification>("verification"));
};

template <>
struct Describe<wk::Goal> {
  static constexpr std::string_view name = "Goal";
  static constexpr auto fields =
      json::fields(req<&wk::Goal::description>("description"), opt<&wk::Goal::project>("project"),
                   req<&wk::Goal::constraints>("constraints"), req<&wk::Goal::criteria>("criteria"));
};

template <>
struct Describe<wk::CriterionProof> {
  static constexpr std::string_view name = "CriterionProof";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&wk::CriterionProof::v>(
      struct_variant<0>("owner", "Owner",
                        req<&wk::CriterionProof::Owner::assessment>("assessment")),
      struct_variant<1>(
          "operation", "Operation",
          req<&wk::CriterionProof::Operation::operation_id, deserialize_canonical_identity>(
              "operationId")));
};

template <>
struct Describe<wk::Assessment> {
  static constexpr std::string_view name = "Assessment";
  static constexpr auto fields = json::fields(req<&wk::Assessment::criterion_id>("criterionId"),
                                              req<&wk::Assessment::proof>("proof"));
};

// An operation link names the operation by its identity.
template <>
struct Describe<wk::WorkRef> {
  static constexpr std::string_view name = "WorkRef";
  static constexpr Tagging tagging = adjacently_tagged("kind", "id");
  static constexpr auto variants = json::variants<&wk::WorkRef::v>(
      newtype<0>("project", "Project"), newtype<1>("record", "Record"), newtype<2>("task", "Task"),
      newtype<3>("note", "Note"), newtype<4>("episode", "Episode"),
      newtype<5>("workflow", "Workflow"), newtype<6>("coding", "Coding"),
      newtype<7, deserialize_canonical_identity>("operation", "Operation"));
};

template <>
struct Describe<wk::Work> {
  static constexpr std::string_view name = "Work";
  static constexpr auto fields =
      json::fields(req<&wk::Work::id>("id"), req<&wk::Work::revision>("revision"),
                   req<&wk::Work::goal>("goal"), req<&wk::Work::state>("state"),
                   req<&wk::Work::links>("links"), req<&wk::Work::assessments>("assessments"),
                   req<&wk::Work::training_consent>("trainingConsent"));
};

template <>
struct Describe<wk::Change> {
  static constexpr std::string_view name = "Change";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&wk::Change::v>(
      struct_variant<0>("create", "Create", req<&wk::Change::WithGoal::goal>("goal")),
      struct_variant<1>("revise", "Revise", req<&wk::Change::WithGoal::goal>("goal")),
      struct_variant<2>("link", "Link", req<&wk::Change::WithReference::reference>("reference")),
      struct_variant<3>("unlink", "Unlink", req<&wk::Change::WithReference::reference>("reference")),
      unit<4>("pause", "Pause"), unit<5>("resume", "Resume"),
      struct_variant<6>("assess", "Assess", req<&wk::Change::Assess::assessment>("assessment")),
      struct_variant<7>("trainingConsent", "TrainingConsent",
                        req<&wk::Change::TrainingConsent::allowed>("allowed")),
      unit<8>("clearHistory", "ClearHistory"));
};

// The effect; the evidence nests it without a tag.
template <>
struct Describe<wk::ChangeEffect> {
  static constexpr std::string_view name = "ChangeEffect";
  static constexpr auto fields =
      json::fields(req<&wk::ChangeEffect::work_id>("workId"),
                   req<&wk::ChangeEffect::expected_revision>("expectedRevision"),
                   req<&wk::ChangeEffect::change>("change"));
};

template <>
struct Describe<wk::ChangeIntent> {
  using T = wk::ChangeIntent;
  static constexpr std::string_view name = "ChangeIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::work_id>("workId"),
      req<&T::expected_revision>("expectedRevision"), req<&T::change>("change"));
};

template <>
struct Describe<wk::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&wk::Intent::v>(newtype<0>("workChange", "Change"));
};

template <>
struct Describe<wk::ChangePlan> {
  using T = wk::ChangePlan;
  static constexpr std::string_view name = "ChangePlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::work_id>("workId"), req<&T::expected_revision>("expectedRevision"),
      req<&T::change>("change"));
};

template <>
struct Describe<wk::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&wk::Plan::v>(newtype<0>("workChange", "Change"));
};

template <>
struct Describe<wk::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&wk::Effect::v>(newtype<0>("workChange", "Change"));
};

template <>
struct Describe<wk::ChangedEvidence> {
  using T = wk::ChangedEvidence;
  static constexpr std::string_view name = "ChangedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::effect>("effect"), req<&T::work>("work"));
};

template <>
struct Describe<wk::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&wk::Evidence::v>(newtype<0>("workChanged", "Changed"));
};

template <>
struct Describe<wk::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&wk::Projection::v>(
      struct_variant<0>("work", "Work", req<&wk::WorkProjection::work>("work")).open());
};

template <>
struct Describe<wk::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&wk::ObservedEntity::v>(
      struct_variant<0>("work", "Work", req<&wk::WorkEntity::id>("id"),
                        req<&wk::WorkEntity::revision>("revision"))
          .open());
};

template <>
struct Describe<wk::EventKind> {
  static constexpr std::string_view name = "EventKind";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&wk::EventKind::v>(
      struct_variant<0>("userTurn", "UserTurn",
                        req<&wk::EventKind::UserTurn::text, WorkTextString>("text")),
      struct_variant<1>("correction", "Correction",
                        req<&wk::EventKind::Correction::decision_id>("decisionId"),
                        req<&wk::EventKind::Correction::text, WorkTextString>("text")),
      struct_variant<2>("observed", "Observed",
                        req<&wk::EventKind::Observed::operation_id, deserialize_canonical_identity>(
                            "operationId")),
      struct_variant<3>("decision", "Decision",
                        req<&wk::EventKind::Decision::proposal_id>("proposalId"),
                        req<&wk::EventKind::Decision::cited_sources>("citedSources")),
      unit<4>("stopped", "Stopped"));
};

template <>
struct Describe<wk::Event> {
  static constexpr std::string_view name = "Event";
  static constexpr auto fields =
      json::fields(req<&wk::Event::work_id>("workId"), req<&wk::Event::work_revision>("workRevision"),
                   req<&wk::Event::sequence>("sequence"), req<&wk::Event::identity>("identity"),
                   req<&wk::Event::occurred_at>("occurredAt"), req<&wk::Event::event>("event"));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::contracts::work::WorkState);
KOVA_JSON_DECLARE(kova::contracts::work::CriterionVerification);
KOVA_JSON_DECLARE(kova::contracts::work::Criterion);
KOVA_JSON_DECLARE(kova::contracts::work::Goal);
KOVA_JSON_DECLARE(kova::contracts::work::CriterionProof);
KOVA_JSON_DECLARE(kova::contracts::work::Assessment);
KOVA_JSON_DECLARE(kova::contracts::work::WorkRef);
KOVA_JSON_DECLARE(kova::contracts::work::Work);
KOVA_JSON_DECLARE(kova::contracts::work::Change);
KOVA_JSON_DECLARE(kova::contracts::work::ChangeEffect);
KOVA_JSON_DECLARE(kova::contracts::work::Intent);
KOVA_JSON_DECLARE(kova::contracts::work::Plan);
KOVA_JSON_DECLARE(kova::contracts::work::Effect);
KOVA_JSON_DECLARE(kova::contracts::work::Evidence);
KOVA_JSON_DECLARE(kova::contracts::work::Projection);
KOVA_JSON_DECLARE(kova::contracts::work::ObservedEntity);
KOVA_JSON_DECLARE(kova::contracts::work::EventKind);
KOVA_JSON_DECLARE(kova::contracts::work::Event);

// The copies, moves, comparisons and construction from an alternative of
// these contracts' variants, compiled once here rather than in every file
// that copies one.
namespace kova::contracts::work {

KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Evidence, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(ObservedEntity, Kind)

}  // namespace kova::contracts::work
