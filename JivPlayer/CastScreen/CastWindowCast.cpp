/*
 * Keeps the window, the local player and the DLNA cast in step. Cast events come in through the
 * callbacks, which read the cast's state and post window changes to the main queue with onMain().
 * Panel buttons go the other way, through panelAction(), to stop, restart or re-route the cast.
 * When a cast is stopped from the panel or restarted in another mode, the local player is first
 * moved to the cast's position, and only then is the cast stopped.
 */
#include "CastScreen/CastWindowCast.h"

#include <cmath>

#include "JVPublic/Common.h"
#include "platform/dlna/SoapAnswer.h"
#include "JVPlayerCore/PlayerContext.h"

namespace cast_window {

// Takes an optional sign and ASCII digits: "+15" gives 15 and "-3" gives -3, while "", "+", "-"
// and "1.5" give nothing. The value is not limited to a volume range.
std::optional<int> volumeFromText(const QString& text) {
  QString t = text;
  if (t.startsWith(QLatin1Char('+'))) t = t.mid(1);
  if (t.isEmpty()) return std::nullopt;
  const bool negative = t.startsWith(QLatin1Char('-'));
  const QString digits = negative ? t.mid(1) : t;
  if (digits.isEmpty()) return std::nullopt;
  // toInt() alone would also accept surrounding spaces, such as " 15".
  for (QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  const int value = t.toInt(&ok);
  // Digits alone can still fail here, when the number does not fit an int, as in "99999999999".
  if (!ok) return std::nullopt;
  return value;
}

std::optional<double> progressOf(double position, double duration) {
  // Written as !(duration > 0) so that NaN is refused along with zero and negative durations.
  if (!(duration > 0) || !std::isfinite(duration) || !std::isfinite(position)) return std::nullopt;
  // A position of 30 in 120 gives 25. The result is not clamped: 150 in 120 gives 125.
  return position / duration * 100;
}

// An unreadable time counts as 0. A bad duration therefore leaves progress empty, while a bad
// position with a good duration reads as 0 percent.
PositionReading readPosition(const QString& relTime, const QString& trackDuration) {
  PositionReading r;
  r.position = dlna::parseUpnpTime(relTime).value_or(0);
  r.duration = dlna::parseUpnpTime(trackDuration).value_or(0);
  r.progress = progressOf(r.position, r.duration);
  return r;
}

}  // namespace cast_window

// The DLNA manager, the player and the main queue are held by reference and must outlive this
// object. `start` and `trengthen` may be null; their uses check for it.
CastWindowCast::CastWindowCast(CastDlna& dlna, CastLocalPlayer& player,
                               std::shared_ptr<CastStart> start,
                               std::shared_ptr<CastTrengthenModel> trengthen,
                               jv::DispatchQueue& main, Window window)
    : dlna_(dlna),
      player_(player),
      start_(std::move(start)),
      trengthen_(std::move(trengthen)),
      main_(main),
      w_(std::move(window)) {}

// Runs the task later on the main queue, and drops it if this object is gone by then. The object
// must be owned by a shared_ptr, or the weak pointer is empty and no task ever runs.
template <typename F>
void CastWindowCast::onMain(F task) {
  std::weak_ptr<CastWindowCast> weak = weak_from_this();
  main_.async([weak, task = std::move(task)]() mutable {
    if (auto self = weak.lock()) task(*self);
  });
}

// A window that does not supply the query counts as hidden, which makes position answers ignored.
bool CastWindowCast::getCastPanelHidden() const {
  return !w_.controlPanelIsHidden || w_.controlPanelIsHidden();
}

void CastWindowCast::clickCastDevice() {
  Common::log(QStringLiteral("点击设备"));
  if (w_.clickCastDeviceUpdatePlayUrl) w_.clickCastDeviceUpdatePlayUrl();
}

void CastWindowCast::playSuccess() {
  onMain([](CastWindowCast& s) {
    // With the logo background showing, the cast that just started is stopped and the panels stay
    // untouched.
    if (s.w_.logoBgVisible && s.w_.logoBgVisible()) {
      s.dlna_.stopCast();
      return;
    }
    // These three callbacks are called without a check, so the window has to supply them; the ones
    // tested with `if` are optional.
    s.w_.castListHidden(true, true);
    s.w_.trengthenHidden(true, true);
    s.w_.controlPanelHidden(false);
    if (s.w_.updateTrengthenCastButton) s.w_.updateTrengthenCastButton();
    const QJUpnpDevicePtr device = s.dlna_.device();
    if (s.w_.setQJTVCardHidden) s.w_.setQJTVCardHidden(device && device->isQJTV);
    if (s.trengthen_) {
      s.trengthen_->refresh();
      // This object holds the model, so a strong pointer in the model's callback would form a
      // cycle and neither would be freed.
      std::weak_ptr<CastWindowCast> weak = s.weak_from_this();
      s.trengthen_->useSkarvelboltCastTrengthenAbility = [weak](bool) {
        if (auto self = weak.lock()) self->reCastInChosenMode();
      };
    }
  });
}

void CastWindowCast::playFailed() { Common::log(QStringLiteral("播放失败")); }
void CastWindowCast::pauseSuccess() { Common::log(QStringLiteral("暂停成功")); }
void CastWindowCast::pauseFailed() { Common::log(QStringLiteral("暂停失败")); }
void CastWindowCast::upnpPlayResponse() { Common::log(QStringLiteral("播放响应")); }
void CastWindowCast::upnpPauseResponse() { Common::log(QStringLiteral("暂停响应")); }
void CastWindowCast::upnpStopResponse() { Common::log(QStringLiteral("停止响应")); }
void CastWindowCast::upnpSetVolumeResponse() { Common::log(QStringLiteral("设置音量响应")); }

void CastWindowCast::panelAction(cast_panel::PanelType type) {
  using cast_panel::PanelType;
  switch (type) {
    case PanelType::stop:
      // Hands the position over first, while the cast is still running, because it is read from
      // dlna_.
      stopCastSetPlayerPoist();
      quitCastPanelControl();
      break;
    case PanelType::change:
      // Only swaps the views; the running cast goes on while another device is chosen.
      w_.castListHidden(false, true);
      w_.trengthenHidden(true, true);
      break;
    case PanelType::refresh:
      reconnect();
      w_.trengthenHidden(true, true);
      break;
    case PanelType::trengthen:
      w_.castListHidden(true, true);
      w_.trengthenHidden(false, true);
      break;
    case PanelType::help:
    case PanelType::install:
      break;
  }
}

// Casts again to the row chosen last. With no starter or no such row it only logs.
void CastWindowCast::reconnect() {
  if (start_) {
    if (CastRowItemPtr row = start_ ? start_->lastSelected() : nullptr) {
      start_->beginCast(row);
      return;
    }
  }
  Common::log(QStringLiteral("重连失败"));
}

void CastWindowCast::reCastInChosenMode() {
  stopCastSetPlayerPoist();
  dlna_.stopCast();
  // Queued, so the new cast begins after stopCast() has returned.
  onMain([](CastWindowCast& s) { s.reconnect(); });
}

void CastWindowCast::quitCastPanelControl() {
  dlna_.stopCast();
  onMain([](CastWindowCast& s) {
    if (s.w_.reloadDeviceList) s.w_.reloadDeviceList();
    s.w_.controlPanelHidden(true);
    s.w_.trengthenHidden(true, true);
  });
}

void CastWindowCast::stopCastSetPlayerPoist() {
  const qint64 local = w_.playTimeinterval ? qint64(w_.playTimeinterval()) : 0;
  // Both are milliseconds here, and the later one wins: a local 42000 against a cast time of 45.5
  // s gives 45500.
  const qint64 position = std::max(local, qint64(dlna_.mediaRelTime() * 1000));
  if (position < 0) return;
  // A position past the end closes the video: 45500 in a 45000 ms file. A position equal to the
  // duration is still set.
  if (player_.duration() < position) {
    player_.close();
    return;
  }
  player_.setPosition(position, true);
  const qint64 state = player_.state();
  // A player that was paused, as upnpGetPositionInfoResponse() does during a cast, plays on
  // locally.
  if (state == PlayerContext::State::pausing || state == PlayerContext::State::paused)
    player_.play();
}

// Unlike quitCastPanelControl(), this neither reloads the device list nor hides the enhanced-cast
// panel.
void CastWindowCast::openNewVideoFileAndShamStopCast() {
  dlna_.stopCastNoCommand();
  CastTrengthenDataManager::shared().prepareTrengthenCast();
  onMain([](CastWindowCast& s) { s.w_.controlPanelHidden(true); });
}

void CastWindowCast::currentCastStateChanged(qint64 state) {
  Common::log(QStringLiteral("Main Window投屏状态发生变更:%1").arg(state));
  // The state is captured by value, so the callbacks act on the one reported, even if it has
  // changed since.
  onMain([state](CastWindowCast& s) {
    if (s.w_.updateDeviceStatu) s.w_.updateDeviceStatu();
    if (state == 10001 && s.w_.pauseChangeToplay) s.w_.pauseChangeToplay();
    if (state == 30001 && s.w_.playChangeToPause) s.w_.playChangeToPause();
  });
}

void CastWindowCast::upnpGetPositionInfoResponse(const dlna::PositionInfo& /*info*/) {
  // An answer still on its way when the cast ended (the panel hides a turn
  // later) must not pause the playback that was just handed back.
  if (getCastPanelHidden() || !dlna_.isCastting()) return;
  // The local player must not run alongside the cast, so each position answer pauses it if it is
  // playing.
  const qint64 state = player_.state();
  if (state == PlayerContext::State::playing || state == PlayerContext::State::play)
    player_.pause();
  const double position = dlna_.mediaRelTime();
  const double duration = dlna_.mediaTrackDuration();
  const std::optional<double> progress = cast_window::progressOf(position, duration);
  onMain([progress, position, duration](CastWindowCast& s) {
    // Without a usable duration the progress keeps its last value, but the times are still
    // updated, in milliseconds with the duration first.
    if (progress && s.w_.setProgress) s.w_.setProgress(*progress);
    if (s.w_.updateTime) s.w_.updateTime(duration * 1000, position * 1000);
  });
}

void CastWindowCast::upnpGetVolumeResponse(const QString& volume) {
  const std::optional<int> value = cast_window::volumeFromText(volume);
  // Unreadable text leaves the shown volume as it is, instead of setting it to 0.
  if (!value) return;
  onMain([v = *value](CastWindowCast& s) {
    if (s.w_.setVoice) s.w_.setVoice(v);
  });
}
