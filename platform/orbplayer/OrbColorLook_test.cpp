// The colour look through libmpv: a Hald colour table made by ffmpeg, in a
// folder whose name needs every kind of filter-graph escape, applied to the
// first frame of a clip; ffmpeg's own haldclut of that frame is the oracle.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/orbplayer/OrbPlayerFilter.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using jv::testing::OrbTestMedia;
using jv::testing::runEventLoopUntil;

bool ffmpeg(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral("ffmpeg"),
                QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
  return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// Mean absolute difference per colour channel, 0...255.
double meanDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  if (x.size() != y.size() || x.isNull()) return 255;
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
             std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
  }
  return sum / (3.0 * x.width() * x.height());
}

class FirstFrame : public OrbPlayerFilterDelegate {
 public:
  QImage frame;
  void prepareAddFilter() override {}
  void didCompleteFirstFrameRender() override {}
  // After a reopen every frame counts, not just the first: a last frame of
  // the media before may still arrive first.
  bool keepLatest = false;
  void receiveGifData(const QImage& image) override {
    // Under load the first frame handed over after a reopen can still be
    // the renderer's empty (black) one: the first with a picture counts.
    if ((keepLatest || frame.isNull()) && !allBlack(image)) frame = image;
  }
  static bool allBlack(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
      const uchar* line = rgb.constScanLine(y);
      for (int x = 0; x < rgb.width() * 3; ++x) {
        if (line[x] > 8) return false;
      }
    }
    return true;
  }
};

class Opened : public OrbPlayerMacDelegate {
 public:
  std::optional<bool> opened;
  bool ended = false;
  void onOpenComplete(OrbPlayerMac*, bool ok) override { opened = ok; }
  void onPlayComplete(OrbPlayerMac*, std::optional<QString>) override { ended = true; }
};

TEST(OrbColorLookTest, FilterTextEscapesThePathForTheGraphAndQuotesItByLength) {
  const struct {
    const char* path;
    const char* escaped;
  } cases[] = {
      {"/r/filters/sepia.png", "/r/filters/sepia.png"},
      {"/a b/c.png", "/a b/c.png"},
      {"/x:y.png", "/x\\\\:y.png"},
      {"/x'y.png", "/x\\\\\\'y.png"},
      {"/x]y[z.png", "/x\\]y\\[z.png"},
      {"/x,y;z.png", "/x\\,y\\;z.png"},
      {"/x\\y.png", "/x\\\\\\\\y.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OrbPlayerFilter::escapeFilterGraphValue(QString::fromUtf8(c.path)),
              QString::fromUtf8(c.escaped))
        << c.path;
  }
  const QString graph = QStringLiteral("movie=/x\\]y.png[c];[in][c]haldclut");
  EXPECT_EQ(OrbPlayerFilter::haldClutFilter(QStringLiteral("/x]y.png")),
            QStringLiteral("@orbcolor:lavfi=graph=%%1%").arg(graph.size()) + graph);
  // Bytes, not characters, for a name beyond ASCII.
  EXPECT_TRUE(OrbPlayerFilter::haldClutFilter(QStringLiteral("/滤镜.png"))
                  .startsWith(QStringLiteral("@orbcolor:lavfi=graph=%36%")));
}

TEST(OrbColorLookTest, ALookThroughTheEngineMatchesFfmpegsHaldclutOfTheSameFrame) {
  if (!OrbTestMedia::ffmpegAvailable()) GTEST_SKIP() << "no ffmpeg";
  OrbPlayerMac::setDefaultOption(QStringLiteral("ao"), QStringLiteral("null"));
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString folder = root.filePath(QStringLiteral("looks a'b[c],d;e:f"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString clip = root.filePath(QStringLiteral("bars.mkv"));
  const QString table = folder + QStringLiteral("/sepia].png");
  const QString expected = root.filePath(QStringLiteral("expected.png"));
  const QString plain = root.filePath(QStringLiteral("plain.png"));
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "smptehdbars=size=320x240:rate=25:duration=1", "-c:v",
                      "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", clip}));
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "haldclutsrc=level=8", "-vf",
                      "colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131",
                      "-frames:v", "1", table}));
  ASSERT_TRUE(ffmpeg({"-i", clip, "-i", table, "-filter_complex", "[0:v][1:v]haldclut", "-frames:v",
                      "1", "-pix_fmt", "rgb24", expected}));
  ASSERT_TRUE(ffmpeg({"-i", clip, "-frames:v", "1", "-pix_fmt", "rgb24", plain}));
  const QImage oracle(expected);
  ASSERT_EQ(QImage(table).size(), QSize(512, 512));

  FirstFrame frames;
  auto filter = OrbPlayerFilter::filterWithDelegate(&frames);
  filter->setIsNeedGif(true);
  filter->addFilterWithImagePath(table);
  Opened delegate;
  auto engine = std::make_unique<OrbPlayerMac>();
  engine->setDelegate(&delegate);
  ASSERT_EQ(engine->open(clip), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return !frames.frame.isNull(); }));
  EXPECT_TRUE(delegate.opened.value_or(false));
  ASSERT_EQ(frames.frame.size(), QSize(320, 240));
  // Near ffmpeg's picture, far from the picture without the look.
  EXPECT_LT(meanDifference(frames.frame, oracle), 4.0);
  EXPECT_GT(meanDifference(QImage(plain), oracle), 20.0);

  // Taking the look off gives the plain picture on the next media.
  filter->addFilterWithImagePath(QString());
  engine->close();
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate.ended; }));
  // Frames of the first media still on their way come before the close's
  // end: only what arrives after it belongs to the next media.
  frames.frame = QImage();
  frames.keepLatest = true;
  delegate.opened.reset();
  ASSERT_EQ(engine->open(clip), 0);
  // The render thread hands its frames over on its own queue, so a last
  // frame of the first media may still arrive after the close's end: the
  // plain picture has to come, not necessarily first.
  const QImage plainImage(plain);
  EXPECT_TRUE(runEventLoopUntil([&] {
    return !frames.frame.isNull() && meanDifference(frames.frame, plainImage) < 4.0;
  })) << "last frame differs from the plain picture by "
      << meanDifference(frames.frame, plainImage);
  engine->close();
  runEventLoopUntil([&] { return delegate.ended; });
  engine->setDelegate(nullptr);
}

}  // namespace
