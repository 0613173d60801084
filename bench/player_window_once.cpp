// The playback engine in a window of its own, as the player shows it: a
// top-level widget of the clip's size whose picture the engine draws (OpenGL
// when the display offers it, software with --software). It opens the clip
// named on the command line, plays it (in a loop with --loop, sound to the
// null output) and runs until it is killed. bench_player_render starts it
// under Xvfb and watches the screen from outside, beside mpv.
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>

#include "platform/orbplayer/OrbPlayerMac.h"

namespace {

// With JV_BENCH_T0 (steady-clock nanoseconds at the process's start, from
// the bench) set, the milestones of the start go to stderr, for profiles.
void trace(const char* label) {
  static const qint64 t0 = qEnvironmentVariableIsSet("JV_BENCH_T0") ? qgetenv("JV_BENCH_T0").toLongLong() : -1;
  if (t0 < 0) return;
  const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  std::fprintf(stderr, "trace %-14s %8.1f ms\n", label, (now - t0) / 1e6);
}

class TraceDelegate : public OrbPlayerMacDelegate {
 public:
  void onOpenComplete(OrbPlayerMac*, bool) override { trace("opened"); }
  void onFirstFrameRender(OrbPlayerMac*) override { trace("first frame"); }
};

}  // namespace

int main(int argc, char** argv) {
  trace("main");
  QApplication app(argc, argv);
  trace("application");
  QString clip;
  bool software = false;
  bool loop = false;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == QStringLiteral("--software")) {
      software = true;
    } else if (arg == QStringLiteral("--loop")) {
      loop = true;
    } else {
      clip = arg;
    }
  }
  if (clip.isEmpty()) return 2;
  OrbPlayerMac::setDefaultOption("ao", "null");
  if (loop) OrbPlayerMac::setDefaultOption("loop-file", "inf");
  OrbPlayerMac engine;
  TraceDelegate traceDelegate;
  engine.setDelegate(&traceDelegate);
  if (software) engine.setConfig(901, "1");
  QWidget window;
  window.setWindowTitle(QStringLiteral("player_window_once"));
  window.resize(1280, 720);
  engine.setView(&window);
  window.show();
  trace("window shown");
  if (engine.open(clip) != 0) return 1;
  trace("open called");
  return app.exec();
}
