// Compile-time checks of the hand-written capability table.
#include "kova/contracts/capability.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace kova::contracts {
namespace {

using internal::kCapabilityTable;

// The comparison is strict, so it rules out equal ids as well as misplaced ones.
constexpr bool ids_strictly_ascending() {
  for (std::size_t i = 1; i < kCapabilityTable.size(); ++i) {
    if (!(kCapabilityTable[i - 1].id < kCapabilityTable[i].id)) return false;
  }
  return true;
}

constexpr bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || c == '.';
}

// Dotted lower-case: letters in at least two non-empty dot-separated segments.
constexpr bool id_well_formed(std::string_view id) {
  // Refusing a dot at the end also keeps the look ahead to id[i + 1] below within bounds.
  // "day.task.create" passes, while "day", "day." and "day..task" all fail.
  if (id.empty() || id.front() == '.' || id.back() == '.') return false;
  bool dot = false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (!is_id_char(id[i])) return false;
    if (id[i] == '.') {
      if (id[i + 1] == '.') return false;
      dot = true;
    }
  }
  return dot;
}

// True when `kind` is `id` in camel case: dots dropped, the letter after each
// dot in upper case.
constexpr bool is_camel_case_of(std::string_view kind, std::string_view id) {
  // k counts the letters of kind matched so far and falls behind the position in id by one for
  // each dot. For "work.change" the dot is skipped, 'c' becomes 'C', and the kind must read
  // "workChange".
  std::size_t k = 0;
  bool upper_next = false;
  for (const char c : id) {
    if (c == '.') {
      upper_next = true;
      continue;
    }
    // The arithmetic holds only for lower-case letters, which the id check demands of each table
    // entry.
    const char want = upper_next ? static_cast<char>(c - 'a' + 'A') : c;
    upper_next = false;
    if (k >= kind.size() || kind[k] != want) return false;
    ++k;
  }
  // Letters left over in kind make it a mismatch.
  return k == kind.size();
}

constexpr bool kinds_follow_ids() {
  for (const auto& e : kCapabilityTable) {
    // This one id has a shorter kind than the rule would give, so it is pinned by name.
    if (e.id == "automation.media.control") {
      if (e.kind != "automationMedia") return false;
    } else if (!is_camel_case_of(e.kind, e.id)) {
      return false;
    }
  }
  return true;
}

// Neighbours in the by-kind index are compared, which finds every duplicate only as long as that
// index keeps equal kinds next to each other.
constexpr bool kinds_distinct() {
  for (std::size_t i = 1; i < internal::kCapabilitiesByKind.size(); ++i) {
    if (kCapabilityTable[internal::kCapabilitiesByKind[i - 1]].kind ==
        kCapabilityTable[internal::kCapabilitiesByKind[i]].kind) {
      return false;
    }
  }
  return true;
}

constexpr std::size_t count_risk(RiskClass r) {
  std::size_t n = 0;
  for (const auto& e : kCapabilityTable) n += e.risk == r ? 1 : 0;
  return n;
}

constexpr std::size_t count_required() {
  std::size_t n = 0;
  for (const auto& e : kCapabilityTable) n += e.confirmation == ConfirmationRequirement::Required;
  return n;
}

constexpr std::size_t count_domain(ContractDomain d) {
  std::size_t n = 0;
  for (const auto& e : kCapabilityTable) n += e.domain == d ? 1 : 0;
  return n;
}

constexpr bool all_ids_well_formed() {
  for (const auto& e : kCapabilityTable) {
    if (!id_well_formed(e.id)) return false;
  }
  return true;
}

// The counts below are tied to this one: the five risk classes add up to 2 + 45 + 5 + 3 + 10 = 65.
// A new capability changes the size, its risk count, its domain count and, if it needs
// confirmation, the required count.
static_assert(kCapabilityTable.size() == 65);
static_assert(ids_strictly_ascending(), "capability ids must be in ascending byte order");
static_assert(all_ids_well_formed());
static_assert(kinds_follow_ids());
static_assert(kinds_distinct());
static_assert(count_required() == 23);
static_assert(count_risk(RiskClass::ReadOnly) == 2);
static_assert(count_risk(RiskClass::LocalReversible) == 45);
static_assert(count_risk(RiskClass::LocalIrreversible) == 5);
static_assert(count_risk(RiskClass::ExternalReversible) == 3);
static_assert(count_risk(RiskClass::ExternalIrreversible) == 10);

// Intent kinds per domain, from the envelope kind tables.
constexpr std::array<std::size_t, kContractDomainCount> kIntentsPerDomain = {
    6, 2, 7, 8, 6, 3, 4, 12, 7, 1, 1, 2, 4, 1, 1};
// The position in the array is the numeric value of the domain, so the figures follow the enum's
// order. They also add up to 65.
constexpr bool domain_counts_match() {
  for (std::size_t d = 0; d < kContractDomainCount; ++d) {
    if (count_domain(static_cast<ContractDomain>(d)) != kIntentsPerDomain[d]) return false;
  }
  return true;
}
static_assert(domain_counts_match());

static_assert(id(Capability::AgentRunDraftCreate) == "agent.run.draft.create");
static_assert(id(Capability::AutomationMedia) == "automation.media.control");
static_assert(id(Capability::WorkChange) == "work.change");
static_assert(capability_from_id("day.task.create") == Capability::DayTaskCreate);
static_assert(capability_from_kind("automationMedia") == Capability::AutomationMedia);
// The regular camel-case form of the exceptional id must not be found.
static_assert(!capability_from_kind("automationMediaControl"));

}  // namespace
}  // namespace kova::contracts
