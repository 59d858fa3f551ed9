/*
 * Answers which contract domain a kind name belongs to, for intents, effects, evidence,
 * projections, observed entities and persisted plans. Four hand-written tables in domain order are
 * the source; each is copied and sorted by name during compilation, and the lookups run a binary
 * search on the sorted copy. Compile-time checks hold the tables to unique names, domain grouping
 * and agreement with the capability catalogue, so a row that breaks one stops the build. Nothing
 * is written at run time: lookups give an empty optional for an unknown name, and the table
 * getters hand out the domain-ordered originals.
 */
#include "kova/contracts/kind_tables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace kova::contracts {
namespace {

using D = ContractDomain;

// clang-format off
constexpr std::array<KindEntry, 65> kIntentKinds{{
    {"dayTaskCreate", D::Day}, {"dayTaskStateSet", D::Day}, {"dayTaskDueSet", D::Day},
    {"dayTaskDelete", D::Day}, {"dayTaskEdit", D::Day}, {"dayTaskDueFire", D::Day},
    {"calendarEventSave", D::Calendar}, {"calendarEventRemove", D::Calendar},
    {"knowledgeNoteCreate", D::KnowledgeMemory}, {"knowledgeNoteUpdate", D::KnowledgeMemory},
    {"knowledgeNoteDelete", D::KnowledgeMemory}, {"memoryEpisodeRemember", D::KnowledgeMemory},
    {"memoryEpisodeUpdate", D::KnowledgeMemory}, {"memoryEpisodeDelete", D::KnowledgeMemory},
    {"memoryEpisodeImport", D::KnowledgeMemory},
    {"projectCreate", D::Projects}, {"projectSelect", D::Projects},
    {"projectRecordCreate", D::Projects}, {"projectRecordResolve", D::Projects},
    {"projectRename", D::Projects}, {"projectArchive", D::Projects},
    {"projectRestore", D::Projects}, {"projectExport", D::Projects},
    {"communicationDraftImport", D::CommunicationsMeetings},
    {"personRecordImport", D::CommunicationsMeetings},
    {"personRecordCreate", D::CommunicationsMeetings},
    {"communicationDraftCreate", D::CommunicationsMeetings},
    {"meetingSessionPrepare", D::CommunicationsMeetings},
    {"meetingConsentAttest", D::CommunicationsMeetings},
    {"skillDraftCreate", D::AutomationAgents}, {"routineDraftCreate", D::AutomationAgents},
    {"agentRunDraftCreate", D::AutomationAgents},
    {"webLinkOpen", D::Web}, {"webPageAct", D::Web}, {"webBridgeConnect", D::Web},
    {"webPageRead", D::Web},
    {"automationAppOpen", D::Machine}, {"automationVolumeSet", D::Machine},
    {"automationWindowFocus", D::Machine}, {"automationMedia", D::Machine},
    {"automationTextInsert", D::Machine}, {"automationElementAct", D::Machine},
    {"automationFileOpen", D::Machine}, {"automationFileOrganize", D::Machine},
    {"automationScreenCapture", D::Machine}, {"automationSettingSet", D::Machine},
    {"automationSessionControl", D::Machine}, {"automationAppQuit", D::Machine},
    {"codeTerminalOpen", D::Code}, {"codeTerminalClose", D::Code},
    {"codeWorktreeCreate", D::Code}, {"codeWorktreeRemove", D::Code},
    {"codeAgentRun", D::Code}, {"codeAgentVerify", D::Code}, {"codeAgentAccept", D::Code},
    {"imageGenerate", D::Image},
    {"videoGenerate", D::Video},
    {"phoneCallPlace", D::Phone}, {"phoneStoreWrite", D::Phone},
    {"socialPostPublish", D::Social}, {"socialPostUpdate", D::Social},
    {"socialCommentReply", D::Social}, {"socialCommentModerate", D::Social},
    {"contentPrepare", D::Content},
    {"workChange", D::Work},
}};

// Follows kIntentKinds row for row: dayTaskCreate there is dayTaskCreated here. Not every name
// changes, since dayTaskDelete and webPageRead stand in both tables, so a name alone does not tell
// an intent from its evidence. The checks below cover unique names and grouping within a table,
// not this pairing, so the order has to be kept by hand.
constexpr std::array<KindEntry, 65> kEvidenceKinds{{
    {"dayTaskCreated", D::Day}, {"dayTaskStateSet", D::Day}, {"dayTaskDueSet", D::Day},
    {"dayTaskDelete", D::Day}, {"dayTaskEdit", D::Day}, {"dayTaskDueFire", D::Day},
    {"calendarEventSaved", D::Calendar}, {"calendarEventRemoved", D::Calendar},
    {"knowledgeNoteCreated", D::KnowledgeMemory}, {"knowledgeNoteUpdated", D::KnowledgeMemory},
    {"knowledgeNoteDeleted", D::KnowledgeMemory},
    {"memoryEpisodeRemembered", D::KnowledgeMemory},
    {"memoryEpisodeUpdated", D::KnowledgeMemory}, {"memoryEpisodeDeleted", D::KnowledgeMemory},
    {"memoryEpisodeImported", D::KnowledgeMemory},
    {"projectCreated", D::Projects}, {"projectSelected", D::Projects},
    {"projectRecordCreated", D::Projects}, {"projectRecordResolved", D::Projects},
    {"projectRenamed", D::Projects}, {"projectArchived", D::Projects},
    {"projectRestored", D::Projects}, {"projectExported", D::Projects},
    {"communicationDraftImported", D::CommunicationsMeetings},
    {"personRecordImported", D::CommunicationsMeetings},
    {"personRecordCreated", D::CommunicationsMeetings},
    {"communicationDraftCreated", D::CommunicationsMeetings},
    {"meetingSessionPrepared", D::CommunicationsMeetings},
    {"meetingConsentAttested", D::CommunicationsMeetings},
    {"skillDraftCreated", D::AutomationAgents}, {"routineDraftCreated", D::AutomationAgents},
    {"agentRunDraftCreated", D::AutomationAgents},
    {"webLinkOpened", D::Web}, {"webPageActed", D::Web}, {"webBridgeConnected", D::Web},
    {"webPageRead", D::Web},
    {"automationAppOpened", D::Machine}, {"automationVolumeChanged", D::Machine},
    {"automationWindowFocused", D::Machine}, {"automationMediaKeyDelivered", D::Machine},
    {"automationTextInserted", D::Machine}, {"automationElementActed", D::Machine},
    {"automationFileOpened", D::Machine}, {"automationFileOrganized", D::Machine},
    {"screenCaptureCaptured", D::Machine}, {"automationSettingChanged", D::Machine},
    {"automationSessionControlled", D::Machine}, {"automationAppClosed", D::Machine},
    {"codeTerminalOpened", D::Code}, {"codeTerminalClosed", D::Code},
    {"codeWorktreeCreated", D::Code}, {"codeWorktreeRemoved", D::Code},
    {"codeAgentRan", D::Code}, {"codeAgentVerified", D::Code}, {"codeAgentAccepted", D::Code},
    {"imageGenerated", D::Image},
    {"videoGenerated", D::Video},
    {"phoneCallPlaced", D::Phone}, {"phoneStoreWritten", D::Phone},
    {"socialPostPublishAcknowledged", D::Social}, {"socialPostUpdateAcknowledged", D::Social},
    {"socialCommentReplyAcknowledged", D::Social},
    {"socialCommentModerateAcknowledged", D::Social},
    {"contentPrepared", D::Content},
    {"workChanged", D::Work},
}};

// A name may recur from another table, as memoryEpisodeDeleted does from kEvidenceKinds; it has to
// be unique only in here. The size is written out, so a row added without raising it does not
// compile.
constexpr std::array<KindEntry, 45> kProjectionKinds{{
    {"dayTask", D::Day}, {"day", D::Day},
    {"calendarEvent", D::Calendar},
    {"knowledgeNote", D::KnowledgeMemory}, {"memoryEpisode", D::KnowledgeMemory},
    {"memoryEpisodeDeleted", D::KnowledgeMemory},
    {"project", D::Projects}, {"projectExport", D::Projects}, {"projectRecord", D::Projects},
    {"projectSelection", D::Projects},
    {"personRecord", D::CommunicationsMeetings}, {"communicationDraft", D::CommunicationsMeetings},
    {"meetingSession", D::CommunicationsMeetings}, {"meetingConsent", D::CommunicationsMeetings},
    {"skillDraft", D::AutomationAgents}, {"routineDraft", D::AutomationAgents},
    {"agentRunDraft", D::AutomationAgents},
    {"webLink", D::Web}, {"webBridge", D::Web}, {"webPage", D::Web}, {"webPageAction", D::Web},
    {"automationApp", D::Machine}, {"automationVolume", D::Machine},
    {"automationWindow", D::Machine}, {"automationMedia", D::Machine},
    {"automationText", D::Machine}, {"automationElement", D::Machine},
    {"automationFile", D::Machine}, {"automationFileOrganized", D::Machine},
    {"automationScreen", D::Machine}, {"automationSetting", D::Machine},
    {"automationSession", D::Machine}, {"automationAppQuit", D::Machine},
    {"codeTerminalSession", D::Code}, {"codeWorktree", D::Code}, {"codeAgentRun", D::Code},
    {"codeAgentCheck", D::Code}, {"codeAgentMerge", D::Code},
    {"imageArtifact", D::Image},
    {"videoArtifact", D::Video},
    {"phoneCall", D::Phone}, {"phoneStore", D::Phone},
    {"socialAcknowledgement", D::Social},
    {"contentArtifact", D::Content},
    {"work", D::Work},
}};

// Runs parallel to kProjectionKinds without its day and memoryEpisodeDeleted rows, hence 43
// against 45. Several names are shorter here: dayTask is task, knowledgeNote is note, codeWorktree
// is worktree. A name must therefore be looked up in the table of its own record type.
constexpr std::array<KindEntry, 43> kObservedEntityKinds{{
    {"task", D::Day},
    {"calendarEvent", D::Calendar},
    {"note", D::KnowledgeMemory}, {"episode", D::KnowledgeMemory},
    {"project", D::Projects}, {"projectExport", D::Projects}, {"projectRecord", D::Projects},
    {"projectSelection", D::Projects},
    {"person", D::CommunicationsMeetings}, {"communicationDraft", D::CommunicationsMeetings},
    {"meetingSession", D::CommunicationsMeetings}, {"meetingConsent", D::CommunicationsMeetings},
    {"skillDraft", D::AutomationAgents}, {"routineDraft", D::AutomationAgents},
    {"agentRunDraft", D::AutomationAgents},
    {"webLink", D::Web}, {"webBridge", D::Web}, {"webPage", D::Web}, {"webPageAction", D::Web},
    {"automationApp", D::Machine}, {"automationVolume", D::Machine},
    {"automationWindow", D::Machine}, {"automationMedia", D::Machine},
    {"automationText", D::Machine}, {"automationElement", D::Machine},
    {"automationFile", D::Machine}, {"automationFileOrganized", D::Machine},
    {"automationScreen", D::Machine}, {"automationSetting", D::Machine},
    {"automationSession", D::Machine}, {"automationAppQuit", D::Machine},
    {"terminalSession", D::Code}, {"worktree", D::Code}, {"agentRun", D::Code},
    {"agentCheck", D::Code}, {"agentMerge", D::Code},
    {"imageArtifact", D::Image},
    {"videoArtifact", D::Video},
    {"phoneCall", D::Phone}, {"phoneStore", D::Phone},
    {"socialResource", D::Social},
    {"contentArtifact", D::Content},
    {"work", D::Work},
}};
// clang-format on

// A table's entries ordered by kind text, for lookups.
template <std::size_t N>
constexpr std::array<KindEntry, N> by_kind(const std::array<KindEntry, N>& table) {
  // Sorts a copy, because the source table has to stay in domain order for grouped and for the
  // public getters.
  std::array<KindEntry, N> sorted = table;
  // The names compare byte by byte, so dayTaskDelete comes before dayTaskDueFire. look_up must
  // search by this same order. std::sort does not keep equal elements in order, which does not
  // matter once kinds_unique holds.
  std::sort(sorted.begin(), sorted.end(),
            [](const KindEntry& a, const KindEntry& b) { return a.kind < b.kind; });
  return sorted;
}

// Compares neighbours only, which finds a repeat just when equal names lie side by side. Pass it a
// result of by_kind, not a source table.
template <std::size_t N>
constexpr bool kinds_unique(const std::array<KindEntry, N>& sorted) {
  // Starts at 1 because each step looks back one entry; a table of one entry passes without a
  // comparison.
  for (std::size_t i = 1; i < N; ++i) {
    if (sorted[i - 1].kind == sorted[i].kind) return false;
  }
  return true;
}

// Grouped by domain in ContractDomain order.
template <std::size_t N>
constexpr bool grouped(const std::array<KindEntry, N>& table) {
  // Equal domains may follow each other; only a step back fails. A Day row placed after a Calendar
  // row, for instance, returns false as long as the enum lists Day first. Reordering the
  // enumerators of ContractDomain therefore means reordering the tables.
  for (std::size_t i = 1; i < N; ++i) {
    if (table[i].domain < table[i - 1].domain) return false;
  }
  return true;
}

// Being constexpr, the four sorted copies are finished before the program starts, so a lookup
// needs no set-up, lock or allocation.
constexpr auto kIntentByKind = by_kind(kIntentKinds);
constexpr auto kEvidenceByKind = by_kind(kEvidenceKinds);
constexpr auto kProjectionByKind = by_kind(kProjectionKinds);
constexpr auto kObservedEntityByKind = by_kind(kObservedEntityKinds);

// With a repeated name the search would return whichever of the two rows sorted first, perhaps
// with the wrong domain.
static_assert(kinds_unique(kIntentByKind) && kinds_unique(kEvidenceByKind) &&
              kinds_unique(kProjectionByKind) && kinds_unique(kObservedEntityByKind));
// Takes the source tables, since sorting by name mixes the domains.
static_assert(grouped(kIntentKinds) && grouped(kEvidenceKinds) && grouped(kProjectionKinds) &&
              grouped(kObservedEntityKinds));

// Every intent kind is the catalogue's kind of a capability of the same
// domain.
constexpr bool intent_kinds_match_catalogue() {
  for (const KindEntry& entry : kIntentKinds) {
    // A name the catalogue does not know comes back empty and fails the check; the test on the
    // next line must come before the dereference.
    const std::optional<Capability> capability = capability_from_kind(entry.kind);
    if (!capability || domain(*capability) != entry.domain) return false;
  }
  return true;
}
// The check runs from table to catalogue only: a capability that has no row in kIntentKinds does
// not fail it. Both catalogue functions have to stay usable in constant expressions.
static_assert(intent_kinds_match_catalogue());

// Needs a table ordered by by_kind. The name must match exactly, with the same case and no extra
// spaces.
template <std::size_t N>
std::optional<ContractDomain> look_up(const std::array<KindEntry, N>& sorted,
                                      std::string_view kind) noexcept {
  // Byte order, told by the first bytes where they differ (most steps of
  // the search) without a call.
  const auto it = std::lower_bound(
      sorted.begin(), sorted.end(), kind, [](const KindEntry& entry, std::string_view text) {
        // The empty tests come first because reading the first byte of an empty view is not
        // allowed; an empty name goes on to the full comparison.
        if (!entry.kind.empty() && !text.empty() && entry.kind[0] != text[0]) {
          // Plain char may be signed, which would put bytes from 0x80 up before the letters. The
          // casts keep this shortcut in step with the string_view comparison that sorted the
          // table.
          return static_cast<unsigned char>(entry.kind[0]) < static_cast<unsigned char>(text[0]);
        }
        // Reached when the first bytes agree, as for webPageAct and webPageRead, or when one side
        // is empty.
        return entry.kind < text;
      });
  // The search gives the first entry not below the name, which need not be the name itself. Among
  // the intents dayTask lands on dayTaskCreate and is refused, while a name beginning with z lands
  // past the end, so the end test must come first.
  if (it == sorted.end() || it->kind != kind) return std::nullopt;
  return it->domain;
}

}  // namespace

// Gives Projects for projectRename but nothing for projectRenamed, which is an evidence kind.
std::optional<ContractDomain> intent_domain_for_kind(std::string_view kind) noexcept {
  return look_up(kIntentByKind, kind);
}

// An effect bears the name of its intent, so both share one table and a new intent row is at once
// a valid effect kind.
std::optional<ContractDomain> effect_domain_for_kind(std::string_view kind) noexcept {
  return look_up(kIntentByKind, kind);
}

// Gives Projects for projectRenamed and nothing for projectRename.
std::optional<ContractDomain> evidence_domain_for_kind(std::string_view kind) noexcept {
  return look_up(kEvidenceByKind, kind);
}

// Here dayTask is a full name and gives Day, though no intent has it.
std::optional<ContractDomain> projection_domain_for_kind(std::string_view kind) noexcept {
  return look_up(kProjectionByKind, kind);
}

// Takes the short names: note gives KnowledgeMemory, while knowledgeNote gives nothing.
std::optional<ContractDomain> observed_entity_domain_for_kind(std::string_view kind) noexcept {
  return look_up(kObservedEntityByKind, kind);
}

// Accepts the intent kinds and two further names, openFile and organizeFile, which the other
// lookups do not know.
std::optional<ContractDomain> persisted_plan_domain_for_kind(std::string_view kind) noexcept {
  // Answered before the search because kIntentKinds has no such rows; its own file rows are
  // automationFileOpen and automationFileOrganize.
  if (kind == "openFile" || kind == "organizeFile") return ContractDomain::Machine;
  return intent_domain_for_kind(kind);
}

// The span points at a constant with static lifetime, so callers may keep it. Its rows are in
// domain order, so it is not fit for a binary search by name.
std::span<const KindEntry> intent_kind_table() noexcept {
  return kIntentKinds;
}
std::span<const KindEntry> evidence_kind_table() noexcept {
  return kEvidenceKinds;
}
std::span<const KindEntry> projection_kind_table() noexcept {
  return kProjectionKinds;
}
// Like the three getters above, returns the source table and not the sorted copy that look_up
// uses.
std::span<const KindEntry> observed_entity_kind_table() noexcept {
  return kObservedEntityKinds;
}

}  // namespace kova::contracts
