#include "Capture/ScreenShotManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>

namespace {

class FakeHost : public ScreenShotHost {
 public:
  int state = 1;
  QSize size{320, 180};
  QString folder;
  QDateTime clock{QDate(2026, 1, 2), QTime(3, 4, 5), Qt::LocalTime};
  QStringList saved;
  QStringList traces;
  QList<bool> flags;
  int frames = 0;

  int playState() override { return state; }
  QSize viewSize() override { return size; }
  QImage currentFrame(QSize s) override {
    ++frames;
    QImage image(s, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    return image;
  }
  subtitle_overlay::Snapshot subtitles() override { return {}; }
  QDateTime now() override { return clock; }
  QString captureFolder() override { return folder; }
  void showSaved(const QString& path) override { saved << path; }
  void setCaptureFlag(bool on) override { flags << on; }
  void trace(const QString& line) override { traces << line; }
};

class ScreenShotManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    host_.folder = dir_.path() + "/Downloads";
  }
  QStringList files() const { return QDir(host_.folder).entryList(QDir::Files | QDir::Hidden); }
  void settle() { QCoreApplication::processEvents(); }

  QTemporaryDir dir_;
  FakeHost host_;
  ScreenShotManager manager_{host_};
};

// Two stills in one second: the plain name, then "(1)"; each is a JPEG of
// the view's size, and each is announced only once it is on disk.
TEST_F(ScreenShotManagerTest, StillsAreWrittenThenAnnounced) {
  manager_.screenShotToStaticImage(true);
  manager_.screenShotToStaticImage(true);
  EXPECT_TRUE(host_.saved.isEmpty());  // the saved step runs later, on the main loop
  settle();
  const QStringList expected = {host_.folder + "/2026-01-02 030405.jpg", host_.folder + "/2026-01-02 030405(1).jpg"};
  EXPECT_EQ(host_.saved, expected);
  EXPECT_EQ(host_.flags, (QList<bool>{false, false}));
  for (const QString& path : expected) {
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(320, 180));
  }
}

// States 0 and 6, `save` false, a 0-size view and an unwritable folder give
// no file, no notice and no sound, and leave the capture flag alone.
TEST_F(ScreenShotManagerTest, NothingIsAnnouncedWithoutAFile) {
  host_.state = 0;
  manager_.screenShotToStaticImage(true);
  host_.state = 6;
  manager_.screenShotToStaticImage(true);
  EXPECT_EQ(host_.frames, 0);
  host_.state = 1;
  manager_.screenShotToStaticImage(false);
  EXPECT_EQ(host_.frames, 1);  // taken and dropped
  host_.size = QSize(0, 180);
  manager_.screenShotToStaticImage(true);
  host_.size = QSize(320, 180);
  QFile blocker(dir_.path() + "/blocker");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  host_.folder = dir_.path() + "/blocker/Downloads";  // cannot be made, even by root
  manager_.screenShotToStaticImage(true);
  settle();
  EXPECT_TRUE(host_.saved.isEmpty());
  EXPECT_TRUE(host_.flags.isEmpty());
  EXPECT_EQ(host_.traces, QStringList{"screenShotToStaticImage write error"});
  EXPECT_FALSE(QDir(dir_.path() + "/Downloads").exists() && !QDir(dir_.path() + "/Downloads").isEmpty());
}

}  // namespace
