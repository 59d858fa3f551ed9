// The canonical note: a read from text under a CanonicalCheck says whether
// the text is what the writer makes of the value read. What it vouches for
// must hold; it may stay silent about a written text it cannot follow.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "declared_types.h"
#include "kova/json/api.h"
#include "kova/json/declare.h"
#include "kova/json/text_reader.h"

namespace kova::json::canonical_test {

// A text kept without its surrounding spaces: two texts, one value.
class Trimmed {
 public:
  static std::expected<Trimmed, std::string> try_new(std::string text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::unexpected(std::string("test.trimmed.empty"));
    return Trimmed(text.substr(first, text.find_last_not_of(' ') + 1 - first));
  }
  [[nodiscard]] const std::string& str() const noexcept { return text_; }

 private:
  explicit Trimmed(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct Card {
  Trimmed name;
};

// A count read from a number or from a text of digits, written as a number:
// a codec that does not say it keeps the note.
struct LenientCount {
  static std::uint64_t read(Source& source) {
    if (source.peek() == Shape::String) return std::stoull(std::string(source.take_text()));
    return read_unsigned(source, ~std::uint64_t{0}, "u64");
  }
  static void write(JsonWriter& writer, std::uint64_t value) { writer.u64(value); }
};

struct Counter {
  std::uint64_t n = 0;
};

// Externally tagged, with an alias the writer never writes.
struct Lever {
  std::variant<test_types::Nothing, test_types::Nothing> v;
};

}  // namespace kova::json::canonical_test

namespace kova::json {

template <>
struct Codec<canonical_test::Trimmed>
    : Validated<canonical_test::Trimmed, std::string, &canonical_test::Trimmed::str> {};

template <>
struct Describe<canonical_test::Card> {
  static constexpr std::string_view name = "Card";
  static constexpr auto fields = json::fields(req<&canonical_test::Card::name>("name"));
};

template <>
struct Describe<canonical_test::Counter> {
  static constexpr std::string_view name = "Counter";
  static constexpr auto fields =
      json::fields(req<&canonical_test::Counter::n, canonical_test::LenientCount>("n"));
};

template <>
struct Describe<canonical_test::Lever> {
  static constexpr std::string_view name = "Lever";
  static constexpr Tagging tagging = externally_tagged();
  static constexpr auto variants = json::variants<&canonical_test::Lever::v>(
      unit<0>("on", "On").alias("up"), unit<1>("off", "Off"));
};

}  // namespace kova::json

KOVA_JSON_DECLARE(kova::json::canonical_test::Card);
KOVA_JSON_DECLARE(kova::json::canonical_test::Counter);
KOVA_JSON_DECLARE(kova::json::canonical_test::Lever);

namespace kova::json::canonical_test {
namespace {

using namespace test_types;  // NOLINT(google-build-using-namespace)

// Reads `text` as T under a check: the check's answer, none when the read
// failed. A vouched-for text must be the one written of the value.
template <class T>
std::optional<bool> noted(std::string_view text) {
  const CanonicalCheck check;
  const auto value = from_text<T>(text);
  if (!value) return std::nullopt;
  if (check.canonical()) {
    EXPECT_EQ(to_json(*value), text) << "vouched for";
  }
  return check.canonical();
}

struct NoteCase {
  std::optional<bool> (*read)(std::string_view);
  std::string_view text;
  bool canonical;
};

TEST(CanonicalNote, VouchesForTheWrittenTextsOnly) {
  const NoteCase cases[] = {
      // Records: the fields the writer writes, in its order.
      {&noted<Note>, R"({"title":"a","level":1,"due":null,"color":"green","count":2})", true},
      {&noted<Note>,
       R"({"title":"Купить \"хлеб\"\n","level":65535,"due":7,"color":"red","count":0,)"
       R"("tags":["x","\u001f"],"pinned":true})",
       true},
      {&noted<Note>, R"({"level":1,"title":"a","due":null,"color":"green","count":2})", false},
      {&noted<Note>, R"({"title":"a","level":1,"color":"green","count":2})", false},
      {&noted<Note>, R"({"title":"a","level":1,"due":null,"count":2})", false},
      {&noted<Note>, R"({"title":"a","level":1,"due":null,"color":"green","count":2,"tags":[]})",
       false},
      {&noted<Note>,
       R"({"title":"a","level":1,"due":null,"color":"green","count":2,"pinned":false})", false},
      {&noted<Note>, R"(["a",1,null,"green",2])", false},
      {&noted<Note>, R"({"title":"a","level":1,"due":null,"color":{"green":null},"count":2})",
       false},
      {&noted<Meta>, R"({"name":"n"})", true},
      {&noted<Meta>, R"({"name":"n","owner":"o"})", true},
      {&noted<Meta>, R"({"name":"n","owner":null})", false},
      {&noted<Meta>, R"({"name":"n","other":1})", false},
      // Adjacently and externally tagged values, names and aliases.
      {&noted<Action>, R"({"kind":"stop"})", true},
      {&noted<Action>, R"({"kind":"draw","payload":{"radius":3}})", true},
      {&noted<Action>, R"({"kind":"move","payload":{"x":-1,"y":2}})", true},
      {&noted<Action>, R"({"kind":"stop","payload":null})", false},
      {&noted<Action>, R"({"payload":{"radius":3},"kind":"draw"})", false},
      {&noted<Action>, R"(["draw",{"radius":3}])", false},
      {&noted<Action>, R"({"kind":{"draw":null},"payload":{"radius":3}})", false},
      {&noted<Status>, R"({"status":"done","id":5})", true},
      {&noted<Command>, R"("halt")", true},
      {&noted<Command>, R"({"say":"hi"})", true},
      {&noted<Command>, R"({"go":{"x":1,"y":2}})", true},
      {&noted<Command>, R"({"halt":null})", false},
      {&noted<Swatch>, R"({"color":"red","box":{"kind":"circle","value":{"radius":1}}})", true},
      {&noted<Lever>, R"("on")", true},
      {&noted<Lever>, R"("up")", false},
      // Values read from copies held aside, and codecs that do not keep the
      // note, vouch for nothing.
      {&noted<Figure>, R"({"kind":"circle","radius":1})", false},
      {&noted<Figure>, R"({"kind":"box","w":1,"h":2,"label":null})", false},
      {&noted<Pair>, R"({"a":"x","b":1,"c":false})", false},
      {&noted<Plot>, R"({"at":{"x":1,"y":2},"marks":[1],"flags":[true,false]})", false},
      {&noted<Counter>, R"({"n":5})", false},
      {&noted<Counter>, R"({"n":"5"})", false},
      // A validated value whose factory changed what was read.
      {&noted<Card>, R"({"name":"x y"})", true},
      {&noted<Card>, R"({"name":" x"})", false},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<bool> canonical = c.read(c.text);
    ASSERT_TRUE(canonical.has_value());
    EXPECT_EQ(*canonical, c.canonical);
  }
}

TEST(CanonicalNote, WhiteSpaceAnywhereEndsIt) {
  const std::string written =
      R"({"title":"a","level":1,"due":null,"color":"green","count":2,"tags":["x"]})";
  const Note value = *from_text<Note>(written);
  for (std::size_t at = 0; at <= written.size(); ++at) {
    std::string spaced = written;
    spaced.insert(at, " ");
    const std::optional<bool> canonical = noted<Note>(spaced);
    // Inside a string the space makes another value, whose written text
    // this is.
    if (canonical && *from_text<Note>(spaced) == value) {
      EXPECT_FALSE(*canonical) << spaced;
    }
  }
}

// The reader's own part: white space, numbers, string escapes.
TEST(CanonicalNote, TheReaderFollowsTheWritersTokens) {
  const std::pair<std::string_view, bool> cases[] = {
      {"1", true},
      {"-12", true},
      {"0", true},
      {"-0", false},
      {"1.5", false},
      {"1e3", false},
      {"true", true},
      {"[1,{\"a\":null}]", true},
      {"[1, 2]", false},
      {R"("a/b")", true},
      {R"("a\/b")", false},
      {R"("\"\\\b\f\n\r\t")", true},
      {R"("\u001f\u0000")", true},
      {R"("\u001F")", false},
      {R"("\u0008")", false},
      {R"("\u0041")", false},
      {R"("\ud83d\ude00")", false},
      {"\"\xd0\x96\x7f\"", true},
  };
  for (const auto& [text, canonical] : cases) {
    SCOPED_TRACE(text);
    TextReader reader(text);
    reader.track_canonical();
    ASSERT_TRUE(reader.skip_value().has_value());
    ASSERT_TRUE(reader.finish().has_value());
    EXPECT_EQ(reader.canonical(), canonical);
  }
}

TEST(CanonicalNote, ACheckAnswersTheLastReadWhileItLives) {
  const std::string written = R"({"kind":"stop"})";
  {
    const CanonicalCheck check;
    EXPECT_FALSE(check.canonical());
    ASSERT_TRUE(from_text<Action>(written).has_value());
    EXPECT_TRUE(check.canonical());
    EXPECT_FALSE(from_text<Action>(R"({"kind":"halt"})").has_value());
    EXPECT_FALSE(check.canonical());
    ASSERT_TRUE(from_text<Action>(written).has_value());
    {
      const CanonicalCheck inner;
      ASSERT_TRUE(from_text<Action>(R"( {"kind":"stop"})").has_value());
      EXPECT_FALSE(inner.canonical());
    }
    EXPECT_TRUE(check.canonical());
  }
  // Without a check, a read keeps no note.
  TextReader reader(written);
  TextSource source(reader);
  EXPECT_FALSE(source.still_canonical());
}

}  // namespace
}  // namespace kova::json::canonical_test
