// Player rendering benchmark, on a 10-second 1280x720 H.264/AAC clip made
// with ffmpeg, all parts in one run under one Xvfb server this program
// starts (the display of an X session is never used).
//
// (a) Process start to first frame on screen. Each program is started on the
//     virtual display and the screen is watched from outside (MIT-SHM grabs
//     of the whole screen every 2 ms) until the clip's picture shows: the
//     clip's top third is a magenta band no window paints by itself.
//       player/gl          bench/player_window_once: the engine in a window,
//                          OpenGL renderer where the display gives a context
//       player/software    the same with the software renderer
//       mpv/x11            mpv --vo=x11
//       mpv/gpu            mpv --vo=gpu --gpu-sw (mpv takes Xvfb's llvmpipe
//                          only with --gpu-sw; skipped when it fails)
//     Goal: the player's best path at most 1.0x the best mpv output.
// (b) In process, open to first rendered frame: a new engine (no view, so
//     its software renderer on its render thread) against bare libmpv with
//     the same options and the same render API, rendering on a thread of
//     its own too. Goal at most 1.2x.
// (c) CPU seconds for 20 s of playback (from the first frame on screen, the
//     clip looping), each renderer against mpv with the same kind of output:
//     player/gl against mpv --vo=gpu, player/software against mpv --vo=x11.
//     The X server's CPU in the same 20 s is printed beside it (software
//     pictures and llvmpipe's presentation are copied there). Goal at most
//     1.2x.
// Ratios are player / mpv (or engine / libmpv): at or below the goal meets
// it. Medians of kRuns runs; the machine is shared, so the best run is
// printed too.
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
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "run_stats.h"

// Last: Xlib's macros (Bool, Status, None) would break Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

extern char** environ;

namespace {

constexpr int kRuns = 7;
constexpr int kPlaySeconds = 20;

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void printRow(const char* name, const Stats& s, const char* unit) {
  if (s.runs == 0) {
    std::printf("  %-34s no run succeeded\n", name);
    return;
  }
  std::printf("  %-34s %9.3f %s median %9.3f %s best  (%d runs)\n", name, s.median, unit, s.best, unit,
              s.runs);
}

void printRatio(const char* text, double player, double other, double goal) {
  if (player <= 0 || other <= 0) {
    std::printf("  ratio %s: n/a (goal <= %.1f)\n", text, goal);
    return;
  }
  const double ratio = player / other;
  std::printf("  ratio %s: %.2f (goal <= %.1f) %s\n", text, ratio, goal, ratio <= goal ? "met" : "MISSED");
}

// CPU seconds a process has used so far (all its threads).
double cpuSeconds(pid_t pid) {
  QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = file.readAll();
  const int close = text.lastIndexOf(')');
  const QList<QByteArray> fields = text.mid(close + 2).split(' ');
  // After the command: state is field 3, utime 14 and stime 15.
  if (fields.size() < 13) return -1;
  const double ticks = fields[11].toDouble() + fields[12].toDouble();
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The virtual display: a private Xvfb and an MIT-SHM grab of its screen.
class VirtualScreen {
 public:
  bool start() {
    server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1600x900x24", "-nolisten",
                                           "tcp", "-nolisten", "unix", "-ac"});
    if (!server_.waitForReadyRead(10000)) return false;
    name_ = ":" + QString::fromLatin1(server_.readLine()).trimmed();
    display_ = XOpenDisplay(name_.toLatin1().constData());
    if (!display_ || !XShmQueryExtension(display_)) return false;
    const int screen = DefaultScreen(display_);
    width_ = DisplayWidth(display_, screen);
    height_ = DisplayHeight(display_, screen);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen),
                             ZPixmap, nullptr, &shm_, width_, height_);
    if (!image_) return false;
    shm_.shmid = shmget(IPC_PRIVATE, image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    if (!XShmAttach(display_, &shm_)) return false;
    XSync(display_, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    return true;
  }

  ~VirtualScreen() {
    if (image_) {
      XShmDetach(display_, &shm_);
      XDestroyImage(image_);
      shmdt(shm_.shmaddr);
    }
    if (display_) XCloseDisplay(display_);
    server_.terminate();
    server_.waitForFinished(5000);
  }

  const QString& name() const { return name_; }
  pid_t serverPid() const { return static_cast<pid_t>(server_.processId()); }

  // Whether the clip's magenta band is on screen now.
  bool clipShown() {
    if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0, AllPlanes)) return false;
    int hits = 0;
    for (int y = 0; y < height_; y += 8) {
      for (int x = 0; x < width_; x += 8) {
        const unsigned long pixel = XGetPixel(image_, x, y);
        const int r = (pixel >> 16) & 0xff;
        const int g = (pixel >> 8) & 0xff;
        const int b = pixel & 0xff;
        if (r > 190 && g < 70 && b > 190) ++hits;
      }
    }
    return hits > 1000;  // the band covers about 4,800 of the samples
  }

 private:
  QProcess server_;
  QString name_;
  Display* display_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  int width_ = 0;
  int height_ = 0;
};

// One program run on the virtual display.
struct Run {
  double firstFrameMs = -1;  // start to first frame on screen
  double cpu = -1;           // CPU seconds in kPlaySeconds from the first frame
  double serverCpu = -1;     // the X server's, in the same time
};

Run runOnScreen(VirtualScreen& screen, const QStringList& command, bool measureCpu) {
  Run run;
  std::vector<QByteArray> bytes;
  for (const QString& part : command) bytes.push_back(part.toLocal8Bit());
  std::vector<char*> argv;
  for (auto& b : bytes) argv.push_back(b.data());
  argv.push_back(nullptr);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", screen.name());
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.remove("WAYLAND_DISPLAY");
  std::vector<QByteArray> envBytes;
  for (const QString& entry : env.toStringList()) envBytes.push_back(entry.toLocal8Bit());
  std::vector<char*> envp;
  for (auto& e : envBytes) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const double start = nowMs();
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  while (nowMs() - start < 30000) {
    if (screen.clipShown()) {
      run.firstFrameMs = nowMs() - start;
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (pid && measureCpu && run.firstFrameMs >= 0) {
    const double cpu0 = cpuSeconds(pid);
    const double server0 = cpuSeconds(screen.serverPid());
    std::this_thread::sleep_for(std::chrono::seconds(kPlaySeconds));
    run.cpu = cpuSeconds(pid) - cpu0;
    run.serverCpu = cpuSeconds(screen.serverPid()) - server0;
  }
  if (pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // Let the server settle (the window goes away) before the next start.
  for (int i = 0; i < 500 && screen.clipShown(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return run;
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
  for (const auto& [name, value] : orb::kMpvDefaults) mpv_set_option_string(mpv, name, value);
  mpv_set_option_string(mpv, "keep-open", "no");
  mpv_set_option_string(mpv, "ao", "null");
  if (mpv_initialize(mpv) < 0) {
    mpv_terminate_destroy(mpv);
    return -1;
  }
  mpv_render_context* render = nullptr;
  mpv_render_param create[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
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
      shared.wake.wait(lock, [&] { return shared.stop || shared.update || (pending && shared.width > 0 && shared.height > 0); });
      if (shared.stop) break;
      const bool update = std::exchange(shared.update, false);
      const int w = shared.width;
      const int h = shared.height;
      lock.unlock();
      if (update && (mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME)) pending = true;
      if (!pending || w <= 0 || h <= 0) continue;
      pending = false;
      pixels.resize(static_cast<size_t>(4) * w * h);
      int size[2] = {w, h};
      size_t stride = static_cast<size_t>(4) * w;
      mpv_render_param params[] = {
          {MPV_RENDER_PARAM_SW_SIZE, size},      {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
          {MPV_RENDER_PARAM_SW_STRIDE, &stride}, {MPV_RENDER_PARAM_SW_POINTER, pixels.data()},
          {MPV_RENDER_PARAM_INVALID, nullptr},
      };
      if (mpv_render_context_render(render, params) >= 0 && shared.done.load() < 0) {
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
               {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "testsrc2=size=1280x720:rate=30,drawbox=x=0:y=0:w=iw:h=ih/3:color=magenta:t=fill", "-f",
                "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "10", "-c:v", "libx264",
                "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", path});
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
  QTemporaryDir folder;
  const QString clip = folder.filePath(QStringLiteral("clip720.mp4"));
  if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() || !makeClip(clip)) {
    std::printf("skipped: ffmpeg could not make the clip\n");
    return 0;
  }
  // The player program beside this one; another build's may be named (to
  // measure an older engine with the same bench).
  QString player = qEnvironmentVariable("JV_BENCH_PLAYER_WINDOW");
  if (player.isEmpty()) {
    player = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("player_window_once"));
  }
  const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));

  // (b) first, in this process and before any X client runs.
  {
    OrbPlayerMac::setDefaultOption("ao", "null");
    engineFirstFrame(clip);  // warms the file cache and the libraries
    bareLibmpvFirstFrame(clip);
    std::vector<double> engine;
    std::vector<double> bare;
    for (int i = 0; i < kRuns; ++i) {
      const double e = engineFirstFrame(clip);
      if (e >= 0) engine.push_back(e);
      const double b = bareLibmpvFirstFrame(clip);
      if (b >= 0) bare.push_back(b);
    }
    const Stats engineStats = statsOf(engine);
    const Stats bareStats = statsOf(bare);
    std::printf("(b) in process, create and open to first rendered frame (software render API)\n");
    printRow("engine/open_to_first_frame", engineStats, "ms");
    printRow("libmpv/open_to_first_frame", bareStats, "ms");
    printRatio("engine / libmpv", engineStats.median, bareStats.median, 1.2);
  }

  if (xvfb.isEmpty()) {
    std::printf("(a), (c) skipped: Xvfb is not installed\n");
    return 0;
  }
  VirtualScreen screen;
  if (!screen.start()) {
    std::printf("(a), (c) skipped: Xvfb with MIT-SHM did not start\n");
    return 0;
  }
  struct Program {
    const char* name;
    QStringList command;
    QStringList loopCommand;
    Stats start;
    Stats cpu;
    Stats serverCpu;
  };
  const QStringList mpvBase = {mpv, "--no-config", "--really-quiet", "--ao=null", "--force-window=no"};
  std::vector<Program> programs = {
      {"player/gl", {player, clip}, {player, "--loop", clip}, {}, {}, {}},
      {"player/software", {player, "--software", clip}, {player, "--software", "--loop", clip}, {}, {}, {}},
  };
  if (!mpv.isEmpty()) {
    programs.push_back({"mpv/x11", mpvBase + QStringList{"--vo=x11", clip},
                        mpvBase + QStringList{"--vo=x11", "--loop-file=inf", clip}, {}, {}, {}});
    // mpv refuses a software OpenGL (llvmpipe) unless told to take it.
    programs.push_back({"mpv/gpu", mpvBase + QStringList{"--vo=gpu", "--gpu-sw", clip},
                        mpvBase + QStringList{"--vo=gpu", "--gpu-sw", "--loop-file=inf", clip}, {}, {}, {}});
  }
  // Runs interleaved, so that a busy moment of the machine falls on all.
  runOnScreen(screen, programs[0].command, false);  // warm-up
  std::vector<std::vector<double>> starts(programs.size());
  for (int i = 0; i < kRuns; ++i) {
    for (size_t p = 0; p < programs.size(); ++p) {
      const Run run = runOnScreen(screen, programs[p].command, false);
      if (run.firstFrameMs >= 0) starts[p].push_back(run.firstFrameMs);
    }
  }
  std::printf("(a) process start to first frame on screen (Xvfb 1600x900, 1280x720 clip)\n");
  for (size_t p = 0; p < programs.size(); ++p) {
    programs[p].start = statsOf(starts[p]);
    printRow(programs[p].name, programs[p].start, "ms");
  }
  auto medianOf = [&](const char* name, Stats Program::*field) {
    for (const auto& p : programs) {
      if (QByteArray(p.name) == name) return (p.*field).median;
    }
    return 0.0;
  };
  auto bestOf = [&](const char* a, const char* b, Stats Program::*field) {
    const double x = medianOf(a, field);
    const double y = medianOf(b, field);
    if (x <= 0) return y;
    if (y <= 0) return x;
    return std::min(x, y);
  };
  const double playerBest = bestOf("player/gl", "player/software", &Program::start);
  const double mpvBest = bestOf("mpv/x11", "mpv/gpu", &Program::start);
  printRatio("best player / best mpv", playerBest, mpvBest, 1.0);
  printRatio("player/gl / mpv/gpu", medianOf("player/gl", &Program::start),
             medianOf("mpv/gpu", &Program::start), 1.0);

  std::printf("(c) CPU seconds for %d s of playback from the first frame (clip looping)\n", kPlaySeconds);
  constexpr int kCpuRuns = 3;
  std::vector<std::vector<double>> cpu(programs.size());
  std::vector<std::vector<double>> serverCpu(programs.size());
  for (int i = 0; i < kCpuRuns; ++i) {
    for (size_t p = 0; p < programs.size(); ++p) {
      const Run run = runOnScreen(screen, programs[p].loopCommand, true);
      if (run.cpu >= 0) cpu[p].push_back(run.cpu);
      if (run.serverCpu >= 0) serverCpu[p].push_back(run.serverCpu);
    }
  }
  for (size_t p = 0; p < programs.size(); ++p) {
    programs[p].cpu = statsOf(cpu[p]);
    programs[p].serverCpu = statsOf(serverCpu[p]);
    printRow(programs[p].name, programs[p].cpu, "s  ");
    printRow((QByteArray(programs[p].name) + " (X server)").constData(), programs[p].serverCpu, "s  ");
  }
  printRatio("player/gl / mpv/gpu", medianOf("player/gl", &Program::cpu), medianOf("mpv/gpu", &Program::cpu),
             1.2);
  printRatio("player/software / mpv/x11", medianOf("player/software", &Program::cpu),
             medianOf("mpv/x11", &Program::cpu), 1.2);
  printRatio("player/software / mpv/x11 with X server",
             medianOf("player/software", &Program::cpu) + medianOf("player/software", &Program::serverCpu),
             medianOf("mpv/x11", &Program::cpu) + medianOf("mpv/x11", &Program::serverCpu), 1.2);
  return 0;
}
