// The events of the diagnostics log. Each holds only enumerated outcomes,
// flags and counters: never a text, a name or a record identifier of the user.
//
//   kova::node_runtime::diag::ryx_outcome::write(data_dir,
//       kova::node_runtime::diag::ScreenCapture{ReadingOutcome::Succeeded, 42});
//
// Each event type carries its name in the log (kName); its members are
// written in declaration order under the keys named like the members.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace kova::games {
// Defined with its names in kova/games/games.h; declared here so that the
// log's users do not include the games integration.
enum class RejectionCode : std::uint8_t;
}  // namespace kova::games

namespace kova::node_runtime::diag {

enum class RoutingOutcome : std::uint8_t {
  Proposed,
  Abstain,
  Cancelled,
  RateLimited,
  Timeout,
  Rejected,
  Unavailable
};
enum class LocalFailureReason : std::uint8_t {
  Unavailable,
  Timeout,
  Overloaded,
  Protocol,
  Rejected
};
enum class VpnStep : std::uint8_t { Set, Restore, Orphan, Snapshot };
enum class VpnOutcome : std::uint8_t {
  Ok,
  Refused,
  Unverified,
  Interrupted,
  Timeout,
  Busy,
  CorruptState
};
enum class CommissionOutcome : std::uint8_t {
  Succeeded,
  Rejected,
  RateLimited,
  Unknown,
  Unavailable
};
enum class ReadingOutcome : std::uint8_t { Succeeded, Failed, Unknown };
enum class ReadingMethod : std::uint8_t { Ocr, Vision };
enum class CallOutcome : std::uint8_t { Placed, Failed, Ended };
enum class NotificationKind : std::uint8_t { Snapshot, Due, Seam, Meeting, Done };
enum class PushOutcome : std::uint8_t { Sent, Failed };
enum class PhoneCommand : std::uint8_t { Snooze, Done, Ping, Say, Morning, Call };
enum class MediaControl : std::uint8_t { Play, Pause, VolUp, VolDown, Mute };
enum class GeofenceTransition : std::uint8_t { Entered, Exited };
enum class ActionOutcome : std::uint8_t { Applied, NoMatch, Failed, Unknown };
enum class NetworkKind : std::uint8_t { Wifi, Cellular, Offline, Unknown };
enum class ContactsOutcome : std::uint8_t { Received, Rejected, Revoked };
enum class ApprovalPushOutcome : std::uint8_t { Sent, Failed, Dropped };
enum class VoicemailOutcome : std::uint8_t { Warned, Skipped, Transcribed };
enum class CallLegOutcome : std::uint8_t { Bound, Spoke, Cleared };
enum class Game : std::uint8_t { Dota2, Cs2 };
enum class ConfigAction : std::uint8_t { Install, Remove };
enum class ConfigOutcome : std::uint8_t { Succeeded, Failed };
// The game state listener's refusals are the games integration's codes.
using RejectionReason = games::RejectionCode;
enum class Cue : std::uint8_t {
  DotaCriticalHealth,
  DotaRespawnCountdown,
  DotaUltimateUnlocked,
  DotaUltimateUpgraded,
  DotaDayNightShift,
  DotaMatchPhase,
  DotaDeathNotice,
  DotaKillNotice,
  DotaLevelNotice,
  Cs2BombPlantedTimer,
  Cs2BombResolved,
  Cs2FreezetimeBuy,
  Cs2RoundReset,
  Cs2MatchPhase,
  Cs2DeathNotice,
  Cs2KillNotice
};
enum class CueOutcome : std::uint8_t { Delivered, QueueFull, Cancelled };
enum class LatencyBucket : std::uint8_t { Under1ms, Under5ms, Under25ms, Under100ms, Above100ms };
// The recovery right after the store opens, or its one retry once the
// workers run.
enum class RecoveryPass : std::uint8_t { Start, Retry };
enum class StartFailure : std::uint8_t {
  ReadOnlyDataFolder,
  DiskFull,
  StoreRefused,
  ReadOnlyStore,
  NewerStore,
};
// What refused a commit of the store's writes: an I/O error, a full disk, a
// file or folder that takes no writes, a file that could not be opened,
// another connection's lock, anything else (a constraint, a full memory).
enum class StoreWriteError : std::uint8_t { Io, DiskFull, ReadOnly, CannotOpen, Busy, Other };

// The JSON text of each enumeration value. The values are numbered in the
// order declared, which is the order their names are listed in.
[[nodiscard]] std::string_view name(RoutingOutcome value) noexcept;
[[nodiscard]] std::string_view name(LocalFailureReason value) noexcept;
[[nodiscard]] std::string_view name(VpnStep value) noexcept;
[[nodiscard]] std::string_view name(VpnOutcome value) noexcept;
[[nodiscard]] std::string_view name(CommissionOutcome value) noexcept;
[[nodiscard]] std::string_view name(ReadingOutcome value) noexcept;
[[nodiscard]] std::string_view name(ReadingMethod value) noexcept;
[[nodiscard]] std::string_view name(CallOutcome value) noexcept;
[[nodiscard]] std::string_view name(NotificationKind value) noexcept;
[[nodiscard]] std::string_view name(PushOutcome value) noexcept;
[[nodiscard]] std::string_view name(PhoneCommand value) noexcept;
[[nodiscard]] std::string_view name(MediaControl value) noexcept;
[[nodiscard]] std::string_view name(GeofenceTransition value) noexcept;
[[nodiscard]] std::string_view name(ActionOutcome value) noexcept;
[[nodiscard]] std::string_view name(NetworkKind value) noexcept;
[[nodiscard]] std::string_view name(ContactsOutcome value) noexcept;
[[nodiscard]] std::string_view name(ApprovalPushOutcome value) noexcept;
[[nodiscard]] std::string_view name(VoicemailOutcome value) noexcept;
[[nodiscard]] std::string_view name(CallLegOutcome value) noexcept;
[[nodiscard]] std::string_view name(Game value) noexcept;
[[nodiscard]] std::string_view name(ConfigAction value) noexcept;
[[nodiscard]] std::string_view name(ConfigOutcome value) noexcept;
[[nodiscard]] std::string_view name(RejectionReason value) noexcept;
[[nodiscard]] std::string_view name(Cue value) noexcept;
[[nodiscard]] std::string_view name(CueOutcome value) noexcept;
[[nodiscard]] std::string_view name(LatencyBucket value) noexcept;
[[nodiscard]] std::string_view name(RecoveryPass value) noexcept;
[[nodiscard]] std::string_view name(StartFailure value) noexcept;
[[nodiscard]] std::string_view name(StoreWriteError value) noexcept;

// The action of "phone.action": a plain command, {"media": ...} or {"geofence": ...}.
struct MediaAction {
  MediaControl media = MediaControl::Play;
  friend bool operator==(const MediaAction&, const MediaAction&) = default;
};
struct GeofenceAction {
  GeofenceTransition geofence = GeofenceTransition::Entered;
  friend bool operator==(const GeofenceAction&, const GeofenceAction&) = default;
};
using PhoneActionKind = std::variant<PhoneCommand, MediaAction, GeofenceAction>;

#define KOVA_DIAG_EVENT_WITHOUT_FIELDS(Type, event_name)        \
  struct Type {                                                 \
    static constexpr std::string_view kName = event_name;       \
    friend bool operator==(const Type&, const Type&) = default; \
  }

struct RyxRouting {
  static constexpr std::string_view kName = "ryx_routing";
  std::uint64_t elapsed_ms = 0;
  RoutingOutcome outcome = RoutingOutcome::Proposed;
  friend bool operator==(const RyxRouting&, const RyxRouting&) = default;
};
struct DialogueCloud {
  static constexpr std::string_view kName = "dialogue_cloud";
  std::uint64_t elapsed_ms = 0;
  bool succeeded = false;
  bool cancelled = false;
  friend bool operator==(const DialogueCloud&, const DialogueCloud&) = default;
};
struct BrainCompletionShape {
  static constexpr std::string_view kName = "brain_completion_shape";
  bool valid_json = false;
  std::uint16_t fields = 0;
  std::optional<std::uint16_t> answer_chars;
  friend bool operator==(const BrainCompletionShape&, const BrainCompletionShape&) = default;
};
struct BrainLocalFailure {
  static constexpr std::string_view kName = "brain_local_failure";
  LocalFailureReason reason = LocalFailureReason::Unavailable;
  friend bool operator==(const BrainLocalFailure&, const BrainLocalFailure&) = default;
};
KOVA_DIAG_EVENT_WITHOUT_FIELDS(DayRecurrenceRollFailedEngine, "day.recurrence_roll_failed.engine");
KOVA_DIAG_EVENT_WITHOUT_FIELDS(WorkflowWakeupRunFailed, "workflow.wakeup_run_failed");
KOVA_DIAG_EVENT_WITHOUT_FIELDS(UpdateCheckFailed, "update.check_failed");
KOVA_DIAG_EVENT_WITHOUT_FIELDS(UpdateVerified, "update.verified");
KOVA_DIAG_EVENT_WITHOUT_FIELDS(UpdateDownloadFailed, "update.download_failed");
KOVA_DIAG_EVENT_WITHOUT_FIELDS(UpdateDigestMismatch, "update.digest_mismatch");
KOVA_DIAG_EVENT_WITHOUT_FIELDS(UpdateApplyFailed, "update.apply_failed");
KOVA_DIAG_EVENT_WITHOUT_FIELDS(UpdateApplied, "update.applied");
KOVA_DIAG_EVENT_WITHOUT_FIELDS(UpdateRollback, "update.rollback");
KOVA_DIAG_EVENT_WITHOUT_FIELDS(UpdateStartRolledBack, "update.start_rolled_back");
KOVA_DIAG_EVENT_WITHOUT_FIELDS(UpdateStartStuck, "update.start_stuck");
KOVA_DIAG_EVENT_WITHOUT_FIELDS(UpdateStartFailed, "update.start_failed");
KOVA_DIAG_EVENT_WITHOUT_FIELDS(UpdateModelsAdopted, "update.models_adopted");
struct VpnSurface {
  static constexpr std::string_view kName = "vpn.surface";
  VpnStep step = VpnStep::Set;
  VpnOutcome outcome = VpnOutcome::Ok;
  friend bool operator==(const VpnSurface&, const VpnSurface&) = default;
};
struct ImageCommission {
  static constexpr std::string_view kName = "image.commission";
  CommissionOutcome outcome = CommissionOutcome::Succeeded;
  std::uint32_t elapsed_ms = 0;
  friend bool operator==(const ImageCommission&, const ImageCommission&) = default;
};
struct VideoCommission {
  static constexpr std::string_view kName = "video.commission";
  CommissionOutcome outcome = CommissionOutcome::Succeeded;
  std::uint32_t elapsed_ms = 0;
  friend bool operator==(const VideoCommission&, const VideoCommission&) = default;
};
struct ScreenCapture {
  static constexpr std::string_view kName = "screen.capture";
  ReadingOutcome outcome = ReadingOutcome::Succeeded;
  std::uint32_t elapsed_ms = 0;
  friend bool operator==(const ScreenCapture&, const ScreenCapture&) = default;
};
struct ScreenRead {
  static constexpr std::string_view kName = "screen.read";
  ReadingOutcome outcome = ReadingOutcome::Succeeded;
  std::uint32_t elapsed_ms = 0;
  ReadingMethod method = ReadingMethod::Ocr;
  friend bool operator==(const ScreenRead&, const ScreenRead&) = default;
};
struct PersonaEncoded {
  static constexpr std::string_view kName = "persona.encoded";
  bool ok = false;
  std::uint32_t elapsed_ms = 0;
  friend bool operator==(const PersonaEncoded&, const PersonaEncoded&) = default;
};
struct BrowserBridge {
  static constexpr std::string_view kName = "browser.bridge";
  ReadingOutcome outcome = ReadingOutcome::Succeeded;
  std::uint32_t elapsed_ms = 0;
  friend bool operator==(const BrowserBridge&, const BrowserBridge&) = default;
};
struct BrowserPageRead {
  static constexpr std::string_view kName = "browser.page_read";
  ReadingOutcome outcome = ReadingOutcome::Succeeded;
  std::uint32_t elapsed_ms = 0;
  friend bool operator==(const BrowserPageRead&, const BrowserPageRead&) = default;
};
struct PhoneLink {
  static constexpr std::string_view kName = "phone.link";
  bool linked = false;
  friend bool operator==(const PhoneLink&, const PhoneLink&) = default;
};
struct PhoneCall {
  static constexpr std::string_view kName = "phone.call";
  CallOutcome outcome = CallOutcome::Placed;
  friend bool operator==(const PhoneCall&, const PhoneCall&) = default;
};
struct PhoneNotify {
  static constexpr std::string_view kName = "phone.notify";
  NotificationKind kind = NotificationKind::Due;
  PushOutcome outcome = PushOutcome::Sent;
  friend bool operator==(const PhoneNotify&, const PhoneNotify&) = default;
};
struct PhoneAction {
  static constexpr std::string_view kName = "phone.action";
  PhoneActionKind action = PhoneCommand::Snooze;
  ActionOutcome outcome = ActionOutcome::Applied;
  friend bool operator==(const PhoneAction&, const PhoneAction&) = default;
};
struct PhoneTelemetry {
  static constexpr std::string_view kName = "phone.telemetry";
  NetworkKind network = NetworkKind::Unknown;
  friend bool operator==(const PhoneTelemetry&, const PhoneTelemetry&) = default;
};
struct PhoneFindPush {
  static constexpr std::string_view kName = "phone.find_push";
  PushOutcome outcome = PushOutcome::Sent;
  friend bool operator==(const PhoneFindPush&, const PhoneFindPush&) = default;
};
struct PhoneDialPush {
  static constexpr std::string_view kName = "phone.dial_push";
  PushOutcome outcome = PushOutcome::Sent;
  friend bool operator==(const PhoneDialPush&, const PhoneDialPush&) = default;
};
struct PhoneContacts {
  static constexpr std::string_view kName = "phone.contacts";
  ContactsOutcome outcome = ContactsOutcome::Received;
  friend bool operator==(const PhoneContacts&, const PhoneContacts&) = default;
};
struct PhoneApprovalPush {
  static constexpr std::string_view kName = "phone.approval_push";
  ApprovalPushOutcome outcome = ApprovalPushOutcome::Sent;
  friend bool operator==(const PhoneApprovalPush&, const PhoneApprovalPush&) = default;
};
struct PhoneApprovalDecision {
  static constexpr std::string_view kName = "phone.approval_decision";
  bool approved = false;
  friend bool operator==(const PhoneApprovalDecision&, const PhoneApprovalDecision&) = default;
};
struct PhoneByoLink {
  static constexpr std::string_view kName = "phone.byo_link";
  bool linked = false;
  // The provider refused the account's name or password; written only when
  // set.
  bool refused = false;
  friend bool operator==(const PhoneByoLink&, const PhoneByoLink&) = default;
};
struct PhoneVoicemail {
  static constexpr std::string_view kName = "phone.voicemail";
  VoicemailOutcome outcome = VoicemailOutcome::Warned;
  friend bool operator==(const PhoneVoicemail&, const PhoneVoicemail&) = default;
};
struct PhonePresence {
  static constexpr std::string_view kName = "phone.presence";
  bool near = false;
  friend bool operator==(const PhonePresence&, const PhonePresence&) = default;
};
struct PhoneCallLeg {
  static constexpr std::string_view kName = "phone.call_leg";
  CallLegOutcome outcome = CallLegOutcome::Bound;
  friend bool operator==(const PhoneCallLeg&, const PhoneCallLeg&) = default;
};
struct GamesSession {
  static constexpr std::string_view kName = "games.session";
  Game kind = Game::Dota2;
  bool linked = false;
  friend bool operator==(const GamesSession&, const GamesSession&) = default;
};
struct GamesConfig {
  static constexpr std::string_view kName = "games.config";
  Game kind = Game::Dota2;
  ConfigAction action = ConfigAction::Install;
  ConfigOutcome outcome = ConfigOutcome::Succeeded;
  friend bool operator==(const GamesConfig&, const GamesConfig&) = default;
};
struct GamesIntake {
  static constexpr std::string_view kName = "games.intake";
  Game kind = Game::Dota2;
  std::uint32_t accepted = 0;
  std::uint32_t rejected = 0;
  std::uint32_t events = 0;
  std::optional<RejectionReason> last_rejection;
  friend bool operator==(const GamesIntake&, const GamesIntake&) = default;
};
struct GamesCue {
  static constexpr std::string_view kName = "games.cue";
  Cue cue = Cue::DotaCriticalHealth;
  CueOutcome outcome = CueOutcome::Delivered;
  LatencyBucket latency = LatencyBucket::Under1ms;
  friend bool operator==(const GamesCue&, const GamesCue&) = default;
};
struct GamesHeartbeat {
  static constexpr std::string_view kName = "games.heartbeat";
  Game kind = Game::Dota2;
  friend bool operator==(const GamesHeartbeat&, const GamesHeartbeat&) = default;
};
KOVA_DIAG_EVENT_WITHOUT_FIELDS(GamesSweepFailed, "games.sweep_failed");
struct VoiceIntake {
  static constexpr std::string_view kName = "voice.intake";
  std::uint64_t capture_dropped_chunks = 0;
  std::uint16_t peak_level = 0;
  std::uint16_t capture_peak_level = 0;
  std::uint64_t asr_discarded = 0;
  std::uint64_t frames_aec = 0;
  std::uint64_t kws_dispatched = 0;
  std::uint64_t wakes = 0;
  std::uint64_t endpoints = 0;
  std::uint64_t transcripts = 0;
  std::uint64_t failed = 0;
  std::uint64_t ignored = 0;
  friend bool operator==(const VoiceIntake&, const VoiceIntake&) = default;
};

// Interrupted operations that a recovery pass could not end (unreadable rows
// and operations whose step failed): they stay as an earlier run left them.
// `complete` is false when a journal failure stopped the pass; `unrecovered`
// is then the count the pass began with.
struct RecoveryUnrecovered {
  static constexpr std::string_view kName = "recovery.unrecovered";
  RecoveryPass pass = RecoveryPass::Start;
  std::uint64_t unrecovered = 0;
  bool complete = true;
  friend bool operator==(const RecoveryUnrecovered&, const RecoveryUnrecovered&) = default;
};

// The node could not be opened, and why: the data folder takes no writes,
// its disk is full, the store failed its start-up checks, the store's files
// take no writes, or the store was made by a newer version. Written where
// the folder still takes it.
struct StartFailed {
  static constexpr std::string_view kName = "start.failed";
  StartFailure reason = StartFailure::ReadOnlyDataFolder;
  friend bool operator==(const StartFailed&, const StartFailed&) = default;
};

// A commit of the store's writes failed: what refused it, SQLite's extended
// result code, and how many commits in a row the disk has refused (0 when
// this one was refused by something else).
struct StoreCommitFailed {
  static constexpr std::string_view kName = "store.commit_failed";
  StoreWriteError error = StoreWriteError::Io;
  std::uint32_t code = 0;
  std::uint32_t in_a_row = 0;
  friend bool operator==(const StoreCommitFailed&, const StoreCommitFailed&) = default;
};

// A change from a paired device that could never be applied here, answered
// as applied so that its author stops sending it.
KOVA_DIAG_EVENT_WITHOUT_FIELDS(SyncChangeDropped, "sync.change_dropped");

#undef KOVA_DIAG_EVENT_WITHOUT_FIELDS

using DiagEvent = std::variant<
    RyxRouting, DialogueCloud, BrainCompletionShape, BrainLocalFailure,
    DayRecurrenceRollFailedEngine, WorkflowWakeupRunFailed, UpdateCheckFailed, UpdateVerified,
    UpdateDownloadFailed, UpdateDigestMismatch, UpdateApplyFailed, UpdateApplied, UpdateRollback,
    UpdateStartRolledBack, UpdateStartStuck, UpdateStartFailed, UpdateModelsAdopted, VpnSurface,
    ImageCommission, VideoCommission, ScreenCapture, ScreenRead, PersonaEncoded, BrowserBridge,
    BrowserPageRead, PhoneLink, PhoneCall, PhoneNotify, PhoneAction, PhoneTelemetry, PhoneFindPush,
    PhoneDialPush, PhoneContacts, PhoneApprovalPush, PhoneApprovalDecision, PhoneByoLink,
    PhoneVoicemail, PhonePresence, PhoneCallLeg, GamesSession, GamesConfig, GamesIntake, GamesCue,
    GamesHeartbeat, GamesSweepFailed, VoiceIntake, RecoveryUnrecovered, SyncChangeDropped,
    StartFailed, StoreCommitFailed>;

static_assert(std::variant_size_v<DiagEvent> == 50);

// The event's name in the log.
[[nodiscard]] std::string_view event_name(const DiagEvent& event) noexcept;

}  // namespace kova::node_runtime::diag
