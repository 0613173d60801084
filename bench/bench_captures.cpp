// Captures: 150 frames 640 pixels wide (15 s at 10 frames a second, the
// longest capture) written as an animated GIF and as an animated PNG through
// the player's capture writer, next to the ffmpeg command encoding the same
// frames (read from PNG files) with the same filters and muxer options in the
// same run. Both write their file to disk; ffmpeg's time is its own
// -benchmark figure, without its process's start. The frames reach ffmpeg as
// the pixels the writer encodes: after their one pass through JPEG (quality
// 50) the way the writer makes it, as PNG files stored without compression.
// (From the JPEG files themselves ffmpeg's own decoder made slightly other
// pixels, which its encoders took less time over.)
//
// Rows (kMinRuns rounds, alternating; the medians count):
//   capture/gif, ffmpeg/gif     palettegen + paletteuse, endless loop
//   capture/apng, ffmpeg/apng   apng muxer, plays=0
// Goal: no slower than ffmpeg; printed as the ratio ffmpeg / capture (1 or
// more meets the goal).
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "ScreenShot/AnimatedImageWriter.h"
#include "run_stats.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kFrames = 150;
constexpr int kWidth = 640;
constexpr int kHeight = 360;

QList<QImage> makeFrames() {
  QList<QImage> frames;
  for (int i = 0; i < kFrames; ++i) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, kWidth, kHeight);
    g.setColorAt(0, QColor::fromHsv((i * 2) % 360, 180, 230));
    g.setColorAt(1, QColor::fromHsv((i * 2 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), g);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint((i * 4) % kWidth, kHeight / 2), 40, 40);
    frames << image;
  }
  return frames;
}

double seconds(const std::function<bool()>& work) {
  QElapsedTimer t;
  t.start();
  return work() ? t.nsecsElapsed() / 1e9 : -1;
}

// The ffmpeg command's own time for its work, as its -benchmark line gives
// it ("rtime": from its inputs opened to its output closed), so that the
// process's start counts on neither side; -1 when it fails.
double ffmpegSeconds(const QStringList& args) {
  QProcess p;
  p.start("ffmpeg", QStringList{"-hide_banner", "-nostats", "-v", "info", "-benchmark", "-y",
                                "-framerate", "10"} +
                        args);
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return -1;
  const QRegularExpressionMatch m = QRegularExpression("bench: .*rtime=([0-9.]+)s")
                                        .match(QString::fromUtf8(p.readAllStandardError()));
  return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  av_log_set_level(AV_LOG_ERROR);
  QTemporaryDir dir;
  const QList<QImage> frames = makeFrames();
  // ffmpeg reads the frames as the writer encodes them: after their one
  // pass through JPEG (quality 50), which the capture keeps, decoded as the
  // writer decodes it.
  for (int i = 0; i < kFrames; ++i) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage round;
    if (!frames[i].save(&buffer, "JPEG", 50) || !round.loadFromData(jpeg, "JPEG")) return 1;
    round.convertToFormat(QImage::Format_RGB888)
        .save(dir.filePath(QStringLiteral("f%1.png").arg(i, 3, 10, QChar('0'))), "PNG", 0);
  }
  const QString input = dir.filePath("f%03d.png");
  const QString out = dir.filePath("out");
  QDir().mkpath(out);

  struct Row {
    const char* name;
    animated_image::Kind kind;
    QStringList ffmpegArgs;
  };
  const Row rows[] = {
      {"gif",
       animated_image::Kind::gif,
       {"-i", input, "-filter_complex", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop",
        "0", dir.filePath("ffmpeg.gif")}},
      {"apng",
       animated_image::Kind::apng,
       {"-i", input, "-plays", "0", "-f", "apng", dir.filePath("ffmpeg.png")}},
  };
  for (const Row& row : rows) {
    std::vector<double> ours, theirs;
    for (int run = 0; run < kMinRuns; ++run) {
      const double a = seconds([&] {
        const auto path = animated_image::save(frames, kWidth, kHeight, row.kind, out,
                                               QDateTime::currentDateTime());
        return path && QFile::remove(*path);
      });
      const double b = ffmpegSeconds(row.ffmpegArgs);
      if (a < 0 || b < 0) {
        std::printf("%s: a run failed: no figures\n", row.name);
        return 1;
      }
      ours.push_back(a);
      theirs.push_back(b);
    }
    const Stats a = statsOf(ours), b = statsOf(theirs);
    std::printf("capture/%-5s %d frames %dx%d   median %7.3f s  best %7.3f s  (%d runs)\n",
                row.name, kFrames, kWidth, kHeight, a.median, a.best, a.runs);
    std::printf("ffmpeg/%-6s same frames         median %7.3f s  best %7.3f s  (%d runs)\n",
                row.name, b.median, b.best, b.runs);
    printGoal(std::string("ffmpeg / capture (") + row.name + ")", b.median / a.median,
              GoalKind::atLeast, 1.0, a.runs);
  }
  return 0;
}
