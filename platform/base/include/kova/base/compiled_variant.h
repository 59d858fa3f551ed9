#pragma once

// A std::variant of many alternatives costs every file that copies, moves,
// destroys, compares or builds one: each such use instantiates the variant's
// members over all of its alternatives, and the alternatives' own members
// with them. KOVA_COMPILED_VARIANT declares a variant type whose special
// members, equality and construction from an alternative are only declared;
// KOVA_COMPILED_VARIANT_MEMBERS, in one source file, defines them there.
// Every other file just calls them.
//
// Building one from an alternative picks among plain constructors, a pair
// (const& and &&) for each alternative, instead of std::variant's converting
// constructor template, whose overload machinery runs over every alternative
// for every type a file builds one from, and which builds the alternative in
// place through one constructor of each of the variant's layers. Each plain
// constructor passes the alternative's index and address to one constructor
// defined in the source file, which copies or moves it into place. Assigning
// an alternative builds a variant of it and moves that in. The in-place
// constructors (std::in_place_type, std::in_place_index) stay templates. A
// value that only converts to an alternative is converted by its caller
// first.
//
// The type derives from std::variant, so std::visit, std::get, std::get_if,
// std::holds_alternative, index() and emplace work on it as on the variant
// itself, and std::variant_size and std::variant_alternative take it as the
// variant. Each alternative must be equality comparable and appear once.
// Up to 48 alternatives.
//
//   // header
//   KOVA_COMPILED_VARIANT(JobKinds, ReadDay, ReadNotes, WriteNote);
//   struct Job { JobKey key; JobKinds v; ... };
//   // one source file
//   KOVA_COMPILED_VARIANT_MEMBERS(JobKinds)
//
// A variant declared inside a class (the alternatives of one member) has its
// members defined with the class named apart:
//
//   struct Job { KOVA_COMPILED_VARIANT(Kind, Read, Write); Kind v; };
//   KOVA_COMPILED_VARIANT_MEMBERS_IN(Job, Kind)

#include <cstddef>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>  // IWYU pragma: export

namespace kova::base::compiled_variant {

// An alternative handed from a plain constructor to the constructor defined
// in the source file: its index, its address and whether it may be moved
// from.
struct Source {
  std::size_t index;
  void* object;
  bool move;
};

// The constructor's body, instantiated only in the file that defines it:
// the variant is built holding an alternative that needs no arguments and
// cannot throw (the first such), then emplaces the alternative I, which is
// built at its own address. std::variant's in-place constructor would
// instead pass it down one constructor of each of the variant's six layers
// (the complete and base object forms of each emitted apart) and then one
// of its union for each alternative before I: at -O0 the code of a
// 28-alternative variant's construction was mostly that chain. An
// alternative whose copy may throw is copied first and moved in, so that
// emplace does not build a temporary variant around it. A variant without
// such an alternative is built in place.
template <class V, std::size_t I>
void place_one(V& target, Source source) {
  using A = std::variant_alternative_t<I, V>;
  A& alternative = *static_cast<A*>(source.object);
  if (source.move) {
    target.template emplace<I>(std::move(alternative));
  } else if constexpr (std::is_nothrow_copy_constructible_v<A>) {
    target.template emplace<I>(std::as_const(alternative));
  } else {
    A copy(std::as_const(alternative));
    target.template emplace<I>(std::move(copy));
  }
}

template <class V, std::size_t I>
V make_one(Source source) {
  using A = std::variant_alternative_t<I, V>;
  A& alternative = *static_cast<A*>(source.object);
  if (source.move) return V(std::in_place_index<I>, std::move(alternative));
  return V(std::in_place_index<I>, std::as_const(alternative));
}

// The index of the first alternative built without arguments and without
// throwing; the count of alternatives when there is none.
template <class V, std::size_t... I>
consteval std::size_t blank_index(std::index_sequence<I...> /*indices*/) {
  // Asked of the variant too: an alternative declared in a class with
  // default member initialisers is taken as not default constructible
  // when the variant is instantiated inside that class, and the variant
  // keeps that answer.
  constexpr bool blank[] = {
      (std::is_nothrow_default_constructible_v<std::variant_alternative_t<I, V>> &&
       std::is_constructible_v<V, std::in_place_index_t<I>>)...};
  for (std::size_t i = 0; i < sizeof...(I); ++i) {
    if (blank[i]) return i;
  }
  return sizeof...(I);
}

template <class V>
inline constexpr std::size_t kBlank =
    blank_index<V>(std::make_index_sequence<std::variant_size_v<V>>{});

// What the constructor's base is built from: the blank alternative, or the
// alternative itself when there is none.
template <class V, std::size_t... I>
V start(Source source, std::index_sequence<I...> /*indices*/) {
  if constexpr (kBlank<V> < sizeof...(I)) {
    return V(std::in_place_index<kBlank<V>>);
  } else {
    static constexpr V (*const kMake[])(Source) = {&make_one<V, I>...};
    return kMake[source.index](source);
  }
}

// Puts the alternative in place of the blank one.
template <class V, std::size_t... I>
void finish(V& target, Source source, std::index_sequence<I...> /*indices*/) {
  if constexpr (kBlank<V> < sizeof...(I)) {
    static constexpr void (*const kPlace[])(V&, Source) = {&place_one<V, I>...};
    kPlace[source.index](target, source);
  }
}

// Assignment destroys the old value and moves the new one into its place
// (a copy is made first, so a throwing copy leaves the target as it was):
// it then needs only the constructors and the destructor the type already
// has, not std::variant's assignments, which instantiate every
// alternative's own assignment and, for each alternative that may throw
// while copied, a second path through a temporary variant.
template <class V>
void replace(V& target, V&& value) noexcept {
  target.~V();
  ::new (static_cast<void*>(__builtin_addressof(target))) V(std::move(value));
}

// The types KOVA_COMPILED_VARIANT declares, without cv-qualifiers (the
// library's own specializations strip those first).
template <class T>
concept Declared = std::is_same_v<T, std::remove_cv_t<T>> && requires {
  typename T::kova_compiled_variant_tag;
};

}  // namespace kova::base::compiled_variant

// std::variant_size and std::variant_alternative take a declared type as
// its variant, so code generic over variants (the JSON declarations) takes
// it as one.
namespace std {
template <class T>
requires ::kova::base::compiled_variant::Declared<T>
struct variant_size<T> : variant_size<typename T::variant> {
};
template <size_t I, class T>
requires ::kova::base::compiled_variant::Declared<T>
struct variant_alternative<I, T> : variant_alternative<I, typename T::variant> {
};
}  // namespace std

// The plain constructors from the alternative A at index I.
#define KOVA_COMPILED_VARIANT_FROM_(Name, I, A)                                                    \
  Name(A&& alternative)                                                                            \
      : Name(::kova::base::compiled_variant::Source{I, __builtin_addressof(alternative), true}) {} \
  Name(const A& alternative)                                                                       \
      : Name(::kova::base::compiled_variant::Source{                                               \
            I, const_cast<A*>(__builtin_addressof(alternative)), false}) {}

// KOVA_COMPILED_VARIANT_EACH_(Name, A0, A1, ...) expands
// KOVA_COMPILED_VARIANT_FROM_(Name, i, Ai) for each alternative: the n-th
// step of n alternatives left is at index (count - n).
#define KOVA_COMPILED_VARIANT_COUNT_(...)                                                         \
  KOVA_COMPILED_VARIANT_NTH_(__VA_ARGS__, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, \
                             34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,  \
                             17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define KOVA_COMPILED_VARIANT_NTH_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, \
                                   _15, _16, _17, _18, _19, _20, _21, _22, _23, _24, _25, _26,  \
                                   _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38,  \
                                   _39, _40, _41, _42, _43, _44, _45, _46, _47, _48, n, ...)    \
  n
#define KOVA_COMPILED_VARIANT_CAT_(a, b) KOVA_COMPILED_VARIANT_CAT2_(a, b)
#define KOVA_COMPILED_VARIANT_CAT2_(a, b) a##b
#define KOVA_COMPILED_VARIANT_EACH_(Name, ...)                          \
  KOVA_COMPILED_VARIANT_CAT_(KOVA_COMPILED_VARIANT_EACH_,               \
                             KOVA_COMPILED_VARIANT_COUNT_(__VA_ARGS__)) \
  (Name, KOVA_COMPILED_VARIANT_COUNT_(__VA_ARGS__), __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_1(Name, n, A) KOVA_COMPILED_VARIANT_FROM_(Name, n - 1, A)
#define KOVA_COMPILED_VARIANT_EACH_2(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 2, A) KOVA_COMPILED_VARIANT_EACH_1(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_3(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 3, A) KOVA_COMPILED_VARIANT_EACH_2(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_4(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 4, A) KOVA_COMPILED_VARIANT_EACH_3(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_5(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 5, A) KOVA_COMPILED_VARIANT_EACH_4(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_6(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 6, A) KOVA_COMPILED_VARIANT_EACH_5(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_7(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 7, A) KOVA_COMPILED_VARIANT_EACH_6(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_8(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 8, A) KOVA_COMPILED_VARIANT_EACH_7(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_9(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 9, A) KOVA_COMPILED_VARIANT_EACH_8(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_10(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 10, A) KOVA_COMPILED_VARIANT_EACH_9(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_11(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 11, A) KOVA_COMPILED_VARIANT_EACH_10(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_12(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 12, A) KOVA_COMPILED_VARIANT_EACH_11(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_13(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 13, A) KOVA_COMPILED_VARIANT_EACH_12(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_14(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 14, A) KOVA_COMPILED_VARIANT_EACH_13(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_15(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 15, A) KOVA_COMPILED_VARIANT_EACH_14(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_16(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 16, A) KOVA_COMPILED_VARIANT_EACH_15(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_17(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 17, A) KOVA_COMPILED_VARIANT_EACH_16(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_18(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 18, A) KOVA_COMPILED_VARIANT_EACH_17(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_19(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 19, A) KOVA_COMPILED_VARIANT_EACH_18(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_20(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 20, A) KOVA_COMPILED_VARIANT_EACH_19(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_21(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 21, A) KOVA_COMPILED_VARIANT_EACH_20(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_22(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 22, A) KOVA_COMPILED_VARIANT_EACH_21(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_23(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 23, A) KOVA_COMPILED_VARIANT_EACH_22(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_24(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 24, A) KOVA_COMPILED_VARIANT_EACH_23(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_25(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 25, A) KOVA_COMPILED_VARIANT_EACH_24(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_26(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 26, A) KOVA_COMPILED_VARIANT_EACH_25(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_27(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 27, A) KOVA_COMPILED_VARIANT_EACH_26(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_28(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 28, A) KOVA_COMPILED_VARIANT_EACH_27(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_29(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 29, A) KOVA_COMPILED_VARIANT_EACH_28(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_30(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 30, A) KOVA_COMPILED_VARIANT_EACH_29(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_31(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 31, A) KOVA_COMPILED_VARIANT_EACH_30(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_32(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 32, A) KOVA_COMPILED_VARIANT_EACH_31(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_33(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 33, A) KOVA_COMPILED_VARIANT_EACH_32(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_34(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 34, A) KOVA_COMPILED_VARIANT_EACH_33(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_35(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 35, A) KOVA_COMPILED_VARIANT_EACH_34(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_36(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 36, A) KOVA_COMPILED_VARIANT_EACH_35(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_37(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 37, A) KOVA_COMPILED_VARIANT_EACH_36(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_38(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 38, A) KOVA_COMPILED_VARIANT_EACH_37(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_39(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 39, A) KOVA_COMPILED_VARIANT_EACH_38(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_40(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 40, A) KOVA_COMPILED_VARIANT_EACH_39(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_41(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 41, A) KOVA_COMPILED_VARIANT_EACH_40(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_42(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 42, A) KOVA_COMPILED_VARIANT_EACH_41(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_43(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 43, A) KOVA_COMPILED_VARIANT_EACH_42(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_44(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 44, A) KOVA_COMPILED_VARIANT_EACH_43(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_45(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 45, A) KOVA_COMPILED_VARIANT_EACH_44(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_46(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 46, A) KOVA_COMPILED_VARIANT_EACH_45(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_47(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 47, A) KOVA_COMPILED_VARIANT_EACH_46(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_48(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 48, A) KOVA_COMPILED_VARIANT_EACH_47(Name, n, __VA_ARGS__)

#define KOVA_COMPILED_VARIANT(Name, ...)                                                         \
  struct Name : std::variant<__VA_ARGS__> {                                                      \
    using kova_compiled_variant_tag = void;                                                      \
    Name() = default;                                                                            \
    template <class T, class... Args>                                                            \
    explicit Name(std::in_place_type_t<T> type, Args&&... args)                                  \
        : variant(type, std::forward<Args>(args)...) {}                                          \
    template <class T, class U, class... Args>                                                   \
    explicit Name(std::in_place_type_t<T> type, std::initializer_list<U> list, Args&&... args)   \
        : variant(type, list, std::forward<Args>(args)...) {}                                    \
    template <std::size_t I, class... Args>                                                      \
    explicit Name(std::in_place_index_t<I> index, Args&&... args)                                \
        : variant(index, std::forward<Args>(args)...) {}                                         \
    template <std::size_t I, class U, class... Args>                                             \
    explicit Name(std::in_place_index_t<I> index, std::initializer_list<U> list, Args&&... args) \
        : variant(index, list, std::forward<Args>(args)...) {}                                   \
    KOVA_COMPILED_VARIANT_EACH_(Name, __VA_ARGS__)                                               \
    Name(const Name&);                                                                           \
    Name(Name&&) noexcept;                                                                       \
    Name& operator=(const Name&);                                                                \
    Name& operator=(Name&&) noexcept;                                                            \
    ~Name();                                                                                     \
    [[nodiscard]] bool operator==(const Name&) const;                                            \
                                                                                                 \
   private:                                                                                      \
    explicit Name(::kova::base::compiled_variant::Source source);                                \
  }

#define KOVA_COMPILED_VARIANT_MEMBERS(Name)                                               \
  Name::Name(const Name&) = default;                                                      \
  Name::Name(Name&&) noexcept = default;                                                  \
  Name& Name::operator=(const Name& other) {                                              \
    if (this != &other) ::kova::base::compiled_variant::replace(*this, Name(other));      \
    return *this;                                                                         \
  }                                                                                       \
  Name& Name::operator=(Name&& other) noexcept {                                          \
    if (this != &other) ::kova::base::compiled_variant::replace(*this, std::move(other)); \
    return *this;                                                                         \
  }                                                                                       \
  Name::~Name() = default;                                                                \
  bool Name::operator==(const Name& other) const {                                        \
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);      \
  }                                                                                       \
  Name::Name(::kova::base::compiled_variant::Source source)                               \
      : variant(::kova::base::compiled_variant::start<variant>(                           \
            source, std::make_index_sequence<std::variant_size_v<variant>>{})) {          \
    ::kova::base::compiled_variant::finish(                                               \
        static_cast<variant&>(*this), source,                                             \
        std::make_index_sequence<std::variant_size_v<variant>>{});                        \
  }

#define KOVA_COMPILED_VARIANT_MEMBERS_IN(Scope, Name)                                     \
  Scope::Name::Name(const Name&) = default;                                               \
  Scope::Name::Name(Name&&) noexcept = default;                                           \
  Scope::Name& Scope::Name::operator=(const Name& other) {                                \
    if (this != &other) ::kova::base::compiled_variant::replace(*this, Name(other));      \
    return *this;                                                                         \
  }                                                                                       \
  Scope::Name& Scope::Name::operator=(Name&& other) noexcept {                            \
    if (this != &other) ::kova::base::compiled_variant::replace(*this, std::move(other)); \
    return *this;                                                                         \
  }                                                                                       \
  Scope::Name::~Name() = default;                                                         \
  bool Scope::Name::operator==(const Name& other) const {                                 \
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);      \
  }                                                                                       \
  Scope::Name::Name(::kova::base::compiled_variant::Source source)                        \
      : variant(::kova::base::compiled_variant::start<variant>(                           \
            source, std::make_index_sequence<std::variant_size_v<variant>>{})) {          \
    ::kova::base::compiled_variant::finish(                                               \
        static_cast<variant&>(*this), source,                                             \
        std::make_index_sequence<std::variant_size_v<variant>>{});                        \
  }
