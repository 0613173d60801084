/*
 * Drives a real `SubtitleManager` over an offscreen-sized 1280 by 720 widget and checks what its
 * three fields show, where they stand and how large their text is. The fixture sets a known size
 * and position, feeds items through `showSubtitleArray`, and reads the result back from the fields
 * and from `frameOf`. The manager keeps state between calls, so several tests depend on what an
 * earlier call left on screen. The plain `SubtitleLayout` tests call the layout functions directly
 * and need no widget.
 */
#include "Subtitle/SubtitleManager.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "Subtitle/SubtitleLayout.h"

namespace {

// `code` is the place on screen, numbered like a phone keypad: 2 is bottom centre, 8 top centre.
OrbSubtitle item(std::uint32_t code, const QString& text) {
  OrbSubtitle s;
  s.aligment = code;
  s.text = text;
  return s;
}

// A new view and manager are built for each test, so texts and frames do not carry over from one
// to the next. The view is declared before the manager and therefore outlives it; the fields are
// the view's children and go with it.
class SubtitleManagerTest : public ::testing::Test {
 protected:
  SubtitleManagerTest() {
    // The view gets its size before the manager reads its frame. `setMainController` restores the
    // stored size and position, so the two setters have to come after it, or the expected numbers
    // would depend on the machine's settings.
    view_.resize(1280, 720);
    manager_.setMainController(&view_);
    manager_.setSize(50);
    manager_.setSliderDoubleValue(100);
    fields_ = manager_.getSubtitleView();
  }
  QRectF bounds() const { return QRectF(0, 0, 1280, 720); }

  QWidget view_;
  SubtitleManager manager_;
  QList<SubtitleTextField*> fields_;
};

TEST_F(SubtitleManagerTest, FieldsAreTopMiddleBottomOverThePlayerView) {
  ASSERT_EQ(fields_.size(), 3);
  EXPECT_EQ(fields_[0]->objectName(), "topCenterTextField");
  EXPECT_EQ(fields_[1]->objectName(), "middleCenterTextField");
  EXPECT_EQ(fields_[2]->objectName(), "bottomCenterTextField");
  // The fields exist from the first `getSubtitleView` call, but stay hidden until a text arrives.
  for (SubtitleTextField* f : fields_) {
    EXPECT_EQ(f->parentWidget(), &view_);
    EXPECT_TRUE(f->isHidden());
  }
}

// `dic` is the whole place table expected after the call, including codes that reach no field,
// while the three texts are what the fields themselves must show.
struct SubtitleShowCase {
  const char* name;
  QList<OrbSubtitle> items;
  QMap<QString, QString> dic;
  QString top, middle, bottom;  // texts of the visible fields; "-" hidden
};

TEST_F(SubtitleManagerTest, ItemsGoToTheirFieldsByPlace) {
  const SubtitleShowCase cases[] = {
      {"two bottom items are two lines, in order",
       {item(2, "one"), item(2, "two")},
       {{"2", "one\r\ntwo"}},
       "-",
       "-",
       "one\r\ntwo"},
      {"top, middle and bottom rows",
       {item(7, "left top"), item(5, "centre"), item(3, "right bottom")},
       {{"7", "left top"}, {"5", "centre"}, {"3", "right bottom"}},
       "left top",
       "centre",
       "right bottom"},
      {"codes 0 and 10 are kept and shown nowhere",
       {item(0, "zero"), item(10, "ten")},
       {{"0", "zero"}, {"10", "ten"}},
       "-",
       "-",
       "-"},
      {"items without text are skipped",
       {item(2, ""), item(8, "top")},
       {{"8", "top"}},
       "top",
       "-",
       "-"},
  };
  for (const SubtitleShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this empty call a field that gets no text in this case would keep the previous
    // case's text and visibility, and the "-" checks would fail.
    manager_.showSubtitleArray({}, bounds());  // a fresh screen
    manager_.showSubtitleArray(c.items, bounds());
    EXPECT_EQ(manager_.subtitleDic(), c.dic);
    const QString texts[] = {c.top, c.middle, c.bottom};
    for (int i = 0; i < 3; ++i) {
      if (texts[i] == "-") {
        EXPECT_TRUE(fields_[i]->isHidden()) << i;
      } else {
        EXPECT_FALSE(fields_[i]->isHidden()) << i;
        EXPECT_EQ(fields_[i]->text(), texts[i]) << i;
      }
    }
  }
}

TEST_F(SubtitleManagerTest, AFieldWithoutNewTextKeepsItsOldOne) {
  manager_.showSubtitleArray({item(8, "top line")}, bounds());
  manager_.showSubtitleArray({item(2, "bottom line")}, bounds());
  EXPECT_FALSE(fields_[0]->isHidden());
  EXPECT_EQ(fields_[0]->text(), "top line");
  EXPECT_EQ(fields_[2]->text(), "bottom line");
  // The table holds the latest items alone, although the top field still shows a text from the
  // call before; the two are not mirrors of each other.
  EXPECT_EQ(manager_.subtitleDic(), (QMap<QString, QString>{{"2", "bottom line"}}));
}

TEST_F(SubtitleManagerTest, AnEmptyListHidesAndEmpties) {
  manager_.showSubtitleArray({item(8, "top"), item(2, "bottom")}, bounds());
  manager_.showSubtitleArray({}, bounds());
  EXPECT_TRUE(manager_.subtitleDic().isEmpty());
  // The middle field never had a text here and must pass as well: emptying does not depend on what
  // was shown before.
  for (SubtitleTextField* f : fields_) {
    EXPECT_TRUE(f->isHidden());
    EXPECT_TRUE(f->text().isEmpty());
  }
}

TEST_F(SubtitleManagerTest, HiddenSubtitlesChangeNothingNotEvenTheViewRect) {
  manager_.showSubtitleArray({item(2, "before")}, bounds());
  manager_.hideSubtitle(true, false);
  // Both arguments differ from what is stored, a new place and a view of half the size, so a call
  // that took over either of them would be noticed below.
  manager_.showSubtitleArray({item(8, "while hidden")}, QRectF(0, 0, 640, 360));
  EXPECT_EQ(manager_.playerViewRect(), bounds());
  EXPECT_EQ(manager_.subtitleDic(), (QMap<QString, QString>{{"2", "before"}}));
  for (SubtitleTextField* f : fields_) EXPECT_TRUE(f->isHidden());
  EXPECT_EQ(fields_[0]->text(), QString());
  // The bottom field has a frame by now from "before", yet hiding wins over it and the zero
  // rectangle comes back.
  EXPECT_EQ(manager_.defaultSubtitleRect(), QRectF());
  // Shown again, with the text kept; cleared, with none.
  manager_.hideSubtitle(false, false);
  EXPECT_EQ(fields_[2]->text(), "before");
  // The second argument empties the texts even when the first one asks for the fields to be shown.
  manager_.hideSubtitle(false, true);
  EXPECT_EQ(fields_[2]->text(), QString());
}

struct FontSizeCase {
  double viewHeight;
  double size;
  double points;
};

TEST_F(SubtitleManagerTest, FontSizeFollowsTheViewHeightAndTheSizeSetting) {
  // Points are view height times size over 1000: 720 * 50 / 1000 = 36, and 1080 * 100 / 1000 =
  // 108, the same as 720 at size 150.
  const FontSizeCase cases[] = {{720, 50, 36}, {720, 150, 108}, {1080, 100, 108}, {360, 50, 18}};
  for (const FontSizeCase& c : cases) {
    EXPECT_DOUBLE_EQ(subtitle_layout::fontPointSize(c.viewHeight, c.size), c.points);
    manager_.setSize(c.size);
    const QRectF rect(0, 0, 1280, c.viewHeight);
    // The widget is resized along with the rectangle handed over, so that both agree on the view's
    // height.
    view_.resize(1280, static_cast<int>(c.viewHeight));
    manager_.showSubtitleArray({item(2, "size")}, rect);
    EXPECT_DOUBLE_EQ(fields_[2]->fontSize(), c.points) << c.viewHeight << " " << c.size;
  }
}

TEST_F(SubtitleManagerTest, BottomPositionsZeroAndHundred) {
  manager_.showSubtitleArray({item(2, "where")}, bounds());
  // The height depends on the fonts installed, so it is read back and not written as a number. It
  // must be above zero for the position checks to mean anything.
  const double h = manager_.frameOf(fields_[2]).height();
  ASSERT_GT(h, 0);
  // 100: on the bottom edge (y 0 upwards, the widget's bottom on the view's).
  manager_.setSliderDoubleValue(100);
  manager_.placeBottomField();
  EXPECT_DOUBLE_EQ(manager_.bottomCenterTextFieldY(), 0);
  // `QRect::bottom()` is top + height - 1, the last row inside the rectangle, hence the + 1 to
  // reach the edge at 720.
  EXPECT_EQ(fields_[2]->geometry().bottom() + 1, 720);
  // 0: its top on the view's top edge.
  manager_.setSliderDoubleValue(0);
  manager_.placeBottomField();
  // The y counts upwards to the field's lower edge, so a field of height h touches the view's top
  // at 720 - h.
  EXPECT_DOUBLE_EQ(manager_.bottomCenterTextFieldY(), 720 - h);
  EXPECT_EQ(fields_[2]->geometry().top(), 0);
  // The top field's top edge is the view's, whatever the position.
  manager_.showSubtitleArray({item(8, "top")}, bounds());
  EXPECT_EQ(fields_[0]->geometry().top(), 0);
}

TEST_F(SubtitleManagerTest, AFieldWithEmptyTextKeepsItsFrame) {
  manager_.showSubtitleArray({item(2, "framed")}, bounds());
  const QRectF frame = manager_.frameOf(fields_[2]);
  fields_[2]->setText(QString());
  // The view size differs from the one the frame was made for; a layout that did not stop at the
  // empty text would move or resize the field.
  manager_.layoutTextField(fields_[2], QSizeF(640, 360));
  EXPECT_EQ(manager_.frameOf(fields_[2]), frame);
}

TEST_F(SubtitleManagerTest, DefaultSubtitleRectIsTheBottomFieldOnceItHasAHeight) {
  // No text has been shown yet, so the bottom field has no height and the rectangle is measured
  // from the sample text, across the full width of the view.
  manager_.updateSubtitleFrame(bounds());
  const QRectF sample = manager_.defaultSubtitleRect();
  EXPECT_EQ(sample.topLeft(), QPointF(0, 0));
  EXPECT_EQ(sample.width(), 1280);
  // Two lines of the sample text at 36 points.
  EXPECT_GT(sample.height(), 36);
  manager_.showSubtitleArray({item(2, "bottom")}, bounds());
  manager_.showSubtitleArray({}, bounds());  // hidden, frame kept
  // Hiding through an empty list leaves the frame in place, so the last real subtitle area is
  // preferred to the sample. This differs from `hideSubtitle(true, ...)`, after which the result
  // is the zero rectangle.
  EXPECT_EQ(manager_.defaultSubtitleRect(), manager_.frameOf(fields_[2]));
  EXPECT_EQ(SubtitleManager::sampleText().size(), 89);
}

TEST(SubtitleLayout, LineHeightsAndAlignments) {
  EXPECT_EQ(subtitle_layout::lineHeightMultiple("Songti SC"), 0.7);
  EXPECT_EQ(subtitle_layout::lineHeightMultiple("Kaiti SC"), 0.7);
  EXPECT_EQ(subtitle_layout::lineHeightMultiple("Heiti SC"), 1.2);
  EXPECT_EQ(subtitle_layout::lineHeightMultiple("Arial"), 1.08);
  // Names are compared with their case: "heiti sc" is not "Heiti SC" and gets 1.0.
  EXPECT_EQ(subtitle_layout::lineHeightMultiple("heiti sc"), 1.0);
  // The keypad's columns decide: 1, 4 and 7 are left, 2, 5 and 8 centred, 3 and 9 right. Code 0
  // has no column and is centred.
  const std::pair<int, Qt::Alignment> alignments[] = {
      {1, Qt::AlignLeft},    {4, Qt::AlignLeft},    {7, Qt::AlignLeft},
      {2, Qt::AlignHCenter}, {5, Qt::AlignHCenter}, {8, Qt::AlignHCenter},
      {3, Qt::AlignRight},   {9, Qt::AlignRight},   {0, Qt::AlignHCenter}};
  for (const auto& [code, alignment] : alignments)
    EXPECT_EQ(subtitle_layout::alignmentOf(code), alignment) << code;
}

// A cue of megabytes on one line is cut to what a screen can show, with an
// ellipsis, whole surrogate pairs kept; so are many lines at one place.
TEST(SubtitleLayout, LongCuesAreCutWithAnEllipsis) {
  using subtitle_layout::kMaxPlaceText;
  const QString ellipsis(QChar(0x2026));
  const QString line(1 << 20, u'x');
  const QMap<QString, QString> table =
      subtitle_layout::positionTable({item(2, line), item(8, "short")});
  // The ellipsis counts towards the limit, so a cut text is exactly `kMaxPlaceText` long and not
  // one more.
  EXPECT_EQ(table.value("2").size(), kMaxPlaceText);
  EXPECT_TRUE(table.value("2").endsWith(ellipsis));
  EXPECT_EQ(table.value("8"), "short");
  // A text of exactly the limit is not cut and gets no ellipsis.
  EXPECT_EQ(subtitle_layout::boundedText(QString(kMaxPlaceText, u'y')),
            QString(kMaxPlaceText, u'y'));
  // A pair that the cut would split goes whole.
  const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
  // The pair takes the last two units of the limit and "tail" pushes the text over it. Leaving one
  // unit for the ellipsis would keep half the pair, so both halves go and the result is one unit
  // shorter than the limit.
  const QString cut =
      subtitle_layout::boundedText(QString(kMaxPlaceText - 2, u'a') + pair + "tail");
  EXPECT_EQ(cut, QString(kMaxPlaceText - 2, u'a') + ellipsis);
  QList<OrbSubtitle> many;
  // About 54,000 units once joined. The limit applies to the joined text of a place, not to single
  // items, and the earliest lines are the ones kept.
  for (int i = 0; i < 5000; ++i) many.append(item(2, QStringLiteral("line %1").arg(i)));
  const QString joined = subtitle_layout::positionTable(many).value("2");
  EXPECT_EQ(joined.size(), kMaxPlaceText);
  EXPECT_TRUE(joined.startsWith("line 0\r\nline 1\r\n"));
  EXPECT_TRUE(joined.endsWith(ellipsis));
}

// The size is stored as the size itself (50-150), the tab writing it with
// a fraction; the slider is size - 50.
TEST(SubtitleLayout, StoredSizeAndPositionTexts) {
  // The slider runs from 0 to 100: "75.5" gives 25.5, "20" is raised to 0 and "400" lowered to
  // 100. Text that is no usable number, "nan" included, gives 0.
  const std::pair<const char*, double> sizes[] = {{"100.0", 50}, {"75.5", 25.5}, {"150", 100},
                                                  {"50", 0},     {"", 0},        {"abc", 0},
                                                  {"20", 0},     {"400", 100},   {"nan", 0}};
  for (const auto& [text, slider] : sizes)
    EXPECT_EQ(subtitle_layout::sizeSliderForStoredText(text), slider) << text;
  // Positions are held to 0 through 100. Missing or unreadable text gives 100, the bottom edge,
  // where the size falls back to its smallest value.
  const std::pair<const char*, double> positions[] = {{"", 100},  {"0", 0},  {"42.5", 42.5},
                                                      {"x", 100}, {"-5", 0}, {"120", 100}};
  for (const auto& [text, position] : positions) {
    EXPECT_EQ(subtitle_layout::positionForStoredText(text), position) << text;
  }
}

}  // namespace

namespace {

// A shown control bar covers the bottom of the view: the bottom subtitles
// stand above it, and go back down when it goes.
TEST_F(SubtitleManagerTest, BottomSubtitlesStayAboveTheShownControlBar) {
  manager_.showSubtitleArray({item(2, "above the bar")}, bounds());
  SubtitleTextField* bottom = fields_[2];
  ASSERT_FALSE(bottom->isHidden());
  const QRect low = bottom->geometry();
  EXPECT_EQ(low.bottom(), 719);  // position 100: on the bottom edge
  manager_.setBottomInset(100);
  // `setBottomInset` moves a field that is already on screen, with no new items needed; the height
  // check below shows that it is shifted and not squeezed.
  EXPECT_LE(bottom->geometry().bottom(), 719 - 100);
  EXPECT_EQ(bottom->geometry().height(), low.height());
  manager_.setBottomInset(0);
  EXPECT_EQ(bottom->geometry(), low);
  // The rule: clear of the inset, within the view.
  EXPECT_EQ(subtitle_layout::bottomFieldYClear(0, 720, 60, 100), 100);
  // A field already above the inset stays where it is: 150 is clear of 100.
  EXPECT_EQ(subtitle_layout::bottomFieldYClear(150, 720, 60, 100), 150);
  EXPECT_EQ(subtitle_layout::bottomFieldYClear(0, 720, 60, 0), 0);
  // Staying within the view comes before clearing the bar: at y 100 a field 60 high would reach
  // 160 in a view of 120, so it stops at 120 - 60 = 60.
  EXPECT_EQ(subtitle_layout::bottomFieldYClear(0, 120, 60, 100), 60);
}

}  // namespace
