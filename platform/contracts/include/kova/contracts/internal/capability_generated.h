// The constant tables behind kova/contracts/capability.h. Do not include
// directly; include the public header. The table is hand-written data;
// src/capability.cpp checks it at compile time (ascending ids, kinds, counts).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kova/contracts/capability.h"

namespace kova::contracts {
namespace internal {

// One row of the constant table: everything the accessors and lookups below return about a
// capability comes from here. Both texts are views of string literals, so they stay valid for the
// whole program and can be handed out without copying.
struct CapabilityEntry {
  std::string_view id;
  // The kind is stored rather than derived from the id, because the two need not match word for
  // word: "automation.media.control" has the kind "automationMedia". It must be unique, since
  // capability_from_kind can return only one capability for a text.
  std::string_view kind;
  ContractDomain domain;
  RiskClass risk;
  // Independent of the risk, so neither can be worked out from the other:
  // "automation.screen.capture" is ReadOnly yet Required, while "image.generate" is
  // ExternalIrreversible yet NotRequired.
  ConfirmationRequirement confirmation;
};

// Indexed by the capability's value.
inline constexpr std::array<CapabilityEntry, kCapabilityCount> kCapabilityTable = [] {
  using D = ContractDomain;
  using R = RiskClass;
  using C = ConfirmationRequirement;
  // clang-format off
  return std::array<CapabilityEntry, kCapabilityCount>{{
      {"agent.run.draft.create", "agentRunDraftCreate", D::AutomationAgents, R::LocalReversible, C::NotRequired},
      {"automation.app.open", "automationAppOpen", D::Machine, R::LocalReversible, C::NotRequired},
      {"automation.app.quit", "automationAppQuit", D::Machine, R::LocalReversible, C::Required},
      {"automation.element.act", "automationElementAct", D::Machine, R::LocalIrreversible, C::Required},
      {"automation.file.open", "automationFileOpen", D::Machine, R::LocalReversible, C::NotRequired},
      {"automation.file.organize", "automationFileOrganize", D::Machine, R::LocalReversible, C::Required},
      {"automation.media.control", "automationMedia", D::Machine, R::LocalReversible, C::NotRequired},
      {"automation.screen.capture", "automationScreenCapture", D::Machine, R::ReadOnly, C::Required},
      {"automation.session.control", "automationSessionControl", D::Machine, R::LocalReversible, C::NotRequired},
      {"automation.setting.set", "automationSettingSet", D::Machine, R::LocalReversible, C::NotRequired},
      {"automation.text.insert", "automationTextInsert", D::Machine, R::LocalReversible, C::NotRequired},
      {"automation.volume.set", "automationVolumeSet", D::Machine, R::LocalReversible, C::NotRequired},
      {"automation.window.focus", "automationWindowFocus", D::Machine, R::LocalReversible, C::NotRequired},
      {"calendar.event.remove", "calendarEventRemove", D::Calendar, R::ExternalIrreversible, C::Required},
      {"calendar.event.save", "calendarEventSave", D::Calendar, R::ExternalReversible, C::Required},
      {"code.agent.accept", "codeAgentAccept", D::Code, R::LocalIrreversible, C::Required},
      {"code.agent.run", "codeAgentRun", D::Code, R::LocalReversible, C::Required},
      {"code.agent.verify", "codeAgentVerify", D::Code, R::LocalReversible, C::NotRequired},
      {"code.terminal.close", "codeTerminalClose", D::Code, R::LocalReversible, C::NotRequired},
      {"code.terminal.open", "codeTerminalOpen", D::Code, R::LocalReversible, C::NotRequired},
      {"code.worktree.create", "codeWorktreeCreate", D::Code, R::LocalReversible, C::NotRequired},
      {"code.worktree.remove", "codeWorktreeRemove", D::Code, R::LocalIrreversible, C::Required},
      {"communication.draft.create", "communicationDraftCreate", D::CommunicationsMeetings, R::LocalReversible, C::NotRequired},
      {"communication.draft.import", "communicationDraftImport", D::CommunicationsMeetings, R::LocalReversible, C::NotRequired},
      {"content.prepare", "contentPrepare", D::Content, R::LocalReversible, C::Required},
      {"day.task.create", "dayTaskCreate", D::Day, R::LocalReversible, C::NotRequired},
      {"day.task.delete", "dayTaskDelete", D::Day, R::LocalReversible, C::NotRequired},
      {"day.task.due.fire", "dayTaskDueFire", D::Day, R::LocalReversible, C::NotRequired},
      {"day.task.due.set", "dayTaskDueSet", D::Day, R::LocalReversible, C::NotRequired},
      {"day.task.edit", "dayTaskEdit", D::Day, R::LocalReversible, C::NotRequired},
      {"day.task.state.set", "dayTaskStateSet", D::Day, R::LocalReversible, C::NotRequired},
      {"image.generate", "imageGenerate", D::Image, R::ExternalIrreversible, C::NotRequired},
      {"knowledge.note.create", "knowledgeNoteCreate", D::KnowledgeMemory, R::LocalReversible, C::NotRequired},
      {"knowledge.note.delete", "knowledgeNoteDelete", D::KnowledgeMemory, R::LocalReversible, C::NotRequired},
      {"knowledge.note.update", "knowledgeNoteUpdate", D::KnowledgeMemory, R::LocalReversible, C::NotRequired},
      {"meeting.consent.attest", "meetingConsentAttest", D::CommunicationsMeetings, R::LocalIrreversible, C::Required},
      {"meeting.session.prepare", "meetingSessionPrepare", D::CommunicationsMeetings, R::LocalReversible, C::NotRequired},
      {"memory.episode.delete", "memoryEpisodeDelete", D::KnowledgeMemory, R::LocalIrreversible, C::Required},
      {"memory.episode.import", "memoryEpisodeImport", D::KnowledgeMemory, R::LocalReversible, C::NotRequired},
      {"memory.episode.remember", "memoryEpisodeRemember", D::KnowledgeMemory, R::LocalReversible, C::NotRequired},
      {"memory.episode.update", "memoryEpisodeUpdate", D::KnowledgeMemory, R::LocalReversible, C::NotRequired},
      {"person.record.create", "personRecordCreate", D::CommunicationsMeetings, R::LocalReversible, C::Required},
      {"person.record.import", "personRecordImport", D::CommunicationsMeetings, R::LocalReversible, C::NotRequired},
      {"phone.call.place", "phoneCallPlace", D::Phone, R::ExternalIrreversible, C::Required},
      {"phone.store.write", "phoneStoreWrite", D::Phone, R::ExternalIrreversible, C::Required},
      {"project.archive", "projectArchive", D::Projects, R::LocalReversible, C::NotRequired},
      {"project.create", "projectCreate", D::Projects, R::LocalReversible, C::NotRequired},
      {"project.export", "projectExport", D::Projects, R::LocalReversible, C::NotRequired},
      {"project.record.create", "projectRecordCreate", D::Projects, R::LocalReversible, C::NotRequired},
      {"project.record.resolve", "projectRecordResolve", D::Projects, R::LocalReversible, C::NotRequired},
      {"project.rename", "projectRename", D::Projects, R::LocalReversible, C::NotRequired},
      {"project.restore", "projectRestore", D::Projects, R::LocalReversible, C::NotRequired},
      {"project.select", "projectSelect", D::Projects, R::LocalReversible, C::NotRequired},
      {"routine.draft.create", "routineDraftCreate", D::AutomationAgents, R::LocalReversible, C::NotRequired},
      {"skill.draft.create", "skillDraftCreate", D::AutomationAgents, R::LocalReversible, C::NotRequired},
      {"social.comment.moderate", "socialCommentModerate", D::Social, R::ExternalIrreversible, C::Required},
      {"social.comment.reply", "socialCommentReply", D::Social, R::ExternalIrreversible, C::Required},
      {"social.post.publish", "socialPostPublish", D::Social, R::ExternalIrreversible, C::Required},
      {"social.post.update", "socialPostUpdate", D::Social, R::ExternalIrreversible, C::Required},
      {"video.generate", "videoGenerate", D::Video, R::ExternalIrreversible, C::NotRequired},
      {"web.bridge.connect", "webBridgeConnect", D::Web, R::ExternalReversible, C::Required},
      {"web.link.open", "webLinkOpen", D::Web, R::ExternalReversible, C::NotRequired},
      {"web.page.act", "webPageAct", D::Web, R::ExternalIrreversible, C::Required},
      {"web.page.read", "webPageRead", D::Web, R::ReadOnly, C::Required},
      {"work.change", "workChange", D::Work, R::LocalReversible, C::Required},
  }};
  // clang-format on
}();

// Capability values ordered by kind text (byte order), for capability_from_kind.
inline constexpr std::array<std::uint8_t, kCapabilityCount> kCapabilitiesByKind = [] {
  // Each element is a table index held in one byte, so the table must not grow past 256 rows
  // without a wider element type here and in the comparator of capability_from_kind.
  std::array<std::uint8_t, kCapabilityCount> order{};
  // Start from the identity order 0, 1, 2, ... so that every row appears exactly once; the sort
  // then only permutes these indices and the table itself stays in id order.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint8_t>(i);
  std::sort(order.begin(), order.end(), [](std::uint8_t a, std::uint8_t b) {
    // Compares the kinds the indices point to, not the indices. With the present rows the kind
    // order happens to equal the id order, so the result is still 0, 1, 2, ..., but a new row
    // whose kind sorts differently from its id would change that, and lookups by kind must keep
    // going through this array.
    return kCapabilityTable[a].kind < kCapabilityTable[b].kind;
  });
  return order;
}();

// The enumerator's numeric value is the row number, so the enumeration and the table must list
// capabilities in the same order. The index is not checked: the argument must be a declared
// capability, not an arbitrary integer cast to the type.
constexpr const CapabilityEntry& entry(Capability capability) noexcept {
  return kCapabilityTable[static_cast<std::size_t>(capability)];
}

}  // namespace internal

// The id column copied out of the table, so position i is both the row and the capability's value.
// It inherits the table's ascending order, which the binary search in capability_from_id depends
// on.
inline constexpr std::array<std::string_view, kCapabilityCount> kCapabilityIds = [] {
  std::array<std::string_view, kCapabilityCount> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = internal::kCapabilityTable[i].id;
  return ids;
}();

// Indexed by the numeric value of RiskClass, so reordering the enumeration means reordering these
// texts too. They are not in byte order ("readOnly" comes first), which rules out a binary search
// over them.
inline constexpr std::array<std::string_view, kRiskClassCount> kRiskClassTexts = {
    "readOnly", "localReversible", "localIrreversible", "externalReversible",
    "externalIrreversible"};

// Position 0 belongs to NotRequired and position 1 to Required; text() indexes by the enumerator's
// value and confirmation_from_text names the positions directly, so both rely on this order.
inline constexpr std::array<std::string_view, 2> kConfirmationTexts = {"notRequired", "required"};

constexpr std::string_view id(Capability capability) noexcept {
  return internal::entry(capability).id;
}
constexpr RiskClass risk(Capability capability) noexcept {
  return internal::entry(capability).risk;
}
constexpr ConfirmationRequirement confirmation(Capability capability) noexcept {
  return internal::entry(capability).confirmation;
}
constexpr std::string_view kind(Capability capability) noexcept {
  return internal::entry(capability).kind;
}
constexpr ContractDomain domain(Capability capability) noexcept {
  return internal::entry(capability).domain;
}

// Binary search for an exact, case-sensitive match; an unknown or empty text gives none.
constexpr std::optional<Capability> capability_from_id(std::string_view text) noexcept {
  const auto it = std::lower_bound(kCapabilityIds.begin(), kCapabilityIds.end(), text);
  // lower_bound yields the first id not less than the text, which is not yet a match. For
  // "day.task" it stops at "day.task.create", and the comparison rejects it; for a text after
  // "work.change" it returns end, which must be tested before dereferencing.
  if (it == kCapabilityIds.end() || *it != text) return std::nullopt;
  // The position is the capability's value: "automation.app.open" is found at offset 1 and becomes
  // the capability with value 1.
  return static_cast<Capability>(it - kCapabilityIds.begin());
}

// Same exact-match search as capability_from_id, but over indices sorted by kind, so no second
// table of kind texts is needed.
constexpr std::optional<Capability> capability_from_kind(std::string_view text) noexcept {
  const auto it =
      std::lower_bound(internal::kCapabilitiesByKind.begin(), internal::kCapabilitiesByKind.end(),
                       text, [](std::uint8_t value, std::string_view wanted) {
                         // The two parameters differ in type because lower_bound compares a stored
                         // index with the wanted text, always in that order. The ordering must be
                         // the same as the one the index array was sorted with, or the search
                         // misses existing kinds.
                         return internal::kCapabilityTable[value].kind < wanted;
                       });
  if (it == internal::kCapabilitiesByKind.end() || internal::kCapabilityTable[*it].kind != text) {
    return std::nullopt;
  }
  // Here the element found is the capability's value, not its position in the sorted array; using
  // the offset, as the id lookup does, would be right only while both orders coincide.
  return static_cast<Capability>(*it);
}

constexpr std::string_view text(RiskClass risk) noexcept {
  return kRiskClassTexts[static_cast<std::size_t>(risk)];
}

// Inverse of text(RiskClass): a linear scan whose matching position is the enumerator's value, so
// "localIrreversible" at position 2 gives the risk class with value 2. Matching is exact, and any
// other text gives none.
constexpr std::optional<RiskClass> risk_class_from_text(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kRiskClassTexts.size(); ++i) {
    if (kRiskClassTexts[i] == text) return static_cast<RiskClass>(i);
  }
  return std::nullopt;
}

constexpr std::string_view text(ConfirmationRequirement requirement) noexcept {
  return kConfirmationTexts[static_cast<std::size_t>(requirement)];
}

// Inverse of text(ConfirmationRequirement). An unrecognised text gives none rather than defaulting
// to NotRequired, so the caller has to decide what to do with it.
constexpr std::optional<ConfirmationRequirement> confirmation_from_text(
    std::string_view text) noexcept {
  if (text == kConfirmationTexts[0]) return ConfirmationRequirement::NotRequired;
  if (text == kConfirmationTexts[1]) return ConfirmationRequirement::Required;
  return std::nullopt;
}

}  // namespace kova::contracts
