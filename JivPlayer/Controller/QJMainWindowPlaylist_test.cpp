// The strip at the end of a media over the real engine (libmpv, software
// render, no sound output): three clips made with ffmpeg are dropped on the
// window together, and the loop mode decides what follows the first one's
// end.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Controller/PlaybackController.h"
#include "PlayList/PlaylistView.h"
#include "Controller/PlayerEngine.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Setting/SettingService.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopUntil;

// Runs one test body per loop mode. SetUp makes the clips, stores the mode and opens a real
// window; dropClips then loads the clips as a user's drop would. State and position are read from
// the engine, so the tests wait on conditions with a time limit instead of sleeping.
class WindowPlaylistPlaybackTest : public ::testing::TestWithParam<PlayLoopMode> {
 protected:
  void SetUp() override {
    media = jv::testing::OrbTestMedia::make(folder.path());
    // The skip also leaves SetUp, and the body is not run: a machine without a usable ffmpeg
    // reports a skip, not a failure.
    if (!media) GTEST_SKIP() << "ffmpeg could not make the test media";
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
      const QString path = folder.filePath(name);
      // The same video under three names, so the tests tell the clips apart by path alone.
      ASSERT_TRUE(QFile::copy(media->video, path));
      clips << path;
    }
    // mpv's null audio output. It and the loop mode are set before the window is made.
    OrbPlayerMac::setDefaultOption("ao", "null");
    SettingService::setPlayLoopMode(static_cast<int>(GetParam()));
    window = std::make_unique<QJMainWindowController>();
    window->awakeFromNib();
    window->show();
    // The wait's own result is ignored: the assertion after it fails with both values printed if
    // the mode never arrives.
    runEventLoopUntil([] { return SettingService::playLoopMode() == GetParam(); }, 5000);
    ASSERT_EQ(SettingService::playLoopMode(), GetParam());
  }
  void TearDown() override { jv::testing::closePlayingWindow(window); }
  // Sends the enter event before the drop, the order in which Qt delivers a drag. sendEvent
  // returns after the event is handled, so the mime data can live on the stack.
  void dropClips() {
    QMimeData mime;
    QList<QUrl> urls;
    // The order of the URLs is the order of the playlist: the tests count on clips[0] being played
    // first.
    for (const QString& c : clips) urls << QUrl::fromLocalFile(c);
    mime.setUrls(urls);
    QWidget* content = window->centralWidget();
    const QPoint point(content->width() / 2, content->height() / 2);
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(content, &enter);
    QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(content, &drop);
  }
  qint64 state() const { return OrbPlayerManager::shard().orbPlayerGetState(); }
  qint64 position() const { return windowParts(window).engine_->position(); }

  jv::testing::TestHome home;
  QTemporaryDir folder;
  std::optional<jv::testing::OrbTestMedia> media;
  QStringList clips;
  std::unique_ptr<QJMainWindowController> window;
};

TEST_P(WindowPlaylistPlaybackTest, TheEndOfTheFirstClip) {
  dropClips();
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return windowParts(window).playback->strVideoURL == clips[0] && state() == 4; },
      15000));
  ASSERT_EQ(window->playlistCount(), 3);
  // The label may follow the start of playback later, so it is waited for. "1 / 3" is the first of
  // three clips.
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return windowParts(window).playlistView->topView->titleLabel->text() == "1 / 3"; }));
  switch (GetParam()) {
    case PlayLoopMode::list:
      // The second opens at the first one's end, and the strip marks it.
      ASSERT_TRUE(runEventLoopUntil(
          [&] { return windowParts(window).playback->strVideoURL == clips[1]; }, 20000));
      // The address changes before the new clip need be running, so the state is waited for
      // separately.
      EXPECT_TRUE(runEventLoopUntil([&] { return state() == 4; }, 15000));
      EXPECT_TRUE(runEventLoopUntil([&] {
        return windowParts(window).playlistView->topView->titleLabel->text() == "2 / 3";
      }));
      // The second of three has a neighbour on both sides, so both buttons must be enabled.
      EXPECT_TRUE(windowParts(window).backwardButton->isEnabled());
      EXPECT_TRUE(windowParts(window).forwardButton->isEnabled());
      break;
    case PlayLoopMode::repeat: {
      // The 2 s clip has less than 1.5 s left from 0.5 s on: from there it
      // goes back to its start, again and again, and stays the same clip.
      ASSERT_TRUE(runEventLoopUntil([&] { return position() >= 400; }, 20000));
      // Falling from 400 or more to under 200 can't happen in forward play, so it proves a jump
      // back. The second round proves that the jump repeats.
      ASSERT_TRUE(runEventLoopUntil([&] { return position() < 200 && state() == 4; }, 20000));
      ASSERT_TRUE(runEventLoopUntil([&] { return position() >= 400; }, 20000));
      ASSERT_TRUE(runEventLoopUntil([&] { return position() < 200 && state() == 4; }, 20000));
      EXPECT_EQ(windowParts(window).playback->strVideoURL, clips[0]);
      EXPECT_EQ(windowParts(window).playlistView->topView->titleLabel->text(), "1 / 3");
      break;
    }
    case PlayLoopMode::pause:
      ASSERT_TRUE(runEventLoopUntil([&] { return state() == 3; }, 20000));
      EXPECT_EQ(windowParts(window).playback->strVideoURL, clips[0]);
      // Together with the unchanged path this shows that the clip stopped near its end and was not
      // taken back to its start.
      EXPECT_GE(position(), 400);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(LoopModes, WindowPlaylistPlaybackTest,
                         ::testing::Values(PlayLoopMode::list, PlayLoopMode::repeat,
                                           PlayLoopMode::pause),
                         [](const auto& info) {
                           // Gives the tests readable suffixes in place of 0, 1 and 2. GoogleTest
                           // requires them to be unique and free of spaces and dashes.
                           switch (info.param) {
                             case PlayLoopMode::list:
                               return std::string("list");
                             case PlayLoopMode::repeat:
                               return std::string("repeat");
                             case PlayLoopMode::pause:
                               return std::string("pause");
                           }
                           return std::string("other");
                         });

}  // namespace
