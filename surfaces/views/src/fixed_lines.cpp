#include "kova/views/fixed_lines.h"

#include <QQmlEngine>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace kova::views {

void FixedLines::set_document(QQuickTextDocument* document) {
  if (document == document_) return;
  QObject::disconnect(watch_);
  document_ = document;
  if (QTextDocument* text = document == nullptr ? nullptr : document->textDocument()) {
    watch_ = connect(text, &QTextDocument::contentsChanged, this, &FixedLines::apply);
  }
  apply();
  emit changed();
}

void FixedLines::set_height(double height) {
  if (height == height_) return;
  height_ = height;
  apply();
  emit changed();
}

void FixedLines::apply() {
  QTextDocument* text = document_ == nullptr ? nullptr : document_->textDocument();
  if (applying_ || text == nullptr || height_ <= 0) return;
  // Setting the formats changes the document, which calls here again.
  applying_ = true;
  QTextBlockFormat format;
  format.setLineHeight(height_, QTextBlockFormat::FixedHeight);
  for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
    const QTextBlockFormat now = block.blockFormat();
    if (now.lineHeightType() == QTextBlockFormat::FixedHeight && now.lineHeight() == height_) {
      continue;
    }
    QTextCursor(block).mergeBlockFormat(format);
  }
  applying_ = false;
}

void register_text_types() {
  qmlRegisterType<FixedLines>("Kova.Text", 1, 0, "FixedLines");
}

}  // namespace kova::views
