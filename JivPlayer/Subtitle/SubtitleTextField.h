// One of the three borderless text fields in which the player draws
// subtitles over the video: white text with a black shadow, wrapped to the
// field's width, with the font's line height and the alignment of its
// style. Clicks pass through to the video below.
//
// Main thread only.
#pragma once

#include <QString>
#include <QWidget>

class QTextDocument;

class SubtitleTextField : public QWidget {
 public:
  explicit SubtitleTextField(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }

  // The style of the text: font, size in points (pixels of the view),
  // line-height multiple and alignment.
  void applyTextStyle(const QString& fontName, double fontSize, double lineHeight,
                      Qt::Alignment alignment);
  double fontSize() const { return fontSize_; }
  QString fontName() const { return fontName_; }
  Qt::Alignment textAlignment() const { return alignment_; }

  // The height `text` takes in this style at `width`.
  static double textHeight(const QString& text, const QString& fontName, double fontSize,
                           double lineHeight, double width);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static void fillDocument(QTextDocument& document, const QString& text, const QString& fontName,
                           double fontSize, double lineHeight, Qt::Alignment alignment,
                           double width);

  QString text_;
  QString fontName_;
  double fontSize_ = 50;
  double lineHeight_ = 1.0;
  Qt::Alignment alignment_ = Qt::AlignHCenter;
};
