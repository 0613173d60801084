/*
 * Lays out and paints one subtitle text on a transparent widget. Setting a text or style only
 * stores the values and schedules a repaint; the layout is built anew in each paint. Measuring and
 * painting share one document setup, so a measured height fits what is painted, provided that
 * text, style and width are the same.
 */
#include "Subtitle/SubtitleTextField.h"

#include <QAbstractTextDocumentLayout>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

SubtitleTextField::SubtitleTextField(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  // The shadow follows the opaque pixels of the widget, which are just the glyphs because the
  // background stays transparent.
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(Qt::black);
  shadow->setBlurRadius(2);
  shadow->setOffset(2, 2);
  setGraphicsEffect(shadow);
}

void SubtitleTextField::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

void SubtitleTextField::applyTextStyle(const QString& fontName, double fontSize, double lineHeight,
                                       Qt::Alignment alignment) {
  fontName_ = fontName;
  fontSize_ = fontSize;
  lineHeight_ = lineHeight;
  alignment_ = alignment;
  update();
}

void SubtitleTextField::fillDocument(QTextDocument& document, const QString& text,
                                     const QString& fontName, double fontSize, double lineHeight,
                                     Qt::Alignment alignment, double width) {
  QFont font(fontName);
  // QFont accepts only pixel sizes above zero, so 0.3 becomes 1 instead of 0.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize))));
  document.setDefaultFont(font);
  // The default margin would inset the text and narrow the wrapping width.
  document.setDocumentMargin(0);
  document.setTextWidth(width);
  QString plain = text;
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  document.setPlainText(plain);
  QTextBlockFormat format;
  format.setAlignment(alignment);
  // Proportional height is given in percent: a multiple of 1.2 becomes 120. Formats are merged
  // after the text is set, because they apply to the blocks that exist then.
  format.setLineHeight(lineHeight * 100, QTextBlockFormat::ProportionalHeight);
  QTextCursor cursor(&document);
  cursor.select(QTextCursor::Document);
  cursor.mergeBlockFormat(format);
  QTextCharFormat chars;
  chars.setForeground(Qt::white);
  cursor.mergeCharFormat(chars);
}

double SubtitleTextField::textHeight(const QString& text, const QString& fontName, double fontSize,
                                     double lineHeight, double width) {
  QTextDocument document;
  // Alignment moves lines sideways without changing where they wrap, so any alignment gives the
  // same height.
  fillDocument(document, text, fontName, fontSize, lineHeight, Qt::AlignHCenter, width);
  return std::ceil(document.size().height());
}

void SubtitleTextField::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QTextDocument document;
  fillDocument(document, text_, fontName_, fontSize_, lineHeight_, alignment_, width());
  QPainter painter(this);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, Qt::white);
  document.documentLayout()->draw(&painter, context);
}
