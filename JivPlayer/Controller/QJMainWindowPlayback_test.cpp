// The main window over the real engine (libmpv, software render, no sound
// output), offscreen: a clip made with ffmpeg goes through the whole play
// state, and a file of random bytes ends in the failure message.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTemporaryDir>

#include "Controller/QJMainWindowController.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopUntil;

class WindowPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media = jv::testing::OrbTestMedia::make(folder.path());
    if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
    OrbPlayerMac::setDefaultOption("ao", "null");
    window = std::make_unique<QJMainWindowController>();
    window->awakeFromNib();
    window->show();
  }
  void TearDown() override {
    if (window) {
      OrbPlayerManager::shard().orbPlayerClose();
      runEventLoopUntil([] { return OrbPlayerManager::shard().orbPlayerGetState() == 0; }, 10000);
    }
    window.reset();
    OrbPlayerManager::shard().setPlayerDelegate(std::shared_ptr<orbPlayerStatusDelegate>());
    VipPrivilegeManager::resetShared();
  }
  void open(const QString& path) {
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile, QStringList{path});
  }
  qint64 state() const { return OrbPlayerManager::shard().orbPlayerGetState(); }
  bool atStartScreen() const { return window->containterView->currentWidget() == window->logoBgView; }

  jv::testing::TestHome home;
  QTemporaryDir folder;
  std::optional<jv::testing::OrbTestMedia> media;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_F(WindowPlaybackTest, AClipOpensPlaysPausesResumesAndEndsAtTheStartScreen) {
  open(media->video);
  EXPECT_FALSE(atStartScreen());
  EXPECT_TRUE(window->loadingView->openLabel->isVisibleTo(window.get()));
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4 && window->playerButton->isEnabled(); }));
  EXPECT_FALSE(window->loadingView->openLabel->isVisibleTo(window.get()));
  EXPECT_TRUE(window->playerButton->isEnabled());
  EXPECT_TRUE(window->progressSlider->isEnabled());
  // The title follows on the next turn of the event loop.
  EXPECT_TRUE(runEventLoopUntil([&] { return window->windowTitle() == QFileInfo(media->video).fileName(); }));

  window->playback->playChangeToPause();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 3; }));
  EXPECT_EQ(window->playerButton->text(), QStringLiteral("▶"));
  window->playback->pauseChangeToplay();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }));
  EXPECT_EQ(window->playerButton->text(), QStringLiteral("❚❚"));

  // The info timer moves the progress while it plays.
  ASSERT_TRUE(runEventLoopUntil([&] { return window->progressSlider->value() > 0 || atStartScreen(); }));
  ASSERT_TRUE(runEventLoopUntil([&] { return atStartScreen(); }, 20000));
  EXPECT_EQ(state(), 0);
  EXPECT_FALSE(window->progressSlider->isEnabled());
  EXPECT_EQ(window->progressSlider->value(), 0);
  EXPECT_TRUE(window->tipLabel->isVisibleTo(window.get()));
  EXPECT_FALSE(window->loadingView->openLabel->isVisibleTo(window.get()));
  EXPECT_TRUE(window->windowTitle().isEmpty());
}

TEST_F(WindowPlaybackTest, RandomBytesShowTheFailureMessageAndNoLoadingView) {
  const QString broken = folder.filePath("broken.mkv");
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  QByteArray bytes(64 * 1024, '\0');
  QRandomGenerator gen(23);
  for (char& b : bytes) b = static_cast<char>(gen.generate() & 0xFF);
  f.write(bytes);
  f.close();

  open(broken);
  EXPECT_TRUE(window->loadingView->openLabel->isVisibleTo(window.get()));
  ASSERT_TRUE(runEventLoopUntil([&] { return window->tipLabel->isVisibleTo(window.get()); }, 20000));
  EXPECT_EQ(window->tipLabel->text(), LocalizableManager::string("player_failed_title"));
  EXPECT_TRUE(atStartScreen());
  EXPECT_FALSE(window->loadingView->openLabel->isVisibleTo(window.get()));
  EXPECT_FALSE(window->loadingView->openbufferImageView->isVisibleTo(window.get()));
  EXPECT_FALSE(window->loadingView->openbufferImageView->isAnimating());
}

// The x at which a slider's value becomes `value` under the pointer.
int xForValue(const ControlSlider* slider, int value) {
  for (int x = 0; x < slider->width(); ++x) {
    if (slider->valueAt(QPoint(x, slider->height() / 2)) >= value) return x;
  }
  return slider->width() - 1;
}

TEST_F(WindowPlaybackTest, DraggingTheProgressSliderSeeksAndTheVolumeControlsReachTheEngine) {
  open(media->video);
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4 && window->progressSlider->isEnabled(); }));
  // Paused, so that the position stays where the seek puts it.
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::zmButtonMouseUp,
                                               QVariant::fromValue<QObject*>(window->playerButton));
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 3; }));
  window->showControlView();
  EXPECT_TRUE(window->controlFloatingView->isVisible());

  // Precise seeks: the engine ignores so short a clip's key frame index, so
  // a key-frame seek would land at its start.
  window->playback->isAccurateSeek = true;
  ControlSlider* slider = window->progressSlider;
  const int y = slider->height() / 2;
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(xForValue(slider, 10), y));
  QTest::mouseMove(slider, QPoint(xForValue(slider, 30), y));
  QTest::mouseMove(slider, QPoint(xForValue(slider, 50), y));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(xForValue(slider, 50), y));
  EXPECT_EQ(slider->value(), 50);
  const qint64 duration = OrbPlayerManager::shard().orbPlayerGetDuration();
  ASSERT_GT(duration, 0);
  qint64 position = -1;
  EXPECT_TRUE(runEventLoopUntil([&] {
    position = OrbPlayerManager::shard().orbPlayerGetPosition();
    return std::abs(position - duration / 2) < 250;
  }, 10000)) << "position " << position << " of " << duration;
  EXPECT_FALSE(window->playback->bisSliderBarDrag);

  // The volume slider: the fraction goes to the engine.
  ControlSlider* volume = window->voiceSlider;
  QTest::mouseClick(volume, Qt::LeftButton, {}, QPoint(xForValue(volume, 30), volume->height() / 2));
  // A 90-point slider moves in steps of about one.
  EXPECT_NEAR(volume->value(), 30, 1);
  const QString fraction = QString::asprintf("%f", volume->value() / 100.0);
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(421), fraction);
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(424), QStringLiteral("1.0"));
  // The mute button mutes the engine and unmutes it again.
  const auto clickMute = [&] {
    QTest::mouseClick(window->voiceControlButton, Qt::LeftButton);
  };
  clickMute();
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(420), QStringLiteral("1"));
  EXPECT_EQ(window->voiceControlButton->themeImageId(), 12);
  clickMute();
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(420), QStringLiteral("0"));
  EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetConfig(421), fraction);
  EXPECT_EQ(window->voiceControlButton->themeImageId(), 11);
}

}  // namespace
