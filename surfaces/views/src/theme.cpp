/*
 * Supplies the views with colours, size tokens, icon paths and text measures, and keeps the choice
 * of appearance. That choice is read from the settings at construction, written back by
 * set_appearance, and turned into dark or light only when is_dark is asked, where "system" defers
 * to the platform's look. Views learn of a switch through changed(), so a change of the platform's
 * look has to be reported through system_changed.
 */
#include "kova/views/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QSettings>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <cstdlib>
#include <cstring>

#include "kova/views/icons.h"
#include "kova/views/tokens.h"
#include "kova/views/view_data.h"

namespace kova::views {

const Palette& dark_palette() noexcept {
  // Colours are written as red, green, blue, alpha, and are matched to the fields of Palette by
  // position alone. A field added or moved there means the same change in both palettes.
  static constexpr Palette kDark{0x0A0A0BFF, 0x131315FF, 0x141416FF, 0x1C1C1FFF, 0xF4F4F5FF,
                                 0xCBCBCFFF, 0x8E8E94FF, 0x7C7C82FF, 0xF4F4F5FF, 0x0A0A0BFF,
                                 0xD9FF4DFF, 0xD9FF4DFF, 0xE8C68BFF, 0x6FD98CFF, 0xF39D98FF,
                                 0x060607B8, 0xFF6961FF, 0xDCDCE0FF, 0x0A0A0BFF};
  return kDark;
}

const Palette& light_palette() noexcept {
  static constexpr Palette kLight{0xF7F7F5FF, 0xFFFFFFFF, 0xEEEEECFF, 0xE4E4E1FF, 0x0E0E10FF,
                                  0x3B3B40FF, 0x6A6A70FF, 0x75757BFF, 0x0E0E10FF, 0xF7F7F5FF,
                                  0x6F9C00FF, 0xD9FF4DFF, 0xA8660AFF, 0x1F8A4CFF, 0xC8392FFF,
                                  0xF7F7F5B8, 0xD93A32FF, 0xE4E4E1FF, 0x0E0E10FF};
  return kLight;
}

// Alpha sits in the lowest byte, while Qt's own QRgb has it in the highest, so the bytes are taken
// apart by hand. 0x060607B8 becomes red 6, green 6, blue 7 and alpha 184.
QColor rgba(std::uint32_t value) {
  return QColor(static_cast<int>((value >> 24) & 0xFF), static_cast<int>((value >> 16) & 0xFF),
                static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF));
}

bool EnvironmentLook::reduce_motion() const {
  const char* value = std::getenv("KOVA_REDUCE_MOTION");
  // Only the exact text "1" turns this on; an unset variable, "0" and "true" all leave it off. The
  // null test must come first, as strcmp needs a string.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

namespace {

bool is_appearance(const QString& value) {
  return value == "system" || value == "light" || value == "dark";
}

}  // namespace

Theme::Theme(const SystemLook& look, QObject* parent) : QObject(parent), look_(look) {
  const QString stored = QSettings().value("appearance", "system").toString();
  // Settings can hold text from elsewhere, so an unknown value counts as "system". Together with
  // the check in set_appearance this keeps appearance_ to the three known words. The stored value
  // itself is not corrected here.
  appearance_ = is_appearance(stored) ? stored : QStringLiteral("system");
}

void Theme::set_appearance(const QString& appearance) {
  // An unknown word is dropped before it can reach the settings or the views.
  if (!is_appearance(appearance)) return;
  // Every choice is stored, the one already held too.
  QSettings().setValue("appearance", appearance);
  // Choosing "dark" twice writes the setting twice but emits changed() once.
  if (appearance == appearance_) return;
  appearance_ = appearance;
  emit changed();
}

void Theme::system_changed() {
  // A fixed light or dark choice does not depend on the platform, so its views have nothing to
  // update.
  if (appearance_ == "system") emit changed();
}

bool Theme::is_dark() const {
  if (appearance_ == "dark") return true;
  if (appearance_ == "light") return false;
  // Asked anew on each call and not cached, so the answer is current as soon as system_changed
  // makes the views read it again.
  return look_.dark();
}

namespace {

// QML finds these values by their key, so renaming a key means changing the views that read it. A
// missing key is no build error there: it reads as undefined when the view runs.
QVariantMap made_tokens() {
  namespace d = tokens::dimension;
  namespace r = tokens::radius;
  namespace m = tokens::motion;
  namespace t = tokens::type_scale;
  const auto size = [](tokens::Size s) {
    return QVariantMap{{"width", s.width}, {"height", s.height}};
  };
  const auto step = [](tokens::TypeStep s) {
    return QVariantMap{{"size", s.size}, {"line", s.line}, {"leading", tokens::leading(s)}};
  };
  QVariantList space;
  // The list keeps the order of the tokens, and as it has no keys, views can address a length only
  // by its position.
  for (const double length : tokens::space) space.push_back(length);
  return QVariantMap{
      {"space", space},
      {"typeScale", QVariantMap{{"nameScreen", step(t::name_screen)},
                                {"nameReply", step(t::name_reply)},
                                {"reading", step(t::reading)},
                                {"line", step(t::line)},
                                {"lineRest", step(t::line_rest)},
                                {"row", step(t::row)},
                                {"meta", step(t::meta)},
                                {"small", step(t::small)},
                                {"caps", step(t::caps)},
                                {"mono", step(t::mono)}}},
      {"capsTracking", tokens::caps_tracking},
      {"radius", QVariantMap{{"box", r::box},
                             {"plate", r::plate},
                             {"field", r::field},
                             {"window", r::window},
                             {"card", r::card},
                             {"palette", r::palette},
                             {"bubble", r::bubble}}},
      {"dimension", QVariantMap{{"windowRest", size(d::window_rest)},
                                {"windowReply", size(d::window_reply)},
                                {"windowScreen", size(d::window_screen)},
                                {"barSmall", d::bar_small},
                                {"barScreen", d::bar_screen},
                                {"button", d::button},
                                {"buttonSmall", d::button_small},
                                {"inputRest", d::input_rest},
                                {"inputScreen", d::input_screen},
                                {"field", d::field},
                                {"fieldSmall", d::field_small},
                                {"orbRest", d::orb_rest},
                                {"orbReply", d::orb_reply},
                                {"orbDocked", d::orb_docked},
                                {"orbPet", d::orb_pet},
                                {"petPlate", d::pet_plate},
                                {"column", d::column},
                                {"objectMax", d::object_max},
                                {"readingColumn", d::reading_column},
                                {"replyOrbColumn", d::reply_orb_column},
                                {"timeColumn", d::time_column},
                                {"paletteWidth", d::palette_width},
                                {"feedColumn", d::feed_column},
                                {"bubbleMax", d::bubble_max},
                                {"stageRow", d::stage_row},
                                {"receiptRow", d::receipt_row},
                                {"cardBorder", d::card_border},
                                {"roundButton", d::round_button},
                                {"waveBar", d::wave_bar},
                                {"waveMin", d::wave_min},
                                {"waveMax", d::wave_max},
                                {"art", d::art},
                                {"gridHour", d::grid_hour},
                                {"gridDay", d::grid_day},
                                {"monthCell", d::month_cell}}},
      {"motion", QVariantMap{{"growMs", m::grow_ms},
                             {"revealMs", m::reveal_ms},
                             {"lineMs", m::line_ms},
                             {"plateInMs", m::plate_in_ms},
                             {"plateOutMs", m::plate_out_ms},
                             {"breathS", m::breath_s},
                             {"listenS", m::listen_s},
                             {"thinkS", m::think_s}}},
  };
}

}  // namespace

// The reference stays valid for the rest of the program, as the map behind it is a local static.
const QVariantMap& Theme::tokens() {
  // Every size a view binds reads it: made once.
  static const QVariantMap made = made_tokens();
  return made;
}

QString Theme::iconPath(const QString& name, double side) const {
  const auto icon = icon_named(name.toStdString());
  if (!icon) return {};
  // The path is made for a square of the given side with its corner at the origin, so a view has
  // to place it but not scale it. An unknown name has already left with an empty path.
  return QString::fromStdString(svg_path(*icon, Rect{0, 0, side, side}));
}

bool Theme::iconFilled(const QString& name) const {
  const auto icon = icon_named(name.toStdString());
  // An unknown name counts as not filled; the test before && also guards the dereference.
  return icon && filled(*icon);
}

QVariantMap Theme::stepMark(const QString& state) const {
  return step_mark_data(state);
}

double Theme::richBaseline(const QFont& font, double line_height) const {
  // A document set up as a Text sets up its rich text, laid out by the same
  // layout that draws it; where a line stands does not depend on its words.
  QTextDocument document;
  // A new document has a margin of its own, which would push the baseline down by that much.
  document.setDocumentMargin(0);
  document.setDefaultFont(font);
  document.setPlainText(QStringLiteral("x"));
  QTextBlockFormat fixed;
  // A fixed height makes the line exactly line_height tall whatever the font would ask for, and
  // that moves the baseline away from the font's plain ascent.
  fixed.setLineHeight(line_height, QTextBlockFormat::FixedHeight);
  // The cursor stands in the first block, and with a single word that is the only one, so no
  // selection is needed.
  QTextCursor(&document).mergeBlockFormat(fixed);
  // Called for its effect, not its result: asking for the size makes the layout run. Without it
  // the first block might have no lines to measure yet.
  document.documentLayout()->documentSize();
  const QTextLayout* layout = document.firstBlock().layout();
  // With no line to measure, the font's own ascent is the nearest answer, though it leaves
  // line_height out of account.
  if (layout == nullptr || layout->lineCount() == 0) return QFontMetricsF(font).ascent();
  const QTextLine first = layout->lineAt(0);
  // The baseline counted from the top of the document: the block's offset, plus the line's offset
  // in the block, plus the line's ascent. Offsets of 0 and 3 with an ascent of 12 give 15.
  return layout->position().y() + first.y() + first.ascent();
}

QString Theme::plainText(const QString& rich) const {
  QTextDocument document;
  // Parsing as HTML resolves entities and drops the markup, which cutting out tags by hand would
  // do only in part. Separate paragraphs come back as separate lines.
  document.setHtml(rich);
  return document.toPlainText();
}

}  // namespace kova::views
