// Player rendering benchmark, on a 30-second 1920x1080 H.264/AAC clip made
// with ffmpeg, all parts in one run under one Xvfb server this program
// starts (the display of an X session is never used). Whole process against
// whole process: each program is started on the virtual display with the
// clip on its command line and watched from outside.
//
// (a) Process start to first frame on screen: MIT-SHM grabs of the whole
//     screen every 2 ms until the clip's picture shows (the clip's top third
//     is a magenta band no window paints by itself).
//       player             the JivPlayer program itself (private home and
//                          runtime folders), as a user starts it with a file
//       engine window      bench/player_window_once: the playback engine in
//                          a bare window, no player interface (for
//                          information: what the interface costs)
//       mpv/x11            mpv --vo=x11, its window given the size of the
//                          player's window on the same screen (measured
//                          once the player has settled it): each program
//                          fills a window of one size with the clip
//       mpv/x11 picture    mpv --vo=x11 in a window of the size of the
//                          player's picture (the player shows the clip
//                          under its bars, scaled to its view), so that
//                          both scale the same frames to one size (for
//                          information)
//       mpv/gpu            mpv --vo=gpu --gpu-sw (mpv takes Xvfb's llvmpipe
//                          only with --gpu-sw; for information)
//     Goal: player at most 1.0x mpv/x11.
// (b) In process, open to first rendered frame: a new engine (no view, so
//     its software renderer on its render thread) against bare libmpv with
//     the same options and the same render API, rendering on a thread of
//     its own too (neither side starts a process). Goal at most 1.2x.
// (c) CPU seconds for 20 s of playback from the first frame on screen, and
//     the resident memory at the end of them: player against mpv/x11. The X
//     server's CPU in the same 20 s is printed beside it (software pictures
//     are copied there). Goals: CPU at most 1.0x, memory at most 1.2x.
// Ratios are player / mpv (or engine / libmpv): at or below the goal meets
// it. Medians of kRuns (7) runs, the programs taking turns in an order that
// turns each round; the load average is printed with each verdict.
#include <fcntl.h>
#include <mpv/client.h>
#include <mpv/render.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "first_frame_watch.h"
#include "platform/orbplayer/OrbMpvDefaults.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbSoftwareFrame.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "run_stats.h"
// Last: it brings Xlib, whose macros would break Qt's headers.
#include "screen_watch.h"

namespace {

using namespace screen_watch;

constexpr int kRuns = 7;
// As many rounds as the start's: the fair form asks medians of 7.
constexpr int kCpuRuns = kRuns;
constexpr int kPlaySeconds = 20;

void printRow(const char* name, const Stats& s, const char* unit) {
  if (s.runs == 0) {
    std::printf("  %-34s no run succeeded\n", name);
    return;
  }
  std::printf("  %-34s %9.3f %s median %9.3f %s best  (%d runs)\n", name, s.median, unit, s.best,
              unit, s.runs);
}

void printRatio(const char* text, double player, double other, double goal, int runs) {
  printGoal(text, player > 0 && other > 0 ? player / other : 0, GoalKind::atMost, goal, runs);
}

// (b): a new engine until its first rendered frame; milliseconds or -1.
double engineFirstFrame(const QString& clip) {
  const double start = nowMs();
  auto engine = std::make_unique<OrbPlayerMac>();
  FirstFrameWatch watch;
  engine->setDelegate(&watch);
  if (engine->open(clip) != 0) return -1;
  jv::testing::runEventLoopUntil([&] { return watch.firstFrame || watch.failed; }, 30000);
  const double ms = nowMs() - start;
  engine->setDelegate(nullptr);
  return watch.firstFrame ? ms : -1;
}

// (b): bare libmpv with the engine's options, the software render API and a
// render thread that renders each frame the update callback announces at the
// picture's size (learnt from property observation, as the engine does).
double bareLibmpvFirstFrame(const QString& clip) {
  const double start = nowMs();
  mpv_handle* mpv = mpv_create();
  if (!mpv) return -1;
  orb::setMpvDefaults(mpv);
  mpv_set_option_string(mpv, "keep-open", "no");
  mpv_set_option_string(mpv, "ao", "null");
  if (mpv_initialize(mpv) < 0) {
    mpv_terminate_destroy(mpv);
    return -1;
  }
  mpv_render_context* render = nullptr;
  mpv_render_param create[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
      {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_create(&render, mpv, create) < 0) {
    mpv_terminate_destroy(mpv);
    return -1;
  }
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool update = false;
    bool stop = false;
    int width = 0;
    int height = 0;
    std::atomic<double> done{-1};
  } shared;
  mpv_render_context_set_update_callback(
      render,
      [](void* p) {
        auto* s = static_cast<Shared*>(p);
        std::lock_guard<std::mutex> guard(s->mutex);
        s->update = true;
        s->wake.notify_one();
      },
      &shared);
  std::thread renderer([&] {
    std::vector<unsigned char> pixels;
    bool pending = false;
    for (;;) {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.wake.wait(lock, [&] {
        return shared.stop || shared.update || (pending && shared.width > 0 && shared.height > 0);
      });
      if (shared.stop) break;
      const bool update = std::exchange(shared.update, false);
      const int w = shared.width;
      const int h = shared.height;
      lock.unlock();
      if (update && (mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME)) pending = true;
      if (!pending || w <= 0 || h <= 0) continue;
      pending = false;
      pixels.resize(static_cast<size_t>(4) * w * h);
      if (jv::testing::renderSoftwareFrame(render, w, h, pixels.data()) >= 0 &&
          shared.done.load() < 0) {
        shared.done.store(nowMs() - start);
      }
    }
  });
  mpv_observe_property(mpv, 0, "dwidth", MPV_FORMAT_INT64);
  mpv_observe_property(mpv, 0, "dheight", MPV_FORMAT_INT64);
  const QByteArray path = QFile::encodeName(clip);
  const char* load[] = {"loadfile", path.constData(), nullptr};
  mpv_command_async(mpv, 0, load);
  while (shared.done.load() < 0 && nowMs() - start < 30000) {
    const mpv_event* event = mpv_wait_event(mpv, 0.002);
    if (event->event_id == MPV_EVENT_END_FILE) break;
    if (event->event_id != MPV_EVENT_PROPERTY_CHANGE) continue;
    const auto* property = static_cast<const mpv_event_property*>(event->data);
    if (property->format != MPV_FORMAT_INT64) continue;
    const int value = static_cast<int>(*static_cast<int64_t*>(property->data));
    std::lock_guard<std::mutex> guard(shared.mutex);
    if (QByteArray(property->name) == "dwidth") shared.width = value;
    if (QByteArray(property->name) == "dheight") shared.height = value;
    shared.wake.notify_one();
  }
  const double result = shared.done.load();
  {
    std::lock_guard<std::mutex> guard(shared.mutex);
    shared.stop = true;
    shared.wake.notify_one();
  }
  renderer.join();
  mpv_render_context_free(render);
  mpv_terminate_destroy(mpv);
  return result;
}

bool makeClip(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {"-hide_banner",
                "-loglevel",
                "error",
                "-y",
                "-f",
                "lavfi",
                "-i",
                "testsrc2=size=1920x1080:rate=30,drawbox=x=0:y=0:w=iw:h=ih/3:color=magenta:t=fill",
                "-f",
                "lavfi",
                "-i",
                "sine=frequency=440:sample_rate=48000",
                "-t",
                "30",
                "-c:v",
                "libx264",
                "-preset",
                "veryfast",
                "-pix_fmt",
                "yuv420p",
                "-c:a",
                "aac",
                "-b:a",
                "128k",
                path});
  return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0 && QFile::exists(path);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);  // rows show as they come
#ifndef NDEBUG
  std::printf("WARNING: Assertions are enabled; benchmarks unnecessarily slow\n");
#endif
  std::printf("engine:  %s\n", qPrintable(OrbPlayerMac::versionText()));
  std::printf("cpus:    %u\n", std::thread::hardware_concurrency());
  printLoadAverage("before");
  QTemporaryDir folder;
  const QString clip = folder.filePath(QStringLiteral("clip1080.mp4"));
  if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() || !makeClip(clip)) {
    std::printf("skipped: ffmpeg could not make the clip\n");
    return 0;
  }
  // The player program of this build; another build's may be named (to
  // measure an older player with the same bench).
  QString player = qEnvironmentVariable("JV_BENCH_PLAYER");
  if (player.isEmpty()) player = QStringLiteral(JIVPLAYER_PROGRAM);
  const QString engineWindow =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("player_window_once"));
  const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));

  // (b) first, in this process and before any X client runs.
  {
    OrbPlayerMac::setDefaultOption("ao", "null");
    engineFirstFrame(clip);  // warms the file cache and the libraries
    bareLibmpvFirstFrame(clip);
    const auto runs = alternateRuns(kRuns, {[&] { return engineFirstFrame(clip); },
                                            [&] { return bareLibmpvFirstFrame(clip); }});
    const Stats engineStats = statsOf(runs[0]);
    const Stats bareStats = statsOf(runs[1]);
    std::printf("(b) in process, create and open to first rendered frame (software render API)\n");
    printRow("engine/open_to_first_frame", engineStats, "ms");
    printRow("libmpv/open_to_first_frame", bareStats, "ms");
    printRatio("(b) engine / libmpv, first frame in process", engineStats.median, bareStats.median,
               1.2, kRuns);
  }

  if (xvfb.isEmpty()) {
    std::printf("(a), (c) skipped: Xvfb is not installed\n");
    return 1;
  }
  VirtualScreen screen;
  if (!screen.start()) {
    std::printf("(a), (c) skipped: Xvfb with MIT-SHM did not start\n");
    return 1;
  }
  // The player as a user's session runs it, but in folders of this run: its
  // settings, caches and single-instance socket never touch the user's.
  QProcessEnvironment playerEnv;
  const QString home = folder.filePath(QStringLiteral("home"));
  screen_watch::usePrivateFolders(playerEnv, home);

  struct Program {
    const char* name;
    QStringList command;
    // Compared in a goal, or printed for information after every CPU turn
    // (a before/after figure) or after one.
    enum Turns { inGoal, everyTurn, oneTurn } turns;
    Stats start;
    Stats cpu;
    Stats serverCpu;
    Stats rss;
  };
  // Like with like: mpv's window is given the size of the player's window
  // on this screen (measured once the player has settled it), so that each
  // program shows the clip in a window of one size. The player shows it
  // under its own bars, scaled to its view; mpv in a window of the size of
  // that picture (both scaling the same frames to one size) is printed for
  // information. The run is the player's warm-up too.
  QRect picture;
  QRect window;
  runOnScreen(screen, {player, clip}, false, playerEnv, kPlaySeconds, &picture, &window);
  if (picture.isEmpty() || window.isEmpty()) {
    std::printf("(a), (c) skipped: the player's picture or window did not show\n");
    return 1;
  }
  // The band's rows give the height to a third: it is taken from the
  // width and the clip's shape instead.
  picture.setHeight(qRound(picture.width() * 1080.0 / 1920.0));
  std::printf(
      "player on the 1920x1080 screen: window %dx%d at %d,%d, picture %dx%d at %d,%d; mpv's "
      "window is given the player window's size\n",
      window.width(), window.height(), window.x(), window.y(), picture.width(), picture.height(),
      picture.x(), picture.y());
  const QString mpvSize =
      QStringLiteral("--geometry=%1x%2").arg(window.width()).arg(window.height());
  const QString mpvPictureSize =
      QStringLiteral("--geometry=%1x%2").arg(picture.width()).arg(picture.height());
  // mpv with its default sound output, as the player has its own: both
  // probe the machine's audio the same way. Where no device is found the
  // player plays the sound on into a null output, so mpv is given the same
  // fallback: left to itself it would drop the sound track and decode only
  // the picture.
  const QStringList mpvBase = {mpv, "--no-config", "--really-quiet", "--force-window=no",
                               "--audio-fallback-to-null=yes"};
  std::vector<Program> programs = {
      {"player", {player, clip}, Program::inGoal, {}, {}, {}, {}},
      {"engine window", {engineWindow, clip}, Program::oneTurn, {}, {}, {}, {}},
  };
  // Another build's player beside this one's, in the same turns (for a
  // before/after figure on a shared machine); printed for information.
  const QString before = qEnvironmentVariable("JV_BENCH_PLAYER_BEFORE");
  if (!before.isEmpty())
    programs.push_back({"player (before)", {before, clip}, Program::everyTurn, {}, {}, {}, {}});
  if (!mpv.isEmpty()) {
    programs.push_back({"mpv/x11",
                        mpvBase + QStringList{"--vo=x11", mpvSize, clip},
                        Program::inGoal,
                        {},
                        {},
                        {},
                        {}});
    // For information: mpv scaling the clip to the player's picture size.
    programs.push_back({"mpv/x11 picture",
                        mpvBase + QStringList{"--vo=x11", mpvPictureSize, clip},
                        Program::everyTurn,
                        {},
                        {},
                        {},
                        {}});
    // mpv refuses a software OpenGL (llvmpipe) unless told to take it.
    programs.push_back({"mpv/gpu",
                        mpvBase + QStringList{"--vo=gpu", "--gpu-sw", mpvSize, clip},
                        Program::oneTurn,
                        {},
                        {},
                        {},
                        {}});
  }
  // Runs interleaved, so that a busy moment of the machine falls on all.
  for (size_t p = 1; p < programs.size(); ++p)
    runOnScreen(screen, programs[p].command, false, playerEnv);
  std::vector<std::vector<double>> starts(programs.size());
  // The programs take turns, the order turning each round.
  for (int i = 0; i < kRuns; ++i) {
    for (size_t k = 0; k < programs.size(); ++k) {
      const size_t p = (k + static_cast<size_t>(i)) % programs.size();
      const Run run = runOnScreen(screen, programs[p].command, false, playerEnv);
      if (run.firstFrameMs >= 0) starts[p].push_back(run.firstFrameMs);
    }
  }
  std::printf("(a) process start to first frame on screen (Xvfb 1920x1080, 1920x1080 clip)\n");
  for (size_t p = 0; p < programs.size(); ++p) {
    programs[p].start = statsOf(starts[p]);
    printRow(programs[p].name, programs[p].start, "ms");
  }
  auto medianOfProgram = [&](const char* name, Stats Program::*field) {
    for (const auto& p : programs) {
      if (QByteArray(p.name) == name) return (p.*field).median;
    }
    return 0.0;
  };
  printRatio("(a) player / mpv --vo=x11, first frame on screen",
             medianOfProgram("player", &Program::start),
             medianOfProgram("mpv/x11", &Program::start), 1.0, kRuns);
  if (medianOfProgram("mpv/x11 picture", &Program::start) > 0) {
    std::printf("  info: player / mpv --vo=x11 in a window of the player's picture size %.2f\n",
                medianOfProgram("player", &Program::start) /
                    medianOfProgram("mpv/x11 picture", &Program::start));
  }
  if (medianOfProgram("player (before)", &Program::start) > 0) {
    std::printf("  info: player / player (before) %.2f\n",
                medianOfProgram("player", &Program::start) /
                    medianOfProgram("player (before)", &Program::start));
  }
  std::printf(
      "  info: player / engine window %.2f, player / mpv/gpu %.2f\n",
      medianOfProgram("engine window", &Program::start) > 0
          ? medianOfProgram("player", &Program::start) /
                medianOfProgram("engine window", &Program::start)
          : 0.0,
      medianOfProgram("mpv/gpu", &Program::start) > 0
          ? medianOfProgram("player", &Program::start) / medianOfProgram("mpv/gpu", &Program::start)
          : 0.0);

  std::printf("(c) CPU seconds and resident memory for %d s of playback from the first frame\n",
              kPlaySeconds);
  std::vector<std::vector<double>> cpu(programs.size()), serverCpu(programs.size()),
      rss(programs.size());
  for (int i = 0; i < kCpuRuns; ++i) {
    for (size_t k = 0; k < programs.size(); ++k) {
      const size_t p = (k + static_cast<size_t>(i)) % programs.size();
      if (programs[p].turns == Program::oneTurn && i >= 1) continue;
      const Run run = runOnScreen(screen, programs[p].command, true, playerEnv, kPlaySeconds);
      if (run.cpu >= 0) cpu[p].push_back(run.cpu);
      if (run.serverCpu >= 0) serverCpu[p].push_back(run.serverCpu);
      if (run.rssMiB >= 0) rss[p].push_back(run.rssMiB);
    }
  }
  for (size_t p = 0; p < programs.size(); ++p) {
    programs[p].cpu = statsOf(cpu[p]);
    programs[p].serverCpu = statsOf(serverCpu[p]);
    programs[p].rss = statsOf(rss[p]);
    printRow(programs[p].name, programs[p].cpu, "s  ");
    printRow((QByteArray(programs[p].name) + " (X server)").constData(), programs[p].serverCpu,
             "s  ");
    printRow((QByteArray(programs[p].name) + " (resident)").constData(), programs[p].rss, "MiB");
  }
  printRatio("(c) player / mpv --vo=x11, CPU for 20 s of 1080p",
             medianOfProgram("player", &Program::cpu), medianOfProgram("mpv/x11", &Program::cpu),
             1.0, kCpuRuns);
  printRatio(
      "(c) player / mpv --vo=x11, CPU with the X server's",
      medianOfProgram("player", &Program::cpu) + medianOfProgram("player", &Program::serverCpu),
      medianOfProgram("mpv/x11", &Program::cpu) + medianOfProgram("mpv/x11", &Program::serverCpu),
      1.0, kCpuRuns);
  printRatio("(c) player / mpv --vo=x11, resident memory", medianOfProgram("player", &Program::rss),
             medianOfProgram("mpv/x11", &Program::rss), 1.2, kCpuRuns);
  if (medianOfProgram("mpv/x11 picture", &Program::cpu) > 0) {
    std::printf(
        "  info: player / mpv --vo=x11 in a window of the player's picture size: CPU %.2f, "
        "resident memory %.2f\n",
        medianOfProgram("player", &Program::cpu) /
            medianOfProgram("mpv/x11 picture", &Program::cpu),
        medianOfProgram("player", &Program::rss) /
            medianOfProgram("mpv/x11 picture", &Program::rss));
  }
  if (medianOfProgram("player (before)", &Program::cpu) > 0) {
    std::printf("  info: player / player (before): CPU %.2f, resident memory %.2f\n",
                medianOfProgram("player", &Program::cpu) /
                    medianOfProgram("player (before)", &Program::cpu),
                medianOfProgram("player", &Program::rss) /
                    medianOfProgram("player (before)", &Program::rss));
  }
  printLoadAverage("after");
  return 0;
}
