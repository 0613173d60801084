#include "ScreenShot/ScreenShotManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <optional>

namespace {

class FakeHost : public ScreenShotHost {
 public:
  int state = 1;
  QSize size{320, 180};
  QString folder;
  QDateTime clock{QDate(2026, 1, 2), QTime(3, 4, 5), Qt::LocalTime};
  QStringList saved;
  QStringList traces;
  QList<bool> flags;
  int frames = 0;
  // The source's own frame, when it differs from the view's.
  std::optional<QSize> source;
  subtitle_overlay::Snapshot shownSubtitles;

  int playState() override { return state; }
  void sourceFrame(std::function<void(QImage)> done) override {
    if (!source) return ScreenShotHost::sourceFrame(std::move(done));
    QImage image(*source, QImage::Format_RGB32);
    image.fill(QColor(20, 20, 90));
    done(image);
  }
  QSize viewSize() override { return size; }
  QImage currentFrame(QSize s) override {
    ++frames;
    QImage image(s, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    return image;
  }
  subtitle_overlay::Snapshot subtitles() override { return shownSubtitles; }
  QDateTime now() override { return clock; }
  QString captureFolder() override { return folder; }
  void showSaved(const QString& path) override { saved << path; }
  void setCaptureFlag(bool on) override { flags << on; }
  void trace(const QString& line) override { traces << line; }
};

class ScreenShotManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    host_.folder = dir_.path() + "/Downloads";
  }
  QStringList files() const { return QDir(host_.folder).entryList(QDir::Files | QDir::Hidden); }
  void settle() { QCoreApplication::processEvents(); }

  QTemporaryDir dir_;
  FakeHost host_;
  ScreenShotManager manager_{host_};
};

// Two stills in one second: the plain name, then "(1)"; each is a JPEG of
// the view's size, and each is announced only once it is on disk.
TEST_F(ScreenShotManagerTest, StillsAreWrittenThenAnnounced) {
  manager_.screenShotToStaticImage(true);
  manager_.screenShotToStaticImage(true);
  EXPECT_TRUE(host_.saved.isEmpty());  // the saved step runs later, on the main loop
  settle();
  const QStringList expected = {host_.folder + "/2026-01-02 030405.jpg",
                                host_.folder + "/2026-01-02 030405(1).jpg"};
  EXPECT_EQ(host_.saved, expected);
  EXPECT_EQ(host_.flags, (QList<bool>{false, false}));
  for (const QString& path : expected) {
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(320, 180));
  }
}

// The still was the view's size (1744x981 for a 1920x1080 source): it is
// the source's, its subtitle line where the view shows it, scaled.
TEST_F(ScreenShotManagerTest, TheStillHasTheSourcesSizeAndItsSubtitlesInPlace) {
  host_.size = QSize(1744, 981);
  host_.source = QSize(1920, 1080);
  host_.shownSubtitles.texts.insert(QStringLiteral("2"), QStringLiteral("HELLO"));
  host_.shownSubtitles.fontName = QStringLiteral("DejaVu Sans");
  host_.shownSubtitles.size = 50;
  host_.shownSubtitles.viewHeight = 981;
  host_.shownSubtitles.bottomY = 400;  // the line's foot, 400 points above the view's bottom
  manager_.screenShotToStaticImage(true);
  settle();
  ASSERT_EQ(host_.saved.size(), 1);
  const QImage still(host_.saved[0]);
  ASSERT_EQ(still.size(), QSize(1920, 1080));
  // The lowest row of the white text: on its line, whose foot (the text box's
  // bottom, the font's descent below the letters) is 400 x 1080 / 981 pixels
  // up.
  int lowest = -1;
  for (int y = 0; y < still.height(); ++y) {
    for (int x = 0; x < still.width(); x += 2) {
      if (qGray(still.pixel(x, y)) > 200) {
        lowest = y;
        break;
      }
    }
  }
  const double foot = 1080 - 400 * 1080.0 / 981;
  EXPECT_LE(lowest, foot);
  EXPECT_GT(lowest, foot - 25) << "unscaled, the foot would be at " << 1080 - 400;
}

// States 0 and 6, `save` false, a 0-size view and an unwritable folder give
// no file, no notice and no sound, and leave the capture flag alone.
TEST_F(ScreenShotManagerTest, NothingIsAnnouncedWithoutAFile) {
  host_.state = 0;
  manager_.screenShotToStaticImage(true);
  host_.state = 6;
  manager_.screenShotToStaticImage(true);
  EXPECT_EQ(host_.frames, 0);
  host_.state = 1;
  manager_.screenShotToStaticImage(false);
  EXPECT_EQ(host_.frames, 1);  // taken and dropped
  host_.size = QSize(0, 180);
  manager_.screenShotToStaticImage(true);
  host_.size = QSize(320, 180);
  QFile blocker(dir_.path() + "/blocker");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  host_.folder = dir_.path() + "/blocker/Downloads";  // cannot be made, even by root
  manager_.screenShotToStaticImage(true);
  settle();
  EXPECT_TRUE(host_.saved.isEmpty());
  EXPECT_TRUE(host_.flags.isEmpty());
  EXPECT_EQ(host_.traces, QStringList{"screenShotToStaticImage write error"});
  EXPECT_FALSE(QDir(dir_.path() + "/Downloads").exists() &&
               !QDir(dir_.path() + "/Downloads").isEmpty());
}

}  // namespace

namespace {

// A window painted red on its left half and blue on its right.
class HalvesWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width() / 2, height()), Qt::red);
    p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::blue);
  }
};

// The window's areas, given as the screen counts from its bottom left: each
// is the window's picture of that area; an area beside the window is none.
TEST(WindowAreaCaptureTest, AnAreaOfTheWindowInBottomLeftScreenPoints) {
  HalvesWindow window;
  window.resize(200, 100);
  window.move(120, 80);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QCoreApplication::processEvents();
  const double screenHeight = QGuiApplication::primaryScreen()->geometry().height();
  const QPoint origin = window.mapToGlobal(QPoint(0, 0));
  const auto fromBottomLeft = [&](const QRect& inWindow) {
    const QRect global = inWindow.translated(origin);
    return QRectF(global.x(), screenHeight - global.y() - global.height(), global.width(),
                  global.height());
  };
  const struct {
    QRect area;
    QColor colour;
  } rows[] = {{QRect(10, 10, 60, 40), Qt::red}, {QRect(130, 50, 50, 30), Qt::blue}};
  for (const auto& row : rows) {
    const QImage shot = ScreenShotManager::captrueImageOnScreen(&window, fromBottomLeft(row.area));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), row.area.size() * window.devicePixelRatio());
    EXPECT_EQ(shot.pixelColor(0, 0), row.colour);
    EXPECT_EQ(shot.pixelColor(shot.width() - 1, shot.height() - 1), row.colour);
  }
  EXPECT_TRUE(
      ScreenShotManager::captrueImageOnScreen(&window, fromBottomLeft(QRect(400, 0, 50, 50)))
          .isNull());
  EXPECT_TRUE(
      ScreenShotManager::captrueImageOnScreen(nullptr, fromBottomLeft(QRect(10, 10, 20, 20)))
          .isNull());
}

}  // namespace
