#include "kova/views/display_text.h"

#include <unicode/uchar.h>

#include <QStringView>
#include <algorithm>

#include "kova/views/words.h"

namespace kova::views {

QString seconds(double value, const QLocale& locale) {
  return locale.toString(value, 'f', 1) + u' ' +
         QString::fromUtf8(words::seconds_short.data(),
                           static_cast<qsizetype>(words::seconds_short.size()));
}

QString art_name(const QString& word) {
  QString name = QStringLiteral("kova-");
  const QList<uint> points = word.toUcs4();
  for (const uint point : points) {
    const auto one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1);
    // The Uppercase property, not the letter category alone: Ⅰ and Ⓐ count.
    if (u_isUUppercase(static_cast<UChar32>(point))) name += u'-';
    name += one.toLower();
  }
  return name;
}

QString art_resource(const QString& word) {
  return QStringLiteral(":/art/") + art_name(word) + QStringLiteral(".png");
}

bool reply_takes_key(const QString& text, Qt::KeyboardModifiers modifiers) {
  if (text.isEmpty()) return false;
  if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  const QList<uint> points = text.toUcs4();
  return std::none_of(points.begin(), points.end(), [](uint point) {
    const QChar::Category category = QChar::category(point);
    return category == QChar::Other_Control || category == QChar::Other_Format;
  });
}

}  // namespace kova::views
