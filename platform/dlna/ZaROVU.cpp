#include "platform/dlna/ZaROVU.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"
#include "platform/SystemLog.h"
#include "platform/dlna/CastStartSeek.h"
#include "platform/dlna/DeviceDescription.h"
#include "platform/dlna/DidlLite.h"

using dlna::ActionResult;
using dlna::UpnpStack;

namespace {

const QString kRendererType = QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1");

// A log line names a URL by scheme, host and path only: never its user
// information or query.
QString loggable(const QString& url) {
  return QUrl(url)
      .adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toString();
}

// A handle of its own each time (its names are literals, nothing is
// allocated): the manager's queue may still log while the process exits,
// after a static handle would have gone.
void logLine(const QString& text) {
  const jv::SystemLogHandle log(QStringLiteral("com.jivcloud.jivplayer"), QStringLiteral("dlna"));
  log.write(jv::SystemLog::Type::Info, text);
}

}  // namespace

struct ZaROVU::Cast {
  QJUpnpDevicePtr device;
  QString sourceUrl;  // what the player gave
  QString url;        // what the renderer is given
  QString name;
  bool local = false;
  dlna::CastProgress progress;
  bool started = false;           // the start's actions went through: polling runs
  bool pollPending = false;       // guarded by the manager's mutex
  dlna::CastStartSeek startSeek;  // the poll's own (the framework's queue)
};

ZaROVU& ZaROVU::sharedManager() {
  // Never destroyed: libupnp's threads may still call in at exit.
  static ZaROVU* manager = new ZaROVU();
  return *manager;
}

ZaROVU::ZaROVU() = default;

ZaROVU::~ZaROVU() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  tick_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  dlna::UpnpStack::shared().detach(this);
  // What is still queued runs while every member is there.
  queue_.sync([] {});
  server_.stop();
}

void ZaROVU::closeStack() {
  queue_.sync([] { UpnpStack::shared().finish(); });
}

void ZaROVU::setNetworkInterface(const QString& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  interface_ = name;
}

void ZaROVU::setSearchSeconds(int seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  searchSeconds_ = std::clamp(seconds, 1, 120);
}

void ZaROVU::setSearchHandler(std::weak_ptr<ZaRovuSearchDelegate> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  searchHandler_ = std::move(handler);
}

void ZaROVU::setPlayerHandler(std::weak_ptr<ZaRovuPlayerDelegate> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  playerHandler_ = std::move(handler);
}

template <typename F>
void ZaROVU::toPlayer(F call) {
  std::weak_ptr<ZaRovuPlayerDelegate> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = playerHandler_;
  }
  jv::MainQueue::shared().async([handler, call] {
    if (auto delegate = handler.lock()) call(*delegate);
  });
}

// ---- search ----

bool ZaROVU::ensureStack(QString* error) {
  QString name;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    name = interface_;
  }
  *error = UpnpStack::shared().init(
      name,
      [this](const dlna::DiscoveryEvent& event) {
        queue_.async([this, event] { onDiscovery(event); });
      },
      this);
  return error->isEmpty();
}

void ZaROVU::search() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scanning_ = true;
  }
  queue_.async([this] { runSearch(false); });
}

void ZaROVU::reSearch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scanning_ = true;
  }
  queue_.async([this] { runSearch(true); });
}

bool ZaROVU::isScanningDevices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scanning_;
}

void ZaROVU::runSearch(bool again) {
  QString error;
  int id = 0, seconds = 0;
  bool ok = ensureStack(&error);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = ++searchId_;
    seconds = searchSeconds_;
    found_.clear();
    seenLocations_.clear();
  }
  if (ok && !UpnpStack::shared().search(seconds, kRendererType, id)) {
    ok = false;
    error = QStringLiteral("the search could not be sent");
  }
  logLine(
      QStringLiteral("%1 %2").arg(again ? QStringLiteral("search again") : QStringLiteral("search"),
                                  ok ? QStringLiteral("started") : error));
  if (ok) return;
  std::shared_ptr<ZaRovuSearchDelegate> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scanning_ = false;
    handler = searchHandler_.lock();
  }
  if (handler) handler->searchDevicesFailedWithError(ZaROVUError{-1, error});
}

void ZaROVU::onDiscovery(const dlna::DiscoveryEvent& event) {
  std::shared_ptr<ZaRovuSearchDelegate> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (event.searchId != searchId_) return;
    handler = searchHandler_.lock();
    if (event.kind == dlna::DiscoveryEvent::timeout) {
      scanning_ = false;
    } else {
      if (std::find(seenLocations_.begin(), seenLocations_.end(), event.location) !=
          seenLocations_.end())
        return;
      seenLocations_.push_back(event.location);
    }
  }
  if (event.kind == dlna::DiscoveryEvent::timeout) {
    if (handler) handler->searchFinishHandle();
    return;
  }
  // The description is fetched only from the host that answered the search:
  // a forged answer cannot make the control point fetch from elsewhere.
  const QUrl location(event.location);
  if (location.scheme() != u"http" || location.host() != event.sourceAddress) return;
  const QByteArray description =
      UpnpStack::shared().download(event.location, dlna::kMaxDescriptionBytes);
  const QJUpnpDevicePtr device = dlna::parseDeviceDescription(description, event.location);
  if (!device) return;
  std::vector<QJUpnpDevicePtr> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (event.searchId != searchId_) return;
    for (const auto& known : found_) {
      if (known->customIdentity == device->customIdentity) return;
    }
    found_.push_back(device);
    batch = found_;
  }
  if (handler) handler->searchDevicesHandleWithSevices(batch);
}

// ---- casting ----

void ZaROVU::startCastWithDevice(const QJUpnpDevicePtr& device, const QString& playUrl,
                                 const QString& playName) {
  startCast(device, playUrl, playName, false);
}

void ZaROVU::startCastWithDeviceLocalPath(const QJUpnpDevicePtr& device, const QString& localPath,
                                          const QString& playName) {
  startCast(device, localPath, playName, true);
}

void ZaROVU::startCast(QJUpnpDevicePtr device, QString url, QString name, bool local) {
  if (!device) return;
  auto cast = std::make_shared<Cast>();
  cast->device = device;
  cast->sourceUrl = std::move(url);
  cast->name = std::move(name);
  cast->local = local;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cast_ = cast;
    device_ = device;
    castState_ = ZaROVUCastState::connecting;
    relTime_ = 0;
    trackDuration_ = 0;
    volume_.reset();
    // A re-cast that a resolution switch asked for is this cast: later
    // opens and ends see no pending one.
    needReCast_ = false;
    // The transport polls' clock, from the first cast on: a player that
    // never casts keeps no thread waking each second for it.
    if (!ticker_.joinable() && !stopping_) ticker_ = std::thread([this] { tickerLoop(); });
  }
  toPlayer([](ZaRovuPlayerDelegate& d) { d.currentCastStateChanged(ZaROVUCastState::connecting); });
  queue_.async([this, cast] { runStart(cast); });
}

std::shared_ptr<ZaROVU::Cast> ZaROVU::liveCast() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cast_;
}

ActionResult ZaROVU::transport(const Cast& cast, const QString& action,
                               UpnpStack::Arguments arguments) {
  arguments.insert(arguments.begin(), {QStringLiteral("InstanceID"), QStringLiteral("0")});
  return UpnpStack::shared().sendAction(cast.device->avTransportControlUrl,
                                        cast.device->avTransportServiceType, action, arguments);
}

ActionResult ZaROVU::rendering(const Cast& cast, const QString& action,
                               UpnpStack::Arguments arguments) {
  if (cast.device->renderingControlUrl.isEmpty()) return {-1, {}};
  arguments.insert(arguments.begin(), {QStringLiteral("InstanceID"), QStringLiteral("0")});
  arguments.insert(arguments.begin() + 1, {QStringLiteral("Channel"), QStringLiteral("Master")});
  return UpnpStack::shared().sendAction(cast.device->renderingControlUrl,
                                        cast.device->renderingControlServiceType, action,
                                        arguments);
}

void ZaROVU::changeState(const std::shared_ptr<Cast>& cast, qint64 state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cast_ != cast) return;
    castState_ = state;
    if (state == ZaROVUCastState::interrupted) lastEndPosition_ = relTime_;
  }
  logLine(QStringLiteral("cast state %1").arg(state));
  toPlayer([state](ZaRovuPlayerDelegate& d) { d.currentCastStateChanged(state); });
}

void ZaROVU::runStart(const std::shared_ptr<Cast>& cast) {
  if (liveCast() != cast) return;
  QString error;
  if (!ensureStack(&error)) {
    logLine(QStringLiteral("cast refused: %1").arg(error));
    cast->progress.onStartRefused();
    changeState(cast, cast->progress.state());
    toPlayer([](ZaRovuPlayerDelegate& d) { d.playFailed(); });
    return;
  }
  QString mimeType;
  if (cast->local) {
    const QUrl asUrl(cast->sourceUrl);
    const bool loopback = dlna::MediaServer::isLoopbackUrl(asUrl);
    const QString path =
        loopback ? QString() : (asUrl.isLocalFile() ? asUrl.toLocalFile() : cast->sourceUrl);
    mimeType = dlna::MediaServer::mimeTypeForName(loopback ? asUrl.path() : path);
    if (server_.start(UpnpStack::shared().serverAddress())) {
      cast->url =
          loopback ? server_.serveRelay(asUrl, mimeType) : server_.serveFile(path, mimeType);
    }
  } else {
    cast->url = cast->sourceUrl;
    mimeType = dlna::MediaServer::mimeTypeForName(QUrl(cast->url).path());
    // A web cast needs no local item.
    server_.clearItem();
  }
  if (cast->url.isEmpty()) {
    logLine(QStringLiteral("cast refused: the media cannot be served"));
    cast->progress.onStartRefused();
    changeState(cast, cast->progress.state());
    toPlayer([](ZaRovuPlayerDelegate& d) { d.playFailed(); });
    return;
  }
  // The served path is the item's only key: the log names the host alone.
  logLine(QStringLiteral("cast %1 to %2")
              .arg(cast->local ? QUrl(cast->url).authority() : loggable(cast->url),
                   cast->device->customIdentity));
  const QString metadata = dlna::didlLiteMetadata(cast->name, cast->url, mimeType);
  ActionResult result = transport(*cast, QStringLiteral("SetAVTransportURI"),
                                  {{QStringLiteral("CurrentURI"), cast->url},
                                   {QStringLiteral("CurrentURIMetaData"), metadata}});
  if (result.code == 0) {
    if (liveCast() != cast) return;
    result =
        transport(*cast, QStringLiteral("Play"), {{QStringLiteral("Speed"), QStringLiteral("1")}});
  }
  if (liveCast() != cast) return;
  if (result.code != 0) {
    logLine(QStringLiteral("cast refused by the renderer: %1").arg(result.code));
    cast->progress.onStartRefused();
    changeState(cast, cast->progress.state());
    toPlayer([](ZaRovuPlayerDelegate& d) { d.playFailed(); });
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cast->started = true;
  }
  auto& defaults = jv::DefaultsStore::standard();
  defaults.set(QString::fromLatin1(kLastCastDeviceCIDKey), cast->device->customIdentity);
  defaults.set(QString::fromLatin1(kLastConnentIsQJTVKey), cast->device->isQJTV);
  if (cast->device->isQJTV) {
    defaults.set(QString::fromLatin1(kLastCastQJDeviceCIDKey), cast->device->customIdentity);
    defaults.set(QString::fromLatin1(kLastConnectQJTVNameKey), cast->device->friendlyName);
  }
  toPlayer([](ZaRovuPlayerDelegate& d) {
    d.upnpPlayResponse();
    d.playSuccess();
  });
  tick_.notify_all();
}

void ZaROVU::tickerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    tick_.wait_for(lock, std::chrono::seconds(1));
    if (stopping_) return;
    const std::shared_ptr<Cast> cast = cast_;
    if (!cast || !cast->started || cast->pollPending || !needRepeat_ || cast->progress.finished())
      continue;
    cast->pollPending = true;
    queue_.async([this, cast] { poll(cast); });
  }
}

void ZaROVU::poll(const std::shared_ptr<Cast>& cast) {
  struct Done {
    ZaROVU& z;
    const std::shared_ptr<Cast>& cast;
    ~Done() {
      std::lock_guard<std::mutex> lock(z.mutex_);
      cast->pollPending = false;
    }
  } done{*this, cast};
  if (liveCast() != cast || cast->progress.finished()) return;

  const ActionResult transportAnswer = transport(*cast, QStringLiteral("GetTransportInfo"), {});
  const auto info = transportAnswer.code == 0
                        ? dlna::transportInfo(dlna::parseSoapAnswer(
                              transportAnswer.answer, QStringLiteral("GetTransportInfo")))
                        : std::nullopt;
  if (liveCast() != cast) return;
  const bool wasPlaying = cast->progress.seenPlaying();
  const bool changed =
      info ? cast->progress.onTransportState(info->state) : cast->progress.onPollFailed();
  if (info) {
    const QString state = info->state;
    toPlayer([state](ZaRovuPlayerDelegate& d) { d.upnpGetTransportInfoResponse(state); });
  }
  if (changed) changeState(cast, cast->progress.state());
  if (cast->progress.finished()) return;

  // The start position asked for is sought once the renderer's playback is
  // under way (CastStartSeek), and again while the renderer's position
  // shows that it did not take.
  if (!wasPlaying && cast->progress.seenPlaying()) {
    double seek = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seek = pendingSeek_;
      pendingSeek_ = 0;
    }
    cast->startSeek.setTarget(seek);
  }
  const bool seekingStart = cast->progress.seenPlaying() && cast->startSeek.target() > 0;
  if (seekingStart) {
    if (const double seek = cast->startSeek.seekToSend(); seek > 0) {
      transport(*cast, QStringLiteral("Seek"),
                {{QStringLiteral("Unit"), QStringLiteral("REL_TIME")},
                 {QStringLiteral("Target"), dlna::formatUpnpTime(seek)}});
      toPlayer([](ZaRovuPlayerDelegate& d) { d.upnpSeekResponse(); });
    }
  }
  if (!info) return;

  const ActionResult positionAnswer = transport(*cast, QStringLiteral("GetPositionInfo"), {});
  if (positionAnswer.code == 0) {
    if (const auto position = dlna::positionInfo(
            dlna::parseSoapAnswer(positionAnswer.answer, QStringLiteral("GetPositionInfo")))) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cast_ != cast) return;
        // A seek of the player's own is under way: its position stands.
        if (needRepeat_) relTime_ = position->relTime;
        if (position->trackDuration > 0) trackDuration_ = position->trackDuration;
      }
      if (cast->progress.seenPlaying())
        cast->startSeek.onPosition(position->relTime, position->trackDuration);
      const dlna::PositionInfo copy = *position;
      toPlayer([copy](ZaRovuPlayerDelegate& d) { d.upnpGetPositionInfoResponse(copy); });
    }
  }
  const ActionResult volumeAnswer = rendering(*cast, QStringLiteral("GetVolume"), {});
  if (volumeAnswer.code == 0) {
    if (const auto value =
            dlna::volume(dlna::parseSoapAnswer(volumeAnswer.answer, QStringLiteral("GetVolume")))) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cast_ != cast) return;
        volume_ = *value;
      }
      const QString text = QString::number(*value);
      toPlayer([text](ZaRovuPlayerDelegate& d) { d.upnpGetVolumeResponse(text); });
    }
  }
}

void ZaROVU::seekAfterAVPlayer(double seconds) {
  std::shared_ptr<Cast> cast;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cast = cast_;
    if (!cast) return;
    pendingSeek_ = seconds;
  }
  // Already playing: the poll will not see the start again, so seek now.
  queue_.async([this, cast] {
    if (liveCast() != cast || !cast->progress.seenPlaying()) return;
    double seek = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seek = pendingSeek_;
      pendingSeek_ = 0;
    }
    if (seek <= 0) return;
    // The next polls check that it took, as for a seek at the start.
    cast->startSeek.setTarget(seek);
    // Not under way yet: the poll sends it once it is.
    if (!cast->startSeek.underWay()) return;
    transport(*cast, QStringLiteral("Seek"),
              {{QStringLiteral("Unit"), QStringLiteral("REL_TIME")},
               {QStringLiteral("Target"), dlna::formatUpnpTime(cast->startSeek.seekToSend())}});
    toPlayer([](ZaRovuPlayerDelegate& d) { d.upnpSeekResponse(); });
  });
}

void ZaROVU::mediaPlay() {
  const auto cast = liveCast();
  if (!cast) return;
  queue_.async([this, cast] {
    if (liveCast() != cast) return;
    const bool ok =
        transport(*cast, QStringLiteral("Play"), {{QStringLiteral("Speed"), QStringLiteral("1")}})
            .code == 0;
    toPlayer([ok](ZaRovuPlayerDelegate& d) {
      d.upnpPlayResponse();
      ok ? d.playSuccess() : d.playFailed();
    });
  });
}

void ZaROVU::mediaPause() {
  const auto cast = liveCast();
  if (!cast) return;
  queue_.async([this, cast] {
    if (liveCast() != cast) return;
    const bool ok = transport(*cast, QStringLiteral("Pause"), {}).code == 0;
    toPlayer([ok](ZaRovuPlayerDelegate& d) {
      d.upnpPauseResponse();
      ok ? d.pauseSuccess() : d.pauseFailed();
    });
  });
}

void ZaROVU::mediaSeek(double seconds) {
  const auto cast = liveCast();
  if (!cast) return;
  queue_.async([this, cast, seconds] {
    if (liveCast() != cast) return;
    // The user's own seek: the start position is no longer wanted.
    cast->startSeek.setTarget(0);
    transport(*cast, QStringLiteral("Seek"),
              {{QStringLiteral("Unit"), QStringLiteral("REL_TIME")},
               {QStringLiteral("Target"), dlna::formatUpnpTime(seconds)}});
    toPlayer([](ZaRovuPlayerDelegate& d) { d.upnpSeekResponse(); });
  });
}

void ZaROVU::setVolumeNow(const std::shared_ptr<Cast>& cast, int volume) {
  if (liveCast() != cast) return;
  const bool ok = rendering(*cast, QStringLiteral("SetVolume"),
                            {{QStringLiteral("DesiredVolume"), QString::number(volume)}})
                      .code == 0;
  if (ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cast_ == cast) volume_ = volume;
  }
  toPlayer([](ZaRovuPlayerDelegate& d) { d.upnpSetVolumeResponse(); });
}

void ZaROVU::mediaVolume(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return;
  const int volume = std::clamp(int(std::lround(value)), 0, 100);
  std::shared_ptr<Cast> cast;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cast = cast_;
    if (!cast) return;
    if (volume == 0 && volume_ && *volume_ > 0) volumeBeforeMute_ = *volume_;
    if (volume > 0) volumeBeforeMute_ = volume;
  }
  queue_.async([this, cast, volume] { setVolumeNow(cast, volume); });
}

void ZaROVU::backMediaVolume() {
  std::shared_ptr<Cast> cast;
  int volume = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cast = cast_;
    volume = volumeBeforeMute_;
  }
  if (!cast || volume < 0) return;
  queue_.async([this, cast, volume] { setVolumeNow(cast, volume); });
}

std::optional<QString> ZaROVU::currentVolume() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!volume_) return std::nullopt;
  return QString::number(*volume_);
}

void ZaROVU::endCast(bool sendStop) {
  std::shared_ptr<Cast> cast;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cast = std::move(cast_);
    cast_.reset();
    if (!cast) return;
    lastEndPosition_ = relTime_;
    device_.reset();
    castState_ = ZaROVUCastState::none;
    pendingSeek_ = 0;
  }
  queue_.async([this, cast, sendStop] {
    server_.clearItem();
    if (!sendStop) return;
    transport(*cast, QStringLiteral("Stop"), {});
    toPlayer([](ZaRovuPlayerDelegate& d) { d.upnpStopResponse(); });
  });
}

void ZaROVU::stopCast() { endCast(true); }

void ZaROVU::stopCastNoCommand() { endCast(false); }

bool ZaROVU::isCastting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cast_ != nullptr;
}

QJUpnpDevicePtr ZaROVU::device() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_;
}

bool ZaROVU::isCurrentConnect(const QJUpnpDevicePtr& device) const {
  if (!device) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!device_) return false;
  return device_ == device ||
         (!device->customIdentity.isEmpty() && device_->customIdentity == device->customIdentity);
}

qint64 ZaROVU::currentCastState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return castState_;
}

void ZaROVU::setCurrentCastState(qint64 state) {
  std::lock_guard<std::mutex> lock(mutex_);
  castState_ = state;
}

double ZaROVU::mediaRelTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return relTime_;
}

void ZaROVU::setMediaRelTime(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  relTime_ = seconds;
}

double ZaROVU::mediaTrackDuration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trackDuration_;
}

double ZaROVU::lastCastEndPosition() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastEndPosition_;
}

void ZaROVU::setNeedRepeatGetTransportInfo(bool need) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    needRepeat_ = need;
  }
  tick_.notify_all();
}

bool ZaROVU::userTrengthenDLNACastEnable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trengthen_;
}

void ZaROVU::setUserTrengthenDLNACastEnable(bool enable) {
  std::lock_guard<std::mutex> lock(mutex_);
  trengthen_ = enable;
}

bool ZaROVU::hadCloudFileCollection() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hadCloudFileCollection_;
}

void ZaROVU::setHadCloudFileCollection(bool had) {
  std::lock_guard<std::mutex> lock(mutex_);
  hadCloudFileCollection_ = had;
}

bool ZaROVU::needReCastByResolutionSwitch() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return needReCast_;
}

void ZaROVU::setNeedReCastByResolutionSwitch(bool need) {
  std::lock_guard<std::mutex> lock(mutex_);
  needReCast_ = need;
}

QString ZaROVU::lastConnectQJTVName() const {
  return jv::DefaultsStore::standard()
      .string(QString::fromLatin1(kLastConnectQJTVNameKey))
      .value_or(QString());
}

bool ZaROVU::lastConnentIsQJTV() const {
  return jv::DefaultsStore::standard().boolean(QString::fromLatin1(kLastConnentIsQJTVKey));
}

QString ZaROVU::lastCastQJDeviceCID() const {
  return jv::DefaultsStore::standard()
      .string(QString::fromLatin1(kLastCastQJDeviceCIDKey))
      .value_or(QString());
}

QString ZaROVU::lastCastDeviceCID() const {
  return jv::DefaultsStore::standard()
      .string(QString::fromLatin1(kLastCastDeviceCIDKey))
      .value_or(QString());
}

QString ZaROVU::castUrl() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cast_ ? cast_->url : QString();
}
