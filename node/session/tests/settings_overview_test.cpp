// The settings overview and the summaries in its metas.
#include "kova/session/settings_overview.h"

#include <gtest/gtest.h>

#include <variant>

#include "session_test_support.h"

namespace kova::session {
namespace settings_overview_test {

using os::PermissionState;

// Checks the short summaries shown beside settings rows, then the two screens that offer setup
// steps. The summary functions are called directly with small inputs, and an absent input gives an
// absent summary, not a placeholder text. The overview is then built from ready summaries, and the
// voice screen from a current choice. Both screens record their offers in a testing::Offered,
// whose order lets a test match an action to its row. The helper here fills only the name and the
// form of address and leaves the rest of the profile at its defaults.
core::UserProfile profile(std::string name, core::UserProfile::Register form) {
  core::UserProfile p;
  p.name = std::move(name);
  p.register_ = form;
  return p;
}

TEST(SettingsOverview, SummariesOfEachArea) {
  // With no name, only the form of address is left, without the separating dot.
  EXPECT_EQ(profile_address_summary(profile("", core::UserProfile::Register::Polite)), "на вы");
  EXPECT_EQ(profile_address_summary(profile("Аня", core::UserProfile::Register::Familiar)),
            "Аня · на ты");
  EXPECT_EQ(profile_address_summary(std::nullopt), std::nullopt);

  EXPECT_EQ(voice_summary({.cloud = true, .persona = wire::Persona::Kova}), "Кова");
  EXPECT_EQ(voice_summary({.cloud = true, .persona = wire::Persona::Ridizodo}), "Мориарти");
  // A local voice hides the persona: the summary says where it runs, not who speaks.
  EXPECT_EQ(voice_summary({.cloud = false, .persona = wire::Persona::Roderi}), "локально");

  EXPECT_EQ(brain_summary(std::nullopt), std::nullopt);
  struct BrainCase {
    BrainSummary brain;
    const char* summary;
  };
  // Checked in order of strength: local wins over any model name, then a cloud that is not set up,
  // and only then does the model matter. An empty model drops the name and its dot. Rows that omit
  // cloud_set_up rely on it being false by default.
  const BrainCase brains[] = {
      {{.local = true, .model = "x"}, "локально"},
      {{.local = false, .model = "gpt-4o", .cloud_set_up = true}, "gpt-4o · облако"},
      {{.local = false, .model = "", .cloud_set_up = true}, "облако"},
      // No provider key: the cloud cannot answer, whatever model is named.
      {{.local = false, .model = "gpt-4o"}, "облако не настроено"},
      {{.local = false, .model = ""}, "облако не настроено"},
  };
  for (const BrainCase& c : brains) EXPECT_EQ(brain_summary(c.brain), c.summary) << c.summary;

  const os::PermissionSnapshot linux_states{.microphone = PermissionState::Granted,
                                            .calendar = PermissionState::Unavailable,
                                            .notifications = PermissionState::Denied,
                                            .accessibility = PermissionState::Unavailable};
  // Unavailable permissions leave the total as well as the count. Calendar and accessibility drop
  // out, so two remain, and of those only the microphone is granted.
  EXPECT_EQ(permissions_summary(linux_states), "1 из 2");
  EXPECT_EQ(permissions_summary(std::nullopt), std::nullopt);
  EXPECT_EQ(connections_summary(linux_states, false), "не подключено");
  // The flag counts as one connection and a granted calendar as another. Here the calendar is
  // unavailable, which leaves one; the next case grants it and gets two.
  EXPECT_EQ(connections_summary(linux_states, true), "1 подключено");
  EXPECT_EQ(connections_summary(os::PermissionSnapshot{.calendar = PermissionState::Granted}, true),
            "2 подключено");
  // Without a snapshot there is no summary, even though the flag alone would count as one.
  EXPECT_EQ(connections_summary(std::nullopt, true), std::nullopt);
}

TEST(SettingsOverview, RowsWithTheirMetasAndSteps) {
  // The function from fn() keeps a pointer to this object, so the object has to live as long as
  // offers are made through it.
  testing::Offered offered;
  // The brain and connections summaries are left out on purpose of the checks below: their rows
  // must still appear, only without a meta.
  const wire::NodeView view = settings_overview_view(SettingsSummaries{.profile = "на вы",
                                                                       .voice = "локально",
                                                                       .permissions = "1 из 2",
                                                                       .relay = "не настроена"},
                                                     offered.fn());
  EXPECT_EQ(view.kind, wire::NodeView::Kind::List);
  EXPECT_EQ(view.name, "Настройки");
  EXPECT_EQ(view.line.text, "Как Кова настроен сейчас.");
  const auto& groups = std::get<std::vector<types::RowGroup>>(view.body->v);
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].rows.size(), 3u);
  ASSERT_EQ(groups[1].rows.size(), 4u);
  EXPECT_EQ(groups[0].rows[0].meta, "на вы");
  EXPECT_EQ(groups[0].rows[2].title, "Мозг и модель");
  EXPECT_FALSE(groups[0].rows[2].meta);  // no brain summary yet
  EXPECT_FALSE(groups[1].rows[1].meta);  // no connections without a snapshot
  EXPECT_EQ(groups[1].rows[2].title, "Связь между устройствами");
  EXPECT_EQ(groups[1].rows[2].meta, "не настроена");
  EXPECT_EQ(groups[1].rows[3].meta, "0.2.4");
  ASSERT_EQ(view.actions.size(), 1u);
  EXPECT_EQ(view.actions[0].verb, "Настроить Кову");
  // One offer for each of the 3 + 4 rows, and one for the button.
  ASSERT_EQ(offered.actions.size(), 8u);
  EXPECT_EQ(offered.actions[0], SessionAction{action::Setup{.step = SetupStep::Profile}});
  // Offers follow the order on screen: index 5 is the third row of the second group, after the
  // three rows of the first. The button comes last, at index 7.
  EXPECT_EQ(offered.actions[5], SessionAction{action::Setup{.step = SetupStep::RelayCredential}});
  EXPECT_EQ(offered.actions[7], SessionAction{action::Setup{.step = SetupStep::SetupMenu}});
}

TEST(VoiceChoiceScreen, TheChoiceIsMarkedAndEachRowChoosesItsVoice) {
  testing::Offered offered;
  // The persona is set although the voice is local, so the checks can tell which of the two
  // decides the mark.
  const wire::NodeView view = voice_choice_view(
      {.cloud = false, .persona = wire::Persona::Ridizodo}, wire::Line{.text = "x"}, offered.fn());
  ASSERT_EQ(view.rows.size(), 5u);
  EXPECT_EQ(view.rows[1].title, "Ривовиз");
  // Only the chosen voice says so; the others carry an empty meta.
  EXPECT_EQ(view.rows[0].meta, "");
  EXPECT_EQ(view.rows[2].meta, "");
  // Row 2 stays unmarked although its persona is the current one: with the cloud off, only the
  // local row counts as chosen.
  EXPECT_EQ(view.rows[2].mark, types::RowMark::None);
  EXPECT_EQ(view.rows[4].title, "Только на этом компьютере");
  EXPECT_EQ(view.rows[4].meta, "Выбран");
  EXPECT_EQ(view.rows[4].mark, types::RowMark::Selected);
  EXPECT_EQ(offered.actions[0], (SessionAction{action::ChooseVoice{.cloud = true, .persona = 0}}));
  // The local voice keeps the current persona.
  EXPECT_EQ(offered.actions[4], (SessionAction{action::ChooseVoice{.cloud = false, .persona = 2}}));
}

}  // namespace settings_overview_test
}  // namespace kova::session
