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
// Copies, moves, assignments between variants and equality behave as
// std::variant's: an assignment over the same alternative is that
// alternative's own assignment; over another one the alternative is built
// in place of the old one, and one whose copy may throw is copied before
// the target is touched, so that a throwing copy leaves the target as it
// was and the source intact. A valueless variant (an emplace whose
// construction threw left it without a value) copies and moves to a
// valueless variant, leaves the target of an assignment valueless, and
// equals only another valueless variant.
//
// The type derives from std::variant, so std::visit, std::get, std::get_if,
// std::holds_alternative, index() and emplace work on it as on the variant
// itself, and std::variant_size and std::variant_alternative take it as the
// variant. Each alternative must be equality comparable and appear once.
// Up to 64 alternatives.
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

// One place_one for each alternative, indexed by the source's index.
template <class V, std::size_t... I>
inline constexpr void (*const kPlace[])(V&, Source) = {&place_one<V, I>...};

template <class V, std::size_t I>
V make_one(Source source) {
  using A = std::variant_alternative_t<I, V>;
  A& alternative = *static_cast<A*>(source.object);
  if (source.move) return V(std::in_place_index<I>, std::move(alternative));
  return V(std::in_place_index<I>, std::as_const(alternative));
}

// The index of the first of `flags` that is set; their count when none is.
template <std::size_t N>
consteval std::size_t first_set(const bool (&flags)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (flags[i]) return i;
  }
  return N;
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
  return first_set(blank);
}

template <class V>
inline constexpr std::size_t kBlank =
    blank_index<V>(std::make_index_sequence<std::variant_size_v<V>>{});

// What the constructor's base is built from: the blank alternative's
// in-place tag, or a variant of the alternative itself when there is none.
// A base built from a variant returned by value is moved from it (GCC does
// not elide into a base), which costs std::variant's move constructor; the
// tag builds the base in place.
template <class V, std::size_t... I>
auto start(Source source, std::index_sequence<I...> /*indices*/) {
  if constexpr (kBlank<V> < sizeof...(I)) {
    return std::in_place_index_t<kBlank<V>>{};
  } else {
    static constexpr V (*const kMake[])(Source) = {&make_one<V, I>...};
    return kMake[source.index](source);
  }
}

template <class V>
void make_valueless(V& target) noexcept;

// Puts the alternative in place of the blank one, or leaves no value for a
// valueless source.
template <class V, std::size_t... I>
void finish(V& target, Source source, std::index_sequence<I...> /*indices*/) {
  if constexpr (kBlank<V> < sizeof...(I)) {
    if (source.index == std::variant_npos) {
      make_valueless(target);
      return;
    }
    kPlace<V, I...>[source.index](target, source);
  }
}

// Copying, moving, assigning and comparing run through tables of one plain
// function per alternative, indexed by the variant's index, instead of
// std::variant's own members: at -O0 those build each alternative through
// one constructor of each of the union's layers before it (a chain as long
// as the index, for each alternative, once to copy and once to move) and
// visit through tables of their own, so that they were most of the code of
// a file defining the members of a wide variant. A copy or a move is built
// as a variant is built from an alternative (above); an assignment over the
// same alternative is that alternative's own assignment, and over another
// one emplaces it the way a build does (an alternative whose copy may throw
// is copied first, so that a throwing copy leaves the target as it was);
// equality compares indices, then the alternatives at that index. The
// destructor stays std::variant's: emplace destroys the old alternative
// through the same visit, so a table would add code rather than save it.
//
// The tables make the copy of a valueless variant valueless as std::variant
// itself would leave it, by emplacing an alternative whose construction
// throws (the exception stays inside). A variant that could become
// valueless but has no blank alternative to start a copy from, or no
// alternative such an emplace empties, keeps std::variant's copies, moves
// and assignments.

// The address of the alternative I, which the variant holds. std::get on a
// variable variant is the access emplace already instantiates (it returns
// what it built through it); a const access would be a second chain of its
// own.
template <class V, std::size_t I>
void* address_of(const V& variant) noexcept {
  return __builtin_addressof(std::get<I>(const_cast<V&>(variant)));
}

template <class V, std::size_t... I>
Source source_of(const V& variant, bool move, std::index_sequence<I...> /*indices*/) noexcept {
  static constexpr void* (*const kAddress[])(const V&) noexcept = {&address_of<V, I>...};
  const std::size_t index = variant.index();
  if (index == std::variant_npos) return Source{index, nullptr, move};
  return Source{index, kAddress[index](variant), move};
}

// Thrown by Unbuildable's conversion and caught where it is used.
struct Unbuilt {};

// Converts to A by throwing, so that emplacing A from it leaves the variant
// without a value.
template <class A>
struct Unbuildable {
  [[noreturn]] operator A() const { throw Unbuilt{}; }
};

template <class V, std::size_t... I>
consteval bool moves_all(std::index_sequence<I...> /*indices*/) {
  return ((std::is_move_constructible_v<std::variant_alternative_t<I, V>> && ...) &&
          (std::is_move_assignable_v<std::variant_alternative_t<I, V>> && ...));
}

// Whether libstdc++ emplaces the alternative A through a temporary variant
// moved in, which keeps the variant's value when the construction throws.
template <class V, class A>
inline constexpr bool kKeepsValue =
    moves_all<V>(std::make_index_sequence<std::variant_size_v<V>>{}) &&
    std::__detail::__variant::_Never_valueless_alt<A>::value;

// Whether the variant can never be valueless: then libstdc++ keeps a value
// through every emplace.
template <class V, std::size_t... I>
consteval bool never_valueless(std::index_sequence<I...> /*indices*/) {
  return (kKeepsValue<V, std::variant_alternative_t<I, V>> && ...);
}

// The first alternative whose emplace from an Unbuildable empties the
// variant; the count of alternatives when there is none.
template <class V, std::size_t... I>
consteval std::size_t emptying_index(std::index_sequence<I...> /*indices*/) {
  constexpr bool empties[] = {
      (!std::is_scalar_v<std::variant_alternative_t<I, V>> &&
       !kKeepsValue<V, std::variant_alternative_t<I, V>> &&
       std::is_constructible_v<std::variant_alternative_t<I, V>,
                               Unbuildable<std::variant_alternative_t<I, V>>>)...};
  return first_set(empties);
}

template <class V>
inline constexpr std::size_t kEmptying =
    emptying_index<V>(std::make_index_sequence<std::variant_size_v<V>>{});

template <class V>
inline constexpr bool kNeverValueless =
    never_valueless<V>(std::make_index_sequence<std::variant_size_v<V>>{});

// Whether the tables copy, move and assign the variant.
template <class V>
inline constexpr bool kTabled = kNeverValueless<V> || (kBlank<V> < std::variant_size_v<V> &&
                                                       kEmptying<V> < std::variant_size_v<V>);

template <class V>
void make_valueless(V& target) noexcept {
  if constexpr (kEmptying<V> < std::variant_size_v<V>) {
    using A = std::variant_alternative_t<kEmptying<V>, V>;
    try {
      target.template emplace<kEmptying<V>>(Unbuildable<A>{});
    } catch (const Unbuilt&) {
      // The variant is valueless now.
    }
  }
}

// The base of a copy or a move: std::variant's own copy or move where the
// tables do not serve.
template <class V>
decltype(auto) start_copy(const V& other) {
  if constexpr (kTabled<V>) {
    constexpr auto kIndices = std::make_index_sequence<std::variant_size_v<V>>{};
    return start<V>(source_of(other, false, kIndices), kIndices);
  } else {
    return static_cast<const V&>(other);
  }
}

template <class V>
decltype(auto) start_move(V& other) noexcept {
  if constexpr (kTabled<V>) {
    constexpr auto kIndices = std::make_index_sequence<std::variant_size_v<V>>{};
    return start<V>(source_of(other, true, kIndices), kIndices);
  } else {
    return static_cast<V&&>(other);
  }
}

template <class V>
void finish_copy(V& target, const V& other, bool move) {
  if constexpr (kTabled<V>) {
    constexpr auto kIndices = std::make_index_sequence<std::variant_size_v<V>>{};
    finish(target, source_of(other, move, kIndices), kIndices);
  }
}

template <class V, std::size_t I>
void assign_one(V& target, Source source) {
  using A = std::variant_alternative_t<I, V>;
  A& alternative = *static_cast<A*>(source.object);
  A& held = std::get<I>(target);
  if (source.move) {
    held = std::move(alternative);
  } else {
    held = std::as_const(alternative);
  }
}

template <class V, std::size_t... I>
void assign_tabled(V& target, const V& other, bool move, std::index_sequence<I...> indices) {
  const Source source = source_of(other, move, indices);
  if (source.index == std::variant_npos) {
    if (!target.valueless_by_exception()) make_valueless(target);
  } else if (target.index() == source.index) {
    static constexpr void (*const kAssign[])(V&, Source) = {&assign_one<V, I>...};
    kAssign[source.index](target, source);
  } else {
    kPlace<V, I...>[source.index](target, source);
  }
}

template <class V>
void assign(V& target, const V& other) {
  if (__builtin_addressof(target) == __builtin_addressof(other)) return;
  if constexpr (kTabled<V>) {
    assign_tabled(target, other, false, std::make_index_sequence<std::variant_size_v<V>>{});
  } else {
    target = other;
  }
}

template <class V>
void assign(V& target, V&& other) noexcept {
  if (__builtin_addressof(target) == __builtin_addressof(other)) return;
  if constexpr (kTabled<V>) {
    assign_tabled(target, other, true, std::make_index_sequence<std::variant_size_v<V>>{});
  } else {
    target = std::move(other);
  }
}

template <class V, std::size_t I>
bool equal_one(const V& a, const V& b) {
  using A = std::variant_alternative_t<I, V>;
  return static_cast<bool>(*static_cast<const A*>(address_of<V, I>(a)) ==
                           *static_cast<const A*>(address_of<V, I>(b)));
}

template <class V, std::size_t... I>
bool equal(const V& a, const V& b, std::index_sequence<I...> /*indices*/) {
  static constexpr bool (*const kEqual[])(const V&, const V&) = {&equal_one<V, I>...};
  const std::size_t index = a.index();
  if (index != b.index()) return false;
  return index == std::variant_npos || kEqual[index](a, b);
}

template <class T>
inline constexpr bool kPlainVariant = false;
template <class... A>
inline constexpr bool kPlainVariant<std::variant<A...>> = true;

// The types KOVA_COMPILED_VARIANT declares, without cv-qualifiers (the
// library's own specializations strip those first). A std::variant itself
// is told apart before its members are looked up: that would instantiate
// it, which a variant of alternatives still incomplete does not allow.
template <class T>
concept Declared = !kPlainVariant<T> && std::is_same_v<T, std::remove_cv_t<T>> && requires {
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
  KOVA_COMPILED_VARIANT_NTH_(__VA_ARGS__, 64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, \
                             50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34,  \
                             33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,  \
                             16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define KOVA_COMPILED_VARIANT_NTH_(                                                                \
    _1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20,     \
    _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, \
    _40, _41, _42, _43, _44, _45, _46, _47, _48, _49, _50, _51, _52, _53, _54, _55, _56, _57, _58, \
    _59, _60, _61, _62, _63, _64, n, ...)                                                          \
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
#define KOVA_COMPILED_VARIANT_EACH_49(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 49, A) KOVA_COMPILED_VARIANT_EACH_48(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_50(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 50, A) KOVA_COMPILED_VARIANT_EACH_49(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_51(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 51, A) KOVA_COMPILED_VARIANT_EACH_50(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_52(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 52, A) KOVA_COMPILED_VARIANT_EACH_51(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_53(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 53, A) KOVA_COMPILED_VARIANT_EACH_52(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_54(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 54, A) KOVA_COMPILED_VARIANT_EACH_53(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_55(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 55, A) KOVA_COMPILED_VARIANT_EACH_54(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_56(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 56, A) KOVA_COMPILED_VARIANT_EACH_55(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_57(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 57, A) KOVA_COMPILED_VARIANT_EACH_56(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_58(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 58, A) KOVA_COMPILED_VARIANT_EACH_57(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_59(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 59, A) KOVA_COMPILED_VARIANT_EACH_58(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_60(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 60, A) KOVA_COMPILED_VARIANT_EACH_59(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_61(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 61, A) KOVA_COMPILED_VARIANT_EACH_60(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_62(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 62, A) KOVA_COMPILED_VARIANT_EACH_61(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_63(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 63, A) KOVA_COMPILED_VARIANT_EACH_62(Name, n, __VA_ARGS__)
#define KOVA_COMPILED_VARIANT_EACH_64(Name, n, A, ...) \
  KOVA_COMPILED_VARIANT_FROM_(Name, n - 64, A) KOVA_COMPILED_VARIANT_EACH_63(Name, n, __VA_ARGS__)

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

// The members of the variant Type, named Name within its scope.
#define KOVA_COMPILED_VARIANT_DEFINE_(Type, Name)                                \
  Type::Name(const Name& other)                                                  \
      : variant(::kova::base::compiled_variant::start_copy<variant>(other)) {    \
    ::kova::base::compiled_variant::finish_copy<variant>(*this, other, false);   \
  }                                                                              \
  Type::Name(Name&& other) noexcept                                              \
      : variant(::kova::base::compiled_variant::start_move<variant>(other)) {    \
    ::kova::base::compiled_variant::finish_copy<variant>(*this, other, true);    \
  }                                                                              \
  Type& Type::operator=(const Name& other) {                                     \
    ::kova::base::compiled_variant::assign<variant>(*this, other);               \
    return *this;                                                                \
  }                                                                              \
  Type& Type::operator=(Name&& other) noexcept {                                 \
    ::kova::base::compiled_variant::assign<variant>(*this, std::move(other));    \
    return *this;                                                                \
  }                                                                              \
  Type::~Name() = default;                                                       \
  bool Type::operator==(const Name& other) const {                               \
    return ::kova::base::compiled_variant::equal<variant>(                       \
        *this, other, std::make_index_sequence<std::variant_size_v<variant>>{}); \
  }                                                                              \
  Type::Name(::kova::base::compiled_variant::Source source)                      \
      : variant(::kova::base::compiled_variant::start<variant>(                  \
            source, std::make_index_sequence<std::variant_size_v<variant>>{})) { \
    ::kova::base::compiled_variant::finish(                                      \
        static_cast<variant&>(*this), source,                                    \
        std::make_index_sequence<std::variant_size_v<variant>>{});               \
  }

#define KOVA_COMPILED_VARIANT_MEMBERS(Name) KOVA_COMPILED_VARIANT_DEFINE_(Name, Name)

#define KOVA_COMPILED_VARIANT_MEMBERS_IN(Scope, Name) \
  KOVA_COMPILED_VARIANT_DEFINE_(Scope::Name, Name)
