/*
 * Checks the capability catalogue against fixed expectations: its size and order, the two texts
 * that name a capability, and the risk, confirmation and domain attached to it. Loops over the
 * whole catalogue prove the general rules, such as ids coming back to the same value, while small
 * tables pin single entries whose answer does not follow from their name. Totals per risk,
 * confirmation and domain catch a change to an entry that no table names. Adding or reclassifying
 * a capability therefore means adjusting these numbers on purpose.
 */
#include "kova/contracts/capability.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kova::contracts {
namespace {

// Drops each dot and raises the letter after it: day.task.due.set becomes dayTaskDueSet. The flag
// carries over from the dot to the next character, so a dot at the very end would simply vanish.
std::string camel_case(std::string_view id) {
  std::string out;
  bool upper_next = false;
  for (const char c : id) {
    if (c == '.') {
      upper_next = true;
      continue;
    }
    // The shift is plain ASCII arithmetic and gives a sensible result only when the character
    // after a dot is a lower-case letter from a to z.
    out += upper_next ? static_cast<char>(c - 'a' + 'A') : c;
    upper_next = false;
  }
  return out;
}

TEST(CapabilityTest, CountsAndOrder) {
  EXPECT_EQ(kCapabilityCount, 65u);
  EXPECT_EQ(kAllCapabilities.size(), 65u);
  for (std::size_t i = 0; i < kAllCapabilities.size(); ++i) {
    // The enumerator's number must equal its place in both arrays, since tables are indexed by the
    // number; a gap or a swap would pair an id with another capability's data.
    EXPECT_EQ(static_cast<std::size_t>(kAllCapabilities[i]), i);
    EXPECT_EQ(kCapabilityIds[i], id(kAllCapabilities[i]));
  }
  // Starts at 1 because each id is compared with the one before it. A strict less-than also rules
  // out two equal ids, not just a wrong order.
  for (std::size_t i = 1; i < kAllCapabilities.size(); ++i) {
    EXPECT_LT(id(kAllCapabilities[i - 1]), id(kAllCapabilities[i])) << i;
  }
  EXPECT_EQ(id(kAllCapabilities.front()), "agent.run.draft.create");
  EXPECT_EQ(id(kAllCapabilities.back()), "work.change");
  EXPECT_EQ(sizeof(Capability), 1u);
}

TEST(CapabilityTest, ConfirmationAndRiskTotals) {
  std::size_t required = 0;
  std::array<std::size_t, kRiskClassCount> by_risk{};
  for (const Capability c : kAllCapabilities) {
    if (confirmation(c) == ConfirmationRequirement::Required) ++required;
    ++by_risk[static_cast<std::size_t>(risk(c))];
  }
  // The two confirmation totals must add up to the catalogue, 23 + 42 = 65, and so must the risk
  // counts, 2 + 45 + 5 + 3 + 10, listed from ReadOnly to ExternalIrreversible. The extra
  // parentheses keep the commas of the array type and its values from splitting the macro's
  // arguments.
  EXPECT_EQ(required, 23u);
  EXPECT_EQ(kCapabilityCount - required, 42u);
  EXPECT_EQ(by_risk, (std::array<std::size_t, kRiskClassCount>{2, 45, 5, 3, 10}));
}

TEST(CapabilityTest, IdsRoundTrip) {
  for (const Capability c : kAllCapabilities) {
    EXPECT_EQ(capability_from_id(id(c)), c) << id(c);
  }
}

// The kind is derived from the id by one rule with a single exception, whose long form
// "automationMediaControl" is not accepted as a second name. The set at the end proves that no two
// capabilities share a kind, without which the way back from a kind would be ambiguous.
TEST(CapabilityTest, KindIsCamelCaseOfIdExceptMedia) {
  std::set<std::string_view> kinds;
  for (const Capability c : kAllCapabilities) {
    const std::string expected =
        c == Capability::AutomationMedia ? "automationMedia" : camel_case(id(c));
    EXPECT_EQ(kind(c), expected) << id(c);
    EXPECT_EQ(capability_from_kind(kind(c)), c) << kind(c);
    kinds.insert(kind(c));
  }
  EXPECT_EQ(kinds.size(), 65u);
  EXPECT_EQ(kind(Capability::AutomationMedia), "automationMedia");
  EXPECT_EQ(capability_from_kind("automationMediaControl"), std::nullopt);
  EXPECT_EQ(kind(Capability::DayTaskDueSet), "dayTaskDueSet");
}

TEST(CapabilityTest, RiskAndConfirmationPairs) {
  struct Case {
    std::string_view id;
    RiskClass risk;
    ConfirmationRequirement confirmation;
  };
  using R = RiskClass;
  using C = ConfirmationRequirement;
  // Neither property follows from the other: two read-only entries need confirmation, while
  // image.generate, external and irreversible, does not. They have to be set separately for a new
  // capability.
  const Case cases[] = {
      {"web.page.read", R::ReadOnly, C::Required},
      {"automation.screen.capture", R::ReadOnly, C::Required},
      {"image.generate", R::ExternalIrreversible, C::NotRequired},
      {"video.generate", R::ExternalIrreversible, C::NotRequired},
      {"web.link.open", R::ExternalReversible, C::NotRequired},
      {"code.agent.run", R::LocalReversible, C::Required},
      {"content.prepare", R::LocalReversible, C::Required},
      {"person.record.create", R::LocalReversible, C::Required},
      {"work.change", R::LocalReversible, C::Required},
      {"day.task.create", R::LocalReversible, C::NotRequired},
      {"calendar.event.remove", R::ExternalIrreversible, C::Required},
      {"code.worktree.remove", R::LocalIrreversible, C::Required},
  };
  for (const Case& c : cases) {
    const auto capability = capability_from_id(c.id);
    // Must be the fatal form, as the next lines dereference the optional and an unknown id would
    // leave it empty.
    ASSERT_TRUE(capability.has_value()) << c.id;
    EXPECT_EQ(risk(*capability), c.risk) << c.id;
    EXPECT_EQ(confirmation(*capability), c.confirmation) << c.id;
  }
}

TEST(CapabilityTest, Domains) {
  struct Case {
    Capability capability;
    ContractDomain domain;
  };
  using D = ContractDomain;
  // The first word of an id does not decide the domain: person and meeting entries fall under
  // communications, routine and skill entries under the agents' domain, and automation.media under
  // Machine.
  const Case cases[] = {
      {Capability::AgentRunDraftCreate, D::AutomationAgents},
      {Capability::AutomationMedia, D::Machine},
      {Capability::CalendarEventSave, D::Calendar},
      {Capability::CodeTerminalOpen, D::Code},
      {Capability::CommunicationDraftImport, D::CommunicationsMeetings},
      {Capability::MeetingConsentAttest, D::CommunicationsMeetings},
      {Capability::PersonRecordCreate, D::CommunicationsMeetings},
      {Capability::ContentPrepare, D::Content},
      {Capability::DayTaskDueFire, D::Day},
      {Capability::ImageGenerate, D::Image},
      {Capability::KnowledgeNoteCreate, D::KnowledgeMemory},
      {Capability::MemoryEpisodeImport, D::KnowledgeMemory},
      {Capability::PhoneStoreWrite, D::Phone},
      {Capability::ProjectSelect, D::Projects},
      {Capability::RoutineDraftCreate, D::AutomationAgents},
      {Capability::SkillDraftCreate, D::AutomationAgents},
      {Capability::SocialPostUpdate, D::Social},
      {Capability::VideoGenerate, D::Video},
      {Capability::WebPageRead, D::Web},
      {Capability::WorkChange, D::Work},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(domain(c.capability), c.domain) << id(c.capability);
  }
  std::array<std::size_t, kContractDomainCount> per_domain{};
  for (const Capability c : kAllCapabilities) ++per_domain[static_cast<std::size_t>(domain(c))];
  // One count for each of the fifteen domains in enumerator order; they add up to 65, so moving a
  // capability changes two of them.
  EXPECT_EQ(per_domain, (std::array<std::size_t, kContractDomainCount>{6, 2, 7, 8, 6, 3, 4, 12, 7,
                                                                       1, 1, 2, 4, 1, 1}));
}

TEST(CapabilityTest, RefusedIds) {
  // "a" sorts before the first id and "zzz" after the last, which tries both ends of the lookup.
  // The last entry gives its length as 16 to keep the NUL after the fifteen letters and dots;
  // without the length the view would stop there and be a valid id.
  const std::string_view refused[] = {
      "Day.task.create",
      " day.task.create",
      "day.task.create ",
      "day_task_create",
      "DAY.TASK.CREATE",
      "day.task",
      "",
      "day.task.create\n",
      "dayTaskCreate",
      "zzz",
      "a",
      "work.change.",
      std::string_view("day.task.create\0", 16),
  };
  for (const std::string_view text : refused) {
    EXPECT_EQ(capability_from_id(text), std::nullopt) << '"' << text << '"';
  }
  EXPECT_EQ(capability_from_kind("day.task.create"), std::nullopt);
  EXPECT_EQ(capability_from_kind("DayTaskCreate"), std::nullopt);
  EXPECT_EQ(capability_from_kind(""), std::nullopt);
}

TEST(CapabilityTest, RiskClassTexts) {
  struct Case {
    RiskClass risk;
    std::string_view text;
  };
  const Case cases[] = {
      {RiskClass::ReadOnly, "readOnly"},
      {RiskClass::LocalReversible, "localReversible"},
      {RiskClass::LocalIrreversible, "localIrreversible"},
      {RiskClass::ExternalReversible, "externalReversible"},
      {RiskClass::ExternalIrreversible, "externalIrreversible"},
  };
  // Ties each enumerator to its number from 0 to 4, the order in which the totals per risk are
  // listed. The increment stands inside the macro, which evaluates its arguments once.
  std::size_t index = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::size_t>(c.risk), index++);
    EXPECT_EQ(text(c.risk), c.text);
    EXPECT_EQ(risk_class_from_text(c.text), c.risk) << c.text;
  }
  for (const std::string_view bad : {"ReadOnly", "read_only", "readonly", " readOnly", ""}) {
    EXPECT_EQ(risk_class_from_text(bad), std::nullopt) << bad;
  }
}

TEST(CapabilityTest, ConfirmationTexts) {
  // The numbers are pinned along with the texts, so swapping the two enumerators fails here even
  // if their names stay right.
  EXPECT_EQ(static_cast<int>(ConfirmationRequirement::NotRequired), 0);
  EXPECT_EQ(static_cast<int>(ConfirmationRequirement::Required), 1);
  EXPECT_EQ(text(ConfirmationRequirement::NotRequired), "notRequired");
  EXPECT_EQ(text(ConfirmationRequirement::Required), "required");
  EXPECT_EQ(confirmation_from_text("notRequired"), ConfirmationRequirement::NotRequired);
  EXPECT_EQ(confirmation_from_text("required"), ConfirmationRequirement::Required);
  for (const std::string_view bad : {"Required", "not_required", "notrequired", "required ", ""}) {
    EXPECT_EQ(confirmation_from_text(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace kova::contracts
