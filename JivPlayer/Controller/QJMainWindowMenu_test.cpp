// The main menu over the real engine (libmpv, no sound output), offscreen:
// the speed items set the engine's speed and the jump window seeks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>

#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/SeekWindow.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopUntil;

class WindowMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media = jv::testing::OrbTestMedia::make(folder.path());
    if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
    OrbPlayerMac::setDefaultOption("ao", "null");
    window = std::make_unique<QJMainWindowController>();
    window->awakeFromNib();
    window->show();
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile, QStringList{media->video});
    ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4 && window->playerButton->isEnabled(); }));
  }
  void TearDown() override { jv::testing::closePlayingWindow(window); }
  qint64 state() const { return OrbPlayerManager::shard().orbPlayerGetState(); }
  QAction* item(const char* name) { return window->menuController()->item(name); }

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
  item("resetSpeedItem")->trigger();
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(104), QString("100"));
}

TEST_F(WindowMenuTest, AJumpToOneSecondLandsNearOneSecond) {
  window->playback->playChangeToPause();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 3; }));
  // The jump window runs modally: answer it once it shows.
  auto answer = std::make_shared<std::function<void()>>();
  *answer = [weak = std::weak_ptr<std::function<void()>>(answer)] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* seek = qobject_cast<QDialog*>(w); seek && seek->objectName() == "seekWindow" && seek->isVisible()) {
        seek->findChild<QTimeEdit*>("seekTime")->setTime(QTime(0, 0, 1));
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
  const qint64 downs = window->keys->playStateKeyDownCount;
  QTest::keyClicks(field, "ab");
  QTest::keyClick(field, Qt::Key_Left);
  QTest::keyClick(field, Qt::Key_Space);
  QTest::keyClick(field, Qt::Key_Right);
  QTest::keyClick(field, Qt::Key_Right);
  EXPECT_EQ(field->text(), "a b");
  // Neither a seek step nor play/pause reached the player.
  EXPECT_EQ(window->keys->playStateKeyDownCount, downs);
  EXPECT_EQ(state(), 4);
  EXPECT_TRUE(browser->isVisible());
  browser->close();
  EXPECT_TRUE(field->text().isEmpty());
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
  auto* size = info->findChild<QLabel*>("media_info_resolution");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->text(), QStringLiteral("%1 × %2")
                              .arg(OrbPlayerManager::shard().orbPlayerGetVideoWidth())
                              .arg(OrbPlayerManager::shard().orbPlayerGetVideoHeight()));
  EXPECT_EQ(info->findChild<QLabel*>("media_info_file_name")->text(), QFileInfo(media->video).fileName());
}

TEST_F(WindowMenuTest, TheBackwardItemSeeks) {
  window->playback->playChangeToPause();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 3; }));
  OrbPlayerManager::shard().orbPlayerSetPosition(1500, true);
  ASSERT_TRUE(runEventLoopUntil([&] { return OrbPlayerManager::shard().orbPlayerGetPosition() >= 1400; }));
  // One click is one whole step: the slider moves and the engine follows.
  item("backwardSeekItem")->trigger();
  EXPECT_TRUE(runEventLoopUntil([&] { return OrbPlayerManager::shard().orbPlayerGetPosition() < 500; }));
  EXPECT_EQ(window->keys->playStateKeyDownCount, 0);
  EXPECT_EQ(window->keys->pauseStateKeyDownCount, 0);
  EXPECT_EQ(state(), 3);
}

}  // namespace
