/*
 * Pins down which texts ActionId and FieldId accept, how ids compare and hash, and when a field
 * name belongs to a draft. Both id types run through one table, so a rule changed for just one of
 * them fails here.
 */
#include "kova/types/action.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kova/testkit/text.h"

namespace kova::types {
namespace {

using kova::testkit::repeat;

TEST(ActionTest, ByteLimitsAndControls) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // Spaces and U+00A0 pass because only control characters are refused, while U+0085 and U+009F
  // are controls. The row with a NUL gives its length, 3, since a string made from the literal
  // alone would stop at the NUL.
  const std::vector<Case> cases = {
      {"a", true},
      {" a ", true},
      {"task.open", true},
      {repeat("a", 128), true},
      {repeat("a", 129), false},
      {repeat("€", 42), true},   // 126 bytes
      {repeat("€", 43), false},  // 129 bytes, 43 characters
      {repeat("ж", 64), true},   // 128 bytes
      {"", false},
      {" ", true},
      {"a\tb", false},
      {"a\n", false},
      {"\x7f", false},
      {"a\u0085", false},
      {"a\u009f", false},
      {"a\u00a0", true},
      {std::string("a\0b", 3), false},
      {"a\xff", false},
      {"\xc3", false},
  };
  for (const Case& c : cases) {
    const auto action = ActionId::try_from(c.text);
    const auto field = FieldId::try_from(c.text);
    EXPECT_EQ(action.has_value(), c.accepted) << '"' << c.text << '"';
    EXPECT_EQ(field.has_value(), c.accepted) << '"' << c.text << '"';
    if (c.accepted) {
      EXPECT_EQ(action->value(), c.text);
      EXPECT_EQ(field->value(), c.text);
    } else {
      EXPECT_EQ(action.error(), IdError::Invalid);
      EXPECT_EQ(field.error(), IdError::Invalid);
    }
  }
}

TEST(ActionTest, ErrorMessage) {
  EXPECT_EQ(message(IdError::Invalid), "invalid id");
  EXPECT_EQ(message(ActionId::try_from("").error()), "invalid id");
}

// A draft's field is its editor's prefix, a dot and the draft's id, exactly.
TEST(ActionTest, NamesADraftFieldExactly) {
  constexpr std::string_view kId = "0a1b2c3d-0000-4000-8000-000000000001";
  const struct {
    std::string_view field;
    bool named;
  } cases[] = {
      {"note.title.0a1b2c3d-0000-4000-8000-000000000001", true},
      {"note.title.0A1B2C3D-0000-4000-8000-000000000001", false},
      {"note.title-0a1b2c3d-0000-4000-8000-000000000001", false},
      {"note.title.0a1b2c3d-0000-4000-8000-000000000001 ", false},
      {"note.titl.0a1b2c3d-0000-4000-8000-000000000001", false},
      {"note.body.0a1b2c3d-0000-4000-8000-000000000001", false},
      {"note.title.", false},
      {"", false},
  };
  // With this prefix and id the size must be 10 + 1 + 36 = 47. The rows with a trailing space or
  // no id fail on length alone; a hyphen for the dot, or upper-case digits, keep 47 and fail on
  // the later comparisons.
  for (const auto& c : cases) {
    EXPECT_EQ(names_draft_field(c.field, "note.title", kId), c.named) << c.field;
  }
}

TEST(ActionTest, KeepsSpaces) {
  const auto id = ActionId::try_from(" a ");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->value(), " a ");
  // The spaces are part of the id, so it differs from the bare one.
  EXPECT_NE(*id, *ActionId::try_from("a"));
}

TEST(ActionTest, CompareAndHash) {
  const ActionId a = *ActionId::try_from("a");
  const ActionId b = *ActionId::try_from("b");
  EXPECT_EQ(a, *ActionId::try_from("a"));
  EXPECT_LT(a, b);
  EXPECT_GT(b, a);
  // Equal ids must also hash alike for the set to drop the duplicate: three go in, two stay.
  std::unordered_set<ActionId> actions = {a, b, *ActionId::try_from("a")};
  EXPECT_EQ(actions.size(), 2u);
  std::unordered_set<FieldId> fields = {*FieldId::try_from("x"), *FieldId::try_from("x")};
  EXPECT_EQ(fields.size(), 1u);
}

}  // namespace
}  // namespace kova::types
