// Casts to real renderers: gmediarender processes inside the network
// namespace that run_in_netns.sh makes (one interface, "jvcast0", with
// 127.0.0.2), playing WebM clips made by ffmpeg into fake sinks. The
// renderer's own answers, asked with curl, are the oracle beside the
// framework's view of the cast. Every wait is bounded and generous.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>

#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/dlna/ZaROVU.h"
#include "platform/testing/TestHome.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 90s;

QString interfaceName() { return qEnvironmentVariable("JV_CAST_INTERFACE"); }

// Waits up to `limit` for `done`, polling.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = kWait) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    QThread::msleep(100);
  }
  return done();
}

QByteArray run(const QString& program, const QStringList& args, int timeoutMs = 120000) {
  QProcess process;
  process.start(program, args);
  process.waitForFinished(timeoutMs);
  return process.readAllStandardOutput();
}

// Records what the framework reports; every callback may come from another
// thread.
class Recorder : public ZaRovuSearchDelegate, public ZaRovuPlayerDelegate {
 public:
  void searchDevicesHandleWithSevices(const std::vector<QJUpnpDevicePtr>& devices) override {
    std::lock_guard<std::mutex> lock(mutex);
    batches.push_back(devices);
  }
  void searchFinishHandle() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++finishes;
  }
  void searchDevicesFailedWithError(const ZaROVUError& error) override {
    std::lock_guard<std::mutex> lock(mutex);
    errors.push_back(error.message);
  }
  void currentCastStateChanged(qint64 state) override {
    std::lock_guard<std::mutex> lock(mutex);
    states.push_back(state);
    mainThreadOnly &= onMainQueue();
  }
  void playSuccess() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++playSuccesses;
  }
  void upnpGetVolumeResponse(const QString& volume) override {
    std::lock_guard<std::mutex> lock(mutex);
    volumes.push_back(volume);
  }

  bool onMainQueue() const { return std::this_thread::get_id() == mainThread; }

  std::mutex mutex;
  std::vector<std::vector<QJUpnpDevicePtr>> batches;
  int finishes = 0;
  std::vector<QString> errors;
  std::vector<qint64> states;
  std::vector<QString> volumes;
  int playSuccesses = 0;
  bool mainThreadOnly = true;
  std::thread::id mainThread;
};

// One gmediarender: its own uuid, name, port, pid file, log and home.
class Renderer {
 public:
  Renderer(const QString& folder, const QString& name) : name_(name) {
    std::random_device random;
    uuid_ = QStringLiteral("%1-0000-4000-8000-%2")
                .arg(random(), 8, 16, QLatin1Char('0'))
                .arg(QString::number(random(), 16).rightJustified(12, u'0'));
    // Above the ports run_in_netns.sh leaves to the namespace's connections.
    port_ = 49200 + int(random() % 15000);
    home_ = folder + QStringLiteral("/home-") + uuid_;
    QDir().mkpath(home_);
    log_ = folder + QStringLiteral("/gmediarender-") + uuid_ + QStringLiteral(".log");
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home_);
    process_.setProcessEnvironment(env);
    process_.start(
        QStringLiteral("gmediarender"),
        {QStringLiteral("-I"), interfaceName(), QStringLiteral("-u"), uuid_, QStringLiteral("-f"),
         name_, QStringLiteral("-p"), QString::number(port_), QStringLiteral("-P"),
         folder + QStringLiteral("/gmediarender-") + uuid_ + QStringLiteral(".pid"),
         QStringLiteral("--logfile"), log_, QStringLiteral("--gstout-audiopipe"),
         QStringLiteral("fakesink sync=true"), QStringLiteral("--gstout-videopipe"),
         QStringLiteral("fakesink sync=true")});
  }
  ~Renderer() {
    kill();
    // A failed test shows what the renderer went through.
    if (::testing::Test::HasFailure()) {
      QFile file(log_);
      if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        std::cerr << "---- " << log_.toStdString() << " (end)\n"
                  << text.right(6000).toStdString() << "\n";
      }
    }
  }

  // The renderer answers its description (it may have moved up a port).
  bool ready() {
    return waitUntil([this] {
      for (int p = port_; p < port_ + 5; ++p) {
        if (run(QStringLiteral("curl"),
                {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("5"),
                 QStringLiteral("http://127.0.0.2:%1/description.xml").arg(p)})
                .contains(uuid_.toLatin1())) {
          port_ = p;
          return true;
        }
      }
      return false;
    });
  }

  void kill() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(pid_t(process_.processId()), SIGKILL);
    process_.waitForFinished(30000);
  }

  // The renderer's own answer to a SOAP action, asked with curl.
  QString ask(const QString& service, const QString& serviceType, const QString& action,
              const QString& arguments, const QString& field) {
    const QString body = QStringLiteral(
                             "<?xml version=\"1.0\"?><s:Envelope "
                             "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                             "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/"
                             "\"><s:Body><u:%1 xmlns:u=\"%2\">"
                             "<InstanceID>0</InstanceID>%3</u:%1></s:Body></s:Envelope>")
                             .arg(action, serviceType, arguments);
    const QByteArray answer =
        run(QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"),
             QStringLiteral("-H"), QStringLiteral("Content-Type: text/xml; charset=\"utf-8\""),
             QStringLiteral("-H"), QStringLiteral("SOAPACTION: \"%1#%2\"").arg(serviceType, action),
             QStringLiteral("--data-binary"), body,
             QStringLiteral("http://127.0.0.2:%1/upnp/control/%2").arg(port_).arg(service)});
    const auto match = QRegularExpression(QStringLiteral("<%1>([^<]*)</%1>").arg(field))
                           .match(QString::fromUtf8(answer));
    return match.hasMatch() ? match.captured(1) : QString();
  }
  QString transportState() {
    return ask(QStringLiteral("rendertransport1"),
               QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1"),
               QStringLiteral("GetTransportInfo"), {}, QStringLiteral("CurrentTransportState"));
  }
  QString volume() {
    return ask(QStringLiteral("rendercontrol1"),
               QStringLiteral("urn:schemas-upnp-org:service:RenderingControl:1"),
               QStringLiteral("GetVolume"), QStringLiteral("<Channel>Master</Channel>"),
               QStringLiteral("CurrentVolume"));
  }

  const QString& uuid() const { return uuid_; }
  const QString& name() const { return name_; }

 private:
  QString name_, uuid_, home_, log_;
  int port_ = 0;
  QProcess process_;
};

class DlnaCastBase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/jv-cast-XXXXXX"));
    clip_ = folder_->filePath(QStringLiteral("clip.webm"));
    // 120 s of VP8 and Vorbis, small and quick to make; every frame a key
    // frame, so that the renderer's seeks (to key frames) land where they
    // are asked to. WebM rather than Ogg: its header carries the duration.
    // The renderer (gstreamer) learns an Ogg stream's duration by reading
    // the file's end over HTTP; on a loaded machine it was seen to take the
    // stream for ended right after the seek to 60 s (end of stream, the
    // transport stopped) while the picture played on.
    run(QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=duration=120:size=160x120:rate=10"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:duration=120"), QStringLiteral("-c:v"),
         QStringLiteral("libvpx"), QStringLiteral("-deadline"), QStringLiteral("realtime"),
         QStringLiteral("-cpu-used"), QStringLiteral("8"), QStringLiteral("-b:v"),
         QStringLiteral("300k"), QStringLiteral("-g"), QStringLiteral("1"),
         // One thread: with threads of its own the encoder took 13 s (40 s of
         // processor time) for this clip, in one thread 2 s.
         QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-c:a"),
         QStringLiteral("libvorbis"), clip_},
        300000);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  void SetUp() override {
    // (A suite that casts nothing made no clip.)
    if (folder_ != nullptr) {
      ASSERT_TRUE(QFile::exists(clip_)) << "ffmpeg made no clip";
    }
    main_ = std::make_shared<jv::SerialQueue>(QStringLiteral("test main queue"));
    jv::MainQueue::install(main_);
    main_->sync([this] { recorder_->mainThread = std::this_thread::get_id(); });
    manager_ = std::make_unique<ZaROVU>();
    manager_->setNetworkInterface(interfaceName());
    manager_->setSearchSeconds(3);
    manager_->setSearchHandler(recorder_);
    manager_->setPlayerHandler(recorder_);
  }
  void TearDown() override {
    if (HasFailure()) {
      std::lock_guard<std::mutex> lock(recorder_->mutex);
      std::cerr << "cast states:";
      for (qint64 state : recorder_->states) std::cerr << ' ' << state;
      std::cerr << "\n";
    }
    manager_.reset();
    main_->sync([] {});
    jv::MainQueue::install(nullptr);
  }

  // Searches until the renderers with these uuids are in the last batch
  // before the end of a search.
  std::vector<QJUpnpDevicePtr> find(const std::vector<const Renderer*>& renderers) {
    std::vector<QJUpnpDevicePtr> found;
    int finishesBefore;
    {
      std::lock_guard<std::mutex> lock(recorder_->mutex);
      finishesBefore = recorder_->finishes;
      recorder_->batches.clear();
    }
    manager_->search();
    EXPECT_TRUE(manager_->isScanningDevices());
    EXPECT_TRUE(waitUntil([&] {
      std::lock_guard<std::mutex> lock(recorder_->mutex);
      return recorder_->finishes > finishesBefore;
    }));
    EXPECT_FALSE(manager_->isScanningDevices());
    std::lock_guard<std::mutex> lock(recorder_->mutex);
    if (recorder_->batches.empty()) return found;
    for (const Renderer* renderer : renderers) {
      for (const auto& device : recorder_->batches.back()) {
        if (device->uuid == renderer->uuid()) found.push_back(device);
      }
    }
    return found;
  }

  bool sawState(qint64 state) {
    return waitUntil([&] {
      std::lock_guard<std::mutex> lock(recorder_->mutex);
      return std::find(recorder_->states.begin(), recorder_->states.end(), state) !=
             recorder_->states.end();
    });
  }
  void clearStates() {
    std::lock_guard<std::mutex> lock(recorder_->mutex);
    recorder_->states.clear();
  }

  static QTemporaryDir* folder_;
  static QString clip_;
  jv::testing::TestHome home_;
  std::shared_ptr<jv::SerialQueue> main_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::unique_ptr<ZaROVU> manager_;
};

QTemporaryDir* DlnaCastBase::folder_ = nullptr;
QString DlnaCastBase::clip_;

using DlnaCast = DlnaCastBase;

// The search without an interface casts nothing: it makes no clip.
class DlnaNoInterface : public DlnaCastBase {
 protected:
  static void SetUpTestSuite() {}
};

TEST_F(DlnaCast, TwoRenderersInOneBatchThenTheSearchEnds) {
  Renderer first(folder_->path(), QStringLiteral("Living <Room> & TV"));
  Renderer second(folder_->path(), QStringLiteral("Bedroom"));
  ASSERT_TRUE(first.ready());
  ASSERT_TRUE(second.ready());
  const auto devices = find({&first, &second});
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]->friendlyName, first.name());
  EXPECT_EQ(devices[0]->customIdentity, QStringLiteral("uuid:") + first.uuid());
  EXPECT_EQ(devices[1]->friendlyName, second.name());
  EXPECT_FALSE(devices[0]->isQJTV);
  EXPECT_EQ(devices[0]->modelName, "gmediarender");
  std::lock_guard<std::mutex> lock(recorder_->mutex);
  EXPECT_TRUE(recorder_->errors.empty());
}

TEST_F(DlnaCast, CastsALocalFileAndControlsIt) {
  Renderer renderer(folder_->path(), QStringLiteral("Renderer"));
  ASSERT_TRUE(renderer.ready());
  const auto devices = find({&renderer});
  ASSERT_EQ(devices.size(), 1u);
  const QJUpnpDevicePtr device = devices[0];

  manager_->startCastWithDeviceLocalPath(device, clip_, QStringLiteral("clip <1> & \"2\""));
  manager_->seekAfterAVPlayer(8);
  EXPECT_TRUE(manager_->isCastting());
  EXPECT_TRUE(manager_->isCurrentConnect(device));
  ASSERT_TRUE(sawState(ZaROVUCastState::playing));
  {
    std::lock_guard<std::mutex> lock(recorder_->mutex);
    ASSERT_GE(recorder_->states.size(), 2u);
    EXPECT_EQ(recorder_->states[0], ZaROVUCastState::connecting);
    EXPECT_EQ(recorder_->states[1], ZaROVUCastState::playing);
    EXPECT_GE(recorder_->playSuccesses, 1);
    EXPECT_TRUE(recorder_->mainThreadOnly);
  }
  const QString served = manager_->castUrl();
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.2:\\d+/[0-9a-f]{32}\\.webm$"))
          .match(served)
          .hasMatch())
      << served.toStdString();
  EXPECT_EQ(
      jv::DefaultsStore::standard().string(QString::fromLatin1(ZaROVU::kLastCastDeviceCIDKey)),
      QStringLiteral("uuid:") + renderer.uuid());
  EXPECT_EQ(manager_->lastCastDeviceCID(), device->customIdentity);
  EXPECT_FALSE(manager_->lastConnentIsQJTV());
  EXPECT_TRUE(manager_->lastCastQJDeviceCID().isEmpty());

  // The start position: 8 s or later, then rising.
  ASSERT_TRUE(waitUntil([&] { return manager_->mediaRelTime() >= 8; })) << manager_->mediaRelTime();
  const double at = manager_->mediaRelTime();
  ASSERT_TRUE(waitUntil([&] { return manager_->mediaRelTime() > at; }));

  // Pause and play, seen by the framework and by the renderer itself.
  clearStates();
  manager_->mediaPause();
  ASSERT_TRUE(sawState(ZaROVUCastState::paused));
  EXPECT_EQ(manager_->currentCastState(), ZaROVUCastState::paused);
  EXPECT_EQ(renderer.transportState(), "PAUSED_PLAYBACK");
  manager_->mediaPlay();
  ASSERT_TRUE(sawState(ZaROVUCastState::playing));
  EXPECT_EQ(renderer.transportState(), "PLAYING");

  // A seek of the player's own.
  manager_->setNeedRepeatGetTransportInfo(false);
  manager_->mediaSeek(60);
  manager_->setMediaRelTime(60);
  ASSERT_TRUE(waitUntil([&] {
    return renderer.ask(QStringLiteral("rendertransport1"),
                        QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1"),
                        QStringLiteral("GetPositionInfo"), {},
                        QStringLiteral("RelTime")) >= QStringLiteral("0:00:59");
  }));
  manager_->setNeedRepeatGetTransportInfo(true);
  ASSERT_TRUE(waitUntil([&] { return manager_->mediaRelTime() >= 61; }));

  // Volume: "30" reads back; "0" mutes; backMediaVolume restores.
  manager_->mediaVolume(QStringLiteral("30"));
  ASSERT_TRUE(waitUntil([&] { return renderer.volume() == "30"; }));
  ASSERT_TRUE(waitUntil([&] { return manager_->currentVolume() == QStringLiteral("30"); }));
  manager_->mediaVolume(QStringLiteral("0"));
  ASSERT_TRUE(waitUntil([&] { return renderer.volume() == "0"; }));
  ASSERT_TRUE(waitUntil([&] { return manager_->currentVolume() == QStringLiteral("0"); }));
  manager_->backMediaVolume();
  ASSERT_TRUE(waitUntil([&] { return renderer.volume() == "30"; }));
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(recorder_->mutex);
    return !recorder_->volumes.empty() && recorder_->volumes.back() == "30";
  }));

  // stopCast: the renderer stops; the end position is kept; the media is
  // no longer served.
  const double before = manager_->mediaRelTime();
  manager_->stopCast();
  EXPECT_FALSE(manager_->isCastting());
  EXPECT_FALSE(manager_->isCurrentConnect(device));
  EXPECT_GE(manager_->lastCastEndPosition(), before);
  EXPECT_GE(manager_->lastCastEndPosition(), 59);
  ASSERT_TRUE(waitUntil([&] { return renderer.transportState() == "STOPPED"; }));
  ASSERT_TRUE(waitUntil([&] {
    return run(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-w"), QStringLiteral("%{http_code}"), served}) == "404";
  }));
}

TEST_F(DlnaCast, StopWithoutCommandLeavesItPlayingAndAKilledRendererInterrupts) {
  Renderer renderer(folder_->path(), QStringLiteral("Renderer"));
  ASSERT_TRUE(renderer.ready());
  const auto devices = find({&renderer});
  ASSERT_EQ(devices.size(), 1u);

  manager_->startCastWithDeviceLocalPath(devices[0], clip_, QStringLiteral("clip"));
  ASSERT_TRUE(sawState(ZaROVUCastState::playing));
  ASSERT_TRUE(waitUntil([&] { return manager_->mediaRelTime() > 0; }));
  manager_->stopCastNoCommand();
  EXPECT_FALSE(manager_->isCastting());
  // The renderer still plays: no command went out (and fetching has not
  // been cut off at once with the item, since it buffers).
  QThread::sleep(2);
  EXPECT_EQ(renderer.transportState(), "PLAYING");

  clearStates();
  manager_->startCastWithDeviceLocalPath(devices[0], clip_, QStringLiteral("clip"));
  ASSERT_TRUE(sawState(ZaROVUCastState::playing));
  renderer.kill();
  EXPECT_TRUE(sawState(ZaROVUCastState::interrupted));
  EXPECT_EQ(manager_->currentCastState(), ZaROVUCastState::interrupted);
  manager_->stopCast();
}

TEST_F(DlnaCast, ALoopbackUrlGoesThroughTheRelayAndAWebUrlDirectly) {
  QProcess origin;
  const QString log = folder_->filePath(QStringLiteral("origin.log"));
  origin.start(QStringLiteral("python3"),
               {QStringLiteral("testing/range_server.py"), folder_->path(), log});
  ASSERT_TRUE(origin.waitForReadyRead(30000));
  const int port = origin.readLine().trimmed().toInt();
  ASSERT_GT(port, 0);
  Renderer renderer(folder_->path(), QStringLiteral("Renderer"));
  ASSERT_TRUE(renderer.ready());
  const auto devices = find({&renderer});
  ASSERT_EQ(devices.size(), 1u);
  const QString source = QStringLiteral("http://127.0.0.1:%1/clip.webm").arg(port);

  const auto readLog = [&] {
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };

  manager_->startCastWithDeviceLocalPath(devices[0], source, QStringLiteral("clip"));
  ASSERT_TRUE(sawState(ZaROVUCastState::playing));
  const QString relayed = manager_->castUrl();
  EXPECT_TRUE(relayed.startsWith(u"http://127.0.0.2:")) << relayed.toStdString();
  EXPECT_NE(relayed, source);
  ASSERT_TRUE(waitUntil([&] { return manager_->mediaRelTime() > 1; }));
  // Every request for the loopback URL came through the relay.
  const QList<QByteArray> relayedLines = readLog().split('\n');
  int through = 0;
  for (const QByteArray& line : relayedLines) {
    if (line.isEmpty()) continue;
    EXPECT_TRUE(line.endsWith("| JivPlayer-cast-relay")) << line.toStdString();
    ++through;
  }
  EXPECT_GT(through, 0);
  manager_->stopCast();
  ASSERT_TRUE(waitUntil([&] {
    return run(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-w"), QStringLiteral("%{http_code}"), relayed}) == "404";
  }));
  ASSERT_TRUE(waitUntil([&] { return renderer.transportState() == "STOPPED"; }));

  // A web URL goes to the renderer as it is: the renderer itself fetches.
  QFile::remove(log);
  clearStates();
  manager_->startCastWithDevice(devices[0], source, QStringLiteral("clip"));
  ASSERT_TRUE(sawState(ZaROVUCastState::playing));
  EXPECT_EQ(manager_->castUrl(), source);
  ASSERT_TRUE(waitUntil([&] { return !readLog().isEmpty(); }));
  EXPECT_FALSE(readLog().contains("JivPlayer-cast-relay")) << readLog().toStdString();
  manager_->stopCast();
  origin.kill();
  origin.waitForFinished();
}

TEST_F(DlnaCast, ARefusedStartFails) {
  // A renderer whose transport service does not answer at all.
  auto gone = std::make_shared<QJUpnpDevice>();
  gone->friendlyName = QStringLiteral("gone");
  gone->customIdentity = QStringLiteral("uuid:gone");
  gone->avTransportControlUrl = QStringLiteral("http://127.0.0.2:9/upnp/control/rendertransport1");
  gone->avTransportServiceType = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
  // A re-cast asked for by a resolution switch is done by the next start.
  manager_->setNeedReCastByResolutionSwitch(true);
  manager_->startCastWithDeviceLocalPath(gone, clip_, QStringLiteral("clip"));
  EXPECT_FALSE(manager_->needReCastByResolutionSwitch());
  EXPECT_TRUE(sawState(ZaROVUCastState::failed));
  EXPECT_EQ(manager_->currentCastState(), ZaROVUCastState::failed);
  EXPECT_TRUE(manager_->isCastting());
  EXPECT_TRUE(manager_->lastCastDeviceCID().isEmpty());
  manager_->stopCast();
  EXPECT_FALSE(manager_->isCastting());
}

TEST_F(DlnaNoInterface, TheSearchFails) {
  manager_->setNetworkInterface(QString());
  manager_->search();
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(recorder_->mutex);
    return !recorder_->errors.empty();
  }));
  EXPECT_FALSE(manager_->isScanningDevices());
  std::lock_guard<std::mutex> lock(recorder_->mutex);
  EXPECT_EQ(recorder_->finishes, 0);
  EXPECT_TRUE(recorder_->batches.empty());
}

// Every open of the player searches again; without an interface each
// search failed anew and left libupnp's thread pools of one more start.
TEST_F(DlnaNoInterface, SearchesAgainAndAgainLeaveNoThreads) {
  manager_->setNetworkInterface(QString());
  const auto searchOnce = [&] {
    size_t seen;
    {
      std::lock_guard<std::mutex> lock(recorder_->mutex);
      seen = recorder_->errors.size();
    }
    manager_->reSearch();
    return waitUntil([&] {
      std::lock_guard<std::mutex> lock(recorder_->mutex);
      return recorder_->errors.size() > seen;
    });
  };
  const auto threads = [] {
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
  };
  ASSERT_TRUE(searchOnce());
  const auto afterOne = threads();
  for (int i = 0; i < 19; ++i) ASSERT_TRUE(searchOnce()) << i;
  // None more; a queue's thread idle meanwhile may have ended.
  EXPECT_LE(threads(), afterOne);
}

}  // namespace
