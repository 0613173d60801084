// Programs watched from outside on a private Xvfb: the benchmarks that
// start a whole program on a virtual display (this process never uses the
// display of an X session) and see on the screen itself when the clip's
// picture shows (the bench clips' top third is a magenta band no window
// paints by itself), then measure its CPU and memory.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <chrono>
#include <thread>
#include <vector>

// Last: Xlib's macros (Bool, Status, None) would break Qt's headers; a
// benchmark includes this header after its Qt headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

extern char** environ;

namespace screen_watch {

// Puts a player's folders under `home` into `env` (made, the runtime folder
// private): its settings, caches and single-instance socket never touch the
// user's. Casting searches and UPnP mappings stay off, as in the tests.
inline void usePrivateFolders(QProcessEnvironment& env, const QString& home) {
  for (const char* sub : {"", "/.config", "/.cache", "/.local/share", "/run"})
    QDir().mkpath(home + sub);
  QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_CACHE_HOME", home + "/.cache");
  env.insert("XDG_DATA_HOME", home + "/.local/share");
  env.insert("XDG_RUNTIME_DIR", home + "/run");
  env.insert("JV_CAST_INTERFACE", "none");
  env.insert("JV_PTL_UPNP", "off");
}

inline double nowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Resident memory of a process now, in MiB; -1 when it cannot be read.
inline double residentMiB(pid_t pid) {
  QFile file(QStringLiteral("/proc/%1/status").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  }
  return -1;
}

// CPU seconds a process has used so far (all its threads).
inline double cpuSeconds(pid_t pid) {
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

// The virtual display: a private Xvfb and an MIT-SHM grab of a strip of its
// screen, by default of the clips' size (1920x1080).
//
// Only a strip down the middle of the screen is grabbed (every window the
// benches start covers the middle): a grab of the whole screen every 2 ms
// holds the X server for milliseconds each time, and a program that talks
// to the server a lot while it starts (a Qt program does, mpv hardly) would
// wait behind the watcher.
class VirtualScreen {
 public:
  // `size` is the screen's, "WIDTHxHEIGHT".
  bool start(const QString& size = QStringLiteral("1920x1080")) {
    server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", size + "x24",
                                           "-nolisten", "tcp", "-nolisten", "unix", "-ac"});
    if (!server_.waitForReadyRead(10000)) return false;
    name_ = ":" + QString::fromLatin1(server_.readLine()).trimmed();
    display_ = XOpenDisplay(name_.toLatin1().constData());
    if (!display_ || !XShmQueryExtension(display_)) return false;
    const int screen = DefaultScreen(display_);
    width_ = DisplayWidth(display_, screen);
    height_ = DisplayHeight(display_, screen);
    stripX_ = width_ / 2 - kStripWidth / 2;
    image_ =
        XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen),
                        ZPixmap, nullptr, &shm_, kStripWidth, height_);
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
    if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, stripX_, 0, AllPlanes))
      return false;
    int hits = 0;
    for (int y = 0; y < height_; y += 4) {
      for (int x = 0; x < kStripWidth; x += 4) {
        if (isBand(XGetPixel(image_, x, y))) ++hits;
      }
    }
    // A 1280x720 picture's band (240 rows) covers about 960 of the samples,
    // a 1920x1080 one's about 1,440; a start screen or a window frame none.
    return hits > 400;
  }

  // The clip's picture on screen now, from its band: the band's columns
  // are the picture's and its rows the picture's top third. Empty when no
  // band shows.
  QRect clipPicture() {
    const Window root = DefaultRootWindow(display_);
    XImage* column = XGetImage(display_, root, width_ / 2, 0, 1, height_, AllPlanes, ZPixmap);
    if (!column) return {};
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < height_; ++y) {
      if (!isBand(XGetPixel(column, 0, y))) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    XDestroyImage(column);
    if (top < 0) return {};
    XImage* row = XGetImage(display_, root, 0, (top + bottom) / 2, width_, 1, AllPlanes, ZPixmap);
    if (!row) return {};
    int left = -1;
    int right = -1;
    for (int x = 0; x < width_; ++x) {
      if (!isBand(XGetPixel(row, x, 0))) continue;
      if (left < 0) left = x;
      right = x;
    }
    XDestroyImage(row);
    if (left < 0) return {};
    return QRect(left, top, right - left + 1, 3 * (bottom - top + 1));
  }

  // The topmost shown top-level window over `point`, frame included (the
  // benches' server runs no window manager, so a program's top-level
  // windows are the root's children). Empty when none is there.
  QRect windowAt(const QPoint& point) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
      return {};
    QRect found;
    // Children come bottom first.
    for (unsigned int i = count; i-- > 0;) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display_, children[i], &a)) continue;
      if (a.map_state != IsViewable || a.c_class != InputOutput) continue;
      const QRect rect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
      if (!rect.contains(point)) continue;
      found = rect;
      break;
    }
    if (children) XFree(children);
    return found;
  }

 private:
  // The band's magenta, whatever the scaler's rounding.
  static bool isBand(unsigned long pixel) {
    const int r = (pixel >> 16) & 0xff;
    const int g = (pixel >> 8) & 0xff;
    const int b = pixel & 0xff;
    return r > 190 && g < 70 && b > 190;
  }

  static constexpr int kStripWidth = 64;
  QProcess server_;
  QString name_;
  int stripX_ = 0;
  Display* display_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  int width_ = 0;
  int height_ = 0;
};

// One program run on the virtual display.
struct Run {
  double firstFrameMs = -1;  // start to first frame on screen
  double rssMiB = -1;        // resident memory at the end of the CPU window
  double cpu = -1;           // CPU seconds in playSeconds from the first frame
  double serverCpu = -1;     // the X server's, in the same time
};

// With `picture`, the clip's picture on screen once the program has settled
// its window after the first frame (it stays the same for two seconds: on a
// busy machine the player's window follows the clip's size well after the
// first frame, and half a second once caught its start size instead);
// with `window` too, the program's window under the picture then.
inline Run runOnScreen(VirtualScreen& screen, const QStringList& command, bool measureCpu,
                       const QProcessEnvironment& extra = {}, int playSeconds = 20,
                       QRect* picture = nullptr, QRect* window = nullptr) {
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
  for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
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
  if (pid && picture && run.firstFrameMs >= 0) {
    *picture = QRect();
    const double asked = nowMs();
    double sameSince = asked;
    while (nowMs() - asked < 30000 && nowMs() - sameSince < 2000) {
      const QRect now = screen.clipPicture();
      if (now != *picture) sameSince = nowMs();
      *picture = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (window) *window = picture->isEmpty() ? QRect() : screen.windowAt(picture->center());
  }
  if (pid && measureCpu && run.firstFrameMs >= 0) {
    const double cpu0 = cpuSeconds(pid);
    const double server0 = cpuSeconds(screen.serverPid());
    std::this_thread::sleep_for(std::chrono::seconds(playSeconds));
    run.cpu = cpuSeconds(pid) - cpu0;
    run.serverCpu = cpuSeconds(screen.serverPid()) - server0;
    run.rssMiB = residentMiB(pid);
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

}  // namespace screen_watch
