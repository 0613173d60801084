// The capture panel over the real engine (libmpv, no sound output) under a
// virtual X server: about two seconds of a playing clip are recorded through
// the panel's buttons, once as a GIF with one renderer setting and once as
// an animated PNG with the other, and each file is read back with ffprobe
// and decoded by ffmpeg: the right format, frames of the chosen size, none
// of them black. The window with the panel and its preview is kept as a
// build artifact (capture-panel-gif.png, capture-panel-apng.png).
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "ScreenShot/CaptureFile.h"
#include "ScreenShot/GifViewController.h"
#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Controller/PlayerEngine.h"
#include "View/ShotsUnderX.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "Setting/SettingService.h"
#include "platform/DefaultsStore.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopFor;
using jv::testing::runEventLoopUntil;

constexpr const char* kRecordVariable = "JV_CAPTURE_RECORDING";

QString makeRecordingClip(const QTemporaryDir& folder) {
  return jv::testing::OrbTestMedia::tenSecondClip(folder.path(), "clip.mkv");
}

void pressOn(QObject* button) {
  jv::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ShellNotifications::zmButtonMouseDown),
      QVariant::fromValue<QObject*>(button));
}

struct Probe {
  QString format;
  int frames = 0, width = 0, height = 0;
};

Probe probe(const QString& path) {
  QProcess ffprobe;
  ffprobe.start(
      "ffprobe",
      {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
       "format=format_name:stream=nb_read_frames,width,height", "-of", "default=nw=1", path});
  ffprobe.waitForFinished(30000);
  Probe p;
  for (const QString& line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n')) {
    const QString value = line.section('=', 1);
    if (line.startsWith("format_name=")) p.format = value;
    if (line.startsWith("nb_read_frames=")) p.frames = value.toInt();
    if (line.startsWith("width=")) p.width = value.toInt();
    if (line.startsWith("height=")) p.height = value.toInt();
  }
  return p;
}

// The mean grey level of every frame, as ffmpeg decodes the file.
QList<double> frameMeans(const QString& path, int width, int height) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  ffmpeg.waitForFinished(60000);
  const QByteArray raw = ffmpeg.readAllStandardOutput();
  QList<double> means;
  const qsizetype size = qsizetype(width) * height;
  if (size <= 0) return means;
  for (qsizetype at = 0; at + size <= raw.size(); at += size) {
    double sum = 0;
    for (qsizetype i = 0; i < size; ++i) sum += static_cast<unsigned char>(raw[at + i]);
    means << sum / size;
  }
  return means;
}

TEST(CaptureRecordingUnderXChild, RecordsGifAndApng) {
  if (qEnvironmentVariableIsEmpty(kRecordVariable))
    GTEST_SKIP() << "runs under Xvfb from CaptureRecordingUnderX";
  jv::testing::TestHome home;
  jv::DefaultsStore::setStandard(
      std::make_unique<jv::DefaultsStore>(home.configHome() + "/JivPlayer/defaults.json"));
  QTemporaryDir folder;
  const QString clip = makeRecordingClip(folder);
  ASSERT_FALSE(clip.isEmpty());
  OrbPlayerMac::setDefaultOption("ao", "null");

  struct Run {
    int renderer;
    const char* format;
    const char* probed;
  };
  for (const Run& run : {Run{0, "gif", "gif"}, Run{1, "apng", "apng"}}) {
    SCOPED_TRACE(run.format);
    SettingService::setRenderer(run.renderer);
    jv::DefaultsStore::standard().set("dynamicImageFormatKey", QString::fromLatin1(run.format));
    auto window = std::make_unique<QJMainWindowController>();
    window->awakeFromNib();
    window->show();
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                                 QStringList{clip});
    ASSERT_TRUE(runEventLoopUntil(
        [&] {
          return OrbPlayerManager::shard().orbPlayerGetState() == 4 &&
                 windowParts(window).engine_->position() >= 500;
        },
        10000));

    // The still is the 4:3 picture, not the wider view with its bars.
    window->takeStillScreenshot();
    QStringList stills;
    ASSERT_TRUE(runEventLoopUntil(
        [&] {
          stills =
              QDir(capture_file::downloadsFolder()).entryList({"*.jpg"}, QDir::Files, QDir::Time);
          return !stills.isEmpty();
        },
        5000));
    const QImage still(QDir(capture_file::downloadsFolder()).filePath(stills.first()));
    ASSERT_FALSE(still.isNull());
    EXPECT_GT(
        double(windowParts(window).playerView->width()) / windowParts(window).playerView->height(),
        4.0 / 3 * 1.1)
        << "the view must be wider than the picture";
    EXPECT_NEAR(double(still.width()) / still.height(), 4.0 / 3, 0.03)
        << still.width() << "x" << still.height();
    for (const QString& name : stills)
      QFile::remove(QDir(capture_file::downloadsFolder()).filePath(name));

    pressOn(window->gifButton());
    GifViewController* panel = window->gifViewController();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(runEventLoopUntil(
        [&] { return panel->isShownInWindow() && !panel->ratioButton->text().isEmpty(); }, 5000));
    runEventLoopFor(700);  // the size list is built on a later turn
    GifCapture& capture = panel->capture();
    EXPECT_EQ(OrbPlayerManager::shard().orbPlayerGetState(), 3);  // the opening pauses
    const auto size = gif_capture::outputSize(panel->ratioButton->text(), 1.0);
    ASSERT_TRUE(size);
    // The sizes follow the picture's 4:3.
    EXPECT_EQ(panel->ratioButton->text(), "640x480");

    pressOn(panel->screenShotButton);
    ASSERT_TRUE(runEventLoopUntil([&] { return capture.timerCount >= 2.0; }, 10000));
    pressOn(panel->screenShotButton);  // finish
    ASSERT_TRUE(runEventLoopUntil([&] { return !capture.imagePath.isEmpty(); }, 30000));
    const QString path = capture.imagePath;
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(panel->previewBgView->isVisible());
    // The panel with its preview over the video, kept as a build artifact.
    runEventLoopFor(400);
    QDir().mkpath(JV_ARTIFACTS_DIR);
    window->grab().save(
        QStringLiteral(JV_ARTIFACTS_DIR "/capture-panel-%1.png").arg(QLatin1String(run.format)));

    const Probe p = probe(path);
    EXPECT_EQ(p.format, run.probed);
    // About 2 s at the menu's default quality (0.125 s): 16 frames or so.
    EXPECT_GE(p.frames, 12);
    EXPECT_LE(p.frames, 20);
    const QSize written(static_cast<int>(size->width() / window->devicePixelRatioF()),
                        static_cast<int>(size->height() / window->devicePixelRatioF()));
    EXPECT_EQ(QSize(p.width, p.height), written);
    const QList<double> means = frameMeans(path, p.width, p.height);
    EXPECT_EQ(means.size(), p.frames);
    for (int i = 0; i < means.size(); ++i) EXPECT_GT(means[i], 40) << "frame " << i << " is black";

    window->closeCapturePanel();
    EXPECT_FALSE(window->isGifMode());
    jv::testing::closePlayingWindow(window);
  }
  SettingService::setRenderer(0);
  jv::DefaultsStore::setStandard(nullptr);
}

TEST(CaptureRecordingUnderX, TwoSecondsOfAPlayingClipUnderXvfb) {
  ASSERT_TRUE(jv::testing::OrbTestMedia::ffmpegAvailable())
      << "no ffmpeg: scripts/install-deps.sh installs it";
  jv::testing::XvfbServer xvfb("1280x720x24");
  ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
  const jv::testing::ChildRun child =
      xvfb.runTest(kRecordVariable, "CaptureRecordingUnderXChild.RecordsGifAndApng");
  ASSERT_NO_FATAL_FAILURE(jv::testing::expectChildPassed(child, "[  PASSED  ] 1 test", 4000));
}

}  // namespace
