// The main menu over the real engine (libmpv, no sound output), offscreen:
// the speed items set the engine's speed and the jump window seeks, the
// window-front items level a plug-in's window with the engine's state, and
// the still item writes a JPEG of the playing clip (read back by ffprobe and
// decoded by ffmpeg).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QProcess>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>

#include "ScreenShot/CaptureFile.h"
#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "View/HoverButton.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Controller/KeyControl.h"
#include "Main/MainMenuController.h"
#include "Controller/PlaybackController.h"
#include "Controller/WindowSizeList.h"
#include "Controller/PlayerEngine.h"
#include "Controller/SeekWindow.h"
#include "MediaInfo/MediaInfoWindow.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/BundleManager.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopUntil;

class WindowMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString clip = makeClip();
    if (clip.isEmpty()) GTEST_SKIP() << "ffmpeg could not make the test media";
    window = jv::testing::newPlayingWindow();
    window->show();
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                                 QStringList{clip});
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return state() == 4 && windowParts(window).playerButton->isEnabled(); }));
  }
  void TearDown() override {
    jv::testing::closePlayingWindow(window);
    BundleManager::resetShared();
  }
  // The clip to play; empty when it could not be made.
  virtual QString makeClip() {
    media = jv::testing::OrbTestMedia::make(folder.path());
    return media ? media->video : QString();
  }
  qint64 state() const { return OrbPlayerManager::shard().orbPlayerGetState(); }
  QAction* item(const char* name) { return window->menuController()->item(name); }
  // An item as the menu bar holds it, by its object name.
  QAction* barItem(const char* name) {
    return window->menuController()->menuBar()->findChild<QAction*>(QString::fromLatin1(name));
  }

  jv::testing::TestHome home;
  QTemporaryDir folder;
  std::optional<jv::testing::OrbTestMedia> media;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_F(WindowMenuTest, PlaybackChangesReachTheMenuWithoutOpeningIt) {
  // The open ran the window's menu checks: the playing clip offers pause.
  ASSERT_TRUE(runEventLoopUntil([&] { return item("playItem")->isEnabled(); }));
  EXPECT_EQ(item("playItem")->text(), LocalizableManager::string("menu_item_title_pause"));
  EXPECT_TRUE(item("halfSizeItem")->isEnabled());
  EXPECT_TRUE(item("screenShotItem")->isEnabled());
}

TEST_F(WindowMenuTest, FasterFiveTimesReadsBackOneHundredAndFifty) {
  ASSERT_NE(item("addSpeedItem"), nullptr);
  for (int i = 0; i < 5; ++i) item("addSpeedItem")->trigger();
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(104), QString("150"));
  // The control bar's speed button follows the menu.
  EXPECT_EQ(windowParts(window).videoSpeedButton->text(), QString("1.5x"));
  item("resetSpeedItem")->trigger();
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(104), QString("100"));
  EXPECT_EQ(windowParts(window).videoSpeedButton->text(), QString("1.0x"));
}

TEST_F(WindowMenuTest, AJumpToOneSecondLandsNearOneSecond) {
  windowParts(window).playback->playChangeToPause();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 3; }));
  // The jump window runs modally: answer it once it shows.
  auto answer = std::make_shared<std::function<void()>>();
  *answer = [weak = std::weak_ptr<std::function<void()>>(answer)] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* seek = qobject_cast<QDialog*>(w);
          seek && seek->objectName() == "seekWindow" && seek->isVisible()) {
        auto* seconds = seek->findChild<QLineEdit*>("seekSecond");
        QTest::keyClicks(seconds, "1");
        seek->findChild<QPushButton*>("seekOk")->click();
        return;
      }
    }
    if (auto again = weak.lock()) QTimer::singleShot(10, [again] { (*again)(); });
  };
  QTimer::singleShot(0, [answer] { (*answer)(); });
  item("jumpItem")->trigger();
  EXPECT_TRUE(runEventLoopUntil([&] {
    const qint64 p = OrbPlayerManager::shard().orbPlayerGetPosition();
    return p >= 900 && p <= 1300;
  }));
}

TEST_F(WindowMenuTest, TheTrackSubmenuListsTheClipsAudio) {
  QMenu* tracks = window->menuController()->menu("audioTrackMenu");
  ASSERT_NE(tracks, nullptr);
  ASSERT_TRUE(runEventLoopUntil([&] {
    emit tracks->aboutToShow();
    return !tracks->actions().isEmpty() && tracks->actions().first()->isEnabled();
  }));
  EXPECT_TRUE(tracks->actions().first()->objectName().startsWith("audioTrack"));
  EXPECT_FALSE(tracks->actions().first()->text().isEmpty());
}

TEST_F(WindowMenuTest, TheSearchFieldTakesArrowsAndSpaceAsText) {
  QMenu* browser = window->menuController()->menu("playlistBrowserMenu");
  ASSERT_NE(browser, nullptr);
  browser->popup(window->mapToGlobal(QPoint(20, 20)));
  auto* field = browser->findChild<QLineEdit*>("playlistSearchField");
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(runEventLoopUntil([&] {
    field->setFocus();
    return QApplication::focusWidget() == field;
  }));
  const qint64 downs = windowParts(window).keys->playStateKeyDownCount;
  QTest::keyClicks(field, "ab");
  QTest::keyClick(field, Qt::Key_Left);
  QTest::keyClick(field, Qt::Key_Space);
  QTest::keyClick(field, Qt::Key_Right);
  QTest::keyClick(field, Qt::Key_Right);
  EXPECT_EQ(field->text(), "a b");
  // Neither a seek step nor play/pause reached the player.
  EXPECT_EQ(windowParts(window).keys->playStateKeyDownCount, downs);
  EXPECT_EQ(state(), 4);
  EXPECT_TRUE(browser->isVisible());
  browser->close();
  EXPECT_TRUE(field->text().isEmpty());
  // The emptied field fades its clear button out with an animation Qt owns
  // and deletes only when it ends; the test ends after it, not during it.
  EXPECT_TRUE(runEventLoopUntil([&] {
    for (QObject* child : field->children()) {
      const QVariant opacity = child->property("opacity");
      if (opacity.isValid() && opacity.toDouble() > 0.0) return false;
    }
    return true;
  }));
}

TEST_F(WindowMenuTest, MediaInfoShowsTheClip) {
  ASSERT_NE(item("mediaInfoItem"), nullptr);
  ASSERT_TRUE(runEventLoopUntil([&] {
    emit window->menuController()->menu("fileMenu")->aboutToShow();
    return item("mediaInfoItem")->isEnabled();
  }));
  item("mediaInfoItem")->trigger();
  QWidget* info = window->menuController()->mediaInfoWindow();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->isVisible());
  EXPECT_EQ(info->findChild<QLabel*>("mediaInfoFileName")->text(),
            QFileInfo(media->video).fileName());
  // The rows follow after the menu action: the local clip's size, its
  // duration and picture, the quality row, its one audio track and its one
  // subtitle track, both checked.
  auto* window = static_cast<MediaInfoWindowController*>(info);
  ASSERT_TRUE(runEventLoopUntil([&] { return window->tableView->rowCount() == 4; }));
  const QString summary = window->cellView(0)->nameTextField->text();
  EXPECT_FALSE(summary.startsWith("0b")) << summary.toStdString();
  // The clip as it was made (OrbTestMedia), not as the player has it now:
  // the short clip may have ended by this time.
  EXPECT_TRUE(summary.contains(QStringLiteral("h264, 320X240, 25.00fps"))) << summary.toStdString();
  EXPECT_TRUE(window->cellView(2)->nameTextField->text().endsWith("44100 Hz"));
  EXPECT_FALSE(window->cellView(2)->stateImageView->isHidden());
  EXPECT_TRUE(window->cellView(0)->stateImageView->isHidden());
  EXPECT_EQ(window->cellView(3)->nameTextField->text(), "English");
  EXPECT_FALSE(window->cellView(3)->stateImageView->isHidden());
  EXPECT_EQ(window->height(), 4 * 30 + 92 + 40);
}

TEST_F(WindowMenuTest, TheBackwardItemSeeks) {
  windowParts(window).playback->playChangeToPause();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 3; }));
  OrbPlayerManager::shard().orbPlayerSetPosition(1500, true);
  ASSERT_TRUE(
      runEventLoopUntil([&] { return OrbPlayerManager::shard().orbPlayerGetPosition() >= 1400; }));
  // One click is one whole step: the slider moves and the engine follows.
  item("backwardSeekItem")->trigger();
  EXPECT_TRUE(
      runEventLoopUntil([&] { return OrbPlayerManager::shard().orbPlayerGetPosition() < 500; }));
  EXPECT_EQ(windowParts(window).keys->playStateKeyDownCount, 0);
  EXPECT_EQ(windowParts(window).keys->pauseStateKeyDownCount, 0);
  EXPECT_EQ(state(), 3);
}

// A plug-in's window, registered as plug-ins do, follows the window-front
// choice as the main window does: "while playing" floats both while the
// clip plays and neither while it is paused.
TEST_F(WindowMenuTest, TheWindowFrontItemsLevelAPlugInWindowWithThePlayState) {
  QWidget plugInWindow;
  plugInWindow.resize(240, 120);
  plugInWindow.show();
  BundleManager::hostTable()->setWindowLevel(&plugInWindow);
  QAction* never = barItem("windowFrontNeverItem");
  QAction* always = barItem("windowFrontAlwaysItem");
  QAction* playing = barItem("windowFrontPlayingItem");
  ASSERT_TRUE(never && always && playing);
  const auto floats = [](const QWidget* w) {
    return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  };

  // The always-on-top button follows the menu's choice.
  const int alwaysImage = WindowFrontToggle::imageOf(true);
  const int otherImage = WindowFrontToggle::imageOf(false);
  ASSERT_NE(alwaysImage, otherImage);
  always->trigger();
  EXPECT_EQ(windowParts(window).frontButton->themeImageId(), alwaysImage);
  never->trigger();
  EXPECT_EQ(windowParts(window).frontButton->themeImageId(), otherImage);
  EXPECT_FALSE(floats(&plugInWindow));
  playing->trigger();
  EXPECT_EQ(windowParts(window).frontButton->themeImageId(), otherImage);
  EXPECT_TRUE(floats(&plugInWindow));
  EXPECT_TRUE(floats(window.get()));
  EXPECT_TRUE(plugInWindow.isVisible());

  windowParts(window).playback->playChangeToPause();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 3; }));
  playing->trigger();
  EXPECT_FALSE(floats(&plugInWindow));
  EXPECT_FALSE(floats(window.get()));
  always->trigger();
  EXPECT_TRUE(floats(&plugInWindow));
  EXPECT_TRUE(plugInWindow.isVisible());
  never->trigger();
  EXPECT_FALSE(floats(&plugInWindow));
  EXPECT_TRUE(plugInWindow.isVisible());
}

// A clip whose picture tells its corners apart: blue in the top left
// quarter, red elsewhere.
class StillMenuTest : public WindowMenuTest {
 protected:
  QString makeClip() override {
    if (!jv::testing::OrbTestMedia::ffmpegAvailable()) return {};
    const QString clip = folder.filePath("quarters.mkv");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  "color=c=red:s=320x240:r=25:d=6,drawbox=x=0:y=0:w=160:h=120:color=blue:t=fill",
                  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return {};
    return clip;
  }
};

// ffprobe's codec, width and height of the file's first picture.
QStringList probePicture(const QString& path) {
  QProcess ffprobe;
  ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height", "-of", "csv=p=0", path});
  ffprobe.waitForFinished(30000);
  return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().split(',');
}

// The picture as ffmpeg decodes it, RGB rows top-down.
QByteArray decodeRgb(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-v", "error", "-nostdin", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ffmpeg.waitForFinished(30000);
  return ffmpeg.readAllStandardOutput();
}

TEST_F(StillMenuTest, TheStillItemWritesAJpegOfThePlayingClip) {
  QAction* still = barItem("screenShotItem");
  ASSERT_NE(still, nullptr);
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return still->isEnabled() && windowParts(window).engine_->position() >= 300; }));
  // The still takes the view's size a moment after the click. The bars
  // may hide meanwhile and the view grow (a slow build reaches the first
  // position late): a still taken while the view changed is taken again.
  const QDir downloads(capture_file::downloadsFolder());
  QSize view;
  QString path;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!path.isEmpty()) QFile::remove(path);
    ASSERT_TRUE(runEventLoopUntil([&] { return still->isEnabled(); }));
    view = windowParts(window).playerView->size();
    still->trigger();
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return !downloads.entryList({"*.jpg"}, QDir::Files).isEmpty(); }, 10000));
    const QStringList stills = downloads.entryList({"*.jpg"}, QDir::Files);
    ASSERT_EQ(stills.size(), 1);
    path = downloads.filePath(stills.first());
    if (windowParts(window).playerView->size() == view) break;
  }
  ASSERT_EQ(windowParts(window).playerView->size(), view) << "the view kept changing";

  // A JPEG of the clip's picture at the clip's own size (not the view's),
  // without the bars the view shows beside it.
  const QStringList probed = probePicture(path);
  ASSERT_EQ(probed.size(), 3) << probed.join(' ').toStdString();
  EXPECT_EQ(probed[0], "mjpeg");
  const QSize picture(probed[1].toInt(), probed[2].toInt());
  EXPECT_EQ(picture, QSize(320, 240)) << "the view is " << view.width() << "x" << view.height();
  const QByteArray rgb = decodeRgb(path);
  ASSERT_EQ(rgb.size(), qsizetype(picture.width()) * picture.height() * 3);
  const auto pixel = [&](double fx, double fy) {
    const qsizetype at =
        (qsizetype(fy * picture.height()) * picture.width() + qsizetype(fx * picture.width())) * 3;
    return QColor(uchar(rgb[at]), uchar(rgb[at + 1]), uchar(rgb[at + 2]));
  };
  // Points a tenth from the centre fall in the clip's quarters: blue up
  // left, red down right (neither flipped nor black).
  const QColor upLeft = pixel(0.4, 0.4), downRight = pixel(0.6, 0.6);
  EXPECT_GT(upLeft.blue(), 150) << upLeft.name().toStdString();
  EXPECT_LT(upLeft.red(), 80) << upLeft.name().toStdString();
  EXPECT_GT(downRight.red(), 150) << downRight.name().toStdString();
  EXPECT_LT(downRight.blue(), 80) << downRight.name().toStdString();
}

}  // namespace
