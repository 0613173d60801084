// Whole-player open benchmark, whole process against whole process under a
// private Xvfb: a file opened in the running JivPlayer program the way a
// file manager opens it (a new `JivPlayer <file>` process hands the file to
// the running player and exits; the player opens it), from that process's
// start until the clip's picture is on screen, against `mpv --vo=x11 <file>`
// from its process start until its picture is on screen.
//
// The player runs all the time in private home and runtime folders; between
// runs it is handed a one-second blue clip, so that it shows no magenta band
// while mpv runs. In its default loop mode (the list again) it plays that clip
// over and over: the clip handed over replaces a playing one, as when a user
// opens a file while another plays, and the player waits as it must then
// (it gathers handed-over files for 100 ms and opens a new media 0.2 s after
// the close of the one before). The clip is 1920x1080 H.264/AAC, made with
// ffmpeg, its top third a magenta band (screen_watch.h).
//
// Rows: medians of kRuns runs, the two taking turns. Goal: the player at
// most 1.0x mpv; printed with the load average and "met" or "missed".
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "run_stats.h"
// Last: it brings Xlib, whose macros would break Qt's headers.
#include "screen_watch.h"

namespace {

using namespace screen_watch;

constexpr int kRuns = 7;

bool makeClip(const QString& path, const QString& picture, int seconds) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=48000", "-t", QString::number(seconds), "-c:v", "libx264", "-preset",
                "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", path});
  return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0 && QFile::exists(path);
}

// Runs `program arguments` to its end with `env`; whether it exited with 0.
bool runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(program, arguments);
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool waitUntil(const std::function<bool()>& done, int ms) {
  const double start = nowMs();
  while (!done()) {
    if (nowMs() - start > ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  printLoadAverage("before");
  const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() || mpv.isEmpty()) {
    std::printf("not run: Xvfb and mpv are needed\n");
    return 1;
  }
  QTemporaryDir folder;
  const QString clip = folder.filePath(QStringLiteral("clip1080.mp4"));
  const QString idle = folder.filePath(QStringLiteral("blue.mp4"));
  if (!makeClip(clip, "testsrc2=size=1920x1080:rate=30,drawbox=x=0:y=0:w=iw:h=ih/3:color=magenta:t=fill", 30) ||
      !makeClip(idle, "color=c=blue:size=1920x1080:rate=30", 1)) {
    std::printf("not run: ffmpeg could not make the clips\n");
    return 1;
  }
  VirtualScreen screen;
  if (!screen.start()) {
    std::printf("not run: Xvfb with MIT-SHM did not start\n");
    return 1;
  }
  const QString player = QStringLiteral(JIVPLAYER_PROGRAM);
  const QString home = folder.filePath(QStringLiteral("home"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", screen.name());
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.remove("WAYLAND_DISPLAY");
  screen_watch::usePrivateFolders(env, home);

  // The running player, at its start screen.
  QProcess running;
  running.setProcessEnvironment(env);
  running.setStandardOutputFile(QProcess::nullDevice());
  running.setStandardErrorFile(QProcess::nullDevice());
  running.start(player, {});
  const QString socket = home + "/run/com.jivcloud.jivplayer.mac.sock";
  if (!running.waitForStarted(10000) || !waitUntil([&] { return QFile::exists(socket); }, 20000)) {
    std::printf("not run: the player did not start\n");
    return 1;
  }
  // Back to a screen without the band: the short blue clip, to its end.
  auto settle = [&] {
    runToEnd(player, {idle}, env);
    waitUntil([&] { return !screen.clipShown(); }, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  };
  auto playerOpen = [&]() -> double {
    settle();
    const double start = nowMs();
    QProcess handing;
    handing.setProcessEnvironment(env);
    handing.setStandardOutputFile(QProcess::nullDevice());
    handing.setStandardErrorFile(QProcess::nullDevice());
    handing.start(player, {clip});
    const bool shown = waitUntil([&] { return screen.clipShown(); }, 30000);
    const double ms = nowMs() - start;
    handing.waitForFinished(10000);
    return shown && handing.exitCode() == 0 ? ms : -1;
  };
  const QStringList mpvCommand = {mpv, "--no-config", "--really-quiet", "--force-window=no", "--vo=x11", clip};
  auto mpvOpen = [&]() -> double {
    settle();  // the player's clip off the screen, the player idle
    const Run run = runOnScreen(screen, mpvCommand, false, env);
    return run.firstFrameMs;
  };
  playerOpen();  // warm-up: caches and the player's first open
  mpvOpen();
  const auto runs = alternateRuns(kRuns, {playerOpen, mpvOpen});
  running.terminate();
  if (!running.waitForFinished(10000)) running.kill();
  running.waitForFinished(5000);

  const Stats p = statsOf(runs[0]), m = statsOf(runs[1]);
  std::printf("%-44s %8.1f ms median %8.1f ms best (%d runs)\n", "player: hand-over process start to picture", p.median,
              p.best, p.runs);
  std::printf("%-44s %8.1f ms median %8.1f ms best (%d runs)\n", "mpv --vo=x11: process start to picture", m.median,
              m.best, m.runs);
  printGoal("player open in the running program / mpv --vo=x11 process", p.median > 0 && m.median > 0 ? p.median / m.median : 0,
            GoalKind::atMost, 1.0, kRuns);
  printLoadAverage("after");
  return p.runs > 0 && m.runs > 0 ? 0 : 1;
}
