// Screenshots of the playlist strip with twenty tiles and of the
// media-information window, taken under a virtual X server and kept as
// build artifacts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "PlayList/PlaylistView.h"
#include "View/ShotsUnderX.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "MediaInfo/MediaInfoWindow.h"
#include "platform/imageloader/ImageLoader.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/reactive/Scheduler.h"

namespace {

// TakeShots skips itself while this variable is empty. The outer test passes the name to runTest,
// so the pictures are taken only in that child run.
constexpr const char* kShotsVariable = "JV_PLAYLIST_SHOTS";
// The order matters: TakeShots saves the strip under the first name and the information window
// under the second.
const QStringList kShots = {"playlist-strip-20.png", "media-info-window.png"};

QString shotPath(const QString& name) { return QStringLiteral(JV_ARTIFACTS_DIR "/") + name; }

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

TEST(PlaylistShotsUnderX, TakeShots) {
  if (qEnvironmentVariableIsEmpty(kShotsVariable))
    GTEST_SKIP() << "runs under Xvfb from PlaylistScreenshots";
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
  ThemeColorManager::shard().appTheme = AppTheme::dark;
  QTemporaryDir folder;
  jv::ImageLoader loader(folder.filePath("cache"));

  QWidget window;
  window.setStyleSheet(QStringLiteral("background: #101010"));
  window.resize(980, 200);
  // The strip's delayed work runs on this clock, so nothing it schedules happens until the test
  // advances it.
  jv::rx::VirtualTimeScheduler clock;
  PlaylistModel::Services services;
  // Every path counts as present, so the invented clips can be played without files.
  services.fileExists = [](const QString&) { return true; };
  auto* strip = new PlaylistView(&window, &clock, services);
  strip->imageLoader = &loader;
  strip->setBottomOffset(0);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
  QStringList paths;
  // Indexes 3, 7, 11, 15 and 19 become mp3, so the picture shows five audio tiles among fifteen
  // videos.
  for (int i = 0; i < 20; ++i)
    paths << QStringLiteral("/m/clip%1.%2").arg(i).arg(i % 4 == 3 ? "mp3" : "mkv");
  strip->updatePlaylists(paths, false, QString());
  clock.advanceBy(0);
  // The current item: the fourth.
  strip->model.clickItem(3);
  // The title follows the tiles by 100 ms, so a shorter step would leave the old text in it.
  clock.advanceBy(100);
  strip->refreshViewsWithShow(true);
  clock.advanceBy(0);
  // Painting and animations need the real event loop, which the virtual clock does not drive.
  runEventLoopFor(300);
  ASSERT_EQ(strip->topView->titleLabel->text(), "4 / 20");
  // Grabs what the X server shows, so the window has to be exposed and painted by now.
  const QPixmap shot = window.screen()->grabWindow(window.winId());
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(shotPath(kShots[0])));

  MediaInfoWindowController info(nullptr);
  main_menu::MediaFacts facts;
  facts.fileName = QStringLiteral("clip.mkv");
  facts.strVideoURL = QStringLiteral("http://127.0.0.1/clip.mkv");
  facts.allTimeinterval = 3723000;
  facts.config301 = QStringLiteral("h264,2097152,1920,1080,23.976,high");
  facts.config403 = QStringLiteral("1");
  facts.tracks = {
      {0, "mp3", "1", "", "44100"}, {1, "aac", "2", "", "48000"}, {2, "eac3", "8", "", "48000"}};
  info.updateMediaInfo(facts);
  info.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&info, 10000));
  // The window is ready once it holds five rows of 30 plus 132 for the rest, 282 in all; grabbing
  // earlier could catch it half laid out.
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return info.tableView->rowCount() == 5 && info.height() == 5 * 30 + 132; }));
  runEventLoopFor(300);
  const QPixmap infoShot = info.screen()->grabWindow(info.winId());
  ASSERT_FALSE(infoShot.isNull());
  EXPECT_TRUE(infoShot.save(shotPath(kShots[1])));
}

TEST(PlaylistScreenshots, StripAndMediaInfoUnderXvfb) {
  jv::testing::XvfbServer xvfb("1280x720x24");
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  QDir().mkpath(JV_ARTIFACTS_DIR);
  // Pictures left from an earlier run would satisfy the final check even if this run saved none.
  for (const QString& name : kShots) QFile::remove(shotPath(name));
  const jv::testing::ChildRun shots = xvfb.runTest(kShotsVariable, "PlaylistShotsUnderX.TakeShots");
  // A fatal failure inside the helper only leaves the helper, so this macro is what stops the test
  // here.
  ASSERT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(shots));
  for (const QString& name : kShots)
    EXPECT_FALSE(QImage(shotPath(name)).isNull()) << name.toStdString();
}

}  // namespace
