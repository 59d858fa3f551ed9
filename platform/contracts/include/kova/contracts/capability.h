// The capability catalogue: the 65 actions the assistant can carry out, each
// with a dotted identifier, a risk class, a confirmation requirement, an
// intent/plan/effect kind and an envelope domain.
//
// The catalogue is constant data; every lookup is a read of a fixed table by
// the capability's value and can be used in constant expressions.
//
//   using namespace kova::contracts;
//   static_assert(id(Capability::DayTaskCreate) == "day.task.create");
//   if (auto c = capability_from_id(text)) {
//     if (confirmation(*c) == ConfirmationRequirement::Required) ...
//   }
//
// Texts are compared byte for byte: "Day.task.create", " day.task.create"
// and "day_task_create" name no capability.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kova::contracts {

// The 65 capabilities, declared (and held, 0 to 64) in ascending byte order of
// their identifiers. Each name is the UpperCamelCase form of the capability's
// kind; "automation.media.control" is AutomationMedia, after its kind.
enum class Capability : std::uint8_t {
  AgentRunDraftCreate,       // agent.run.draft.create
  AutomationAppOpen,         // automation.app.open
  AutomationAppQuit,         // automation.app.quit
  AutomationElementAct,      // automation.element.act
  AutomationFileOpen,        // automation.file.open
  AutomationFileOrganize,    // automation.file.organize
  AutomationMedia,           // automation.media.control
  AutomationScreenCapture,   // automation.screen.capture
  AutomationSessionControl,  // automation.session.control
  AutomationSettingSet,      // automation.setting.set
  AutomationTextInsert,      // automation.text.insert
  AutomationVolumeSet,       // automation.volume.set
  AutomationWindowFocus,     // automation.window.focus
  CalendarEventRemove,       // calendar.event.remove
  CalendarEventSave,         // calendar.event.save
  CodeAgentAccept,           // code.agent.accept
  CodeAgentRun,              // code.agent.run
  CodeAgentVerify,           // code.agent.verify
  CodeTerminalClose,         // code.terminal.close
  CodeTerminalOpen,          // code.terminal.open
  CodeWorktreeCreate,        // code.worktree.create
  CodeWorktreeRemove,        // code.worktree.remove
  CommunicationDraftCreate,  // communication.draft.create
  CommunicationDraftImport,  // communication.draft.import
  ContentPrepare,            // content.prepare
  DayTaskCreate,             // day.task.create
  DayTaskDelete,             // day.task.delete
  DayTaskDueFire,            // day.task.due.fire
  DayTaskDueSet,             // day.task.due.set
  DayTaskEdit,               // day.task.edit
  DayTaskStateSet,           // day.task.state.set
  ImageGenerate,             // image.generate
  KnowledgeNoteCreate,       // knowledge.note.create
  KnowledgeNoteDelete,       // knowledge.note.delete
  KnowledgeNoteUpdate,       // knowledge.note.update
  MeetingConsentAttest,      // meeting.consent.attest
  MeetingSessionPrepare,     // meeting.session.prepare
  MemoryEpisodeDelete,       // memory.episode.delete
  MemoryEpisodeImport,       // memory.episode.import
  MemoryEpisodeRemember,     // memory.episode.remember
  MemoryEpisodeUpdate,       // memory.episode.update
  PersonRecordCreate,        // person.record.create
  PersonRecordImport,        // person.record.import
  PhoneCallPlace,            // phone.call.place
  PhoneStoreWrite,           // phone.store.write
  ProjectArchive,            // project.archive
  ProjectCreate,             // project.create
  ProjectExport,             // project.export
  ProjectRecordCreate,       // project.record.create
  ProjectRecordResolve,      // project.record.resolve
  ProjectRename,             // project.rename
  ProjectRestore,            // project.restore
  ProjectSelect,             // project.select
  RoutineDraftCreate,        // routine.draft.create
  SkillDraftCreate,          // skill.draft.create
  SocialCommentModerate,     // social.comment.moderate
  SocialCommentReply,        // social.comment.reply
  SocialPostPublish,         // social.post.publish
  SocialPostUpdate,          // social.post.update
  VideoGenerate,             // video.generate
  WebBridgeConnect,          // web.bridge.connect
  WebLinkOpen,               // web.link.open
  WebPageAct,                // web.page.act
  WebPageRead,               // web.page.read
  WorkChange,                // work.change
};

inline constexpr std::size_t kCapabilityCount = 65;

// Held 0 to 4 in this order. "local" is the user's own records and machine,
// "external" an outside service or party.
enum class RiskClass : std::uint8_t {
  ReadOnly,              // "readOnly"
  LocalReversible,       // "localReversible"
  LocalIrreversible,     // "localIrreversible"
  ExternalReversible,    // "externalReversible"
  ExternalIrreversible,  // "externalIrreversible"
};

inline constexpr std::size_t kRiskClassCount = 5;

enum class ConfirmationRequirement : std::uint8_t {
  NotRequired = 0,  // "notRequired"
  Required = 1,     // "required"
};

// The fifteen domains, in the order of the envelope variants.
enum class ContractDomain : std::uint8_t {
  Day,
  Calendar,
  KnowledgeMemory,
  Projects,
  CommunicationsMeetings,
  AutomationAgents,
  Web,
  Machine,
  Code,
  Image,
  Video,
  Phone,
  Social,
  Content,
  Work,
};

inline constexpr std::size_t kContractDomainCount = 15;

// The capability's dotted identifier, e.g. "day.task.create".
[[nodiscard]] constexpr std::string_view id(Capability capability) noexcept;
// The risk class the catalogue gives the capability.
[[nodiscard]] constexpr RiskClass risk(Capability capability) noexcept;
// Whether the capability needs the user's confirmation.
[[nodiscard]] constexpr ConfirmationRequirement confirmation(Capability capability) noexcept;
// The kind tag of the capability's intent, plan and effect: the identifier in
// camel case ("dayTaskDueSet"), except "automationMedia".
[[nodiscard]] constexpr std::string_view kind(Capability capability) noexcept;
// The envelope domain of the capability's kind.
[[nodiscard]] constexpr ContractDomain domain(Capability capability) noexcept;

// The capability whose identifier is exactly `text`; none for any other text.
[[nodiscard]] constexpr std::optional<Capability> capability_from_id(
    std::string_view text) noexcept;
// The capability whose intent/plan/effect kind is exactly `text` (the 65
// catalogue kinds only; not the legacy plan kinds "openFile" and
// "organizeFile"); none for any other text.
[[nodiscard]] constexpr std::optional<Capability> capability_from_kind(
    std::string_view text) noexcept;

// "readOnly", "localReversible", ...
[[nodiscard]] constexpr std::string_view text(RiskClass risk) noexcept;
// The risk class whose text is exactly `text`.
[[nodiscard]] constexpr std::optional<RiskClass> risk_class_from_text(
    std::string_view text) noexcept;

// "notRequired" or "required".
[[nodiscard]] constexpr std::string_view text(ConfirmationRequirement requirement) noexcept;
// The requirement whose text is exactly `text`.
[[nodiscard]] constexpr std::optional<ConfirmationRequirement> confirmation_from_text(
    std::string_view text) noexcept;

// All 65 capabilities in declaration order.
inline constexpr std::array<Capability, kCapabilityCount> kAllCapabilities = [] {
  std::array<Capability, kCapabilityCount> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<Capability>(i);
  return all;
}();

// Text tables indexed by the enumerator's value (for the JSON string enums):
//   kCapabilityIds            65 identifiers in declaration (= ascending byte) order
//   kRiskClassTexts           5 texts
//   kConfirmationTexts        {"notRequired", "required"}
// They are defined with the catalogue table in internal/capability_generated.h.

}  // namespace kova::contracts

#include "kova/contracts/internal/capability_generated.h"  // IWYU pragma: export
