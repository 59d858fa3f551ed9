// Envelope dispatch: kind tables, refusals and the cross-domain rules.
#include "kova/contracts/envelope.h"

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kova/contracts/json/envelope.h"
#include "kova/contracts/kind_tables.h"
#include "kova/json/api.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"

namespace kova::contracts {
namespace envelope_test {

// The sample of `kind` in `role` from the envelope sample corpus.
std::string sample(std::string_view role, std::string_view kind) {
  // Read once and shared by all tests of this file, which look samples up as plain text without
  // parsing the corpus.
  static const std::string corpus =
      testkit::read_file(std::string(KOVA_CONTRACTS_TEST_DATA) + "/envelope_samples.txt");
  // For an intent this gives intent {"kind":"dayTaskCreate". The closing quote keeps
  // "dayTaskCreate" from matching "dayTaskCreated". The pattern relies on "kind" being the first
  // member and on there being no spaces in between.
  const std::string prefix = std::string(role) + R"( {"kind":")" + std::string(kind) + R"(")";
  // The newline ties the match to the start of a line, so a sample must have at least one line
  // before it in the corpus.
  const std::size_t at = corpus.find("\n" + prefix);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no sample " << role << " " << kind;
    return {};
  }
  // Skips the newline, the role and the space, so that the result starts at the opening brace. For
  // "intent" that is at + 8.
  const std::size_t begin = at + 1 + role.size() + 1;
  // When no newline follows, the computed length is larger than what is left, and substr stops at
  // the end of the corpus.
  return corpus.substr(begin, corpus.find('\n', begin) - begin);
}

template <class Envelope>
Envelope read(std::string_view text) {
  auto value = json::from_text<Envelope>(text);
  EXPECT_TRUE(value.has_value()) << (value ? "" : value.error().text()) << "\n" << text;
  return std::move(*value);
}

// The message of reading `text` as each of the six envelopes; "" when the
// read succeeds.
template <class Envelope>
std::string refusal(std::string_view text) {
  // An empty result means that the text was accepted. Tests that require a refusal without fixing
  // its words therefore compare with "" for inequality.
  const auto read = json::from_text<Envelope>(text);
  return read ? std::string() : read.error().message();
}

struct Refusal {
  std::string_view text;
  std::string_view message;
};

TEST(EnvelopeReadTest, RefusesValuesWithoutAStringKindInEveryRole) {
  constexpr std::string_view kMessage = "domain envelope requires a string kind";
  // The last two rows show that duplicate keys are found ahead of the kind lookup. "dayTaskCreate"
  // is not a kind of evidence, yet evidence reports the duplicate key and not an unknown kind.
  // Keys nested in the payload count too.
  const Refusal cases[] = {
      {R"({"kind": 5})", kMessage},
      {R"({"kind": null})", kMessage},
      {R"({"kind": ["dayTaskCreate"]})", kMessage},
      {R"({"kind": {"dayTaskCreate": null}})", kMessage},
      {R"({})", kMessage},
      {R"([])", kMessage},
      {R"(["dayTaskCreate", {}])", kMessage},
      {R"("dayTaskCreate")", kMessage},
      {R"({"payload": {}})", kMessage},
      {R"({"kind": "dayTaskCreate", "kind": "dayTaskCreate", "payload": {}})",
       "duplicate JSON object key"},
      {R"({"kind": "dayTaskCreate", "payload": {"a": 1, "a": 2}})", "duplicate JSON object key"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    // The checks for a string kind and for duplicate keys do not depend on the role, so one
    // expected message serves all six envelopes.
    EXPECT_EQ(refusal<Intent>(c.text), c.message);
    EXPECT_EQ(refusal<Plan>(c.text), c.message);
    EXPECT_EQ(refusal<Effect>(c.text), c.message);
    EXPECT_EQ(refusal<Evidence>(c.text), c.message);
    EXPECT_EQ(refusal<Projection>(c.text), c.message);
    EXPECT_EQ(refusal<ObservedEntity>(c.text), c.message);
  }
}

TEST(EnvelopeReadTest, NamesAnUnknownKindAsItWasRead) {
  // Each role has its own set of kinds. The action is "dayTaskCreate" and its evidence is
  // "dayTaskCreated", and neither is accepted in the place of the other.
  EXPECT_EQ(refusal<Evidence>(R"({"kind": "dayTaskCreate", "payload": {}})"),
            "unknown domain envelope kind: dayTaskCreate");
  EXPECT_EQ(refusal<Effect>(R"({"kind": "dayTaskCreated", "payload": {}})"),
            "unknown domain envelope kind: dayTaskCreated");
  // The lookup neither folds case nor trims: a capital first letter, or the trailing space in the
  // next check, makes an unknown kind, and the message repeats it unchanged.
  EXPECT_EQ(refusal<Intent>(R"({"kind": "DayTaskCreate", "payload": {}})"),
            "unknown domain envelope kind: DayTaskCreate");
  EXPECT_EQ(refusal<Intent>(R"({"kind": "dayTaskCreate ", "payload": {}})"),
            "unknown domain envelope kind: dayTaskCreate ");
  // The older file kinds are accepted for plans only; intents and effects refuse them.
  EXPECT_EQ(refusal<Intent>(R"({"kind": "openFile"})"), "unknown domain envelope kind: openFile");
  EXPECT_EQ(refusal<Effect>(R"({"kind": "organizeFile"})"),
            "unknown domain envelope kind: organizeFile");
  EXPECT_EQ(refusal<Evidence>(R"({"kind": "knowledgeNote", "payload": {}})"),
            "unknown domain envelope kind: knowledgeNote");
  // The escape is decoded before the lookup.
  EXPECT_EQ(refusal<Projection>(R"({"kind": "da\u0079X"})"), "unknown domain envelope kind: dayX");
}

TEST(EnvelopeReadTest, PassesOnTheDomainReadersRefusal) {
  // A field-form domain takes its record's keys beside "kind": a valid
  // social payload under "payload" is read as the record's own key, and
  // "intentId" is then missing.
  const std::string social = sample("intent", "socialPostPublish");
  // The tail runs from the key to the end of the sample and keeps the outer closing brace, so
  // putting an opening with the kind in front gives a complete object again. The members that
  // stood before "payload" are dropped.
  const std::string payload = social.substr(social.find(R"("payload":)"));
  EXPECT_EQ(refusal<Intent>(R"({"kind":"socialPostPublish",)" + payload),
            "missing field `intentId`");
  // A calendar effect does not come in the payload form.
  const std::string save = sample("effect", "calendarEventSave");
  EXPECT_NE(refusal<Effect>(R"({"kind":"calendarEventSave","payload":{)" + save.substr(29) + "}"),
            "");
  // The refusal of a text after the envelope comes after the envelope's own.
  EXPECT_EQ(refusal<ObservedEntity>(R"({"kind": 1} x)"), "domain envelope requires a string kind");
  // The entity is complete here, so the x after it is all that is left to refuse. With the numeric
  // kind above, the kind is reported first.
  EXPECT_EQ(refusal<ObservedEntity>(
                R"({"kind": "task", "id": "8a4b7f10-6a59-4a70-9d3e-2f4f7b4d0c11"} x)"),
            "trailing characters");
}

// The envelope reads its text as a value tree, so of two unknown keys the one
// first in byte order is named, wherever it stands in the text.
TEST(EnvelopeReadTest, NamesTheFirstUnknownKeyInByteOrder) {
  // "zeta" comes first in the text, but "A" is a smaller byte than "z", so "Alpha" is named. The
  // unknown key is also reported ahead of the required fields, all of which are missing here.
  EXPECT_EQ(refusal<Plan>(R"({"kind":"automationAppOpen","zeta":1,"Alpha":1})"),
            "unknown field `Alpha`, expected one of `operationId`, `planId`, `intentId`, "
            "`capability`, `application`, `risk`, `confirmation`, `plannedAt`");
  // The same order holds inside a payload, where the list of expected fields is that of the
  // payload's record.
  EXPECT_EQ(refusal<Intent>(R"({"kind":"dayTaskCreate","payload":{"zeta":1,"alpha":1}})"),
            "unknown field `alpha`, expected one of `intentId`, `title`, `dueAt`, `recurrence`, "
            "`projectId`");
  EXPECT_EQ(refusal<Plan>(R"({"kind":"AutomationAppOpen"})"),
            "unknown domain envelope kind: AutomationAppOpen");
}

TEST(EnvelopeReadTest, ReadsTheStoredFormsOfTheKindTables) {
  // A kind in two roles is accepted in both.
  EXPECT_EQ(read<Intent>(sample("intent", "dayTaskDelete")).domain(), ContractDomain::Day);
  EXPECT_EQ(read<Evidence>(sample("evidence", "dayTaskDelete")).domain(), ContractDomain::Day);

  // The two members of a payload form in either order; no third key.
  const std::string create = sample("intent", "dayTaskCreate");
  // Holds the payload member and the closing brace of the whole object, that is "payload":{...}}.
  const std::string body = create.substr(create.find(R"("payload":)"));
  // Removes that last brace and appends the kind behind the payload, which gives the same object
  // with its two members exchanged.
  const std::string reordered =
      "{" + body.substr(0, body.size() - 1) + R"(,"kind":"dayTaskCreate"})";
  EXPECT_EQ(read<Intent>(reordered), read<Intent>(create));
  // Cuts the closing brace again to add a third member. Only the fact of a refusal is checked, not
  // its wording.
  EXPECT_NE(refusal<Intent>(reordered.substr(0, reordered.size() - 1) + R"(,"extra":1})"), "");

  // An identifier-form entity with "id" first.
  EXPECT_EQ(read<ObservedEntity>(R"({"id":"EVT-1","kind":"calendarEvent"})"),
            read<ObservedEntity>(sample("entity", "calendarEvent")));

  // An older stored plan kind reads as the current plan and is written so.
  const std::string open = sample("plan", "automationFileOpen");
  // From the first comma on, the current sample is reused unchanged, so nothing but the kind
  // differs.
  const std::string older = R"({"kind":"openFile")" + open.substr(open.find(','));
  const Plan plan = read<Plan>(older);
  EXPECT_EQ(plan.domain(), ContractDomain::Machine);
  // The comparison with the whole current sample shows that the older name disappears on writing
  // and that no other member changes.
  EXPECT_EQ(json::to_json(plan), open);
}

TEST(EnvelopeRulesTest, DifferentDomainsNeverMatch) {
  const Effect day_effect = read<Effect>(sample("effect", "dayTaskCreate"));
  const Evidence day_evidence = read<Evidence>(sample("evidence", "dayTaskCreated"));
  const Evidence project_evidence = read<Evidence>(sample("evidence", "projectCreated"));
  // Both sides report a creation, but they belong to different domains, and that alone rules out a
  // match. The next check does the same for evidence and a projection.
  EXPECT_FALSE(day_effect.matches_evidence(project_evidence));
  EXPECT_FALSE(
      project_evidence.matches_projection(read<Projection>(sample("projection", "dayTask"))));

  // Same text in the projection's uid and the entity's url: still no match.
  const Projection event =
      read<Projection>(R"({"kind":"calendarEvent","uid":"https://g/1.png","present":true})");
  EXPECT_FALSE(
      event.contains_observed_entity(read<ObservedEntity>(sample("entity", "imageArtifact"))));
  // The counterpart to the check above: the same entity does match the projection of its own
  // domain, so the earlier false is due to the domains and not to the entity.
  EXPECT_TRUE(
      read<Projection>(sample("projection", "imageArtifact"))
          .contains_observed_entity(read<ObservedEntity>(sample("entity", "imageArtifact"))));

  // Within one domain the domain's rule answers.
  EXPECT_EQ(day_evidence.observed_entity().domain(), ContractDomain::Day);
}

TEST(EnvelopeRulesTest, WorkEvidenceNamesTheChangedRevision) {
  // A change from revision 2 to 3.
  auto at_revision = [](std::string text, std::string_view revision) {
    // The corpus holds the largest unsigned 64-bit number as its revision, to cover the full range
    // on reading and writing. These tests need small neighbouring revisions and replace it. If a
    // sample no longer contained this text, find would return npos and replace would throw, so the
    // change cannot pass unnoticed.
    const std::string from = R"("revision":18446744073709551615)";
    text.replace(text.find(from), from.size(),
                 std::string(R"("revision":)") + std::string(revision));
    return text;
  };
  const Evidence changed = read<Evidence>(at_revision(sample("evidence", "workChanged"), "3"));
  const ObservedEntity entity = changed.observed_entity();
  // The entity takes its revision from the evidence: with 3 put into the evidence, the entity must
  // carry 3 as well as the id.
  EXPECT_EQ(entity,
            read<ObservedEntity>(
                R"({"kind":"work","id":"99999999-0000-4000-8000-000000000000","revision":3})"));
  EXPECT_TRUE(read<Projection>(at_revision(sample("projection", "work"), "3"))
                  .contains_observed_entity(entity));
  // The id is the same and the revision is one lower, yet the projection does not contain the
  // entity. The revision has to agree exactly for a state read before the change not to count as
  // showing it.
  EXPECT_FALSE(read<Projection>(at_revision(sample("projection", "work"), "2"))
                   .contains_observed_entity(entity));
}

TEST(KindTablesTest, LooksKindsUpPerRoleByteForByte) {
  using Domain = ContractDomain;
  EXPECT_EQ(intent_domain_for_kind("dayTaskDelete"), Domain::Day);
  // A kind may stand in several roles: deleting a task has the same name as an action and as
  // evidence. Creating one does not, hence the empty result on the next line.
  EXPECT_EQ(evidence_domain_for_kind("dayTaskDelete"), Domain::Day);
  EXPECT_EQ(evidence_domain_for_kind("dayTaskCreate"), std::nullopt);
  EXPECT_EQ(effect_domain_for_kind("webPageRead"), Domain::Web);
  EXPECT_EQ(evidence_domain_for_kind("webPageRead"), Domain::Web);
  EXPECT_EQ(intent_domain_for_kind("DayTaskCreate"), std::nullopt);
  EXPECT_EQ(intent_domain_for_kind(""), std::nullopt);
  // The three plan lookups show that old and current names lead to the same domain, while the
  // intent lookup after them refuses the old name.
  EXPECT_EQ(persisted_plan_domain_for_kind("openFile"), Domain::Machine);
  EXPECT_EQ(persisted_plan_domain_for_kind("organizeFile"), Domain::Machine);
  EXPECT_EQ(persisted_plan_domain_for_kind("automationFileOpen"), Domain::Machine);
  EXPECT_EQ(intent_domain_for_kind("openFile"), std::nullopt);
  EXPECT_EQ(projection_domain_for_kind("calendarEvent"), Domain::Calendar);
  EXPECT_EQ(observed_entity_domain_for_kind("calendarEvent"), Domain::Calendar);
  // Projections and entities of one domain can go by different names. Social has "socialResource"
  // as an entity only, and Code has "terminalSession" as the entity and "codeTerminalSession" as
  // the projection.
  EXPECT_EQ(observed_entity_domain_for_kind("socialResource"), Domain::Social);
  EXPECT_EQ(projection_domain_for_kind("socialResource"), std::nullopt);
  EXPECT_EQ(observed_entity_domain_for_kind("terminalSession"), Domain::Code);
  EXPECT_EQ(projection_domain_for_kind("codeTerminalSession"), Domain::Code);

  // The stored plan kinds do not add to these numbers: "openFile" is not in the intent table,
  // which stays at one entry for each of the 65 actions.
  EXPECT_EQ(intent_kind_table().size(), 65u);
  EXPECT_EQ(evidence_kind_table().size(), 65u);
  EXPECT_EQ(projection_kind_table().size(), 45u);
  EXPECT_EQ(observed_entity_kind_table().size(), 43u);
  for (const Capability capability : kAllCapabilities) {
    // Goes through the capabilities themselves, so a capability whose kind is not in the intent
    // table fails here and is named in the message.
    EXPECT_EQ(intent_domain_for_kind(kind(capability)), domain(capability)) << kind(capability);
  }
}

}  // namespace envelope_test
}  // namespace kova::contracts
