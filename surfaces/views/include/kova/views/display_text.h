// Texts the views build with the help of Qt: a duration in the user's locale,
// the resource of a decorative picture, and which typed keys the reply
// layout takes into the input line.
//
//   seconds(2.345, QLocale(QLocale::Russian, QLocale::Russia));  // "2,3 с"
//   art_resource(u"taskDone"_s);                                 // ":/art/kova-task-done.png"
#pragma once

#include <QLocale>
#include <QString>

namespace kova::views {

// A duration in seconds with exactly one fractional digit, rounded to the
// nearest, in `locale`'s decimal separator and digit grouping, then " с".
// Never turned into minutes.
[[nodiscard]] QString seconds(double value, const QLocale& locale = QLocale());

// The picture name of an art word: "kova-", then each character in lower
// case, with "-" before each one that is upper case ("taskDone" gives
// "kova-task-done", "Day" gives "kova--day").
[[nodiscard]] QString art_name(const QString& word);
// The picture's place among the app's resources: ":/art/<name>.png".
[[nodiscard]] QString art_resource(const QString& word);

// Whether the reply layout takes a key press's text into the input line: not
// when the text is empty, when Control or Meta (the command key) is held, or
// when any character is a control or format character (general categories
// Cc and Cf: return, tab, escape, delete, ...). Shift and Alt do not matter.
[[nodiscard]] bool reply_takes_key(const QString& text, Qt::KeyboardModifiers modifiers);

}  // namespace kova::views
