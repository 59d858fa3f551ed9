/*
 * Answers questions about an envelope whose concrete type is known only at run time, by unwrapping
 * nested variants: the outer one picks the domain, and the domain value's own `v` picks the
 * record. Capabilities come either from the domain itself or from a table indexed by the effect's
 * position in `v`. Effect, Evidence, Projection and ObservedEntity are compared pairwise: the
 * outer indices must agree before the matching domain values are taken out and compared by the
 * domain. That works only while these envelopes list their domains in the same order, which is
 * also the order of the domain names.
 */
#include "kova/contracts/envelope.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "kova/contracts/envelope_variants.h"
#include "record_access.h"

namespace kova::contracts {
namespace {

// Applies `f` to the record inside the domain value inside the envelope.
template <class Envelope, class F>
decltype(auto) visit_record(Envelope& envelope, F&& f) {
  // `f` has to accept every record type of every domain and return one common type, since both
  // visits demand it. `decltype(auto)` on each level lets a reference into the record pass through
  // without becoming a copy.
  return std::visit(
      [&f](auto& domain_value) -> decltype(auto) { return std::visit(f, domain_value.v); },
      envelope.value());
}

// The position of `T` among the alternatives of `V`.
template <class V, class T, std::size_t I = 0>
constexpr std::size_t variant_index() {
  // Counts up from 0 until the types are equal: for the third alternative, `I` goes 0, 1, 2 and 2
  // is returned. A type that is not in `V` runs past the end and stops the build.
  if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, T>) {
    return I;
  } else {
    return variant_index<V, T, I + 1>();
  }
}

using C = Capability;

// The capability of each effect variant, for the domains whose effects do not
// say it themselves; in the order of the domain's effect variants.
constexpr std::array kKnowledgeMemoryEffects{
    C::KnowledgeNoteCreate,   C::KnowledgeNoteUpdate, C::KnowledgeNoteDelete,
    C::MemoryEpisodeRemember, C::MemoryEpisodeUpdate, C::MemoryEpisodeDelete,
    C::MemoryEpisodeImport,
};
constexpr std::array kCommunicationsMeetingsEffects{
    C::CommunicationDraftImport, C::PersonRecordImport,    C::PersonRecordCreate,
    C::CommunicationDraftCreate, C::MeetingSessionPrepare, C::MeetingConsentAttest,
};
constexpr std::array kAutomationAgentsEffects{
    C::SkillDraftCreate,
    C::RoutineDraftCreate,
    C::AgentRunDraftCreate,
};
constexpr std::array kWebEffects{C::WebLinkOpen, C::WebPageAct, C::WebBridgeConnect,
                                 C::WebPageRead};
constexpr std::array kMachineEffects{
    C::AutomationAppOpen,    C::AutomationVolumeSet,      C::AutomationWindowFocus,
    C::AutomationMedia,      C::AutomationTextInsert,     C::AutomationElementAct,
    C::AutomationFileOpen,   C::AutomationFileOrganize,   C::AutomationScreenCapture,
    C::AutomationSettingSet, C::AutomationSessionControl, C::AutomationAppQuit,
};
constexpr std::array kCodeEffects{
    C::CodeTerminalOpen, C::CodeTerminalClose, C::CodeWorktreeCreate, C::CodeWorktreeRemove,
    C::CodeAgentRun,     C::CodeAgentVerify,   C::CodeAgentAccept,
};
constexpr std::array kImageEffects{C::ImageGenerate};
constexpr std::array kVideoEffects{C::VideoGenerate};
constexpr std::array kPhoneEffects{C::PhoneStoreWrite, C::PhoneCallPlace};
constexpr std::array kContentEffects{C::ContentPrepare};
constexpr std::array kWorkEffects{C::WorkChange};

// Looks the capability up by the position of the active variant: an automation_agents effect
// holding its third alternative has index 2 and gets `AgentRunDraftCreate`.
template <class DomainEffect, std::size_t N>
Capability capability_at(const DomainEffect& effect, const std::array<Capability, N>& table) {
  // `N` is deduced from the table's initialisers, so a new effect variant without an entry fails
  // to compile. Only the length is checked: swapping two variants without swapping their entries
  // still compiles and yields the wrong capability.
  static_assert(std::variant_size_v<decltype(DomainEffect::v)> == N,
                "one capability per effect variant");
  return table[effect.v.index()];
}

// One overload per domain, chosen by `Effect::capability()` through the static type of the visited
// value. This domain's effect reports its own capability, so it needs no table.
Capability effect_capability(const day::Effect& e) {
  return e.capability();
}
Capability effect_capability(const calendar::Effect& e) {
  return e.capability();
}
Capability effect_capability(const knowledge_memory::Effect& e) {
  return capability_at(e, kKnowledgeMemoryEffects);
}
Capability effect_capability(const projects::Effect& e) {
  return e.capability();
}
Capability effect_capability(const communications_meetings::Effect& e) {
  return capability_at(e, kCommunicationsMeetingsEffects);
}
Capability effect_capability(const automation_agents::Effect& e) {
  return capability_at(e, kAutomationAgentsEffects);
}
Capability effect_capability(const web::Effect& e) {
  return capability_at(e, kWebEffects);
}
Capability effect_capability(const machine::Effect& e) {
  return capability_at(e, kMachineEffects);
}
Capability effect_capability(const coding::Effect& e) {
  return capability_at(e, kCodeEffects);
}
Capability effect_capability(const image::Effect& e) {
  return capability_at(e, kImageEffects);
}
Capability effect_capability(const video::Effect& e) {
  return capability_at(e, kVideoEffects);
}
Capability effect_capability(const phone::Effect& e) {
  return capability_at(e, kPhoneEffects);
}
// Here the answer comes from a free function of the domain, neither from a member nor from a
// table.
Capability effect_capability(const social::Effect& e) {
  return social::capability(e);
}
Capability effect_capability(const content::Effect& e) {
  return capability_at(e, kContentEffects);
}
Capability effect_capability(const work::Effect& e) {
  return capability_at(e, kWorkEffects);
}

// Indexed by the value of ContractDomain, so the order is part of the meaning. A missing name
// would not stop the build; it would leave an empty view at the end.
constexpr std::array<std::string_view, kContractDomainCount> kDomainNames{
    "day",
    "calendar",
    "knowledge_memory",
    "projects",
    "communications_meetings",
    "automation_agents",
    "web",
    "machine",
    "code",
    "image",
    "video",
    "phone",
    "social",
    "content",
    "work",
};

}  // namespace

// No range check is made: `domain` must be a real enumerator, below `kContractDomainCount`.
std::string_view domain_name(ContractDomain domain) noexcept {
  return kDomainNames[static_cast<std::size_t>(domain)];
}

// ---------------------------------------------------------------- intent

KOVA_INTENT_ACCESSORS(Intent, visit_record);

// `*this` is not const here, so the lambda gets a mutable record and the id is changed in place,
// whichever domain is held.
void Intent::set_intent_id(const Uuid& id) noexcept {
  visit_record(*this, [&id](auto& record) { record.intent_id = id; });
}

// ---------------------------------------------------------------- plan

KOVA_PLAN_ACCESSORS(Plan, visit_record);

// Asks the domain's plan, one level above the record, so a single visit is enough.
RequestBinding Plan::request_binding() const {
  return std::visit([](const auto& plan) { return plan.request_binding(); }, value());
}

// ---------------------------------------------------------------- effect

Capability Effect::capability() const noexcept {
  return std::visit([](const auto& effect) { return effect_capability(effect); }, value());
}

// False for values of different domains; otherwise the domain's effect decides.
bool Effect::matches_evidence(const Evidence& evidence) const {
  if (value().index() != evidence.value().index()) return false;
  return std::visit(
      [&evidence](const auto& effect) {
        using Domain = std::remove_cvref_t<decltype(effect)>;
        // `std::get` needs a constant index, so it is derived from the visited type instead of
        // from `value().index()`. The check above has shown that evidence holds the same index, so
        // the `std::get` cannot throw.
        constexpr std::size_t kIndex = variant_index<Variant, Domain>();
        return effect.matches_evidence(std::get<kIndex>(evidence.value()));
      },
      value());
}

// ---------------------------------------------------------------- evidence

KOVA_EVIDENCE_ACCESSORS(Evidence, visit_record);

// Each domain has its own entity type, while a visit must return one type for all alternatives;
// wrapping the result in the envelope inside the lambda provides it.
ObservedEntity Evidence::observed_entity() const {
  return std::visit([](const auto& evidence) { return ObservedEntity(evidence.observed_entity()); },
                    value());
}

bool Evidence::matches_projection(const Projection& projection) const {
  // Guards the `std::get` below: a day evidence (index 0) against a calendar projection (index 1)
  // ends here as false instead of throwing.
  if (value().index() != projection.value().index()) return false;
  return std::visit(
      [&projection](const auto& evidence) {
        constexpr std::size_t kIndex =
            variant_index<Variant, std::remove_cvref_t<decltype(evidence)>>();
        return evidence.matches_projection(std::get<kIndex>(projection.value()));
      },
      value());
}

// ---------------------------------------------------------------- projection

bool Projection::contains_observed_entity(ObservedEntity entity) const {
  if (value().index() != entity.value().index()) return false;
  return std::visit(
      [&entity](const auto& projection) {
        constexpr std::size_t kIndex =
            variant_index<Variant, std::remove_cvref_t<decltype(projection)>>();
        // `entity` is this function's own by-value copy, so its domain value can be passed on as
        // an rvalue. It must not be read after this point.
        return projection.contains_observed_entity(std::get<kIndex>(std::move(entity.value())));
      },
      value());
}

}  // namespace kova::contracts
