// The planning context: what the planner of an intent's domain checks the
// intent against (today's day record, the memory operation under way, ...),
// the identifiers the plan will carry and the planning time. The caller
// builds it; the planner copies the identifiers and the time into the plan.
//
//   PlanningContext context{
//       .domain = DayContext{.task_id = task, .day_id = day},
//       .operation_id = operation_id, .plan_id = plan_id, .planned_at = now};
//   context.domain.domain();                       // ContractDomain::Day
//   PlanningContext{.domain = ContractDomain::Image};  // a domain without data
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/timestamp.h"

namespace kova::core {

// A domain whose planner needs no state of its own.
template <contracts::ContractDomain D>
struct NoContext {
  friend bool operator==(const NoContext&, const NoContext&) = default;
};

// A one-byte tag and an identifier; the domain's planner defines their
// meaning (the memory planner, for one, requires the tag to name the same
// memory operation as the intent).
template <contracts::ContractDomain D>
struct TaggedContext {
  std::uint8_t tag = 0;
  contracts::Uuid id{};
  friend bool operator==(const TaggedContext&, const TaggedContext&) = default;
};

// The target the caller assigns to a day operation: for a creation the new
// task's identifier and its day, otherwise the task the intent addresses.
// The default (nil task) targets nothing and is refused by the day planner.
struct DayContext {
  contracts::TaskId task_id{};
  contracts::CivilDate day_id{};
  friend bool operator==(const DayContext&, const DayContext&) = default;
};

// Where a screen capture goes: a file path inside the artifact root.
struct CaptureLocation {
  std::string artifact_root;
  std::string artifact_path;
  friend bool operator==(const CaptureLocation&, const CaptureLocation&) = default;
};

// What the computer planner plans against: the location the caller chose
// for a screen capture (none for any other operation, or when the caller has
// no place for one). The planner reads nothing else.
struct MachineContext {
  std::optional<CaptureLocation> capture;
  friend bool operator==(const MachineContext&, const MachineContext&) = default;
};

using CalendarContext = NoContext<contracts::ContractDomain::Calendar>;
using KnowledgeMemoryContext = TaggedContext<contracts::ContractDomain::KnowledgeMemory>;
using ProjectsContext = NoContext<contracts::ContractDomain::Projects>;
using CommunicationsMeetingsContext =
    TaggedContext<contracts::ContractDomain::CommunicationsMeetings>;
using AutomationAgentsContext = NoContext<contracts::ContractDomain::AutomationAgents>;
using WebContext = NoContext<contracts::ContractDomain::Web>;
using CodeContext = TaggedContext<contracts::ContractDomain::Code>;
using ImageContext = NoContext<contracts::ContractDomain::Image>;
using VideoContext = NoContext<contracts::ContractDomain::Video>;
using PhoneContext = TaggedContext<contracts::ContractDomain::Phone>;
using SocialContext = NoContext<contracts::ContractDomain::Social>;
using ContentContext = NoContext<contracts::ContractDomain::Content>;
using WorkContext = NoContext<contracts::ContractDomain::Work>;

// One alternative per domain, in the order of ContractDomain.
struct DomainContext {
  using Variant = std::variant<DayContext, CalendarContext, KnowledgeMemoryContext, ProjectsContext,
                               CommunicationsMeetingsContext, AutomationAgentsContext, WebContext,
                               MachineContext, CodeContext, ImageContext, VideoContext,
                               PhoneContext, SocialContext, ContentContext, WorkContext>;

  DomainContext() = default;
  template <class T>
  requires std::is_constructible_v<Variant, T&&> DomainContext(T&& value)  // NOLINT: implicit
      : v(std::forward<T>(value)) {}
  // The context of `domain` with its data at their defaults (none for most
  // domains).
  DomainContext(contracts::ContractDomain domain) noexcept;  // NOLINT: implicit by design

  [[nodiscard]] contracts::ContractDomain domain() const noexcept {
    return static_cast<contracts::ContractDomain>(v.index());
  }

  friend bool operator==(const DomainContext&, const DomainContext&) = default;
  // Whether the context is of `domain`, whatever its data.
  friend bool operator==(const DomainContext& context, contracts::ContractDomain domain) noexcept {
    return context.domain() == domain;
  }

  Variant v;
};

struct PlanningContext {
  // The domain whose planner this context serves, with that planner's data;
  // an intent of another domain cannot be planned with it.
  DomainContext domain;
  contracts::Uuid operation_id{};
  contracts::Uuid plan_id{};
  contracts::Timestamp planned_at{};
  friend bool operator==(const PlanningContext&, const PlanningContext&) = default;
};

// Whether a plan can be made for `intent_id` in `context`: no identifier is
// nil and the planning time falls on a whole millisecond.
inline bool plannable(const contracts::Uuid& intent_id, const PlanningContext& context) {
  return !intent_id.is_nil() && !context.operation_id.is_nil() && !context.plan_id.is_nil() &&
         context.planned_at.is_whole_millisecond();
}

}  // namespace kova::core
