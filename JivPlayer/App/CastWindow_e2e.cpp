// The main window casts to a real renderer: a gmediarender inside the
// network namespace of testing/run_in_netns.sh, the player offscreen over
// libmpv. The device list shows the renderer, its button casts the clip,
// the control panel shows the cast while the local engine waits, and
// stopping hands the renderer's position back to the local engine. Then a
// task the engine has finished plays from the engine's loopback play server
// and casts through the framework's relay.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <future>
#include <random>

#include "App/MainWindowCasting.h"
#include "JVDownloadService/DownloadService.h"
#include "task/daz_real_engine_test_util.h"
#include "CastScreen/CastControlPanelViewController.h"
#include "CastScreen/CastOtherServiceCell.h"
#include "CastScreen/CastServicesListView.h"
#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/QJMainWindowParts_test_util.h"
#include "View/ControlWidgets.h"
#include "Controller/PlaybackController.h"
#include "SidePanels/SidePanels.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/dlna/MediaServer.h"
#include "platform/dlna/ZaROVU.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::runEventLoopUntil;

QString interfaceName() { return qEnvironmentVariable("JV_CAST_INTERFACE"); }

QByteArray run(const QString& program, const QStringList& args, int timeoutMs = 120000) {
  QProcess process;
  process.start(program, args);
  process.waitForFinished(timeoutMs);
  return process.readAllStandardOutput();
}

class Renderer {
 public:
  Renderer(const QString& folder, const QString& name) {
    std::random_device random;
    uuid_ = QStringLiteral("%1-0000-4000-8000-%2")
                .arg(random(), 8, 16, QLatin1Char('0'))
                .arg(QString::number(random(), 16).rightJustified(12, u'0'));
    // Above the ports run_in_netns.sh leaves to the namespace's connections.
    port_ = 49200 + int(random() % 15000);
    const QString home = folder + QStringLiteral("/home-") + uuid_;
    QDir().mkpath(home);
    log_ = folder + QStringLiteral("/gmediarender.log");
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    // The renderer ends with the test also when the test dies: left behind,
    // it would keep the test's output open and the runner waiting for it.
    const pid_t parent = ::getpid();
    process_.setChildProcessModifier([parent] {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);  // the test is gone already
    });
    process_.start(
        QStringLiteral("gmediarender"),
        {QStringLiteral("-I"), interfaceName(), QStringLiteral("-u"), uuid_, QStringLiteral("-f"),
         name, QStringLiteral("-p"), QString::number(port_), QStringLiteral("--logfile"), log_,
         QStringLiteral("--gstout-audiopipe"), QStringLiteral("fakesink sync=true"),
         QStringLiteral("--gstout-videopipe"), QStringLiteral("fakesink sync=true")});
  }
  ~Renderer() {
    if (process_.state() != QProcess::NotRunning) {
      ::kill(pid_t(process_.processId()), SIGKILL);
      process_.waitForFinished(30000);
    }
    if (::testing::Test::HasFailure()) {
      QFile file(log_);
      // Less the volume polls, one a second, which would fill the tail.
      QByteArray kept;
      if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd()) {
          const QByteArray line = file.readLine();
          if (!line.contains("CurrentVolume")) kept += line;
        }
      }
      std::cerr << kept.right(6000).toStdString() << "\n";
    }
  }
  bool ready() {
    return runEventLoopUntil(
        [this] {
          for (int p = port_; p < port_ + 5; ++p) {
            if (run(QStringLiteral("curl"),
                    {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("5"),
                     QStringLiteral("http://127.0.0.2:%1/description.xml").arg(p)})
                    .contains(uuid_.toLatin1())) {
              return true;
            }
          }
          return false;
        },
        60000);
  }

 private:
  QString uuid_, log_;
  int port_ = 0;
  QProcess process_;
};

// The engine, set up as the player sets it up at launch, downloads `clip`
// from `nginx` (its origin, serving the folder's "www") as a task; once the
// task has finished, the engine's play server's URL of its file.
std::optional<std::string> finishedTaskPlayUrl(DazNginx& nginx, const QString& folder,
                                               const QString& clip) {
  // The play server serves what is named as a video: the clip in Matroska.
  const QString served = QString::fromStdString(nginx.www() + "/clip.mkv");
  run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", clip, "-c", "copy", served}, 120000);
  if (!QFile::exists(served)) {
    ADD_FAILURE() << "ffmpeg made no Matroska clip";
    return std::nullopt;
  }
  DazCloseOutsideHosts();
  DownloadService& service = DownloadService::shared();
  service.setup(folder + QStringLiteral("/store"));
  const std::string out = (folder + QStringLiteral("/tasks")).toStdString();
  QDir().mkpath(QString::fromStdString(out));
  auto created = std::make_shared<std::promise<corvekit::Result<corvekit::TaskPtr>>>();
  auto done = created->get_future();
  // Queued behind the set-up: it meets an engine already started.
  service.downloadManager->createTask(
      corvekit::CreateTaskContext(corvekit::TaskType::general, out, nginx.Url("clip.mkv"),
                                  "clip.mkv"),
      [created](corvekit::Result<corvekit::TaskPtr> r) { created->set_value(r); });
  // The event loop runs meanwhile, and the bound grows with the build's
  // time scale as the test's other waits do.
  if (!runEventLoopUntil(
          [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
          60000)) {
    ADD_FAILURE() << "the task was not created";
    return std::nullopt;
  }
  const corvekit::Result<corvekit::TaskPtr> result = done.get();
  if (!result.ok()) {
    ADD_FAILURE() << "the task failed: " << result.error().debugDescription();
    return std::nullopt;
  }
  const corvekit::TaskPtr task = result.value();
  const QString file = QString::fromStdString(out) + QStringLiteral("/clip.mkv");
  const qint64 size = QFileInfo(served).size();
  if (!runEventLoopUntil(
          [&] {
            return task->state() == corvekit::TaskState::success && QFileInfo(file).size() == size;
          },
          60000)) {
    ADD_FAILURE() << "the task did not finish: state " << int(task->state()) << ", "
                  << QFileInfo(file).size() << " of " << size << " bytes; " << nginx.errors();
    return std::nullopt;
  }
  auto url = service.downloadManager->playingURL(file.toStdString());
  if (!url) ADD_FAILURE() << "no play URL for " << file.toStdString();
  return url;
}

TEST(CastWindowE2E, TheMainWindowCastsTheClipAndTakesThePositionBack) {
  if (interfaceName().isEmpty()) GTEST_SKIP() << "runs inside run_in_netns.sh";
  jv::testing::TestHome home;
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/jv-castwin-XXXXXX"));
  // WebM rather than Ogg: its header carries the duration. The renderer
  // (gstreamer) learns an Ogg stream's duration by reading the file's end
  // over HTTP, and on a loaded machine it was seen to report 0:00:01 for
  // the whole cast instead, so that the progress the window shows (from
  // the renderer's answers, as it should) could not follow the position.
  const QString clip = folder.filePath(QStringLiteral("clip.webm"));
  run(QStringLiteral("ffmpeg"),
      {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=60:size=160x120:rate=10", "-f",
       "lavfi", "-i", "sine=frequency=440:duration=60", "-c:v", "libvpx", "-deadline", "realtime",
       "-cpu-used", "8", "-b:v", "300k", "-g", "1",
       // One thread: with threads of its own the encoder takes several times
       // as long (and many times the processor time).
       "-threads", "1", "-c:a", "libvorbis", clip},
      300000);
  ASSERT_TRUE(QFile::exists(clip)) << "ffmpeg made no clip";
  LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
  Renderer renderer(folder.path(), QStringLiteral("Netns TV"));
  ASSERT_TRUE(renderer.ready());

  ZaROVU::sharedManager().setNetworkInterface(interfaceName());
  ZaROVU::sharedManager().setSearchSeconds(3);
  OrbPlayerMac::setDefaultOption("ao", "null");
  auto window = std::make_unique<QJMainWindowController>();
  window->awakeFromNib();
  window->resize(960, 600);
  window->show();
  auto casting = std::make_unique<MainWindowCasting>(window->castingHost());
  auto state = [] { return OrbPlayerManager::shard().orbPlayerGetState(); };

  jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile,
                                               QStringList{clip});
  // The first video starts the silent pre-search: the cast button blinks
  // until it ends, then shows its normal look.
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return windowParts(window).castButton->contentsAnimationCount() > 0; }, 30000));
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return windowParts(window).castButton->contentsAnimationCount() == 0; }, 30000));
  EXPECT_EQ(windowParts(window).castButton->themeImageId(), 71);
  EXPECT_EQ(windowParts(window).castButton->themeImageState(), 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }, 30000));

  // The device list shows the renderer (searching again while it does not).
  window->showCastDevicesListView();
  CastServicesListView* list = nullptr;
  CastControlPanelViewController* panel = nullptr;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (auto* l = dynamic_cast<CastServicesListView*>(w)) list = l;
    if (auto* p = dynamic_cast<CastControlPanelViewController*>(w)) panel = p;
  }
  ASSERT_TRUE(list);
  // Each reload makes the cells anew: look the cell up each time.
  QPointer<CastOtherServiceCell> cell;
  auto findCell = [&] {
    cell = nullptr;
    // The cells have no meta-object of their own: findChildren would take
    // any widget for one.
    for (QWidget* w : list->findChildren<QWidget*>()) {
      auto* c = dynamic_cast<CastOtherServiceCell*>(w);
      if (c && c->deviceName->text() == QStringLiteral("Netns TV")) cell = c;
    }
    return !cell.isNull();
  };
  for (int attempt = 0; attempt < 6 && !findCell(); ++attempt) {
    if (runEventLoopUntil(findCell, 10000)) break;
    list->refreshButton->click();
  }
  ASSERT_TRUE(findCell()) << "the renderer is not listed";
  ASSERT_TRUE(findCell());

  // The cast starts where the local play is: 20 s into the clip.
  OrbPlayerManager::shard().orbPlayerSetPosition(20000, true);
  ASSERT_TRUE(runEventLoopUntil(
      [&] {
        return OrbPlayerManager::shard().orbPlayerGetPosition() >= 20000 &&
               windowParts(window).playback->playTimeinterval >= 20000;
      },
      30000))
      << OrbPlayerManager::shard().orbPlayerGetPosition();

  // Its button casts the clip: the panel shows the cast, the local engine
  // waits and the progress follows the renderer. (The list may have been
  // made anew while the play went there: the cell is looked up again.)
  ASSERT_TRUE(runEventLoopUntil(findCell, 30000)) << "the renderer left the list";
  cell->castBtnAction();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(runEventLoopUntil(
      [&] {
        return !window->sidePanels()->castPaneltView->isHidden() &&
               panel->castStatuLabel->text() == "投屏中";
      },
      60000))
      << panel->castStatuLabel->text().toStdString();
  EXPECT_TRUE(windowParts(window).playback->isCastting);
  EXPECT_TRUE(runEventLoopUntil([&] { return state() == 2 || state() == 3; }, 20000)) << state();
  // The renderer was asked to seek there once it played: it plays on from
  // 20 s. Had it played from the start, it would have shown the seconds
  // on the way there.
  double shortOf = 0;
  ASSERT_TRUE(runEventLoopUntil(
      [&] {
        const double at = ZaROVU::sharedManager().mediaRelTime();
        if (at < 18) shortOf = std::max(shortOf, at);
        return at >= 19;
      },
      60000))
      << ZaROVU::sharedManager().mediaRelTime();
  EXPECT_LT(shortOf, 10) << "the cast started from the beginning";
  // The slider follows the renderer's position, not the local one (which
  // may have been further on when the cast began).
  const auto rendererPercent = [] {
    const double duration = ZaROVU::sharedManager().mediaTrackDuration();
    return duration > 0 ? int(ZaROVU::sharedManager().mediaRelTime() / duration * 100) : -100;
  };
  ASSERT_TRUE(runEventLoopUntil(
      [&] {
        return ZaROVU::sharedManager().mediaRelTime() >= 23 &&
               std::abs(windowParts(window).progressSlider->value() - rendererPercent()) <= 2;
      },
      60000))
      << windowParts(window).progressSlider->value() << " against " << rendererPercent()
      << " (the renderer at " << ZaROVU::sharedManager().mediaRelTime() << " s of "
      << ZaROVU::sharedManager().mediaTrackDuration() << " s)";
  EXPECT_TRUE(state() == 2 || state() == 3);

  // Stop: the local engine seeks to the renderer's position and resumes.
  const double rendererSeconds = ZaROVU::sharedManager().mediaRelTime();
  ASSERT_GE(rendererSeconds, 2.0);
  panel->stopCastButton->click();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }, 30000));
  EXPECT_GE(OrbPlayerManager::shard().orbPlayerGetPosition(),
            qint64(rendererSeconds * 1000) - 1000);
  EXPECT_TRUE(
      runEventLoopUntil([&] { return window->sidePanels()->castPaneltView->isHidden(); }, 10000));
  EXPECT_FALSE(ZaROVU::sharedManager().isCastting());

  // A finished task of the engine plays from its loopback play server, and
  // that URL goes to the renderer through the framework's relay.
  const std::string originRoot = folder.filePath(QStringLiteral("origin")).toStdString();
  QDir().mkpath(QString::fromStdString(originRoot + "/www"));
  DazNginx nginx(originRoot);
  ASSERT_TRUE(nginx.Start("0", originRoot + "/access.log"));
  const std::optional<std::string> playUrl = finishedTaskPlayUrl(nginx, folder.path(), clip);
  ASSERT_TRUE(playUrl);
  const QString source = QString::fromStdString(*playUrl);
  ASSERT_TRUE(dlna::MediaServer::isLoopbackUrl(QUrl(source))) << playUrl->c_str();
  windowParts(window).playback->openNewVideoNotify(
      QVariantMap{{QStringLiteral("videourlKey"), source},
                  {QStringLiteral("playSourceKey"), 1},
                  {QStringLiteral("urlFromKey"), 0},
                  {QStringLiteral("addToPlaylist"), QStringLiteral("0")}});
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return windowParts(window).playback->strVideoURL == source && state() == 4; }, 30000));
  window->showCastDevicesListView();
  ASSERT_TRUE(runEventLoopUntil(findCell, 30000));
  cell->castBtnAction();
  ASSERT_TRUE(runEventLoopUntil(
      [&] {
        return !window->sidePanels()->castPaneltView->isHidden() &&
               panel->castStatuLabel->text() == "投屏中";
      },
      60000))
      << panel->castStatuLabel->text().toStdString();
  const QString relayed = ZaROVU::sharedManager().castUrl();
  EXPECT_TRUE(relayed.startsWith(u"http://127.0.0.2:")) << relayed.toStdString();
  EXPECT_NE(relayed, source);
  ASSERT_TRUE(runEventLoopUntil([&] { return ZaROVU::sharedManager().mediaRelTime() > 1; }, 60000));
  panel->stopCastButton->click();
  EXPECT_TRUE(
      runEventLoopUntil([&] { return window->sidePanels()->castPaneltView->isHidden(); }, 10000));

  casting.reset();
  jv::testing::closePlayingWindow(window);
  DownloadService::shared().downloadManager->shutdown();
}

}  // namespace
