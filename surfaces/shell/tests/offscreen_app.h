// The one QApplication of a headless test process (offscreen platform,
// software scene graph, reduced motion), with the warnings Qt logged.
#pragma once

#include <QApplication>
#include <QMetaObject>
#include <QQuickItem>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace kova::shell::offscreen {

inline std::vector<QString>& warnings() {
  static std::vector<QString> logged;
  return logged;
}

inline void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) warnings().push_back(message);
}

// Made on first use and never destroyed: Qt's own globals are gone by the
// time static objects are destroyed at exit.
inline QApplication& application() {
  static int argc = 1;
  static char name[] = "kova_shell_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("KOVA_REDUCE_MOTION", "1");
    qInstallMessageHandler(collect);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The text an item shows: a TextEdit's plain text, its line breaks as line
// feeds (its `text` is a whole HTML page when it holds rich text), any other
// item's `text`.
inline QString shown_text(QQuickItem* item) {
  if (!item->inherits("QQuickTextEdit")) return item->property("text").toString();
  QString text;
  QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                            Q_ARG(int, item->property("length").toInt()));
  return text.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
}

}  // namespace kova::shell::offscreen
