// The design tokens' colours and the look (colour scheme and reduced
// motion) behind one interface.
//
// The system's look comes through SystemLook (the app reads the desktop
// portal's settings; EnvironmentLook is light, with motion unless
// KOVA_REDUCE_MOTION=1); the user's appearance choice is kept in QSettings
// ("appearance": "system", "light" or "dark"; any other value reads as
// "system"), written on every choice.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <string_view>

namespace kova::views {

// The colours of one scheme, as RRGGBBAA words.
struct Palette {
  std::uint32_t window, surface, plate, edge, text, body, secondary, quiet, primary, on_primary,
      kova, kova_halo, warning, success, error, dim, stop, bubble, on_bubble;
};
[[nodiscard]] const Palette& dark_palette() noexcept;
[[nodiscard]] const Palette& light_palette() noexcept;
// 0xRRGGBBAA as a colour.
[[nodiscard]] QColor rgba(std::uint32_t value);

// What the system says about the look; the platform reading is one
// implementation, tests give theirs.
class SystemLook {
 public:
  virtual ~SystemLook() = default;
  [[nodiscard]] virtual bool dark() const = 0;
  [[nodiscard]] virtual bool reduce_motion() const = 0;
};

// Light, with motion unless KOVA_REDUCE_MOTION is "1".
class EnvironmentLook final : public SystemLook {
 public:
  [[nodiscard]] bool dark() const override { return false; }
  [[nodiscard]] bool reduce_motion() const override;
};

// The theme the views read: the palette of the chosen appearance.
class Theme final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString appearance READ appearance WRITE set_appearance NOTIFY changed)
  Q_PROPERTY(bool isDark READ is_dark NOTIFY changed)
  Q_PROPERTY(bool reduceMotion READ reduce_motion CONSTANT)
  Q_PROPERTY(QColor window READ window NOTIFY changed)
  Q_PROPERTY(QColor surface READ surface NOTIFY changed)
  Q_PROPERTY(QColor plate READ plate NOTIFY changed)
  Q_PROPERTY(QColor edge READ edge NOTIFY changed)
  Q_PROPERTY(QColor text READ text NOTIFY changed)
  Q_PROPERTY(QColor body READ body NOTIFY changed)
  Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
  Q_PROPERTY(QColor quiet READ quiet NOTIFY changed)
  Q_PROPERTY(QColor primary READ primary NOTIFY changed)
  Q_PROPERTY(QColor onPrimary READ on_primary NOTIFY changed)
  Q_PROPERTY(QColor kova READ kova NOTIFY changed)
  Q_PROPERTY(QColor kovaHalo READ kova_halo NOTIFY changed)
  Q_PROPERTY(QColor warning READ warning NOTIFY changed)
  Q_PROPERTY(QColor success READ success NOTIFY changed)
  Q_PROPERTY(QColor error READ error NOTIFY changed)
  Q_PROPERTY(QColor stop READ stop NOTIFY changed)
  Q_PROPERTY(QColor dim READ dim NOTIFY changed)
  Q_PROPERTY(QColor bubble READ bubble NOTIFY changed)
  Q_PROPERTY(QColor onBubble READ on_bubble NOTIFY changed)
  Q_PROPERTY(QColor focus READ focus NOTIFY changed)
  // The fixed sizes for the views: "space" (the spacing scale),
  // "typeScale" (each step's "size", "line" and "leading"), "capsTracking",
  // "radius", "dimension" and "motion", each by its token name ("petPlate",
  // "row", ...).
  Q_PROPERTY(QVariantMap tokens READ tokens CONSTANT)

 public:
  explicit Theme(const SystemLook& look, QObject* parent = nullptr);

  [[nodiscard]] QString appearance() const { return appearance_; }
  void set_appearance(const QString& appearance);
  // The system's colour scheme changed: the views restyle while the
  // appearance follows the system.
  void system_changed();
  [[nodiscard]] bool is_dark() const;
  [[nodiscard]] bool reduce_motion() const { return look_.reduce_motion(); }
  [[nodiscard]] const Palette& palette() const {
    return is_dark() ? dark_palette() : light_palette();
  }

  [[nodiscard]] QColor window() const { return rgba(palette().window); }
  [[nodiscard]] QColor surface() const { return rgba(palette().surface); }
  [[nodiscard]] QColor plate() const { return rgba(palette().plate); }
  [[nodiscard]] QColor edge() const { return rgba(palette().edge); }
  [[nodiscard]] QColor text() const { return rgba(palette().text); }
  [[nodiscard]] QColor body() const { return rgba(palette().body); }
  [[nodiscard]] QColor secondary() const { return rgba(palette().secondary); }
  [[nodiscard]] QColor quiet() const { return rgba(palette().quiet); }
  [[nodiscard]] QColor primary() const { return rgba(palette().primary); }
  [[nodiscard]] QColor on_primary() const { return rgba(palette().on_primary); }
  [[nodiscard]] QColor kova() const { return rgba(palette().kova); }
  [[nodiscard]] QColor kova_halo() const { return rgba(palette().kova_halo); }
  [[nodiscard]] QColor warning() const { return rgba(palette().warning); }
  [[nodiscard]] QColor success() const { return rgba(palette().success); }
  [[nodiscard]] QColor error() const { return rgba(palette().error); }
  [[nodiscard]] QColor stop() const { return rgba(palette().stop); }
  [[nodiscard]] QColor dim() const { return rgba(palette().dim); }
  [[nodiscard]] QColor bubble() const { return rgba(palette().bubble); }
  [[nodiscard]] QColor on_bubble() const { return rgba(palette().on_bubble); }
  // The text colour at half opacity.
  [[nodiscard]] QColor focus() const {
    QColor made = text();
    made.setAlphaF(0.5f);
    return made;
  }

  [[nodiscard]] static const QVariantMap& tokens();

  // The SVG path data of the icon named `name` in a square of `side`
  // points; empty for a name of no icon.
  Q_INVOKABLE QString iconPath(const QString& name, double side) const;
  // Whether the icon is filled rather than stroked (the dot).
  Q_INVOKABLE bool iconFilled(const QString& name) const;
  // A step's mark in `state`: icon and colour name (step_mark_data).
  Q_INVOKABLE QVariantMap stepMark(const QString& state) const;
  // How far below its top a rich text in `font`, its lines `line_height`
  // high, draws its first baseline. A Text's `baselineOffset` is no guide
  // there: Qt reports the font's ascent while its text layout sets such a
  // line's baseline lower (at 19.2 of a 24-point line, 15.8 reported, for
  // 17-point type).
  Q_INVOKABLE double richBaseline(const QFont& font, double line_height) const;
  // A rich text as it reads: its words without their markup, its breaks
  // as line breaks.
  Q_INVOKABLE QString plainText(const QString& rich) const;

 signals:
  void changed();

 private:
  const SystemLook& look_;
  QString appearance_;
};

}  // namespace kova::views
