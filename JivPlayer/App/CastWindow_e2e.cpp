// The main window casts to a real renderer: a gmediarender inside the
// network namespace of testing/run_in_netns.sh, the player offscreen over
// libmpv. The device list shows the renderer, its button casts the clip,
// the control panel shows the cast while the local engine waits, and
// stopping hands the renderer's position back to the local engine.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <random>

#include "App/MainWindowCasting.h"
#include "CastScreen/CastControlPanelViewController.h"
#include "CastScreen/CastOtherServiceCell.h"
#include "CastScreen/CastServicesListView.h"
#include "Controller/PlayingWindow_test_util.h"
#include "Controller/QJMainWindowController.h"
#include "Controller/SidePanels.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"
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
    port_ = 49200 + int(random() % 15000);
    const QString home = folder + QStringLiteral("/home-") + uuid_;
    QDir().mkpath(home);
    log_ = folder + QStringLiteral("/gmediarender.log");
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(QStringLiteral("gmediarender"),
                   {QStringLiteral("-I"), interfaceName(), QStringLiteral("-u"), uuid_, QStringLiteral("-f"), name,
                    QStringLiteral("-p"), QString::number(port_), QStringLiteral("--logfile"), log_,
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
      if (file.open(QIODevice::ReadOnly)) std::cerr << file.readAll().right(6000).toStdString() << "\n";
    }
  }
  bool ready() {
    return runEventLoopUntil(
        [this] {
          for (int p = port_; p < port_ + 5; ++p) {
            if (run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("5"),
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

void saveArtifact(QWidget* view, const QString& name) {
  const QString folder = QStringLiteral(JIVPLAYER_ARTIFACTS);
  QDir().mkpath(folder);
  view->grab().save(folder + QLatin1Char('/') + name);
}

TEST(CastWindowE2E, TheMainWindowCastsTheClipAndTakesThePositionBack) {
  if (interfaceName().isEmpty()) GTEST_SKIP() << "runs inside run_in_netns.sh";
  jv::testing::TestHome home;
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/jv-castwin-XXXXXX"));
  const QString clip = folder.filePath(QStringLiteral("clip.ogv"));
  run(QStringLiteral("ffmpeg"),
      {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=60:size=160x120:rate=10", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=60", "-c:v", "libtheora", "-q:v", "3", "-g", "1", "-c:a", "libvorbis", clip},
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
  auto casting = std::make_unique<MainWindowCasting>(*window);
  auto state = [] { return OrbPlayerManager::shard().orbPlayerGetState(); };

  jv::NotificationCenter::defaultCenter().post(ShellNotifications::doubleClickLocalFile, QStringList{clip});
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
  saveArtifact(list, QStringLiteral("cast-device-list.png"));
  ASSERT_TRUE(findCell());

  // Its button casts the clip: the panel shows the cast, the local engine
  // waits and the progress follows the renderer.
  cell->castBtnAction();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return !window->sidePanels->castPaneltView->isHidden() && panel->castStatuLabel->text() == "投屏中"; },
      60000))
      << panel->castStatuLabel->text().toStdString();
  EXPECT_TRUE(window->playback->isCastting);
  EXPECT_TRUE(runEventLoopUntil([&] { return state() == 2 || state() == 3; }, 20000)) << state();
  ASSERT_TRUE(runEventLoopUntil([&] { return window->progressSlider->value() >= 5; }, 60000))
      << window->progressSlider->value();
  EXPECT_TRUE(state() == 2 || state() == 3);
  saveArtifact(window.get(), QStringLiteral("cast-control-panel.png"));

  // Stop: the local engine seeks to the renderer's position and resumes.
  const double rendererSeconds = ZaROVU::sharedManager().mediaRelTime();
  ASSERT_GE(rendererSeconds, 2.0);
  panel->stopCastButton->click();
  ASSERT_TRUE(runEventLoopUntil([&] { return state() == 4; }, 30000));
  EXPECT_GE(OrbPlayerManager::shard().orbPlayerGetPosition(), qint64(rendererSeconds * 1000) - 1000);
  EXPECT_TRUE(runEventLoopUntil([&] { return window->sidePanels->castPaneltView->isHidden(); }, 10000));
  EXPECT_FALSE(ZaROVU::sharedManager().isCastting());

  // A loopback play URL goes to the renderer through the framework's relay.
  QProcess origin;
  const QString originLog = folder.filePath(QStringLiteral("origin.log"));
  origin.start(QStringLiteral("python3"),
               {QStringLiteral(JIVPLAYER_SOURCE_DIR "/platform/dlna/testing/range_server.py"), folder.path(), originLog});
  ASSERT_TRUE(origin.waitForReadyRead(30000));
  const int port = origin.readLine().trimmed().toInt();
  ASSERT_GT(port, 0);
  const QString source = QStringLiteral("http://127.0.0.1:%1/clip.ogv").arg(port);
  window->playback->openNewVideoNotify(QVariantMap{{QStringLiteral("videourlKey"), source},
                                                   {QStringLiteral("playSourceKey"), 1},
                                                   {QStringLiteral("urlFromKey"), 0},
                                                   {QStringLiteral("addToPlaylist"), QStringLiteral("0")}});
  ASSERT_TRUE(runEventLoopUntil([&] { return window->playback->strVideoURL == source && state() == 4; }, 30000));
  window->showCastDevicesListView();
  ASSERT_TRUE(runEventLoopUntil(findCell, 30000));
  cell->castBtnAction();
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return !window->sidePanels->castPaneltView->isHidden() && panel->castStatuLabel->text() == "投屏中"; },
      60000))
      << panel->castStatuLabel->text().toStdString();
  const QString relayed = ZaROVU::sharedManager().castUrl();
  EXPECT_TRUE(relayed.startsWith(u"http://127.0.0.2:")) << relayed.toStdString();
  EXPECT_NE(relayed, source);
  ASSERT_TRUE(runEventLoopUntil([&] { return ZaROVU::sharedManager().mediaRelTime() > 1; }, 60000));
  QFile logFile(originLog);
  ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
  EXPECT_TRUE(logFile.readAll().contains("JivPlayer-cast-relay"));
  panel->stopCastButton->click();
  EXPECT_TRUE(runEventLoopUntil([&] { return window->sidePanels->castPaneltView->isHidden(); }, 10000));
  origin.kill();
  origin.waitForFinished();

  casting.reset();
  jv::testing::closePlayingWindow(window);
}

}  // namespace
