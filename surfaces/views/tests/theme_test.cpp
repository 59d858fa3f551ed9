// The look's colours and sizes: token words to colours, the appearance
// choice against the system's scheme, and the line spacing of type steps.
#include "kova/views/theme.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <string>

#include "kova/testkit/temp_dir.h"
#include "kova/views/tokens.h"

namespace kova::views {
namespace theme_test {

class FixedLook final : public SystemLook {
 public:
  explicit FixedLook(bool dark) : dark_(dark) {}
  [[nodiscard]] bool dark() const override { return dark_; }
  [[nodiscard]] bool reduce_motion() const override { return false; }

 private:
  bool dark_;
};

TEST(Theme, TurnsTokenWordsIntoColoursWithoutConversion) {
  struct Case {
    const char* name;
    std::uint32_t word;
    int red, green, blue, alpha;
  };
  const Case cases[] = {
      {"accent", 0xD9FF4DFF, 217, 255, 77, 255},
      {"dim", 0x060607B8, 6, 6, 7, 184},
      {"white", 0xFFFFFFFF, 255, 255, 255, 255},
  };
  for (const Case& c : cases) {
    const QColor colour = rgba(c.word);
    EXPECT_EQ(colour.red(), c.red) << c.name;
    EXPECT_EQ(colour.green(), c.green) << c.name;
    EXPECT_EQ(colour.blue(), c.blue) << c.name;
    EXPECT_EQ(colour.alpha(), c.alpha) << c.name;
  }
}

TEST(Theme, TheChoiceHoldsOverTheSystemAndSystemFollowsIt) {
  testkit::TempDir dir;
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromStdString(dir.path().string()));
  struct Case {
    const char* name;
    QString appearance;
    bool system_dark, dark;
    int restyles;  // on a change of the system's scheme
  };
  const Case cases[] = {
      {"light over a dark system", "light", true, false, 0},
      {"dark over a light system", "dark", false, true, 0},
      {"system, dark", "system", true, true, 1},
      {"system, light", "system", false, false, 1},
      {"upper case is no choice", "Dark", false, false, 1},
      {"empty is no choice", "", false, false, 1},
  };
  for (const Case& c : cases) {
    QSettings().setValue("appearance", c.appearance);
    const FixedLook look{c.system_dark};
    Theme theme{look};
    EXPECT_EQ(theme.is_dark(), c.dark) << c.name;
    EXPECT_EQ(theme.window(), rgba(c.dark ? 0x0A0A0BFF : 0xF7F7F5FF)) << c.name;
    int restyled = 0;
    QObject::connect(&theme, &Theme::changed, [&] { ++restyled; });
    theme.system_changed();
    EXPECT_EQ(restyled, c.restyles) << c.name;
  }
}

TEST(Theme, TheHaloIsTheAccentOnlyInTheDarkAndFocusIsHalfTheText) {
  testkit::TempDir dir;
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromStdString(dir.path().string()));
  const FixedLook look{false};
  Theme theme{look};
  theme.set_appearance("dark");
  EXPECT_EQ(theme.kova_halo(), theme.kova());
  EXPECT_EQ(theme.focus().rgba(), qRgba(0xF4, 0xF4, 0xF5, 128));
  theme.set_appearance("light");
  EXPECT_EQ(theme.kova_halo(), rgba(0xD9FF4DFF));
  EXPECT_NE(theme.kova_halo(), theme.kova());
  EXPECT_EQ(theme.focus().rgba(), qRgba(0x0E, 0x0E, 0x10, 128));
}

TEST(Tokens, LeadingIsTheLineOverTheDefaultHeightNeverNegative) {
  namespace scale = tokens::type_scale;
  struct Case {
    const char* name;
    tokens::TypeStep step;
    double leading;
  };
  const Case cases[] = {
      {"name screen", scale::name_screen, 1.6},
      {"name reply", scale::name_reply, 2.0},
      {"reading", scale::reading, 4.6},
      {"line", scale::line, 3.6},
      {"line rest", scale::line_rest, 3.6},
      {"row", scale::row, 1.6},
      {"meta", scale::meta, 2.4},
      {"small", scale::small, 1.6},
      {"caps", scale::caps, 0.8},
      {"mono", scale::mono, 2.4},
      {"line below the default", {20, 22}, 0.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(tokens::leading(c.step), c.leading, 1e-9) << c.name;
}

}  // namespace theme_test
}  // namespace kova::views
