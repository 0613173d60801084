// The main menu over the real engine (libmpv, no sound output), offscreen:
// the speed items set the engine's speed and the jump window seeks.
#include <gtest/gtest.h>

#include <QApplication>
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

}  // namespace
