/*
 * Holds the variants declared with KOVA_COMPILED_VARIANT to the behaviour of std::variant when
 * they are built, copied, moved, assigned, compared and left valueless. The alternatives do the
 * measuring: Probe counts how it was copied, moved and assigned, Fragile throws from its copies
 * while a flag is set, and Sinking makes an emplace fail halfway. The counters and the flag are
 * static, so they outlive a test: code that checks exact counts resets them first, and code that
 * sets the flag clears it right after the throwing step. The templates check_slot and
 * check_valueless run one sequence of steps over several variants.
 */
#include "kova/base/compiled_variant.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The variants are outside an anonymous namespace: their members are
// defined but only some of them are used here.
namespace kova::compiled_variant_test {

// Counts the copies and moves made of it, so that a test sees how an
// alternative reached the variant; assignments are counted apart as well.
struct Probe {
  // Static, so that copies made deep inside a variant count without access to the object there. A
  // count includes what the test's own setup did since the last reset().
  static inline int copies = 0;
  static inline int moves = 0;
  static inline int assigns = 0;
  std::string text;
  // With this the only way to start a Probe there is no default constructor, which is why a
  // variant made of Probe and Fragile has no blank alternative.
  explicit Probe(std::string t) : text(std::move(t)) {}
  Probe(const Probe& other) : text(other.text) { ++copies; }
  // Being noexcept, this lets an assignment make a copy aside first and then move it into the
  // target without a second chance to fail.
  Probe(Probe&& other) noexcept : text(std::move(other.text)) { ++moves; }
  // Counts as a copy and as an assignment, so copies 1 with assigns 1 means the held Probe was
  // assigned to, while copies 1 with assigns 0 means a new one was constructed.
  Probe& operator=(const Probe& other) {
    text = other.text;
    ++copies;
    ++assigns;
    return *this;
  }
  Probe& operator=(Probe&& other) noexcept {
    text = std::move(other.text);
    ++moves;
    ++assigns;
    return *this;
  }
  // Compares the text alone, since the counters are static and no part of an object.
  bool operator==(const Probe&) const = default;
  static void reset() { copies = moves = assigns = 0; }
};

// Converts to a text by throwing: emplacing a Probe from it leaves the
// variant valueless.
struct Sinking {
  // The throw comes while the argument of Probe's constructor is being made, when emplace has
  // already destroyed the old alternative.
  operator std::string() const { throw std::runtime_error("sinking"); }
};

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// The order fixes the indexes the tests rely on: monostate 0, Point 1, Probe 2, std::string 3, the
// vector 4. With monostate first, Shape{} is a blank variant of index 0.
KOVA_COMPILED_VARIANT(Shape, std::monostate, Point, Probe, std::string, std::vector<int>);
KOVA_COMPILED_VARIANT_MEMBERS(Shape)

// One alternative of many: the alternative N holds N.
template <int N>
struct Slot {
  // Carries its number as data too, so a test can tell a right index with wrong contents from a
  // right build.
  int value = N;
  bool operator==(const Slot&) const = default;
};

// Many alternatives.
KOVA_COMPILED_VARIANT(Wide, Slot<0>, Slot<1>, Slot<2>, Slot<3>, Slot<4>, Slot<5>, Slot<6>, Slot<7>,
                      Slot<8>, Slot<9>, Slot<10>, Slot<11>, Slot<12>, Slot<13>, Slot<14>, Slot<15>,
                      Slot<16>, Slot<17>, Slot<18>, Slot<19>, Slot<20>, Slot<21>, Slot<22>,
                      Slot<23>, Slot<24>, Slot<25>, Slot<26>, Slot<27>, Slot<28>, Slot<29>,
                      Slot<30>, Slot<31>, Slot<32>, Slot<33>, Slot<34>, Slot<35>, Slot<36>,
                      Slot<37>, Slot<38>, Slot<39>, Slot<40>, Slot<41>, Slot<42>, Slot<43>,
                      Slot<44>, Slot<45>, Slot<46>, Slot<47>);
KOVA_COMPILED_VARIANT_MEMBERS(Wide)

// As many alternatives as a compiled variant may have.
KOVA_COMPILED_VARIANT(Widest, Slot<0>, Slot<1>, Slot<2>, Slot<3>, Slot<4>, Slot<5>, Slot<6>,
                      Slot<7>, Slot<8>, Slot<9>, Slot<10>, Slot<11>, Slot<12>, Slot<13>, Slot<14>,
                      Slot<15>, Slot<16>, Slot<17>, Slot<18>, Slot<19>, Slot<20>, Slot<21>,
                      Slot<22>, Slot<23>, Slot<24>, Slot<25>, Slot<26>, Slot<27>, Slot<28>,
                      Slot<29>, Slot<30>, Slot<31>, Slot<32>, Slot<33>, Slot<34>, Slot<35>,
                      Slot<36>, Slot<37>, Slot<38>, Slot<39>, Slot<40>, Slot<41>, Slot<42>,
                      Slot<43>, Slot<44>, Slot<45>, Slot<46>, Slot<47>, Slot<48>, Slot<49>,
                      Slot<50>, Slot<51>, Slot<52>, Slot<53>, Slot<54>, Slot<55>, Slot<56>,
                      Slot<57>, Slot<58>, Slot<59>, Slot<60>, Slot<61>, Slot<62>, Slot<63>);
KOVA_COMPILED_VARIANT_MEMBERS(Widest)

// Its copies and copy assignments throw once armed.
struct Fragile {
  // Set only around the one step meant to throw. While it is set, copying a Guarded that holds a
  // Fragile fails, also in a test's own setup.
  static inline bool armed = false;
  int value = 0;
  explicit Fragile(int v) : value(v) {}
  Fragile(const Fragile& other) : value(other.value) {
    if (armed) throw std::runtime_error("copy");
  }
  // Moves never throw, even when armed, so a finished copy can still be put into a target.
  Fragile(Fragile&&) noexcept = default;
  Fragile& operator=(const Fragile& other) {
    // Throws before value is written, so a failed assignment leaves the old number in place.
    if (armed) throw std::runtime_error("assignment");
    value = other.value;
    return *this;
  }
  Fragile& operator=(Fragile&&) noexcept = default;
  bool operator==(const Fragile&) const = default;
};

KOVA_COMPILED_VARIANT(Guarded, std::string, Fragile);
KOVA_COMPILED_VARIANT_MEMBERS(Guarded)

struct Job {
  KOVA_COMPILED_VARIANT(Kind, Point, std::string);
  Kind v;
};
// A variant declared inside a class has its members defined out here, after the class is complete,
// with the class and the variant named separately.
KOVA_COMPILED_VARIANT_MEMBERS_IN(Job, Kind)

// No alternative is built without arguments.
KOVA_COMPILED_VARIANT(Solid, Probe, Fragile);
KOVA_COMPILED_VARIANT_MEMBERS(Solid)

// The first alternative is declared in the class with a default member
// initialiser, so the variant instantiated there takes it as not default
// constructible.
struct Task {
  struct Step {
    int n = 1;
    bool operator==(const Step&) const = default;
  };
  KOVA_COMPILED_VARIANT(Kind, Step, Probe, std::string);
  Kind v;
};
KOVA_COMPILED_VARIANT_MEMBERS_IN(Task, Kind)

}  // namespace kova::compiled_variant_test

namespace kova {
namespace {

using namespace compiled_variant_test;

Shape braced_point() {
  // Copy-list-initialisation of the return value compiles only while the converting constructor is
  // not explicit.
  return {Point{3, 4}};
}

// Builds and assigns the alternative I from an rvalue and from an lvalue,
// over another alternative in between.
template <class V, std::size_t I>
void check_slot() {
  constexpr std::size_t kCount = std::variant_size_v<V>;
  EXPECT_EQ(V(Slot<I>{}).index(), I);
  EXPECT_EQ(std::get<I>(V(Slot<I>{})).value, int{I});
  const Slot<I> slot;
  V w = slot;
  EXPECT_EQ(w.index(), I);
  // The modulo keeps the neighbour inside the list: for I = 47 of 48 it is Slot<0>. With more than
  // one alternative it differs from Slot<I>, so this assignment changes the index.
  w = Slot<(I + 1) % kCount>{};
  EXPECT_EQ(w.index(), (I + 1) % kCount);
  // Assigns from an lvalue while another alternative is held, the counterpart of the rvalue
  // assignment above.
  w = slot;
  EXPECT_EQ(std::get<I>(w).value, int{I});
  // Copies, moves and assignments between variants keep the index.
  const V copy = w;
  EXPECT_EQ(copy.index(), I);
  EXPECT_EQ(copy, w);
  V other = Slot<(I + 1) % kCount>{};
  EXPECT_NE(other, w);
  other = copy;
  EXPECT_EQ(other, w);
  V moved = std::move(other);
  EXPECT_EQ(std::get<I>(moved).value, int{I});
  moved = V(Slot<(I + 2) % kCount>{});
  EXPECT_EQ(moved.index(), (I + 2) % kCount);
}

TEST(CompiledVariant, EachAlternativeBuildsItsOwnIndex) {
  static_assert(std::variant_size_v<Wide::variant> == 48);
  static_assert(std::variant_size_v<Wide> == 48 && std::variant_size_v<const Wide> == 48);
  static_assert(std::is_same_v<std::variant_alternative_t<47, Wide>, Slot<47>>);
  // The const of the variant passes on to the alternative, as with std::variant.
  static_assert(std::is_same_v<std::variant_alternative_t<1, const Job::Kind>, const std::string>);
  // The fold over the comma runs check_slot for the indexes 0 to 47 in turn, each as its own
  // instantiation.
  []<std::size_t... I>(std::index_sequence<I...>) {
    (check_slot<Wide, I>(), ...);
  }
  (std::make_index_sequence<48>{});
}

// Declared only: a std::variant over it is named, never instantiated.
struct CompiledVariantLater;

TEST(CompiledVariant, LeavesAPlainVariantOfIncompleteAlternativesUninstantiated) {
  using Plain = std::variant<int, CompiledVariantLater>;
  // Both traits can be answered from the list of types alone. If naming them made the compiler
  // complete Plain, the incomplete alternative would stop the build here.
  static_assert(std::is_same_v<std::variant_alternative_t<1, Plain>, CompiledVariantLater>);
  static_assert(std::variant_size_v<Plain> == 2);
}

TEST(CompiledVariant, TheWidestDeclarationBuildsEachIndex) {
  static_assert(std::variant_size_v<Widest> == 64);
  static_assert(std::is_same_v<std::variant_alternative_t<63, Widest>, Slot<63>>);
  // Goes up to index 63, where the neighbours used by check_slot wrap around to 0 and 1.
  []<std::size_t... I>(std::index_sequence<I...>) {
    (check_slot<Widest, I>(), ...);
  }
  (std::make_index_sequence<64>{});
}

TEST(CompiledVariant, BuildsFromBracedAndNamedAlternatives) {
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Shape{}));
  EXPECT_EQ(std::get<Point>(braced_point()), (Point{3, 4}));
  const Shape from_braces{Point{1, 2}};
  EXPECT_EQ(std::get<Point>(from_braces), (Point{1, 2}));
  const Shape text = std::string("круг");
  EXPECT_EQ(*std::get_if<std::string>(&text), "круг");
  const Shape list = std::vector<int>{1, 2, 3};
  EXPECT_EQ(std::get<std::vector<int>>(list), (std::vector<int>{1, 2, 3}));
  const Job job{Job::Kind{std::string("x")}};
  EXPECT_EQ(std::get<std::string>(job.v), "x");
  // The generic lambda has to compile for both alternatives. Its result is true for either, so the
  // line checks that visiting works, not which alternative is held.
  EXPECT_EQ(std::visit([](const auto& a) { return sizeof(a) > 0; }, job.v), true);
}

TEST(CompiledVariant, CopiesFromLvaluesAndMovesFromRvalues) {
  Probe::reset();
  const Probe probe("кадр");
  const Shape copied = probe;
  EXPECT_EQ(std::get<Probe>(copied).text, "кадр");
  EXPECT_EQ(probe.text, "кадр");
  // The lvalue is copied once, straight into the variant or aside, but not twice.
  EXPECT_EQ(Probe::copies, 1);

  Probe::reset();
  Probe source("кадр");
  const Shape moved = std::move(source);
  EXPECT_EQ(std::get<Probe>(moved).text, "кадр");
  EXPECT_EQ(Probe::copies, 0);
  // Only a lower bound: how many moves a build from an rvalue takes is left open, as long as
  // nothing is copied.
  EXPECT_GE(Probe::moves, 1);
}

TEST(CompiledVariant, AssignsOverTheSameOrAnotherAlternative) {
  Shape s = Probe("один");
  // Reset after the target is built, so that the counts below belong to the assignments.
  Probe::reset();
  const Probe two("два");
  s = two;
  EXPECT_EQ(std::get<Probe>(s).text, "два");
  EXPECT_EQ(two.text, "два");
  EXPECT_EQ(Probe::copies, 1);
  s = Probe("три");
  EXPECT_EQ(std::get<Probe>(s).text, "три");
  // Still 1 from the assignment before, so the temporary was moved and not copied.
  EXPECT_EQ(Probe::copies, 1);

  s = Point{5, 6};
  EXPECT_EQ(std::get<Point>(s), (Point{5, 6}));
  const std::string text = "текст";
  s = text;
  EXPECT_EQ(std::get<std::string>(s), "текст");
  s = Probe("четыре");
  EXPECT_EQ(std::get<Probe>(s).text, "четыре");
  s = std::monostate{};
  EXPECT_EQ(s.index(), 0u);
}

TEST(CompiledVariant, AssignsOneVariantToAnother) {
  Shape target = Probe("старое");
  const Shape source = std::string("новое");
  target = source;
  EXPECT_EQ(std::get<std::string>(target), "новое");
  EXPECT_EQ(std::get<std::string>(source), "новое");

  Shape& same = target;
  target = same;
  EXPECT_EQ(std::get<std::string>(target), "новое");
  // A self-move has to keep the text, although std::string by itself promises no particular value
  // after being moved onto itself.
  target = std::move(same);
  EXPECT_EQ(std::get<std::string>(target), "новое");

  Shape taken = Probe("взято");
  target = std::move(taken);
  EXPECT_EQ(std::get<Probe>(target).text, "взято");
  // The alternative the target itself holds.
  target = std::get<Probe>(target);
  EXPECT_EQ(std::get<Probe>(target).text, "взято");
  // The source lives inside the target, so destroying the held value before reading the source
  // would lose the text.
  target = std::move(std::get<Probe>(target));
  EXPECT_EQ(std::get<Probe>(target).text, "взято");
}

// Over another alternative the copy throws before the target is touched;
// over the same one the alternative's own assignment throws.
TEST(CompiledVariant, AThrowingCopyLeavesTheTargetAsItWas) {
  const Guarded fragile = Fragile(7);
  // One target holds the other alternative and one holds a Fragile already, so both ways of
  // assigning meet the throw.
  for (Guarded target : {Guarded(std::string("прежнее")), Guarded(Fragile(1))}) {
    // Taken before arming, since copying the second target copies a Fragile.
    const Guarded before = target;
    Fragile::armed = true;
    EXPECT_THROW(target = fragile, std::runtime_error);
    Fragile::armed = false;
    // Equality covers index and value, so it also rules out a target left valueless.
    EXPECT_EQ(target, before);
    EXPECT_EQ(std::get<Fragile>(fragile).value, 7);
    // The same assignment succeeds once disarmed, which shows the failed one left the target
    // usable.
    target = fragile;
    EXPECT_EQ(target, fragile);
  }
  Fragile::armed = true;
  EXPECT_THROW(const Guarded copy(fragile), std::runtime_error);
  Fragile::armed = false;
  EXPECT_EQ(std::get<Fragile>(fragile).value, 7);
}

// Which members of the alternative an assignment between variants runs:
// its own assignment when both hold it, its constructors otherwise (a copy
// that may throw is made before the target is touched, then moved in).
TEST(CompiledVariant, AssignsTheSameAlternativeThroughItsOwnAssignment) {
  struct Case {
    const char* name;
    Shape target;
    bool move;
    int copies;
    int moves;
    int assigns;
  };
  // The numbers are copies, moves and assigns. Copying over a Probe runs its copy assignment once:
  // 1, 0, 1. Copying over a Point constructs a copy aside and moves it in: 1, 1, 0. Moving over a
  // text constructs in place: 0, 1, 0.
  Case cases[] = {
      {"copy over a probe", Shape(Probe("старое")), false, 1, 0, 1},
      {"move over a probe", Shape(Probe("старое")), true, 0, 1, 1},
      {"copy over a point", Shape(Point{1, 1}), false, 1, 1, 0},
      {"move over a text", Shape(std::string("старое")), true, 0, 1, 0},
      {"copy over nothing", Shape{}, false, 1, 1, 0},
  };
  for (Case& c : cases) {
    Shape source = Probe("новое");
    // Building the table and the source has moved and copied probes already, so counting starts
    // only here.
    Probe::reset();
    if (c.move) {
      c.target = std::move(source);
    } else {
      c.target = source;
      EXPECT_EQ(std::get<Probe>(source).text, "новое") << c.name;
    }
    EXPECT_EQ(std::get<Probe>(c.target).text, "новое") << c.name;
    EXPECT_EQ(Probe::copies, c.copies) << c.name;
    EXPECT_EQ(Probe::moves, c.moves) << c.name;
    EXPECT_EQ(Probe::assigns, c.assigns) << c.name;
  }
  // A copied variant copies the alternative once, a moved one moves it
  // once; neither assigns it.
  const Shape probe = Probe("копия");
  Probe::reset();
  Shape copy = probe;
  EXPECT_EQ(Probe::copies, 1);
  Probe::reset();
  Shape moved = std::move(copy);
  EXPECT_EQ(std::get<Probe>(moved).text, "копия");
  EXPECT_EQ(Probe::copies, 0);
  // Exact, unlike a build from a bare Probe: moving a whole variant moves its alternative once.
  EXPECT_EQ(Probe::moves, 1);
  EXPECT_EQ(Probe::assigns, 0);
}

// A variant left valueless by an emplace that threw. Shape starts its
// copies from a blank alternative, Solid has none and copies as
// std::variant does.
template <class V>
V valueless() {
  V v = Probe("до");
  // The word template is needed because the type of v depends on V.
  EXPECT_THROW(v.template emplace<Probe>(Sinking{}), std::runtime_error);
  EXPECT_TRUE(v.valueless_by_exception());
  // The returned object must stay valueless whether it is moved out or built in place.
  return v;
}

// Takes the valueless state through copies, moves, assignments and comparisons, in both directions
// against a variant with a value. V must accept a Probe, since valueless<V>() starts from one, and
// holding must not be valueless itself.
template <class V>
void check_valueless(const V& holding) {
  const V empty = valueless<V>();
  EXPECT_TRUE(V(empty).valueless_by_exception());
  EXPECT_TRUE(V(valueless<V>()).valueless_by_exception());
  // Two valueless variants compare equal, and one differs from a variant holding a value, as
  // std::variant defines it.
  EXPECT_EQ(empty, valueless<V>());
  EXPECT_NE(empty, holding);
  EXPECT_NE(holding, empty);

  V target = holding;
  target = empty;
  EXPECT_TRUE(target.valueless_by_exception());
  // Valueless onto valueless: there is neither an old value to destroy nor a new one to build.
  target = empty;
  EXPECT_TRUE(target.valueless_by_exception());
  // A valueless target has to accept a value again, here by copy and further down by move.
  target = holding;
  EXPECT_EQ(target, holding);
  target = valueless<V>();
  EXPECT_TRUE(target.valueless_by_exception());
  target = V(holding);
  EXPECT_EQ(target, holding);
  // As empty is valueless, this amounts to checking that holding still has its value after being
  // copied from.
  EXPECT_FALSE(empty.valueless_by_exception() && holding.valueless_by_exception());
}

TEST(CompiledVariant, CopiesMovesAndAssignsAValuelessVariantAsValueless) {
  check_valueless(Shape(Probe("после")));
  check_valueless(Shape(std::string("после")));
  check_valueless(Shape{});
  check_valueless(Solid(Probe("после")));
  check_valueless(Solid(Fragile(2)));
  // Starts from a Step, so the failing emplace has destroyed an alternative of another type than
  // the one it could not build.
  Task::Kind step = Task::Step{3};
  EXPECT_THROW(step.emplace<Probe>(Sinking{}), std::runtime_error);
  const Task::Kind copy = step;
  EXPECT_TRUE(copy.valueless_by_exception());
}

TEST(CompiledVariant, ABuildFromAThrowingCopyThrowsAndTheAlternativeStays) {
  const Fragile fragile(3);
  Fragile::armed = true;
  // The braces make a declaration the tested statement, so the throw comes from building a variant
  // out of a bare Fragile rather than from copying a variant.
  EXPECT_THROW(
      {
        const Guarded built = fragile;
        static_cast<void>(built);
      },
      std::runtime_error);
  Fragile::armed = false;
  const Guarded built = fragile;
  EXPECT_EQ(std::get<Fragile>(built).value, 3);
  EXPECT_EQ(fragile.value, 3);
}

TEST(CompiledVariant, BuildsWhenNoAlternativeOrNotTheFirstIsBlank) {
  Probe::reset();
  const Probe probe("ход");
  const Solid solid = probe;
  EXPECT_EQ(std::get<Probe>(solid).text, "ход");
  // Having no blank alternative to start from must not cost an extra copy.
  EXPECT_EQ(Probe::copies, 1);
  EXPECT_EQ(std::get<Fragile>(Solid(Fragile(4))).value, 4);
  const Task task{Task::Kind{Task::Step{5}}};
  EXPECT_EQ(std::get<Task::Step>(task.v).n, 5);
  EXPECT_EQ(std::get<Probe>(Task::Kind(probe)).text, "ход");
  const Task::Kind text = std::string("шаг");
  EXPECT_EQ(std::get<std::string>(text), "шаг");
}

TEST(CompiledVariant, ComparesIndexThenValue) {
  const Shape a = Point{1, 2};
  EXPECT_EQ(a, Shape(Point{1, 2}));
  EXPECT_NE(a, Shape(Point{2, 1}));
  EXPECT_NE(a, Shape{});
  // Both look empty, but the indexes are 3 and 0, and the index decides first.
  EXPECT_NE(Shape(std::string()), Shape{});
  EXPECT_EQ(Shape(std::vector<int>{7}), Shape(std::vector<int>{7}));
}

TEST(CompiledVariant, BuildsInPlace) {
  // The arguments after the tag go to the string's constructor, so 3 and 'a' give "aaa".
  const Shape by_type(std::in_place_type<std::string>, 3, 'a');
  EXPECT_EQ(std::get<std::string>(by_type), "aaa");
  const Shape by_index(std::in_place_index<1>, Point{8, 9});
  EXPECT_EQ(std::get<Point>(by_index), (Point{8, 9}));
  // A braced list has no type to deduce, so it needs a constructor that takes an initializer list.
  // It gives the elements 4 and 5, not four fives.
  const Shape list_by_type(std::in_place_type<std::vector<int>>, {4, 5});
  EXPECT_EQ(std::get<std::vector<int>>(list_by_type), (std::vector<int>{4, 5}));
  const Shape list_by_index(std::in_place_index<4>, {6});
  EXPECT_EQ(std::get<4>(list_by_index), (std::vector<int>{6}));
  // The tag alone must not turn into a Shape unasked, so the in-place constructor has to be
  // explicit.
  static_assert(!std::is_convertible_v<std::in_place_index_t<1>, Shape>);
}

}  // namespace
}  // namespace kova
