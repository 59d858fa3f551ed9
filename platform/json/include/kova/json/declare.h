// Declaring a type's JSON form, once, and deriving its readers and writer.
//
// Include this header only in the source file that declares a type; callers
// use api.h. Such a file reads and writes only the types it declares (and
// the plain kinds of codecs.h): a type declared elsewhere has no Describe
// there, which fails to compile. A declaration is a json::Describe<T> specialization, written
// at global scope or in namespace kova::json, followed by KOVA_JSON_DECLARE(T)
// at global scope, which instantiates the engine for T there and only there.
//
// A record (a plain aggregate; fields listed in member order):
//
//   template <> struct kova::json::Describe<Task> {
//     static constexpr std::string_view name = "Task";   // "struct Task"
//     static constexpr auto fields = json::fields(
//         json::req<&Task::title>("title"),               // must be present
//         json::opt<&Task::due>("due"),                   // null or absent: none
//         json::dflt<&Task::tags>("tags", json::skip_if_empty),  // absent: {}
//         json::dflt_to<&Task::weight, &default_weight>("weight"));
//     // optional: open = true (unknown keys skipped), array_form = false,
//     // keys_first = true (keys and length checked before any value),
//     // surplus_counted = true (a parsed array's surplus refused by the
//     // field count, as a buffered one's),
//     // static std::expected<void, std::string> check(const Task&);
//   };
//   KOVA_JSON_DECLARE(Task)
//
// A tagged enumeration (a struct whose one member is a std::variant; the
// variants listed in alternative order):
//
//   template <> struct kova::json::Describe<Shape> {
//     static constexpr std::string_view name = "Shape";
//     static constexpr auto tagging = json::internally_tagged("kind");
//     // or json::adjacently_tagged("kind", "payload"), json::externally_tagged();
//     // .by_name() takes the tag only as a name, .without_array_form() only
//     // the object form
//     static constexpr auto variants = json::variants<&Shape::v>(
//         json::unit<0>("none", "None"),
//         json::newtype<1>("circle", "Circle"),
//         json::struct_variant<2>("rect", "Rect", json::req<&Rect::w>("w")).alias("box"),
//         json::unit<3>("legacy", "Legacy").write_only());
//     // a struct variant may also take its fields as one json::fields(...)
//     // list, shared with the record of the same payload
//   };
//
// A string enumeration (an enum class whose enumerators count from 0):
//
//   template <> struct kova::json::Describe<TaskState> {
//     static constexpr std::string_view name = "TaskState";
//     static constexpr auto names = std::to_array<std::string_view>({"open", "done"});
//     // optional: positions_when_buffered = true (a buffered unsigned
//     // integer names the enumerator at that position),
//     // numbers_typed_in_text = true (a number in JSON text is refused as
//     // the wrong type, as elsewhere, rather than as no value)
//   };
//
// A type with a codec of its own: `using codec = json::TwoShapes<...>;`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "kova/json/api.h"
#include "kova/json/buffered.h"
#include "kova/json/codecs.h"
#include "kova/json/error.h"
#include "kova/json/first_step.h"
#include "kova/json/source.h"
#include "kova/json/value.h"
#include "kova/json/writer.h"

namespace kova::json {

// ---------------------------------------------------------------- fields

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

// When the writer leaves a field out.
enum class Omit : std::uint8_t { Never, IfNone, IfEmpty, IfFalse };
inline constexpr Omit skip_if_none = Omit::IfNone;
inline constexpr Omit skip_if_empty = Omit::IfEmpty;
inline constexpr Omit skip_if_false = Omit::IfFalse;

namespace detail {

template <class P>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Class = C;
  using Type = M;
};
template <class P>
struct MemberOf<const P> : MemberOf<P> {};

// A list of descriptions (fields, variants) or of the reader's field slots,
// each a base of its own told apart by its position: a flat aggregate costs
// the compiler less than a tuple of the same members.
template <std::size_t I, class E>
struct ListItem {
  E value;
};

template <class Indices, class... E>
struct ListOf;
template <std::size_t... I, class... E>
struct ListOf<std::index_sequence<I...>, E...> : ListItem<I, E>... {
  static constexpr std::size_t size = sizeof...(E);
};

template <class... E>
using List = ListOf<std::index_sequence_for<E...>, E...>;

template <std::size_t I, class E>
constexpr const E& item(const ListItem<I, E>& list) {
  return list.value;
}
template <std::size_t I, class E>
constexpr E& item(ListItem<I, E>& list) {
  return list.value;
}

template <std::size_t I, class L>
using ItemType = std::remove_cvref_t<decltype(item<I>(std::declval<const L&>()))>;

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class M>
constexpr bool omit_fits(Omit omit) {
  switch (omit) {
    case Omit::Never:
      return true;
    case Omit::IfNone:
      return kIsOptional<M>;
    case Omit::IfEmpty:
      return requires(const M& m) {
        m.empty();
      };
    case Omit::IfFalse:
      return std::is_same_v<M, bool>;
  }
  return false;
}

template <class M>
bool omitted(const M& value, Omit omit) {
  if constexpr (kIsOptional<M>) {
    if (omit == Omit::IfNone) return !value.has_value();
  }
  if constexpr (requires { value.empty(); }) {
    if (omit == Omit::IfEmpty) return value.empty();
  }
  if constexpr (std::is_same_v<M, bool>) {
    if (omit == Omit::IfFalse) return !value;
  }
  return false;
}

}  // namespace detail

// One field: the member, its codec (Codec<member type> unless given) and,
// for a defaulted field, a function giving the default (value
// initialisation unless given).
template <auto Member, class C = void, auto Default = nullptr>
struct FieldDesc {
  using Class = typename detail::MemberOf<decltype(Member)>::Class;
  using Type = typename detail::MemberOf<decltype(Member)>::Type;
  using codec = std::conditional_t<std::is_void_v<C>, Codec<Type>, C>;
  static constexpr auto member = Member;
  static constexpr auto default_fn = Default;

  std::string_view key;
  Presence presence = Presence::Required;
  Omit omit = Omit::Never;
};

template <auto Member, class C = void>
constexpr FieldDesc<Member, C> req(std::string_view key, Omit omit = Omit::Never) {
  return {key, Presence::Required, omit};
}
// REQUIRES: the member is a std::optional.
template <auto Member, class C = void>
constexpr FieldDesc<Member, C> opt(std::string_view key, Omit omit = Omit::Never) {
  static_assert(detail::kIsOptional<typename FieldDesc<Member, C>::Type>,
                "an optional field holds a std::optional");
  return {key, Presence::Optional, omit};
}
template <auto Member, class C = void>
constexpr FieldDesc<Member, C> dflt(std::string_view key, Omit omit = Omit::Never) {
  return {key, Presence::Defaulted, omit};
}
template <auto Member, auto Default, class C = void>
constexpr FieldDesc<Member, C, Default> dflt_to(std::string_view key, Omit omit = Omit::Never) {
  return {key, Presence::Defaulted, omit};
}

template <class... F>
constexpr detail::List<F...> fields(F... field) {
  return detail::List<F...>{{field}...};
}

// ---------------------------------------------------------------- variants

enum class VariantKind : std::uint8_t { Unit, Newtype, Struct };

// One variant: its tag, its name in expectation texts ("unit variant E::V"),
// and for a struct variant its fields.
template <std::size_t Index, VariantKind Kind, class C, class... F>
struct VariantDesc {
  static constexpr std::size_t index = Index;
  static constexpr VariantKind kind = Kind;
  using codec = C;  // newtype payload codec (void: Codec of the alternative)

  std::string_view tag;
  std::string_view name;
  detail::List<F...> fields{};
  std::array<std::string_view, 4> aliases{};
  std::size_t alias_count = 0;
  bool is_write_only = false;
  bool is_open = false;
  bool has_array_form = true;
  bool is_keys_first = false;

  // Another name the reader accepts (listed after the tag; never written).
  constexpr VariantDesc alias(std::string_view name_) const {
    VariantDesc out = *this;
    out.aliases[out.alias_count++] = name_;
    return out;
  }
  // Written, never read, and left out of the name lists.
  constexpr VariantDesc write_only() const {
    VariantDesc out = *this;
    out.is_write_only = true;
    return out;
  }
  // A struct variant that skips keys it does not declare.
  constexpr VariantDesc open() const {
    VariantDesc out = *this;
    out.is_open = true;
    return out;
  }
  constexpr VariantDesc no_array_form() const {
    VariantDesc out = *this;
    out.has_array_form = false;
    return out;
  }
  // A struct variant that matches every key and finds every field, or
  // checks the array's length, before it reads any value (see RecordInfo).
  constexpr VariantDesc keys_first() const {
    VariantDesc out = *this;
    out.is_keys_first = true;
    return out;
  }
};

template <std::size_t I>
constexpr VariantDesc<I, VariantKind::Unit, void> unit(std::string_view tag,
                                                       std::string_view name) {
  return {tag, name};
}
template <std::size_t I, class C = void>
constexpr VariantDesc<I, VariantKind::Newtype, C> newtype(std::string_view tag,
                                                          std::string_view name) {
  return {tag, name};
}
template <std::size_t I, class... F>
constexpr VariantDesc<I, VariantKind::Struct, void, F...> struct_variant(std::string_view tag,
                                                                         std::string_view name,
                                                                         F... field) {
  return {tag, name, detail::List<F...>{{field}...}};
}
// A struct variant whose fields come as one list (json::fields).
template <std::size_t I, std::size_t... J, class... F>
constexpr VariantDesc<I, VariantKind::Struct, void, F...> struct_variant(
    std::string_view tag, std::string_view name,
    const detail::ListOf<std::index_sequence<J...>, F...>& fields) {
  return {tag, name, fields};
}

template <auto Member, class... V>
struct VariantsDesc {
  static constexpr auto member = Member;
  detail::List<V...> list;
};

template <auto Member, class... V>
constexpr VariantsDesc<Member, V...> variants(V... variant) {
  return {detail::List<V...>{{variant}...}};
}

enum class TagStyle : std::uint8_t { Internal, Adjacent, External };

struct Tagging {
  TagStyle style = TagStyle::External;
  std::string_view tag;
  std::string_view content;
  // Adjacent only: keys other than tag and content are skipped instead of
  // refused.
  bool ignore_other_keys = false;
  // The tag is a variant's name, as a string, on every source: a buffered
  // value's integer is not taken as the variant's position, nor (adjacent)
  // a one-key object as its name.
  bool names_only = false;
  // Internal and adjacent only: the tagged value is an object; an array is
  // refused like any other shape.
  bool object_only = false;
  // String enumerations only: a buffered value's unsigned integer names the
  // variant at that position, as a tag's does.
  bool positions_when_buffered = false;
  // String enumerations only: a number in JSON text is refused as a value
  // of the wrong type, as on the other sources, not as a missing value.
  bool numbers_typed_in_text = false;

  constexpr Tagging by_name() const {
    Tagging out = *this;
    out.names_only = true;
    return out;
  }
  constexpr Tagging without_array_form() const {
    Tagging out = *this;
    out.object_only = true;
    return out;
  }
};

constexpr Tagging internally_tagged(std::string_view tag = "kind") {
  return {TagStyle::Internal, tag, {}};
}
constexpr Tagging internally_tagged_by_name(std::string_view tag = "kind") {
  return internally_tagged(tag).by_name();
}
constexpr Tagging adjacently_tagged(std::string_view tag = "kind",
                                    std::string_view content = "payload",
                                    bool ignore_other_keys = false) {
  return {TagStyle::Adjacent, tag, content, ignore_other_keys};
}
constexpr Tagging externally_tagged() {
  return {TagStyle::External, {}, {}};
}

// ---------------------------------------------------------------- tables

// The tables the non-template readers and writers run on. `slots` is the
// reader's storage for the fields; `object` the value being written.
struct FieldOps {
  std::string_view key;
  Presence presence;
  Omit omit;
  void (*read)(Source& source, void* slots);
  void (*fill_default)(void* slots);  // null for required fields
  bool (*omitted)(const void* object, Omit omit);  // null when omit is Never
  void (*write)(JsonWriter& writer, const void* object);
  // `omitted` of the value read into `slots` (null when omit is Never).
  bool (*slot_omitted)(const void* slots, Omit omit);
};

// Whether a key holds no byte that a JSON string escapes or that starts a
// multi-byte sequence: a text source can then tell it by its bytes
// (Source::next_key_expecting).
constexpr bool plain_key(std::string_view key) noexcept {
  for (const char c : key) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

struct RecordInfo {
  std::string_view name;       // "X", or "V" of a struct variant
  std::string_view enum_name;  // "E" of a struct variant, empty for a record
  bool open;
  bool array_form;
  // Every key is matched (unknown, repeated) and every required field found,
  // or the array's length checked, before any value is read; the values are
  // then read in declaration order, each from a buffered copy.
  bool keys_first;
  std::span<const FieldOps> fields;
  std::span<const std::string_view> keys;
  // No two keys are the same: a key read is then only the field it names
  // first.
  bool distinct_keys;
  // Every key is a plain_key.
  bool plain_keys;
  // Array form: elements beyond the fields of a parsed value are refused
  // as on a buffered value, by the field count ("N elements in sequence").
  bool surplus_counted = false;
};

struct VariantOps {
  std::string_view tag;
  std::string_view name;
  VariantKind kind;
  bool write_only;
  const RecordInfo* record;  // struct variants
  // Reads the payload (unit: nothing) and makes the value in `out`.
  void (*read)(Source& source, void* out);
  // The written payload: the record's fields, or the newtype's value.
  const void* (*alternative)(const void* object);
  void (*write_newtype)(JsonWriter& writer, const void* alternative);
};

struct EnumInfo {
  std::string_view name;
  Tagging tagging;
  std::span<const VariantOps> variants;
  // The names a reader accepts, in list order (aliases after their variant,
  // write-only variants left out), and the variant each one names.
  std::span<const std::string_view> names;
  std::span<const std::uint16_t> targets;
  // The readable variants in order: what an integer tag counts.
  std::span<const std::uint16_t> readable;
  std::size_t (*index_of)(const void* object);
};

// The engine's loops (declare.cpp).
void read_record(Source& source, const RecordInfo& record, void* slots);
void write_record(JsonWriter& writer, const RecordInfo& record, const void* object);
void write_record_fields(JsonWriter& writer, const RecordInfo& record, const void* object);
void read_enum(Source& source, const EnumInfo& info, void* out);
// The variant a string names; anything else is "invalid type: U, expected
// enum E".
[[nodiscard]] std::size_t read_enum_text(Source& source, const EnumInfo& info);
void write_enum(JsonWriter& writer, const EnumInfo& info, const void* object);

using DecodeFn = void (*)(Source& source, void* out);
// `look`, when given, is the read's record: a text its first step refuses
// is answered without running `decode` (first_step_refusal). The text is
// read with the nesting allowance `depth_allowance` (TextReader).
[[nodiscard]] std::optional<Error> run_text(
    std::string_view text, DecodeFn decode, void* out, const RecordLook* look = nullptr,
    std::uint32_t depth_allowance = TextReader::kDefaultDepth);
[[nodiscard]] std::optional<Error> run_value(const JsonValue& value, DecodeFn decode, void* out);
[[nodiscard]] std::optional<Error> run_buffered(BufferedValue value, DecodeFn decode, void* out);

namespace detail {

// A value made by a reader: std::optional's engaged flag and storage without
// its layers of bases, each of which costs a function or two per type at -O0.
// Filled at most once by emplace; holds its value when `engaged`.
template <class T>
struct Slot {
  union {
    T value;
  };
  bool engaged = false;

  Slot() noexcept {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    if (engaged) value.~T();
  }

  template <class... A>
  void emplace(A&&... args) {
    if (engaged) {
      value.~T();
      engaged = false;
    }
    ::new (static_cast<void*>(&value)) T(std::forward<A>(args)...);
    engaged = true;
  }
};

// ---- records

// The reader's storage for a record's fields: one slot per field.
template <class Fields>
struct SlotsOf;
template <std::size_t... I, class... F>
struct SlotsOf<ListOf<std::index_sequence<I...>, F...>> {
  using type = ListOf<std::index_sequence<I...>, Slot<typename F::Type>...>;
};

// Slot I of `slots`, reached by a cast rather than through item<I>, which
// at -O0 is a function of its own for every field.
template <std::size_t I, class T, class Slots>
Slot<T>& slot_at(void* slots) {
  return static_cast<ListItem<I, Slot<T>>&>(*static_cast<Slots*>(slots)).value;
}
template <std::size_t I, class T, class Slots>
const Slot<T>& slot_at(const void* slots) {
  return static_cast<const ListItem<I, Slot<T>>&>(*static_cast<const Slots*>(slots)).value;
}

template <class F, std::size_t I, class Slots>
void read_slot(Source& source, void* slots) {
  slot_at<I, typename F::Type, Slots>(slots).emplace(read_noting<typename F::codec>(source));
}

template <class F, std::size_t I, class Slots>
bool omitted_slot(const void* slots, Omit omit) {
  return omitted(slot_at<I, typename F::Type, Slots>(slots).value, omit);
}

template <class F, std::size_t I, class Slots>
void default_slot(void* slots) {
  auto& slot = slot_at<I, typename F::Type, Slots>(slots);
  if constexpr (F::default_fn != nullptr) {
    slot.emplace(F::default_fn());
  } else if constexpr (std::is_default_constructible_v<typename F::Type>) {
    slot.emplace();
  } else {
    // field_ops refuses a default-less field that is not required, and
    // takes no default of a required one: never compiled in.
    std::terminate();
  }
}

template <class F>
bool omitted_member(const void* object, Omit omit) {
  return omitted(static_cast<const typename F::Class*>(object)->*F::member, omit);
}

template <class F>
void write_member(JsonWriter& writer, const void* object) {
  F::codec::write(writer, static_cast<const typename F::Class*>(object)->*F::member);
}

// kPresence and kOmit are the field's own, as template arguments: a
// required field gets no default and a field never left out no omission
// tests (the engine never calls them), so that neither is compiled.
template <class F, std::size_t I, class Slots, Presence kPresence, Omit kOmit>
constexpr FieldOps field_ops(const F& field) {
  if (!omit_fits<typename F::Type>(field.omit)) throw "the omit option does not fit the field";
  if (field.presence != Presence::Required && F::default_fn == nullptr &&
      !std::is_default_constructible_v<typename F::Type>) {
    throw "a defaulted field needs a default value";
  }
  void (*fill_default)(void*) = nullptr;
  if constexpr (kPresence != Presence::Required) fill_default = &default_slot<F, I, Slots>;
  bool (*object_omitted)(const void*, Omit) = nullptr;
  bool (*slot_omitted)(const void*, Omit) = nullptr;
  if constexpr (kOmit != Omit::Never) {
    object_omitted = &omitted_member<F>;
    slot_omitted = &omitted_slot<F, I, Slots>;
  }
  return FieldOps{
      field.key,    field.presence, field.omit,       &read_slot<F, I, Slots>,
      fill_default, object_omitted, &write_member<F>, slot_omitted,
  };
}

// A record of type T whose description A gives: A::fields(), A::name(),
// A::enum_name(), A::open(), A::array_form(), A::keys_first(),
// A::surplus_counted().
template <class T, class A>
struct Record {
  using Fields = std::remove_cvref_t<decltype(A::fields())>;
  using Slots = typename SlotsOf<Fields>::type;
  static constexpr std::size_t kCount = Fields::size;

  template <std::size_t... I>
  static constexpr std::array<FieldOps, kCount> make_ops(std::index_sequence<I...>) {
    return {{field_ops<ItemType<I, Fields>, I, Slots, item<I>(A::fields()).presence,
                       item<I>(A::fields()).omit>(item<I>(A::fields()))...}};
  }
  template <std::size_t... I>
  static constexpr std::array<std::string_view, kCount> make_keys(std::index_sequence<I...>) {
    return {{item<I>(A::fields()).key...}};
  }

  static constexpr std::array<FieldOps, kCount> ops = make_ops(std::make_index_sequence<kCount>{});
  static constexpr std::array<std::string_view, kCount> keys =
      make_keys(std::make_index_sequence<kCount>{});
  static constexpr bool distinct() {
    for (std::size_t i = 0; i < kCount; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (keys[j] == keys[i]) return false;
      }
    }
    return true;
  }
  static constexpr bool plain() {
    for (const std::string_view key : keys) {
      if (!plain_key(key)) return false;
    }
    return true;
  }
  static constexpr RecordInfo info{
      A::name(), A::enum_name(), A::open(),  A::array_form(), A::keys_first(),
      ops,       keys,           distinct(), plain(),         A::surplus_counted()};

  template <std::size_t... I>
  static T build(Slots& slots, std::index_sequence<I...>) {
    return T{std::move(
        static_cast<ListItem<I, Slot<typename ItemType<I, Fields>::Type>>&>(slots).value.value)...};
  }

  static T read(Source& source) {
    Slots slots;
    read_record(source, info, &slots);
    return build(slots, std::make_index_sequence<kCount>{});
  }
};

template <class D>
struct TopRecord {
  static constexpr const auto& fields() { return D::fields; }
  static constexpr std::string_view name() { return D::name; }
  static constexpr std::string_view enum_name() { return {}; }
  static constexpr bool open() {
    if constexpr (requires { D::open; }) {
      return D::open;
    } else {
      return false;
    }
  }
  static constexpr bool array_form() {
    if constexpr (requires { D::array_form; }) {
      return D::array_form;
    } else {
      return true;
    }
  }
  static constexpr bool keys_first() {
    if constexpr (requires { D::keys_first; }) {
      return D::keys_first;
    } else {
      return false;
    }
  }
  static constexpr bool surplus_counted() {
    if constexpr (requires { D::surplus_counted; }) {
      return D::surplus_counted;
    } else {
      return false;
    }
  }
};

template <class D, std::size_t I>
struct VariantRecord {
  static constexpr const auto& variant() { return item<I>(D::variants.list); }
  static constexpr const auto& fields() { return variant().fields; }
  static constexpr std::string_view name() { return variant().name; }
  static constexpr std::string_view enum_name() { return D::name; }
  static constexpr bool open() { return variant().is_open; }
  static constexpr bool array_form() { return variant().has_array_form; }
  static constexpr bool keys_first() { return variant().is_keys_first; }
  static constexpr bool surplus_counted() { return false; }
};

// ---- tagged enumerations

template <class E, class D>
struct Tagged {
  static constexpr auto member = std::remove_cvref_t<decltype(D::variants)>::member;
  using Variant = typename MemberOf<decltype(member)>::Type;
  using List = std::remove_cvref_t<decltype(D::variants.list)>;
  static constexpr std::size_t kCount = List::size;
  static_assert(kCount == std::variant_size_v<Variant>, "declare every alternative, in order");

  template <std::size_t I>
  using Desc = ItemType<I, List>;
  template <std::size_t I>
  using Alternative = std::variant_alternative_t<I, Variant>;

  template <std::size_t I>
  static void emplace(void* out, Alternative<I>&& value) {
    static_cast<Slot<E>*>(out)->emplace(E{Variant(std::in_place_index<I>, std::move(value))});
  }

  template <std::size_t I>
  static void read_variant(Source& source, void* out) {
    static_assert(Desc<I>::index == I, "variants are listed in alternative order");
    if constexpr (Desc<I>::kind == VariantKind::Unit) {
      static_cast<Slot<E>*>(out)->emplace(E{Variant(std::in_place_index<I>)});
    } else if constexpr (Desc<I>::kind == VariantKind::Newtype) {
      using C = std::conditional_t<std::is_void_v<typename Desc<I>::codec>, Codec<Alternative<I>>,
                                   typename Desc<I>::codec>;
      emplace<I>(out, read_noting<C>(source));
    } else {
      emplace<I>(out, Record<Alternative<I>, VariantRecord<D, I>>::read(source));
    }
  }

  template <std::size_t I>
  static const void* alternative(const void* object) {
    return &std::get<I>(static_cast<const E*>(object)->*member);
  }

  template <std::size_t I>
  static void write_newtype(JsonWriter& writer, const void* alternative) {
    if constexpr (Desc<I>::kind == VariantKind::Newtype) {
      using C = std::conditional_t<std::is_void_v<typename Desc<I>::codec>, Codec<Alternative<I>>,
                                   typename Desc<I>::codec>;
      C::write(writer, *static_cast<const Alternative<I>*>(alternative));
    }
  }

  template <std::size_t I>
  static constexpr const RecordInfo* record() {
    if constexpr (Desc<I>::kind == VariantKind::Struct) {
      return &Record<Alternative<I>, VariantRecord<D, I>>::info;
    } else {
      return nullptr;
    }
  }

  template <std::size_t I>
  static constexpr VariantOps variant_ops() {
    const auto& desc = item<I>(D::variants.list);
    return VariantOps{desc.tag,    desc.name,        Desc<I>::kind,   desc.is_write_only,
                      record<I>(), &read_variant<I>, &alternative<I>, &write_newtype<I>};
  }

  template <std::size_t... I>
  static constexpr std::array<VariantOps, kCount> make_ops(std::index_sequence<I...>) {
    return {{variant_ops<I>()...}};
  }

  template <std::size_t... I>
  static constexpr std::size_t count_names(std::index_sequence<I...>) {
    const auto& list = D::variants.list;
    return (std::size_t{0} + ... +
            (item<I>(list).is_write_only ? 0 : 1 + item<I>(list).alias_count));
  }
  template <std::size_t... I>
  static constexpr std::size_t count_readable(std::index_sequence<I...>) {
    const auto& list = D::variants.list;
    return (std::size_t{0} + ... + (item<I>(list).is_write_only ? 0 : 1));
  }

  static constexpr std::size_t kNames = count_names(std::make_index_sequence<kCount>{});
  static constexpr std::size_t kReadable = count_readable(std::make_index_sequence<kCount>{});

  struct NameTables {
    std::array<std::string_view, kNames> names{};
    std::array<std::uint16_t, kNames> targets{};
    std::array<std::uint16_t, kReadable> readable{};
  };

  template <class V>
  static constexpr void add_names(NameTables& t, std::size_t& n, std::size_t& r, std::size_t index,
                                  const V& v) {
    if (v.is_write_only) return;
    t.readable[r++] = static_cast<std::uint16_t>(index);
    t.names[n] = v.tag;
    t.targets[n++] = static_cast<std::uint16_t>(index);
    for (std::size_t a = 0; a < v.alias_count; ++a) {
      t.names[n] = v.aliases[a];
      t.targets[n++] = static_cast<std::uint16_t>(index);
    }
  }

  template <std::size_t... I>
  static constexpr NameTables make_names(std::index_sequence<I...>) {
    NameTables t;
    std::size_t n = 0;
    std::size_t r = 0;
    (add_names(t, n, r, I, item<I>(D::variants.list)), ...);
    return t;
  }

  static std::size_t index_of(const void* object) {
    return (static_cast<const E*>(object)->*member).index();
  }

  static constexpr std::array<VariantOps, kCount> ops =
      make_ops(std::make_index_sequence<kCount>{});
  static constexpr NameTables tables = make_names(std::make_index_sequence<kCount>{});
  static constexpr EnumInfo info{D::name,        D::tagging,      ops,      tables.names,
                                 tables.targets, tables.readable, &index_of};
};

// ---- string enumerations

template <class E, class D>
struct Named {
  static constexpr std::size_t kCount = D::names.size();

  template <std::size_t I>
  static void read_name(Source& /*source*/, void* out) {
    static_cast<Slot<E>*>(out)->emplace(static_cast<E>(I));
  }

  template <std::size_t I>
  static constexpr VariantOps variant_ops() {
    return VariantOps{D::names[I], D::names[I],   VariantKind::Unit, false,
                      nullptr,     &read_name<I>, nullptr,           nullptr};
  }

  template <std::size_t... I>
  static constexpr std::array<VariantOps, kCount> make_ops(std::index_sequence<I...>) {
    return {{variant_ops<I>()...}};
  }
  template <std::size_t... I>
  static constexpr std::array<std::uint16_t, kCount> make_targets(std::index_sequence<I...>) {
    return {{static_cast<std::uint16_t>(I)...}};
  }

  static std::size_t index_of(const void* object) {
    return static_cast<std::size_t>(*static_cast<const E*>(object));
  }

  static constexpr std::array<VariantOps, kCount> ops =
      make_ops(std::make_index_sequence<kCount>{});
  static constexpr std::array<std::uint16_t, kCount> targets =
      make_targets(std::make_index_sequence<kCount>{});
  static constexpr Tagging tagging() {
    Tagging out = externally_tagged();
    if constexpr (requires { D::positions_when_buffered; }) {
      out.positions_when_buffered = D::positions_when_buffered;
    }
    if constexpr (requires { D::numbers_typed_in_text; }) {
      out.numbers_typed_in_text = D::numbers_typed_in_text;
    }
    return out;
  }

  static constexpr EnumInfo info{D::name, tagging(), ops, D::names, targets, targets, &index_of};
};

}  // namespace detail

// A string enumeration read from its bare name only (no one-key object):
// for a field that takes exactly what the writer writes.
template <class E>
struct EnumText {
  static constexpr bool keeps_canonical = true;
  static E read(Source& source) {
    return static_cast<E>(read_enum_text(source, detail::Named<E, Describe<E>>::info));
  }
  static void write(JsonWriter& writer, E value) { encode<E>(writer, value); }
};

namespace detail {

template <class T>
void decode_into(Source& source, void* out) {
  static_cast<Slot<T>*>(out)->emplace(read_noting<Codec<T>>(source));
}

}  // namespace detail

template <class T>
T decode(Source& source) {
  using D = Describe<T>;
  if constexpr (requires { typename D::codec; }) {
    return read_noting<typename D::codec>(source);
  } else if constexpr (requires { D::fields; }) {
    T value = detail::Record<T, detail::TopRecord<D>>::read(source);
    if constexpr (requires { D::check(value); }) {
      if (auto checked = D::check(value); !checked) raise(Error::custom(checked.error()));
    }
    return value;
  } else {
    using Tables = std::conditional_t < requires {
      D::names;
    }
    , detail::Named<T, D>, detail::Tagged < T, D >> ;
    detail::Slot<T> out;
    read_enum(source, Tables::info, &out);
    return std::move(out.value);
  }
}

// The look of record T for json::first_step_refusal, from its declaration.
template <class T>
[[nodiscard]] constexpr RecordLook record_look(FirstValue first = FirstValue::Any) {
  const RecordInfo& info = detail::Record<T, detail::TopRecord<Describe<T>>>::info;
  // A record whose keys are all matched before any value is read meets an
  // unknown key only after the others; its first key settles nothing.
  return RecordLook{info.name, info.keys, info.open || info.keys_first, info.array_form, first};
}

template <class T>
void encode(JsonWriter& writer, const T& value) {
  using D = Describe<T>;
  if constexpr (requires { typename D::codec; }) {
    D::codec::write(writer, value);
  } else if constexpr (requires { D::fields; }) {
    write_record(writer, detail::Record<T, detail::TopRecord<D>>::info, &value);
  } else if constexpr (requires { D::names; }) {
    write_enum(writer, detail::Named<T, D>::info, &value);
  } else {
    write_enum(writer, detail::Tagged<T, D>::info, &value);
  }
}

namespace detail {

// The record that from_text<T> reads, or none where T is not a record.
template <class T>
constexpr const RecordLook* text_look() {
  using D = Describe<T>;
  if constexpr (
      requires { D::fields; } && !requires { typename D::codec; }) {
    static constexpr RecordLook kLook = record_look<T>();
    return &kLook;
  } else {
    return nullptr;
  }
}

}  // namespace detail

template <class T>
std::expected<T, Error> from_text(std::string_view text) {
  detail::Slot<T> out;
  if (auto error = run_text(text, &detail::decode_into<T>, &out, detail::text_look<T>())) {
    return std::unexpected(std::move(*error));
  }
  return std::move(out.value);
}

// As from_text, with the nesting allowance `depth_allowance` in place of
// the reader's default: for a form whose own rule admits deeper values.
template <class T>
std::expected<T, Error> from_text(std::string_view text, std::uint32_t depth_allowance) {
  detail::Slot<T> out;
  if (auto error =
          run_text(text, &detail::decode_into<T>, &out, detail::text_look<T>(), depth_allowance)) {
    return std::unexpected(std::move(*error));
  }
  return std::move(out.value);
}

template <class T>
std::expected<T, Error> from_value(const JsonValue& value) {
  detail::Slot<T> out;
  if (auto error = run_value(value, &detail::decode_into<T>, &out)) {
    return std::unexpected(std::move(*error));
  }
  return std::move(out.value);
}

template <class T>
std::expected<T, Error> from_buffered(BufferedValue value) {
  detail::Slot<T> out;
  if (auto error = run_buffered(std::move(value), &detail::decode_into<T>, &out)) {
    return std::unexpected(std::move(*error));
  }
  return std::move(out.value);
}

template <class T>
std::string to_json(const T& value) {
  std::string out;
  JsonWriter writer(out);
  Codec<T>::write(writer, value);
  return out;
}

}  // namespace kova::json

// Instantiates the readers and the writer of T (at global scope, after its
// Describe specialization).
#define KOVA_JSON_DECLARE(T)                                                               \
  template T kova::json::decode<T>(kova::json::Source&);                                   \
  template void kova::json::encode<T>(kova::json::JsonWriter&, const T&);                  \
  template std::expected<T, kova::json::Error> kova::json::from_text<T>(std::string_view); \
  template std::expected<T, kova::json::Error> kova::json::from_value<T>(                  \
      const kova::json::JsonValue&);                                                       \
  template std::expected<T, kova::json::Error> kova::json::from_buffered<T>(               \
      kova::json::BufferedValue);                                                          \
  template std::string kova::json::to_json<T>(const T&)
