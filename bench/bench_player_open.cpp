// Player open benchmark: how long the playback engine takes from open() to
// its first rendered frame (software renderer, no sound output) on a small
// fixture, next to the mpv command doing the same work on the same file.
//
// Workloads (each run kRuns times, median and best reported):
//   engine/open_to_first_frame        open() on a ready engine until the
//                                     first frame is rendered
//   engine/create_open_to_first_frame a new engine (libmpv start-up
//                                     included) until the first frame
//   mpv/process_first_frame           `mpv --vo=null --ao=null --frames=1`
//                                     from process start to exit
// The ratio mpv / engine (above 1: the engine is faster) is printed for the
// create-and-open case, which does the same work as the mpv process. The
// mpv row is skipped when the mpv command is not installed.
//
// The fixture is a 2-second 320x240 H.264 + AAC file made with ffmpeg.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

constexpr int kRuns = 15;

class FirstFrameWatch : public OrbPlayerMacDelegate {
 public:
  bool firstFrame = false;
  bool failed = false;
  void onFirstFrameRender(OrbPlayerMac*) override { firstFrame = true; }
  void onOpenComplete(OrbPlayerMac*, bool ok) override { failed = failed || !ok; }
};

struct Stats {
  double median = 0;
  double best = 0;
  int runs = 0;
};

Stats statsOf(std::vector<double> ms) {
  Stats s;
  if (ms.empty()) return s;
  std::sort(ms.begin(), ms.end());
  s.median = ms[ms.size() / 2];
  s.best = ms.front();
  s.runs = static_cast<int>(ms.size());
  return s;
}

// One open until the first frame on `engine`; milliseconds, or -1.
double openToFirstFrame(OrbPlayerMac& engine, const QString& file) {
  FirstFrameWatch watch;
  engine.setDelegate(&watch);
  QElapsedTimer timer;
  timer.start();
  if (engine.open(file) != 0) return -1;
  const bool done = jv::testing::runEventLoopUntil([&] { return watch.firstFrame || watch.failed; },
                                                   30000);
  const double ms = timer.nsecsElapsed() / 1e6;
  engine.close();
  jv::testing::runEventLoopUntil([&] { return engine.state() == OrbPlayerMac::kReady; }, 10000);
  engine.setDelegate(nullptr);
  return done && watch.firstFrame ? ms : -1;
}

void printRow(const char* name, const Stats& s) {
  std::printf("%-36s %8.2f ms median %8.2f ms best  (%d runs)\n", name, s.median, s.best, s.runs);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
#ifndef NDEBUG
  std::printf("WARNING: Assertions are enabled; benchmarks unnecessarily slow\n");
#endif
  std::printf("engine:  %s\n", qPrintable(OrbPlayerMac::versionText()));
  std::printf("cpus:    %u\n", std::thread::hardware_concurrency());

  QTemporaryDir folder;
  const auto media = jv::testing::OrbTestMedia::make(folder.path());
  if (!media) {
    std::printf("skipped: ffmpeg could not make the fixture\n");
    return 0;
  }
  OrbPlayerMac::setDefaultOption("ao", "null");

  std::vector<double> warm;
  {
    OrbPlayerMac engine;
    openToFirstFrame(engine, media->video);  // warm the file cache and libraries
    for (int i = 0; i < kRuns; ++i) {
      const double ms = openToFirstFrame(engine, media->video);
      if (ms >= 0) warm.push_back(ms);
    }
  }
  std::vector<double> cold;
  for (int i = 0; i < kRuns; ++i) {
    QElapsedTimer timer;
    timer.start();
    auto engine = std::make_unique<OrbPlayerMac>();
    FirstFrameWatch watch;
    engine->setDelegate(&watch);
    if (engine->open(media->video) != 0) continue;
    jv::testing::runEventLoopUntil([&] { return watch.firstFrame || watch.failed; }, 30000);
    const double ms = timer.nsecsElapsed() / 1e6;
    engine->setDelegate(nullptr);
    if (watch.firstFrame) cold.push_back(ms);
  }
  const Stats warmStats = statsOf(warm);
  const Stats coldStats = statsOf(cold);
  printRow("engine/open_to_first_frame", warmStats);
  printRow("engine/create_open_to_first_frame", coldStats);

  const QString mpv = QStandardPaths::findExecutable("mpv");
  if (mpv.isEmpty()) {
    std::printf("%-36s skipped: the mpv command is not installed\n", "mpv/process_first_frame");
    return 0;
  }
  std::vector<double> external;
  for (int i = 0; i < kRuns; ++i) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(mpv, {"--no-config", "--really-quiet", "--vo=null", "--ao=null", "--frames=1",
                        media->video});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) continue;
    external.push_back(timer.nsecsElapsed() / 1e6);
  }
  const Stats mpvStats = statsOf(external);
  printRow("mpv/process_first_frame", mpvStats);
  if (coldStats.median > 0 && mpvStats.median > 0) {
    std::printf("ratio mpv / engine (create and open): %.2f\n", mpvStats.median / coldStats.median);
  }
  return 0;
}
