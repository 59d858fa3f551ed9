// The one QApplication of a headless test process (offscreen platform,
// software scene graph, reduced motion), with the warnings Qt logged.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QMouseEvent>
#include <QQuickItem>
#include <QString>
#include <QTimer>
#include <QWindow>
#include <QtGlobal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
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
    // The test processes ctest runs at once would otherwise share the
    // user's settings file, and one suite's remembered window frame would
    // turn up in another's.
    static std::string config =
        (std::filesystem::temp_directory_path() / "kova-shell-settings-XXXXXX").string();
    if (mkdtemp(config.data()) == nullptr) std::abort();
    qputenv("XDG_CONFIG_HOME", config.c_str());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("KOVA_REDUCE_MOTION", "1");
    qInstallMessageHandler(collect);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Handles the events that come, asleep until the first of them, for at most
// `at_most`: a wait loop that only polled for events would keep a core busy
// for the whole wait.
inline void wait_for_events(std::chrono::milliseconds at_most) {
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(at_most);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A left click at the middle of `item`, sent to the window it is shown in.
inline void press_and_release(QWindow& window, const QQuickItem* item) {
  const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &release);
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
