/*
 * Generates small video and subtitle fixtures by running the ffmpeg command, and turns the Qt
 * event loop while a test waits. make() writes two one-cue .srt files first, has ffmpeg mux one of
 * them with a generated picture and tone, and hands back paths only when each step worked. Both
 * media makers block the calling thread until ffmpeg ends or its time runs out. The two wait
 * functions share awaitEvents(), which can sleep until an event comes, so each keeps a repeating
 * timer alive around it.
 */
#include "platform/orbplayer/testing/OrbTestMedia.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

#include "platform/orbplayer/OrbPlayerMac.h"

std::optional<QString> OrbTestAccess::property(OrbPlayerMac& engine, const char* name) {
  return engine.propertyText(name);
}

// Reads 0 while the engine holds no screenPut_, so a test can't tell that state from one in which
// no frame was put yet.
quint64 OrbTestAccess::framesPut(const OrbPlayerMac& engine) {
  return engine.screenPut_ ? engine.screenPut_->framesPut() : 0;
}

namespace jv::testing {

namespace {

// A short write counts as failure too, so ffmpeg is not started on a truncated cue file.
bool writeText(const QString& path, const QByteArray& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

}  // namespace

bool OrbTestMedia::ffmpegAvailable() {
  return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

std::optional<OrbTestMedia> OrbTestMedia::make(const QString& folder) {
  if (!ffmpegAvailable()) return std::nullopt;
  QDir dir(folder);
  OrbTestMedia media;
  media.video = dir.filePath(QStringLiteral("fixture.mkv"));
  media.subtitle = dir.filePath(QStringLiteral("fixture.srt"));
  const QString embedded = dir.filePath(QStringLiteral("embedded.srt"));
  // Both cues run from 0 to 1.8 s, inside the 2 s video; their texts differ, so a test can tell
  // which track is showing.
  if (!writeText(embedded,
                 QByteArray("1\n00:00:00,000 --> 00:00:01,800\n") + kEmbeddedCue + "\n\n") ||
      !writeText(media.subtitle,
                 QByteArray("1\n00:00:00,000 --> 00:00:01,800\n") + kFileCue + "\n\n")) {
    return std::nullopt;
  }
  // The -map numbers follow the order of the -i inputs: 0 is the picture, 1 the tone, 2 the
  // embedded .srt. Adding or moving an input means renumbering them. -y overwrites a fixture left
  // in the folder, and -nostdin keeps ffmpeg from reading the test's input.
  const QStringList args = {
      "-hide_banner",
      "-loglevel",
      "error",
      "-nostdin",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "testsrc2=size=320x240:rate=25:duration=2",
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=440:sample_rate=44100:duration=2",
      "-i",
      embedded,
      "-map",
      "0:v",
      "-map",
      "1:a",
      "-map",
      "2:s",
      "-c:v",
      "libx264",
      "-preset",
      "ultrafast",
      "-pix_fmt",
      "yuv420p",
      // key frames exactly at 0 s and 1 s, never at scene cuts
      "-x264-params",
      "keyint=25:min-keyint=25:scenecut=0",
      "-c:a",
      "aac",
      "-c:s",
      "srt",
      "-metadata:s:s:0",
      "language=eng",
      "-metadata:s:s:0",
      "title=English",
      "-disposition:s:0",
      "default",
      media.video,
  };
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), args);
  // waitForFinished() is also false when ffmpeg could not start. The exit code means something
  // only after a normal exit, hence the order of the checks.
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
      ffmpeg.exitCode() != 0 || !QFile::exists(media.video)) {
    return std::nullopt;
  }
  return media;
}

QString OrbTestMedia::tenSecondClip(const QString& folder, const QString& name) {
  const QString clip = QDir(folder).filePath(name);
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), {"-v",
                                          "error",
                                          "-y",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "testsrc=size=320x240:rate=25:duration=10",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine=duration=10",
                                          "-c:v",
                                          "libx264",
                                          "-g",
                                          "25",
                                          "-pix_fmt",
                                          "yuv420p",
                                          "-c:a",
                                          "aac",
                                          "-shortest",
                                          clip});
  // The empty string is the only sign of failure, so callers must test for it before opening the
  // clip.
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return {};
  return clip;
}

int testTimeScale() { return JV_TEST_TIME_SCALE; }

namespace {

// Lets the event loop handle what is pending, or sleep until the next event
// (at the latest the waker's tick) when nothing is: a waiting test leaves the
// processors to the player's threads and the tests beside it.
void awaitEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Bounds how long a wait sleeps when no other event arrives, and so how late a change made by
// another thread is noticed.
constexpr int kWakeMs = 20;

}  // namespace

bool runEventLoopUntil(const std::function<bool()>& done, int boundMs) {
  // Widened before multiplying, so that a large budget times the scale does not overflow int. With
  // a scale of 3, 20000 ms becomes 60 s.
  QDeadlineTimer deadline(static_cast<qint64>(boundMs) * testTimeScale());
  QTimer waker;
  waker.start(kWakeMs);
  while (!done()) {
    // Asks once more, since the condition may have come true between the loop's check and the
    // expiry.
    if (deadline.hasExpired()) return done();
    awaitEvents();
  }
  return true;
}

void runEventLoopFor(int ms) {
  QDeadlineTimer deadline(ms);
  // Ticks again and again: a timer may fire a little before the deadline
  // has passed, and the sleep after it must still end.
  QTimer waker;
  waker.setTimerType(Qt::PreciseTimer);
  // A wait of 5 ms ticks every 5 ms, one of 500 ms every 20 ms.
  waker.start(std::clamp(ms, 1, kWakeMs));
  while (!deadline.hasExpired()) awaitEvents();
}

}  // namespace jv::testing
