// Gives every line of a QML TextEdit the same fixed height, which TextEdit,
// unlike Text, has no property for, so that a text the user can select keeps
// the line height of the type it is set in:
//
//   import Kova.Text
//   TextEdit {
//       id: edit
//       FixedLines { document: edit.textDocument; height: 25 }
//   }
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>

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

// Makes FixedLines known to QML as Kova.Text's FixedLines.
void register_text_types();

}  // namespace kova::views
