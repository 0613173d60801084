// Cloud open benchmark: a network file opened the player's way, two figures.
//
//   whole process   the JivPlayer program started with the file's URL
//                   against `mpv --vo=x11` on the same URL, each from its
//                   process start until its picture is on screen (a private
//                   Xvfb watched from outside, screen_watch.h). Goal: at most
//                   1.5x mpv.
//   in process      the playback engine with the video control on (a
//                   Corvekit video controller launches the engine's play
//                   task, libmpv plays its loopback URL; a fresh play task,
//                   fresh GCID, each run) against the same engine in the same
//                   process on the origin URL itself: open() to the first
//                   frame, and open() plus a mid-file seek (15 s) to
//                   onSeekCompleted. Neither side starts a process; printed
//                   for information (what the play task adds).
//
// Medians of kRuns runs, the sides taking turns for the whole-process
// figure; the load average is printed with the verdict. The origin is nginx
// on 127.0.0.1 (a worker per CPU, sendfile on) serving a 30 s 1280x720
// H.264/AAC MP4 made with ffmpeg, its top third a magenta band.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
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
// Last: it brings Xlib, whose macros would break Qt's headers.
#include "screen_watch.h"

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

// The whole-process figure: the player and mpv started on `url` in turn on
// one virtual display. Answers their medians (0 where no run succeeded).
std::pair<Stats, Stats> wholeProcess(const QString& url, const QString& home) {
  screen_watch::VirtualScreen screen;
  if (!screen.start()) {
    std::printf("whole process: not run (Xvfb with MIT-SHM did not start)\n");
    return {};
  }
  QProcessEnvironment env;
  screen_watch::usePrivateFolders(env, home);
  const QStringList player = {QStringLiteral(JIVPLAYER_PROGRAM)};
  const QStringList mpv = {QStandardPaths::findExecutable("mpv"), "--no-config", "--really-quiet",
                           "--force-window=no", "--vo=x11"};
  // Each run asks for a URL of its own (a fresh query), so that nothing a
  // run kept (the play task's cache) serves the next one.
  auto side = [&](const QStringList& command) {
    return [&, command] {
      return screen_watch::runOnScreen(screen, command + QStringList{url + "?g=" + randomGcid()}, false, env)
          .firstFrameMs;
    };
  };
  side(player)();  // warm-up of both
  side(mpv)();
  const auto runs = alternateRuns(kRuns, {side(player), side(mpv)});
  return {statsOf(runs[0]), statsOf(runs[1])};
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
  if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=30:size=1280x720:rate=25,drawbox=x=0:y=0:w=iw:h=ih/3:color=magenta:t=fill",
                                   "-f", "lavfi", "-i", "sine=duration=30", "-c:v", "libx264", "-preset", "veryfast",
                                   "-g", "50", "-c:a", "aac", "-shortest", clip}) != 0) {
    std::printf("skipped: ffmpeg could not make the clip\n");
    return 0;
  }
  const int port = FreeLoopbackPort();
  const pid_t nginx = StartUsersNginx(dir + "/www", port);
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
  printLoadAverage("before");
  std::vector<double> open, seek, directOpen, directSeek;
  engineRuns(true, open, seek);
  engineRuns(false, directOpen, directSeek);
  const Stats c1 = statsOf(open), c2 = statsOf(seek), d1 = statsOf(directOpen), d2 = statsOf(directSeek);
  std::printf("in process (engine %zu cloud opens, %zu seeks):\n", open.size(), seek.size());
  std::printf("  first frame            cloud %8.1f ms  origin URL %8.1f ms  (cloud / origin %.2f)\n", c1.median,
              d1.median, d1.median > 0 ? c1.median / d1.median : 0.0);
  std::printf("  open + mid-file seek   cloud %8.1f ms  origin URL %8.1f ms  (cloud / origin %.2f)\n", c2.median,
              d2.median, d2.median > 0 ? c2.median / d2.median : 0.0);
  if (QStandardPaths::findExecutable("mpv").isEmpty() || QStandardPaths::findExecutable("Xvfb").isEmpty()) {
    std::printf("whole process: not run (mpv and Xvfb are needed)\n");
  } else {
    const auto [player, mpv] = wholeProcess(origin, folder.filePath(QStringLiteral("home")));
    std::printf("whole process, start to picture on screen: player %8.1f ms (%d runs)  mpv --vo=x11 %8.1f ms (%d runs)\n",
                player.median, player.runs, mpv.median, mpv.runs);
    printGoal("cloud open, whole process: player / mpv --vo=x11", player.median > 0 && mpv.median > 0 ? player.median / mpv.median : 0,
              GoalKind::atMost, kGoal, kRuns);
  }
  printLoadAverage("after");

  OrbPlayerMac::setVideoControl(nullptr);
  QJ_VideoCtrlUninit();
  QJ_UnInitDownloadLib();
  StopLocalNginx(nginx);
  return 0;
}
