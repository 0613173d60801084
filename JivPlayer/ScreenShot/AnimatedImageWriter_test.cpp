#include "ScreenShot/AnimatedImageWriter.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include "ScreenShot/ScreenShotManager.h"
#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"

namespace {

using animated_image::Kind;

const QDateTime kNow(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::LocalTime);

QList<QImage> synthetic(int count, QSize size = QSize(320, 180)) {
  QList<QImage> frames;
  for (int i = 0; i < count; ++i) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 7) % 360, 200, 220));
    for (int y = 0; y < size.height(); y += 8)
      image.setPixel((i * 3) % size.width(), y, qRgb(255, 255, 255));
    frames << image;
  }
  return frames;
}

QStringList ffprobe(const QString& path, const QStringList& entries) {
  QProcess probe;
  probe.start("ffprobe", QStringList{"-v", "error", "-count_frames", "-select_streams", "v:0"} +
                             entries + QStringList{"-of", "default=nw=1:nk=1", path});
  EXPECT_TRUE(probe.waitForFinished(120000));
  EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
  return QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The repeat count the file declares: the NETSCAPE2.0 block of a GIF, the
// acTL chunk's plays of an animated PNG; -1 when there is none.
int loopField(const QByteArray& data, Kind kind) {
  if (kind == Kind::gif) {
    const int at = data.indexOf("NETSCAPE2.0");
    if (at < 0 || at + 15 > data.size()) return -1;
    return qFromLittleEndian<quint16>(data.constData() + at + 13);
  }
  const int at = data.indexOf("acTL");
  if (at < 0 || at + 12 > data.size()) return -1;
  return int(qFromBigEndian<quint32>(data.constData() + at + 8));
}

// One and 150 frames in each kind: the container, the frame count, 0.1 s a
// frame and endless repetition, as ffprobe and the file's own fields read
// them; no temporary file stays in the folder.
TEST(AnimatedImageWriterTest, FilesReadBackWithCountDelayAndEndlessLoop) {
  for (Kind kind : {Kind::gif, Kind::apng}) {
    for (int count : {1, 150}) {
      SCOPED_TRACE(
          QStringLiteral("%1 x%2").arg(animated_image::extension(kind)).arg(count).toStdString());
      QTemporaryDir dir;
      const std::optional<QString> path =
          animated_image::save(synthetic(count), 160, 90, kind, dir.path(), kNow);
      ASSERT_TRUE(path);
      EXPECT_EQ(*path, dir.path() + "/2026-05-06 070809." + animated_image::extension(kind));
      EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
      const QStringList stream =
          ffprobe(*path, {"-show_entries", "stream=codec_name,width,height,nb_read_frames"});
      ASSERT_EQ(stream.size(), 4);
      EXPECT_EQ(stream[0], kind == Kind::gif ? "gif" : "apng");
      EXPECT_EQ(stream[1], "160");
      EXPECT_EQ(stream[2], "90");
      EXPECT_EQ(stream[3], QString::number(count));
      const QStringList durations = ffprobe(*path, {"-show_entries", "packet=duration_time"});
      ASSERT_EQ(durations.size(), count);
      for (const QString& d : durations) EXPECT_NEAR(d.toDouble(), 0.1, 1e-6);
      EXPECT_EQ(loopField(bytesOf(*path), kind), 0);
    }
  }
}

// A write that cannot finish announces an empty path and leaves no file.
TEST(AnimatedImageWriterTest, AFailedWriteAnnouncesNothingWritten) {
  struct Host : ScreenShotHost {
    QString folder;
    QStringList traces;
    int playState() override { return 1; }
    QSize viewSize() override { return {}; }
    QImage currentFrame(QSize) override { return {}; }
    subtitle_overlay::Snapshot subtitles() override { return {}; }
    QDateTime now() override { return kNow; }
    QString captureFolder() override { return folder; }
    void showSaved(const QString&) override {}
    void setCaptureFlag(bool) override {}
    void trace(const QString& line) override { traces << line; }
  } host;
  QTemporaryDir dir;
  QStringList announced;
  auto& center = jv::NotificationCenter::defaultCenter();
  const auto token =
      center.addObserver(ShellNotifications::createGifFinish,
                         [&](const jv::Notification& n) { announced << n.object.toString(); });
  ScreenShotManager manager(host);
  host.folder = dir.path() + "/Downloads";
  manager.saveGif(synthetic(2), 64, 36);
  manager.saveApng({}, 64, 36);  // nothing to write
  QFile blocker(dir.path() + "/blocker");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  host.folder = dir.path() + "/blocker/Downloads";
  manager.saveApng(synthetic(2), 64, 36);
  center.removeObserver(token);
  ASSERT_EQ(announced.size(), 3);
  EXPECT_EQ(announced[0], dir.path() + "/Downloads/2026-05-06 070809.gif");
  EXPECT_EQ(announced[1], "");
  EXPECT_EQ(announced[2], "");
  EXPECT_EQ(QDir(dir.path() + "/Downloads").entryList(QDir::Files | QDir::Hidden),
            QStringList{"2026-05-06 070809.gif"});
}

// Run as a child by the next test: writes a long GIF into the folder named by
// the environment, so that it can be killed mid-write.
TEST(AnimatedImageWriterChild, WriteLongCapture) {
  const QString folder = qEnvironmentVariable("JV_CAPTURE_CHILD_FOLDER");
  if (folder.isEmpty()) GTEST_SKIP() << "run by KilledMidWriteLeavesNoCaptureName";
  // An animated PNG is written frame by frame, so its bytes reach the disk
  // long before the end.
  // One shared image stands for every frame, so the child stays small; it is
  // noise, so every frame fills the output buffer at once.
  QImage noise(1280, 720, QImage::Format_RGB32);
  quint32 seed = 1;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x)
      noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
  const QList<QImage> frames(600, noise);
  animated_image::save(frames, 1280, 720, Kind::apng, folder, kNow);
}

// kill -9 while the file is being written: nothing is under a capture name.
TEST(AnimatedImageWriterTest, KilledMidWriteLeavesNoCaptureName) {
  QTemporaryDir dir;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("JV_CAPTURE_CHILD_FOLDER", dir.path());
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=AnimatedImageWriterChild.*"});
  ASSERT_TRUE(child.waitForStarted());
  // Wait for bytes in the temporary file, then kill.
  QDeadlineTimer guard(120000);
  bool writing = false;
  while (!writing && !guard.hasExpired() && child.state() == QProcess::Running) {
    for (const QFileInfo& info : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden))
      if (info.size() > 0) writing = true;
    if (!writing) QThread::msleep(5);
  }
  ASSERT_TRUE(writing);
  ::kill(pid_t(child.processId()), SIGKILL);
  child.waitForFinished();
  for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
    EXPECT_TRUE(name.startsWith('.')) << name.toStdString();
}

}  // namespace
