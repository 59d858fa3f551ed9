/*
 * Checks how origins are built, written as column text and read back. Separate tables drive
 * from_column(), which must match exactly, and skill(), which trims first, so a text such as " a"
 * is refused as an id by one and accepted by the other. The last test joins the two directions by
 * sending origins through as_column() and from_column() again.
 */
#include "kova/types/origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kova/testkit/text.h"

namespace kova::types {
namespace {

using kova::testkit::repeat;

// Supplies expected values for the from_column() table. An invalid id would give none and turn its
// row into an expected refusal, so pass only valid, trimmed ids.
std::optional<OperationOrigin> skill_origin(std::string_view id) {
  return OperationOrigin::skill(id);
}

TEST(OriginTest, MembersAndColumns) {
  struct Case {
    OperationOrigin origin;
    OperationOrigin::Kind kind;
    std::string column;
  };
  const Case cases[] = {
      {OperationOrigin::spoken(), OperationOrigin::Kind::Spoken, "spoken"},
      {OperationOrigin::sync(), OperationOrigin::Kind::Sync, "sync"},
      {*OperationOrigin::skill("weather"), OperationOrigin::Kind::Skill, "skill:weather"},
      {OperationOrigin::manual(), OperationOrigin::Kind::Manual, "manual"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.origin.kind(), c.kind) << c.column;
    EXPECT_EQ(c.origin.as_column(), c.column);
    // The left side is an optional, so it equals the origin only if a value was read at all.
    EXPECT_EQ(OperationOrigin::from_column(c.column), c.origin) << c.column;
  }
  // Fixes the numeric values of the members, so reordering them fails here.
  EXPECT_EQ(static_cast<int>(OperationOrigin::Kind::Spoken), 0);
  EXPECT_EQ(static_cast<int>(OperationOrigin::Kind::Sync), 1);
  EXPECT_EQ(static_cast<int>(OperationOrigin::Kind::Skill), 2);
  EXPECT_EQ(static_cast<int>(OperationOrigin::Kind::Manual), 3);
  EXPECT_EQ(OperationOrigin::spoken().skill_id(), std::nullopt);
  // skill_id() is a view into a temporary origin, which lives until the end of the full
  // expression, so the comparison still reads live text.
  EXPECT_EQ(OperationOrigin::skill("weather")->skill_id(), "weather");
  EXPECT_NE(OperationOrigin::spoken(), OperationOrigin::manual());
  EXPECT_NE(*OperationOrigin::skill("a"), *OperationOrigin::skill("b"));
}

TEST(OriginTest, FromColumn) {
  const std::string id64 = repeat("a", 64);
  const std::string cyrillic64 = repeat("ж", 64);
  struct Case {
    std::string text;
    std::optional<OperationOrigin> expected;
  };
  // Refusals take different ways out: "synk" and "skill:" have 4 and 6 bytes and fail in the
  // branches for those sizes, while "skill" has 5 and falls through to the end. Only the first
  // "skill:" is the prefix, so "skill:skill:x" has the id "skill:x". The literal is split after
  // \x7f because b is a hex digit and would join the escape. The NUL row gives its length, 9, so
  // that the text does not stop at the NUL.
  const std::vector<Case> cases = {
      {"spoken", OperationOrigin::spoken()},
      {"sync", OperationOrigin::sync()},
      {"manual", OperationOrigin::manual()},
      {"Spoken", std::nullopt},
      {"SPOKEN", std::nullopt},
      {"Sync", std::nullopt},
      {"MANUAL", std::nullopt},
      {"spoken ", std::nullopt},
      {" spoken", std::nullopt},
      {"sync ", std::nullopt},
      {"manual\n", std::nullopt},
      {"synk", std::nullopt},
      {"spoke", std::nullopt},
      {"", std::nullopt},
      {"skill", std::nullopt},
      {"skill:", std::nullopt},
      {"Skill:a", std::nullopt},
      {"skill:a", skill_origin("a")},
      {"skill: a", std::nullopt},
      {"skill:a ", std::nullopt},
      {"skill:\u00a0a", std::nullopt},
      {"skill:a\u3000", std::nullopt},
      {"skill:" + id64, skill_origin(id64)},
      {"skill:" + id64 + "a", std::nullopt},
      {"skill:" + cyrillic64, skill_origin(cyrillic64)},
      {"skill:" + cyrillic64 + "ж", std::nullopt},
      {"skill:a\tb", std::nullopt},
      {"skill:a\nb", std::nullopt},
      {"skill:a\u0085b", std::nullopt},
      {"skill:a\x7f"
       "b",
       std::nullopt},
      {"skill:a\u009fb", std::nullopt},
      {"skill:a b", skill_origin("a b")},
      {"skill:skill:x", skill_origin("skill:x")},
      {"skill:a\xff", std::nullopt},
      {std::string("skill:a\0b", 9), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OperationOrigin::from_column(c.text), c.expected) << '"' << c.text << '"';
  }
  // Ends the test if nothing was read, which guards the dereference below.
  ASSERT_TRUE(OperationOrigin::from_column("skill:a").has_value());
  EXPECT_EQ(OperationOrigin::from_column("skill:a")->skill_id(), "a");
}

TEST(OriginTest, Skill) {
  const std::string id64 = repeat("a", 64);
  const std::string cyrillic64 = repeat("ж", 64);
  struct Case {
    std::string text;
    std::optional<std::string> id;
  };
  // U+0085 is both white space and a control character: at the end of a text it is trimmed away,
  // between letters it gives none. Trimming comes before the length check, so 64 letters with two
  // spaces on each side, 68 characters in all, still pass.
  const std::vector<Case> cases = {
      {"a", "a"},
      {"  a  ", "a"},
      {"\t\na\u0085\u3000", "a"},
      {"", std::nullopt},
      {"    ", std::nullopt},
      {"\u00a0\u2028", std::nullopt},
      {id64, id64},
      {"  " + id64 + "  ", id64},
      {id64 + "a", std::nullopt},
      {cyrillic64, cyrillic64},
      {cyrillic64 + "ж", std::nullopt},
      {"a\tb", std::nullopt},
      {"a\nb", std::nullopt},
      {"a\u0085b", std::nullopt},
      {"a\u0001b", std::nullopt},
      {"a b", "a b"},
      {"Weather Skill", "Weather Skill"},
      {"a\xc3", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto origin = OperationOrigin::skill(c.text);
    // Rows without an id expect a refusal; they must stop here, as the checks below dereference
    // the origin.
    if (!c.id) {
      EXPECT_EQ(origin, std::nullopt) << '"' << c.text << '"';
      continue;
    }
    ASSERT_TRUE(origin.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(origin->kind(), OperationOrigin::Kind::Skill);
    EXPECT_EQ(origin->skill_id(), *c.id);
    EXPECT_EQ(origin->as_column(), "skill:" + *c.id);
  }
}

TEST(OriginTest, EveryOriginRoundTripsThroughItsColumn) {
  std::vector<OperationOrigin> origins = {OperationOrigin::spoken(), OperationOrigin::sync(),
                                          OperationOrigin::manual()};
  // Some of these texts are trimmed when the origin is made, so "  a  " and "a" give equal
  // origins. The round trip therefore starts from the origin's own column text, not from the text
  // listed here.
  for (const std::string_view text :
       {"a", "  a  ", "weather", "Погода и новости", "x y z", "skill:nested", "\t id \n"}) {
    // A refused text is skipped without a failure at this point; the count below reveals it.
    if (auto origin = OperationOrigin::skill(text)) origins.push_back(*origin);
  }
  origins.push_back(*OperationOrigin::skill(repeat("a", 64)));
  origins.push_back(*OperationOrigin::skill(repeat("ж", 64)));
  origins.push_back(*OperationOrigin::from_column("skill:" + repeat("z", 64)));
  // 3 fixed origins, 7 from the loop and 3 with ids of 64 characters.
  EXPECT_EQ(origins.size(), 13u);
  for (const OperationOrigin& origin : origins) {
    EXPECT_EQ(OperationOrigin::from_column(origin.as_column()), origin) << origin.as_column();
  }
}

}  // namespace
}  // namespace kova::types
