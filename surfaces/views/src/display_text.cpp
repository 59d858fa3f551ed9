#include "kova/views/display_text.h"

#include <QStringView>

namespace kova::views {

QString seconds(double value, const QLocale& locale) {
  return locale.toString(value, 'f', 1) + QStringLiteral(" с");
}

QString art_name(const QString& word) {
  QString name = QStringLiteral("kova-");
  const QList<uint> points = word.toUcs4();
  for (const uint point : points) {
    const auto one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1);
    if (QChar::isUpper(point)) name += u'-';
    name += one.toLower();
  }
  return name;
}

QString art_resource(const QString& word) {
  return QStringLiteral(":/art/") + art_name(word) + QStringLiteral(".png");
}

}  // namespace kova::views
