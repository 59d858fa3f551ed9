// Desktop automation contracts: what the assistant may do on the user's
// computer (open and quit applications, focus windows, set the volume, send
// media keys, type text, act on accessibility elements, open and move files,
// capture the screen, change system settings, lock or sleep the session),
// and what the native adapter reports back.
//
// Every validated value is made only through its rule, so a plan or effect
// never carries a text the adapter must second-guess:
//
//   auto app = machine::ApplicationName::try_new("Telegram");
//   if (!app) return display(app.error());   // "machine.application.empty", ...
//
// The observed entities are written with snake_case keys ("accepted_by_os");
// every other value of this domain uses camelCase keys.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kova/base/compiled_variant.h"
#include "kova/contracts/capability.h"
#include "kova/contracts/ids.h"
#include "kova/contracts/record_shapes.h"
#include "kova/contracts/request_binding.h"
#include "kova/contracts/timestamp.h"
#include "kova/contracts/validated_text.h"

namespace kova::contracts::machine {

// ---------------------------------------------------------------- validated values

enum class ApplicationNameError : std::uint8_t { Empty, TooLong, NotCanonical };
enum class ElementRuntimeIdError : std::uint8_t { Empty, TooLong, NotCanonical };
enum class InsertTextError : std::uint8_t { TooLong, NotCanonical };
enum class InputSourceError : std::uint8_t { Empty, TooLong, NotCanonical };
enum class FilePathError : std::uint8_t { NotCanonical, TooLong, NotAbsolute };
enum class VolumeLevelError : std::uint8_t { OutOfRange };
enum class PercentError : std::uint8_t { OutOfRange };
// A window reference whose process or runtime identifier is unusable.
enum class WindowRefError : std::uint8_t { InvalidSource };

[[nodiscard]] std::string_view validation_code(ApplicationNameError error) noexcept;
[[nodiscard]] std::string_view validation_code(ElementRuntimeIdError error) noexcept;
[[nodiscard]] std::string_view validation_code(InsertTextError error) noexcept;
[[nodiscard]] std::string_view validation_code(InputSourceError error) noexcept;
[[nodiscard]] std::string_view validation_code(FilePathError error) noexcept;
[[nodiscard]] std::string_view validation_code(VolumeLevelError error) noexcept;
[[nodiscard]] std::string_view validation_code(PercentError error) noexcept;
// "invalid source": not a dotted code, the text callers of the context grants
// already know.
[[nodiscard]] std::string_view validation_code(WindowRefError error) noexcept;

inline constexpr std::uint32_t kApplicationNameMaxChars = 128;
inline constexpr std::uint32_t kElementRuntimeIdMaxChars = 128;
inline constexpr std::uint32_t kInsertTextMaxChars = 8192;
inline constexpr std::uint32_t kInputSourceMaxChars = 128;
inline constexpr std::uint32_t kFilePathMaxChars = 1024;
inline constexpr std::size_t kRuntimeIdMaxBytes = 128;
inline constexpr std::size_t kFieldIdMaxBytes = 1024;

// Declares a validated text: made only by try_new, read back by str().

// An application's name: trimmed, 1 to 128 characters, none of the shell's
// special characters (| < > ^ % & ! / \ " ') and no control character.
KOVA_VALIDATED_TEXT(ApplicationName, ApplicationNameError);
// An accessibility element's runtime identifier: 1 to 128 characters, no
// control character; blanks are kept as the system gave them.
KOVA_VALIDATED_TEXT(ElementRuntimeId, ElementRuntimeIdError);
// Text to type: at most 8192 characters, tabs and line feeds allowed, no other
// control character (a carriage return is refused). May be empty.
KOVA_VALIDATED_TEXT(InsertTextValue, InsertTextError);
// A keyboard input source: 1 to 128 of A-Z a-z 0-9 - . : _
KOVA_VALIDATED_TEXT(InputSourceId, InputSourceError);
// An absolute path: trimmed, at most 1024 characters, no control character,
// starting with "/", and no ".." segment between "/" or "\".
KOVA_VALIDATED_TEXT(FilePath, FilePathError);

// A volume level, 0 to 100.
class VolumeLevel {
 public:
  constexpr VolumeLevel() noexcept = default;
  [[nodiscard]] static std::expected<VolumeLevel, VolumeLevelError> try_new(std::uint8_t level);
  [[nodiscard]] constexpr std::uint8_t value() const noexcept { return value_; }
  friend bool operator==(const VolumeLevel&, const VolumeLevel&) = default;

 private:
  std::uint8_t value_ = 0;
};

// A percentage (the brightness level), 0 to 100.
class Percent {
 public:
  constexpr Percent() noexcept = default;
  [[nodiscard]] static std::expected<Percent, PercentError> try_new(std::uint8_t level);
  [[nodiscard]] constexpr std::uint8_t value() const noexcept { return value_; }
  friend bool operator==(const Percent&, const Percent&) = default;

 private:
  std::uint8_t value_ = 0;
};

// The window of a running application that an operation targets; also the
// native source of a context grant.
class WindowRef {
 public:
  // processId must not be 0; runtimeId must not be blank and holds at most
  // 128 bytes.
  [[nodiscard]] static std::expected<WindowRef, WindowRefError> try_new(ApplicationName application,
                                                                        std::uint32_t process_id,
                                                                        std::uint64_t window_id,
                                                                        std::string runtime_id);

  [[nodiscard]] const ApplicationName& application() const noexcept { return application_; }
  [[nodiscard]] std::uint32_t process_id() const noexcept { return process_id_; }
  [[nodiscard]] std::uint64_t window_id() const noexcept { return window_id_; }
  [[nodiscard]] const std::string& runtime_id() const noexcept { return runtime_id_; }
  friend bool operator==(const WindowRef&, const WindowRef&) = default;

 private:
  WindowRef(ApplicationName application, std::uint32_t process_id, std::uint64_t window_id,
            std::string runtime_id) noexcept
      : application_(std::move(application)),
        process_id_(process_id),
        window_id_(window_id),
        runtime_id_(std::move(runtime_id)) {}

  ApplicationName application_;
  std::uint32_t process_id_;
  std::uint64_t window_id_;
  std::string runtime_id_;
};

// The unchecked four members of a WindowRef, as JSON carries them.
struct WindowRefRaw {
  ApplicationName application;
  std::uint32_t process_id;
  std::uint64_t window_id;
  std::string runtime_id;
  friend bool operator==(const WindowRefRaw&, const WindowRefRaw&) = default;
};

using Sha256Bytes = std::array<std::uint8_t, 32>;

// What the acting side expects of an element before it acts.
struct ElementExpectation {
  Sha256Bytes fingerprint{};
  std::optional<Uuid> grant_id;  // the context grant it was observed under
  std::uint32_t grant_revision = 0;
  Timestamp expires_at;
  friend bool operator==(const ElementExpectation&, const ElementExpectation&) = default;
};

// What a text insertion expects of the focused field: its identifier and,
// when known, the SHA-256 of its content.
class SelectionExpectation {
 public:
  // The expectation of field `field_id` holding `content`. The identifier must
  // be 1 to 1024 bytes without control characters (tab included).
  [[nodiscard]] static std::expected<SelectionExpectation, InsertTextError> try_new(
      std::string field_id, std::string_view content);
  // As read from JSON: the identifier checked, the digest kept as given.
  [[nodiscard]] static std::expected<SelectionExpectation, InsertTextError> with_digest(
      std::string field_id, std::optional<Sha256Bytes> digest);

  // Whether the focused field `field_id` with `content` is the one expected:
  // same identifier and, when a digest is expected, the same content digest.
  [[nodiscard]] bool matches(std::string_view field_id, std::string_view content) const;

  [[nodiscard]] const std::string& field_id() const noexcept { return field_id_; }
  [[nodiscard]] const std::optional<Sha256Bytes>& digest() const noexcept { return digest_; }
  friend bool operator==(const SelectionExpectation&, const SelectionExpectation&) = default;

 private:
  SelectionExpectation(std::string field_id, std::optional<Sha256Bytes> digest) noexcept
      : field_id_(std::move(field_id)), digest_(digest) {}
  std::string field_id_;
  std::optional<Sha256Bytes> digest_;
};

struct SelectionExpectationRaw {
  std::string field_id;
  std::optional<Sha256Bytes> digest;
  friend bool operator==(const SelectionExpectationRaw&, const SelectionExpectationRaw&) = default;
};

// The state of a file an organize operation expects to move.
struct FileFingerprint {
  std::uint64_t size_bytes = 0;
  std::int64_t modified_ms = 0;  // milliseconds since the Unix epoch
  std::string content_hash;
  friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;
};

struct PrimaryScreen {
  friend bool operator==(const PrimaryScreen&, const PrimaryScreen&) = default;
};

// {"kind": "window", "payload": WindowRef} or {"kind": "primaryScreen"}.
struct ScreenCaptureTarget {
  KOVA_COMPILED_VARIANT(Kind, WindowRef, PrimaryScreen);
  Kind v;
  friend bool operator==(const ScreenCaptureTarget&, const ScreenCaptureTarget&) = default;
};

enum class SettingKind : std::uint8_t {
  Brightness,
  Mute,
  KeyboardLayout,
  DarkMode,
  WiFi,
  Bluetooth,
  DoNotDisturb
};
enum class MediaAction : std::uint8_t { PlayPause, Stop, Next, Previous };
enum class SessionAction : std::uint8_t { Lock, Sleep };
enum class ElementAction : std::uint8_t { Invoke, Toggle, Select, Expand, Collapse };
enum class CaptureSource : std::uint8_t { Window, Screen };

// A system setting with its new value; alternatives in SettingKind order.
struct Setting {
  struct Brightness {
    Percent level;
    friend bool operator==(const Brightness&, const Brightness&) = default;
  };
  struct Switch {
    bool on;
    friend bool operator==(const Switch&, const Switch&) = default;
  };
  struct KeyboardLayout {
    InputSourceId source;
    friend bool operator==(const KeyboardLayout&, const KeyboardLayout&) = default;
  };
  // Mute, DarkMode, WiFi, Bluetooth, DoNotDisturb are on/off switches.
  std::variant<Brightness, Switch, KeyboardLayout, Switch, Switch, Switch, Switch> v;

  [[nodiscard]] SettingKind kind() const noexcept { return static_cast<SettingKind>(v.index()); }
  friend bool operator==(const Setting&, const Setting&) = default;
};

// ---------------------------------------------------------------- intents

struct OpenApplicationIntent {
  Uuid intent_id;
  ApplicationName application;
  friend bool operator==(const OpenApplicationIntent&, const OpenApplicationIntent&) = default;
};
struct SetVolumeIntent {
  Uuid intent_id;
  VolumeLevel level;
  friend bool operator==(const SetVolumeIntent&, const SetVolumeIntent&) = default;
};
struct FocusWindowIntent {
  Uuid intent_id;
  ApplicationName application;
  friend bool operator==(const FocusWindowIntent&, const FocusWindowIntent&) = default;
};
struct MediaControlIntent {
  Uuid intent_id;
  MediaAction action;
  friend bool operator==(const MediaControlIntent&, const MediaControlIntent&) = default;
};
struct InsertTextIntent {
  Uuid intent_id;
  InsertTextValue text;
  WindowRef target;
  std::optional<SelectionExpectation> selection;
  friend bool operator==(const InsertTextIntent&, const InsertTextIntent&) = default;
};
struct ActIntent {
  Uuid intent_id;
  WindowRef target;
  ElementRuntimeId element_runtime_id;
  std::optional<ElementExpectation> expected;
  ElementAction act;
  friend bool operator==(const ActIntent&, const ActIntent&) = default;
};
struct FileOpenIntent {
  Uuid intent_id;
  FilePath path;
  friend bool operator==(const FileOpenIntent&, const FileOpenIntent&) = default;
};
struct FileOrganizeIntent {
  Uuid intent_id;
  FilePath source;
  FilePath destination;
  FileFingerprint expected;
  friend bool operator==(const FileOrganizeIntent&, const FileOrganizeIntent&) = default;
};
struct ScreenCaptureIntent {
  Uuid intent_id;
  ScreenCaptureTarget target;
  friend bool operator==(const ScreenCaptureIntent&, const ScreenCaptureIntent&) = default;
};
struct SetSettingIntent {
  Uuid intent_id;
  Setting setting;
  friend bool operator==(const SetSettingIntent&, const SetSettingIntent&) = default;
};
struct SessionControlIntent {
  Uuid intent_id;
  SessionAction action;
  friend bool operator==(const SessionControlIntent&, const SessionControlIntent&) = default;
};
struct QuitApplicationIntent {
  Uuid intent_id;
  ApplicationName application;
  friend bool operator==(const QuitApplicationIntent&, const QuitApplicationIntent&) = default;
};

// The variant number is the order below; evidence, projections and entities
// use the same numbering.
struct Intent {
  KOVA_COMPILED_VARIANT(Kind, OpenApplicationIntent, SetVolumeIntent, FocusWindowIntent,
                        MediaControlIntent, InsertTextIntent, ActIntent, FileOpenIntent,
                        FileOrganizeIntent, ScreenCaptureIntent, SetSettingIntent,
                        SessionControlIntent, QuitApplicationIntent);
  Kind v;
  friend bool operator==(const Intent&, const Intent&) = default;
};

// ---------------------------------------------------------------- plans

// The members every plan begins and ends with.

KOVA_CONTRACT_PLAN(OpenApplicationPlan, ApplicationName application;);
KOVA_CONTRACT_PLAN(SetVolumePlan, VolumeLevel level;);
KOVA_CONTRACT_PLAN(FocusWindowPlan, ApplicationName application;);
KOVA_CONTRACT_PLAN(MediaControlPlan, MediaAction action;);
KOVA_CONTRACT_PLAN(InsertTextPlan, InsertTextValue text; WindowRef target;
                   std::optional<SelectionExpectation> selection;);
KOVA_CONTRACT_PLAN(ActPlan, WindowRef target; ElementRuntimeId element_runtime_id;
                   std::optional<ElementExpectation> expected; ElementAction act;);
KOVA_CONTRACT_PLAN(FileOpenPlan, FilePath path;);
KOVA_CONTRACT_PLAN(FileOrganizePlan, FilePath source; FilePath destination;
                   FileFingerprint expected;);
// The planner chooses where the capture goes: artifact_path inside
// artifact_root, when a root is named.
KOVA_CONTRACT_PLAN(ScreenCapturePlan, ScreenCaptureTarget target; std::string artifact_path;
                   std::optional<std::string> artifact_root;);

// Whether two file-system paths name the same components, the file system
// left unasked: identical texts are the same; otherwise both are split at
// "/", empty components (repeated or trailing separators) and "." components
// other than a leading one are dropped, a leading "/" is a root component of
// its own, and the component lists must agree. ".." is not resolved and
// letter case counts.
[[nodiscard]] bool same_file_path(std::string_view a, std::string_view b) noexcept;
KOVA_CONTRACT_PLAN(SetSettingPlan, Setting setting;);
KOVA_CONTRACT_PLAN(SessionControlPlan, SessionAction action;);
KOVA_CONTRACT_PLAN(QuitApplicationPlan, ApplicationName application;);

struct Plan {
  KOVA_COMPILED_VARIANT(Kind, OpenApplicationPlan, SetVolumePlan, FocusWindowPlan, MediaControlPlan,
                        InsertTextPlan, ActPlan, FileOpenPlan, FileOrganizePlan, ScreenCapturePlan,
                        SetSettingPlan, SessionControlPlan, QuitApplicationPlan);
  Kind v;

  // The plan's fingerprint: the capability's binding identifier and its
  // decisive fields, length-prefixed and digested.
  [[nodiscard]] RequestBinding request_binding() const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// ---------------------------------------------------------------- effects

struct OpenApplicationEffect {
  ApplicationName application;
  friend bool operator==(const OpenApplicationEffect&, const OpenApplicationEffect&) = default;
};
struct SetVolumeEffect {
  VolumeLevel level;
  friend bool operator==(const SetVolumeEffect&, const SetVolumeEffect&) = default;
};
struct FocusWindowEffect {
  ApplicationName application;
  friend bool operator==(const FocusWindowEffect&, const FocusWindowEffect&) = default;
};
struct MediaControlEffect {
  MediaAction action;
  friend bool operator==(const MediaControlEffect&, const MediaControlEffect&) = default;
};
struct InsertTextEffect {
  InsertTextValue text;
  WindowRef target;
  std::optional<SelectionExpectation> selection;
  friend bool operator==(const InsertTextEffect&, const InsertTextEffect&) = default;
};
struct ActEffect {
  WindowRef target;
  ElementRuntimeId element_runtime_id;
  std::optional<ElementExpectation> expected;
  ElementAction act;
  friend bool operator==(const ActEffect&, const ActEffect&) = default;
};
struct FileOpenEffect {
  FilePath path;
  friend bool operator==(const FileOpenEffect&, const FileOpenEffect&) = default;
};
struct FileOrganizeEffect {
  FilePath source;
  FilePath destination;
  FileFingerprint expected;
  friend bool operator==(const FileOrganizeEffect&, const FileOrganizeEffect&) = default;
};
struct ScreenCaptureEffect {
  ScreenCaptureTarget target;
  std::string artifact_path;
  friend bool operator==(const ScreenCaptureEffect&, const ScreenCaptureEffect&) = default;
};
struct SetSettingEffect {
  Setting setting;
  friend bool operator==(const SetSettingEffect&, const SetSettingEffect&) = default;
};
struct SessionControlEffect {
  SessionAction action;
  friend bool operator==(const SessionControlEffect&, const SessionControlEffect&) = default;
};
struct QuitApplicationEffect {
  ApplicationName application;
  friend bool operator==(const QuitApplicationEffect&, const QuitApplicationEffect&) = default;
};

struct Evidence;

struct Effect {
  KOVA_COMPILED_VARIANT(Kind, OpenApplicationEffect, SetVolumeEffect, FocusWindowEffect,
                        MediaControlEffect, InsertTextEffect, ActEffect, FileOpenEffect,
                        FileOrganizeEffect, ScreenCaptureEffect, SetSettingEffect,
                        SessionControlEffect, QuitApplicationEffect);
  Kind v;

  // Whether `evidence` is the successful outcome of this effect.
  [[nodiscard]] bool matches_evidence(const Evidence& evidence) const;
  friend bool operator==(const Effect&, const Effect&) = default;
};

// ---------------------------------------------------------------- evidence

KOVA_CONTRACT_EVIDENCE(ApplicationOpenedEvidence, ApplicationName application;
                       bool accepted_by_os;);
KOVA_CONTRACT_EVIDENCE(VolumeChangedEvidence, VolumeLevel level; bool accepted_by_os;);
KOVA_CONTRACT_EVIDENCE(WindowFocusedEvidence, ApplicationName application; bool accepted_by_os;);
KOVA_CONTRACT_EVIDENCE(MediaKeyDeliveredEvidence, MediaAction action;
                       std::uint32_t events_accepted;);
KOVA_CONTRACT_EVIDENCE(TextInsertedEvidence, WindowRef target; bool verified_by_readback;);
KOVA_CONTRACT_EVIDENCE(ActEvidence, WindowRef target; ElementRuntimeId element_runtime_id;
                       std::optional<ElementExpectation> expected; ElementAction act;
                       bool verified_by_readback;);
KOVA_CONTRACT_EVIDENCE(FileOpenedEvidence, bool accepted_by_os;);
KOVA_CONTRACT_EVIDENCE(FileOrganizedEvidence, bool verified_by_readback;);
KOVA_CONTRACT_EVIDENCE(ScreenCaptureCapturedEvidence, std::string artifact_path;
                       std::string sha256_hex; std::uint32_t width_px; std::uint32_t height_px;
                       CaptureSource source;);
KOVA_CONTRACT_EVIDENCE(SettingChangedEvidence, Setting setting; bool verified_by_readback;);
KOVA_CONTRACT_EVIDENCE(SessionControlledEvidence, SessionAction action; bool accepted_by_os;);
KOVA_CONTRACT_EVIDENCE(ApplicationQuitEvidence, ApplicationName application;
                       bool verified_by_readback;);

struct Projection;
struct ObservedEntity;

struct Evidence {
  KOVA_COMPILED_VARIANT(Kind, ApplicationOpenedEvidence, VolumeChangedEvidence,
                        WindowFocusedEvidence, MediaKeyDeliveredEvidence, TextInsertedEvidence,
                        ActEvidence, FileOpenedEvidence, FileOrganizedEvidence,
                        ScreenCaptureCapturedEvidence, SettingChangedEvidence,
                        SessionControlledEvidence, ApplicationQuitEvidence);
  Kind v;

  // Whether a stored projection agrees with this evidence.
  [[nodiscard]] bool matches_projection(const Projection& projection) const;
  // The entity this evidence shows.
  [[nodiscard]] ObservedEntity observed_entity() const;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

// ---------------------------------------------------------------- projections and entities

struct ApplicationProjection {
  bool accepted_by_os;
  friend bool operator==(const ApplicationProjection&, const ApplicationProjection&) = default;
};
struct VolumeProjection {
  bool accepted_by_os;
  VolumeLevel level;
  friend bool operator==(const VolumeProjection&, const VolumeProjection&) = default;
};
struct WindowProjection {
  bool accepted_by_os;
  friend bool operator==(const WindowProjection&, const WindowProjection&) = default;
};
struct MediaProjection {
  bool delivered;
  friend bool operator==(const MediaProjection&, const MediaProjection&) = default;
};
struct TextProjection {
  bool verified_by_readback;
  friend bool operator==(const TextProjection&, const TextProjection&) = default;
};
struct ElementProjection {
  ElementAction act;
  bool verified_by_readback;
  friend bool operator==(const ElementProjection&, const ElementProjection&) = default;
};
struct FileProjection {
  bool accepted_by_os;
  friend bool operator==(const FileProjection&, const FileProjection&) = default;
};
struct FileOrganizedProjection {
  bool verified_by_readback;
  friend bool operator==(const FileOrganizedProjection&, const FileOrganizedProjection&) = default;
};
struct ScreenProjection {
  std::uint32_t width_px;
  std::uint32_t height_px;
  CaptureSource source;
  friend bool operator==(const ScreenProjection&, const ScreenProjection&) = default;
};
struct SettingProjection {
  SettingKind setting;
  bool verified_by_readback;
  friend bool operator==(const SettingProjection&, const SettingProjection&) = default;
};
struct SessionProjection {
  SessionAction action;
  bool accepted_by_os;
  friend bool operator==(const SessionProjection&, const SessionProjection&) = default;
};
struct ApplicationQuitProjection {
  bool verified_by_readback;
  friend bool operator==(const ApplicationQuitProjection&,
                         const ApplicationQuitProjection&) = default;
};

struct Projection {
  KOVA_COMPILED_VARIANT(Kind, ApplicationProjection, VolumeProjection, WindowProjection,
                        MediaProjection, TextProjection, ElementProjection, FileProjection,
                        FileOrganizedProjection, ScreenProjection, SettingProjection,
                        SessionProjection, ApplicationQuitProjection);
  Kind v;

  // Whether every field of `entity` equals this projection's field of the same
  // name (the volume level takes no part).
  [[nodiscard]] bool contains_observed_entity(const ObservedEntity& entity) const;
  friend bool operator==(const Projection&, const Projection&) = default;
};

// The entity alternatives reuse the projection records without the volume
// level, which the entity does not carry.
struct VolumeEntity {
  bool accepted_by_os;
  friend bool operator==(const VolumeEntity&, const VolumeEntity&) = default;
};

struct ObservedEntity {
  KOVA_COMPILED_VARIANT(Kind, ApplicationProjection, VolumeEntity, WindowProjection,
                        MediaProjection, TextProjection, ElementProjection, FileProjection,
                        FileOrganizedProjection, ScreenProjection, SettingProjection,
                        SessionProjection, ApplicationQuitProjection);
  Kind v;
  friend bool operator==(const ObservedEntity&, const ObservedEntity&) = default;
};

// The projection a finished operation leaves for the screens: the outcome
// fields of `evidence`, which matches_projection accepts.
[[nodiscard]] Projection projection_of(const Evidence& evidence);

}  // namespace kova::contracts::machine
