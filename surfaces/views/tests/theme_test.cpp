// The look's colours and sizes: token words to colours, the appearance
// choice against the system's scheme, and the line spacing of type steps.
#include "kova/views/theme.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <string>

#include "kova/testkit/temp_dir.h"
#include "kova/views/tokens.h"

namespace kova::views {
namespace theme_test {

// Answers for the system with a fixed scheme, so the results do not depend on the desktop the
// tests run on.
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
  // A word is laid out as RRGGBBAA, whereas Qt's QRgb is AARRGGBB, so it cannot be passed to Qt
  // unchanged. 0x060607B8 reads as 6, 6, 7 with alpha 0xB8, which is 184.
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
  // Sends settings opened with the default constructor to INI files in the temporary directory,
  // away from the user's own. This must come before the first QSettings is made, as setPath does
  // not affect existing objects.
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromStdString(dir.path().string()));
  struct Case {
    const char* name;
    QString appearance;
    bool system_dark, dark;
    int restyles;  // on a change of the system's scheme
  };
  // "Dark" is paired with a light system on purpose: if it were accepted as a choice the theme
  // would be dark, so a light result shows that it fell back to following the system.
  const Case cases[] = {
      {"light over a dark system", "light", true, false, 0},
      {"dark over a light system", "dark", false, true, 0},
      {"system, dark", "system", true, true, 1},
      {"system, light", "system", false, false, 1},
      {"upper case is no choice", "Dark", false, false, 1},
      {"empty is no choice", "", false, false, 1},
  };
  for (const Case& c : cases) {
    // Stored before the Theme is built, because a new Theme takes its choice from the settings;
    // set_appearance is not called in this test.
    QSettings().setValue("appearance", c.appearance);
    // Declared before the theme that is given it, so it is destroyed after it.
    const FixedLook look{c.system_dark};
    Theme theme{look};
    EXPECT_EQ(theme.is_dark(), c.dark) << c.name;
    EXPECT_EQ(theme.window(), rgba(c.dark ? 0x0A0A0BFF : 0xF7F7F5FF)) << c.name;
    int restyled = 0;
    // Connected after construction, so only signals caused by system_changed are counted.
    QObject::connect(&theme, &Theme::changed, [&] { ++restyled; });
    theme.system_changed();
    // The look never really changes here, so following the system means one signal per call even
    // when the scheme is the same as before. A fixed choice stays silent.
    EXPECT_EQ(restyled, c.restyles) << c.name;
  }
}

TEST(Theme, TheHaloIsTheAccentOnlyInTheDarkAndFocusIsHalfTheText) {
  testkit::TempDir dir;
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromStdString(dir.path().string()));
  // The system stays light throughout, so the dark half of the test comes from set_appearance
  // alone.
  const FixedLook look{false};
  Theme theme{look};
  theme.set_appearance("dark");
  EXPECT_EQ(theme.kova_halo(), theme.kova());
  // Half of 255 is 127.5, rounded up to an alpha of 128. The base colour differs between the two
  // appearances, the alpha does not.
  EXPECT_EQ(theme.focus().rgba(), qRgba(0xF4, 0xF4, 0xF5, 128));
  theme.set_appearance("light");
  // The halo keeps this colour in the light appearance, where kova() becomes another one; the two
  // may not be treated as the same value.
  EXPECT_EQ(theme.kova_halo(), rgba(0xD9FF4DFF));
  EXPECT_NE(theme.kova_halo(), theme.kova());
  EXPECT_EQ(theme.focus().rgba(), qRgba(0x0E, 0x0E, 0x10, 128));
}

TEST(Tokens, LeadingIsTheLineOverTheDefaultHeightNeverNegative) {
  namespace scale = tokens::type_scale;
  struct Case {
    const char* name;
    tokens::TypeStep step;
    // The step's line height less the font's default height, and at least 0. The made-up step {20,
    // 22} gives 0.0, so a line no taller than the default must not turn into a negative spacing.
    double leading;
    const char* key;  // the step's name for the views; none for a made-up step
  };
  const Case cases[] = {
      {"name screen", scale::name_screen, 1.6, "nameScreen"},
      {"name reply", scale::name_reply, 2.0, "nameReply"},
      {"reading", scale::reading, 4.6, "reading"},
      {"line", scale::line, 3.6, "line"},
      {"line rest", scale::line_rest, 3.6, "lineRest"},
      {"row", scale::row, 1.6, "row"},
      {"meta", scale::meta, 2.4, "meta"},
      {"small", scale::small, 1.6, "small"},
      {"caps", scale::caps, 0.8, "caps"},
      {"mono", scale::mono, 2.4, "mono"},
      {"line below the default", {20, 22}, 0.0, nullptr},
  };
  const QVariantMap scale_for_views = Theme::tokens()["typeScale"].toMap();
  // Ten, the number of cases below that have a key. A step added to the views' map fails here
  // until it gets a case of its own.
  EXPECT_EQ(scale_for_views.size(), 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared with a tolerance, since values such as 1.6 have no exact binary form and the
    // leading is the result of arithmetic. The size and line below are passed on unchanged and so
    // are compared exactly.
    EXPECT_NEAR(tokens::leading(c.step), c.leading, 1e-9);
    if (c.key == nullptr) continue;
    // The views read the same step by its name.
    const QVariantMap step = scale_for_views[c.key].toMap();
    EXPECT_EQ(step["size"].toDouble(), c.step.size);
    EXPECT_EQ(step["line"].toDouble(), c.step.line);
    EXPECT_NEAR(step["leading"].toDouble(), c.leading, 1e-9);
  }
  EXPECT_EQ(Theme::tokens()["capsTracking"].toDouble(), 0.08);
}

TEST(Tokens, TheViewsTakeTheirTypeFromTheScaleByName) {
  // A size written out in a view drifts from the scale unseen; captions
  // are capitals only through CapsText.
  const QRegularExpression literal(
      R"(\b(font\.pixelSize|lineHeight|font\.letterSpacing)\s*:\s*[0-9.]+\s*(;|$))",
      QRegularExpression::MultilineOption);
  // A Qt resource path: the views are read from the resources built into the program, not from the
  // source tree.
  const QDir views(":/Kova/Views/qml");
  const QStringList files = views.entryList({"*.qml"}, QDir::Files);
  // An empty list would let the loop below pass without checking anything, for instance if the
  // resources were not linked in or had moved.
  ASSERT_GT(files.size(), 30);
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    QFile file(views.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Only a bare number up to a semicolon or the end of its line counts: "font.pixelSize: 14" is
    // found, "font.pixelSize: step.size" is not. The multiline option lets "$" match at the end of
    // each line rather than only at the end of the file.
    const QRegularExpressionMatch found = literal.match(text);
    EXPECT_FALSE(found.hasMatch()) << found.captured(0).toStdString();
    // CapsText.qml is the one view allowed to make capitals, so it alone skips this check; the
    // check for literal sizes still applies to it.
    if (name != "CapsText.qml") {
      EXPECT_FALSE(text.contains("toUpperCase"));
    }
  }
}

}  // namespace theme_test
}  // namespace kova::views
