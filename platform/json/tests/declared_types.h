// Small declared types that the engine's rule tests read and write.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kova/json/api.h"

namespace kova::json::test_types {

enum class Color : std::uint8_t { Red, Green, Blue };

enum class TitleError : std::uint8_t { Empty };
std::string_view validation_code(TitleError error) noexcept;

// A validated text without a default value.
class Title {
 public:
  static std::expected<Title, TitleError> try_new(std::string text);
  [[nodiscard]] const std::string& str() const noexcept { return text_; }
  friend bool operator==(const Title&, const Title&) = default;

 private:
  explicit Title(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Closed; "color" is defaulted in the middle of the array form.
struct Note {
  Title title;
  std::uint16_t level = 0;
  std::optional<std::uint64_t> due;
  Color color = Color::Green;
  std::uint32_t count = 0;
  std::vector<std::string> tags;
  bool pinned = false;
  friend bool operator==(const Note&, const Note&) = default;
};

// Open: keys it does not declare are skipped.
struct Meta {
  std::string name;
  std::optional<std::string> owner;
  friend bool operator==(const Meta&, const Meta&) = default;
};

struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
};
struct Circle {
  std::uint32_t radius = 0;
  friend bool operator==(const Circle&, const Circle&) = default;
};
struct Rect {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::optional<std::string> label;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Internally tagged: unit, newtype, struct (alias "box"), write-only unit.
struct Figure {
  std::variant<Nothing, Circle, Rect, Nothing> v;
  friend bool operator==(const Figure&, const Figure&) = default;
};

struct Move {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Move&, const Move&) = default;
};

// Adjacently tagged ("kind"/"payload").
struct Action {
  std::variant<Nothing, Circle, Move> v;
  friend bool operator==(const Action&, const Action&) = default;
};

// Adjacently tagged with other names ("status"/"id").
struct Status {
  std::variant<Nothing, std::uint64_t> v;
  friend bool operator==(const Status&, const Status&) = default;
};

// Externally tagged.
struct Command {
  std::variant<Nothing, std::string, Move> v;
  friend bool operator==(const Command&, const Command&) = default;
};

struct Point {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
// The older shape of a point: {"pos": [x, y]}, y never negative.
struct LegacyPoint {
  std::array<std::int64_t, 2> pos{};
  friend bool operator==(const LegacyPoint&, const LegacyPoint&) = default;
};

// Two accepted shapes, a bounded list and a fixed array.
struct Plot {
  Point at;
  std::vector<std::uint8_t> marks;
  std::array<bool, 2> flags{};
  friend bool operator==(const Plot&, const Plot&) = default;
};

// Holds an internally tagged enum read from text, to show where its errors
// are placed.
struct Holder {
  Figure shape;
  Color color = Color::Red;
  friend bool operator==(const Holder&, const Holder&) = default;
};

// Tagged by name and in object form only: internally (Tidy) and adjacently
// ("kind"/"value", Boxed); Swatch takes its color by bare name only.
struct Tidy {
  std::variant<Nothing, Circle> v;
  friend bool operator==(const Tidy&, const Tidy&) = default;
};
struct Boxed {
  std::variant<Nothing, Circle> v;
  friend bool operator==(const Boxed&, const Boxed&) = default;
};
struct Swatch {
  Color color = Color::Red;
  Boxed box;
  friend bool operator==(const Swatch&, const Swatch&) = default;
};

// Its keys and its array length are checked before any value.
struct Pair {
  std::string a;
  std::uint32_t b = 0;
  bool c = false;
  friend bool operator==(const Pair&, const Pair&) = default;
};

// Two fields under one key: the key always names the first.
struct Twin {
  std::int64_t first = 0;
  std::int64_t second = 0;
  friend bool operator==(const Twin&, const Twin&) = default;
};

// Its point is read by a codec that reads the value's tree with from_value
// and refuses with that read's whole error text.
struct Relay {
  Point at;
  friend bool operator==(const Relay&, const Relay&) = default;
};

// Externally tagged, with a record that holds a checked list as payload.
struct Sketch {
  std::variant<Nothing, Plot> v;
  friend bool operator==(const Sketch&, const Sketch&) = default;
};

// Lists of variants and an internally tagged enum, one level further in.
struct Board {
  std::vector<Sketch> sketches;
  std::optional<Figure> frame;
  friend bool operator==(const Board&, const Board&) = default;
};

}  // namespace kova::json::test_types

// Their engines are instantiated once, beside their declarations in
// declared_types.cpp; a test that includes the declaration engine itself
// links to those.
KOVA_JSON_EXTERN(kova::json::test_types::Color);
KOVA_JSON_EXTERN(kova::json::test_types::Note);
KOVA_JSON_EXTERN(kova::json::test_types::Meta);
KOVA_JSON_EXTERN(kova::json::test_types::Circle);
KOVA_JSON_EXTERN(kova::json::test_types::Figure);
KOVA_JSON_EXTERN(kova::json::test_types::Action);
KOVA_JSON_EXTERN(kova::json::test_types::Status);
KOVA_JSON_EXTERN(kova::json::test_types::Command);
KOVA_JSON_EXTERN(kova::json::test_types::Point);
KOVA_JSON_EXTERN(kova::json::test_types::LegacyPoint);
KOVA_JSON_EXTERN(kova::json::test_types::Plot);
KOVA_JSON_EXTERN(kova::json::test_types::Holder);
KOVA_JSON_EXTERN(kova::json::test_types::Sketch);
KOVA_JSON_EXTERN(kova::json::test_types::Board);
KOVA_JSON_EXTERN(kova::json::test_types::Twin);
KOVA_JSON_EXTERN(kova::json::test_types::Pair);
KOVA_JSON_EXTERN(kova::json::test_types::Tidy);
KOVA_JSON_EXTERN(kova::json::test_types::Boxed);
KOVA_JSON_EXTERN(kova::json::test_types::Swatch);
KOVA_JSON_EXTERN(kova::json::test_types::Relay);
