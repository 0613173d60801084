#include "Setting/PlayerHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "JVPublic/Common.h"
#include "platform/testing/FakeSystemLog.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

TEST(PlayerHelpersTest, MusicAndPlayingRules) {
  struct {
    int w, h;
    bool music;
  } sizes[] = {{0, 0, true}, {1920, 0, true}, {0, 1080, true}, {1920, 1080, false}, {1, 1, false}};
  for (const auto& s : sizes)
    EXPECT_EQ(player_helpers::isMusic(s.w, s.h), s.music) << s.w << "x" << s.h;
  for (qint64 state = -1; state <= 101; ++state) {
    const bool stopped = state == 0 || state == 1 || state == 6 || state == 100;
    EXPECT_EQ(player_helpers::isPlayingState(state), !stopped) << state;
  }
}

TEST(PlayerHelpersTest, TwoHistoryEntriesNewerFirst) {
  TestHome home;
  player_helpers::addPlayItemToFile(QStringLiteral("/m/a.mkv"), 61.5);
  player_helpers::addPlayItemToFile(QStringLiteral("/m/a.mkv"), 62.25);
  // python3's plistlib reads the history as an outside reader would.
  QProcess p;
  p.start("python3", {"-c",
                      "import plistlib,sys; r=plistlib.load(open(sys.argv[1],'rb')); "
                      "print(len(r), [(e['filePath'], e['position'], e['duration'], "
                      "type(e['playdate']).__name__) for e in r])",
                      Common::shared().playlistDataPath()});
  ASSERT_TRUE(p.waitForFinished());
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            "2 [('/m/a.mkv', 0, 62.25, 'datetime'), ('/m/a.mkv', 0, 61.5, 'datetime')]");
}

// One RGBA frame of `clip` at `seconds`, 100 x 80, as ffmpeg gives it.
QImage ffmpegFrame(const QString& clip, int seconds) {
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-ss", QString::number(seconds), "-i", clip, "-frames:v", "1",
                     "-s", "100x80", "-pix_fmt", "rgba", "-f", "rawvideo", "-"});
  p.waitForFinished(60000);
  const QByteArray raw = p.readAllStandardOutput();
  if (raw.size() != 100 * 80 * 4) return {};
  return QImage(reinterpret_cast<const uchar*>(raw.constData()), 100, 80, QImage::Format_RGBA8888)
      .copy();
}

double meanDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGBA8888),
               y = b.convertToFormat(QImage::Format_RGBA8888);
  double sum = 0;
  for (int row = 0; row < 80; ++row) {
    const uchar* p = x.constScanLine(row);
    const uchar* q = y.constScanLine(row);
    for (int i = 0; i < 100 * 4; ++i) sum += std::abs(int(p[i]) - int(q[i]));
  }
  return sum / (100 * 80 * 4);
}

TEST(PlayerHelpersTest, StillAtTheWholeSecond) {
  QTemporaryDir dir;
  const QString clip = dir.filePath("clip.mp4");
  // A key frame each second; the counter in the picture changes every frame.
  QProcess make;
  make.start("ffmpeg",
             {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=15", "-g",
              "10", "-pix_fmt", "yuv420p", clip});
  ASSERT_TRUE(make.waitForFinished(120000));
  ASSERT_TRUE(QFile::exists(clip));

  const std::optional<QImage> still = player_helpers::getThumbnailFromVideo(clip, 12.9);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->size(), QSize(100, 80));
  const QImage at12 = ffmpegFrame(clip, 12);
  ASSERT_FALSE(at12.isNull());
  const double same = meanDifference(*still, at12);
  EXPECT_LT(same, 6.0);
  // The tolerance tells 12 s from the neighbouring seconds.
  EXPECT_LT(same, meanDifference(*still, ffmpegFrame(clip, 13)));
  EXPECT_LT(same, meanDifference(*still, ffmpegFrame(clip, 11)));
}

// Each file that gives no picture gives none and exactly one line in the
// system log; a link's line carries neither its user information nor its
// query.
TEST(PlayerHelpersTest, UnreadableFileGivesNoneAndOneLogLine) {
  QTemporaryDir dir;
  const QString junk = dir.filePath("junk.mp4");
  QFile f(junk);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, 'x'));
  f.close();
  const struct {
    QString path;
    QString logged;  // what the line names
  } cases[] = {
      {junk, junk},
      {dir.filePath("missing.mp4"), dir.filePath("missing.mp4")},
      // A link that gives nothing (no server listens there).
      {"http://user:secret@127.0.0.1:9/v.mp4?token=abc", "http://127.0.0.1:9/v.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    auto log = std::make_shared<jv::testing::FakeSystemLog>();
    jv::SystemLog::install(log);
    EXPECT_FALSE(player_helpers::getThumbnailFromVideo(c.path, 3.5));
    jv::SystemLog::install(nullptr);
    const auto entries = log->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message,
              QStringLiteral("getThumbnailFromVideo: no picture in %1 at 3 s").arg(c.logged));
  }
}

}  // namespace
