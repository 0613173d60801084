// Player soak: the whole JivPlayer program on a private Xvfb under openbox,
// a playlist of short clips on repeat, and input as a user gives it through
// the X server (XTEST) every 0.5-3 s: seeks with the arrows, volume up and
// down, play and pause with Space, pointer moves over the video, over the
// control bar and off the window. mpv runs the same playlist with the same input
// beside it (one after the other, the same minutes each), whose figures are
// printed on the same lines.
//
// Printed for each: its threads at the start (once the first clip plays)
// and at the end, the growth of its resident memory per minute (a
// least-squares line over samples every 5 s after the first minute's
// first quarter), and whether it crashed. Goals (the player's): threads
// flat (at most 2 more at the end than at the start), memory growth under
// 1 MiB a minute, no crash.
//
//   bench_player_soak [--minutes N] [--clips N]
//
// Each side runs N minutes (default 1, so that `make bench` stays short;
// the soak the figures are meant for is --minutes 30). The actions come
// from a fixed seed: both sides and every run get the same ones.
#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "run_stats.h"
// Last: it brings Xlib, whose macros would break Qt's headers.
#include "screen_watch.h"

namespace {

using namespace screen_watch;

struct Options {
  double minutes = 1;
  int clips = 20;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; ++i) {
    const QString name = QString::fromLocal8Bit(argv[i]);
    if (name == "--minutes") o.minutes = std::max(0.25, QString(argv[++i]).toDouble());
    if (name == "--clips") o.clips = std::clamp(QString(argv[++i]).toInt(), 1, 200);
  }
  return o;
}

bool makeClip(const QString& path, int index) {
  // Six seconds each, a different test picture per clip.
  const QString picture =
      QStringLiteral("testsrc2=size=640x360:rate=25,hue=h=%1").arg((index * 37) % 360);
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-hide_banner", "-loglevel", "error",    "-y",
                "-f",           "lavfi",     "-i",       picture,
                "-f",           "lavfi",     "-i",       "sine=frequency=440:sample_rate=48000",
                "-t",           "6",         "-c:v",     "libx264",
                "-preset",      "ultrafast", "-pix_fmt", "yuv420p",
                "-c:a",         "aac",       path});
  return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

int threadCount(pid_t pid) {
  return int(QDir(QStringLiteral("/proc/%1/task").arg(pid))
                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                 .size());
}

// The X server's XTEST input, from libXtst (its run-time library comes with
// the X tools the tests use; its header is not needed).
class XInput {
 public:
  bool open(const QString& display) {
    lib_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib_) return false;
    key_ = reinterpret_cast<KeyFn>(dlsym(lib_, "XTestFakeKeyEvent"));
    motion_ = reinterpret_cast<MotionFn>(dlsym(lib_, "XTestFakeMotionEvent"));
    display_ = XOpenDisplay(display.toLatin1().constData());
    return key_ && motion_ && display_;
  }
  ~XInput() {
    if (display_) XCloseDisplay(display_);
    if (lib_) dlclose(lib_);
  }
  void key(KeySym sym) {
    const unsigned code = XKeysymToKeycode(display_, sym);
    key_(display_, code, True, 0);
    key_(display_, code, False, 0);
    XSync(display_, False);
  }
  void moveTo(int x, int y) {
    motion_(display_, -1, x, y, 0);
    XSync(display_, False);
  }

 private:
  using KeyFn = int (*)(Display*, unsigned, int, unsigned long);
  using MotionFn = int (*)(Display*, int, int, int, unsigned long);
  void* lib_ = nullptr;
  KeyFn key_ = nullptr;
  MotionFn motion_ = nullptr;
  Display* display_ = nullptr;
};

struct Sample {
  double minute;
  double rssMiB;
  int threads;
};

struct Soak {
  int threadsAtStart = -1;
  int threadsAtEnd = -1;
  double rssGrowthPerMinute = 0;
  bool crashed = false;
  int actions = 0;
  QString ending;
};

// The least-squares slope of resident memory over time, MiB a minute.
double slope(const std::vector<Sample>& s) {
  if (s.size() < 2) return 0;
  double mx = 0, my = 0;
  for (const Sample& p : s) {
    mx += p.minute;
    my += p.rssMiB;
  }
  mx /= s.size();
  my /= s.size();
  double num = 0, den = 0;
  for (const Sample& p : s) {
    num += (p.minute - mx) * (p.rssMiB - my);
    den += (p.minute - mx) * (p.minute - mx);
  }
  return den > 0 ? num / den : 0;
}

// The keys each side plays, seeks, changes the volume and pauses with.
struct Keys {
  KeySym seekBack, seekAhead, volumeUp, volumeDown;
};

Soak soak(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
          XInput& input, const Keys& keys, const Options& o) {
  Soak out;
  QProcess p;
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(program, arguments);
  if (!p.waitForStarted(10000)) {
    out.crashed = true;
    out.ending = QStringLiteral("did not start");
    return out;
  }
  const pid_t pid = static_cast<pid_t>(p.processId());
  // The first clip plays a few seconds in.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  std::mt19937 random(20260101);
  std::uniform_int_distribution<int> pauseMs(500, 3000), action(0, 9), place(200, 900);
  std::vector<Sample> samples;
  const double start = nowMs();
  double nextSample = start;
  bool paused = false;
  const double warmUp = std::min(0.25, o.minutes / 4);
  while (p.state() == QProcess::Running && nowMs() - start < o.minutes * 60000) {
    if (nowMs() >= nextSample) {
      const double minute = (nowMs() - start) / 60000;
      const int threads = threadCount(pid);
      if (out.threadsAtStart < 0) out.threadsAtStart = threads;
      out.threadsAtEnd = threads;
      if (minute >= warmUp) samples.push_back({minute, residentMiB(pid), threads});
      nextSample += 5000;
    }
    switch (action(random)) {
      case 0:
      case 1:
        input.key(keys.seekAhead);
        break;
      case 2:
        input.key(keys.seekBack);
        break;
      case 3:
        input.key(keys.volumeUp);
        break;
      case 4:
        input.key(keys.volumeDown);
        break;
      case 5:
        input.key(XK_space);
        paused = !paused;
        break;
      case 6:
      case 7:
        input.moveTo(place(random), place(random) * 2 / 3);
        break;
      case 8:
        input.moveTo(640, 640);  // over the control bar's line
        break;
      default:
        input.moveTo(2, 2);  // off the window
        break;
    }
    ++out.actions;
    // A paused clip plays on before long: the playlist keeps turning.
    if (paused && action(random) < 5) {
      input.key(XK_space);
      paused = false;
    }
    p.waitForFinished(pauseMs(random));
  }
  out.rssGrowthPerMinute = slope(samples);
  if (p.state() != QProcess::Running) {
    out.crashed = true;
    out.ending = p.exitStatus() == QProcess::CrashExit
                     ? QStringLiteral("crashed")
                     : QStringLiteral("exited with %1").arg(p.exitCode());
    return out;
  }
  p.terminate();
  if (!p.waitForFinished(15000)) p.kill();
  p.waitForFinished(5000);
  out.ending = QStringLiteral("ran to the end");
  return out;
}

void printSoak(const char* name, const Soak& s, double minutes) {
  std::printf("%-8s %5.1f min, %4d actions: threads %d -> %d, memory %+.2f MiB/min, %s\n", name,
              minutes, s.actions, s.threadsAtStart, s.threadsAtEnd, s.rssGrowthPerMinute,
              s.ending.toUtf8().constData());
}

void printMet(const char* goal, bool met) {
  std::printf("goal %s %s\n", goal, met ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options o = parse(argc, argv);
  printLoadAverage("before");
  const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() || mpv.isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
    std::printf("not run: Xvfb, openbox and mpv are needed\n");
    return 1;
  }
  QTemporaryDir folder;
  QStringList clips;
  for (int i = 0; i < o.clips; ++i) {
    const QString path = folder.filePath(QStringLiteral("clip%1.mp4").arg(i, 2, 10, QChar('0')));
    if (!makeClip(path, i)) {
      std::printf("not run: ffmpeg could not make the clips\n");
      return 1;
    }
    clips << path;
  }
  VirtualScreen screen;
  if (!screen.start(QStringLiteral("1280x720"))) {
    std::printf("not run: Xvfb did not start\n");
    return 1;
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", screen.name());
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.remove("WAYLAND_DISPLAY");
  usePrivateFolders(env, folder.filePath(QStringLiteral("home")));
  QProcess wm;
  wm.setProcessEnvironment(env);
  wm.setStandardOutputFile(QProcess::nullDevice());
  wm.setStandardErrorFile(QProcess::nullDevice());
  wm.start(QStringLiteral("openbox"), {"--sm-disable"});
  std::this_thread::sleep_for(std::chrono::seconds(2));
  XInput input;
  if (!input.open(screen.name())) {
    std::printf("not run: no XTEST input on the display\n");
    return 1;
  }
  // The player plays its list again at its end by default.
  const Soak player = soak(QStringLiteral(JIVPLAYER_PROGRAM), clips, env, input,
                           {XK_Left, XK_Right, XK_Up, XK_Down}, o);
  const Soak reference = soak(mpv,
                              QStringList{"--no-config", "--really-quiet", "--vo=x11", "--ao=null",
                                          "--loop-playlist=inf", "--keep-open=no"} +
                                  clips,
                              env, input, {XK_Left, XK_Right, XK_0, XK_9}, o);
  wm.terminate();
  wm.waitForFinished(5000);
  printSoak("player", player, o.minutes);
  printSoak("mpv", reference, o.minutes);
  printMet("threads flat (at most 2 more at the end)",
           !player.crashed && player.threadsAtEnd - player.threadsAtStart <= 2);
  printMet("memory growth < 1 MiB/min", player.rssGrowthPerMinute < 1.0);
  printMet("no crash", !player.crashed);
  if (o.minutes < 30)
    std::printf("note: a %.1f-minute soak; the goals are for --minutes 30\n", o.minutes);
  printLoadAverage("after");
  return player.actions > 0 && reference.actions > 0 ? 0 : 1;
}
