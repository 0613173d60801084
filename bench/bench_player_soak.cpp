// Player soak: the whole JivPlayer program on a private Xvfb under openbox,
// a playlist of short clips on repeat, and input as a user gives it through
// the X server (XTEST) every 0.5-3 s: seeks with the arrows, volume up and
// down, play and pause with Space, speed changes (Faster, Slower and Normal
// Speed of the Playback menu, reached from the keyboard), menus of the bar
// opened and closed, pointer moves over the video, over the control bar
// and off the window. mpv runs the same playlist with the same input beside
// it, each action in its own keys (speed with ] [ and Backspace; its
// console opened and closed with ` and Escape where the player opens a
// menu), and its figures are printed on the same lines.
//
// Both players run pinned to the same CPU set, `taskset -c CPUS`, 4 and
// then 2 CPUs, one after the other for the same minutes, the order turning
// between the sets; the X server, the window manager and this program (the
// input and the samples) on 2 CPUs of their own (the whole-process benches'
// sets; BENCH_WHOLE_CPUS=<first> moves them).
//
// Printed for each: its threads that stay at the start and at the end
// (the fewest of the samples, every 5 s, over the run's first and last
// window: a quarter of the run, from 15 s to a minute; a sample alone also
// counts the threads that come and go with the work), with the names whose
// counts changed, the growth of its resident memory per minute (a
// least-squares line over the samples after the first minute's first
// quarter), its resident memory at the end, and whether it crashed. The
// goals are the player's own (absolute): threads flat (at most 2 more that
// stay at the end than at the start), memory growth under 1 MiB a minute,
// no crash; mpv's figures stand beside them, with the ratios of the
// player's threads and resident memory at the end to mpv's. Each line gives the CPU
// sets, the load at the soak's start and end and "met" or "missed".
//
//   bench_player_soak [--minutes N] [--clips N] [--cpus 2|4]
//
// Each side runs N minutes on each set (default 1, so that `make bench`
// stays short; the soak the figures are meant for is --minutes 30, which
// --cpus 4 keeps to one set). The actions come from a fixed seed: both
// sides and every run get the same ones. A soak is one long run a side: its
// figures are growths over the run, not times, so no median of runs is
// taken.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cpu_sets.h"
#include "load_average.h"
// Last: it brings Xlib, whose macros would break Qt's headers.
#include "screen_watch.h"

namespace {

using namespace screen_watch;

struct Options {
  double minutes = 1;
  int clips = 20;
  int cpus = 0;  // 2 or 4: that set only; 0: both
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; ++i) {
    const QString name = QString::fromLocal8Bit(argv[i]);
    if (name == "--minutes") o.minutes = std::max(0.25, QString(argv[++i]).toDouble());
    if (name == "--clips") o.clips = std::clamp(QString(argv[++i]).toInt(), 1, 200);
    if (name == "--cpus") o.cpus = QString(argv[++i]).toInt();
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

// The process's threads by name, from their comm.
std::map<QString, int> threadNames(pid_t pid) {
  std::map<QString, int> names;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
    if (comm.open(QIODevice::ReadOnly)) ++names[QString::fromUtf8(comm.readAll().trimmed())];
  }
  return names;
}

int countOf(const std::map<QString, int>& names) {
  int n = 0;
  for (const auto& [name, count] : names) n += count;
  return n;
}

// The names whose counts differ from `from` to `to`, as "+2 name, -1 other".
std::string namesChanged(const std::map<QString, int>& from, const std::map<QString, int>& to) {
  std::map<QString, int> diff;
  for (const auto& [name, count] : to) diff[name] += count;
  for (const auto& [name, count] : from) diff[name] -= count;
  std::string text;
  for (const auto& [name, d] : diff)
    if (d != 0)
      text += (text.empty() ? "" : ", ") +
              QStringLiteral("%1%2 %3").arg(d > 0 ? "+" : "").arg(d).arg(name).toStdString();
  return text.empty() ? "none" : text;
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
  // The threads that stay: the fewest of the samples over the first and
  // over the last window of the run, and their names.
  int floorAtStart = -1;
  int floorAtEnd = -1;
  std::map<QString, int> namesAtFloorStart, namesAtFloorEnd;
  std::map<QString, int> namesAtStart, namesAtEnd;  // of the first and the last sample
  double window = 0;                                // minutes
  double rssAtEnd = -1;                             // MiB, the last sample's
  double rssGrowthPerMinute = 0;
  bool crashed = false;
  int actions = 0;
  int speedChanges = 0;
  int menus = 0;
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

// The keys each side plays, seeks, changes the volume and pauses with, and
// how it changes the speed (step 0 faster, 1 slower, 2 back to normal) and
// opens a menu (`which` of 7), holds it open `holdMs` and closes it.
struct Keys {
  KeySym seekBack, seekAhead, volumeUp, volumeDown;
  std::function<void(XInput&, int step)> speed;
  std::function<void(XInput&, int which, int holdMs)> menu;
};

void pauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The player's menu bar from the keyboard: Alt alone takes the keyboard to
// the bar, Right moves along it, Down opens the menu (its first item
// chosen); Alt alone again closes it and gives the keyboard back to the
// window. (Escape would too, but one too many quits the player.)
void openPlayerMenu(XInput& in, int which) {
  in.key(XK_Alt_L);
  pauseMs(150);
  for (int i = 0; i < which; ++i) {
    in.key(XK_Right);
    pauseMs(60);
  }
  in.key(XK_Down);
  pauseMs(250);
}

Keys playerKeys() {
  Keys k{XK_Left, XK_Right, XK_Up, XK_Down, {}, {}};
  // Playback is the bar's fourth menu: Play or Pause first, then the speed
  // title (never chosen), Faster, Slower and Normal Speed.
  k.speed = [](XInput& in, int step) {
    openPlayerMenu(in, 3);
    for (int i = 0; i <= step; ++i) {
      in.key(XK_Down);
      pauseMs(60);
    }
    in.key(XK_Return);
  };
  k.menu = [](XInput& in, int which, int holdMs) {
    openPlayerMenu(in, which);
    pauseMs(holdMs);
    in.key(XK_Alt_L);
  };
  return k;
}

Keys mpvKeys() {
  Keys k{XK_Left, XK_Right, XK_0, XK_9, {}, {}};
  k.speed = [](XInput& in, int step) {
    in.key(step == 0 ? XK_bracketright : step == 1 ? XK_bracketleft : XK_BackSpace);
  };
  // mpv has no menus: its console is what opens over the picture and
  // closes again.
  k.menu = [](XInput& in, int, int holdMs) {
    in.key(XK_grave);
    pauseMs(holdMs);
    in.key(XK_Escape);
  };
  return k;
}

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
  std::uniform_int_distribution<int> waitMs(500, 3000), action(0, 11), place(200, 900), step(0, 2),
      menu(0, 6), holdMs(300, 1500);
  std::vector<Sample> samples;
  const double start = nowMs();
  double nextSample = start;
  bool paused = false;
  const double warmUp = std::min(0.25, o.minutes / 4);
  out.window = std::clamp(o.minutes / 4, 0.25, 1.0);
  while (p.state() == QProcess::Running && nowMs() - start < o.minutes * 60000) {
    if (nowMs() >= nextSample) {
      const double minute = (nowMs() - start) / 60000;
      const std::map<QString, int> names = threadNames(pid);
      const int threads = countOf(names);
      if (out.threadsAtStart < 0) {
        out.threadsAtStart = threads;
        out.namesAtStart = names;
      }
      out.threadsAtEnd = threads;
      out.namesAtEnd = names;
      if (threads > 0 && minute <= out.window &&
          (out.floorAtStart < 0 || threads < out.floorAtStart)) {
        out.floorAtStart = threads;
        out.namesAtFloorStart = names;
      }
      if (threads > 0 && minute >= o.minutes - out.window &&
          (out.floorAtEnd < 0 || threads < out.floorAtEnd)) {
        out.floorAtEnd = threads;
        out.namesAtFloorEnd = names;
      }
      const double rss = residentMiB(pid);
      if (rss > 0) out.rssAtEnd = rss;
      if (minute >= warmUp) samples.push_back({minute, rss, threads});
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
      case 9:
        input.moveTo(2, 2);  // off the window
        break;
      case 10:
        keys.speed(input, step(random));
        ++out.speedChanges;
        break;
      default:
        keys.menu(input, menu(random), holdMs(random));
        ++out.menus;
        break;
    }
    ++out.actions;
    // A paused clip plays on before long: the playlist keeps turning.
    if (paused && action(random) < 6) {
      input.key(XK_space);
      paused = false;
    }
    p.waitForFinished(waitMs(random));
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

std::string loadText() {
  double l[3] = {-1, -1, -1};
  readLoadAverages(l);
  char t[64];
  std::snprintf(t, sizeof t, "%.1f %.1f %.1f", l[0], l[1], l[2]);
  return t;
}

std::string cpuList(const std::vector<int>& cpus) {
  std::string s;
  for (int c : cpus) s += (s.empty() ? "" : ",") + std::to_string(c);
  return s;
}

// The display's CPUs and the players' sets of 4 and 2, as the
// whole-process benches pick them (whole_process.h): from this process's
// CPUs, the last eight or from BENCH_WHOLE_CPUS on.
struct CpuSets {
  std::vector<int> display, two, four;
  bool ok = false;
};

CpuSets pickCpus() {
  // The downloads' harness picks them alike; its origin's pair holds the
  // display here.
  const whole_process::CpuSets w = whole_process::PickCpus();
  return {w.nginx, w.two, w.four, w.ok};
}

bool pinTo(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

double ratioOf(double a, double b) { return a > 0 && b > 0 ? a / b : -1; }

// The lines of one CPU set: each goal of the player's with mpv's figure and
// the ratio beside it.
bool printSet(const std::string& text, const Soak& player, const Soak& mpv, double minutes,
              const std::string& load0) {
  const std::string load = load0 + " -> " + loadText();
  std::printf(
      "[%s] actions over %.1f min: player %d (%d speed changes, %d menus), mpv %d (%d, %d); "
      "player %s, mpv %s (load %s)\n",
      text.c_str(), minutes, player.actions, player.speedChanges, player.menus, mpv.actions,
      mpv.speedChanges, mpv.menus, player.ending.toUtf8().constData(),
      mpv.ending.toUtf8().constData(), load.c_str());
  // A single sample counts the threads that come and go with the work
  // (a queue's thread ends two seconds after its last task; the cast list,
  // the logs and the subtitle lookups have such queues) as well as those
  // that stay; the goal is on those that stay, the fewest over a window at
  // the start and at the end, and the names that differ are printed.
  std::printf(
      "[%s]   threads in one sample at the start and at the end: player %d -> %d (%+d): %s; mpv "
      "%d -> %d (%+d) (no goal of its own; load %s)\n",
      text.c_str(), player.threadsAtStart, player.threadsAtEnd,
      player.threadsAtEnd - player.threadsAtStart,
      namesChanged(player.namesAtStart, player.namesAtEnd).c_str(), mpv.threadsAtStart,
      mpv.threadsAtEnd, mpv.threadsAtEnd - mpv.threadsAtStart, load.c_str());
  const bool flat = !player.crashed && player.floorAtStart > 0 && player.floorAtEnd > 0 &&
                    player.floorAtEnd - player.floorAtStart <= 2;
  std::printf(
      "[%s] threads that stay (the fewest over the first and the last %.2f min), player %d -> %d "
      "(%+d; by name %s) vs mpv %d -> %d (%+d): at the end ratio %.2f (goal: the player's flat, "
      "at most 2 more at the end; mpv's and the ratio beside it; load %s) %s\n",
      text.c_str(), player.window, player.floorAtStart, player.floorAtEnd,
      player.floorAtEnd - player.floorAtStart,
      namesChanged(player.namesAtFloorStart, player.namesAtFloorEnd).c_str(), mpv.floorAtStart,
      mpv.floorAtEnd, mpv.floorAtEnd - mpv.floorAtStart, ratioOf(player.floorAtEnd, mpv.floorAtEnd),
      load.c_str(), flat ? "met" : "missed");
  const bool slow = !player.crashed && player.rssGrowthPerMinute < 1.0;
  std::printf(
      "[%s] resident memory growth, player %+.2f MiB/min vs mpv %+.2f MiB/min; at the end %.0f "
      "MiB / %.0f MiB = ratio %.2f (goal: the player's growth < 1 MiB/min; mpv's and the ratio "
      "beside it; load %s) %s\n",
      text.c_str(), player.rssGrowthPerMinute, mpv.rssGrowthPerMinute, player.rssAtEnd,
      mpv.rssAtEnd, ratioOf(player.rssAtEnd, mpv.rssAtEnd), load.c_str(), slow ? "met" : "missed");
  std::printf("[%s] crashes, player %s, mpv %s (goal: the player never crashes; load %s) %s\n",
              text.c_str(), player.crashed ? "1" : "none", mpv.crashed ? "1" : "none", load.c_str(),
              player.crashed ? "missed" : "met");
  return flat && slow && !player.crashed;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options o = parse(argc, argv);
  const std::string load0 = loadText();
  const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() || mpv.isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("taskset")).isEmpty()) {
    std::printf("not run: Xvfb, openbox, mpv and taskset are needed missed\n");
    return 1;
  }
  const CpuSets sets = pickCpus();
  if (!sets.ok) {
    std::printf(
        "fewer than 6 CPUs: no pinned soak (the display needs 2 of its own, the players 4) "
        "missed\n");
    return 1;
  }
  QTemporaryDir folder;
  QStringList clips;
  for (int i = 0; i < o.clips; ++i) {
    const QString path = folder.filePath(QStringLiteral("clip%1.mp4").arg(i, 2, 10, QChar('0')));
    if (!makeClip(path, i)) {
      std::printf("not run: ffmpeg could not make the clips missed\n");
      return 1;
    }
    clips << path;
  }
  // The X server, the window manager and this program on the display's
  // CPUs (they inherit them); the players on theirs.
  if (!pinTo(sets.display)) {
    std::printf("not run: could not pin to CPUs %s missed\n", cpuList(sets.display).c_str());
    return 1;
  }
  VirtualScreen screen;
  if (!screen.start(QStringLiteral("1280x720"))) {
    std::printf("not run: Xvfb did not start missed\n");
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
    std::printf("not run: no XTEST input on the display missed\n");
    return 1;
  }
  std::printf(
      "player soak beside mpv, the same playlist of %d clips and input, each pinned with taskset "
      "to the same CPUs, %.1f min a side on each set; Xvfb, openbox and the input on CPUs %s; "
      "load %s\n",
      o.clips, o.minutes, cpuList(sets.display).c_str(), load0.c_str());
  const QStringList mpvArguments{"--no-config", "--really-quiet",      "--vo=x11",
                                 "--ao=null",   "--loop-playlist=inf", "--keep-open=no"};
  bool met = true;
  bool ran = true;
  int turn = 0;
  for (const std::vector<int>* cpus : {&sets.four, &sets.two}) {
    if (o.cpus != 0 && static_cast<int>(cpus->size()) != o.cpus) continue;
    const std::string text = std::to_string(cpus->size()) + " CPUs " + cpuList(*cpus) +
                             ", Xvfb and openbox on " + cpuList(sets.display);
    const std::string setLoad = loadText();
    const QStringList pin{QStringLiteral("-c"), QString::fromStdString(cpuList(*cpus))};
    // The player plays its list again at its end by default.
    auto runPlayer = [&] {
      return soak(QStringLiteral("taskset"), pin + QStringList{JIVPLAYER_PROGRAM} + clips, env,
                  input, playerKeys(), o);
    };
    auto runMpv = [&] {
      return soak(QStringLiteral("taskset"), pin + QStringList{mpv} + mpvArguments + clips, env,
                  input, mpvKeys(), o);
    };
    Soak player, reference;
    // The order turns from one set to the next.
    if (turn++ % 2 == 0) {
      player = runPlayer();
      reference = runMpv();
    } else {
      reference = runMpv();
      player = runPlayer();
    }
    met = printSet(text, player, reference, o.minutes, setLoad) && met;
    ran = ran && player.actions > 0 && reference.actions > 0;
  }
  wm.terminate();
  wm.waitForFinished(5000);
  if (o.minutes < 30)
    std::printf("note: a %.1f-minute soak; the goals are for --minutes 30\n", o.minutes);
  std::printf("soak goals (threads flat, memory growth < 1 MiB/min, no crash) %s (load %s -> %s)\n",
              met ? "met" : "missed", load0.c_str(), loadText().c_str());
  return ran ? 0 : 1;
}
