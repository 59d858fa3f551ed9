/*
 * Turns a JSON payload from the node into an Incoming value, and accepts more than the strict
 * readers of view.h: unknown keys are ignored, and in chosen places an unknown word or an
 * unreadable part gives a default or nothing. Control runs from read_node_frame to
 * decode_node_frame, which checks the text and its envelope, then to read_incoming, the event and
 * view readers, and the small value readers. The blocks needed, optional, optional_list and
 * droppable take a reader as an argument and decide what a missing, null or unreadable key means.
 * Errors climb through TRY until droppable discards them or decode_node_frame reduces them to
 * Malformed. No state is shared between calls.
 */
#include "kova/wire/client.h"

#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "first_look.h"
#include "kova/base/try.h"
#include "kova/base/utf8.h"
#include "kova/json/value.h"
#include "names.h"

namespace kova::wire {

using internal::value_of;
using json::Error;
using json::JsonValue;

namespace {

// ---- Values ----

std::expected<std::string, Error> read_text(const JsonValue& v) {
  // The result is a std::string of its own, so a record built from it stays valid after the value
  // tree is gone.
  if (v.kind() == JsonValue::Kind::String) return v.as_string();
  return std::unexpected(Error::invalid_type(v.unexpected(), "a string"));
}

std::expected<bool, Error> read_bool(const JsonValue& v) {
  if (v.kind() == JsonValue::Kind::Bool) return v.as_bool();
  return std::unexpected(Error::invalid_type(v.unexpected(), "a boolean"));
}

// Picks the name by size alone, for error texts: std::uint16_t has two bytes and gives "u16". A
// signed type of the same size would get the same name, so T has to be unsigned.
template <class T>
constexpr std::string_view kUnsignedName = sizeof(T) == 1   ? "u8"
                                           : sizeof(T) == 2 ? "u16"
                                           : sizeof(T) == 4 ? "u32"
                                                            : "u64";

// Reads a whole number that fits T, without wrapping or rounding. For std::uint8_t, 255 reads; 256
// and -1 are the right type but out of range, so they give invalid_value; "7" in quotes gives
// invalid_type.
template <class T>
std::expected<T, Error> read_unsigned(const JsonValue& v) {
  // The limit is compared before the cast, because static_cast would silently cut 256 down to 0 in
  // a std::uint8_t.
  if (v.kind() == JsonValue::Kind::U64 && v.as_u64() <= std::numeric_limits<T>::max()) {
    return static_cast<T>(v.as_u64());
  }
  if (v.kind() == JsonValue::Kind::U64 || v.kind() == JsonValue::Kind::I64) {
    return std::unexpected(Error::invalid_value(v.unexpected(), kUnsignedName<T>));
  }
  return std::unexpected(Error::invalid_type(v.unexpected(), kUnsignedName<T>));
}

template <class Id>
std::expected<Id, Error> read_id(const JsonValue& v) {
  auto id = Id::try_from(TRY(read_text(v)));
  if (!id) return std::unexpected(Error::custom(std::string(message(id.error()))));
  return std::move(*id);
}

// "enum Mark": what a value of an enumeration was expected as.
template <class E>
std::string enum_expected() {
  return "enum " + std::string(json::Describe<E>::name);
}

// An enumeration value by its text alone.
template <class E>
std::expected<E, Error> read_name(const JsonValue& v) {
  if (v.kind() != JsonValue::Kind::String) {
    return std::unexpected(Error::invalid_type(v.unexpected(), enum_expected<E>()));
  }
  if (const auto value = value_of<E>(v.as_string())) return *value;
  // There is no fallback here, unlike in read_or_fallback: an unknown text is an error that lists
  // the accepted names, and it fails the record that holds it.
  return std::unexpected(Error::unknown_variant(v.as_string(), json::Describe<E>::names));
}

// The value type a reader function gives.
template <class Read>
using ReadValue = typename std::invoke_result_t<Read, const JsonValue&>::value_type;

// Reads an array in its own order, keeping repeats. The first element that fails ends the reading
// and the whole list is lost; an empty array gives an empty list.
template <class Read>
std::expected<std::vector<ReadValue<Read>>, Error> read_list(const JsonValue& v, Read read) {
  if (v.kind() != JsonValue::Kind::Array) {
    return std::unexpected(Error::invalid_type(v.unexpected(), "a sequence"));
  }
  std::vector<ReadValue<Read>> items;
  items.reserve(v.as_array().size());
  for (const JsonValue& element : v.as_array()) items.push_back(TRY(read(element)));
  return items;
}

// A list reader as a value, for fields and nested lists.
template <class Read>
auto list_of(Read read) {
  // The reader is captured by value, so the returned lambda can outlive the argument, and
  // list_of(list_of(x)) carries its inner reader along.
  return [read](const JsonValue& v) { return read_list(v, read); };
}

// ---- Lenient building blocks ----

// The members of one object; keys no record names are ignored.
std::expected<const JsonValue*, Error> lenient_object(const JsonValue& v, std::string_view what) {
  // Callers use this as a guard and then look keys up in `v` themselves, dropping the returned
  // pointer. Called first, it makes a mistyped record report `what` rather than a missing field.
  if (v.kind() != JsonValue::Kind::Object) {
    return std::unexpected(Error::invalid_type(v.unexpected(), what));
  }
  return &v;
}

// A key the record cannot do without; null is read (and refused) like any
// other mistyped value.
template <class Read>
std::expected<ReadValue<Read>, Error> needed(const JsonValue& v, std::string_view key, Read read) {
  const JsonValue* value = v.find(key);
  if (value == nullptr) return std::unexpected(Error::missing_field(key));
  return read(*value);
}

// An optional key: missing or null gives none; any other value must read.
template <class Read>
std::expected<std::optional<ReadValue<Read>>, Error> optional(const JsonValue& v,
                                                              std::string_view key, Read read) {
  const JsonValue* value = v.find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  // Only absence is forgiven: a number where a text belongs is passed up as an error, which fails
  // the enclosing record too.
  return TRY(read(*value));
}

// An optional key whose unreadable value is dropped as well.
template <class Read>
std::optional<ReadValue<Read>> droppable(const JsonValue& v, std::string_view key, Read read) {
  const JsonValue* value = v.find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  auto read_value = read(*value);
  // The error ends here. The return type has no room for one, which is why callers use droppable
  // without TRY.
  if (!read_value) return std::nullopt;
  return std::move(*read_value);
}

// An optional list: missing or null gives the empty list.
template <class Read>
std::expected<std::vector<ReadValue<Read>>, Error> optional_list(const JsonValue& v,
                                                                 std::string_view key, Read read) {
  const JsonValue* value = v.find(key);
  if (value == nullptr || value->is_null()) return std::vector<ReadValue<Read>>{};
  return read_list(*value, read);
}

// An enumeration text; a text that names no value gives `fallback`, a value
// that is not a string fails.
template <class E, E Fallback>
std::expected<E, Error> read_or_fallback(const JsonValue& v) {
  if (v.kind() != JsonValue::Kind::String) {
    return std::unexpected(Error::invalid_type(v.unexpected(), enum_expected<E>()));
  }
  // With Mark and Mark::None, "loading" gives Mark::Loading and a word outside the enumeration
  // gives Mark::None. The fallback is a template argument, so each instantiation is a plain
  // function that can be handed to needed or optional.
  return value_of<E>(v.as_string()).value_or(Fallback);
}

// A word of a shared enumeration; a word outside it is absent, a value that
// is not a string fails.
template <class E>
std::expected<std::optional<E>, Error> read_word(const JsonValue& v) {
  if (v.kind() != JsonValue::Kind::String) {
    return std::unexpected(Error::invalid_type(v.unexpected(), enum_expected<E>()));
  }
  // The two layers of the result mean different things: an error says the value was not a string,
  // an empty optional says it was a string naming no value. read_icon_word relies on this
  // difference.
  return value_of<E>(v.as_string());
}

// An icon word, kept as sent: an IconName's when it names one, else as
// another word; a value that is not a string fails.
std::expected<types::IconWord, Error> read_icon_word(const JsonValue& v) {
  const std::optional<types::IconName> name = TRY(read_word<types::IconName>(v));
  if (name) return types::IconWord(*name);
  // Reached only after read_word has accepted `v` as a string, so as_string() applies here. The
  // unknown word itself is kept, not replaced by a default.
  return types::IconWord::other(std::string(v.as_string()));
}

// ---- Screens ----

// A record is read into a complete local, member by member in key order, or,
// where it has no default, into named locals it is then built from: an early
// return from TRY inside a braced initializer skips the destructors of the
// members built before it. A TRY stays in a braced initializer only where
// nothing built before it owns memory.

std::expected<Line, Error> lenient_line(const JsonValue& v) {
  TRY(lenient_object(v, "struct Line"));
  Line line;
  line.text = TRY(needed(v, "text", read_text));
  line.mark = TRY(needed(v, "mark", read_or_fallback<Mark, Mark::None>));
  return line;
}

std::expected<Fact, Error> lenient_fact(const JsonValue& v) {
  TRY(lenient_object(v, "struct Fact"));
  Fact fact;
  fact.label = TRY(needed(v, "label", read_text));
  fact.value = TRY(needed(v, "value", read_text));
  return fact;
}

std::expected<Action, Error> lenient_action(const JsonValue& v) {
  TRY(lenient_object(v, "struct Action"));
  std::string id = TRY(needed(v, "id", read_text));
  std::string verb = TRY(needed(v, "verb", read_text));
  // A role this client does not know reads as Quiet, so the action is still offered, but never as
  // Primary or Danger by accident of an unknown word. A missing role fails the action.
  const Role role = TRY(needed(v, "role", read_or_fallback<Role, Role::Quiet>));
  return Action{.id = std::move(id), .verb = std::move(verb), .role = role};
}

std::expected<types::Check, Error> lenient_check(const JsonValue& v) {
  TRY(lenient_object(v, "struct Check"));
  // `done` comes first because it is a bool: when the TRY for `action` returns early, nothing
  // built before it owns memory. Swapping the two would break that rule.
  return types::Check{.done = TRY(needed(v, "done", read_bool)),
                      .action = TRY(needed(v, "action", read_text))};
}

std::expected<types::RowStatus, Error> lenient_status(const JsonValue& v) {
  TRY(lenient_object(v, "struct RowStatus"));
  using types::StatusKind;
  // An unknown status word gives Unavailable while its text is still shown. The enumeration stands
  // before the text for the same reason as in lenient_check.
  return types::RowStatus{
      .kind = TRY(needed(v, "kind", read_or_fallback<StatusKind, StatusKind::Unavailable>)),
      .text = TRY(needed(v, "text", read_text))};
}

// Needs "title" and "mark"; the other six keys may be missing or null. A mistyped one still fails
// the row, and with it the list the row stands in, since read_list keeps no partial result.
std::expected<types::Row, Error> lenient_row(const JsonValue& v) {
  TRY(lenient_object(v, "struct Row"));
  using types::RowMark;
  types::Row row;
  row.title = TRY(needed(v, "title", read_text));
  row.detail = TRY(optional(v, "detail", read_text));
  row.meta = TRY(optional(v, "meta", read_text));
  row.mark = TRY(needed(v, "mark", read_or_fallback<RowMark, RowMark::None>));
  row.open = TRY(optional(v, "open", read_text));
  row.check = TRY(optional(v, "check", lenient_check));
  row.status = TRY(optional(v, "status", lenient_status));
  row.icon = TRY(optional(v, "icon", read_icon_word));
  return row;
}

std::expected<Column, Error> lenient_column(const JsonValue& v) {
  TRY(lenient_object(v, "struct Column"));
  Column column;
  column.title = TRY(needed(v, "title", read_text));
  // "rows" has to be present as an array here, if only an empty one, whereas the view's own "rows"
  // may be missing or null.
  column.rows = TRY(needed(v, "rows", list_of(lenient_row)));
  return column;
}

// An unknown tone reads as Changed, but a missing operation or a mistyped action fails the
// receipt. lenient_view reads it through droppable, so such a failure costs the screen its receipt
// and nothing else.
std::expected<Receipt, Error> lenient_receipt(const JsonValue& v) {
  TRY(lenient_object(v, "struct Receipt"));
  Receipt receipt;
  receipt.tone = TRY(needed(v, "tone", read_or_fallback<Tone, Tone::Changed>));
  receipt.operation = TRY(needed(v, "operation", read_text));
  receipt.title = TRY(needed(v, "title", read_text));
  receipt.meta = TRY(optional(v, "meta", read_text));
  receipt.open = TRY(optional(v, "open", read_text));
  receipt.undo = TRY(optional(v, "undo", read_text));
  return receipt;
}

// ---- Bodies and grids ----

// A step's state: "done", "now" and "failed" name theirs, any other text is
// `next`.
std::expected<types::StepState, Error> lenient_step_state(const JsonValue& v) {
  const std::string text = TRY(read_text(v));
  if (text == "done") return types::StepState::Done;
  if (text == "now") return types::StepState::Now;
  if (text == "failed") return types::StepState::Failed;
  return types::StepState::Next;
}

// A slot's state: "past" and "now" name theirs, any other text is `next`.
std::expected<types::SlotState, Error> lenient_slot_state(const JsonValue& v) {
  const std::string text = TRY(read_text(v));
  if (text == "past") return types::SlotState::Past;
  if (text == "now") return types::SlotState::Now;
  return types::SlotState::Next;
}

// A state that is no string fails the step, then the list of steps, then the body. In a view the
// loss stops there, because "body" is droppable.
std::expected<types::Step, Error> lenient_step(const JsonValue& v) {
  TRY(lenient_object(v, "struct Step"));
  types::Step step;
  step.text = TRY(needed(v, "text", read_text));
  step.state = TRY(needed(v, "state", lenient_step_state));
  return step;
}

std::expected<types::Change, Error> lenient_change(const JsonValue& v) {
  TRY(lenient_object(v, "struct Change"));
  types::Change change;
  change.before = TRY(needed(v, "before", read_text));
  change.after = TRY(needed(v, "after", read_text));
  change.note = TRY(optional(v, "note", read_text));
  return change;
}

std::expected<types::Field, Error> lenient_field(const JsonValue& v) {
  TRY(lenient_object(v, "struct Field"));
  std::string id = TRY(needed(v, "id", read_text));
  std::string label = TRY(needed(v, "label", read_text));
  std::string value = TRY(needed(v, "value", read_text));
  std::string placeholder = TRY(needed(v, "placeholder", read_text));
  // `secret` has no default: a field without it is refused, not read as an open one. `multiline`
  // below may be missing or null and then means false.
  const bool secret = TRY(needed(v, "secret", read_bool));
  const bool multiline = TRY(optional(v, "multiline", read_bool)).value_or(false);
  return types::Field{.id = std::move(id),
                      .label = std::move(label),
                      .value = std::move(value),
                      .placeholder = std::move(placeholder),
                      .secret = secret,
                      .multiline = multiline};
}

std::expected<types::Slot, Error> lenient_slot(const JsonValue& v) {
  TRY(lenient_object(v, "struct Slot"));
  types::Slot slot;
  slot.time = TRY(needed(v, "time", read_text));
  slot.title = TRY(needed(v, "title", read_text));
  slot.detail = TRY(optional(v, "detail", read_text));
  slot.state = TRY(needed(v, "state", lenient_slot_state));
  return slot;
}

std::expected<types::RowGroup, Error> lenient_group(const JsonValue& v) {
  TRY(lenient_object(v, "struct RowGroup"));
  types::RowGroup group;
  group.title = TRY(optional(v, "title", read_text));
  // A group may go without a title, but not without its array of rows.
  group.rows = TRY(needed(v, "rows", list_of(lenient_row)));
  return group;
}

// Times are taken as sent: an end before its start, or past midnight, reads.
std::expected<types::GridEvent, Error> lenient_grid_event(const JsonValue& v) {
  TRY(lenient_object(v, "struct GridEvent"));
  types::GridEvent event;
  event.title = TRY(needed(v, "title", read_text));
  // The range of std::uint16_t is the only limit on both times: 65535 reads, 65536 or -1 fails the
  // event, and so the day and the week around it.
  event.start = TRY(needed(v, "start", read_unsigned<std::uint16_t>));
  event.end = TRY(needed(v, "end", read_unsigned<std::uint16_t>));
  event.open = TRY(optional(v, "open", read_text));
  return event;
}

std::expected<types::WeekDay, Error> lenient_week_day(const JsonValue& v) {
  TRY(lenient_object(v, "struct WeekDay"));
  types::WeekDay day;
  day.label = TRY(needed(v, "label", read_text));
  day.today = TRY(needed(v, "today", read_bool));
  // A day with nothing on it needs an empty array; a missing or null "events" fails the day.
  day.events = TRY(needed(v, "events", list_of(lenient_grid_event)));
  return day;
}

std::expected<types::Week, Error> lenient_week(const JsonValue& v) {
  TRY(lenient_object(v, "struct Week"));
  return types::Week{.days = TRY(needed(v, "days", list_of(lenient_week_day)))};
}

// The day number is shown as sent, 0 and 32 included.
std::expected<types::MonthDay, Error> lenient_month_day(const JsonValue& v) {
  TRY(lenient_object(v, "struct MonthDay"));
  types::MonthDay month_day;
  // Only the range of std::uint8_t is checked, so 255 reads and 256 fails.
  month_day.day = TRY(needed(v, "day", read_unsigned<std::uint8_t>));
  month_day.outside = TRY(needed(v, "outside", read_bool));
  month_day.today = TRY(needed(v, "today", read_bool));
  month_day.events = TRY(needed(v, "events", list_of(read_text)));
  month_day.more = TRY(needed(v, "more", read_unsigned<std::uint16_t>));
  month_day.open = TRY(optional(v, "open", read_text));
  return month_day;
}

// Rows of unequal lengths read as they are.
std::expected<types::Month, Error> lenient_month(const JsonValue& v) {
  TRY(lenient_object(v, "struct Month"));
  types::Month month;
  month.title = TRY(needed(v, "title", read_text));
  // "weeks" is an array of arrays: the outer reader gives one inner list per week, the inner one
  // reads its days. One unreadable day therefore fails the whole month.
  month.weeks = TRY(needed(v, "weeks", list_of(list_of(lenient_month_day))));
  return month;
}

// ---- Screens, continued ----

std::expected<NodeView, Error> lenient_view(const JsonValue& v) {
  TRY(lenient_object(v, "struct NodeView"));
  using Kind = NodeView::Kind;
  // Keys fall into groups by what a failure costs. An unreadable kind, caption, name, fact, row,
  // column, line or action fails the whole view, and so the message. An unreadable body, receipt,
  // hint or art is dropped and the rest of the screen is kept.
  NodeView view;
  view.kind = TRY(needed(v, "kind", read_or_fallback<Kind, Kind::Answer>));
  view.caption = TRY(optional(v, "caption", read_text));
  view.name = TRY(optional(v, "name", read_text));
  view.facts = TRY(optional_list(v, "facts", lenient_fact));
  view.rows = TRY(optional_list(v, "rows", lenient_row));
  // A body of an unknown kind is an error in read_client_body; droppable turns it into no body, so
  // the line and actions of that screen still arrive.
  view.body = droppable(v, "body", read_client_body);
  view.column = TRY(optional(v, "column", lenient_column));
  // A missing or null line gives an empty text with Mark::None. A line that is present still needs
  // both "text" and "mark".
  view.line = TRY(optional(v, "line", lenient_line)).value_or(Line{});
  view.actions = TRY(optional_list(v, "actions", lenient_action));
  view.receipt = droppable(v, "receipt", lenient_receipt);
  view.hint = droppable(v, "hint", read_text);
  view.art = droppable(v, "art", read_text);
  return view;
}

// ---- Events and messages ----

std::expected<Turn, Error> lenient_turn(const JsonValue& v) {
  TRY(lenient_object(v, "struct Turn"));
  // "said" may be missing, but a turn without "id" fails. `id` is a plain number and stands first,
  // so an early return at `said` leaves no owned memory behind.
  return Turn{.id = TRY(needed(v, "id", read_unsigned<std::uint64_t>)),
              .said = TRY(optional(v, "said", read_text))};
}

std::expected<Voice, Error> lenient_voice(const JsonValue& v) {
  TRY(lenient_object(v, "struct Voice"));
  const Voice defaults;
  // Each missing or null key takes the value of a default Voice, except `viseme`, which stays
  // empty. A level of 300 does not fit std::uint8_t and fails the message. `heard`, the one text,
  // has to stay last: a TRY after it could return early with a string already built.
  return Voice{
      .listening = TRY(optional(v, "listening", read_bool)).value_or(defaults.listening),
      .hearing = TRY(optional(v, "hearing", read_bool)).value_or(defaults.hearing),
      .viseme = TRY(optional(v, "viseme", read_unsigned<std::uint8_t>)),
      .level = TRY(optional(v, "level", read_unsigned<std::uint8_t>)).value_or(defaults.level),
      .pausing = TRY(optional(v, "pausing", read_bool)).value_or(defaults.pausing),
      .unclear = TRY(optional(v, "unclear", read_bool)).value_or(defaults.unclear),
      .heard = TRY(optional(v, "heard", read_text)).value_or(std::string()),
  };
}

std::expected<VoiceChoice, Error> lenient_voice_choice(const JsonValue& v) {
  TRY(lenient_object(v, "struct VoiceChoice"));
  // Both keys are needed and the persona is read strictly, so an unknown persona fails the event
  // instead of passing for another voice.
  return VoiceChoice{.cloud = TRY(needed(v, "cloud", read_bool)),
                     .persona = TRY(needed(v, "persona", read_name<Persona>))};
}

std::expected<DeviceState::Peer, Error> lenient_peer(const JsonValue& v) {
  TRY(lenient_object(v, "struct Peer"));
  DeviceState::Peer peer;
  peer.device = TRY(needed(v, "device", read_text));
  // Scopes are read strictly: with ["task","photo"], the unknown second word fails the peer, then
  // the device state and the message. No shortened list of scopes is ever given.
  peer.scopes = TRY(needed(v, "scopes", list_of(read_name<EntityKind>)));
  return peer;
}

std::expected<DeviceState, Error> lenient_device_state(const JsonValue& v) {
  TRY(lenient_object(v, "struct DeviceState"));
  DeviceState state;
  // An unknown status also fails the event, unlike the marks and tones of a screen, which have
  // fallbacks.
  state.status = TRY(needed(v, "status", read_name<DeviceState::Status>));
  state.line = TRY(needed(v, "line", read_text));
  state.code = TRY(optional(v, "code", read_text));
  state.recovery_seed = TRY(optional(v, "recoverySeed", read_text));
  state.devices = TRY(needed(v, "devices", list_of(lenient_peer)));
  return state;
}

// A palette entry: "id" and "title" needed, the rest optional; the id and the
// icon word are kept as sent.
std::expected<PaletteItem, Error> lenient_palette_item(const JsonValue& v) {
  // An unknown icon word leaves the item readable, as read_icon_word keeps it. A mistyped key
  // fails the item and with it the whole palette, since both palette lists are read by read_list.
  TRY(lenient_object(v, "struct PaletteItem"));
  types::ActionText id = TRY(needed(v, "id", read_text));
  std::string title = TRY(needed(v, "title", read_text));
  std::optional<std::string> detail = TRY(optional(v, "detail", read_text));
  std::optional<std::string> group = TRY(optional(v, "group", read_text));
  std::optional<std::string> shortcut = TRY(optional(v, "shortcut", read_text));
  std::optional<types::IconWord> icon = TRY(optional(v, "icon", read_icon_word));
  return PaletteItem{.id = std::move(id),
                     .title = std::move(title),
                     .detail = std::move(detail),
                     .group = std::move(group),
                     .shortcut = std::move(shortcut),
                     .icon = std::move(icon)};
}

// The event of an "event" message; none for a kind this client does not read.
std::expected<std::optional<Event>, Error> lenient_event(const JsonValue& v) {
  TRY(lenient_object(v, "internally tagged enum Event"));
  // The result has three outcomes: an event, an empty optional for a kind not handled below, and
  // an error when a known kind lacks a needed key or holds a mistyped one. "askSystem" and
  // "update" give the empty optional in that last case too.
  const std::string kind = TRY(needed(v, "kind", read_text));
  if (kind == "show") {
    Event::Show show;
    show.view = TRY(needed(v, "view", lenient_view));
    show.version = TRY(needed(v, "version", read_unsigned<std::uint64_t>));
    // Missing, null and unknown words all end as Size::Rest, the last through read_or_fallback; a
    // value that is not a string fails the event.
    show.size = TRY(optional(v, "size", read_or_fallback<Size, Size::Rest>)).value_or(Size::Rest);
    show.turn = TRY(optional(v, "turn", lenient_turn)).value_or(Turn{});
    return Event{std::move(show)};
  }
  if (kind == "stream") return Event{Event::Stream{.text = TRY(needed(v, "text", read_text))}};
  if (kind == "working") {
    Event::Working working;
    working.active = TRY(needed(v, "active", read_bool));
    // Here "turn" is the bare number, 0 when absent, while in "show" it is an object with "id" and
    // "said".
    working.turn = TRY(optional(v, "turn", read_unsigned<std::uint64_t>)).value_or(0);
    working.said = TRY(optional(v, "said", read_text));
    working.stage = TRY(optional(v, "stage", read_text));
    return Event{std::move(working)};
  }
  if (kind == "voiceChoice") {
    return Event{Event::VoiceChoice{.choice = TRY(needed(v, "choice", lenient_voice_choice))}};
  }
  if (kind == "devices") {
    return Event{Event::Devices{.state = TRY(needed(v, "state", lenient_device_state))}};
  }
  if (kind == "palette") {
    const std::uint64_t version = TRY(needed(v, "version", read_unsigned<std::uint64_t>));
    // Both lists are read into locals before the event is built, because a failure in `can` has to
    // destroy the finished `now`.
    std::vector<PaletteItem> now = TRY(needed(v, "now", list_of(lenient_palette_item)));
    std::vector<PaletteItem> can = TRY(needed(v, "can", list_of(lenient_palette_item)));
    return Event{Event::Palette{.version = version, .now = std::move(now), .can = std::move(can)}};
  }
  if (kind == "askSystem") {
    // An unreadable permission turns the event into an unknown one; the
    // message stays readable.
    const JsonValue* permission = v.find("permission");
    if (permission == nullptr || permission->kind() != JsonValue::Kind::String) {
      return std::nullopt;
    }
    const auto ask = value_of<SystemAsk>(permission->as_string());
    if (!ask) return std::nullopt;
    return Event{Event::AskSystem{.permission = *ask}};
  }
  if (kind == "update") {
    // Not one of the kinds every reader knows: one it cannot take reads as
    // an event of an unknown kind would, and the message stays readable.
    const JsonValue* line = v.find("line");
    if (line == nullptr || line->kind() != JsonValue::Kind::String) return std::nullopt;
    return Event{Event::Update{.line = line->as_string()}};
  }
  return std::nullopt;
}

}  // namespace

std::expected<types::Body, Error> read_client_body(const JsonValue& v) {
  TRY(lenient_object(v, "struct Body"));
  const std::string kind = TRY(needed(v, "kind", read_text));
  using types::Body;
  // Reads "value" with the given reader and wraps the result. The kind text is not passed to Body,
  // so the pairing of text and reader in the lines below is all that ties them together. A missing
  // or null "value" fails.
  const auto content = [&]<class Read>(Read read) -> std::expected<Body, Error> {
    return Body{TRY(needed(v, "value", read))};
  };
  if (kind == "text") return content(read_text);
  if (kind == "steps") return content(list_of(lenient_step));
  if (kind == "change") return content(lenient_change);
  if (kind == "fields") return content(list_of(lenient_field));
  if (kind == "timeline") return content(list_of(lenient_slot));
  if (kind == "groups") return content(list_of(lenient_group));
  if (kind == "week") return content(lenient_week);
  if (kind == "month") return content(lenient_month);
  // An unknown kind is an error here, not an empty result, so that a caller can tell it from a
  // body. lenient_view forgives it by dropping the body.
  return std::unexpected(Error::custom("unknown body " + kind));
}

// A message of an unknown kind succeeds as Incoming::Unknown; a known kind with an unreadable part
// is an error. New kinds need their own branch above the last return.
std::expected<Incoming, Error> read_incoming(const JsonValue& v) {
  using M = NodeMessage;
  TRY(lenient_object(v, "internally tagged enum NodeMessage"));
  const std::string kind = TRY(needed(v, "kind", read_text));
  if (kind == "welcome") {
    M::Welcome welcome;
    welcome.protocol = TRY(needed(v, "protocol", read_unsigned<std::uint32_t>));
    welcome.node = TRY(needed(v, "node", read_text));
    welcome.last = TRY(needed(v, "last", read_unsigned<std::uint64_t>));
    return Incoming{M{std::move(welcome)}};
  }
  if (kind == "accepted") {
    return Incoming{
        M{M::Accepted{.request = TRY(needed(v, "request", read_unsigned<std::uint64_t>))}}};
  }
  if (kind == "refused") {
    // An unknown reason reads as Refusal::Closed, so the refusal still reaches the request it
    // answers. Both members are free of owned memory, which allows the TRYs inside the braces.
    return Incoming{M{M::Refused{
        .request = TRY(needed(v, "request", read_unsigned<std::uint64_t>)),
        .reason = TRY(needed(v, "reason", read_or_fallback<Refusal, Refusal::Closed>))}}};
  }
  if (kind == "event") {
    // The number is read before the event so that it survives an event of an unknown kind:
    // {"kind":"event","seq":9,"event":{"kind":"dance"}} gives UnknownEvent with 9. Without "seq"
    // the message fails whatever the event is.
    const std::uint64_t seq = TRY(needed(v, "seq", read_unsigned<std::uint64_t>));
    std::optional<Event> event = TRY(needed(v, "event", lenient_event));
    if (!event) return Incoming{Incoming::UnknownEvent{seq}};
    return Incoming{M{M::Event{.seq = seq, .event = std::move(*event)}}};
  }
  if (kind == "voice")
    return Incoming{M{M::Voice{.voice = TRY(needed(v, "voice", lenient_voice))}}};
  return Incoming{Incoming::Unknown{}};
}

// Checks in a fixed order: encoding, first token, JSON, envelope, body, and last the version
// number. Details of a failure are not kept: the caller learns only Malformed, or Version with its
// number.
std::expected<Incoming, NodeFrameError> decode_node_frame(std::string_view payload) {
  const NodeFrameError malformed{NodeFrameError::Malformed{}};
  if (!base::utf8::is_valid(payload)) return std::unexpected(malformed);
  // Only an object reads; anything else is malformed without being parsed.
  if (internal::first_token(payload) != json::TokenKind::Object) return std::unexpected(malformed);
  // The tree lives only for this call, so what is returned must own its texts and not point into
  // `value`.
  auto value = json::parse_json(payload);
  if (!value || value->kind() != JsonValue::Kind::Object) return std::unexpected(malformed);
  const JsonValue* version = value->find("version");
  const JsonValue* body = value->find("body");
  if (version == nullptr || body == nullptr) return std::unexpected(malformed);
  // A version that is no u32, such as -1, "2" or 4294967296, is malformed and not an unsupported
  // version.
  const auto number = read_unsigned<std::uint32_t>(*version);
  if (!number) return std::unexpected(malformed);
  auto incoming = read_incoming(*body);
  if (!incoming) return std::unexpected(malformed);
  // Judged after the body on purpose of order: version 3 with a readable body gives Version with
  // 3, version 3 with an unreadable body gives Malformed. A body of an unknown kind counts as
  // readable. Versions 1 and 2 are read by the same code.
  if (*number != 1 && *number != 2)
    return std::unexpected(NodeFrameError{NodeFrameError::Version{*number}});
  return std::move(*incoming);
}

// The form without an error: each failure of decode_node_frame is turned into a message the caller
// can handle like any other.
Incoming read_node_frame(std::string_view payload) {
  auto decoded = decode_node_frame(payload);
  if (decoded) return std::move(*decoded);
  if (std::holds_alternative<NodeFrameError::Version>(decoded.error().v)) {
    // An unsupported version looks like a refusal from the node. Its request number is 0, which
    // clients do not use for their own messages, so it cannot be taken for the answer to one of
    // them.
    return Incoming{NodeMessage{NodeMessage::Refused{.request = 0, .reason = Refusal::Protocol}}};
  }
  // A malformed payload gives the same result as a message of an unknown kind; a caller that has
  // to tell them apart needs decode_node_frame.
  return Incoming{Incoming::Unknown{}};
}

}  // namespace kova::wire
