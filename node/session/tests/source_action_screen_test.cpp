/*
 * Checks the confirmation screen shown before a single source action runs: its texts, its two
 * buttons and the lower-case wording of the verb. The buttons are put into a real Offers store
 * through a callback, and the ids found in the finished view are then redeemed there. That covers
 * the whole path from building the screen to getting the decision back.
 */
#include "kova/session/source_action_screen.h"

#include <gtest/gtest.h>

#include "kova/session/offers.h"

namespace kova::session {
namespace source_action_screen_test {

std::array<std::uint8_t, 32> key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> key{};
  key.fill(fill);
  return key;
}

}  // namespace source_action_screen_test

using namespace source_action_screen_test;

TEST(SourceActionScreen, ShowsTheOneActionWithItsVerbInLowerCase) {
  Offers offers;
  const auto view = show_action_confirmation(
      "Отправить", "Кнопка «Отправить»", SourceVerb::Press, key_of(7),
      [&](SessionAction action) { return offers.offer(std::move(action)); });
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Decision);
  EXPECT_EQ(view.name, "Отправить");
  // The after text joins the name, the verb for Press and the label in quotes of its own, so a
  // label that already has guillemets ends up inside a second pair.
  const types::Body change{types::Change{.before = "Ничего не выполняю",
                                         .after = "Отправить · нажать «Кнопка «Отправить»»",
                                         .note = "Кнопка «Отправить»"}};
  EXPECT_EQ(view.body, change);
  EXPECT_EQ(view.line.text, "Выполню ровно это действие.");
  EXPECT_EQ(view.line.mark, wire::Mark::None);
  ASSERT_EQ(view.actions.size(), 2U);
  EXPECT_EQ(view.actions[0].verb, "Выполнить");
  EXPECT_EQ(view.actions[0].role, wire::Role::Primary);
  EXPECT_EQ(view.actions[1].verb, "Не выполнять");
  EXPECT_EQ(view.actions[1].role, wire::Role::Quiet);
  EXPECT_FALSE(view.caption || view.column || view.receipt || view.hint || view.art);
  EXPECT_TRUE(view.facts.empty() && view.rows.empty());

  // Each button once; the other is stale once the next screen clears the offers.
  const SessionAction run{action::DecideSourceAction{.key = key_of(7), .run = true}};
  // Comparing with a separately built action shows that the key and the run flag come back
  // unchanged.
  EXPECT_EQ(offers.take(view.actions[0].id.value()), run);
  EXPECT_FALSE(offers.take(view.actions[0].id.value()));
  // The second id has not been taken yet, so its refusal below can only come from clear.
  offers.clear();
  EXPECT_FALSE(offers.take(view.actions[1].id.value()));
}

TEST(SourceActionScreen, EveryVerbIsLowerCase) {
  const std::vector<std::pair<SourceVerb, std::string_view>> verbs{
      {SourceVerb::Press, "нажать"},         {SourceVerb::Toggle, "переключить"},
      {SourceVerb::Choose, "выбрать"},       {SourceVerb::Expand, "развернуть"},
      {SourceVerb::Collapse, "свернуть"},    {SourceVerb::Application, "приложение"},
      {SourceVerb::Link, "ссылка"},          {SourceVerb::Volume, "громкость"},
  };
  for (const auto& [verb, text] : verbs) EXPECT_EQ(source_verb_text(verb), text);
}

}  // namespace kova::session
