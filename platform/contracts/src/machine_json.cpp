// The JSON declarations of the desktop automation contracts.
#include "kova/contracts/json/machine.h"
#include "kova/json/declare.h"
#include "record_headers_json.h"

namespace kova::json {

namespace m = contracts::machine;
// Intents and operations are named by identities: the nil UUID is refused.
using contracts::codec::deserialize_canonical_identity;

// Both directions of WindowRefCodec pass through this table, so a renamed key changes what is read
// and what is written together. No rule about the values is stated here; that check belongs to
// WindowRef::try_new, and decoding WindowRefRaw alone skips it.
template <>
struct Describe<m::WindowRefRaw> {
  // The name is a literal, not derived from the C++ type: here it is "Raw" for WindowRefRaw, and
  // the other raw record below calls itself "Wire". Renaming the struct therefore leaves this
  // string as it was.
  static constexpr std::string_view name = "Raw";
  static constexpr auto fields = json::fields(req<&m::WindowRefRaw::application>("application"),
                                              req<&m::WindowRefRaw::process_id>("processId"),
                                              req<&m::WindowRefRaw::window_id>("windowId"),
                                              req<&m::WindowRefRaw::runtime_id>("runtimeId"));
};

// A window is read through its four raw members, then checked as a whole.
struct WindowRefCodec {
  // Decoding happens in two stages. The raw record settles keys and member types first, then
  // try_new judges the four values together, so a WindowRef leaves this method only if try_new
  // accepted it. A refusal becomes a JSON error carrying the validation message, and the caller
  // sees one kind of failure for both stages.
  static m::WindowRef read(Source& source) {
    m::WindowRefRaw raw = decode<m::WindowRefRaw>(source);
    // The two moved members, application and runtime_id, must not be read from raw after this
    // call; the process and window numbers are passed as they are. Any message that needs the text
    // values has to come from made.error().
    auto made = m::WindowRef::try_new(std::move(raw.application), raw.process_id, raw.window_id,
                                      std::move(raw.runtime_id));
    // This test has to come before the dereference below, and it relies on raise not returning:
    // with a refused value there is no WindowRef in made to move out.
    if (!made) raise(Error::custom(validation_message(made.error())));
    return std::move(*made);
  }
  // Writing rebuilds the raw record from the accessors, so the keys come from the same table that
  // read uses. The braced values are matched by position, in the order application, process,
  // window, runtime; reordering the members of WindowRefRaw means reordering them here too.
  // Nothing is validated again, since value was already built as a WindowRef.
  static void write(JsonWriter& writer, const m::WindowRef& value) {
    encode(writer, m::WindowRefRaw{value.application(), value.process_id(), value.window_id(),
                                   value.runtime_id()});
  }
};

// Naming a codec in place of a field table sends WindowRef through the checked path. A field table
// here would fill the members without try_new.
template <>
struct Describe<m::WindowRef> {
  using codec = WindowRefCodec;
};

// A capture's file path, kept as written; a value that is no text is refused
// as not a path string.
struct CapturePathText {
  // The shape is looked at before anything is consumed, so the error can describe the value
  // actually found. A number, for example, has neither the String nor the Char shape and ends in
  // fail with "path string" as the expected type. Text is not normalised, and the path is not
  // looked up on disk.
  static std::string read(Source& source) {
    const Shape shape = source.peek();
    // Char is accepted beside String because a source may report a piece of text under either
    // shape; testing for String alone would refuse the other one. Reaching take_text below relies
    // on fail not returning.
    if (shape != Shape::String && shape != Shape::Char) {
      source.fail(Error::invalid_type(source.describe(), "path string"));
    }
    // The explicit std::string makes the result own its characters, so it does not depend on how
    // long the source keeps its text.
    return std::string(source.take_text());
  }
  // The text goes out unchecked and unchanged, the mirror of read, so a path that was read and
  // written again has the same characters.
  static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
};

// The two members differ in obligation: fieldId is declared with req and digest with opt, so an
// expectation may name a field without giving a digest for it.
template <>
struct Describe<m::SelectionExpectationRaw> {
  static constexpr std::string_view name = "Wire";
  static constexpr auto fields = json::fields(req<&m::SelectionExpectationRaw::field_id>("fieldId"),
                                              opt<&m::SelectionExpectationRaw::digest>("digest"));
};

// The field identifier is checked; the digest is kept as stored.
struct SelectionExpectationCodec {
  // This follows the same two stages as WindowRefCodec::read, with with_digest as the gate. The
  // field identifier is moved out of raw while the digest is handed over as it stands, so
  // raw.field_id is spent after the call and raw.digest is not.
  static m::SelectionExpectation read(Source& source) {
    m::SelectionExpectationRaw raw = decode<m::SelectionExpectationRaw>(source);
    auto made = m::SelectionExpectation::with_digest(std::move(raw.field_id), raw.digest);
    // As in WindowRefCodec, the refusal must leave the method here, because the next line takes
    // the value out of made without a further test.
    if (!made) raise(Error::custom(validation_message(made.error())));
    return std::move(*made);
  }
  // The digest is written from the stored value and not computed anew, so reading and writing an
  // expectation does not alter it. The two braced values follow the member order of
  // SelectionExpectationRaw.
  static void write(JsonWriter& writer, const m::SelectionExpectation& value) {
    encode(writer, m::SelectionExpectationRaw{value.field_id(), value.digest()});
  }
};

// Keep the codec here rather than a field table: it is what makes a decoded SelectionExpectation
// pass through with_digest.
template <>
struct Describe<m::SelectionExpectation> {
  using codec = SelectionExpectationCodec;
};

// This record has no codec, so its members are filled straight from the JSON with no check across
// them. In particular expiresAt is not compared with any clock while decoding; a past time decodes
// like a future one. Of the four members grantId alone is declared with opt.
template <>
struct Describe<m::ElementExpectation> {
  static constexpr std::string_view name = "ElementExpectation";
  static constexpr auto fields =
      json::fields(req<&m::ElementExpectation::fingerprint>("fingerprint"),
                   opt<&m::ElementExpectation::grant_id>("grantId"),
                   req<&m::ElementExpectation::grant_revision>("grantRevision"),
                   req<&m::ElementExpectation::expires_at>("expiresAt"));
};

// All three members are required together, so a fingerprint with, say, a size and a time but no
// contentHash is refused rather than taken as a partial one.
template <>
struct Describe<m::FileFingerprint> {
  static constexpr std::string_view name = "FileFingerprint";
  static constexpr auto fields =
      json::fields(req<&m::FileFingerprint::size_bytes>("sizeBytes"),
                   req<&m::FileFingerprint::modified_ms>("modifiedMs"),
                   req<&m::FileFingerprint::content_hash>("contentHash"));
};

// This is the one enum here with adjacent tagging; the others put the tag among the members. A
// window target has the form {"kind":"window","payload":…}, while primaryScreen is a unit variant
// with nothing to carry in payload. Switching it to internal tagging would change the stored
// shape.
template <>
struct Describe<m::ScreenCaptureTarget> {
  static constexpr std::string_view name = "ScreenCaptureTarget";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants = json::variants<&m::ScreenCaptureTarget::v>(
      newtype<0>("window", "Window"), unit<1>("primaryScreen", "PrimaryScreen"));
};

// The strings name no enumerator, so their order is what ties them to m::SettingKind: "darkMode"
// at index 3 stands for the fourth kind. They are also the seven tags of Setting below in the same
// order, and the two lists should change together.
template <>
struct Describe<m::SettingKind> {
  static constexpr std::string_view name = "SettingKind";
  // std::to_array deduces the length from the list, so an added name needs no count adjusted.
  // Inserting one in the middle shifts each later name to another position, though, which is why a
  // new name has to go where its enumerator is.
  static constexpr auto names = std::to_array<std::string_view>(
      {"brightness", "mute", "keyboardLayout", "darkMode", "wiFi", "bluetooth", "doNotDisturb"});
};

// Position links each string to its enumerator here as well; swapping "next" and "previous" would
// still compile and would exchange the two meanings in JSON.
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

// These strings are not the tags of ScreenCaptureTarget: a target says "primaryScreen" where a
// source says "screen". Text from one cannot be read as the other, although both share "window".
template <>
struct Describe<m::CaptureSource> {
  static constexpr std::string_view name = "CaptureSource";
  static constexpr auto names = std::to_array<std::string_view>({"window", "screen"});
};

// Five of the seven variants, namely 1, 3, 4, 5 and 6, hold the same Switch struct, so the type of
// the alternative does not tell mute from Wi-Fi; the index does. {"kind":"wiFi","on":…} selects
// alternative 4, and the same members under "mute" select alternative 1. Code that handles a
// Setting has to go by index or kind, not by type.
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

namespace {

// The intent, plan and effect enums have one variant per action, in one
// order; a plan also reads the two file actions by their former kinds.
template <auto Member>
constexpr auto machine_action_variants(bool former_file_kinds = false) {
  // The two file variants are built apart from the rest so that an alias can be added on request.
  // Their main kinds are the same with or without the alias.
  constexpr auto open_file = newtype<6>("automationFileOpen", "OpenFile");
  constexpr auto organize_file = newtype<7>("automationFileOrganize", "OrganizeFile");
  // The number in each newtype is the position of the alternative in the variant that Member
  // points to. Since the intent, plan and effect enums all use this one list, a new action must be
  // placed at the same index in all three variants; a mismatch would pair a kind with another
  // action's record.
  return json::variants<Member>(
      newtype<0>("automationAppOpen", "OpenApplication"),
      newtype<1>("automationVolumeSet", "SetVolume"),
      newtype<2>("automationWindowFocus", "FocusWindow"),
      newtype<3>("automationMedia", "MediaControl"),
      newtype<4>("automationTextInsert", "InsertText"), newtype<5>("automationElementAct", "Act"),
      former_file_kinds ? open_file.alias("openFile") : open_file,
      former_file_kinds ? organize_file.alias("organizeFile") : organize_file,
      newtype<8>("automationScreenCapture", "ScreenCapture"),
      newtype<9>("automationSettingSet", "SetSetting"),
      newtype<10>("automationSessionControl", "SessionControl"),
      newtype<11>("automationAppQuit", "QuitApplication"));
}

}  // namespace

// The reader named beside intent_id replaces the ordinary one for that member, and each of the
// twelve intent records names it. A new intent declared with a plain req for intentId would lose
// the check on the identity while still decoding.
template <>
struct Describe<m::OpenApplicationIntent> {
  using T = m::OpenApplicationIntent;
  static constexpr std::string_view name = "OpenApplicationIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, deserialize_canonical_identity>("intentId"),
                   req<&T::application>("application"));
};

template <>
struct Describe<m::SetVolumeIntent> {
  using T = m::SetVolumeIntent;
  static constexpr std::string_view name = "SetVolumeIntent";
  // The level is read as its member type defines it; no range is stated in this table. The same
  // key carries it in the plan, the effect and the evidence of a volume change.
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::level>("level"));
};

template <>
struct Describe<m::FocusWindowIntent> {
  using T = m::FocusWindowIntent;
  static constexpr std::string_view name = "FocusWindowIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, deserialize_canonical_identity>("intentId"),
                   req<&T::application>("application"));
};

template <>
struct Describe<m::MediaControlIntent> {
  using T = m::MediaControlIntent;
  static constexpr std::string_view name = "MediaControlIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::action>("action"));
};

// An intent may come without a selection: dflt supplies the default when the key is missing, and
// skip_if_none leaves the key out on writing when there is none. The plan and the effect declare
// selection the same way, so its absence carries through all three.
template <>
struct Describe<m::InsertTextIntent> {
  using T = m::InsertTextIntent;
  static constexpr std::string_view name = "InsertTextIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::text>("text"),
      req<&T::target>("target"), dflt<&T::selection>("selection", skip_if_none));
};

// Here expected may be missing, whereas the file-organising records require a member of the same
// name. An act without an expectation is therefore a valid document, and code that uses it has to
// handle the empty case.
template <>
struct Describe<m::ActIntent> {
  using T = m::ActIntent;
  static constexpr std::string_view name = "ActIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, deserialize_canonical_identity>("intentId"),
                   req<&T::target>("target"), req<&T::element_runtime_id>("elementRuntimeId"),
                   dflt<&T::expected>("expected", skip_if_none), req<&T::act>("act"));
};

template <>
struct Describe<m::FileOpenIntent> {
  using T = m::FileOpenIntent;
  static constexpr std::string_view name = "FileOpenIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::path>("path"));
};

// The fingerprint under expected is mandatory, so an intent that names a source and a destination
// but does not say which file state it was made for is refused.
template <>
struct Describe<m::FileOrganizeIntent> {
  using T = m::FileOrganizeIntent;
  static constexpr std::string_view name = "FileOrganizeIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::source>("source"),
      req<&T::destination>("destination"), req<&T::expected>("expected"));
};

template <>
struct Describe<m::ScreenCaptureIntent> {
  using T = m::ScreenCaptureIntent;
  static constexpr std::string_view name = "ScreenCaptureIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::target>("target"));
};

// The setting is nested under its own key, which keeps its "kind" apart from the "kind" of the
// intent around it: {"kind":"automationSettingSet","intentId":…,"setting":{"kind":"mute","on":…}}.
// Flattening the setting into the intent would make the two tags collide.
template <>
struct Describe<m::SetSettingIntent> {
  using T = m::SetSettingIntent;
  static constexpr std::string_view name = "SetSettingIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::setting>("setting"));
};

template <>
struct Describe<m::SessionControlIntent> {
  using T = m::SessionControlIntent;
  static constexpr std::string_view name = "SessionControlIntent";
  static constexpr auto fields = json::fields(
      req<&T::intent_id, deserialize_canonical_identity>("intentId"), req<&T::action>("action"));
};

template <>
struct Describe<m::QuitApplicationIntent> {
  using T = m::QuitApplicationIntent;
  static constexpr std::string_view name = "QuitApplicationIntent";
  static constexpr auto fields =
      json::fields(req<&T::intent_id, deserialize_canonical_identity>("intentId"),
                   req<&T::application>("application"));
};

// Internal tagging puts "kind" in the same object as the members of the chosen record. For example
// {"kind":"automationVolumeSet","intentId":…,"level":…} selects alternative 1 and is read through
// the table of SetVolumeIntent. No record used as an alternative may therefore have a member keyed
// "kind".
template <>
struct Describe<m::Intent> {
  static constexpr std::string_view name = "Intent";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = machine_action_variants<&m::Intent::v>();
};

// ---------------------------------------------------------------- plans

// A plan variant: the four leading members, the plan's own, the three
// trailing ones.

template <>
struct Describe<m::OpenApplicationPlan> {
  using T = m::OpenApplicationPlan;
  static constexpr std::string_view name = "OpenApplicationPlan";
  // Just the middle members are listed, and plan_fields puts the shared ones around them. T is
  // passed so that the shared members can be taken from this plan type, which means a new plan
  // struct needs them as well as its own.
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::application>("application"));
};

template <>
struct Describe<m::SetVolumePlan> {
  using T = m::SetVolumePlan;
  static constexpr std::string_view name = "SetVolumePlan";
  // Plans keep the key of the matching intent, so the requested value reads the same at both
  // steps; the intentId with its special reader is not among the members listed for a plan here.
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(req<&T::level>("level"));
};

template <>
struct Describe<m::FocusWindowPlan> {
  using T = m::FocusWindowPlan;
  static constexpr std::string_view name = "FocusWindowPlan";
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::application>("application"));
};

template <>
struct Describe<m::MediaControlPlan> {
  using T = m::MediaControlPlan;
  static constexpr std::string_view name = "MediaControlPlan";
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::action>("action"));
};

template <>
struct Describe<m::InsertTextPlan> {
  using T = m::InsertTextPlan;
  static constexpr std::string_view name = "InsertTextPlan";
  // Several members can be handed to plan_fields at once; they stay together between the shared
  // leading and trailing ones. The selection keeps the dflt and skip_if_none pair that it has in
  // the intent.
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::text>("text"), req<&T::target>("target"),
                                                dflt<&T::selection>("selection", skip_if_none));
};

template <>
struct Describe<m::ActPlan> {
  using T = m::ActPlan;
  static constexpr std::string_view name = "ActPlan";
  // These four members repeat those of ActIntent after its identity, with the same obligations. A
  // change to one of them has to be made in the intent, the plan, the effect and the evidence,
  // since each table stands alone.
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::target>("target"), req<&T::element_runtime_id>("elementRuntimeId"),
      dflt<&T::expected>("expected", skip_if_none), req<&T::act>("act"));
};

template <>
struct Describe<m::FileOpenPlan> {
  using T = m::FileOpenPlan;
  static constexpr std::string_view name = "FileOpenPlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(req<&T::path>("path"));
};

template <>
struct Describe<m::FileOrganizePlan> {
  using T = m::FileOrganizePlan;
  static constexpr std::string_view name = "FileOrganizePlan";
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::source>("source"), req<&T::destination>("destination"),
      req<&T::expected>("expected"));
};

// A capture plan says where the image goes, which the intent does not: the target comes from the
// request, and the two artifact members are added in the plan.
template <>
struct Describe<m::ScreenCapturePlan> {
  using T = m::ScreenCapturePlan;
  static constexpr std::string_view name = "ScreenCapturePlan";
  // Both paths go through CapturePathText, so a value that is not text gives the "path string"
  // error. OptionalCodec wraps that codec for artifactRoot, which may be missing on reading.
  // Unlike selection and expected, artifactRoot has no skip_if_none, so an empty root is not left
  // out by that rule on writing.
  static constexpr auto fields = contracts::record_headers::plan_fields<T>(
      req<&T::target>("target"), req<&T::artifact_path, CapturePathText>("artifactPath"),
      dflt<&T::artifact_root, OptionalCodec<std::string, CapturePathText>>("artifactRoot"));
};

template <>
struct Describe<m::SetSettingPlan> {
  using T = m::SetSettingPlan;
  static constexpr std::string_view name = "SetSettingPlan";
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::setting>("setting"));
};

template <>
struct Describe<m::SessionControlPlan> {
  using T = m::SessionControlPlan;
  static constexpr std::string_view name = "SessionControlPlan";
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::action>("action"));
};

template <>
struct Describe<m::QuitApplicationPlan> {
  using T = m::QuitApplicationPlan;
  static constexpr std::string_view name = "QuitApplicationPlan";
  static constexpr auto fields =
      contracts::record_headers::plan_fields<T>(req<&T::application>("application"));
};

// Passing true adds the former kinds for files, so a plan with "openFile" selects alternative 6
// just as "automationFileOpen" does, and "organizeFile" selects alternative 7. Dropping the
// argument would make plans stored under those kinds unreadable. Intent and Effect call the
// function without it and do not know these two names.
template <>
struct Describe<m::Plan> {
  static constexpr std::string_view name = "Plan";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = machine_action_variants<&m::Plan::v>(true);
};

// ---------------------------------------------------------------- effects

template <>
struct Describe<m::OpenApplicationEffect> {
  using T = m::OpenApplicationEffect;
  static constexpr std::string_view name = "OpenApplicationEffect";
  // Effects use json::fields directly: they hold what is to be done and none of the shared members
  // that plan_fields wraps around a plan.
  static constexpr auto fields = json::fields(req<&T::application>("application"));
};

template <>
struct Describe<m::SetVolumeEffect> {
  using T = m::SetVolumeEffect;
  static constexpr std::string_view name = "SetVolumeEffect";
  static constexpr auto fields = json::fields(req<&T::level>("level"));
};

template <>
struct Describe<m::FocusWindowEffect> {
  using T = m::FocusWindowEffect;
  static constexpr std::string_view name = "FocusWindowEffect";
  static constexpr auto fields = json::fields(req<&T::application>("application"));
};

template <>
struct Describe<m::MediaControlEffect> {
  using T = m::MediaControlEffect;
  static constexpr std::string_view name = "MediaControlEffect";
  static constexpr auto fields = json::fields(req<&T::action>("action"));
};

template <>
struct Describe<m::InsertTextEffect> {
  using T = m::InsertTextEffect;
  static constexpr std::string_view name = "InsertTextEffect";
  static constexpr auto fields = json::fields(req<&T::text>("text"), req<&T::target>("target"),
                                              dflt<&T::selection>("selection", skip_if_none));
};

// An effect keeps the expectation along with the act, and with the same freedom to be absent, so
// what was expected of the element is still available when the effect is handled by itself.
template <>
struct Describe<m::ActEffect> {
  using T = m::ActEffect;
  static constexpr std::string_view name = "ActEffect";
  static constexpr auto fields =
      json::fields(req<&T::target>("target"), req<&T::element_runtime_id>("elementRuntimeId"),
                   dflt<&T::expected>("expected", skip_if_none), req<&T::act>("act"));
};

template <>
struct Describe<m::FileOpenEffect> {
  using T = m::FileOpenEffect;
  static constexpr std::string_view name = "FileOpenEffect";
  static constexpr auto fields = json::fields(req<&T::path>("path"));
};

template <>
struct Describe<m::FileOrganizeEffect> {
  using T = m::FileOrganizeEffect;
  static constexpr std::string_view name = "FileOrganizeEffect";
  static constexpr auto fields =
      json::fields(req<&T::source>("source"), req<&T::destination>("destination"),
                   req<&T::expected>("expected"));
};

// The artifactPath is repeated from the plan and read by the same codec, but artifactRoot is not
// part of the effect. Code holding an effect alone cannot learn the root from it.
template <>
struct Describe<m::ScreenCaptureEffect> {
  using T = m::ScreenCaptureEffect;
  static constexpr std::string_view name = "ScreenCaptureEffect";
  static constexpr auto fields = json::fields(
      req<&T::target>("target"), req<&T::artifact_path, CapturePathText>("artifactPath"));
};

template <>
struct Describe<m::SetSettingEffect> {
  using T = m::SetSettingEffect;
  static constexpr std::string_view name = "SetSettingEffect";
  static constexpr auto fields = json::fields(req<&T::setting>("setting"));
};

template <>
struct Describe<m::SessionControlEffect> {
  using T = m::SessionControlEffect;
  static constexpr std::string_view name = "SessionControlEffect";
  static constexpr auto fields = json::fields(req<&T::action>("action"));
};

template <>
struct Describe<m::QuitApplicationEffect> {
  using T = m::QuitApplicationEffect;
  static constexpr std::string_view name = "QuitApplicationEffect";
  static constexpr auto fields = json::fields(req<&T::application>("application"));
};

// With the default argument the effect kinds are the same twelve strings as the intent kinds. A
// kind alone therefore does not show whether a document is an intent, a plan or an effect; the
// caller has to know which type it is decoding.
template <>
struct Describe<m::Effect> {
  static constexpr std::string_view name = "Effect";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = machine_action_variants<&m::Effect::v>();
};

// ---------------------------------------------------------------- evidence

template <>
struct Describe<m::ApplicationOpenedEvidence> {
  using T = m::ApplicationOpenedEvidence;
  static constexpr std::string_view name = "ApplicationOpenedEvidence";
  // Evidence members are wrapped by evidence_fields, as plan members are by plan_fields. Five
  // evidence records report acceptedByOs and five report verifiedByReadback. The two are separate
  // keys for separate claims, acceptance of a request against a result read back, so one must not
  // be filled from the other.
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::application>("application"), req<&T::accepted_by_os>("acceptedByOs"));
};

template <>
struct Describe<m::VolumeChangedEvidence> {
  using T = m::VolumeChangedEvidence;
  static constexpr std::string_view name = "VolumeChangedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::level>("level"), req<&T::accepted_by_os>("acceptedByOs"));
};

template <>
struct Describe<m::WindowFocusedEvidence> {
  using T = m::WindowFocusedEvidence;
  static constexpr std::string_view name = "WindowFocusedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::application>("application"), req<&T::accepted_by_os>("acceptedByOs"));
};

// Media keys have a flag of their own, eventsAccepted, in place of either common one. The matching
// projection calls its flag "delivered", so code that goes from one to the other has to map the
// name.
template <>
struct Describe<m::MediaKeyDeliveredEvidence> {
  using T = m::MediaKeyDeliveredEvidence;
  static constexpr std::string_view name = "MediaKeyDeliveredEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::action>("action"), req<&T::events_accepted>("eventsAccepted"));
};

// The inserted text is not among the members listed here, nor is the selection; the record keeps
// the target and the outcome of reading back. The text itself has to be taken from the plan or the
// effect.
template <>
struct Describe<m::TextInsertedEvidence> {
  using T = m::TextInsertedEvidence;
  static constexpr std::string_view name = "TextInsertedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::target>("target"), req<&T::verified_by_readback>("verifiedByReadback"));
};

// In contrast to the text evidence, this one repeats the full act, including the optional
// expectation, before the outcome, so it can be understood without the plan at hand.
template <>
struct Describe<m::ActEvidence> {
  using T = m::ActEvidence;
  static constexpr std::string_view name = "ActEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::target>("target"), req<&T::element_runtime_id>("elementRuntimeId"),
      dflt<&T::expected>("expected", skip_if_none), req<&T::act>("act"),
      req<&T::verified_by_readback>("verifiedByReadback"));
};

// The path is not listed here: this record adds a single flag to the shared evidence members, and
// the file concerned has to be found through the plan.
template <>
struct Describe<m::FileOpenedEvidence> {
  using T = m::FileOpenedEvidence;
  static constexpr std::string_view name = "FileOpenedEvidence";
  static constexpr auto fields =
      contracts::record_headers::evidence_fields<T>(req<&T::accepted_by_os>("acceptedByOs"));
};

template <>
struct Describe<m::FileOrganizedEvidence> {
  using T = m::FileOrganizedEvidence;
  static constexpr std::string_view name = "FileOrganizedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::verified_by_readback>("verifiedByReadback"));
};

// There is no acceptance or readback flag here; the artifact is described by its path, hash, size
// in pixels and source. The path is read as an ordinary string, without CapturePathText, so a
// wrong type is reported differently from the plan and the effect.
template <>
struct Describe<m::ScreenCaptureCapturedEvidence> {
  using T = m::ScreenCaptureCapturedEvidence;
  static constexpr std::string_view name = "ScreenCaptureCapturedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::artifact_path>("artifactPath"), req<&T::sha256_hex>("sha256Hex"),
      req<&T::width_px>("widthPx"), req<&T::height_px>("heightPx"), req<&T::source>("source"));
};

template <>
struct Describe<m::SettingChangedEvidence> {
  using T = m::SettingChangedEvidence;
  static constexpr std::string_view name = "SettingChangedEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::setting>("setting"), req<&T::verified_by_readback>("verifiedByReadback"));
};

template <>
struct Describe<m::SessionControlledEvidence> {
  using T = m::SessionControlledEvidence;
  static constexpr std::string_view name = "SessionControlledEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::action>("action"), req<&T::accepted_by_os>("acceptedByOs"));
};

// Quitting is reported by verifiedByReadback while opening is reported by acceptedByOs, so the two
// application records cannot share one table even though both carry the application.
template <>
struct Describe<m::ApplicationQuitEvidence> {
  using T = m::ApplicationQuitEvidence;
  static constexpr std::string_view name = "ApplicationQuitEvidence";
  static constexpr auto fields = contracts::record_headers::evidence_fields<T>(
      req<&T::application>("application"), req<&T::verified_by_readback>("verifiedByReadback"));
};

// The indices follow the action order, so evidence n belongs to action n, but the kinds are
// spelled out because they do not follow one pattern. Alternative 8 is "screenCaptureCaptured"
// without the usual prefix, and alternative 11 is "automationAppClosed" although the action is
// "automationAppQuit". Building these strings from the action kinds would give wrong ones.
template <>
struct Describe<m::Evidence> {
  static constexpr std::string_view name = "Evidence";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&m::Evidence::v>(
      newtype<0>("automationAppOpened", "ApplicationOpened"),
      newtype<1>("automationVolumeChanged", "VolumeChanged"),
      newtype<2>("automationWindowFocused", "WindowFocused"),
      newtype<3>("automationMediaKeyDelivered", "MediaKeyDelivered"),
      newtype<4>("automationTextInserted", "TextInserted"),
      newtype<5>("automationElementActed", "Act"), newtype<6>("automationFileOpened", "FileOpened"),
      newtype<7>("automationFileOrganized", "FileOrganized"),
      newtype<8>("screenCaptureCaptured", "ScreenCaptureCaptured"),
      newtype<9>("automationSettingChanged", "SettingChanged"),
      newtype<10>("automationSessionControlled", "SessionControlled"),
      newtype<11>("automationAppClosed", "ApplicationQuit"));
};

// ---------------------------------------------------------------- projections

// The projection records that the store reads on their own beside "kind";
// the other automation projections are declared inline in the enum.
template <>
struct Describe<m::VolumeProjection> {
  using T = m::VolumeProjection;
  static constexpr std::string_view name = "VolumeProjection";
  // The level is required in this record, while the volume variant of ObservedEntity below names
  // the acceptance flag alone.
  static constexpr auto fields =
      json::fields(req<&T::accepted_by_os>("acceptedByOs"), req<&T::level>("level"));
};

template <>
struct Describe<m::TextProjection> {
  using T = m::TextProjection;
  static constexpr std::string_view name = "TextProjection";
  static constexpr auto fields = json::fields(req<&T::verified_by_readback>("verifiedByReadback"));
};

// Size and source are kept from the capture evidence, but the path and the hash are not, so the
// image cannot be located from a projection.
template <>
struct Describe<m::ScreenProjection> {
  using T = m::ScreenProjection;
  static constexpr std::string_view name = "ScreenProjection";
  static constexpr auto fields = json::fields(
      req<&T::width_px>("widthPx"), req<&T::height_px>("heightPx"), req<&T::source>("source"));
};

template <>
struct Describe<m::ApplicationProjection> {
  using T = m::ApplicationProjection;
  static constexpr std::string_view name = "ApplicationProjection";
  static constexpr auto fields = json::fields(req<&T::accepted_by_os>("acceptedByOs"));
};

template <>
struct Describe<m::MediaProjection> {
  using T = m::MediaProjection;
  static constexpr std::string_view name = "MediaProjection";
  static constexpr auto fields = json::fields(req<&T::delivered>("delivered"));
};

template <>
struct Describe<m::WindowProjection> {
  using T = m::WindowProjection;
  static constexpr std::string_view name = "WindowProjection";
  static constexpr auto fields = json::fields(req<&T::accepted_by_os>("acceptedByOs"));
};

// This record covers opening a file. Organising one has its own projection, because its outcome is
// a readback and not an acceptance by the system.
template <>
struct Describe<m::FileProjection> {
  using T = m::FileProjection;
  static constexpr std::string_view name = "FileProjection";
  static constexpr auto fields = json::fields(req<&T::accepted_by_os>("acceptedByOs"));
};

template <>
struct Describe<m::FileOrganizedProjection> {
  using T = m::FileOrganizedProjection;
  static constexpr std::string_view name = "FileOrganizedProjection";
  static constexpr auto fields = json::fields(req<&T::verified_by_readback>("verifiedByReadback"));
};

template <>
struct Describe<m::SessionProjection> {
  using T = m::SessionProjection;
  static constexpr std::string_view name = "SessionProjection";
  static constexpr auto fields =
      json::fields(req<&T::action>("action"), req<&T::accepted_by_os>("acceptedByOs"));
};

// The act is kept together with its outcome, but the target and the element's runtime identifier
// stay behind in the evidence.
template <>
struct Describe<m::ElementProjection> {
  using T = m::ElementProjection;
  static constexpr std::string_view name = "ElementProjection";
  static constexpr auto fields =
      json::fields(req<&T::act>("act"), req<&T::verified_by_readback>("verifiedByReadback"));
};

// The whole setting is nested here with its own tag, so a projection still tells which setting was
// changed and to what value.
template <>
struct Describe<m::SettingProjection> {
  using T = m::SettingProjection;
  static constexpr std::string_view name = "SettingProjection";
  static constexpr auto fields = json::fields(req<&T::setting>("setting"),
                                              req<&T::verified_by_readback>("verifiedByReadback"));
};

template <>
struct Describe<m::ApplicationQuitProjection> {
  using T = m::ApplicationQuitProjection;
  static constexpr std::string_view name = "ApplicationQuitProjection";
  static constexpr auto fields = json::fields(req<&T::verified_by_readback>("verifiedByReadback"));
};

// The indices match the action order again, with a third set of kinds. Some strings also occur in
// other enums: "automationFileOrganized" is an evidence kind too, and "automationAppQuit" is an
// action kind. The kind can be interpreted only within the enum being decoded.
template <>
struct Describe<m::Projection> {
  static constexpr std::string_view name = "Projection";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants = json::variants<&m::Projection::v>(
      newtype<0>("automationApp", "Application"), newtype<1>("automationVolume", "Volume"),
      newtype<2>("automationWindow", "Window"), newtype<3>("automationMedia", "Media"),
      newtype<4>("automationText", "Text"), newtype<5>("automationElement", "Element"),
      newtype<6>("automationFile", "File"), newtype<7>("automationFileOrganized", "FileOrganized"),
      newtype<8>("automationScreen", "Screen"), newtype<9>("automationSetting", "Setting"),
      newtype<10>("automationSession", "Session"),
      newtype<11>("automationAppQuit", "ApplicationQuit"));
};

// The kinds and indices equal those of Projection, but the member keys are in snake case: a
// projection has "acceptedByOs" where an entity has "accepted_by_os". As these members are
// required, a projection with such a flag does not decode as an entity, even though its kind
// matches.
template <>
struct Describe<m::ObservedEntity> {
  static constexpr std::string_view name = "ObservedEntity";
  static constexpr Tagging tagging = internally_tagged("kind");
  // Members are listed inline with struct_variant because a newtype would use the projection
  // records' own tables and their camel-case keys. The member pointers still refer to the
  // projection structs, except for volume, which has its own VolumeEntity. Each variant is also
  // marked open(), a mark that no other enum here carries, so a new variant needs it to be treated
  // like its siblings.
  static constexpr auto variants = json::variants<&m::ObservedEntity::v>(
      struct_variant<0>("automationApp", "Application",
                        req<&m::ApplicationProjection::accepted_by_os>("accepted_by_os"))
          .open(),
      struct_variant<1>("automationVolume", "Volume",
                        req<&m::VolumeEntity::accepted_by_os>("accepted_by_os"))
          .open(),
      struct_variant<2>("automationWindow", "Window",
                        req<&m::WindowProjection::accepted_by_os>("accepted_by_os"))
          .open(),
      struct_variant<3>("automationMedia", "Media",
                        req<&m::MediaProjection::delivered>("delivered"))
          .open(),
      struct_variant<4>("automationText", "Text",
                        req<&m::TextProjection::verified_by_readback>("verified_by_readback"))
          .open(),
      struct_variant<5>("automationElement", "Element", req<&m::ElementProjection::act>("act"),
                        req<&m::ElementProjection::verified_by_readback>("verified_by_readback"))
          .open(),
      struct_variant<6>("automationFile", "File",
                        req<&m::FileProjection::accepted_by_os>("accepted_by_os"))
          .open(),
      struct_variant<7>(
          "automationFileOrganized", "FileOrganized",
          req<&m::FileOrganizedProjection::verified_by_readback>("verified_by_readback"))
          .open(),
      struct_variant<8>("automationScreen", "Screen",
                        req<&m::ScreenProjection::width_px>("width_px"),
                        req<&m::ScreenProjection::height_px>("height_px"),
                        req<&m::ScreenProjection::source>("source"))
          .open(),
      struct_variant<9>("automationSetting", "Setting",
                        req<&m::SettingProjection::setting>("setting"),
                        req<&m::SettingProjection::verified_by_readback>("verified_by_readback"))
          .open(),
      struct_variant<10>("automationSession", "Session",
                         req<&m::SessionProjection::action>("action"),
                         req<&m::SessionProjection::accepted_by_os>("accepted_by_os"))
          .open(),
      struct_variant<11>(
          "automationAppQuit", "ApplicationQuit",
          req<&m::ApplicationQuitProjection::verified_by_readback>("verified_by_readback"))
          .open());
};

}  // namespace kova::json

// These lines come after the descriptions on purpose: C++ requires an explicit specialisation to
// be declared before the first use that would instantiate the template. A new type's Describe must
// likewise stand above its entry here.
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
// The records for single actions, such as OpenApplicationIntent, have no entry of their own; they
// are reached as alternatives of the enums listed here.
KOVA_JSON_DECLARE(kova::contracts::machine::Intent);
KOVA_JSON_DECLARE(kova::contracts::machine::Plan);
KOVA_JSON_DECLARE(kova::contracts::machine::Effect);
KOVA_JSON_DECLARE(kova::contracts::machine::Evidence);
KOVA_JSON_DECLARE(kova::contracts::machine::Projection);
KOVA_JSON_DECLARE(kova::contracts::machine::ObservedEntity);

namespace kova::contracts::machine {

// The copies, moves, comparisons and construction from an alternative of the
// machine contracts' variants, compiled once here rather than in every file
// that copies an intent, a plan or their outcomes.
KOVA_COMPILED_VARIANT_MEMBERS_IN(ScreenCaptureTarget, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Intent, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Plan, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Effect, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Evidence, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(Projection, Kind)
KOVA_COMPILED_VARIANT_MEMBERS_IN(ObservedEntity, Kind)

}  // namespace kova::contracts::machine
