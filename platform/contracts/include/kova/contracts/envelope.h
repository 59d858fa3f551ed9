// Contract envelopes: the six cross-domain types that hold a value of any
// domain.
//
// An operation passes through an intent, a plan, an effect, an evidence, a
// projection and the observed entities the evidence names. Each domain has
// its own type for each role; the envelope of a role holds one value of any
// of the fifteen domains, in the order of ContractDomain. The engine, the
// journal and the screens handle only envelopes.
//
//   Plan plan{day::Plan{day::CreateTaskPlan{...}}};
//   plan.domain();              // ContractDomain::Day
//   plan.request_binding();     // the day plan's own binding
//   Effect effect = ...;
//   if (!effect.matches_evidence(evidence)) ...   // false across domains
//
// In JSON an envelope is exactly its domain value: an object whose top-level
// "kind" names the domain (kova/contracts/json/envelope.h reads and writes
// it; kova/contracts/kind_tables.h holds the kind tables).
#pragma once

#include <cstddef>
#include <string_view>
#include <variant>

#include "kova/contracts/automation_agents.h"
#include "kova/contracts/calendar.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/code.h"
#include "kova/contracts/communications_meetings.h"
#include "kova/contracts/content.h"
#include "kova/contracts/day.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/knowledge_memory.h"
#include "kova/contracts/machine.h"
#include "kova/contracts/phone.h"
#include "kova/contracts/projects.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/social.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/web.h"
#include "kova/contracts/work.h"

namespace kova::contracts {

// The module name of a domain ("day", "knowledge_memory", "image", ...).
[[nodiscard]] std::string_view domain_name(ContractDomain domain) noexcept;

class ObservedEntity;
class Projection;
class Evidence;

class Intent {
 public:
  using Variant =
      std::variant<day::Intent, calendar::Intent, knowledge_memory::Intent, projects::Intent,
                   communications_meetings::Intent, automation_agents::Intent, web::Intent,
                   machine::Intent, coding::Intent, image::Intent, video::Intent, phone::Intent,
                   social::Intent, content::Intent, work::Intent>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> Intent(T&& value)
      : v(std::forward<T>(value)) {}  // NOLINT: implicit by design

  [[nodiscard]] ContractDomain domain() const noexcept {
    return static_cast<ContractDomain>(v.index());
  }
  // "intentId" of the held intent.
  [[nodiscard]] const Uuid& intent_id() const noexcept;
  // The same intent with its "intentId" replaced; every other member kept.
  void set_intent_id(const Uuid& id) noexcept;

  // Copies, moves and comparisons are compiled once, in the library: the
  // fifteen domain types behind them are large.
  Intent(const Intent&);
  Intent(Intent&&) noexcept;
  Intent& operator=(const Intent&);
  Intent& operator=(Intent&&) noexcept;
  ~Intent();

  friend bool operator==(const Intent&, const Intent&);

  Variant v;
};

class Plan {
 public:
  using Variant = std::variant<day::Plan, calendar::Plan, knowledge_memory::Plan, projects::Plan,
                               communications_meetings::Plan, automation_agents::Plan, web::Plan,
                               machine::Plan, coding::Plan, image::Plan, video::Plan, phone::Plan,
                               social::Plan, content::Plan, work::Plan>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> Plan(T&& value)
      : v(std::forward<T>(value)) {}  // NOLINT: implicit by design

  [[nodiscard]] ContractDomain domain() const noexcept {
    return static_cast<ContractDomain>(v.index());
  }
  [[nodiscard]] const Uuid& operation_id() const noexcept;
  [[nodiscard]] const Uuid& plan_id() const noexcept;
  [[nodiscard]] const Uuid& intent_id() const noexcept;
  [[nodiscard]] Capability capability() const noexcept;
  [[nodiscard]] RiskClass risk() const noexcept;
  [[nodiscard]] ConfirmationRequirement confirmation() const noexcept;
  [[nodiscard]] Timestamp planned_at() const noexcept;

  // The binding of the held plan, computed by its domain.
  [[nodiscard]] RequestBinding request_binding() const;

  Plan(const Plan&);
  Plan(Plan&&) noexcept;
  Plan& operator=(const Plan&);
  Plan& operator=(Plan&&) noexcept;
  ~Plan();

  friend bool operator==(const Plan&, const Plan&);

  Variant v;
};

class Effect {
 public:
  using Variant =
      std::variant<day::Effect, calendar::Effect, knowledge_memory::Effect, projects::Effect,
                   communications_meetings::Effect, automation_agents::Effect, web::Effect,
                   machine::Effect, coding::Effect, image::Effect, video::Effect, phone::Effect,
                   social::Effect, content::Effect, work::Effect>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> Effect(T&& value)
      : v(std::forward<T>(value)) {}  // NOLINT: implicit by design

  [[nodiscard]] ContractDomain domain() const noexcept {
    return static_cast<ContractDomain>(v.index());
  }
  // The capability whose kind the effect bears (not stored).
  [[nodiscard]] Capability capability() const noexcept;
  // Whether `evidence` is the observation of this effect: false when the two
  // hold different domains, else the domain's rule.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const;

  Effect(const Effect&);
  Effect(Effect&&) noexcept;
  Effect& operator=(const Effect&);
  Effect& operator=(Effect&&) noexcept;
  ~Effect();

  friend bool operator==(const Effect&, const Effect&);

  Variant v;
};

class Evidence {
 public:
  using Variant = std::variant<day::Evidence, calendar::Evidence, knowledge_memory::Evidence,
                               projects::Evidence, communications_meetings::Evidence,
                               automation_agents::Evidence, web::Evidence, machine::Evidence,
                               coding::Evidence, image::Evidence, video::Evidence, phone::Evidence,
                               social::Evidence, content::Evidence, work::Evidence>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> Evidence(T&& value)
      : v(std::forward<T>(value)) {}  // NOLINT: implicit by design

  [[nodiscard]] ContractDomain domain() const noexcept {
    return static_cast<ContractDomain>(v.index());
  }
  [[nodiscard]] const Uuid& evidence_id() const noexcept;
  [[nodiscard]] const Uuid& operation_id() const noexcept;
  [[nodiscard]] const Uuid& effect_id() const noexcept;
  [[nodiscard]] Timestamp observed_at() const noexcept;

  // The entity the evidence reports on, of the evidence's own domain.
  [[nodiscard]] ObservedEntity observed_entity() const;
  // Whether `projection` shows the state this evidence reports: false
  // across domains, else the domain's rule.
  [[nodiscard]] bool matches_projection(const Projection& projection) const;

  Evidence(const Evidence&);
  Evidence(Evidence&&) noexcept;
  Evidence& operator=(const Evidence&);
  Evidence& operator=(Evidence&&) noexcept;
  ~Evidence();

  friend bool operator==(const Evidence&, const Evidence&);

  Variant v;
};

class Projection {
 public:
  using Variant =
      std::variant<day::Projection, calendar::Projection, knowledge_memory::Projection,
                   projects::Projection, communications_meetings::Projection,
                   automation_agents::Projection, web::Projection, machine::Projection,
                   coding::Projection, image::Projection, video::Projection, phone::Projection,
                   social::Projection, content::Projection, work::Projection>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> Projection(T&& value)
      : v(std::forward<T>(value)) {}  // NOLINT: implicit by design

  [[nodiscard]] ContractDomain domain() const noexcept {
    return static_cast<ContractDomain>(v.index());
  }
  // Whether the projection contains `entity` (taken and released): false
  // across domains, else the domain's rule.
  [[nodiscard]] bool contains_observed_entity(ObservedEntity entity) const;

  Projection(const Projection&);
  Projection(Projection&&) noexcept;
  Projection& operator=(const Projection&);
  Projection& operator=(Projection&&) noexcept;
  ~Projection();

  friend bool operator==(const Projection&, const Projection&);

  Variant v;
};

class ObservedEntity {
 public:
  using Variant =
      std::variant<day::ObservedEntity, calendar::ObservedEntity, knowledge_memory::ObservedEntity,
                   projects::ObservedEntity, communications_meetings::ObservedEntity,
                   automation_agents::ObservedEntity, web::ObservedEntity, machine::ObservedEntity,
                   coding::ObservedEntity, image::ObservedEntity, video::ObservedEntity,
                   phone::ObservedEntity, social::ObservedEntity, content::ObservedEntity,
                   work::ObservedEntity>;

  template <class T>
  requires std::is_constructible_v<Variant, T&&> ObservedEntity(T&& value)
      : v(std::forward<T>(value)) {}  // NOLINT: implicit by design

  [[nodiscard]] ContractDomain domain() const noexcept {
    return static_cast<ContractDomain>(v.index());
  }

  ObservedEntity(const ObservedEntity&);
  ObservedEntity(ObservedEntity&&) noexcept;
  ObservedEntity& operator=(const ObservedEntity&);
  ObservedEntity& operator=(ObservedEntity&&) noexcept;
  ~ObservedEntity();

  friend bool operator==(const ObservedEntity&, const ObservedEntity&);

  Variant v;
};

}  // namespace kova::contracts
