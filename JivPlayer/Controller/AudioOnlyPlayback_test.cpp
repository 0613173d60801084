// A file without picture over the real engine (libmpv, no sound output),
// offscreen: the window shows the audio-only background with the file's
// name, its animation runs while playing and stops on pause.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "Controller/AudioContainerView.h"
#include "Controller/PlaybackController.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopUntil;

// Follows one song from opening to pause in a single window. The engine changes state while the
// event loop runs, so each stage is waited for before it is checked.
TEST(AudioOnlyPlaybackTest, MusicShowsTheBackgroundAndItsAnimationFollowsPlayback) {
  jv::testing::TestHome home;
  QTemporaryDir folder;
  const QString song = folder.filePath("a song.m4a");
  QProcess make;
  // The sine source gives a file with sound and no video stream, which is the case that brings up
  // the background.
  make.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                        "-c:a", "aac", song});
  // An ffmpeg that is absent, too slow or writes no file skips the test, since that says nothing
  // about the player.
  if (!make.waitForFinished(60000) || !QFileInfo::exists(song))
    GTEST_SKIP() << "ffmpeg could not make the song";
  auto window = jv::testing::newPlayingWindow();
  window->show();
  jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                               QStringList{song});
  auto state = [] { return OrbPlayerManager::shard().orbPlayerGetState(); };
  // Both conditions are awaited together, so the checks below do not depend on which comes first.
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4 && window->isAudioContainerVisible(); }))
      << "state " << state() << ", background shown " << window->isAudioContainerVisible()
      << ", picture " << OrbPlayerManager::shard().orbPlayerGetVideoWidth() << "x"
      << OrbPlayerManager::shard().orbPlayerGetVideoHeight();
  AudioContainerView* view = windowParts(window).audioContainerView;
  EXPECT_TRUE(view->isVisibleTo(window.get()));
  EXPECT_EQ(view->size(), QSize(640, 282));
  EXPECT_EQ(view->titleLabel->text(), "a song.m4a");
  ASSERT_TRUE(runEventLoopUntil([&] { return view->isAnimationPlaying(); }));
  // The animation may already have moved on, so the test looks for a change from the present frame
  // and not for a fixed number.
  const int frame = view->currentFrame();
  EXPECT_TRUE(runEventLoopUntil([&] { return view->currentFrame() != frame; }));

  windowParts(window).playback->playChangeToPause();
  // The pause is complete only when the engine reports its new state and the animation has stopped
  // too.
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 3 && !view->isAnimationPlaying(); }));
  jv::testing::closePlayingWindow(window);
}

}  // namespace
