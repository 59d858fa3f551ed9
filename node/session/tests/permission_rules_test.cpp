/*
 * Checks that any_named_usable is true when a row with one of the given titles is not yet granted,
 * whether the rows lie directly in the view or in groups in its body.
 */
#include "kova/session/permission_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::session {
namespace permission_rules_test {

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
  // One usable row is enough: "Микрофон" is granted, but its check still asks. The brain row has
  // no status at all, which also counts as not granted.
  EXPECT_TRUE(any_named_usable(grouped, {"Микрофон", "Проверка микрофона"}));
  EXPECT_TRUE(any_named_usable(grouped, {"Мозг", "Мозг · Qwen 4B"}));  // no status
  EXPECT_FALSE(any_named_usable(grouped, {"Календарь"}));
}

}  // namespace permission_rules_test
}  // namespace kova::session
