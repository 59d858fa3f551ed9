// The profile screen's choices and the name editor's rule and generations.
#include "kova/session/profile_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "session_test_support.h"

namespace kova::session {
namespace profile_screen_test {

using Profile = core::UserProfile;

// "я" takes two bytes in UTF-8, so letters(48) is 96 bytes long. A name limit counted in bytes
// would refuse it, so the 48 and 49 cases below hold the rule to counting letters.
std::string letters(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "я";
  return out;
}

TEST(ProfileScreen, ChoiceRowsSaveTheProfileWithOneValueChanged) {
  testing::Offered offered;
  Profile profile = default_screen_profile();
  profile.name = "Аня";
  // The view hands each action to the callback from offered.fn(), and offered.actions keeps them
  // in order for the comparisons below.
  const wire::NodeView view = profile_view(profile, std::nullopt, offered.fn());
  EXPECT_EQ(view.name, "Как к вам обращаться");
  EXPECT_EQ(view.line.text, kProfileLine);
  ASSERT_EQ(view.rows.size(), 6u);
  EXPECT_EQ(view.rows[0].meta, "Аня");
  EXPECT_EQ(view.rows[3].title, "Без рода");
  EXPECT_EQ(view.rows[3].meta, "Выбрано");
  EXPECT_EQ(view.rows[3].mark, types::RowMark::Selected);
  EXPECT_EQ(view.rows[4].mark, types::RowMark::None);
  // "На ты" while "вы" is chosen: only the form changes.
  Profile familiar = profile;
  familiar.register_ = Profile::Register::Familiar;
  ASSERT_EQ(offered.actions.size(), 6u);
  EXPECT_EQ(offered.actions[4], SessionAction{action::SaveProfile{.profile = familiar}});
  // The form already chosen still offers a save, and that save carries the profile as it stands,
  // with the name "Аня" kept.
  EXPECT_EQ(offered.actions[5], SessionAction{action::SaveProfile{.profile = profile}});

  testing::Offered unnamed;
  EXPECT_EQ(profile_view(default_screen_profile(), std::nullopt, unnamed.fn()).rows[0].meta,
            "не указано");
}

TEST(ProfileScreen, NamesTheRuleTakesAndRefuses) {
  // A saved value of nullopt means the name is refused, while "" means it is accepted and empty.
  // Blank input such as "   " is the second case, so a user can clear the name.
  struct Case {
    std::string typed;
    std::optional<std::string> saved;
  };
  const std::vector<Case> cases = {
      {letters(48), letters(48)},
      {letters(49), std::nullopt},
      {"Анна-Мария", "Анна-Мария"},
      {"О’Нил", "О’Нил"},
      {"Аня2", std::nullopt},
      {"А.", std::nullopt},
      {"   ", ""},
      {"  Аня ", "Аня"},
      // White space is Unicode's: a pasted no-break or ideographic space too.
      {"\u00a0Аня\u3000", "Аня"},
      {"\u2003", ""},
      {"Аня\u00a0Ли", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ProfileNameEditor editor;
    editor.open("");
    // The fill takes any text, even one the rule refuses; the rule speaks only in named().
    ASSERT_TRUE(editor.fill_profile_name(editor.field_id(), c.typed));
    const auto named = editor.named(default_screen_profile());
    EXPECT_EQ(named ? std::optional<std::string>(named->name) : std::nullopt, c.saved);
  }
}

TEST(ProfileScreen, AnOlderEditorsFillIsNotTaken) {
  ProfileNameEditor editor;
  // The number 0 comes before the first editor's 1, so no fill can match until open() has run.
  EXPECT_FALSE(editor.fill_profile_name("profile.name.0", "Аня"));  // not editing
  editor.open("Аня");
  EXPECT_EQ(editor.field_id(), "profile.name.1");
  editor.open("Аня");
  // Opening again without leaving moves the number on even when the name is the same, which is
  // what makes the fill for number 1 late.
  EXPECT_EQ(editor.field_id(), "profile.name.2");
  EXPECT_FALSE(editor.fill_profile_name("profile.name.1", "Оля"));
  EXPECT_TRUE(editor.fill_profile_name("profile.name.2", "Оля"));
  testing::Offered offered;
  const wire::NodeView view = editor.view(std::nullopt, offered.fn());
  EXPECT_EQ(view.kind, wire::NodeView::Kind::Setup);
  EXPECT_EQ(view.line.text, kProfileNameRuleLine);
  const auto& fields = std::get<std::vector<types::Field>>(view.body->v);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].id.value(), "profile.name.2");
  EXPECT_EQ(fields[0].value, "Оля");
  editor.close();
  EXPECT_FALSE(editor.editing());
  EXPECT_FALSE(editor.fill_profile_name("profile.name.2", "Лена"));
  // Closed, the next editor does not take the old field's fills either.
  editor.open("Аня");
  // close() does not reset the count: after 1 and 2 comes 3, so a closed editor's id is not given
  // out again.
  EXPECT_EQ(editor.field_id(), "profile.name.3");
}

// Left for another screen, the name typed comes back in the next editor
// under its field; closed, nothing comes back.
TEST(ProfileScreen, ALeftNameComesBackUnderItsField) {
  ProfileNameEditor editor;
  editor.open("Аня");
  ASSERT_TRUE(editor.fill_profile_name("profile.name.1", "Оля"));
  // leave() stops fills as close() does, but keeps the typed text and its number for the next
  // open().
  editor.leave();
  EXPECT_FALSE(editor.editing());
  EXPECT_FALSE(editor.fill_profile_name("profile.name.1", "Лена"));
  editor.open("Аня");
  EXPECT_EQ(editor.field_id(), "profile.name.1");
  // The unsaved "Оля" wins over the "Аня" passed to open().
  EXPECT_EQ(editor.named(default_screen_profile())->name, "Оля");
  editor.close();
  editor.open("Аня");
  EXPECT_EQ(editor.field_id(), "profile.name.2");
  EXPECT_EQ(editor.named(default_screen_profile())->name, "Аня");
}

}  // namespace profile_screen_test
}  // namespace kova::session
