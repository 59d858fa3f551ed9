// The JSON declarations of the daemon's side: screens, events, node
// messages and their envelopes. The readers take exactly what the writers
// write: objects only, enumerations by their bare text, a key written as
// null when absent required, a key left out when absent never null; a
// record's keys are checked before its values.
#include "forms.h"

namespace t = kova::types;
namespace w = kova::wire;

using kova::json::EnumText;
using kova::wire::internal::kBodyKinds;
using kova::wire::internal::kEventKinds;
using kova::wire::internal::kMessageKinds;
using kova::wire::internal::Present;

// Present and left out when absent, or present and read by its bare text.
template <class T>
using PresentText = Present<T, EnumText<T>>;

namespace {

// An icon word as the daemon writes it: an IconName's text (the only words the
// strict reader takes), or a word kept from a newer daemon as it came.
struct IconWordText {
  // The IconName read here converts to an IconWord on return. A word outside IconName's texts
  // fails the read, so a word that write passes on from other_word() cannot be read back through
  // this codec.
  static kova::types::IconWord read(kova::json::Source& source) {
    return EnumText<kova::types::IconName>::read(source);
  }
  static void write(kova::json::JsonWriter& writer, const kova::types::IconWord& word) {
    // other_word() is asked first because the else branch dereferences name() without a test: it
    // relies on a word without another text holding a name.
    if (const std::string* other = word.other_word()) {
      writer.string(*other);
    } else {
      EnumText<kova::types::IconName>::write(writer, *word.name());
    }
  }
};

}  // namespace

namespace kova::json {

// ---- Screens

template <>
struct Describe<t::Check> {
  using T = t::Check;
  static constexpr std::string_view name = "Check";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // With keys_first, an object that lacks "action" is refused for the missing key, whatever "done"
  // holds. Both keys are `req`: the reader demands them and the writer puts them out each time.
  static constexpr auto fields = json::fields(req<&T::done>("done"), req<&T::action>("action"));
};

template <>
struct Describe<t::RowStatus> {
  using T = t::RowStatus;
  static constexpr std::string_view name = "RowStatus";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // EnumText is named for the kind so that it travels as its bare text; a field that names no
  // codec, like `text`, uses the one that belongs to its type.
  static constexpr auto fields =
      json::fields(req<&T::kind, EnumText<t::StatusKind>>("kind"), req<&T::text>("text"));
};

// RowStatus is described above because C++ wants an explicit specialization declared before
// anything instantiates it. Keep that order for new types: the nested record first, then the
// record that holds it.
template <>
struct Describe<t::Row> {
  using T = t::Row;
  static constexpr std::string_view name = "Row";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // The first six keys must be present. "status" and "icon" may be missing, which leaves the
  // member empty, but "status":null is refused because Present hands null to the inner codec. Each
  // Present field here needs its skip_if_none: Present::write dereferences the optional without a
  // test, so writing an absent value would be undefined behaviour.
  static constexpr auto fields = json::fields(
      req<&T::title>("title"), req<&T::detail>("detail"), req<&T::meta>("meta"),
      req<&T::mark, EnumText<t::RowMark>>("mark"), req<&T::open>("open"), req<&T::check>("check"),
      dflt<&T::status, Present<t::RowStatus>>("status", skip_if_none),
      dflt<&T::icon, Present<t::IconWord, IconWordText>>("icon", skip_if_none));
};

template <>
struct Describe<w::Fact> {
  using T = w::Fact;
  static constexpr std::string_view name = "Fact";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  static constexpr auto fields = json::fields(req<&T::label>("label"), req<&T::value>("value"));
};

template <>
struct Describe<w::Column> {
  using T = w::Column;
  static constexpr std::string_view name = "Column";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // An empty column still carries its "rows" key; a column without the key is refused, not read as
  // empty.
  static constexpr auto fields = json::fields(req<&T::title>("title"), req<&T::rows>("rows"));
};

template <>
struct Describe<w::Line> {
  using T = w::Line;
  static constexpr std::string_view name = "Line";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // This mark is a w::Mark, while Row's mark is a t::RowMark. The two enumerations have separate
  // texts, so a word added to one is not thereby accepted by the other.
  static constexpr auto fields =
      json::fields(req<&T::text>("text"), req<&T::mark, EnumText<w::Mark>>("mark"));
};

template <>
struct Describe<w::Action> {
  using T = w::Action;
  static constexpr std::string_view name = "Action";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // The id is held as plain identifier text, but UsableIdText reads it through SurfaceId's
  // try_from, so an unusable id fails the whole read with that check's message. Writing does not
  // check again: it puts out the text as held.
  static constexpr auto fields =
      json::fields(req<&T::id, json::UsableIdText<types::ActionIdTag>>("id"), req<&T::verb>("verb"),
                   req<&T::role, EnumText<w::Role>>("role"));
};

template <>
struct Describe<w::Receipt> {
  using T = w::Receipt;
  using Usable = json::UsableIdText<t::ActionIdTag>;
  static constexpr std::string_view name = "Receipt";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // "open" and "undo" combine two codecs: Present deals with absence and Usable with the text. A
  // missing key gives no action, a usable id is kept, and both null and an unusable id fail the
  // read. "meta" has no such check and takes any string.
  static constexpr auto fields = json::fields(
      req<&T::tone, EnumText<w::Tone>>("tone"), req<&T::operation>("operation"),
      req<&T::title>("title"), dflt<&T::meta, Present<std::string>>("meta", skip_if_none),
      dflt<&T::open, Present<t::ActionText, Usable>>("open", skip_if_none),
      dflt<&T::undo, Present<t::ActionText, Usable>>("undo", skip_if_none));
};

// ---- Bodies

template <>
struct Describe<t::Step> {
  using T = t::Step;
  static constexpr std::string_view name = "Step";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // A state text that names no StepState fails the read; there is no fallback state.
  static constexpr auto fields =
      json::fields(req<&T::text>("text"), req<&T::state, EnumText<t::StepState>>("state"));
};

template <>
struct Describe<t::Change> {
  using T = t::Change;
  static constexpr std::string_view name = "Change";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  static constexpr auto fields =
      json::fields(req<&T::before>("before"), req<&T::after>("after"), req<&T::note>("note"));
};

template <>
struct Describe<t::Field> {
  using T = t::Field;
  static constexpr std::string_view name = "Field";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // All six keys are required, so a field sent without "secret" or "multiline" is refused, not
  // taken as having them off.
  static constexpr auto fields =
      json::fields(req<&T::id>("id"), req<&T::label>("label"), req<&T::value>("value"),
                   req<&T::placeholder>("placeholder"), req<&T::secret>("secret"),
                   req<&T::multiline>("multiline"));
};

template <>
struct Describe<t::Slot> {
  using T = t::Slot;
  static constexpr std::string_view name = "Slot";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  static constexpr auto fields =
      json::fields(req<&T::time>("time"), req<&T::title>("title"), req<&T::detail>("detail"),
                   req<&T::state, EnumText<t::SlotState>>("state"));
};

template <>
struct Describe<t::RowGroup> {
  using T = t::RowGroup;
  static constexpr std::string_view name = "RowGroup";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // The same two keys as Column, yet a separate type with its own description: a key added to one
  // does not reach the other.
  static constexpr auto fields = json::fields(req<&T::title>("title"), req<&T::rows>("rows"));
};

template <>
struct Describe<t::GridEvent> {
  using T = t::GridEvent;
  static constexpr std::string_view name = "GridEvent";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  static constexpr auto fields = json::fields(req<&T::title>("title"), req<&T::start>("start"),
                                              req<&T::end>("end"), req<&T::open>("open"));
};

template <>
struct Describe<t::WeekDay> {
  using T = t::WeekDay;
  static constexpr std::string_view name = "WeekDay";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  static constexpr auto fields =
      json::fields(req<&T::label>("label"), req<&T::today>("today"), req<&T::events>("events"));
};

template <>
struct Describe<t::Week> {
  using T = t::Week;
  static constexpr std::string_view name = "Week";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // A week is an object with one key, not a bare value, so inside a Body it becomes
  // {"kind":...,"value":{"days":...}}.
  static constexpr auto fields = json::fields(req<&T::days>("days"));
};

template <>
struct Describe<t::MonthDay> {
  using T = t::MonthDay;
  static constexpr std::string_view name = "MonthDay";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // "outside", "today" and "more" are written for each day along with the rest, even when they
  // hold their default values, since a reader refuses a day that lacks one of them.
  static constexpr auto fields =
      json::fields(req<&T::day>("day"), req<&T::outside>("outside"), req<&T::today>("today"),
                   req<&T::events>("events"), req<&T::more>("more"), req<&T::open>("open"));
};

template <>
struct Describe<t::Month> {
  using T = t::Month;
  static constexpr std::string_view name = "Month";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  static constexpr auto fields = json::fields(req<&T::title>("title"), req<&T::weeks>("weeks"));
};

// {"kind":"steps","value":[...]}: the kind by its text, then the content.
template <>
struct Describe<t::Body> {
  static constexpr std::string_view name = "Body";
  // Adjacent tagging keeps the content under its own "value" key, so it can be something other
  // than an object, such as the list of steps, and its keys cannot clash with "kind".
  static constexpr Tagging tagging =
      adjacently_tagged("kind", "value").by_name().without_array_form();
  // The number in newtype<N> picks the alternative of Body::v, and kBodyKinds[N] is its text on
  // the wire. Alternative 1, for example, is written with kBodyKinds[1]. Reordering the variant
  // without the table and this list would put contents under the wrong kind.
  static constexpr auto variants = json::variants<&t::Body::v>(
      newtype<0>(kBodyKinds[0], "Text"), newtype<1>(kBodyKinds[1], "Steps"),
      newtype<2>(kBodyKinds[2], "Change"), newtype<3>(kBodyKinds[3], "Fields"),
      newtype<4>(kBodyKinds[4], "Timeline"), newtype<5>(kBodyKinds[5], "Groups"),
      newtype<6>(kBodyKinds[6], "Week"), newtype<7>(kBodyKinds[7], "Month"));
};

template <>
struct Describe<w::NodeView> {
  using T = w::NodeView;
  static constexpr std::string_view name = "NodeView";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // The nine keys from "kind" to "actions" are required, and the last three are left out when
  // absent. "art" is read as a plain string, not through EnumText, so the reader takes any text
  // there.
  static constexpr auto fields = json::fields(
      req<&T::kind, EnumText<w::NodeView::Kind>>("kind"), req<&T::caption>("caption"),
      req<&T::name>("name"), req<&T::facts>("facts"), req<&T::rows>("rows"), req<&T::body>("body"),
      req<&T::column>("column"), req<&T::line>("line"), req<&T::actions>("actions"),
      dflt<&T::receipt, Present<w::Receipt>>("receipt", skip_if_none),
      dflt<&T::hint, Present<std::string>>("hint", skip_if_none),
      dflt<&T::art, Present<std::string>>("art", skip_if_none));
};

// ---- Events and messages

template <>
struct Describe<w::Turn> {
  using T = w::Turn;
  static constexpr std::string_view name = "Turn";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // A turn without `said` is written with its id alone. Since the member is an optional string, an
  // empty string is still a present value and is written as "said":"".
  static constexpr auto fields =
      json::fields(req<&T::id>("id"), dflt<&T::said, Present<std::string>>("said", skip_if_none));
};

// "viseme" is null when absent; "heard" is left out when empty.
template <>
struct Describe<w::Voice> {
  using T = w::Voice;
  static constexpr std::string_view name = "Voice";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // "viseme" has to be present even when it is null, so it is `req` without Present. "heard" needs
  // no Present either: it is judged by being empty, and a missing key reads back as the default,
  // so an empty value survives a write and a read.
  static constexpr auto fields =
      json::fields(req<&T::listening>("listening"), req<&T::hearing>("hearing"),
                   req<&T::viseme>("viseme"), req<&T::level>("level"), req<&T::pausing>("pausing"),
                   req<&T::unclear>("unclear"), dflt<&T::heard>("heard", skip_if_empty));
};

template <>
struct Describe<w::PaletteItem> {
  using T = w::PaletteItem;
  static constexpr std::string_view name = "PaletteItem";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // Only "id" and "title" are required. The id gets the same check as an Action's id, so an item
  // that could not be invoked by a usable id is refused on reading. The icon follows the rule of
  // Row's icon: strict when read, any kept word when written.
  static constexpr auto fields = json::fields(
      req<&T::id, json::UsableIdText<types::ActionIdTag>>("id"), req<&T::title>("title"),
      dflt<&T::detail, Present<std::string>>("detail", skip_if_none),
      dflt<&T::group, Present<std::string>>("group", skip_if_none),
      dflt<&T::shortcut, Present<std::string>>("shortcut", skip_if_none),
      dflt<&T::icon, Present<t::IconWord, IconWordText>>("icon", skip_if_none));
};

template <>
struct Describe<w::DeviceState::Peer> {
  using T = w::DeviceState::Peer;
  static constexpr std::string_view name = "Peer";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // ListCodec is given the element codec explicitly so that each scope is read and written as the
  // bare text of its EntityKind; one unknown word fails the whole list.
  static constexpr auto fields =
      json::fields(req<&T::device>("device"),
                   req<&T::scopes, ListCodec<w::EntityKind, EnumText<w::EntityKind>>>("scopes"));
};

template <>
struct Describe<w::DeviceState> {
  using T = w::DeviceState;
  static constexpr std::string_view name = "DeviceState";
  static constexpr bool array_form = false;
  static constexpr bool keys_first = true;
  // The wire key "recoverySeed" differs from the member's name recovery_seed, so renaming the
  // member leaves the wire alone, while changing the string breaks the peers. All five keys are
  // required, in any status.
  static constexpr auto fields = json::fields(
      req<&T::status, EnumText<w::DeviceState::Status>>("status"), req<&T::line>("line"),
      req<&T::code>("code"), req<&T::recovery_seed>("recoverySeed"), req<&T::devices>("devices"));
};

template <>
struct Describe<w::Event> {
  using E = w::Event;
  static constexpr std::string_view name = "Event";
  // Internal tagging puts the tag in the same object as the variant's own fields, unlike Body,
  // which nests its content. A field's key must therefore never equal the tag's key.
  static constexpr Tagging tagging = internally_tagged_by_name().without_array_form();
  // Each number must match both the alternative's place in Event::v and its entry in kEventKinds.
  // kind_text uses the same table through v.index(), so a mismatch would make the written tag and
  // the reported kind disagree. A new event needs an alternative, a table entry and a line here,
  // all at the same position. keys_first is set per variant, so a new one must ask for it itself.
  static constexpr auto variants = json::variants<&E::v>(
      struct_variant<0>(kEventKinds[0], "Show", req<&E::Show::view>("view"),
                        req<&E::Show::version>("version"),
                        req<&E::Show::size, EnumText<w::Size>>("size"), req<&E::Show::turn>("turn"))
          .keys_first(),
      struct_variant<1>(kEventKinds[1], "Stream", req<&E::Stream::text>("text")).keys_first(),
      struct_variant<2>(kEventKinds[2], "Working", req<&E::Working::active>("active"),
                        req<&E::Working::turn>("turn"),
                        dflt<&E::Working::said, Present<std::string>>("said", skip_if_none),
                        dflt<&E::Working::stage, Present<std::string>>("stage", skip_if_none))
          .keys_first(),
      struct_variant<3>(kEventKinds[3], "VoiceChoice", req<&E::VoiceChoice::choice>("choice"))
          .keys_first(),
      struct_variant<4>(kEventKinds[4], "Devices", req<&E::Devices::state>("state")).keys_first(),
      struct_variant<5>(kEventKinds[5], "Palette", req<&E::Palette::version>("version"),
                        req<&E::Palette::now>("now"), req<&E::Palette::can>("can"))
          .keys_first(),
      struct_variant<6>(kEventKinds[6], "AskSystem",
                        req<&E::AskSystem::permission, EnumText<w::SystemAsk>>("permission"))
          .keys_first(),
      struct_variant<7>(kEventKinds[7], "Update", req<&E::Update::line>("line")).keys_first());
};

template <>
struct Describe<w::NodeMessage> {
  using M = w::NodeMessage;
  static constexpr std::string_view name = "NodeMessage";
  static constexpr Tagging tagging = internally_tagged_by_name().without_array_form();
  // The positions follow NodeMessage::v and kMessageKinds in the same way. An event message holds
  // its Event as a separate object under "event", next to "seq", so the tag of the message and the
  // tag of the event never share an object.
  static constexpr auto variants = json::variants<&M::v>(
      struct_variant<0>(kMessageKinds[0], "Welcome", req<&M::Welcome::protocol>("protocol"),
                        req<&M::Welcome::node>("node"), req<&M::Welcome::last>("last"))
          .keys_first(),
      struct_variant<1>(kMessageKinds[1], "Accepted", req<&M::Accepted::request>("request"))
          .keys_first(),
      struct_variant<2>(kMessageKinds[2], "Refused", req<&M::Refused::request>("request"),
                        req<&M::Refused::reason, EnumText<w::Refusal>>("reason"))
          .keys_first(),
      struct_variant<3>(kMessageKinds[3], "Event", req<&M::Event::seq>("seq"),
                        req<&M::Event::event>("event"))
          .keys_first(),
      struct_variant<4>(kMessageKinds[4], "Voice", req<&M::Voice::voice>("voice")).keys_first());
};

// The body of a daemon envelope: a JSON value without repeated keys, then
// read as a value tree.
struct StrictBody {
  // Taking the whole body as a strict value first means a repeated key is refused before any field
  // is decoded, as in parse_node_message. `value` is declared before `tree` and so outlives it
  // while the message is decoded.
  static w::NodeMessage read(Source& source) {
    const StrictJsonValue value = source.take_strict_value();
    ValueSource tree(value.value());
    return decode<w::NodeMessage>(tree);
  }
  // Writing needs no tree: the message goes straight to the writer.
  static void write(JsonWriter& writer, const w::NodeMessage& message) {
    encode<w::NodeMessage>(writer, message);
  }
};

// {"version":...,"body":...} in either order, any other key skipped.
template <>
struct Describe<w::Envelope<w::NodeMessage>> {
  using T = w::Envelope<w::NodeMessage>;
  static constexpr std::string_view name = "Envelope";
  // The envelope is open while the records inside it are closed: a key beside "version" and "body"
  // is skipped, but an unknown key inside a record fails the read. node_envelope_refusal walks the
  // keys by the same rule, so the two must change together.
  static constexpr bool open = true;
  static constexpr bool array_form = false;
  // The order of the fields matters for errors: when both keys are missing, the first one listed
  // is named, and node_envelope_refusal answers with "version" for that case. ClientU32 accepts 0
  // to 4294967295 and takes "-0" as 0, but refuses 1.0 and 4294967296. No version is rejected for
  // its value here; the caller gets the number as read.
  static constexpr auto fields = json::fields(req<&T::version, w::internal::ClientU32>("version"),
                                              req<&T::body, StrictBody>("body"));
};

}  // namespace kova::json

// The enumerations that this file's records use by text are declared here, except EntityKind,
// which forms.h marks as extern along with the other shared types.
KOVA_JSON_DECLARE(w::NodeView::Kind);
KOVA_JSON_DECLARE(w::Mark);
KOVA_JSON_DECLARE(w::Role);
KOVA_JSON_DECLARE(w::Tone);
KOVA_JSON_DECLARE(w::Art);
KOVA_JSON_DECLARE(t::RowMark);
KOVA_JSON_DECLARE(t::StatusKind);
KOVA_JSON_DECLARE(t::IconName);
KOVA_JSON_DECLARE(t::StepState);
KOVA_JSON_DECLARE(t::SlotState);
KOVA_JSON_DECLARE(w::Refusal);
KOVA_JSON_DECLARE(w::Size);
KOVA_JSON_DECLARE(w::SystemAsk);
KOVA_JSON_DECLARE(w::DeviceState::Status);
// The descriptions above are visible only in this source file, so a type that other sources encode
// or read on its own needs an entry in this list. Records such as Step or Action have none, as
// they are reached through the types that hold them.
KOVA_JSON_DECLARE(t::Row);
KOVA_JSON_DECLARE(t::Body);
KOVA_JSON_DECLARE(w::NodeView);
// message.cpp encodes Voice, DeviceState, PaletteItem, Event and NodeMessage one by one, which is
// why each has its own entry though some also travel inside others.
KOVA_JSON_DECLARE(w::Voice);
KOVA_JSON_DECLARE(w::DeviceState);
KOVA_JSON_DECLARE(w::PaletteItem);
KOVA_JSON_DECLARE(w::Event);
KOVA_JSON_DECLARE(w::NodeMessage);
// parse_node_envelope reads this type from text. Writing takes another path: write_envelope builds
// the outer object by hand, so a change to the envelope's keys has to be made in both places.
KOVA_JSON_DECLARE(w::Envelope<w::NodeMessage>);
