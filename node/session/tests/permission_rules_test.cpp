#include "kova/session/permission_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::session {
namespace permission_rules_test {

std::vector<std::string_view> ids(const std::vector<const PermissionEntry*>& entries) {
  std::vector<std::string_view> out;
  for (const PermissionEntry* entry : entries) out.push_back(entry->id);
  return out;
}

TEST(PermissionRules, EntriesToShowRecheckAndAsk) {
  const std::vector<PermissionEntry> entries{
      {.id = "microphone", .kind = 0, .granted = true, .pending = false},
      {.id = "brain", .kind = 0, .granted = false, .pending = false},
      {.id = "calendar", .kind = 0, .granted = false, .pending = true},
      {.id = "accessibility", .kind = 1, .granted = false, .pending = false},
      {.id = "notifications", .kind = 0, .granted = false, .pending = false},
  };
  using Ids = std::vector<std::string_view>;
  EXPECT_EQ(ids(permissions_without_brain(entries)),
            (Ids{"microphone", "calendar", "accessibility", "notifications"}));
  EXPECT_EQ(ids(permissions_to_recheck(entries)),
            (Ids{"calendar", "accessibility", "notifications"}));
  EXPECT_EQ(permissions_to_ask(entries), (Ids{"brain", "notifications"}));
}

TEST(PermissionRules, ARowToPointAtIsNamedAndNotGranted) {
  types::Row granted;
  granted.title = "Микрофон";
  granted.status = types::RowStatus{types::StatusKind::Granted, "Разрешено"};
  types::Row check;
  check.title = "Проверка микрофона";
  check.status = types::RowStatus{types::StatusKind::Ask, "Проверить ещё раз"};
  types::Row brain;
  brain.title = "Мозг · Qwen 4B";

  wire::NodeView only_granted;
  only_granted.rows = {granted};
  EXPECT_FALSE(any_named_usable(only_granted, {"Микрофон", "Проверка микрофона"}));
  wire::NodeView grouped;
  grouped.body = types::Body{std::vector<types::RowGroup>{
      {.title = std::nullopt, .rows = {granted, check}}, {.title = std::nullopt, .rows = {brain}}}};
  EXPECT_TRUE(any_named_usable(grouped, {"Микрофон", "Проверка микрофона"}));
  EXPECT_TRUE(any_named_usable(grouped, {"Мозг", "Мозг · Qwen 4B"}));  // no status
  EXPECT_FALSE(any_named_usable(grouped, {"Календарь"}));
}

TEST(PermissionRules, AbsentValuesAreLeftOut) {
  EXPECT_EQ(present_values(std::array<std::uint8_t, 4>{2, 4, 0, 4}),
            (std::vector<std::uint8_t>{2, 0}));
}

TEST(PermissionRules, FieldIdentifiersAreBoundedPlainText) {
  std::string cyrillic;
  for (int i = 0; i < 64; ++i) cyrillic += "я";  // 128 bytes
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"devices.code", true},   {cyrillic, true},    {std::string(129, 'a'), false}, {"", false},
      {"mail\taddress", false}, {"a\u0085b", false}, {std::string(128, 'a'), true},
  };
  for (const Case& c : cases) {
    const auto id = bounded_plain_text(c.text);
    EXPECT_EQ(id.has_value(), c.accepted) << c.text;
    if (id) {
      EXPECT_EQ(id->value(), c.text);
    }
  }
}

}  // namespace permission_rules_test
}  // namespace kova::session
