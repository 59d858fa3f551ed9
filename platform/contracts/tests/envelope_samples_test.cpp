// The sample corpus tests/data/envelope_samples.txt holds one JSON value of
// every kind of every envelope role, exactly as its domain writes it. Each
// line is read through the envelope of its role and written back byte for
// byte; the corpus covers the kind tables exactly, and the kind tables are
// checked against the catalogue of kinds written out below.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kova/contracts/capability.h"
#include "kova/contracts/envelope.h"
#include "kova/contracts/json/automation_agents.h"
#include "kova/contracts/json/calendar.h"
#include "kova/contracts/json/code.h"
#include "kova/contracts/json/communications_meetings.h"
#include "kova/contracts/json/content.h"
#include "kova/contracts/json/day.h"
#include "kova/contracts/json/envelope.h"
#include "kova/contracts/json/knowledge_memory.h"
#include "kova/contracts/json/machine.h"
#include "kova/contracts/json/phone.h"
#include "kova/contracts/json/projects.h"
#include "kova/contracts/json/social.h"
#include "kova/contracts/json/web.h"
#include "kova/contracts/json/work.h"
#include "kova/contracts/kind_tables.h"
#include "kova/contracts/timestamp.h"
#include "kova/json/api.h"
#include "kova/json/value.h"
#include "kova/testkit/files.h"
#include "kova_test_paths.h"

namespace kova::contracts {
namespace {

using D = ContractDomain;

// ---------------------------------------------------------------- the catalogue

// The kinds of each domain, per role, separated by spaces. Intents, plans and
// effects share one list.
struct DomainKinds {
  // The strings are split on single spaces, so two spaces in a row or one at either end would
  // yield an empty kind and break the comparisons with the tables.
  D domain;
  std::string_view actions;
  std::string_view evidence;
  std::string_view projections;
  std::string_view entities;
};

// Machine uses the same twelve names for its projections and its entities, so both columns share
// this constant. Each literal but the last ends in a space, because adjacent literals are joined
// as they stand and two kinds would otherwise run together.
constexpr std::string_view kMachineShown =
    "automationApp automationVolume automationWindow automationMedia automationText "
    "automationElement automationFile automationFileOrganized automationScreen automationSetting "
    "automationSession automationAppQuit";

// Written out by hand and not derived from the kind tables, so that a kind lost from or added to a
// table shows up as a difference. A new kind needs an entry here, a sample line in the corpus for
// each role it has, and new totals in the tests that count.
constexpr DomainKinds kCatalogue[] = {
    {D::Day, "dayTaskCreate dayTaskStateSet dayTaskDueSet dayTaskDelete dayTaskEdit dayTaskDueFire",
     "dayTaskCreated dayTaskStateSet dayTaskDueSet dayTaskDelete dayTaskEdit dayTaskDueFire",
     "dayTask day", "task"},
    {D::Calendar, "calendarEventSave calendarEventRemove",
     "calendarEventSaved calendarEventRemoved", "calendarEvent", "calendarEvent"},
    {D::KnowledgeMemory,
     "knowledgeNoteCreate knowledgeNoteUpdate knowledgeNoteDelete memoryEpisodeRemember "
     "memoryEpisodeUpdate memoryEpisodeDelete memoryEpisodeImport",
     "knowledgeNoteCreated knowledgeNoteUpdated knowledgeNoteDeleted memoryEpisodeRemembered "
     "memoryEpisodeUpdated memoryEpisodeDeleted memoryEpisodeImported",
     "knowledgeNote memoryEpisode memoryEpisodeDeleted", "note episode"},
    {D::Projects,
     "projectCreate projectSelect projectRecordCreate projectRecordResolve projectRename "
     "projectArchive projectRestore projectExport",
     "projectCreated projectSelected projectRecordCreated projectRecordResolved projectRenamed "
     "projectArchived projectRestored projectExported",
     "project projectExport projectRecord projectSelection",
     "project projectExport projectRecord projectSelection"},
    {D::CommunicationsMeetings,
     "communicationDraftImport personRecordImport personRecordCreate communicationDraftCreate "
     "meetingSessionPrepare meetingConsentAttest",
     "communicationDraftImported personRecordImported personRecordCreated "
     "communicationDraftCreated meetingSessionPrepared meetingConsentAttested",
     "personRecord communicationDraft meetingSession meetingConsent",
     "person communicationDraft meetingSession meetingConsent"},
    {D::AutomationAgents, "skillDraftCreate routineDraftCreate agentRunDraftCreate",
     "skillDraftCreated routineDraftCreated agentRunDraftCreated",
     "skillDraft routineDraft agentRunDraft", "skillDraft routineDraft agentRunDraft"},
    {D::Web, "webLinkOpen webPageAct webBridgeConnect webPageRead",
     "webLinkOpened webPageActed webBridgeConnected webPageRead",
     "webLink webBridge webPage webPageAction", "webLink webBridge webPage webPageAction"},
    {D::Machine,
     "automationAppOpen automationVolumeSet automationWindowFocus automationMedia "
     "automationTextInsert automationElementAct automationFileOpen automationFileOrganize "
     "automationScreenCapture automationSettingSet automationSessionControl automationAppQuit",
     "automationAppOpened automationVolumeChanged automationWindowFocused "
     "automationMediaKeyDelivered automationTextInserted automationElementActed "
     "automationFileOpened automationFileOrganized screenCaptureCaptured "
     "automationSettingChanged automationSessionControlled automationAppClosed",
     kMachineShown, kMachineShown},
    {D::Code,
     "codeTerminalOpen codeTerminalClose codeWorktreeCreate codeWorktreeRemove codeAgentRun "
     "codeAgentVerify codeAgentAccept",
     "codeTerminalOpened codeTerminalClosed codeWorktreeCreated codeWorktreeRemoved codeAgentRan "
     "codeAgentVerified codeAgentAccepted",
     "codeTerminalSession codeWorktree codeAgentRun codeAgentCheck codeAgentMerge",
     "terminalSession worktree agentRun agentCheck agentMerge"},
    {D::Image, "imageGenerate", "imageGenerated", "imageArtifact", "imageArtifact"},
    {D::Video, "videoGenerate", "videoGenerated", "videoArtifact", "videoArtifact"},
    {D::Phone, "phoneCallPlace phoneStoreWrite", "phoneCallPlaced phoneStoreWritten",
     "phoneCall phoneStore", "phoneCall phoneStore"},
    {D::Social, "socialPostPublish socialPostUpdate socialCommentReply socialCommentModerate",
     "socialPostPublishAcknowledged socialPostUpdateAcknowledged socialCommentReplyAcknowledged "
     "socialCommentModerateAcknowledged",
     "socialAcknowledgement", "socialResource"},
    {D::Content, "contentPrepare", "contentPrepared", "contentArtifact", "contentArtifact"},
    {D::Work, "workChange", "workChanged", "work", "work"},
};

enum class Role { Intent, Plan, Effect, Evidence, Projection, Entity };

// Searched in both directions: by role to print a name, and by word to read the first word of a
// corpus line. The spellings are therefore part of the format of the corpus file.
constexpr std::array<std::pair<Role, std::string_view>, 6> kRoles = {{
    {Role::Intent, "intent"},
    {Role::Plan, "plan"},
    {Role::Effect, "effect"},
    {Role::Evidence, "evidence"},
    {Role::Projection, "projection"},
    {Role::Entity, "entity"},
}};

std::string_view role_name(Role role) {
  // The result of the search is dereferenced directly, which relies on kRoles having an entry for
  // each enumerator of Role.
  return std::ranges::find(kRoles, role, &std::pair<Role, std::string_view>::first)->second;
}

// Picks the column of the catalogue for a role. Intents, plans and effects give the same list;
// Entity leaves the switch and is answered by the return below it.
std::string_view kinds_of(const DomainKinds& domain, Role role) {
  switch (role) {
    case Role::Intent:
    case Role::Plan:
    case Role::Effect:
      return domain.actions;
    case Role::Evidence:
      return domain.evidence;
    case Role::Projection:
      return domain.projections;
    case Role::Entity:
      break;
  }
  return domain.entities;
}

// The domain's name, or "none".
std::string named(std::optional<D> domain) {
  // Comparing names instead of optionals lets a failed expectation print readable domains, and
  // gives an absent domain a text of its own to compare.
  return domain ? std::string(domain_name(*domain)) : "none";
}

// "<domain> <kind>" of every catalogue kind of `role`, sorted.
std::vector<std::string> catalogue(Role role) {
  std::vector<std::string> out;
  for (const DomainKinds& domain : kCatalogue) {
    for (const auto word : std::views::split(kinds_of(domain, role), ' ')) {
      // The domain is part of the string, so a kind filed under the wrong domain counts as a
      // difference even when the kind itself is present.
      out.push_back(named(domain.domain) + " " + std::string(std::string_view(word)));
    }
  }
  std::ranges::sort(out);
  return out;
}

// "<domain> <kind>" of every entry of a kind table, sorted.
std::vector<std::string> listed(std::span<const KindEntry> table) {
  std::vector<std::string> out;
  for (const KindEntry& entry : table) {
    out.push_back(named(entry.domain) + " " + std::string(entry.kind));
  }
  // Sorting makes the order of the table irrelevant, while duplicates stay in: a kind listed twice
  // makes the vector longer than the catalogue's and the comparison fails.
  std::ranges::sort(out);
  return out;
}

// The catalogue domain of `kind` in `role`.
std::optional<D> catalogue_domain(Role role, std::string_view kind) {
  for (const DomainKinds& domain : kCatalogue) {
    for (const auto word : std::views::split(kinds_of(domain, role), ' ')) {
      // The whole word is compared, so "dayTaskCreate" is not found by way of "dayTaskCreated".
      if (std::string_view(word) == kind) return domain.domain;
    }
  }
  return std::nullopt;
}

// The domain the role's kind table gives `kind`.
std::optional<D> table_domain(Role role, std::string_view kind) {
  // Plans have a lookup of their own because it also takes older stored kinds: "openFile" is known
  // there but not among the intents.
  switch (role) {
    case Role::Intent:
      return intent_domain_for_kind(kind);
    case Role::Plan:
      return persisted_plan_domain_for_kind(kind);
    case Role::Effect:
      return effect_domain_for_kind(kind);
    case Role::Evidence:
      return evidence_domain_for_kind(kind);
    case Role::Projection:
      return projection_domain_for_kind(kind);
    case Role::Entity:
      break;
  }
  return observed_entity_domain_for_kind(kind);
}

// ---------------------------------------------------------------- the corpus

struct Sample {
  Role role;
  std::string kind;
  // The JSON exactly as it stands after the role word; the round trip compares the written bytes
  // with it.
  std::string text;
  json::JsonValue tree;  // the text parsed, for its members
  // Counted from 1 over all lines of the corpus, so that a failure message points to the place in
  // the file.
  std::size_t line;

  // The member `key` beside "kind", or in "payload" for the payload form.
  [[nodiscard]] std::string member(std::string_view key) const {
    // The top level is tried first and "payload" second, so callers need not know which of the two
    // forms a domain uses. A member that is absent, or is not a string, gives a marker such as
    // "<no intentId>" and not a failure. An accessor's text does not equal that marker, so a
    // missing member fails the comparison there, while the nil UUID test uses it to skip keys.
    const json::JsonValue* found = tree.find(key);
    if (found == nullptr) {
      if (const json::JsonValue* payload = tree.find("payload")) found = payload->find(key);
    }
    return found != nullptr && found->kind() == json::JsonValue::Kind::String
               ? found->as_string()
               : "<no " + std::string(key) + ">";
  }
  [[nodiscard]] std::string where() const {
    return "line " + std::to_string(line) + ": " + std::string(role_name(role)) + " " + kind;
  }
};

const std::vector<Sample>& samples() {
  // The corpus is read and parsed once, on the first call, and kept until the program ends. The
  // vector does not change afterwards, so pointers to its elements stay valid and samples_of can
  // hand them out.
  static const std::vector<Sample> all = [] {
    std::vector<Sample> out;
    const std::string corpus =
        testkit::read_file(std::string(KOVA_CONTRACTS_TEST_DATA) + "/envelope_samples.txt");
    std::size_t number = 0;
    for (const auto piece : std::views::split(corpus, '\n')) {
      const std::string_view line(piece);
      // Counted before blank lines and "#" lines are skipped, so the number stays that of the
      // file.
      ++number;
      if (line.empty() || line.starts_with('#')) continue;
      // Only the first space separates role and value; later spaces belong to the JSON.
      const auto space = line.find(' ');
      const auto role = std::ranges::find(kRoles, line.substr(0, space),
                                          &std::pair<Role, std::string_view>::second);
      // On a line without a space, space is npos and space + 1 wraps to 0, so the whole line is
      // parsed and no position is out of range. The check below then rejects the line.
      auto tree = json::parse_json(line.substr(space + 1));
      const json::JsonValue* kind = tree ? tree->find("kind") : nullptr;
      // The order of the tests matters: kind is null when the parse failed or the value has no
      // "kind", so it must be tested for null before its type is asked for.
      if (space == std::string_view::npos || role == kRoles.end() || kind == nullptr ||
          kind->kind() != json::JsonValue::Kind::String) {
        // A malformed line is reported without stopping, so the remaining lines are still loaded.
        // The line is missing from the samples, so the coverage test fails for its kind as well.
        ADD_FAILURE() << "malformed sample on line " << number << ": " << line.substr(0, 80);
        continue;
      }
      // kind points into *tree. A braced list is evaluated from left to right, so the string is
      // taken out before the tree is moved; putting the tree ahead of the kind in Sample would
      // break this.
      out.push_back(Sample{role->first, kind->as_string(), std::string(line.substr(space + 1)),
                           std::move(*tree), number});
    }
    return out;
  }();
  return all;
}

// Points into the shared vector instead of copying the samples, whose parsed trees may be large.
// The order is that of the corpus.
std::vector<const Sample*> samples_of(Role role) {
  std::vector<const Sample*> out;
  for (const Sample& sample : samples()) {
    if (sample.role == role) out.push_back(&sample);
  }
  return out;
}

// ---------------------------------------------------------------- coverage

TEST(EnvelopeSamplesTest, CorpusAndKindTablesCoverTheCatalogueExactly) {
  // Totals fixed by hand, so that a kind dropped from the catalogue, the corpus and the tables
  // together is still noticed. The 65 actions are 6 + 2 + 7 + 8 + 6 + 3 + 4 + 12 + 7 + 1 + 1 + 2 +
  // 4 + 1 + 1, in the order of the catalogue. There are 45 projections and 43 entities because
  // these are not paired one to one with actions.
  const std::map<Role, std::size_t> counts = {
      {Role::Intent, 65},   {Role::Plan, 65},       {Role::Effect, 65},
      {Role::Evidence, 65}, {Role::Projection, 45}, {Role::Entity, 43},
  };
  for (const auto& [role, name] : kRoles) {
    SCOPED_TRACE(name);
    const auto expected = catalogue(role);
    EXPECT_EQ(expected.size(), counts.at(role));

    std::vector<std::string> covered;
    for (const Sample* sample : samples_of(role)) {
      // A kind that the catalogue lacks is written as "none <kind>", which has no counterpart in
      // the expected list and so appears in the difference.
      covered.push_back(named(catalogue_domain(role, sample->kind)) + " " + sample->kind);
    }
    // With both sides sorted, one comparison catches a missing sample, a doubled one and an
    // unknown one.
    std::ranges::sort(covered);
    EXPECT_EQ(covered, expected) << "the corpus holds each kind of the role exactly once";

    // Every kind is found in the role's lookup, under its own domain.
    for (const DomainKinds& domain : kCatalogue) {
      for (const auto word : std::views::split(kinds_of(domain, role), ' ')) {
        // This covers plans and effects as well, whose tables are not among the lists compared
        // below.
        EXPECT_EQ(named(table_domain(role, std::string_view(word))), named(domain.domain))
            << std::string_view(word);
      }
    }
  }
  // The loop above shows that each catalogue kind can be looked up; these comparisons show the
  // reverse, that the tables hold nothing beyond the catalogue. A stored plan kind such as
  // "openFile" is in neither the catalogue nor the intent table.
  EXPECT_EQ(listed(intent_kind_table()), catalogue(Role::Intent));
  EXPECT_EQ(listed(evidence_kind_table()), catalogue(Role::Evidence));
  EXPECT_EQ(listed(projection_kind_table()), catalogue(Role::Projection));
  EXPECT_EQ(listed(observed_entity_kind_table()), catalogue(Role::Entity));
  // The actions' kinds are the capabilities' kinds, under their domains.
  for (const Capability capability : kAllCapabilities) {
    // The catalogue's action kinds and the Capability enumeration are separate lists; going
    // through the lookup ties the kind of each capability to that capability's own domain.
    EXPECT_EQ(named(table_domain(Role::Intent, kind(capability))), named(domain(capability)))
        << kind(capability);
  }
}

// ---------------------------------------------------------------- round trips

// The "day" projection, a whole day's tasks, is written but never read: the
// day domain's projection reader takes only "dayTask".
bool written_only(const Sample& sample) {
  // Both parts of the test are needed, because the role alone would drop all 45 projections.
  return sample.role == Role::Projection && sample.kind == "day";
}

template <class Envelope>
void expect_round_trip(const Sample& sample) {
  // The trace names the corpus line and kind. An ASSERT that fails in this helper returns from the
  // helper only, so the caller goes on with the next sample.
  SCOPED_TRACE(sample.where());
  const auto read = json::from_text<Envelope>(sample.text);
  ASSERT_TRUE(read) << read.error().text();
  // The domain the envelope settled on is held against two sources, the kind table and the
  // handwritten catalogue, so a table that is wrong in the same way as the reader does not pass.
  EXPECT_EQ(named(read->domain()), named(table_domain(sample.role, sample.kind)));
  EXPECT_EQ(named(read->domain()), named(catalogue_domain(sample.role, sample.kind)));
  const std::string written = json::to_json(*read);
  // Equality of text requires the corpus to be in the writer's own form: its key order, its
  // spacing and its spelling of numbers and times.
  EXPECT_EQ(written, sample.text);
  const auto again = json::from_text<Envelope>(written);
  ASSERT_TRUE(again) << again.error().text();
  // Equal text does not exercise the envelope's equality operator, so the second value is compared
  // with the first as well.
  EXPECT_TRUE(*again == *read);
}

TEST(EnvelopeSamplesTest, EverySampleRoundTripsThroughTheEnvelopeOfItsRole) {
  std::size_t checked = 0;
  for (const Sample& sample : samples()) {
    if (written_only(sample)) continue;
    // Counted after the skip, so the total below is of samples that were really read.
    ++checked;
    switch (sample.role) {
      case Role::Intent:
        expect_round_trip<Intent>(sample);
        break;
      case Role::Plan:
        expect_round_trip<Plan>(sample);
        break;
      case Role::Effect:
        expect_round_trip<Effect>(sample);
        break;
      case Role::Evidence:
        expect_round_trip<Evidence>(sample);
        break;
      case Role::Projection:
        expect_round_trip<Projection>(sample);
        break;
      case Role::Entity:
        expect_round_trip<ObservedEntity>(sample);
        break;
    }
  }
  // Four roles of 65 samples, 45 projections and 43 entities make 348; less the "day" projection,
  // that is 347. The count also keeps the test from passing on an empty corpus.
  EXPECT_EQ(checked, 347u);
}

TEST(EnvelopeSamplesTest, TheDayProjectionIsWrittenThroughTheEnvelopeButNotRead) {
  const auto day = std::ranges::find_if(samples(), written_only);
  // The iterator is dereferenced from here on, so the test must stop if the corpus has lost its
  // "day" line.
  ASSERT_NE(day, samples().end());
  const auto read = json::from_text<Projection>(day->text);
  ASSERT_FALSE(read);
  // The wording is that of the day domain's reader and not "unknown domain envelope kind". The
  // projection table does know "day" and passes the value on, and the refusal comes one level
  // further down.
  EXPECT_EQ(read.error().message(), "unknown variant `day`, expected `dayTask`");

  const json::JsonValue* payload = day->tree.find("payload");
  ASSERT_NE(payload, nullptr);
  // The envelope cannot read this sample, so the payload is read by its own type and then wrapped
  // twice, first as a projection of the day domain and then as the envelope. Writing the result
  // covers the envelope's output path for this kind.
  const auto shown = json::from_value<day::DayProjection>(*payload);
  ASSERT_TRUE(shown) << shown.error().text();
  const Projection projection{day::Projection{*shown}};
  EXPECT_EQ(named(projection.domain()), "day");
  EXPECT_EQ(json::to_json(projection), day->text);
}

// ---------------------------------------------------------------- identities

template <class Envelope>
std::string read_message(std::string_view text) {
  const auto read = json::from_text<Envelope>(text);
  // A successful read gives "read", which differs from the expected message, so an identity that
  // is wrongly accepted fails the comparison.
  return read ? "read" : read.error().message();
}

// Operations, intents and effects are named by identities in every domain:
// the nil UUID in any of their keys refuses the whole value.
TEST(EnvelopeSamplesTest, TheNilUuidIsRefusedInEveryIdentityKey) {
  constexpr std::string_view kNil = "00000000-0000-0000-0000-000000000000";
  // Not each sample has all the keys of its role: expectedOperationId occurs in a few only.
  // Projections and entities have no entry and are not visited.
  const std::map<Role, std::vector<std::string_view>> keys = {
      {Role::Intent, {"intentId", "expectedOperationId"}},
      {Role::Plan, {"operationId", "intentId", "expectedOperationId"}},
      {Role::Effect, {"expectedOperationId"}},
      {Role::Evidence, {"operationId", "effectId"}},
  };
  std::size_t checked = 0;
  for (const auto& [role, names] : keys) {
    for (const Sample* sample : samples_of(role)) {
      for (const std::string_view key : names) {
        const std::string value = sample->member(key);
        // A sample without the key has nothing to replace. The total at the end makes sure that no
        // more samples are skipped than intended.
        if (value.starts_with("<no ")) continue;
        SCOPED_TRACE(sample->where() + " " + std::string(key));
        // Key and value are searched for together, so another member that holds the same UUID
        // stays as it is. The pattern has no space after the colon, as in the corpus.
        const std::string given = "\"" + std::string(key) + "\":\"" + value + "\"";
        std::string text = sample->text;
        const auto at = text.find(given);
        ASSERT_NE(at, std::string::npos);
        // Only this one value changes and the rest of the sample stays valid, so the message can
        // come from nothing but the nil UUID.
        text.replace(at, given.size(),
                     "\"" + std::string(key) + "\":\"" + std::string(kNil) + "\"");
        std::string message;
        switch (role) {
          case Role::Intent:
            message = read_message<Intent>(text);
            break;
          case Role::Plan:
            message = read_message<Plan>(text);
            break;
          case Role::Effect:
            message = read_message<Effect>(text);
            break;
          // The map above has four roles, so the default branch is reached by evidence alone.
          default:
            message = read_message<Evidence>(text);
            break;
        }
        EXPECT_EQ(message, "nil identity");
        ++checked;
      }
    }
  }
  // Every intent, plan and evidence sample, and each expected operation.
  EXPECT_EQ(checked, 65u + 3u + 65u * 2u + 2u + 2u + 65u * 2u);
}

// ---------------------------------------------------------------- accessors

std::string time_text(Timestamp instant) {
  // Times are compared as text because Sample::member returns the string from the corpus.
  return format_timestamp(instant, TimestampForm::Automatic);
}

TEST(EnvelopeSamplesTest, AccessorsGiveTheMembersOfEverySample) {
  for (const Sample* sample : samples_of(Role::Intent)) {
    SCOPED_TRACE(sample->where());
    const auto intent = json::from_text<Intent>(sample->text);
    ASSERT_TRUE(intent) << intent.error().text();
    // The expected value comes from the parsed tree and not from the envelope, so an accessor that
    // returns a neighbouring identity is caught. Samples must spell their UUIDs the way to_string
    // does.
    EXPECT_EQ(intent->intent_id().to_string(), sample->member("intentId"));
  }
  for (const Sample* sample : samples_of(Role::Plan)) {
    SCOPED_TRACE(sample->where());
    const auto plan = json::from_text<Plan>(sample->text);
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(plan->operation_id().to_string(), sample->member("operationId"));
    EXPECT_EQ(plan->plan_id().to_string(), sample->member("planId"));
    EXPECT_EQ(plan->intent_id().to_string(), sample->member("intentId"));
    // A plan does not give its kind directly; it follows from the capability. The "capability"
    // member in the text holds the identifier from id(), which is checked separately on the next
    // line.
    EXPECT_EQ(kind(plan->capability()), sample->kind);
    EXPECT_EQ(id(plan->capability()), sample->member("capability"));
    EXPECT_EQ(text(plan->risk()), sample->member("risk"));
    EXPECT_EQ(text(plan->confirmation()), sample->member("confirmation"));
    EXPECT_EQ(time_text(plan->planned_at()), sample->member("plannedAt"));
  }
  for (const Sample* sample : samples_of(Role::Effect)) {
    SCOPED_TRACE(sample->where());
    const auto effect = json::from_text<Effect>(sample->text);
    ASSERT_TRUE(effect) << effect.error().text();
    EXPECT_EQ(kind(effect->capability()), sample->kind);
    // Effects are checked through the capability alone: its kind must be that of the sample, and
    // its domain must be the one the envelope reports.
    EXPECT_EQ(named(effect->domain()), named(domain(effect->capability())));
  }
  for (const Sample* sample : samples_of(Role::Evidence)) {
    SCOPED_TRACE(sample->where());
    const auto evidence = json::from_text<Evidence>(sample->text);
    ASSERT_TRUE(evidence) << evidence.error().text();
    EXPECT_EQ(evidence->evidence_id().to_string(), sample->member("evidenceId"));
    EXPECT_EQ(evidence->operation_id().to_string(), sample->member("operationId"));
    EXPECT_EQ(evidence->effect_id().to_string(), sample->member("effectId"));
    // As for plans, the time must return to exactly the text it was read from.
    EXPECT_EQ(time_text(evidence->observed_at()), sample->member("observedAt"));
  }
}

// ---------------------------------------------------------------- bindings

// The binding of `text` read as the plan type of the domain at `index`,
// through that type's own binding.
template <std::size_t Index>
std::optional<RequestBinding> domain_binding(std::string_view text) {
  using DomainPlan = std::variant_alternative_t<Index, Plan::Variant>;
  // Reads the text straight into the domain's plan type, without the envelope's choice by kind, so
  // the result is an independent value to compare the envelope's binding with.
  const auto plan = json::from_text<DomainPlan>(text);
  // An empty result means that the domain type refused the text; the calling test turns that into
  // a failure.
  if (!plan) return std::nullopt;
  return plan->request_binding();
}

template <std::size_t... Index>
constexpr auto binding_table(std::index_sequence<Index...>) {
  // The type to read is a template argument, but the domain is known only at run time. One
  // instance of domain_binding per alternative, stored at that alternative's index, turns the
  // choice into an array access.
  return std::array<std::optional<RequestBinding> (*)(std::string_view), sizeof...(Index)>{
      &domain_binding<Index>...};
}

constexpr auto kDomainBindings =
    binding_table(std::make_index_sequence<std::variant_size_v<Plan::Variant>>{});

TEST(EnvelopeSamplesTest, PlanBindingsAreTheDomainPlansOwn) {
  // The table is indexed by the numeric value of the domain, so the alternatives of Plan::Variant
  // must stand in the order of ContractDomain. This line checks that the numbers of both agree; a
  // difference in order would show below, where a sample is read through another domain's type.
  static_assert(kDomainBindings.size() == kContractDomainCount);
  std::set<std::string> distinct;
  for (const Sample* sample : samples_of(Role::Plan)) {
    SCOPED_TRACE(sample->where());
    const auto plan = json::from_text<Plan>(sample->text);
    ASSERT_TRUE(plan) << plan.error().text();
    const auto expected = kDomainBindings[static_cast<std::size_t>(plan->domain())](sample->text);
    ASSERT_TRUE(expected) << "the domain plan type refuses the sample";
    EXPECT_EQ(plan->request_binding(), *expected);
    // The hexadecimal text serves as the key for counting distinct bindings. With one plan sample
    // per capability, 65 entries mean that no two samples share a binding.
    distinct.insert(plan->request_binding().to_hex());
  }
  // Each capability binds under its own identifier.
  EXPECT_EQ(distinct.size(), 65u);
}

TEST(EnvelopeSamplesTest, StoredFilePlanKindsReadAsTheCurrentPlans) {
  const std::pair<std::string_view, std::string_view> stored[] = {
      {"openFile", "automationFileOpen"},
      {"organizeFile", "automationFileOrganize"},
  };
  for (const auto& [old_kind, kind] : stored) {
    SCOPED_TRACE(old_kind);
    // The current sample supplies all other members, so the old form under test differs from it in
    // the kind alone.
    const auto current = std::ranges::find_if(samples(), [&](const Sample& sample) {
      return sample.role == Role::Plan && sample.kind == kind;
    });
    ASSERT_NE(current, samples().end());
    std::string text = current->text;
    const std::string tag = "\"" + std::string(kind) + "\"";
    // The quotes belong to the tag, so only a complete string matches. The first match is the
    // kind, because the corpus writes "kind" ahead of the other members.
    text.replace(text.find(tag), tag.size(), "\"" + std::string(old_kind) + "\"");

    const auto read = json::from_text<Plan>(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(named(read->domain()), "machine");
    EXPECT_TRUE(*read == *json::from_text<Plan>(current->text));
    // The old name is not preserved: a plan read from "openFile" is written back as
    // "automationFileOpen", byte for byte like the current sample.
    EXPECT_EQ(json::to_json(*read), current->text);
  }
}

}  // namespace
}  // namespace kova::contracts
