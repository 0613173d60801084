// Screenshots of the main menu under Xvfb (build/artifacts): the audio, playback,
// window, capture, video and file menus and the output-device, speaker-layout,
// panorama and aspect-ratio submenus opened over a playing clip, in English
// and in Chinese.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Main/MainMenuController.h"
#include "Controller/PlaybackController.h"
#include "View/ShotsUnderX.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

// While this variable is unset or empty, TakeShots skips itself; the outer test passes its name to
// runTest() together with the name of TakeShots.
constexpr const char* kShotsVariable = "JV_MAIN_MENU_SHOTS";
// Each name is both the key for menuController()->menu() and a part of the image's file name. Both
// tests walk this list, so a menu added here is shot and checked in both languages.
constexpr const char* kMenus[] = {"audioMenu",
                                  "playbackMenu",
                                  "windowMenu",
                                  "captureMenu",
                                  "videoMenu",
                                  "fileMenu",
                                  "audioOutputDeviceMenu",
                                  "audioOutputLayoutMenu",
                                  "panoramaMenu",
                                  "imageScaleMenu"};

// The clean-up, the writing and the final check all take their path from here and so agree on it:
// "fileMenu" with "en" gives main-menu-fileMenu-en.png in the artifacts directory.
QString shotPath(const char* menu, const char* language) {
  return QStringLiteral(JV_ARTIFACTS_DIR "/main-menu-%1-%2.png")
      .arg(QString::fromLatin1(menu), QString::fromLatin1(language));
}

TEST(MainMenuShotsUnderX, TakeShots) {
  if (qEnvironmentVariableIsEmpty(kShotsVariable))
    GTEST_SKIP() << "runs under Xvfb from MainMenuScreenshots";
  jv::testing::TestHome home;
  QTemporaryDir folder;
  auto media = jv::testing::OrbTestMedia::make(folder.path());
  ASSERT_TRUE(media);
  auto window = jv::testing::newPlayingWindow();
  window->resize(980, 572);
  window->show();
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                               QStringList{media->video});
  // The event loop has to run for the clip to open, so the test waits for the engine to report
  // state 4 before it pauses and opens menus.
  ASSERT_TRUE(jv::testing::runEventLoopUntil(
      [] { return OrbPlayerManager::shard().orbPlayerGetState() == 4; }));
  OrbPlayerManager::shard().orbPlayerPause();
  for (const char* language : {"en", "zh-CN"}) {
    LocalizableManager::shareInstance().setLanguage(QString::fromLatin1(language));
    for (const char* name : kMenus) {
      // The menu is looked up again after each language switch, so no pointer is held across one.
      QMenu* menu = window->menuController()->menu(name);
      ASSERT_NE(menu, nullptr) << name;
      menu->popup(window->mapToGlobal(QPoint(20, 0)));
      // popup() returns at once, unlike exec(), so the event loop runs for 300 ms to let the menu
      // appear before it is grabbed.
      jv::testing::runEventLoopFor(300);
      const QPixmap shot = menu->grab();
      menu->hide();
      ASSERT_FALSE(shot.isNull());
      EXPECT_TRUE(shot.save(shotPath(name, language)));
    }
  }
  LocalizableManager::shareInstance().setLanguage(QStringLiteral("en"));
  jv::testing::closePlayingWindow(window);
}

TEST(MainMenuScreenshots, AudioPlaybackWindowAndCaptureMenusInBothLanguagesUnderXvfb) {
  ASSERT_TRUE(jv::testing::OrbTestMedia::ffmpegAvailable())
      << "no ffmpeg: scripts/install-deps.sh installs it";
  jv::testing::XvfbServer xvfb("1280x720x24");
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  QDir().mkpath(JV_ARTIFACTS_DIR);
  // Images of an earlier run are removed first; otherwise they could pass the check below although
  // this run wrote none.
  for (const char* name : kMenus) {
    for (const char* language : {"en", "zh-CN"}) QFile::remove(shotPath(name, language));
  }
  const jv::testing::ChildRun shots = xvfb.runTest(kShotsVariable, "MainMenuShotsUnderX.TakeShots");
  ASSERT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(shots));
  for (const char* name : kMenus) {
    for (const char* language : {"en", "zh-CN"}) {
      // A missing file and one that cannot be decoded both give a null QImage; the message names
      // which of the 20 images (10 menus in 2 languages) it was.
      const QImage image(shotPath(name, language));
      EXPECT_FALSE(image.isNull()) << shotPath(name, language).toStdString();
    }
  }
}

}  // namespace
