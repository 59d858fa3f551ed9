/*
 * Two helpers for text in QML: one holds every block of a document at a fixed line height, the
 * other shortens a text to its last lines. FixedLines applies its format again whenever the
 * document's contents change, with applying_ stopping the recursion that this would cause.
 * TailLines recomputes its result through tail_lines() on each real change of text, font, width or
 * line count, then emits changed.
 */
#include "kova/views/fixed_lines.h"

#include <QFontMetricsF>
#include <QQmlEngine>
#include <QStringList>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace kova::views {

void FixedLines::set_document(QQuickTextDocument* document) {
  if (document == document_) return;
  QObject::disconnect(watch_);
  document_ = document;
  if (QTextDocument* text = document == nullptr ? nullptr : document->textDocument()) {
    watch_ = connect(text, &QTextDocument::contentsChanged, this, &FixedLines::apply);
  }
  // The connection reports only later edits, so the text already there is formatted here.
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
  // A height of zero or less changes nothing: formats set earlier stay in the document.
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

QString tail_lines(const QString& text, const QFont& font, double width, int lines) {
  if (lines <= 0 || width <= 0) return text;
  QString laid = text;
  // One character replaces one, so positions in the layout stay valid in laid. QTextLayout breaks
  // lines at a line separator, not at a newline.
  laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(laid, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  // A pixel to spare, so that the Text's own metrics never wrap a line of
  // these again.
  const double line_width = std::max(1.0, width - 1);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(line_width);
  }
  layout.endLayout();
  const int count = layout.lineCount();
  if (count <= lines) return text;
  const auto line_text = [&](const QTextLine& line, int from) {
    QString part = laid.mid(from, line.textStart() + line.textLength() - from);
    while (part.endsWith(QChar::LineSeparator)) part.chop(1);
    return part;
  };
  const QString mark = QStringLiteral("…");
  const QTextLine head = layout.lineAt(count - lines);
  const int start = head.textStart();
  const int end = start + head.textLength();
  const double covered = QFontMetricsF(font).horizontalAdvance(mark);
  int cut = start;
  // Drops characters from the head until the mark fits in their place: a mark 12 wide over
  // characters 7 wide drops two, as 7 is too little and 14 is enough. Stepping by cursor position
  // never splits a character made of several code units.
  while (cut < end && head.cursorToX(cut) - head.cursorToX(start) < covered) {
    cut = layout.nextCursorPosition(cut);
  }
  QStringList shown{mark + line_text(head, cut)};
  for (int i = count - lines + 1; i < count; ++i) {
    const QTextLine line = layout.lineAt(i);
    shown.append(line_text(line, line.textStart()));
  }
  return shown.join(QLatin1Char('\n'));
}

void TailLines::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

void TailLines::set_font(const QFont& font) {
  if (font == font_) return;
  font_ = font;
  update();
}

void TailLines::set_width(double width) {
  if (width == width_) return;
  width_ = width;
  update();
}

void TailLines::set_lines(int lines) {
  if (lines == lines_) return;
  lines_ = lines;
  update();
}

void TailLines::update() {
  shown_ = tail_lines(text_, font_, width_, lines_);
  emit changed();
}

void register_text_types() {
  qmlRegisterType<FixedLines>("Kova.Text", 1, 0, "FixedLines");
  qmlRegisterType<TailLines>("Kova.Text", 1, 0, "TailLines");
}

}  // namespace kova::views
