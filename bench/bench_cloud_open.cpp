// Cloud open benchmark: a cloud file opened the player's way (the playback
// engine with the video control on: a Corvekit video controller launches
// the engine's play task, libmpv plays its loopback URL) against
// `mpv --vo=null --ao=null` on the origin URL itself, in the same run.
//
//   first frame   engine: open() to onFirstFrameRender, a fresh play task
//                 (fresh GCID) each run; mpv: `--frames=1` process wall time
//                 (which includes mpv's process start-up, so the engine in
//                 process on the origin URL itself is printed beside)
//   mid-file seek engine: open() to the first frame, then setPosition(15 s)
//                 to onSeekCompleted (both together); mpv: `--start=15
//                 --frames=1` wall time
//
// Medians of kRuns; each figure is printed as a ratio to mpv with the goal
// (1.5 or less). The origin is nginx on 127.0.0.1 serving a 30 s H.264/AAC
// MP4 made with ffmpeg, with its index at the end.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "Corvekit/video_control_interface.h"
#include "local_nginx.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "run_stats.h"
#include "task_manager/qj_param_texts.h"

namespace {

const int kRuns = qEnvironmentVariableIntValue("CLOUD_OPEN_RUNS") > 0 ? qEnvironmentVariableIntValue("CLOUD_OPEN_RUNS") : 7;
constexpr double kGoal = 1.5;

class Control : public OrbPlayerMacVideoControlDelegate {
 public:
  void setOrbPlayerVersion(const QString& v) override { SetOrbPlayerVersion(v.toUtf8().constData()); }
  void* videoCtrlCreate() override { return VideoCtrlCreate(); }
  void videoCtrlDestroy(void* handle) override { VideoCtrlDestroy(handle); }
};

class Watch : public OrbPlayerMacDelegate {
 public:
  bool firstFrame = false, failed = false, seeked = false;
  void onFirstFrameRender(OrbPlayerMac*) override { firstFrame = true; }
  void onOpenComplete(OrbPlayerMac*, bool ok) override { failed = failed || !ok; }
  void onSeekCompleted(OrbPlayerMac*, qint64) override { seeked = true; }
};

QString randomGcid() {
  QString g;
  for (int i = 0; i < 5; ++i) g += QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
  return g;
}

double mpvWall(const QString& url, const QStringList& extra) {
  QProcess p;
  QElapsedTimer t;
  t.start();
  p.start("mpv", QStringList{"--no-config", "--vo=null", "--ao=null", "--frames=1"} + extra + QStringList{url});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
  return t.nsecsElapsed() / 1e6;
}

void printFigure(const char* name, const Stats& engine, const Stats& mpv) {
  std::printf("%-24s engine %8.1f ms  mpv %8.1f ms", name, engine.median, mpv.median);
  if (engine.median > 0 && mpv.median > 0) {
    const double ratio = engine.median / mpv.median;
    std::printf("  ratio %.2f (goal <= %.1f: %s)", ratio, kGoal, ratio <= kGoal ? "met" : "missed");
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QTemporaryDir folder;
  const std::string dir = folder.path().toStdString();
  // nginx's workers run as another user: the folders are opened to others
  // for reading.
  QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                           QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
  QDir().mkpath(folder.filePath("www"));
  const QString clip = folder.filePath("www/film.mp4");
  if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=30:size=1280x720:rate=25",
                                   "-f", "lavfi", "-i", "sine=duration=30", "-c:v", "libx264", "-preset", "veryfast",
                                   "-g", "50", "-c:a", "aac", "-shortest", clip}) != 0) {
    std::printf("skipped: ffmpeg could not make the clip\n");
    return 0;
  }
  const int port = FreeLoopbackPort();
  const pid_t nginx = StartLocalNginx(dir + "/www", port);
  if (nginx <= 0) {
    std::printf("skipped: nginx did not start\n");
    return 0;
  }
  const QString origin = QStringLiteral("http://127.0.0.1:%1/film.mp4").arg(port);

  InitTexts texts(dir);
  TAG_QJ_DOWNLOAD_LIB_INIT_PARAM init = texts.Param();
  if (QJ_InitDownloadLib(&init) != 9000) {
    std::printf("skipped: the engine did not start\n");
    StopLocalNginx(nginx);
    return 0;
  }
  QJ_VideoCtrlInit();
  OrbPlayerMac::setDefaultOption("ao", "null");
  OrbPlayerMac::setVideoControl(std::make_shared<Control>());
  OrbPlayerMac::setVideoControlCalls(OrbVideoControlCalls::fromProcess());

  // Opens and seeks kRuns times (after one warm-up); with `cloud` through
  // the play task, else libmpv on the origin URL itself.
  auto engineRuns = [&](bool cloud, std::vector<double>& open, std::vector<double>& seek) {
    OrbPlayerMac engine;
    for (int i = 0; i <= kRuns; ++i) {
      Watch watch;
      engine.setDelegate(&watch);
      engine.setConfig(8000, cloud ? "1" : "0");
      engine.setConfig(8003, folder.filePath(QStringLiteral("cache%1").arg(i)));
      QElapsedTimer t;
      t.start();
      if (engine.open(origin + "?g=" + randomGcid()) != 0) break;
      jv::testing::runEventLoopUntil([&] { return watch.firstFrame || watch.failed; }, 60000);
      const double openMs = t.nsecsElapsed() / 1e6;
      double seekMs = -1;
      if (watch.firstFrame) {
        t.restart();
        if (engine.setPosition(15000, false) == 0 &&
            jv::testing::runEventLoopUntil([&] { return watch.seeked; }, 60000)) {
          seekMs = t.nsecsElapsed() / 1e6;
        }
      }
      engine.close();
      jv::testing::runEventLoopUntil([&] { return engine.state() == OrbPlayerMac::kReady; }, 20000);
      engine.setDelegate(nullptr);
      if (!watch.firstFrame) std::printf("%s run %d: no first frame\n", cloud ? "cloud" : "direct", i);
      if (i == 0 || !watch.firstFrame) continue;
      open.push_back(openMs);
      if (seekMs >= 0) seek.push_back(openMs + seekMs);
    }
  };
  std::vector<double> open, seek, directOpen, directSeek;
  engineRuns(true, open, seek);
  engineRuns(false, directOpen, directSeek);
  std::vector<double> mpvOpen, mpvSeek;
  for (int i = 0; i < kRuns; ++i) {
    const double first = mpvWall(origin, {});
    const double at15 = mpvWall(origin, {"--start=15"});
    if (first > 0) mpvOpen.push_back(first);
    if (at15 > 0) mpvSeek.push_back(at15);
  }
  std::printf("runs: engine %zu opens, %zu seeks; mpv %zu\n", open.size(), seek.size(), mpvOpen.size());
  printFigure("first frame", statsOf(open), statsOf(mpvOpen));
  printFigure("open + mid-file seek", statsOf(seek), statsOf(mpvSeek));
  // Like with like: the same engine in the same process on the origin URL.
  const Stats d1 = statsOf(directOpen), d2 = statsOf(directSeek);
  std::printf("engine on the origin URL: first frame %.1f ms (cloud / direct %.2f), seek %.1f ms (%.2f)\n",
              d1.median, d1.median > 0 ? statsOf(open).median / d1.median : 0.0, d2.median,
              d2.median > 0 ? statsOf(seek).median / d2.median : 0.0);

  OrbPlayerMac::setVideoControl(nullptr);
  QJ_VideoCtrlUninit();
  QJ_UnInitDownloadLib();
  StopLocalNginx(nginx);
  return 0;
}
