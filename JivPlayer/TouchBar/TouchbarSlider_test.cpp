// The progress slider's touches and its filmstrip, drawn into images.
#include "TouchBar/TouchbarSlider.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"

namespace {

// Thumbnail i is a flat picture whose red channel is i.
std::vector<QImage> thumbs(int n) {
  std::vector<QImage> list;
  for (int i = 0; i < n; ++i) {
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(QColor(i, 200, 50));
    list.push_back(image);
  }
  return list;
}

TouchBarSliderCell::Input input(double width, double value, bool touched, qint64 state, int n) {
  return TouchBarSliderCell::Input{QSizeF(width, 30), value, touched, state, thumbs(n)};
}

bool isBlack(QRgb c) { return qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0; }

TEST(TouchBarSliderCellTest, NoThumbnailsGiveFlatStripsWithBlackGaps) {
  TouchBarSliderCell cell;
  const QImage shot = cell.render(input(300, 50, false, 4, 0));
  const int y = 15;
  // Strips 2 wide every 3: x 3 and 4 flat, x 5 black.
  const QColor flat = shot.pixelColor(3, y);
  EXPECT_GT(flat.red(), 0);
  EXPECT_EQ(flat, shot.pixelColor(4, y));
  EXPECT_TRUE(isBlack(shot.pixel(5, y)));
  EXPECT_TRUE(isBlack(shot.pixel(8, y)));
  EXPECT_TRUE(isBlack(shot.pixel(3, 0)));  // above the bar (y 2 to height - 2)
  // The knob: a 6-wide label-coloured bar at the value, touched or not.
  const QRectF knob = cell.knobRect(input(300, 50, false, 4, 0));
  EXPECT_EQ(knob.width(), 4);
  EXPECT_EQ(QColor(shot.pixel(static_cast<int>(knob.x()) + 5, y)), QColor(Qt::white));
  EXPECT_EQ(cell.knobRect(input(300, 50, true, 4, 0)).width(), 4);
}

TEST(TouchBarSliderCellTest, NThumbnailsPictureStripsUpToNMinusTwoAndNoneWhileNothingIsOpen) {
  TouchBarSliderCell cell;
  // Width 100: strip x covers percentage x; 11 thumbnails picture 0 to 9.
  const QImage shot = cell.render(input(100, 0, false, 4, 11));
  const int y = 15;
  EXPECT_EQ(qRed(shot.pixel(9, y)), 9);
  EXPECT_EQ(qGreen(shot.pixel(9, y)), 200);
  EXPECT_EQ(qGreen(shot.pixel(6, y)), 200);
  EXPECT_NE(qGreen(shot.pixel(12, y)), 200);  // 12 percent: past n - 2, flat
  EXPECT_TRUE(isBlack(shot.pixel(11, y)));    // a gap

  for (qint64 state : {0, 6}) {
    TouchBarSliderCell closed;
    const QImage flat = closed.render(input(100, 0, false, state, 11));
    EXPECT_NE(qGreen(flat.pixel(6, y)), 200) << state;
    EXPECT_NE(qGreen(flat.pixel(9, y)), 200) << state;
  }
}

TEST(TouchBarSliderCellTest, FilmstripIsRebuiltOnlyForANewCountOrAReset) {
  TouchBarSliderCell cell;
  cell.render(input(100, 10, false, 4, 5));
  cell.render(input(100, 20, false, 4, 5));
  EXPECT_EQ(cell.filmstripBuilds, 1);
  EXPECT_EQ(cell.thumbnailIndex, 4);
  cell.render(input(100, 20, false, 4, 6));  // a new thumbnail
  EXPECT_EQ(cell.filmstripBuilds, 2);
  cell.thumbnailIndex = -1;  // a new media opened
  cell.render(input(100, 20, false, 4, 6));
  EXPECT_EQ(cell.filmstripBuilds, 3);
  // Without thumbnails every drawing builds the flat bar again.
  TouchBarSliderCell empty;
  empty.render(input(100, 0, false, 4, 0));
  empty.render(input(100, 0, false, 4, 0));
  EXPECT_EQ(empty.filmstripBuilds, 2);
  EXPECT_EQ(empty.thumbnailIndex, -1);
}

TEST(TouchBarSliderCellTest, ATouchedKnobIsSixtyWideAndShowsTheThumbnailAtTheValue) {
  TouchBarSliderCell cell;
  const auto in = input(300, 100, true, 4, 101);
  const QRectF knob = cell.knobRect(in);
  EXPECT_EQ(knob.width(), 60);
  EXPECT_NEAR(knob.x(), 244.0 * 296 / 300, 1e-9);  // the travel shortened by the wider knob
  const QImage shot = cell.render(in);
  const QPoint inside = knob.center().toPoint();
  EXPECT_EQ(qRed(shot.pixel(inside)), 100);
  EXPECT_EQ(qGreen(shot.pixel(inside)), 200);

  // 50 thumbnails at 80: still a 60-wide rectangle, but the plain knob.
  const auto few = input(300, 80, true, 4, 50);
  const QRectF wide = cell.knobRect(few);
  EXPECT_EQ(wide.width(), 60);
  const QImage plain = cell.render(few);
  EXPECT_EQ(QColor(plain.pixel(static_cast<int>(wide.x()) + 2, 15)), QColor(Qt::white));
  EXPECT_NE(qGreen(plain.pixel(static_cast<int>(wide.x()) + 30, 15)), 200);
}

struct TouchNotices {
  std::vector<std::pair<QString, QVariantMap>> seen;
  std::vector<jv::NotificationCenter::Token> tokens;
  TouchNotices() {
    for (const char* name :
         {ShellNotifications::progressBarTouchBegin, ShellNotifications::progressBarTouchEnd}) {
      tokens.push_back(jv::NotificationCenter::defaultCenter().addObserver(
          QString::fromLatin1(name),
          [this](const jv::Notification& n) { seen.emplace_back(n.name, n.userInfo); }));
    }
  }
  ~TouchNotices() {
    for (auto t : tokens) jv::NotificationCenter::defaultCenter().removeObserver(t);
  }
};

// The slider is drawn each time the playing position moves; reading the
// thumbnails decodes every picture, so they are read only for a drawing
// that shows them: the first filmstrip, a new one for a longer list, the
// knob under a touch. The picture drawn is the one the full list gives.
TEST(TouchbarSliderTest, ThumbnailPicturesAreReadOnlyForADrawingThatShowsThem) {
  TouchbarSlider slider;
  int reads = 0;
  int count = 6;
  slider.enginePlayState = [] { return qint64(4); };
  slider.thumbnails = [&] {
    ++reads;
    return thumbs(count);
  };
  slider.thumbnailCount = [&] { return qint64(count); };
  const QSizeF size(100, 30);
  QImage canvas(size.toSize(), QImage::Format_ARGB32_Premultiplied);
  auto draw = [&] {
    QPainter painter(&canvas);
    slider.cell.draw(painter, slider.drawingInput(size));
  };
  for (int step = 0; step < 20; ++step) {
    slider.setDoubleValue(step * 5);
    draw();
  }
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(slider.cell.filmstripBuilds, 1);
  count = 7;  // a new preview came
  draw();
  draw();
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(slider.cell.filmstripBuilds, 2);
  TouchBarSliderCell everyTime;
  EXPECT_EQ(slider.cell.render(slider.drawingInput(size)),
            everyTime.render(
                TouchBarSliderCell::Input{size, slider.doubleValue(), false, 4, thumbs(count)}));
  EXPECT_EQ(reads, 2);
  slider.bisTouch = true;  // the knob shows the preview under it
  EXPECT_EQ(slider.cell.knobRect(slider.drawingInput(size)).width(), 60);
  EXPECT_EQ(reads, 3);
}

TEST(TouchbarSliderTest, TouchEndAndCancelBothPostThePositionAndClearTheTouch) {
  TouchNotices notices;
  TouchbarSlider slider;
  qint64 state = 4;
  slider.enginePlayState = [&] { return state; };
  EXPECT_EQ(slider.playState, -1);

  slider.touchesBegan();
  EXPECT_TRUE(slider.bisTouch);
  slider.changeValue(42, TouchbarSlider::moved);
  slider.touchesEnded();
  EXPECT_FALSE(slider.bisTouch);
  ASSERT_EQ(notices.seen.size(), 2u);
  EXPECT_EQ(notices.seen[0].first, QString::fromLatin1(ShellNotifications::progressBarTouchBegin));
  EXPECT_TRUE(notices.seen[0].second.isEmpty());
  EXPECT_EQ(notices.seen[1].second.value("position"), QVariant(42.0));
  EXPECT_EQ(notices.seen[1].second.value("position").typeId(), QMetaType::Double);

  // A lost grab: ends like a lifted finger, with the value of that moment.
  slider.touchesBegan();
  slider.changeValue(57, TouchbarSlider::moved);
  slider.touchesCancelled();
  EXPECT_FALSE(slider.bisTouch);
  ASSERT_EQ(notices.seen.size(), 4u);
  EXPECT_EQ(notices.seen[3].first, QString::fromLatin1(ShellNotifications::progressBarTouchEnd));
  EXPECT_EQ(notices.seen[3].second.value("position"), QVariant(57.0));

  // Nothing open when the finger lifts: back to 0.
  state = 0;
  slider.touchesBegan();
  slider.changeValue(30, TouchbarSlider::moved);
  slider.touchesEnded();
  EXPECT_EQ(notices.seen.back().second.value("position"), QVariant(30.0));
  EXPECT_EQ(slider.doubleValue(), 0);
}

}  // namespace
