// Gives every line of a QML TextEdit the same fixed height, which TextEdit,
// unlike Text, has no property for, so that a text the user can select keeps
// the line height of the type it is set in:
//
//   import Kova.Text
//   TextEdit {
//       id: edit
//       FixedLines { document: edit.textDocument; height: 25 }
//   }
//
// TailLines keeps the last lines of a text that grows, for a Text that shows
// its end:
//
//   TailLines { id: tail; text: session.streaming; font: shown.font; width: 300; lines: 4 }
//   Text { id: shown; text: tail.shown; width: 300; wrapMode: Text.Wrap }
#pragma once

#include <QFont>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>

namespace kova::views {

class FixedLines : public QObject {
  Q_OBJECT
  Q_PROPERTY(QQuickTextDocument* document READ document WRITE set_document NOTIFY changed)
  Q_PROPERTY(double height READ height WRITE set_height NOTIFY changed)

 public:
  using QObject::QObject;

  [[nodiscard]] QQuickTextDocument* document() const { return document_; }
  void set_document(QQuickTextDocument* document);
  [[nodiscard]] double height() const noexcept { return height_; }
  void set_height(double height);

 signals:
  void changed();

 private:
  // Sets the height on every block, again after each change of the text:
  // a new text brings new blocks with their own formats.
  void apply();

  QPointer<QQuickTextDocument> document_;
  QMetaObject::Connection watch_;
  double height_ = 0;
  bool applying_ = false;
};

// The last `lines` lines of `text` as `font` wraps it at `width` (at word
// boundaries, else anywhere), joined by "\n" so that a Text shows them as
// they were laid out. When earlier lines are cut, "…" takes the place of as
// many of the first shown line's first characters as it is wide.
[[nodiscard]] QString tail_lines(const QString& text, const QFont& font, double width, int lines);

class TailLines : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE set_text NOTIFY changed)
  Q_PROPERTY(QFont font READ font WRITE set_font NOTIFY changed)
  Q_PROPERTY(double width READ width WRITE set_width NOTIFY changed)
  Q_PROPERTY(int lines READ lines WRITE set_lines NOTIFY changed)
  Q_PROPERTY(QString shown READ shown NOTIFY changed)

 public:
  using QObject::QObject;

  [[nodiscard]] QString text() const { return text_; }
  void set_text(const QString& text);
  [[nodiscard]] QFont font() const { return font_; }
  void set_font(const QFont& font);
  [[nodiscard]] double width() const noexcept { return width_; }
  void set_width(double width);
  [[nodiscard]] int lines() const noexcept { return lines_; }
  void set_lines(int lines);
  [[nodiscard]] QString shown() const { return shown_; }

 signals:
  void changed();

 private:
  void update();

  QString text_;
  QFont font_;
  double width_ = 0;
  int lines_ = 0;
  QString shown_;
};

// Makes FixedLines and TailLines known to QML as Kova.Text's types.
void register_text_types();

}  // namespace kova::views
