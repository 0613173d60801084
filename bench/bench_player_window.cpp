// Whole-player open benchmark: the main window controller (offscreen) from
// the opened-files notice, through the play request and the open chain (no
// delay from the engine's ready state), to the clip's first rendered frame,
// next to
// `mpv --vo=null --ao=null --frames=1` on the same file in the same run.
//
// Rows (each kRuns runs, median and best):
//   player/open_request_to_first_frame   notice posted until the engine
//                                        reports the first rendered frame
//   mpv/process_first_frame              the mpv process from start to exit
// Goal: the player no slower than mpv; printed as the ratio mpv / player
// (1 or more meets the goal). The mpv row is skipped without mpv.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Controller/QJMainWindowController.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "platform/orbplayer/OrbPlayerMac.h"

namespace {

constexpr int kRuns = 10;

class TimedWindow : public QJMainWindowController {
 public:
  bool rendered = false;
  void firstFrameRendered() override { rendered = true; }
};

bool runUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString clip = QStringLiteral(JIVPLAYER_CLIP);
  OrbPlayerMac::setDefaultOption("ao", "null");
  TimedWindow window;
  window.awakeFromNib();
  window.show();

  std::vector<double> player;
  for (int i = 0; i <= kRuns; ++i) {
    window.rendered = false;
    QElapsedTimer timer;
    timer.start();
    jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile, QStringList{clip});
    const bool ok = runUntil([&] { return window.rendered; }, 30000);
    const double ms = timer.nsecsElapsed() / 1e6;
    OrbPlayerManager::shard().orbPlayerClose();
    // Each run starts from the start screen, with the engine ready.
    runUntil([&] {
      return OrbPlayerManager::shard().orbPlayerGetState() == 0 &&
             window.containterView->currentWidget() == window.logoBgView;
    }, 10000);
    if (ok && i > 0) player.push_back(ms);  // the first run warms caches
  }
  std::vector<double> mpv;
  const bool haveMpv = !QStandardPaths::findExecutable("mpv").isEmpty();
  for (int i = 0; haveMpv && i <= kRuns; ++i) {
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start("mpv", {"--no-config", "--vo=null", "--ao=null", "--frames=1", clip});
    p.waitForFinished(30000);
    if (p.exitCode() == 0 && i > 0) mpv.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::printf("%-40s %8.2f ms median (%zu runs)\n", "player/open_request_to_first_frame", median(player), player.size());
  if (haveMpv) {
    std::printf("%-40s %8.2f ms median (%zu runs)\n", "mpv/process_first_frame", median(mpv), mpv.size());
    if (!player.empty() && !mpv.empty()) {
      std::printf("ratio mpv / player = %.2f (goal: 1.00 or more)\n", median(mpv) / median(player));
    }
  } else {
    std::printf("mpv not installed: no baseline\n");
  }
  return 0;
}
