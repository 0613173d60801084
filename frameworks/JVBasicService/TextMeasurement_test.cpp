/*
 * Checks measurements mostly against each other, because the size of a glyph depends on the font
 * installed. The fixture supplies the application font at a fixed pixel size and the height of one
 * line as a unit. Expected values are then multiples of that height or widths of other texts, with
 * a small tolerance for fractions.
 */
#include "JVBasicService/TextMeasurement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <limits>

namespace {

class TextMeasurementTest : public ::testing::Test {
 protected:
  void SetUp() override { font_.setPixelSize(14); }

  qreal lineHeight() const {
    return TextMeasurement::size("A", font_, QSizeF(1000, 1000), NSLineBreakMode::byWordWrapping)
        .height();
  }

  // Read when each test's fixture is built, so the application object must exist by then.
  QFont font_ = QApplication::font();
};

TEST_F(TextMeasurementTest, EmptyTextMeasuresNothing) {
  EXPECT_EQ(TextMeasurement::widthWith("", font_), 0);
  EXPECT_EQ(TextMeasurement::heightWith("", 100, 4, font_), 0);
  EXPECT_EQ(TextMeasurement::size("", font_, QSizeF(100, 100), NSLineBreakMode::byCharWrapping),
            QSizeF(0, 0));
}

TEST_F(TextMeasurementTest, OneLineWidthAndLineFeeds) {
  const qreal line = lineHeight();
  EXPECT_GT(line, QFontMetricsF(font_).height() - 0.01);  // the leading is included
  EXPECT_LT(TextMeasurement::widthWith("abc", font_), TextMeasurement::widthWith("abcdef", font_));
  // The widest line decides, so the shorter "abc" adds nothing.
  EXPECT_NEAR(TextMeasurement::widthWith("abc\nabcdef", font_),
              TextMeasurement::widthWith("abcdef", font_), 0.01);
  EXPECT_NEAR(TextMeasurement::heightWith("A\nA\nA", 1000, 0, font_), 3 * line, 0.01);
}

TEST_F(TextMeasurementTest, LineSpacingGoesBetweenLines) {
  // One pixel less than both words need, so the second moves down.
  const qreal width = TextMeasurement::widthWith("word word", font_) - 1;  // two lines
  const qreal plain = TextMeasurement::heightWith("word word", width, 0, font_);
  EXPECT_NEAR(plain, 2 * lineHeight(), 0.01);
  // Two lines have one gap, which adds 5 once; the single line below has none.
  EXPECT_NEAR(TextMeasurement::heightWith("word word", width, 5, font_), plain + 5, 0.01);
  EXPECT_NEAR(TextMeasurement::heightWith("word", 1000, 5, font_), lineHeight(), 0.01);
}

TEST_F(TextMeasurementTest, BreakRulesDecideWhereLinesEnd) {
  const QString text = "aaaa bbbb";
  // Room for seven of the nine characters; the half pixel keeps rounding from pushing the last one
  // down.
  const qreal width = TextMeasurement::widthWith("aaaa bb", font_) + 0.5;
  const QSizeF bounds(width, 1000);
  const QSizeF words = TextMeasurement::size(text, font_, bounds, NSLineBreakMode::byWordWrapping);
  const QSizeF chars = TextMeasurement::size(text, font_, bounds, NSLineBreakMode::byCharWrapping);
  const QSizeF clipped = TextMeasurement::size(text, font_, bounds, NSLineBreakMode::byClipping);
  // Words: "aaaa " and "bbbb"; characters: "aaaa bb" and "bb"; clipping: one line.
  EXPECT_NEAR(words.height(), 2 * lineHeight(), 0.01);
  EXPECT_NEAR(chars.height(), 2 * lineHeight(), 0.01);
  // "aaaa bb" holds two letters more than the widest line of the word-wrapped form.
  EXPECT_GT(chars.width(), words.width());
  EXPECT_NEAR(clipped.height(), lineHeight(), 0.01);
  // The whole text is wider than the bounds, so its width is cut to them.
  EXPECT_NEAR(clipped.width(), width, 0.01);
  // A word longer than the width still breaks when wrapping by words.
  EXPECT_NEAR(TextMeasurement::size("aaaaaaaaaaaa", font_, QSizeF(width, 1000),
                                    NSLineBreakMode::byWordWrapping)
                  .height(),
              2 * lineHeight(), 0.01);
  // Only whole lines within the height bound count.
  EXPECT_NEAR(TextMeasurement::widthHeight(text, QSizeF(width, 1.5 * lineHeight()), font_),
              lineHeight(), 0.01);
}

TEST_F(TextMeasurementTest, TruncationWithTheRealFontStopsAtTheFirstFit) {
  const QString name = "A very long holiday video from the summer of 2023.mkv";
  const qreal width = 150;
  // One line at most, and a tail length of 4: the ending expected below keeps the four characters
  // before the dot and the extension.
  const QString result = TextMeasurement::truncatedFileNameText(name, width, font_, 1, 4);

  // Same wrap rule and open height as the callback inside truncatedFileNameText(), so both judge a
  // fit alike.
  auto height = [&](const QString& text) {
    return TextMeasurement::size(text, font_, QSizeF(width, std::numeric_limits<qreal>::max()),
                                 NSLineBreakMode::byCharWrapping)
        .height();
  };
  const qsizetype mark = result.indexOf("...");
  // Fatal, because the checks below cut both strings at this index.
  ASSERT_GT(mark, 0) << result.toStdString();
  EXPECT_TRUE(result.endsWith("...2023.mkv")) << result.toStdString();
  EXPECT_EQ(result.left(mark), name.left(mark));
  EXPECT_LE(height(result), height("A"));
  // The form one unit longer, measured just before, did not fit.
  const QString longer = name.left(mark + 1) + result.mid(mark);
  // One more character of the name needs a second line, so the kept head was as long as the width
  // allows.
  EXPECT_GT(height(longer), height("A"));
}

}  // namespace
