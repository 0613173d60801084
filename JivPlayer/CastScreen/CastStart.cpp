/*
 * Turns a chosen device row into a cast and passes the player's callbacks on. beginCast() fixes
 * the start second on the calling thread and queues sendCast() on a serial queue, so casts go out
 * one after another. sendCast() then goes back to the main queue for the local player's data,
 * picks an address and starts the device. The pending play URL crosses between threads under
 * mutex_. The last selected row lives in the list model, where re-casts and state changes find it.
 */
#include "CastScreen/CastStart.h"

#include <future>

#include "CastScreen/CastTrengthenModel.h"
#include "JVPublic/Common.h"

namespace {

// Runs `task` on `queue` and waits for it.
template <typename T>
T onQueue(jv::DispatchQueue& queue, std::function<T()> task) {
  // std::promise can only be moved; holding it by shared_ptr keeps the posted lambda copyable. The
  // caller blocks in get(), so it must not itself be running on a serial `queue`, or the task
  // could not start.
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> result = promise->get_future();
  queue.async([promise, task = std::move(task)] { promise->set_value(task()); });
  return result.get();
}

bool liveState(qint64 state) { return state == 10001 || state == 30001; }

}  // namespace

CastStart::CastStart(Ports ports, std::shared_ptr<CastDeviceListModel> list)
    : p_(std::move(ports)), list_(std::move(list)) {}

CastStart::~CastStart() = default;

void CastStart::attach() {
  // weak_from_this() needs an object already owned by a shared_ptr, so attach() cannot move into
  // the constructor. The list's callback holds a weak pointer because this object owns the list: a
  // strong one would form a cycle and keep both alive.
  p_.dlna->setPlayerHandler(weak_from_this());
  std::weak_ptr<CastStart> weak = weak_from_this();
  list_->deviceRowClicked = [weak](const CastRowItemPtr& row, bool isQJTV) {
    if (auto self = weak.lock()) self->deviceRowClicked(row, isQJTV);
  };
}

void CastStart::setPlayUrl(CastPlayUrl url) {
  std::lock_guard<std::mutex> guard(mutex_);
  playUrl_ = std::move(url);
}

CastPlayUrl CastStart::playUrl() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return playUrl_;
}

void CastStart::waitForSends() {
  // The queue is serial, so this empty block runs after the casts queued before it.
  queue_.sync([] {});
}

void CastStart::deviceRowClicked(const CastRowItemPtr& row, bool isQJTV) {
  beginCast(row);
  Common::log(QStringLiteral("点击设备"));
  if (p_.events) p_.events->deviceClick(isQJTV, 0);
  std::weak_ptr<CastStart> weak = weak_from_this();
  // The check runs 5000 ms after the click and reads the framework's state at that time, not the
  // row's. If this object is gone by then, nothing is recorded.
  p_.scheduler->schedule(5000, [weak, isQJTV] {
    auto self = weak.lock();
    const bool result = self && liveState(self->p_.dlna->currentCastState());
    const bool enhanced = self && self->p_.dlna->userTrengthenDLNACastEnable();
    if (self && self->p_.events) self->p_.events->linkResult(isQJTV, result, enhanced);
  });
}

void CastStart::beginCast(const CastRowItemPtr& row) {
  for (const auto& r : list_->rows()) {
    if (r->qjtvType == DeviceStatu::astray && cast_rows::is(r, cast_rows::kQJTV)) {
      r->showLastUsing = false;
      break;
    }
  }
  // Milliseconds become whole seconds, and the later position wins: 20500 ms gives 20, a last cast
  // end of 30.9 gives 30, so the cast starts at 30. It is read here, before the queued pause and
  // URL refresh can affect it.
  const qint64 local = qint64(p_.playTimeinterval ? p_.playTimeinterval() / 1000 : 0);
  const qint64 startSecond = std::max(local, qint64(p_.dlna->lastCastEndPosition()));
  Common::log(QStringLiteral("cast will seek: %1").arg(startSecond));
  std::weak_ptr<CastStart> weak = weak_from_this();
  queue_.async([weak, row, startSecond] {
    if (auto self = weak.lock()) self->sendCast(row, startSecond);
  });
}

void CastStart::sendCast(const CastRowItemPtr& row, qint64 startSecond) {
  // 1-2. The local engine pauses; the new row is the selected one.
  jv::DispatchQueue& main = *p_.main;
  main.async([player = p_.player] { player->pause(); });
  // The old row is reset before the new one is marked. On a re-cast both are the same row, and
  // this order leaves it selected with state 10000.
  if (const CastRowItemPtr previous = list_->lastSelectedViewModel()) {
    previous->isSelected = false;
    if (previous->deviceInfo) previous->deviceInfo->setState(0);
  }
  if (row) {
    row->isSelected = true;
    if (row->deviceInfo) row->deviceInfo->setState(10000);
  }
  list_->setLastSelectedViewModel(row);
  // 3. A cloud file's cast does not wait for a releasing event: there is
  // none. The main window refreshes the pending address, the list reloads.
  std::weak_ptr<CastPlayerHandler> handler = businessNeedPlayerHandler;
  // What the main thread owns is read there: the engine's position and
  // duration, the play name and the current file's kind.
  struct Local {
    qint64 position = 0;
    qint64 duration = 0;
    QString name;
    BrenoxTVCastMediaType mediaType = BrenoxTVCastMediaType::default_;
  };
  const bool qjtv = row && row->deviceInfo && row->deviceInfo->isQJTV;
  // Blocks the cast queue until the main queue has run the task, so capturing `this` and `handler`
  // is sound. clickCastDevice() comes first because it may replace the play URL, which is read
  // further down.
  const Local local = onQueue<Local>(main, [this, handler, qjtv] {
    if (auto h = handler.lock()) h->clickCastDevice();
    Local l;
    l.position = p_.player->position();
    l.duration = p_.player->duration();
    l.name = p_.playName ? p_.playName() : QString();
    if (qjtv && p_.mediaType) l.mediaType = p_.mediaType(l.position / 1000);
    return l;
  });
  if (list_->onReload)
    main.async([list = list_] {
      if (list->onReload) list->onReload();
    });
  // 4.
  if (!row || !row->deviceInfo) return;
  const QJUpnpDevicePtr device = row->deviceInfo;
  const QString name = local.name;
  // The enhanced link, fetched for every device.
  {
    // Drops the former link before the new query. The lock is released during the query, which may
    // block, so setPlayUrl() on another thread need not wait for it.
    std::lock_guard<std::mutex> guard(mutex_);
    trengthToken_.clear();
    trengthCastURL_.clear();
  }
  p_.dlna->setUserTrengthenDLNACastEnable(false);
  p_.dlna->setHadCloudFileCollection(false);
  const auto [url, token] =
      p_.trengthenCastInfo ? p_.trengthenCastInfo() : std::pair<QString, QString>();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    trengthCastURL_ = url;
    trengthToken_ = token;
  }
  p_.dlna->setHadCloudFileCollection(!url.isEmpty());
  const BrenoxTVCastMediaType mediaType = local.mediaType;
  const bool chosen = p_.trengthenChosen ? p_.trengthenChosen() : true;
  // 5.
  const CastAddressChoice choice =
      cast_address::choose(playUrl(), device->isQJTV, mediaType, url, chosen);
  // No address to send, as for a cloud file: the cast ends before the device is contacted.
  if (choice.call == CastAddressChoice::Call::none) return;
  if (choice.reportLine) Common::report(*choice.reportLine);
  p_.dlna->setUserTrengthenDLNACastEnable(choice.enhanced);
  if (choice.storesChoice) cast_trengthen::storeChoice(QStringLiteral("1"));
  if (choice.call == CastAddressChoice::Call::byUrl) {
    p_.dlna->startCastWithDevice(device, choice.address, name);
  } else {
    p_.dlna->startCastWithDeviceLocalPath(device, choice.address, name);
  }
  // Seek after start.
  const double duration = std::max(p_.dlna->mediaTrackDuration(), double(local.duration) / 1000);
  if (startSecond >= 6 && double(startSecond) < duration)
    p_.dlna->seekAfterAVPlayer(double(startSecond));
}

void CastStart::reStartCast() {
  if (const CastRowItemPtr row = list_->lastSelectedViewModel()) beginCast(row);
}

void CastStart::startCastWhenNewVideoPlayer() {
  // Unlike reStartCast(), this does nothing unless a cast is running. Both do nothing when no row
  // was chosen before.
  if (!p_.dlna->isCastting()) return;
  if (const CastRowItemPtr row = list_->lastSelectedViewModel()) beginCast(row);
}

// ---------------------------------------------------------------------------
// Relayed callbacks

template <typename F>
void CastStart::relay(F call) {
  // The locked pointer keeps the handler alive during the call; once the window's handler is gone,
  // callbacks are dropped. The call is synchronous, so the lambdas below may capture their
  // arguments by reference.
  if (auto handler = businessNeedPlayerHandler.lock()) call(*handler);
}

void CastStart::playSuccess() {
  relay([](CastPlayerHandler& h) { h.playSuccess(); });
}
void CastStart::playFailed() {
  relay([](CastPlayerHandler& h) { h.playFailed(); });
}
void CastStart::pauseSuccess() {
  relay([](CastPlayerHandler& h) { h.pauseSuccess(); });
}
void CastStart::pauseFailed() {
  relay([](CastPlayerHandler& h) { h.pauseFailed(); });
}

void CastStart::currentCastStateChanged(qint64 state) {
  Common::log(QStringLiteral("设备列表接收到投屏状态发生变更:%1").arg(state));
  relay([state](CastPlayerHandler& h) { h.currentCastStateChanged(state); });
  if (const CastRowItemPtr row = list_->lastSelectedViewModel(); row && row->deviceInfo) {
    // The row gets its state before the reload is posted, so the rebuilt cells find the new value.
    row->deviceInfo->setState(state);
  }
  p_.main->async([list = list_] {
    if (list->onReload) list->onReload();
  });
}

void CastStart::upnpGetTransportInfoResponse(const QString& transportState) {
  relay([&](CastPlayerHandler& h) { h.upnpGetTransportInfoResponse(transportState); });
}
void CastStart::upnpGetPositionInfoResponse(const dlna::PositionInfo& info) {
  relay([&](CastPlayerHandler& h) { h.upnpGetPositionInfoResponse(info); });
}
void CastStart::upnpGetVolumeResponse(const QString& volume) {
  relay([&](CastPlayerHandler& h) { h.upnpGetVolumeResponse(volume); });
}
// These four responses are reported to the log and not relayed to the window.
void CastStart::upnpPlayResponse() { Common::report(QStringLiteral("QJ.player 播放响应")); }
void CastStart::upnpPauseResponse() { Common::report(QStringLiteral(" 暂停响应")); }
void CastStart::upnpStopResponse() { Common::report(QStringLiteral(" 停止投屏")); }
void CastStart::upnpSetVolumeResponse() { Common::report(QStringLiteral("设置音量响应")); }
