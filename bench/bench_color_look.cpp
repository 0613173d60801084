// Colour look: a 10-second 1080p clip decoded, filtered through a 512 x 512
// Hald colour table and rendered as fast as it goes through the playback
// engine (libmpv untimed, its software renderer handing every frame over),
// next to `mpv --vo=null --untimed` with the same filter graph, in the same
// run.
//
// The clip (made by ffmpeg on the first run and kept in the build's media
// folder) and the table (ffmpeg's identity table through a sepia mix) are
// the fixtures; no frame may be dropped on either side.
//
// Rows (kMinRuns rounds, alternating; the medians count), frames per second:
//   engine/look_1080p    open until the end of the clip
//   mpv/look_1080p       the mpv process from start to exit
// Goal: at least half of mpv's rate (the table is read once per look, not
// per frame); printed as the ratio engine / mpv.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "platform/orbplayer/OrbPlayerFilter.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "run_stats.h"

namespace {

constexpr int kFrames = 250;  // 10 s at 25 frames/s

bool runProcess(const QString& program, const QStringList& args, int boundMs) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  return p.waitForFinished(boundMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class Frames : public OrbPlayerFilterDelegate {
 public:
  int count = 0;
  void prepareAddFilter() override {}
  void didCompleteFirstFrameRender() override {}
  void receiveGifData(const QImage&) override { ++count; }
};

class Ended : public OrbPlayerMacDelegate {
 public:
  bool ended = false;
  bool failed = false;
  void onOpenFailure(OrbPlayerMac*) override { failed = true; }
  void onPlayComplete(OrbPlayerMac*, std::optional<QString>) override { ended = true; }
};

// Seconds from open to the end of the clip; negative on failure.
double engineRun(const QString& clip, const QString& table, int* frames) {
  Frames counter;
  auto filter = OrbPlayerFilter::filterWithDelegate(&counter);
  // Every rendered frame is handed over, as while capturing: the rate
  // counts frames that reached the player, not frames libmpv skipped.
  filter->setIsNeedGif(true);
  filter->addFilterWithImagePath(table);
  Ended ended;
  OrbPlayerMac engine;
  engine.setDelegate(&ended);
  QElapsedTimer timer;
  timer.start();
  if (engine.open(clip) != 0) return -1;
  const bool done =
      jv::testing::runEventLoopUntil([&] { return ended.ended || ended.failed; }, 600000);
  const double seconds = timer.nsecsElapsed() / 1e9;
  *frames = counter.count;
  engine.setDelegate(nullptr);
  return done && !ended.failed ? seconds : -1;
}

double mpvRun(const QString& clip, const QString& table) {
  QElapsedTimer timer;
  timer.start();
  if (!runProcess(QStringLiteral("mpv"),
                  {"--no-config", "--really-quiet", "--vo=null", "--ao=null", "--untimed",
                   "--framedrop=no", "--vf=" + OrbPlayerFilter::haldClutFilter(table), clip},
                  600000)) {
    return -1;
  }
  return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString media = QStringLiteral(JV_BENCH_MEDIA_DIR);
  QDir().mkpath(media);
  const QString clip = media + QStringLiteral("/look_clip_1080p_10s.mp4");
  if (!QFile::exists(clip) &&
      !runProcess(QStringLiteral("ffmpeg"),
                  {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=1920x1080:rate=25:duration=10", "-c:v", "libx264", "-preset",
                   "veryfast", "-pix_fmt", "yuv420p", clip + ".part.mp4"},
                  600000)) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  if (!QFile::exists(clip)) QFile::rename(clip + ".part.mp4", clip);
  QTemporaryDir folder;
  const QString table = folder.filePath(QStringLiteral("sepia.png"));
  if (!runProcess(QStringLiteral("ffmpeg"),
                  {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                   "haldclutsrc=level=8", "-vf",
                   "colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131",
                   "-frames:v", "1", table},
                  60000)) {
    std::fprintf(stderr, "ffmpeg could not make the table\n");
    return 1;
  }
  OrbPlayerMac::setDefaultOption(QStringLiteral("ao"), QStringLiteral("null"));
  OrbPlayerMac::setDefaultOption(QStringLiteral("untimed"), QStringLiteral("yes"));
  OrbPlayerMac::setDefaultOption(QStringLiteral("framedrop"), QStringLiteral("no"));

  std::vector<double> engineRates, mpvRates;
  int lastFrames = 0;
  for (int i = 0; i < kMinRuns; ++i) {
    int frames = 0;
    const double e = engineRun(clip, table, &frames);
    const double m = mpvRun(clip, table);
    if (e <= 0 || m <= 0) {
      std::fprintf(stderr, "run %d failed (engine %.2f s, mpv %.2f s)\n", i, e, m);
      return 1;
    }
    lastFrames = frames;
    // Rates are "higher is better"; statsOf takes lower-is-better values, so
    // it is given seconds per frame.
    engineRates.push_back(e / kFrames);
    mpvRates.push_back(m / kFrames);
  }
  const Stats engine = statsOf(engineRates);
  const Stats mpv = statsOf(mpvRates);
  std::printf("engine/look_1080p  median %.1f fps  best %.1f fps  (%d frames handed over of %d)\n",
              1 / engine.median, 1 / engine.best, lastFrames, kFrames);
  std::printf("mpv/look_1080p     median %.1f fps  best %.1f fps\n", 1 / mpv.median, 1 / mpv.best);
  printGoal("engine / mpv frames per second", mpv.median / engine.median, GoalKind::atLeast, 0.5);
  return 0;
}
