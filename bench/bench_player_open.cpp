// Player open benchmark: the playback engine from open() to its first
// rendered frame (software renderer, no sound output) on a small fixture,
// compared like with like.
//
// (a) Whole process, both sides paying process and library start-up:
//   process/player_open_once     bench/player_open_once: the engine in a
//                                program of its own, open to first frame
//   process/mpv_first_frame      `mpv --vo=null --ao=null --frames=1`
// (b) In process, both sides paying libmpv start-up and the render API:
//   engine/create_open_to_first_frame  a new OrbPlayerMac until its first
//                                      frame
//   libmpv/create_open_to_first_frame  bare libmpv with the engine's options,
//                                      the software render API and an update
//                                      callback, rendering on this thread
//   engine/open_to_first_frame         open() on a ready engine (no start-up)
// Each runs kRuns times; median and best are printed, with the ratios
// mpv / player_open_once and libmpv / engine (above 1: the engine is
// faster). The mpv rows are skipped when the mpv command is not installed.
//
// For bare libmpv the time from its video reconfiguration to the first
// rendered frame is printed too. The bare loop renders on the thread that
// drains its events; the engine renders on a thread of its own
// (OrbRenderThread) while its GUI thread drains events, so neither waits
// for the other (bench_player_render compares the engine with libmpv
// rendering on a thread of its own too, on a 720p clip).
//
// The fixture is a 2-second 320x240 H.264 + AAC file made with ffmpeg.
#include <mpv/client.h>
#include <mpv/render.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "first_frame_watch.h"
#include "platform/orbplayer/OrbMpvDefaults.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbSoftwareFrame.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"
#include "run_stats.h"

namespace {

constexpr int kRuns = 15;

// One open until the first frame on `engine`; milliseconds, or -1.
double openToFirstFrame(OrbPlayerMac& engine, const QString& file) {
  FirstFrameWatch watch;
  engine.setDelegate(&watch);
  QElapsedTimer timer;
  timer.start();
  if (engine.open(file) != 0) return -1;
  const bool done =
      jv::testing::runEventLoopUntil([&] { return watch.firstFrame || watch.failed; }, 30000);
  const double ms = timer.nsecsElapsed() / 1e6;
  engine.close();
  jv::testing::runEventLoopUntil([&] { return engine.state() == OrbPlayerMac::kReady; }, 10000);
  engine.setDelegate(nullptr);
  return done && watch.firstFrame ? ms : -1;
}

// Bare libmpv, created, opened and rendered in software on this thread, with
// the options the engine sets; milliseconds to the first rendered frame (or
// -1) and, in `reconfigToFrame`, from the video reconfiguration to it.
double bareLibmpvFirstFrame(const QString& file, double* reconfigToFrame) {
  QElapsedTimer timer;
  timer.start();
  mpv_handle* mpv = mpv_create();
  if (!mpv) return -1;
  orb::setMpvDefaults(mpv);
  mpv_set_option_string(mpv, "keep-open", "no");
  mpv_set_option_string(mpv, "ao", "null");
  double result = -1;
  mpv_render_context* render = nullptr;
  mpv_render_param create[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
      {MPV_RENDER_PARAM_INVALID, nullptr}};
  static std::atomic<bool> update{false};
  update = false;
  if (mpv_initialize(mpv) >= 0 && mpv_render_context_create(&render, mpv, create) >= 0) {
    mpv_render_context_set_update_callback(
        render, [](void*) { update = true; }, nullptr);
    const QByteArray path = QFile::encodeName(file);
    const char* load[] = {"loadfile", path.constData(), nullptr};
    mpv_command(mpv, load);
    qint64 reconfigNs = -1;
    std::vector<unsigned char> pixels(4 * 320 * 240);
    while (timer.elapsed() < 30000) {
      const mpv_event* event = mpv_wait_event(mpv, 0.001);
      if (event->event_id == MPV_EVENT_VIDEO_RECONFIG && reconfigNs < 0)
        reconfigNs = timer.nsecsElapsed();
      if (event->event_id == MPV_EVENT_END_FILE) break;
      if (!update.exchange(false) || !(mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME))
        continue;
      if (jv::testing::renderSoftwareFrame(render, 320, 240, pixels.data(), "rgb0") < 0) continue;
      result = timer.nsecsElapsed() / 1e6;
      if (reconfigToFrame) *reconfigToFrame = reconfigNs >= 0 ? result - reconfigNs / 1e6 : -1;
      break;
    }
  }
  if (render) mpv_render_context_free(render);
  mpv_terminate_destroy(mpv);
  return result;
}

// Runs `program` with `arguments` kRuns times; the wall times of the runs
// that exited with 0.
std::vector<double> processRuns(const QString& program, const QStringList& arguments) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) continue;
    ms.push_back(timer.nsecsElapsed() / 1e6);
  }
  return ms;
}

void printRatio(const char* text, const Stats& numerator, const Stats& denominator) {
  if (numerator.median > 0 && denominator.median > 0) {
    std::printf("ratio %s: %.2f\n", text, numerator.median / denominator.median);
  }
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
  std::vector<double> bare;
  std::vector<double> bareGap;
  for (int i = 0; i < kRuns; ++i) {
    double gap = -1;
    const double ms = bareLibmpvFirstFrame(media->video, &gap);
    if (ms < 0) continue;
    bare.push_back(ms);
    if (gap >= 0) bareGap.push_back(gap);
  }
  const Stats warmStats = statsOf(warm);
  const Stats coldStats = statsOf(cold);
  const Stats bareStats = statsOf(bare);
  std::printf("(b) in process\n");
  printRow("engine/open_to_first_frame", warmStats);
  printRow("engine/create_open_to_first_frame", coldStats);
  printRow("libmpv/create_open_to_first_frame", bareStats);
  printRow("libmpv/video_reconfig_to_first_frame", statsOf(bareGap));
  printRatio("libmpv / engine (create and open)", bareStats, coldStats);

  std::printf("(a) whole process\n");
  const QString once = QDir(QCoreApplication::applicationDirPath()).filePath("player_open_once");
  const Stats onceStats = statsOf(processRuns(once, {media->video}));
  printRow("process/player_open_once", onceStats);
  const QString mpv = QStandardPaths::findExecutable("mpv");
  if (mpv.isEmpty()) {
    std::printf("%-36s skipped: the mpv command is not installed\n", "process/mpv_first_frame");
    return 0;
  }
  const Stats mpvStats = statsOf(processRuns(mpv, {"--no-config", "--really-quiet", "--vo=null",
                                                   "--ao=null", "--frames=1", media->video}));
  printRow("process/mpv_first_frame", mpvStats);
  printRatio("mpv / player_open_once (whole process)", mpvStats, onceStats);
  return 0;
}
