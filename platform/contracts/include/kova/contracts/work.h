// Work contracts: a work item (a goal with constraints and criteria, links to
// what it concerns, assessments proving criteria met, and a state), the one
// capability "work.change" that changes it, and the events of its log.
//
// Readers check only the work text rule ("work.text"); the stricter limits
// of a goal are the business of Work::valid and Change::valid, which callers
// run before they accept a value.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"

namespace kova::contracts::work {

enum class WorkTextError : std::uint8_t { Invalid };

// "work.text"
[[nodiscard]] std::string_view validation_code(WorkTextError error) noexcept;

inline constexpr std::size_t kWorkTextMaxBytes = 16384;

// A text of a goal or an owner's assessment: not blank, at most 16384 bytes,
// no NUL. Kept exactly as written, surrounding white space included.
KOVA_VALIDATED_TEXT(WorkText, WorkTextError);

// Whether `text` is a work text (the rule WorkText::try_new holds), without
// making one.
[[nodiscard]] bool is_work_text(std::string_view text) noexcept;

enum class WorkState : std::uint8_t { Active, Paused, NeedsReview, Completed };

struct OwnerVerifies {
  friend bool operator==(const OwnerVerifies&, const OwnerVerifies&) = default;
};

struct CriterionVerification {
  struct Operation {
    Uuid operation_id;
    friend bool operator==(const Operation&, const Operation&) = default;
  };
  std::variant<OwnerVerifies, Operation> v;
  friend bool operator==(const CriterionVerification&, const CriterionVerification&) = default;
};

struct Criterion {
  std::uint16_t id = 0;
  WorkText description;
  CriterionVerification verification;
  friend bool operator==(const Criterion&, const Criterion&) = default;
};

struct Goal {
  WorkText description;
  std::optional<Uuid> project;
  std::vector<WorkText> constraints;
  std::vector<Criterion> criteria;
  friend bool operator==(const Goal&, const Goal&) = default;
};

struct CriterionProof {
  struct Owner {
    WorkText assessment;
    friend bool operator==(const Owner&, const Owner&) = default;
  };
  struct Operation {
    Uuid operation_id;
    friend bool operator==(const Operation&, const Operation&) = default;
  };
  std::variant<Owner, Operation> v;
  friend bool operator==(const CriterionProof&, const CriterionProof&) = default;
};

struct Assessment {
  std::uint16_t criterion_id = 0;
  CriterionProof proof;
  friend bool operator==(const Assessment&, const Assessment&) = default;
};

// A link target, {"kind": K, "id": value}; alternatives in this order.
struct WorkRef {
  std::variant<Uuid, Uuid, Uuid, Uuid, Uuid, Uuid, std::string, Uuid> v;

  static constexpr std::size_t kCoding = 6;
  // A coding link's key is exactly 64 hexadecimal digits; other kinds pass.
  [[nodiscard]] bool valid() const noexcept;
  friend bool operator==(const WorkRef&, const WorkRef&) = default;
};

struct Work {
  WorkId id;
  std::uint64_t revision = 0;
  Goal goal;
  WorkState state = WorkState::Active;
  std::vector<WorkRef> links;
  std::vector<Assessment> assessments;
  bool training_consent = false;

  // Identity and revision in range, the goal's limits, at most 64 distinct
  // links, assessments that each prove one existing criterion the way it is
  // verified, and every criterion assessed once the work is completed.
  [[nodiscard]] bool valid() const noexcept;
  friend bool operator==(const Work&, const Work&) = default;
};

struct Bare {
  friend bool operator==(const Bare&, const Bare&) = default;
};

struct Change {
  struct WithGoal {
    Goal goal;
    friend bool operator==(const WithGoal&, const WithGoal&) = default;
  };
  struct WithReference {
    WorkRef reference;
    friend bool operator==(const WithReference&, const WithReference&) = default;
  };
  struct Assess {
    Assessment assessment;
    friend bool operator==(const Assess&, const Assess&) = default;
  };
  struct TrainingConsent {
    bool allowed;
    friend bool operator==(const TrainingConsent&, const TrainingConsent&) = default;
  };
  // create, revise, link, unlink, pause, resume, assess, trainingConsent,
  // clearHistory.
  std::variant<WithGoal, WithGoal, WithReference, WithReference, Bare, Bare, Assess,
               TrainingConsent, Bare>
      v;

  // Links need a valid reference, creation and revision the goal's limits.
  [[nodiscard]] bool valid() const noexcept;
  friend bool operator==(const Change&, const Change&) = default;
};

// ---------------------------------------------------------------- the capability

struct ChangeIntent {
  Uuid intent_id;
  WorkId work_id;
  std::uint64_t expected_revision = 0;
  Change change;
  friend bool operator==(const ChangeIntent&, const ChangeIntent&) = default;
};

KOVA_CONTRACT_PLAN(ChangePlan, WorkId work_id; std::uint64_t expected_revision = 0; Change change;);

struct ChangeEffect {
  WorkId work_id;
  std::uint64_t expected_revision = 0;
  Change change;
  friend bool operator==(const ChangeEffect&, const ChangeEffect&) = default;
};

KOVA_CONTRACT_EVIDENCE(ChangedEvidence,
                       ChangeEffect effect;
                       Work work;  // the work item after the change
);

struct WorkProjection {
  Work work;
  friend bool operator==(const WorkProjection&, const WorkProjection&) = default;
};

struct WorkEntity {
  WorkId id;
  std::uint64_t revision = 0;
  friend bool operator==(const WorkEntity&, const WorkEntity&) = default;
};

struct Evidence;
struct Projection;
struct ObservedEntity;

// The domain's envelopes, each tagged by "kind" with its one variant.
struct Intent {
  KOVA_COMPILED_VARIANT(Kind, ChangeIntent);
  Kind v;
  friend bool operator==(const Intent&, const Intent&) = default;
};

struct Plan {
  KOVA_COMPILED_VARIANT(Kind, ChangePlan);
  Kind v;

  // The whole plan as JSON text under "kova.work.change.v1": every member,
  // identifiers and risk included, is bound.
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

struct Effect {
  KOVA_COMPILED_VARIANT(Kind, ChangeEffect);
  Kind v;

  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const;
  friend bool operator==(const Effect&, const Effect&) = default;
};

struct Evidence {
  KOVA_COMPILED_VARIANT(Kind, ChangedEvidence);
  Kind v;

  // The "work" projection holding a copy of the evidence's work.
  [[nodiscard]] Projection projection() const;
  [[nodiscard]] bool matches_projection(const Projection& projection) const;
  // The work item after the change: its id and revision.
  [[nodiscard]] ObservedEntity observed_entity() const;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

struct Projection {
  KOVA_COMPILED_VARIANT(Kind, WorkProjection);
  Kind v;

  // Whether the projection's work item has the entity's id and revision.
  [[nodiscard]] bool contains_observed_entity(const ObservedEntity& entity) const;
  friend bool operator==(const Projection&, const Projection&) = default;
};

struct ObservedEntity {
  KOVA_COMPILED_VARIANT(Kind, WorkEntity);
  Kind v;
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

// ---------------------------------------------------------------- the log

struct EventKind {
  struct UserTurn {
    std::string text;
    friend bool operator==(const UserTurn&, const UserTurn&) = default;
  };
  struct Correction {
    std::string decision_id;
    std::string text;
    friend bool operator==(const Correction&, const Correction&) = default;
  };
  struct Observed {
    Uuid operation_id;
    friend bool operator==(const Observed&, const Observed&) = default;
  };
  struct Decision {
    std::string proposal_id;
    std::vector<std::string> cited_sources;
    friend bool operator==(const Decision&, const Decision&) = default;
  };
  std::variant<UserTurn, Correction, Observed, Decision, Bare> v;
  friend bool operator==(const EventKind&, const EventKind&) = default;
};

struct Event {
  WorkId work_id;
  std::uint64_t work_revision = 0;
  std::uint64_t sequence = 0;
  std::string identity;  // 64 hexadecimal digits, computed by the work storage
  Timestamp occurred_at;
  EventKind event;

  [[nodiscard]] bool valid() const noexcept;
  friend bool operator==(const Event&, const Event&) = default;
};

}  // namespace kova::contracts::work
