// The kind tables of the contract envelopes: which domain a "kind" text
// belongs to, per role.
//
// Every domain value travels as a JSON object whose top-level "kind" names
// its variant; each role (intent, effect, evidence, projection, observed
// entity) has its own table, and a kind belongs to exactly one domain within
// its role. Lookups compare the whole text byte for byte: no trimming, no
// change of case.
//
//   evidence_domain_for_kind("dayTaskCreated");   // ContractDomain::Day
//   effect_domain_for_kind("dayTaskCreated");     // none: an evidence kind
//   persisted_plan_domain_for_kind("openFile");   // ContractDomain::Machine
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "kova/contracts/capability.h"

namespace kova::contracts {

struct KindEntry {
  std::string_view kind;
  ContractDomain domain;
};

// Intent kinds (65); the same table serves effects.
[[nodiscard]] std::optional<ContractDomain> intent_domain_for_kind(std::string_view kind) noexcept;
[[nodiscard]] std::optional<ContractDomain> effect_domain_for_kind(std::string_view kind) noexcept;
// Evidence kinds (65).
[[nodiscard]] std::optional<ContractDomain> evidence_domain_for_kind(
    std::string_view kind) noexcept;
// Projection kinds (45).
[[nodiscard]] std::optional<ContractDomain> projection_domain_for_kind(
    std::string_view kind) noexcept;
// Observed-entity kinds (43).
[[nodiscard]] std::optional<ContractDomain> observed_entity_domain_for_kind(
    std::string_view kind) noexcept;
// Stored plans: the intent kinds, and the two older machine plan kinds
// "openFile" and "organizeFile".
[[nodiscard]] std::optional<ContractDomain> persisted_plan_domain_for_kind(
    std::string_view kind) noexcept;

// The tables themselves, grouped by domain in ContractDomain order.
[[nodiscard]] std::span<const KindEntry> intent_kind_table() noexcept;
[[nodiscard]] std::span<const KindEntry> evidence_kind_table() noexcept;
[[nodiscard]] std::span<const KindEntry> projection_kind_table() noexcept;
[[nodiscard]] std::span<const KindEntry> observed_entity_kind_table() noexcept;

}  // namespace kova::contracts
