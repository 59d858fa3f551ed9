// The JSON declarations of the desktop automation contracts.
#include "kova/contracts/json/machine.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace kova::json {

namespace m = contracts::machine;
// Intents and operations are named by identities: the nil UUID is refused.
using contracts::codec::Identity;

template <>
struct Describe<m::WindowRefRaw> {
  static constexpr std::string_view name = "Raw";
  static constexpr auto fields = json::fields(req<&m::WindowRefRaw::application>("application"),
                                              req<&m::WindowRefRaw::process_id>("processId"),
                                              req<&m::WindowRefRaw::window_id>("windowId"),
                                              req<&m::WindowRefRaw::runtime_id>("runtimeId"));
};

// A window is read through its four raw members, then checked as a whole.
struct WindowRefCodec {
  static m::WindowRef read(Source& source) {
    m::WindowRefRaw raw = decode<m::WindowRefRaw>(source);
    auto made = m::WindowRef::try_new(std::move(raw.application), raw.process_id, raw.window_id,
                                      std::move(raw.runtime_id));
    if (!made) raise(Error::custom(validation_message(made.error())));
    return std::move(*made);
  }
  static void write(JsonWriter& writer, const m::WindowRef& value) {
    encode(writer, m::WindowRefRaw{value.application(), value.process_id(), value.window_id(),
                                   value.runtime_id()});
  }
};

template <>
struct Describe<m::WindowRef> {
  using codec = WindowRefCodec;
};

template <>
struct Describe<m::SelectionExpectationRaw> {
  static constexpr std::string_view name = "Raw";
  static constexpr auto fields = json::fields(req<&m::SelectionExpectationRaw::field_id>("fieldId"),
                                              opt<&m::SelectionExpectationRaw::digest>("digest"));
};

// The field identifier is checked; the digest is kept as stored.
struct SelectionExpectationCodec {
  static m::SelectionExpectation read(Source& source) {
    m::SelectionExpectationRaw raw = decode<m::SelectionExpectationRaw>(source);
    auto made = m::SelectionExpectation::with_digest(std::move(raw.field_id), raw.digest);
    if (!made) raise(Error::custom(validation_message(made.error())));
    return std::move(*made);
  }
  static void write(JsonWriter& writer, const m::SelectionExpectation& value) {
    encode(writer, m::SelectionExpectationRaw{value.field_id(), value.digest()});
  }
};

template <>
struct Describe<m::SelectionExpectation> {
  using codec = SelectionExpectationCodec;
};

template <>
struct Describe<m::ElementExpectation> {
  static constexpr std::string_view name = "ElementExpectation";
  static constexpr auto fields =
      json::fields(req<&m::ElementExpectation::fingerprint>("fingerprint"),
                   opt<&m::ElementExpectation::grant_id>("grantId"),
                   req<&m::ElementExpectation::grant_revision>("grantRevision"),
                   req<&m::ElementExpectation::expires_at>("expiresAt"));
};

template <>
struct Describe<m::FileFingerprint> {
  static constexpr std::string_view name = "FileFingerprint";
  static constexpr auto fields =
      json::fields(req<&m::FileFingerprint::size_bytes>("sizeBytes"),
                   req<&m::FileFingerprint::modified_ms>("modifiedMs"),
                   req<&m::FileFingerprint::content_hash>("contentHash"));
};

template <>
struct Describe<m::ScreenCaptureTarget> {
  static constexpr std::string_view name = "ScreenCaptureTarget";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants = json::variants<&m::ScreenCaptureTarget::v>(
      newtype<0>("window", "Window"), unit<1>("primaryScreen", "PrimaryScreen"));
};

template <>
struct Describe<m::SettingKind> {
  static constexpr std::string_view name = "SettingKind";
  static constexpr auto names = std::to_array<std::string_view>(
      {"brightness", "mute", "keyboardLayout", "darkMode", "wiFi", "bluetooth", "doNotDisturb"});
};

template <>
struct Describe<m::MediaAction> {
  static constexpr std::string_view name = "MediaAction";
  static constexpr auto names =
      std::to_array<std::string_view>({"playPause", "stop", "next", "previous"});
};

template <>
struct Describe<m::SessionAction> {
  static constexpr std::string_view name = "SessionAction";
  static constexpr auto names = std::to_array<std::string_view>({"lock", "sleep"});
};

template <>
struct Describe<m::ElementAction> {
  static constexpr std::string_view name = "ElementAction";
  static constexpr auto names =
      std::to_array<std::string_view>({"invoke", "toggle", "select", "expand", "collapse"});
};

template <>
struct Describe<m::CaptureSource> {
  static constexpr std::string_view name = "CaptureSource";
  static constexpr auto names = std::to_array<std::string_view>({"window", "screen"});
};

template <>
struct Describe<m::Setting> {
  static constexpr std::string_view name = "Setting";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&m::Setting::v>(
      struct_variant<0>("brightness", "Brightness", req<&m::Setting::Brightness::level>("level")),
      struct_variant<1>("mute", "Mute", req<&m::Setting::Switch::on>("on")),
      struct_variant<2>("keyboardLayout", "KeyboardLayout",
                        req<&m::Setting::KeyboardLayout::source>("source")),
      struct_variant<3>("darkMode", "DarkMode", req<&m::Setting::Switch::on>("on")),
      struct_variant<4>("wiFi", "WiFi", req<&m::Setting::Switch::on>("on")),
      struct_variant<5>("bluetooth", "Bluetooth", req<&m::Setting::Switch::on>("on")),
      struct_variant<6>("doNotDisturb", "DoNotDisturb", req<&m::Setting::Switch::on>("on")));
};

// ---------------------------------------------------------------- intents

template <>
struct Describe<m::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&m::Intent::v>(
      struct_variant<0>("automationAppOpen", "OpenApplication",
                        req<&m::OpenApplicationIntent::intent_id, Identity>("intentId"),
                        req<&m::OpenApplicationIntent::application>("application")),
      struct_variant<1>("automationVolumeSet", "SetVolume",
                        req<&m::SetVolumeIntent::intent_id, Identity>("intentId"),
                        req<&m::SetVolumeIntent::level>("level")),
      struct_variant<2>("automationWindowFocus", "FocusWindow",
                        req<&m::FocusWindowIntent::intent_id, Identity>("intentId"),
                        req<&m::FocusWindowIntent::application>("application")),
      struct_variant<3>("automationMedia", "MediaControl",
                        req<&m::MediaControlIntent::intent_id, Identity>("intentId"),
                        req<&m::MediaControlIntent::action>("action")),
      struct_variant<4>("automationTextInsert", "InsertText",
                        req<&m::InsertTextIntent::intent_id, Identity>("intentId"),
                        req<&m::InsertTextIntent::text>("text"),
                        req<&m::InsertTextIntent::target>("target"),
                        opt<&m::InsertTextIntent::selection>("selection", skip_if_none)),
      struct_variant<5>(
          "automationElementAct", "Act", req<&m::ActIntent::intent_id, Identity>("intentId"),
          req<&m::ActIntent::target>("target"),
          req<&m::ActIntent::element_runtime_id>("elementRuntimeId"),
          opt<&m::ActIntent::expected>("expected", skip_if_none), req<&m::ActIntent::act>("act")),
      struct_variant<6>("automationFileOpen", "OpenFile",
                        req<&m::FileOpenIntent::intent_id, Identity>("intentId"),
                        req<&m::FileOpenIntent::path>("path")),
      struct_variant<7>("automationFileOrganize", "OrganizeFile",
                        req<&m::FileOrganizeIntent::intent_id, Identity>("intentId"),
                        req<&m::FileOrganizeIntent::source>("source"),
                        req<&m::FileOrganizeIntent::destination>("destination"),
                        req<&m::FileOrganizeIntent::expected>("expected")),
      struct_variant<8>("automationScreenCapture", "ScreenCapture",
                        req<&m::ScreenCaptureIntent::intent_id, Identity>("intentId"),
                        req<&m::ScreenCaptureIntent::target>("target")),
      struct_variant<9>("automationSettingSet", "SetSetting",
                        req<&m::SetSettingIntent::intent_id, Identity>("intentId"),
                        req<&m::SetSettingIntent::setting>("setting")),
      struct_variant<10>("automationSessionControl", "SessionControl",
                         req<&m::SessionControlIntent::intent_id, Identity>("intentId"),
                         req<&m::SessionControlIntent::action>("action")),
      struct_variant<11>("automationAppQuit", "QuitApplication",
                         req<&m::QuitApplicationIntent::intent_id, Identity>("intentId"),
                         req<&m::QuitApplicationIntent::application>("application")));
};

// ---------------------------------------------------------------- plans

// A plan variant: the four leading members, the plan's own, the three
// trailing ones.

template <>
struct Describe<m::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&m::Plan::v>(
      contracts::record_headers::plan_variant<0, m::OpenApplicationPlan>(
          "automationAppOpen", "OpenApplication",
          req<&m::OpenApplicationPlan::application>("application")),
      contracts::record_headers::plan_variant<1, m::SetVolumePlan>(
          "automationVolumeSet", "SetVolume", req<&m::SetVolumePlan::level>("level")),
      contracts::record_headers::plan_variant<2, m::FocusWindowPlan>(
          "automationWindowFocus", "FocusWindow",
          req<&m::FocusWindowPlan::application>("application")),
      contracts::record_headers::plan_variant<3, m::MediaControlPlan>(
          "automationMedia", "MediaControl", req<&m::MediaControlPlan::action>("action")),
      contracts::record_headers::plan_variant<4, m::InsertTextPlan>(
          "automationTextInsert", "InsertText", req<&m::InsertTextPlan::text>("text"),
          req<&m::InsertTextPlan::target>("target"),
          opt<&m::InsertTextPlan::selection>("selection", skip_if_none)),
      contracts::record_headers::plan_variant<5, m::ActPlan>(
          "automationElementAct", "Act", req<&m::ActPlan::target>("target"),
          req<&m::ActPlan::element_runtime_id>("elementRuntimeId"),
          opt<&m::ActPlan::expected>("expected", skip_if_none), req<&m::ActPlan::act>("act")),
      contracts::record_headers::plan_variant<6, m::FileOpenPlan>(
          "automationFileOpen", "OpenFile", req<&m::FileOpenPlan::path>("path"))
          .alias("openFile"),
      contracts::record_headers::plan_variant<7, m::FileOrganizePlan>(
          "automationFileOrganize", "OrganizeFile", req<&m::FileOrganizePlan::source>("source"),
          req<&m::FileOrganizePlan::destination>("destination"),
          req<&m::FileOrganizePlan::expected>("expected"))
          .alias("organizeFile"),
      contracts::record_headers::plan_variant<8, m::ScreenCapturePlan>(
          "automationScreenCapture", "ScreenCapture", req<&m::ScreenCapturePlan::target>("target"),
          req<&m::ScreenCapturePlan::artifact_path>("artifactPath"),
          req<&m::ScreenCapturePlan::artifact_root>("artifactRoot")),
      contracts::record_headers::plan_variant<9, m::SetSettingPlan>(
          "automationSettingSet", "SetSetting", req<&m::SetSettingPlan::setting>("setting")),
      contracts::record_headers::plan_variant<10, m::SessionControlPlan>(
          "automationSessionControl", "SessionControl",
          req<&m::SessionControlPlan::action>("action")),
      contracts::record_headers::plan_variant<11, m::QuitApplicationPlan>(
          "automationAppQuit", "QuitApplication",
          req<&m::QuitApplicationPlan::application>("application")));
};

// ---------------------------------------------------------------- effects

template <>
struct Describe<m::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&m::Effect::v>(
      struct_variant<0>("automationAppOpen", "OpenApplication",
                        req<&m::OpenApplicationEffect::application>("application")),
      struct_variant<1>("automationVolumeSet", "SetVolume",
                        req<&m::SetVolumeEffect::level>("level")),
      struct_variant<2>("automationWindowFocus", "FocusWindow",
                        req<&m::FocusWindowEffect::application>("application")),
      struct_variant<3>("automationMedia", "MediaControl",
                        req<&m::MediaControlEffect::action>("action")),
      struct_variant<4>("automationTextInsert", "InsertText",
                        req<&m::InsertTextEffect::text>("text"),
                        req<&m::InsertTextEffect::target>("target"),
                        opt<&m::InsertTextEffect::selection>("selection", skip_if_none)),
      struct_variant<5>("automationElementAct", "Act", req<&m::ActEffect::target>("target"),
                        req<&m::ActEffect::element_runtime_id>("elementRuntimeId"),
                        opt<&m::ActEffect::expected>("expected", skip_if_none),
                        req<&m::ActEffect::act>("act")),
      struct_variant<6>("automationFileOpen", "OpenFile", req<&m::FileOpenEffect::path>("path")),
      struct_variant<7>("automationFileOrganize", "OrganizeFile",
                        req<&m::FileOrganizeEffect::source>("source"),
                        req<&m::FileOrganizeEffect::destination>("destination"),
                        req<&m::FileOrganizeEffect::expected>("expected")),
      struct_variant<8>("automationScreenCapture", "ScreenCapture",
                        req<&m::ScreenCaptureEffect::target>("target"),
                        req<&m::ScreenCaptureEffect::artifact_path>("artifactPath")),
      struct_variant<9>("automationSettingSet", "SetSetting",
                        req<&m::SetSettingEffect::setting>("setting")),
      struct_variant<10>("automationSessionControl", "SessionControl",
                         req<&m::SessionControlEffect::action>("action")),
      struct_variant<11>("automationAppQuit", "QuitApplication",
                         req<&m::QuitApplicationEffect::application>("application")));
};

// ---------------------------------------------------------------- evidence

template <>
struct Describe<m::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&m::Evidence::v>(
      contracts::record_headers::action_evidence_variant<0, m::ApplicationOpenedEvidence>(
          "automationAppOpened", "ApplicationOpened",
          req<&m::ApplicationOpenedEvidence::application>("application"),
          req<&m::ApplicationOpenedEvidence::accepted_by_os>("acceptedByOs")),
      contracts::record_headers::action_evidence_variant<1, m::VolumeChangedEvidence>(
          "automationVolumeChanged", "VolumeChanged",
          req<&m::VolumeChangedEvidence::level>("level"),
          req<&m::VolumeChangedEvidence::accepted_by_os>("acceptedByOs")),
      contracts::record_headers::action_evidence_variant<2, m::WindowFocusedEvidence>(
          "automationWindowFocused", "WindowFocused",
          req<&m::WindowFocusedEvidence::application>("application"),
          req<&m::WindowFocusedEvidence::accepted_by_os>("acceptedByOs")),
      contracts::record_headers::action_evidence_variant<3, m::MediaKeyDeliveredEvidence>(
          "automationMediaKeyDelivered", "MediaKeyDelivered",
          req<&m::MediaKeyDeliveredEvidence::action>("action"),
          req<&m::MediaKeyDeliveredEvidence::events_accepted>("eventsAccepted")),
      contracts::record_headers::action_evidence_variant<4, m::TextInsertedEvidence>(
          "automationTextInserted", "TextInserted", req<&m::TextInsertedEvidence::target>("target"),
          req<&m::TextInsertedEvidence::verified_by_readback>("verifiedByReadback")),
      contracts::record_headers::action_evidence_variant<5, m::ActEvidence>(
          "automationElementActed", "Act", req<&m::ActEvidence::target>("target"),
          req<&m::ActEvidence::element_runtime_id>("elementRuntimeId"),
          opt<&m::ActEvidence::expected>("expected", skip_if_none),
          req<&m::ActEvidence::act>("act"),
          req<&m::ActEvidence::verified_by_readback>("verifiedByReadback")),
      contracts::record_headers::action_evidence_variant<6, m::FileOpenedEvidence>(
          "automationFileOpened", "FileOpened",
          req<&m::FileOpenedEvidence::accepted_by_os>("acceptedByOs")),
      contracts::record_headers::action_evidence_variant<7, m::FileOrganizedEvidence>(
          "automationFileOrganized", "FileOrganized",
          req<&m::FileOrganizedEvidence::verified_by_readback>("verifiedByReadback")),
      contracts::record_headers::action_evidence_variant<8, m::ScreenCaptureCapturedEvidence>(
          "screenCaptureCaptured", "ScreenCaptureCaptured",
          req<&m::ScreenCaptureCapturedEvidence::artifact_path>("artifactPath"),
          req<&m::ScreenCaptureCapturedEvidence::sha256_hex>("sha256Hex"),
          req<&m::ScreenCaptureCapturedEvidence::width_px>("widthPx"),
          req<&m::ScreenCaptureCapturedEvidence::height_px>("heightPx"),
          req<&m::ScreenCaptureCapturedEvidence::source>("source")),
      contracts::record_headers::action_evidence_variant<9, m::SettingChangedEvidence>(
          "automationSettingChanged", "SettingChanged",
          req<&m::SettingChangedEvidence::setting>("setting"),
          req<&m::SettingChangedEvidence::verified_by_readback>("verifiedByReadback")),
      contracts::record_headers::action_evidence_variant<10, m::SessionControlledEvidence>(
          "automationSessionControlled", "SessionControlled",
          req<&m::SessionControlledEvidence::action>("action"),
          req<&m::SessionControlledEvidence::accepted_by_os>("acceptedByOs")),
      contracts::record_headers::action_evidence_variant<11, m::ApplicationQuitEvidence>(
          "automationAppClosed", "ApplicationQuit",
          req<&m::ApplicationQuitEvidence::application>("application"),
          req<&m::ApplicationQuitEvidence::verified_by_readback>("verifiedByReadback")));
};

// ---------------------------------------------------------------- projections

template <>
struct Describe<m::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&m::Projection::v>(
      struct_variant<0>("automationApp", "Application",
                        req<&m::ApplicationProjection::accepted_by_os>("acceptedByOs")),
      struct_variant<1>("automationVolume", "Volume",
                        req<&m::VolumeProjection::accepted_by_os>("acceptedByOs"),
                        req<&m::VolumeProjection::level>("level")),
      struct_variant<2>("automationWindow", "Window",
                        req<&m::WindowProjection::accepted_by_os>("acceptedByOs")),
      struct_variant<3>("automationMedia", "Media",
                        req<&m::MediaProjection::delivered>("delivered")),
      struct_variant<4>("automationText", "Text",
                        req<&m::TextProjection::verified_by_readback>("verifiedByReadback")),
      struct_variant<5>("automationElement", "Element", req<&m::ElementProjection::act>("act"),
                        req<&m::ElementProjection::verified_by_readback>("verifiedByReadback")),
      struct_variant<6>("automationFile", "File",
                        req<&m::FileProjection::accepted_by_os>("acceptedByOs")),
      struct_variant<7>(
          "automationFileOrganized", "FileOrganized",
          req<&m::FileOrganizedProjection::verified_by_readback>("verifiedByReadback")),
      struct_variant<8>("automationScreen", "Screen",
                        req<&m::ScreenProjection::width_px>("widthPx"),
                        req<&m::ScreenProjection::height_px>("heightPx"),
                        req<&m::ScreenProjection::source>("source")),
      struct_variant<9>("automationSetting", "Setting",
                        req<&m::SettingProjection::setting>("setting"),
                        req<&m::SettingProjection::verified_by_readback>("verifiedByReadback")),
      struct_variant<10>("automationSession", "Session",
                         req<&m::SessionProjection::action>("action"),
                         req<&m::SessionProjection::accepted_by_os>("acceptedByOs")),
      struct_variant<11>(
          "automationAppQuit", "ApplicationQuit",
          req<&m::ApplicationQuitProjection::verified_by_readback>("verifiedByReadback")));
};

template <>
struct Describe<m::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&m::ObservedEntity::v>(
      struct_variant<0>("automationApp", "Application",
                        req<&m::ApplicationProjection::accepted_by_os>("accepted_by_os")),
      struct_variant<1>("automationVolume", "Volume",
                        req<&m::VolumeEntity::accepted_by_os>("accepted_by_os")),
      struct_variant<2>("automationWindow", "Window",
                        req<&m::WindowProjection::accepted_by_os>("accepted_by_os")),
      struct_variant<3>("automationMedia", "Media",
                        req<&m::MediaProjection::delivered>("delivered")),
      struct_variant<4>("automationText", "Text",
                        req<&m::TextProjection::verified_by_readback>("verified_by_readback")),
      struct_variant<5>("automationElement", "Element", req<&m::ElementProjection::act>("act"),
                        req<&m::ElementProjection::verified_by_readback>("verified_by_readback")),
      struct_variant<6>("automationFile", "File",
                        req<&m::FileProjection::accepted_by_os>("accepted_by_os")),
      struct_variant<7>(
          "automationFileOrganized", "FileOrganized",
          req<&m::FileOrganizedProjection::verified_by_readback>("verified_by_readback")),
      struct_variant<8>("automationScreen", "Screen",
                        req<&m::ScreenProjection::width_px>("width_px"),
                        req<&m::ScreenProjection::height_px>("height_px"),
                        req<&m::ScreenProjection::source>("source")),
      struct_variant<9>("automationSetting", "Setting",
                        req<&m::SettingProjection::setting>("setting"),
                        req<&m::SettingProjection::verified_by_readback>("verified_by_readback")),
      struct_variant<10>("automationSession", "Session",
                         req<&m::SessionProjection::action>("action"),
                         req<&m::SessionProjection::accepted_by_os>("accepted_by_os")),
      struct_variant<11>(
          "automationAppQuit", "ApplicationQuit",
          req<&m::ApplicationQuitProjection::verified_by_readback>("verified_by_readback")));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::contracts::machine::WindowRefRaw);
KOVA_JSON_DECLARE(kova::contracts::machine::WindowRef);
KOVA_JSON_DECLARE(kova::contracts::machine::SelectionExpectationRaw);
KOVA_JSON_DECLARE(kova::contracts::machine::SelectionExpectation);
KOVA_JSON_DECLARE(kova::contracts::machine::ElementExpectation);
KOVA_JSON_DECLARE(kova::contracts::machine::FileFingerprint);
KOVA_JSON_DECLARE(kova::contracts::machine::ScreenCaptureTarget);
KOVA_JSON_DECLARE(kova::contracts::machine::Setting);
KOVA_JSON_DECLARE(kova::contracts::machine::SettingKind);
KOVA_JSON_DECLARE(kova::contracts::machine::MediaAction);
KOVA_JSON_DECLARE(kova::contracts::machine::SessionAction);
KOVA_JSON_DECLARE(kova::contracts::machine::ElementAction);
KOVA_JSON_DECLARE(kova::contracts::machine::CaptureSource);
KOVA_JSON_DECLARE(kova::contracts::machine::Intent);
KOVA_JSON_DECLARE(kova::contracts::machine::Plan);
KOVA_JSON_DECLARE(kova::contracts::machine::Effect);
KOVA_JSON_DECLARE(kova::contracts::machine::Evidence);
KOVA_JSON_DECLARE(kova::contracts::machine::Projection);
KOVA_JSON_DECLARE(kova::contracts::machine::ObservedEntity);
