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

namespace k = contracts::work;
using contracts::codec::WorkTextString;
// Intents and operations are named by identities: the nil UUID is refused.
using contracts::codec::Identity;

template <>
struct Describe<k::WorkState> {
  static constexpr std::string_view name = "WorkState";
  static constexpr auto names =
      std::to_array<std::string_view>({"active", "paused", "needsReview", "completed"});
};

template <>
struct Describe<k::CriterionVerification> {
  static constexpr std::string_view name = "CriterionVerification";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&k::CriterionVerification::v>(
      unit<0>("owner", "Owner"),
      struct_variant<1>(
          "operation", "Operation",
          req<&k::CriterionVerification::Operation::operation_id, Identity>("operationId")));
};

template <>
struct Describe<k::Criterion> {
  static constexpr std::string_view name = "Criterion";
  static constexpr auto fields =
      json::fields(req<&k::Criterion::id>("id"), req<&k::Criterion::description>("description"),
                   req<&k::Criterion::verification>("verification"));
};

template <>
struct Describe<k::Goal> {
  static constexpr std::string_view name = "Goal";
  static constexpr auto fields =
      json::fields(req<&k::Goal::description>("description"), opt<&k::Goal::project>("project"),
                   req<&k::Goal::constraints>("constraints"), req<&k::Goal::criteria>("criteria"));
};

template <>
struct Describe<k::CriterionProof> {
  static constexpr std::string_view name = "CriterionProof";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&k::CriterionProof::v>(
      struct_variant<0>("owner", "Owner", req<&k::CriterionProof::Owner::assessment>("assessment")),
      struct_variant<1>("operation", "Operation",
                        req<&k::CriterionProof::Operation::operation_id, Identity>("operationId")));
};

template <>
struct Describe<k::Assessment> {
  static constexpr std::string_view name = "Assessment";
  static constexpr auto fields = json::fields(req<&k::Assessment::criterion_id>("criterionId"),
                                              req<&k::Assessment::proof>("proof"));
};

// An operation link names the operation by its identity.
template <>
struct Describe<k::WorkRef> {
  static constexpr std::string_view name = "WorkRef";
  static constexpr Tagging tagging = adjacently_tagged("kind", "id");
  static constexpr auto variants = json::variants<&k::WorkRef::v>(
      newtype<0>("project", "Project"), newtype<1>("record", "Record"), newtype<2>("task", "Task"),
      newtype<3>("note", "Note"), newtype<4>("episode", "Episode"),
      newtype<5>("workflow", "Workflow"), newtype<6>("coding", "Coding"),
      newtype<7, Identity>("operation", "Operation"));
};

template <>
struct Describe<k::Work> {
  static constexpr std::string_view name = "Work";
  static constexpr auto fields =
      json::fields(req<&k::Work::id>("id"), req<&k::Work::revision>("revision"),
                   req<&k::Work::goal>("goal"), req<&k::Work::state>("state"),
                   req<&k::Work::links>("links"), req<&k::Work::assessments>("assessments"),
                   req<&k::Work::training_consent>("trainingConsent"));
};

template <>
struct Describe<k::Change> {
  static constexpr std::string_view name = "Change";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&k::Change::v>(
      struct_variant<0>("create", "Create", req<&k::Change::WithGoal::goal>("goal")),
      struct_variant<1>("revise", "Revise", req<&k::Change::WithGoal::goal>("goal")),
      struct_variant<2>("link", "Link", req<&k::Change::WithReference::reference>("reference")),
      struct_variant<3>("unlink", "Unlink", req<&k::Change::WithReference::reference>("reference")),
      unit<4>("pause", "Pause"), unit<5>("resume", "Resume"),
      struct_variant<6>("assess", "Assess", req<&k::Change::Assess::assessment>("assessment")),
      struct_variant<7>("trainingConsent", "TrainingConsent",
                        req<&k::Change::TrainingConsent::allowed>("allowed")),
      unit<8>("clearHistory", "ClearHistory"));
};

// The effect; the evidence nests it without a tag.
template <>
struct Describe<k::ChangeEffect> {
  static constexpr std::string_view name = "ChangeEffect";
  static constexpr auto fields =
      json::fields(req<&k::ChangeEffect::work_id>("workId"),
                   req<&k::ChangeEffect::expected_revision>("expectedRevision"),
                   req<&k::ChangeEffect::change>("change"));
};

template <>
struct Describe<k::ChangeIntent> {
  using T = k::ChangeIntent;
  static constexpr std::string_view name = "ChangeIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, Identity>("intentId"), req<&T::work_id>("workId"),
                   req<&T::expected_revision>("expectedRevision"), req<&T::change>("change"));
};

template <>
struct Describe<k::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&k::Intent::v>(newtype<0>("workChange", "Change"));
};

template <>
struct Describe<k::ChangePlan> {
  using T = k::ChangePlan;
  static constexpr std::string_view name = "ChangePlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::work_id>("workId"), req<&T::expected_revision>("expectedRevision"),
      req<&T::change>("change"));
};

template <>
struct Describe<k::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&k::Plan::v>(newtype<0>("workChange", "Change"));
};

template <>
struct Describe<k::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&k::Effect::v>(newtype<0>("workChange", "Change"));
};

template <>
struct Describe<k::ChangedEvidence> {
  using T = k::ChangedEvidence;
  static constexpr std::string_view name = "ChangedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::effect>("effect"), req<&T::work>("work"));
};

template <>
struct Describe<k::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&k::Evidence::v>(newtype<0>("workChanged", "Changed"));
};

template <>
struct Describe<k::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&k::Projection::v>(
      struct_variant<0>("work", "Work", req<&k::WorkProjection::work>("work")).open());
};

template <>
struct Describe<k::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&k::ObservedEntity::v>(
      struct_variant<0>("work", "Work", req<&k::WorkEntity::id>("id"),
                        req<&k::WorkEntity::revision>("revision"))
          .open());
};

template <>
struct Describe<k::EventKind> {
  static constexpr std::string_view name = "EventKind";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&k::EventKind::v>(
      struct_variant<0>("userTurn", "UserTurn",
                        req<&k::EventKind::UserTurn::text, WorkTextString>("text")),
      struct_variant<1>("correction", "Correction",
                        req<&k::EventKind::Correction::decision_id>("decisionId"),
                        req<&k::EventKind::Correction::text, WorkTextString>("text")),
      struct_variant<2>("observed", "Observed",
                        req<&k::EventKind::Observed::operation_id, Identity>("operationId")),
      struct_variant<3>("decision", "Decision",
                        req<&k::EventKind::Decision::proposal_id>("proposalId"),
                        req<&k::EventKind::Decision::cited_sources>("citedSources")),
      unit<4>("stopped", "Stopped"));
};

template <>
struct Describe<k::Event> {
  static constexpr std::string_view name = "Event";
  static constexpr auto fields =
      json::fields(req<&k::Event::work_id>("workId"), req<&k::Event::work_revision>("workRevision"),
                   req<&k::Event::sequence>("sequence"), req<&k::Event::identity>("identity"),
                   req<&k::Event::occurred_at>("occurredAt"), req<&k::Event::event>("event"));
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
