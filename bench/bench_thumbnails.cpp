// Previews: 101 previews of a 10-minute 1080p clip, from the request to the
// cache file on disk, through the player's thumbnail manager and the
// engine's own extractor, next to ffmpeg writing the same key frames as
// 180-wide JPEG files in the same run.
//
// The clip (made by ffmpeg on the first run and kept in the build's media
// folder, as it takes minutes to encode) has a key frame every 6 seconds and
// one at its last frame, so the 101 evenly spaced previews fall on its 101 key
// frames: ffmpeg decodes only those (-skip_frame nokey) and writes each
// scaled to 180 pixels wide.
//
// Rows (kMinRuns rounds, alternating; the medians count):
//   previews/request_to_cache_file   getThumbnail() until the cache file
//                                    holding all 101 previews is renamed
//                                    into place
//   ffmpeg/key_frames_to_jpeg        the ffmpeg process from start to exit
// Goal: no slower than ffmpeg; printed as the ratio ffmpeg / previews (1 or
// more meets the goal).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "JVPlayerCore/OrbPlayerManager.h"
#include "Thumbnail/ThumbnailManager.h"
#include "platform/testing/TestHome.h"
#include "run_stats.h"

namespace {

constexpr qint64 kDurationMs = 600'000;
constexpr int kRate = 25;
constexpr int kKeyEvery = 6 * kRate;  // frames

bool run(const QString& program, const QStringList& args, int boundMs) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  return p.waitForFinished(boundMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool runUntil(const std::function<bool()>& done, int boundMs) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < boundMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(200);
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  jv::testing::TestHome home;
  QGuiApplication app(argc, argv);
  const QString clip = QString::fromUtf8(THUMB_CLIP);
  // 10 minutes and one frame: 15,001 frames, key frames at every 6 s
  // including the last frame. Made under a temporary name and renamed, so
  // an interrupted run leaves no half clip.
  if (!QFile::exists(clip)) {
    std::printf("making the clip (1920x1080, 600 s)...\n");
    std::fflush(stdout);
    QDir().mkpath(QFileInfo(clip).path());
    const QString part = clip + ".part.mp4";
    if (!run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc2=size=1920x1080:rate=%1").arg(kRate), "-frames:v",
                      QString::number(kDurationMs / 1000 * kRate + 1), "-c:v", "libx264", "-preset", "ultrafast",
                      "-g", QString::number(kKeyEvery), "-keyint_min", QString::number(kKeyEvery), "-sc_threshold",
                      "0", "-force_key_frames", QStringLiteral("expr:eq(n,%1)").arg(kDurationMs / 1000 * kRate),
                      "-pix_fmt", "yuv420p", part},
             30 * 60 * 1000) ||
        !QFile::rename(part, clip)) {
      QFile::remove(part);
      std::printf("ffmpeg could not make the clip: no figures\n");
      return 1;
    }
  }

  ThumbnailManager manager;
  ThumbnailManager::Source source;
  source.duration = [] { return kDurationMs; };
  source.videoWidth = [] { return 1920; };
  source.videoHeight = [] { return 1080; };
  source.aspectRatio = [] { return 16.0 / 9.0; };
  source.request = [](const QString& url, int w, int h, int count, int duration, ThumbnailManager::Completion done) {
    OrbPlayerManager::shard().orbPlayerGetThumImage(url, w, h, count, duration, std::move(done));
  };
  manager.setSource(source);
  const QString jpegs = home.root() + "/jpegs";

  std::vector<double> ours, theirs;
  for (int round = 0; round < kMinRuns; ++round) {
    QDir(manager.cacheFolder()).removeRecursively();
    manager.removeAll();
    const int writesBefore = manager.writes.load();
    QElapsedTimer t;
    t.start();
    manager.getThumbnail(clip);
    // The 100th preview writes once, the flagged last one again.
    if (!runUntil([&] { return manager.writes.load() >= writesBefore + 2; }, 10 * 60 * 1000)) {
      std::printf("the previews never reached the cache file: no figures\n");
      return 1;
    }
    ours.push_back(t.nsecsElapsed() / 1e9);
    const std::vector<ThumbnailItem> items = manager.items();
    const QStringList files = QDir(manager.cacheFolder()).entryList(QDir::Files);
    if (items.size() != 101 || files.size() != 1) {
      std::printf("expected 101 previews in one cache file, got %zu in %lld files\n", items.size(),
                  static_cast<long long>(files.size()));
      return 1;
    }

    QDir(jpegs).removeRecursively();
    QDir().mkpath(jpegs);
    t.restart();
    if (!run("ffmpeg", {"-v", "error", "-y", "-skip_frame", "nokey", "-i", clip, "-vf", "scale=180:-2",
                        "-fps_mode", "passthrough", "-q:v", "5", jpegs + "/%03d.jpg"},
             10 * 60 * 1000)) {
      std::printf("ffmpeg failed on the clip: no figures\n");
      return 1;
    }
    theirs.push_back(t.nsecsElapsed() / 1e9);
    const qsizetype written = QDir(jpegs).entryList(QDir::Files).size();
    if (written != 101) std::printf("note: ffmpeg wrote %lld key frames\n", static_cast<long long>(written));
  }

  const Stats a = statsOf(ours), b = statsOf(theirs);
  std::printf("%-34s median %8.3f s  best %8.3f s  (%d runs)\n", "previews/request_to_cache_file", a.median, a.best,
              a.runs);
  std::printf("%-34s median %8.3f s  best %8.3f s  (%d runs)\n", "ffmpeg/key_frames_to_jpeg", b.median, b.best,
              b.runs);
  printGoal("ffmpeg / previews", a.median > 0 ? b.median / a.median : 0, GoalKind::atLeast, 1.0,
            a.runs);
  return 0;
}
