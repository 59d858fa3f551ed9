// Contract envelopes: the six cross-domain types that hold a value of any
// domain.
//
// An operation passes through an intent, a plan, an effect, an evidence, a
// projection and the observed entities the evidence names. Each domain has
// its own type for each role; the envelope of a role holds one value of any
// of the fifteen domains, in the order of ContractDomain. The engine, the
// journal and the screens handle only envelopes.
//
// This header names the domain types without defining them, so that the
// many files that only pass envelopes around never parse the fifteen domain
// headers. A file that builds an envelope or reaches into one includes the
// header of the domain it works with:
//
//   #include "kova/contracts/day.h"
//   Plan plan{day::Plan{day::CreateTaskPlan{...}}};
//   plan.domain();                          // ContractDomain::Day
//   if (const day::Plan* day = plan.as<day::Plan>()) ...
//   plan.request_binding();                 // the day plan's own binding
//   if (!effect.matches_evidence(evidence)) ...   // false across domains
//
// Code that visits every domain's value at once (the JSON forms, the
// binding rules) includes kova/contracts/envelope_variants.h and reads
// `value()`.
//
// In JSON an envelope is exactly its domain value: an object whose top-level
// "kind" names the domain (kova/contracts/json/envelope.h reads and writes
// it; kova/contracts/kind_tables.h holds the kind tables).
#pragma once

#include <string_view>
#include <type_traits>
#include <variant>

#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"

namespace kova::contracts {

// The six role types of each of the fifteen domains, in the order of
// ContractDomain; each domain's header defines them.
#define KOVA_CONTRACT_DOMAIN_ROLES_(ns) \
  namespace ns {                        \
  struct Intent;                        \
  struct Plan;                          \
  struct Effect;                        \
  struct Evidence;                      \
  struct Projection;                    \
  struct ObservedEntity;                \
  }
KOVA_CONTRACT_DOMAIN_ROLES_(day)
KOVA_CONTRACT_DOMAIN_ROLES_(calendar)
KOVA_CONTRACT_DOMAIN_ROLES_(knowledge_memory)
KOVA_CONTRACT_DOMAIN_ROLES_(projects)
KOVA_CONTRACT_DOMAIN_ROLES_(communications_meetings)
KOVA_CONTRACT_DOMAIN_ROLES_(automation_agents)
KOVA_CONTRACT_DOMAIN_ROLES_(web)
KOVA_CONTRACT_DOMAIN_ROLES_(machine)
KOVA_CONTRACT_DOMAIN_ROLES_(coding)
KOVA_CONTRACT_DOMAIN_ROLES_(image)
KOVA_CONTRACT_DOMAIN_ROLES_(video)
KOVA_CONTRACT_DOMAIN_ROLES_(phone)
KOVA_CONTRACT_DOMAIN_ROLES_(social)
KOVA_CONTRACT_DOMAIN_ROLES_(content)
KOVA_CONTRACT_DOMAIN_ROLES_(work)
#undef KOVA_CONTRACT_DOMAIN_ROLES_

// The module name of a domain ("day", "knowledge_memory", "image", ...).
[[nodiscard]] std::string_view domain_name(ContractDomain domain) noexcept;

namespace envelope_detail {
// Whether T is one of the alternatives of the variant V; V is only named,
// never instantiated, so its alternatives may be incomplete here.
template <class T, class V>
inline constexpr bool kHolds = false;
template <class T, class... Ts>
inline constexpr bool kHolds<T, std::variant<Ts...>> = (std::is_same_v<T, Ts> || ...);
}  // namespace envelope_detail

class ObservedEntity;
class Projection;
class Evidence;

// What every envelope has: the variant behind a pointer, one converting
// constructor per domain value, typed access to the held value, and value
// semantics compiled once in the library.
#define KOVA_ENVELOPE_CONSTRUCTOR_(ns, Role) \
  Role(const ns::Role& value);               \
  Role(ns::Role&& value);
#define KOVA_ENVELOPE_COMMON_(Role)                                                                \
 public:                                                                                           \
  using Variant = std::variant<day::Role, calendar::Role, knowledge_memory::Role, projects::Role,  \
                               communications_meetings::Role, automation_agents::Role, web::Role,  \
                               machine::Role, coding::Role, image::Role, video::Role, phone::Role, \
                               social::Role, content::Role, work::Role>;                           \
  /* Implicit by design: a domain value is an envelope of its domain. */                           \
  KOVA_ENVELOPE_CONSTRUCTOR_(day, Role)                                                            \
  KOVA_ENVELOPE_CONSTRUCTOR_(calendar, Role)                                                       \
  KOVA_ENVELOPE_CONSTRUCTOR_(knowledge_memory, Role)                                               \
  KOVA_ENVELOPE_CONSTRUCTOR_(projects, Role)                                                       \
  KOVA_ENVELOPE_CONSTRUCTOR_(communications_meetings, Role)                                        \
  KOVA_ENVELOPE_CONSTRUCTOR_(automation_agents, Role)                                              \
  KOVA_ENVELOPE_CONSTRUCTOR_(web, Role)                                                            \
  KOVA_ENVELOPE_CONSTRUCTOR_(machine, Role)                                                        \
  KOVA_ENVELOPE_CONSTRUCTOR_(coding, Role)                                                         \
  KOVA_ENVELOPE_CONSTRUCTOR_(image, Role)                                                          \
  KOVA_ENVELOPE_CONSTRUCTOR_(video, Role)                                                          \
  KOVA_ENVELOPE_CONSTRUCTOR_(phone, Role)                                                          \
  KOVA_ENVELOPE_CONSTRUCTOR_(social, Role)                                                         \
  KOVA_ENVELOPE_CONSTRUCTOR_(content, Role)                                                        \
  KOVA_ENVELOPE_CONSTRUCTOR_(work, Role)                                                           \
                                                                                                   \
  [[nodiscard]] ContractDomain domain() const noexcept;                                            \
  /* The held domain value when it is a T, else null. */                                           \
  template <class T>                                                                               \
  requires envelope_detail::kHolds<T, Variant>                                                     \
  [[nodiscard]] const T* as() const noexcept;                                                      \
  template <class T>                                                                               \
  requires envelope_detail::kHolds<T, Variant>                                                     \
  [[nodiscard]] T* as() noexcept;                                                                  \
  /* The variant itself; complete only with kova/contracts/envelope_variants.h. */                 \
  [[nodiscard]] const Variant& value() const noexcept;                                             \
  [[nodiscard]] Variant& value() noexcept;                                                         \
                                                                                                   \
  /* A moved-from envelope may only be assigned to or destroyed. */                                \
  Role(const Role&);                                                                               \
  Role(Role&&) noexcept;                                                                           \
  Role& operator=(const Role&);                                                                    \
  Role& operator=(Role&&) noexcept;                                                                \
  ~Role();                                                                                         \
                                                                                                   \
  friend bool operator==(const Role&, const Role&);                                                \
                                                                                                   \
 private:                                                                                          \
  /* Opaque here: naming the variant in a member's type would make every */                        \
  /* lookup that involves an envelope instantiate it. */                                           \
  /* Owned; null only once moved from. */                                                          \
  struct Held;                                                                                     \
  Held* v_ = nullptr;                                                                              \
                                                                                                   \
 public:

class Intent {
  KOVA_ENVELOPE_COMMON_(Intent)
  // "intentId" of the held intent.
  [[nodiscard]] const Uuid& intent_id() const noexcept;
  // The same intent with its "intentId" replaced; every other member kept.
  void set_intent_id(const Uuid& id) noexcept;
};

class Plan {
  KOVA_ENVELOPE_COMMON_(Plan)
  [[nodiscard]] const Uuid& operation_id() const noexcept;
  [[nodiscard]] const Uuid& plan_id() const noexcept;
  [[nodiscard]] const Uuid& intent_id() const noexcept;
  [[nodiscard]] Capability capability() const noexcept;
  [[nodiscard]] RiskClass risk() const noexcept;
  [[nodiscard]] ConfirmationRequirement confirmation() const noexcept;
  [[nodiscard]] Timestamp planned_at() const noexcept;

  // The binding of the held plan, computed by its domain.
  [[nodiscard]] RequestBinding request_binding() const;
};

class Effect {
  KOVA_ENVELOPE_COMMON_(Effect)
  // The capability whose kind the effect bears (not stored).
  [[nodiscard]] Capability capability() const noexcept;
  // Whether `evidence` is the observation of this effect: false when the two
  // hold different domains, else the domain's rule.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const;
};

class Evidence {
  KOVA_ENVELOPE_COMMON_(Evidence)
  [[nodiscard]] const Uuid& evidence_id() const noexcept;
  [[nodiscard]] const Uuid& operation_id() const noexcept;
  [[nodiscard]] const Uuid& effect_id() const noexcept;
  [[nodiscard]] Timestamp observed_at() const noexcept;

  // The entity the evidence reports on, of the evidence's own domain.
  [[nodiscard]] ObservedEntity observed_entity() const;
  // Whether `projection` shows the state this evidence reports: false
  // across domains, else the domain's rule.
  [[nodiscard]] bool matches_projection(const Projection& projection) const;
};

class Projection {
  KOVA_ENVELOPE_COMMON_(Projection)
  // Whether the projection contains `entity` (taken and released): false
  // across domains, else the domain's rule.
  [[nodiscard]] bool contains_observed_entity(ObservedEntity entity) const;
};

class ObservedEntity {
  KOVA_ENVELOPE_COMMON_(ObservedEntity)
};

#undef KOVA_ENVELOPE_COMMON_
#undef KOVA_ENVELOPE_CONSTRUCTOR_

}  // namespace kova::contracts
