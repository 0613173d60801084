// Subtitles the player draws and subtitle cover mode, in the main window
// over the real engine (libmpv, no sound output), offscreen: the items of
// an ffmpeg-made clip's subtitle file land in the top and bottom fields
// while libmpv draws none into the picture; the cover screen shrinks the
// player view, its Cancel and confirm, Option+Z, the media's end, and the
// cover as libmpv's filter over the picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "Subtitle/SubtitleLayout.h"
#include "Subtitle/SubtitleManager.h"
#include "Cover/CoverViewController.h"
#include "Cover/CropView.h"
#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Main/MainMenuController.h"
#include "View/ShotsUnderX.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/BundleManager.h"
#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

// A screenshot saved whole or not at all: the same tests run offscreen as
// tests of their own, possibly while WindowCoverScreenshots.UnderXvfb
// reads the shots its child run saved under the same names.
void saveShot(const QImage& image, const char* name) {
  QDir().mkpath(JV_ARTIFACTS_DIR);
  QSaveFile file(QStringLiteral(JV_ARTIFACTS_DIR "/") + QLatin1String(name));
  if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG")) file.commit();
}

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A clip made by ffmpeg: `source` is a lavfi source ("color=black" ...).
QString makeClip(const QString& folder, const QString& name, const QString& source, int seconds) {
  const QString path = QDir(folder).filePath(name);
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                source + (source.contains('=') ? ":" : "=") +
                    QStringLiteral("size=320x180:rate=25:duration=%1").arg(seconds),
                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) return {};
  return path;
}

// The brightest pixel of an image (0-255).
int brightest(const QImage& image) {
  int best = 0;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    for (int x = 0; x < rgb.width(); ++x) best = std::max(best, qGray(rgb.pixel(x, y)));
  }
  return best;
}

// How much the grey values of an area of the image vary (their standard
// deviation); the area in fractions [left, right, top, bottom].
double variation(const QImage& image, const QList<double>& f) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const int x0 = int(f[0] * rgb.width()), x1 = int(f[1] * rgb.width());
  const int y0 = int(f[2] * rgb.height()), y1 = int(f[3] * rgb.height());
  double sum = 0, squares = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const double g = qGray(rgb.pixel(x, y));
      sum += g;
      squares += g * g;
      ++n;
    }
  }
  if (n == 0) return 0;
  const double mean = sum / n;
  return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

class WindowCoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!jv::testing::OrbTestMedia::ffmpegAvailable()) GTEST_SKIP() << "no ffmpeg";
    OrbPlayerMac::setDefaultOption("ao", "null");
    auto services = DataStaticManager::defaultServices();
    services.track = [this](const QVariantMap& r) {
      records.append(r);
      return true;
    };
    DataStaticManager::resetShared(std::make_unique<DataStaticManager>(services));
    window = std::make_unique<QJMainWindowController>();
    window->awakeFromNib();
    window->resize(800, 450);
    window->show();
  }
  void TearDown() override {
    jv::testing::closePlayingWindow(window);
    BundleManager::resetShared();
    DataStaticManager::resetShared();
  }
  void open(const QString& clip) {
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                                 QStringList{clip});
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return state() == 4 && windowParts(window).playerButton->isEnabled(); }));
    ASSERT_TRUE(runEventLoopUntil([&] { return engine().framesShown() > 0; }));
    // What the previous test's media still had on its way (its completion,
    // the first frame's window size) is handled before the test goes on.
    runEventLoopFor(500);
  }
  qint64 state() const { return OrbPlayerManager::shard().orbPlayerGetState(); }
  OrbPlayerMac& engine() { return OrbPlayerManager::shard().orbplayer(); }
  QString filters() { return OrbTestAccess::property(engine(), "vf").value_or(QString()); }
  int reportsOf(const char* value) const {
    int n = 0;
    for (const QVariantMap& r : records)
      n += QJsonDocument::fromVariant(r).toJson().contains(value) ? 1 : 0;
    return n;
  }
  std::string describe() {
    const QRectF v = crop()->model().videoRect, f = window->playerViewFrameInWindow();
    return QStringLiteral("video %1,%2 %3x%4 frame %5,%6 %7x%8 content %9x%10")
        .arg(v.x())
        .arg(v.y())
        .arg(v.width())
        .arg(v.height())
        .arg(f.x())
        .arg(f.y())
        .arg(f.width())
        .arg(f.height())
        .arg(window->centralWidget()->width())
        .arg(window->centralWidget()->height())
        .toStdString();
  }
  CropView* crop() { return window->coverViewController()->cropview(); }
  // Enters the selection screen and waits for its layout.
  void enterCoverMode() {
    window->enterSubtitleCoverMode();
    ASSERT_TRUE(window->isSubtitleCoverMode());
    ASSERT_TRUE(runEventLoopUntil([&] {
      return crop()->model().videoRect.height() > 0 &&
             crop()->model().videoRect == window->playerViewFrameInWindow() &&
             std::abs(window->playerViewFrameInWindow().y() - 90) < 1 &&
             std::abs(window->playerViewFrameInWindow().height() -
                      (window->centralWidget()->height() - 130)) < 1;
    })) << describe();
  }
  // A box over the upper half of the shrunken video.
  void drawUpperBox() {
    const QRectF v = crop()->model().videoRect;
    crop()->dragRectChnaged(QRectF(v.x() + v.width() * 0.25, v.y() + v.height() * 0.5,
                                   v.width() * 0.5, v.height() * 0.3));
  }

  jv::testing::TestHome home;
  QTemporaryDir folder;
  QList<QVariantMap> records;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_F(WindowCoverTest, SubtitleLinesAreDrawnByThePlayerNotIntoThePicture) {
  const QString clip = makeClip(folder.path(), "black.mp4", "color=black", 6);
  ASSERT_FALSE(clip.isEmpty());
  const QString srt = folder.filePath("black.srt");
  ASSERT_TRUE(writeFile(srt,
                        "1\n00:00:00,500 --> 00:00:02,000\n{\\an8}Top cue\n\n"
                        "2\n00:00:02,200 --> 00:00:03,400\nBottom cue\n\n"
                        "3\n00:00:03,600 --> 00:00:05,500\n{\\an8}Both top\n\n"
                        "4\n00:00:03,600 --> 00:00:05,500\nBoth bottom\n\n"));
  open(clip);
  ASSERT_EQ(OrbPlayerManager::shard().orbPlayerSetConfig(503, srt), 0);
  SubtitleManager& subtitles = SubtitleManager::shard();
  SubtitleTextField* top = subtitles.topCenterTextField();
  SubtitleTextField* bottom = subtitles.bottomCenterTextField();
  ASSERT_TRUE(top && bottom);
  EXPECT_EQ(top->parentWidget(), windowParts(window).playerView);
  ASSERT_TRUE(runEventLoopUntil([&] { return !top->isHidden() && top->text() == "Top cue"; }));
  EXPECT_TRUE(bottom->text().isEmpty());
  // The picture itself stays black: libmpv drew nothing into it.
  const QImage frame = engine().currentFrame();
  ASSERT_FALSE(frame.isNull());
  EXPECT_LT(brightest(frame), 60);
  EXPECT_EQ(top->geometry().top(), 0);
  ASSERT_TRUE(
      runEventLoopUntil([&] { return !bottom->isHidden() && bottom->text() == "Bottom cue"; }));
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return top->text() == "Both top" && bottom->text() == "Both bottom"; }));
  EXPECT_LT(brightest(engine().currentFrame()), 60);
  EXPECT_EQ(bottom->geometry().bottom() + 1,
            windowParts(window).playerView->height());  // position 100 by default
  saveShot(window->grab().toImage(), "subtitles-top-and-bottom.png");
  // The media's end hides and empties them.
  OrbPlayerManager::shard().orbPlayerClose();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 0; }));
  ASSERT_TRUE(runEventLoopUntil([&] { return subtitles.isHideSubtitle(); }));
  EXPECT_TRUE(bottom->isHidden());
  EXPECT_TRUE(bottom->text().isEmpty());
}

// A subtitle file of three 1 MB lines (3 MB) stalls neither the window nor
// the picture: the field shows the cue, cut short, and frames keep being
// shown while it is up. The frames are counted against the media's own
// clock (25 a second), so a busy machine slows both alike.
TEST_F(WindowCoverTest, MegabyteSubtitleLinesKeepFramesComing) {
  const QString clip = makeClip(folder.path(), "long.mp4", "testsrc", 10);
  ASSERT_FALSE(clip.isEmpty());
  const QString srt = folder.filePath("long.srt");
  // Words of a megabyte, without a line break.
  QByteArray line;
  while (line.size() < (1 << 20)) line += "word and ";
  ASSERT_TRUE(writeFile(srt, "1\n00:00:00,500 --> 00:00:03,000\n" + line + "\n\n" +
                                 "2\n00:00:03,000 --> 00:00:06,000\n" + line + "\n\n" +
                                 "3\n00:00:06,000 --> 00:00:09,500\n" + line + "\n\n"));
  open(clip);
  ASSERT_EQ(OrbPlayerManager::shard().orbPlayerSetConfig(503, srt), 0);
  SubtitleTextField* bottom = SubtitleManager::shard().bottomCenterTextField();
  ASSERT_TRUE(bottom);
  ASSERT_TRUE(runEventLoopUntil([&] { return !bottom->isHidden() && !bottom->text().isEmpty(); }));
  EXPECT_TRUE(bottom->text().startsWith("word and word"));
  EXPECT_LE(bottom->text().size(), subtitle_layout::kMaxPlaceText);
  const qint64 from = OrbPlayerManager::shard().orbPlayerGetPosition();
  const quint64 framesBefore = engine().framesShown();
  // Two seconds of the media with the long cues on screen (one changes to
  // the next on the way).
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return OrbPlayerManager::shard().orbPlayerGetPosition() >= from + 2000; }, 60000));
  const quint64 shown = engine().framesShown() - framesBefore;
  // 50 frames are due; a window stalled by the layout shows one or two. A
  // window starved of the processor by other work takes fewer than come
  // (41-51 beside busy loops, down to 15 in a whole loaded suite), so the
  // bound sits between that and a stall.
  EXPECT_GE(shown, 8u) << "from " << from << " ms";
  EXPECT_FALSE(bottom->isHidden());
  EXPECT_LE(bottom->text().size(), subtitle_layout::kMaxPlaceText);
}

TEST_F(WindowCoverTest, SelectionScreenCancelAndResize) {
  const QString clip = makeClip(folder.path(), "pattern.mp4", "testsrc2", 8);
  ASSERT_FALSE(clip.isEmpty());
  open(clip);
  enterCoverMode();
  // The playing media pauses, the player view shrinks 90 above the bottom.
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 2 || state() == 3; }));
  const QRectF frame = window->playerViewFrameInWindow();
  EXPECT_NEAR(frame.height(), window->centralWidget()->height() - 130, 1);
  EXPECT_EQ(window->centralWidget()->width(), 980);
  // A resize hands the crop view the player view's new frame.
  drawUpperBox();
  const QRectF cover = crop()->model().coverRect;
  window->resize(window->width() + 200, window->height() + 100);
  ASSERT_TRUE(runEventLoopUntil([&] { return window->playerViewFrameInWindow() != frame; }));
  EXPECT_EQ(crop()->model().videoRect, window->playerViewFrameInWindow());
  EXPECT_EQ(crop()->model().coverRect, cover);
  // Cancel: the mode ends with a zero box and the media resumes.
  QPushButton* cancel = window->coverViewController()->findChild<QPushButton*>("coverCancelButton");
  ASSERT_TRUE(cancel);
  EXPECT_FALSE(cancel->text().isEmpty());
  EXPECT_NE(cancel->text(), "subtitle_cover_cancel_title");
  cancel->click();
  EXPECT_FALSE(window->isSubtitleCoverMode());
  EXPECT_EQ(crop()->model().cropRect, QRectF());
  EXPECT_FALSE(window->subtitleCoverView());
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }));
  EXPECT_FALSE(window->menuController()->item("subtitleCoverItem")->isChecked());
  // Escape leaves the selection screen as Cancel does.
  enterCoverMode();
  drawUpperBox();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &escape);
  EXPECT_FALSE(window->isSubtitleCoverMode());
  EXPECT_EQ(crop()->model().cropRect, QRectF());
}

TEST_F(WindowCoverTest, ConfirmedCoverIsLibmpvsFilterOnlyWhileShown) {
  const QString clip = makeClip(folder.path(), "pattern.mp4", "testsrc2", 8);
  ASSERT_FALSE(clip.isEmpty());
  open(clip);
  enterCoverMode();
  drawUpperBox();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 2 || state() == 3; }));
  const QImage before = engine().currentFrame();
  window->coverViewController()->findChild<QPushButton*>("coverOkButton")->click();
  EXPECT_FALSE(window->isSubtitleCoverMode());
  EXPECT_EQ(reportsOf("subtitle_cover_set"), 1);
  ASSERT_TRUE(window->subtitleCoverView());
  EXPECT_FALSE(window->subtitleCoverView()->isHidden());
  EXPECT_EQ(window->blurValue(), 0);  // above the subtitle area
  EXPECT_TRUE(window->menuController()->item("subtitleCoverItem")->isChecked());
  EXPECT_EQ(crop()->model().cropRect, QRectF());
  ASSERT_TRUE(runEventLoopUntil([&] { return filters().contains("@orbdelogo"); }))
      << filters().toStdString();
  // The covered area of the picture varies less than it did uncovered.
  const QRectF r = QRectF(window->subtitleCoverView()->geometry());
  const QSizeF view(windowParts(window).playerView->size());
  const QList<double> area{r.left() / view.width(), r.right() / view.width(),
                           r.top() / view.height(), r.bottom() / view.height()};
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }));
  ASSERT_TRUE(runEventLoopUntil([&] {
    return variation(engine().currentFrame(), area) < variation(before, area) * 0.8;
  })) << variation(engine().currentFrame(), area)
      << " vs " << variation(before, area) << " frame " << engine().currentFrame().width() << "x"
      << engine().currentFrame().height() << " area " << area[0] << "," << area[1] << "," << area[2]
      << "," << area[3];
  saveShot(window->grab().toImage(), "subtitle-cover-covered.png");

  // Option+Z hides the overlay and its filter, and shows them again.
  QKeyEvent altZ(QEvent::KeyPress, Qt::Key_Z, Qt::AltModifier, "z");
  QApplication::sendEvent(window.get(), &altZ);
  EXPECT_TRUE(window->subtitleCoverView()->isHidden());
  ASSERT_TRUE(runEventLoopUntil([&] { return !filters().contains("@orbdelogo"); }))
      << filters().toStdString();
  QKeyEvent altZAgain(QEvent::KeyPress, Qt::Key_Z, Qt::AltModifier, "z");
  QApplication::sendEvent(window.get(), &altZAgain);
  EXPECT_FALSE(window->subtitleCoverView()->isHidden());
  ASSERT_TRUE(runEventLoopUntil([&] { return filters().contains("@orbdelogo"); }))
      << filters().toStdString();
  EXPECT_EQ(reportsOf("subtitle_cover_show"), 2);

  // The media's end takes the cover off.
  OrbPlayerManager::shard().orbPlayerClose();
  ASSERT_TRUE(
      runEventLoopUntil([&] { return state() == 0 && window->subtitleCoverView()->isHidden(); }));
  EXPECT_FALSE(window->menuController()->item("subtitleCoverItem")->isChecked());
  EXPECT_TRUE(runEventLoopUntil([&] { return !filters().contains("@orbdelogo"); }))
      << filters().toStdString();
}

TEST_F(WindowCoverTest, ACoverOverTheSubtitleTextBlursIt) {
  const QString clip = makeClip(folder.path(), "pattern.mp4", "testsrc2", 8);
  ASSERT_FALSE(clip.isEmpty());
  open(clip);
  enterCoverMode();
  // The lowest fifth of the video: where the bottom subtitle line stands.
  const QRectF v = crop()->model().videoRect;
  crop()->dragRectChnaged(QRectF(v.x(), v.y(), v.width(), v.height() * 0.2));
  saveShot(window->grab().toImage(), "subtitle-cover-selection.png");
  window->coverViewController()->clickOk();
  EXPECT_EQ(window->blurValue(), 8);
  ASSERT_TRUE(runEventLoopUntil([&] { return filters().contains("@orbblur"); }))
      << filters().toStdString();
  EXPECT_FALSE(filters().contains("@orbdelogo"));
  // A new selection cancelled keeps the earlier cover.
  enterCoverMode();
  drawUpperBox();
  window->coverViewController()->clickCancel();
  EXPECT_FALSE(window->subtitleCoverView()->isHidden());
  EXPECT_EQ(window->blurValue(), 8);
  EXPECT_TRUE(window->menuController()->item("subtitleCoverItem")->isChecked());
  runEventLoopFor(300);
  EXPECT_TRUE(filters().contains("@orbblur")) << filters().toStdString();
  // An empty box confirmed covers nothing new: the earlier cover stays.
  enterCoverMode();
  window->coverViewController()->clickOk();
  EXPECT_EQ(window->blurValue(), 8);
  EXPECT_FALSE(window->subtitleCoverView()->isHidden());
  // The menu item (on) switches it off.
  window->menuController()->item("subtitleCoverItem")->trigger();
  ASSERT_TRUE(runEventLoopUntil([&] { return !filters().contains("@orbblur"); }))
      << filters().toStdString();
  EXPECT_TRUE(window->subtitleCoverView()->isHidden());
  EXPECT_FALSE(window->menuController()->item("subtitleCoverItem")->isChecked());
}

// The screenshots again on a real window system: the frame with a top and
// a bottom line drawn by the player, the selection screen with a box over
// the clip and the covered picture.
TEST(WindowCoverScreenshots, UnderXvfb) {
  if (!qEnvironmentVariableIsEmpty("JV_COVER_SHOTS")) GTEST_SKIP() << "the child run itself";
  jv::testing::XvfbServer xvfb("1280x720x24");
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  const QStringList shots = {"subtitles-top-and-bottom.png", "subtitle-cover-selection.png",
                             "subtitle-cover-covered.png"};
  for (const QString& name : shots) QFile::remove(QStringLiteral(JV_ARTIFACTS_DIR "/") + name);
  const jv::testing::ChildRun run =
      xvfb.runTest("JV_COVER_SHOTS",
                   "WindowCoverTest.SubtitleLinesAreDrawnByThePlayerNotIntoThePicture:"
                   "WindowCoverTest.ConfirmedCoverIsLibmpvsFilterOnlyWhileShown:WindowCoverTest."
                   "ACoverOverTheSubtitleTextBlursIt");
  ASSERT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(run, "[  PASSED  ] 3 tests"));
  for (const QString& name : shots) {
    EXPECT_FALSE(QImage(QStringLiteral(JV_ARTIFACTS_DIR "/") + name).isNull())
        << name.toStdString();
  }
}

}  // namespace
