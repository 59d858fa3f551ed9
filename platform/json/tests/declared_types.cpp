// The declarations of the test types, instantiated here once.
#include "declared_types.h"

#include "kova/json/declare.h"

namespace kova::json::test_types {

// TitleError has Empty as its one enumerator, so the argument is ignored and the text is fixed. A
// second enumerator would need a branch here, or it would report "test.title.empty" too.
std::string_view validation_code(TitleError /*error*/) noexcept {
  return "test.title.empty";
}

// The converting constructor is private, so this is how outside code turns text into a Title, and
// it keeps the rule that a Title made from text is not empty. Only emptiness is tested: "" yields
// TitleError::Empty, while " " passes.
std::expected<Title, TitleError> Title::try_new(std::string text) {
  if (text.empty()) return std::unexpected(TitleError::Empty);
  return Title(std::move(text));
}

namespace {

// Describe<Note> takes the address of this function as the default for color. It repeats the
// initializer in Note; a value-initialized Color would be Red, the enumerator with value 0.
Color default_color() {
  return Color::Green;
}

// Plot hands this to TwoShapes to turn the older shape into a Point. pos {4, 7} becomes x 4, y 7,
// and pos {4, -1} is refused with "test.point.negative". Only y is checked, so {-4, 1} passes, and
// Describe<Point> carries no such rule.
struct LegacyPointConvert {
  static std::expected<Point, std::string> from_legacy(LegacyPoint&& legacy) {
    if (legacy.pos[1] < 0) return std::unexpected(std::string("test.point.negative"));
    return Point{legacy.pos[0], legacy.pos[1]};
  }
};

// Compile-time policy for the BoundedList on Plot's marks, made only of static members. The two
// checks split the work: check_element compares one mark with the marks given as before,
// check_list judges a list as a whole.
struct MarkRules {
  static constexpr std::size_t limit = 3;
  static constexpr std::string_view expected = "a bounded list of marks";
  static constexpr bool refuse_by_size = true;
  static Error too_many() { return Error::custom("test.marks.too_many"); }
  static std::optional<Error> check_element(const std::vector<std::uint8_t>& before,
                                            std::uint8_t mark) {
    // A linear scan is enough for a limit of 3. With before {1, 2}, mark 2 is a duplicate and mark
    // 3 gives nullopt, meaning no objection.
    for (const std::uint8_t seen : before) {
      if (seen == mark) return Error::custom("test.marks.duplicate");
    }
    return std::nullopt;
  }
  // An empty list is an error here, although Plot's marks member itself starts out empty and its
  // field is declared with dflt and skip_if_empty.
  static std::optional<Error> check_list(const std::vector<std::uint8_t>& marks) {
    if (marks.empty()) return Error::custom("test.marks.empty");
    return std::nullopt;
  }
};

// A point read on its own from the value's tree: the inner read's error,
// which has no position, becomes the refusal's text.
struct PointByValue {
  // The value is taken from the source as a whole tree before Point is read from it, so a failure
  // surfaces as an expected and not inside the outer read. An inner text "missing field `x`" is
  // raised as "relayed: missing field `x`". The final dereference relies on raise not returning,
  // since an expected that holds an error has no Point.
  static Point read(Source& source) {
    const JsonValue value = source.take_json_value();
    auto point = from_value<Point>(value);
    if (!point) raise(Error::custom("relayed: " + point.error().text()));
    return *point;
  }
  // Writing goes through Point's normal encoding; only reading takes the detour.
  static void write(JsonWriter& writer, const Point& point) { encode<Point>(writer, point); }
};

}  // namespace
}  // namespace kova::json::test_types

namespace kova::json {

using namespace test_types;  // NOLINT(google-build-using-namespace): declarations only

// Title's text is private, so it gets no field list; the codec is given the raw type and the str
// accessor instead.
template <>
struct Codec<Title> : Validated<Title, std::string, &Title::str> {};

// Position alone ties a name to its enumerator: Red 0 is "red", Green 1 is "green", Blue 2 is
// "blue". Insert or reorder in both places together.
template <>
struct Describe<Color> {
  static constexpr std::string_view name = "Color";
  static constexpr auto names = std::to_array<std::string_view>({"red", "green", "blue"});
};

// The fields follow the member order of Note. color sits before the required count, so an optional
// position comes ahead of a required one.
template <>
struct Describe<Note> {
  static constexpr std::string_view name = "Note";
  static constexpr auto fields = json::fields(
      req<&Note::title>("title"), req<&Note::level>("level"), opt<&Note::due>("due"),
      dflt_to<&Note::color, &default_color>("color"), req<&Note::count>("count"),
      dflt<&Note::tags>("tags", skip_if_empty), dflt<&Note::pinned>("pinned", skip_if_false));
};

template <>
struct Describe<Meta> {
  static constexpr std::string_view name = "Meta";
  static constexpr bool open = true;
  static constexpr auto fields =
      json::fields(req<&Meta::name>("name"), opt<&Meta::owner>("owner", skip_if_none));
};

template <>
struct Describe<Circle> {
  static constexpr std::string_view name = "Circle";
  static constexpr auto fields = json::fields(req<&Circle::radius>("radius"));
};

// The number on each variant is its index in Figure::v. Nothing appears at both 0 and 3, so the
// index, not the type, tells "none" from "old". The rect fields are listed inline because Rect has
// no Describe of its own, while circle relies on Describe<Circle>.
template <>
struct Describe<Figure> {
  static constexpr std::string_view name = "Figure";
  static constexpr Tagging tagging = internally_tagged("kind");
  static constexpr auto variants =
      json::variants<&Figure::v>(unit<0>("none", "None"), newtype<1>("circle", "Circle"),
                                 struct_variant<2>("rect", "Rect", req<&Rect::w>("w"),
                                                   req<&Rect::h>("h"), opt<&Rect::label>("label"))
                                     .alias("box"),
                                 unit<3>("old", "Old").write_only());
};

template <>
struct Describe<Action> {
  static constexpr std::string_view name = "Action";
  static constexpr Tagging tagging = adjacently_tagged("kind", "payload");
  static constexpr auto variants = json::variants<&Action::v>(
      unit<0>("stop", "Stop"), newtype<1>("draw", "Draw"),
      struct_variant<2>("move", "Move", req<&Move::x>("x"), req<&Move::y>("y")));
};

template <>
struct Describe<Status> {
  static constexpr std::string_view name = "Status";
  static constexpr Tagging tagging = adjacently_tagged("status", "id");
  static constexpr auto variants =
      json::variants<&Status::v>(unit<0>("pending", "Pending"), newtype<1>("done", "Done"));
};

// Uses the same Move payload as Action, with its fields listed again, but refuses the array form
// for "go".
template <>
struct Describe<Command> {
  static constexpr std::string_view name = "Command";
  static constexpr Tagging tagging = externally_tagged();
  static constexpr auto variants = json::variants<&Command::v>(
      unit<0>("halt", "Halt"), newtype<1>("say", "Say"),
      struct_variant<2>("go", "Go", req<&Move::x>("x"), req<&Move::y>("y")).no_array_form());
};

template <>
struct Describe<Point> {
  static constexpr std::string_view name = "Point";
  static constexpr auto fields = json::fields(req<&Point::x>("x"), req<&Point::y>("y"));
};

template <>
struct Describe<LegacyPoint> {
  static constexpr std::string_view name = "LegacyPoint";
  static constexpr auto fields = json::fields(req<&LegacyPoint::pos>("pos"));
};

// Both shapes end in the same member: {"x": 1, "y": 2} and {"pos": [1, 2]} each give Point{1, 2},
// so a Plot does not remember which one was read.
template <>
struct Describe<Plot> {
  static constexpr std::string_view name = "Plot";
  static constexpr auto fields =
      json::fields(req<&Plot::at, TwoShapes<Point, LegacyPoint, LegacyPointConvert>>("at"),
                   dflt<&Plot::marks, BoundedList<std::uint8_t, MarkRules>>("marks", skip_if_empty),
                   req<&Plot::flags>("flags"));
};

// color names no default function here, unlike in Note; its member initializer and a
// value-initialized Color are both Red.
template <>
struct Describe<Holder> {
  static constexpr std::string_view name = "Holder";
  static constexpr auto fields =
      json::fields(req<&Holder::shape>("shape"), dflt<&Holder::color>("color"));
};

template <>
struct Describe<Sketch> {
  static constexpr std::string_view name = "Sketch";
  static constexpr Tagging tagging = externally_tagged();
  static constexpr auto variants =
      json::variants<&Sketch::v>(unit<0>("blank", "Blank"), newtype<1>("plot", "Plot"));
};

template <>
struct Describe<Board> {
  static constexpr std::string_view name = "Board";
  static constexpr auto fields = json::fields(dflt<&Board::sketches>("sketches", skip_if_empty),
                                              opt<&Board::frame>("frame", skip_if_none));
};

// The tag key is left to the library, whereas Figure passes "kind" explicitly.
template <>
struct Describe<Tidy> {
  static constexpr std::string_view name = "Tidy";
  static constexpr Tagging tagging = internally_tagged().by_name().without_array_form();
  static constexpr auto variants =
      json::variants<&Tidy::v>(unit<0>("none", "None"), newtype<1>("circle", "Circle"));
};

template <>
struct Describe<Boxed> {
  static constexpr std::string_view name = "Boxed";
  static constexpr Tagging tagging =
      adjacently_tagged("kind", "value").by_name().without_array_form();
  static constexpr auto variants =
      json::variants<&Boxed::v>(unit<0>("none", "None"), newtype<1>("circle", "Circle"));
};

// EnumText applies to this field only; other Color fields keep the codec from Describe<Color>.
template <>
struct Describe<Swatch> {
  static constexpr std::string_view name = "Swatch";
  static constexpr auto fields =
      json::fields(req<&Swatch::color, EnumText<Color>>("color"), req<&Swatch::box>("box"));
};

template <>
struct Describe<Pair> {
  static constexpr std::string_view name = "Pair";
  static constexpr bool keys_first = true;
  static constexpr auto fields =
      json::fields(req<&Pair::a>("a"), req<&Pair::b>("b"), dflt<&Pair::c>("c"));
};

// As the key goes to first, second can't be filled from an object and has to be defaulted: {"n":
// 5} gives first 5 and second 0.
template <>
struct Describe<Twin> {
  static constexpr std::string_view name = "Twin";
  static constexpr auto fields = json::fields(req<&Twin::first>("n"), dflt<&Twin::second>("n"));
};

template <>
struct Describe<Relay> {
  static constexpr std::string_view name = "Relay";
  static constexpr auto fields = json::fields(req<&Relay::at, PointByValue>("at"));
};

}  // namespace kova::json

// These lines must stay below the specializations above: specializing a template after a use has
// already instantiated it is ill-formed, and Board alone reaches Sketch, Plot, Point, Figure and
// Circle. Each type here has a matching KOVA_JSON_EXTERN in the header, so add or remove both
// together. Title, Nothing, Rect and Move are on neither list, as they serve only as parts of
// other types.
KOVA_JSON_DECLARE(kova::json::test_types::Relay);
KOVA_JSON_DECLARE(kova::json::test_types::Twin);
KOVA_JSON_DECLARE(kova::json::test_types::Pair);
KOVA_JSON_DECLARE(kova::json::test_types::Tidy);
KOVA_JSON_DECLARE(kova::json::test_types::Boxed);
KOVA_JSON_DECLARE(kova::json::test_types::Swatch);
KOVA_JSON_DECLARE(kova::json::test_types::Color);
KOVA_JSON_DECLARE(kova::json::test_types::Note);
KOVA_JSON_DECLARE(kova::json::test_types::Meta);
KOVA_JSON_DECLARE(kova::json::test_types::Circle);
KOVA_JSON_DECLARE(kova::json::test_types::Figure);
KOVA_JSON_DECLARE(kova::json::test_types::Action);
KOVA_JSON_DECLARE(kova::json::test_types::Status);
KOVA_JSON_DECLARE(kova::json::test_types::Command);
KOVA_JSON_DECLARE(kova::json::test_types::Point);
KOVA_JSON_DECLARE(kova::json::test_types::LegacyPoint);
KOVA_JSON_DECLARE(kova::json::test_types::Plot);
KOVA_JSON_DECLARE(kova::json::test_types::Holder);
KOVA_JSON_DECLARE(kova::json::test_types::Sketch);
KOVA_JSON_DECLARE(kova::json::test_types::Board);
