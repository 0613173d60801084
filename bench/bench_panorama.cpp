// Panorama view benchmark, on a 10-second 3840x1920 equirectangular H.264
// clip made with ffmpeg, under one Xvfb server this program starts (it runs
// itself there; the display of an X session is never used).
//
//   engine/turning   the engine in a 1280x640 window with show mode 4, its
//                    view turned by one degree at every frame it shows
//                    (OpenGL renderer where the display gives a context:
//                    the projection is a shader with the angles as uniforms)
//   libmpv/v360      bare libmpv playing the same clip through its v360
//                    filter to a 1280x640 flat view (software render API),
//                    turned by one vf-command per rendered frame
//
// Both play untimed (as fast as frames can be made and shown, none dropped).
// Figures are frames per second over kSeconds of playback, the two sides
// taking turns for kMinRuns rounds; the ratio of the medians is engine /
// libmpv, higher is better. Goal: above 1.0 (faster).
#include <mpv/client.h>
#include <mpv/render.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/orbplayer/OrbPlayerFilter.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbSoftwareFrame.h"
#include "run_stats.h"

namespace {

constexpr const char* kInner = "JV_BENCH_PANORAMA_INNER";
constexpr int kSeconds = 5;

bool makeClip(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "testsrc2=size=3840x1920:rate=30", "-t", "10", "-c:v", "libx264", "-preset",
                "ultrafast", "-pix_fmt", "yuv420p", path});
  return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0 && QFile::exists(path);
}

class NoFilterDelegate : public OrbPlayerFilterDelegate {
 public:
  void prepareAddFilter() override {}
  void didCompleteFirstFrameRender() override {}
  void receiveGifData(const QImage&) override {}
};

class FirstFrame : public OrbPlayerMacDelegate {
 public:
  bool shown = false;
  void onFirstFrameRender(OrbPlayerMac*) override { shown = true; }
};

double engineTurning(const QString& clip) {
  NoFilterDelegate filterDelegate;
  auto filter = OrbPlayerFilter::filterWithDelegate(&filterDelegate);
  FirstFrame first;
  QWidget window;
  window.resize(1280, 640);
  OrbPlayerMac engine;
  engine.setDelegate(&first);
  engine.setView(&window);
  window.show();
  QElapsedTimer wait;
  wait.start();
  while (!(window.windowHandle() && window.windowHandle()->isExposed()) && wait.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  if (engine.open(clip) != 0) return -1;
  while (!first.shown && wait.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  if (!first.shown) return -1;
  std::printf("engine renderer: %s\n", engine.isUsingOpenGL() ? "OpenGL" : "software");
  filter->setShowMode(4);
  double yaw = 0;
  quint64 last = engine.framesShown();
  quint64 frames = 0;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < kSeconds * 1000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const quint64 shown = engine.framesShown();
    if (shown == last) continue;
    frames += shown - last;
    last = shown;
    yaw += 1;
    filter->updateTransformAngleX(yaw, 10);
  }
  const double fps = frames * 1000.0 / clock.elapsed();
  engine.setDelegate(nullptr);
  engine.close();
  return fps;
}

double libmpvV360(const QString& clip) {
  mpv_handle* mpv = mpv_create();
  if (!mpv) return -1;
  mpv_set_option_string(mpv, "vo", "libmpv");
  mpv_set_option_string(mpv, "ao", "null");
  mpv_set_option_string(mpv, "hwdec", "no");
  mpv_set_option_string(mpv, "loop-file", "inf");
  mpv_set_option_string(mpv, "untimed", "yes");
  mpv_set_option_string(mpv, "framedrop", "no");
  mpv_set_option_string(mpv, "vf",
                        "@pano:lavfi=[v360=input=e:output=flat:h_fov=90:v_fov=53.13:w=1280:h=640:"
                        "pitch=10:reset_rot=1]");
  if (mpv_initialize(mpv) < 0) return -1;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
      {MPV_RENDER_PARAM_INVALID, nullptr}};
  mpv_render_context* render = nullptr;
  if (mpv_render_context_create(&render, mpv, params) < 0) return -1;
  std::atomic<int> updates{0};
  mpv_render_context_set_update_callback(
      render, [](void* counter) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); },
      &updates);
  const char* load[] = {"loadfile", nullptr, nullptr};
  const QByteArray path = QFile::encodeName(clip);
  load[1] = path.constData();
  mpv_command(mpv, load);
  std::vector<uint32_t> pixels(1280 * 640);
  double yaw = 0;
  quint64 frames = 0;
  bool started = false;
  QElapsedTimer clock;
  QElapsedTimer limit;
  limit.start();
  while (limit.elapsed() < 60000) {
    if (updates.exchange(0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (!(mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME)) continue;
    jv::testing::renderSoftwareFrame(render, 1280, 640, pixels.data());
    if (!started) {
      started = true;
      clock.start();
      continue;
    }
    ++frames;
    if (clock.elapsed() >= kSeconds * 1000) break;
    yaw = yaw >= 179 ? -180 : yaw + 1;
    const QByteArray angle = QByteArray::number(yaw);
    const char* turn[] = {"vf-command", "pano", "yaw", angle.constData(), nullptr};
    mpv_command_async(mpv, 0, turn);
  }
  const double fps = started && clock.elapsed() > 0 ? frames * 1000.0 / clock.elapsed() : -1;
  mpv_render_context_free(render);
  mpv_terminate_destroy(mpv);
  return fps;
}

int inner(int argc, char** argv) {
  QApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  QTemporaryDir folder;
  const QString clip = folder.filePath(QStringLiteral("equirect2160.mp4"));
  if (!makeClip(clip)) {
    std::printf("skipped: ffmpeg could not make the clip\n");
    return 0;
  }
  OrbPlayerMac::setDefaultOption("ao", "null");
  // Both sides show frames as fast as they can make them (no clock, no
  // dropped frame): played in real time, both kept to the clip's 30 frames
  // a second and the ratio said nothing.
  OrbPlayerMac::setDefaultOption("untimed", "yes");
  OrbPlayerMac::setDefaultOption("framedrop", "no");
  std::vector<double> engines, v360s;
  for (int round = 0; round < kMinRuns; ++round) {
    const double engine = engineTurning(clip);
    const double v360 = libmpvV360(clip);
    if (engine > 0) engines.push_back(engine);
    if (v360 > 0) v360s.push_back(v360);
  }
  const Stats engine = statsOf(engines), v360 = statsOf(v360s);
  std::printf("%-24s %8.1f frames/s (median of %d)\n", "engine/turning", engine.median,
              engine.runs);
  std::printf("%-24s %8.1f frames/s (median of %d)\n", "libmpv/v360", v360.median, v360.runs);
  const double ratio = engine.runs > 0 && v360.runs > 0 ? engine.median / v360.median : 0;
  std::printf(
      "goal panorama engine / libmpv v360 frames per second: ratio %.2f (goal > 1.00, medians of "
      "%d, load %s) %s\n",
      ratio, kMinRuns, loadAverageText().c_str(), ratio > 1.0 ? "met" : "missed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsEmpty(kInner)) return inner(argc, argv);
  QCoreApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
    std::printf("skipped: needs Xvfb and ffmpeg\n");
    return 0;
  }
  QProcess xvfb;
  xvfb.start(QStringLiteral("Xvfb"),
             {"-displayfd", "1", "-screen", "0", "1600x900x24", "-nolisten", "tcp"});
  if (!xvfb.waitForReadyRead(10000)) {
    std::printf("skipped: Xvfb did not start\n");
    return 0;
  }
  const QString display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert(kInner, "1");
  run.setProcessEnvironment(env);
  run.setProcessChannelMode(QProcess::ForwardedChannels);
  run.start(QCoreApplication::applicationFilePath(), {});
  run.waitForFinished(600000);
  xvfb.terminate();
  xvfb.waitForFinished(5000);
  return run.exitCode();
}
