#include "Controller/MainWindowButtons.h"

#include <algorithm>
#include <cmath>

PipSwitch::PipSwitch(jv::rx::Scheduler& scheduler, bool& complete, Ports ports)
    : scheduler_(scheduler), complete_(complete), ports_(std::move(ports)) {}

PipSwitch::~PipSwitch() {
  if (pending_) pending_->dispose();
}

void PipSwitch::clickPipAction() {
  if (ports_.isCastting() || !complete_) return;
  complete_ = false;
  const bool wasFullScreen = ports_.isFullScreen();
  if (wasFullScreen) ports_.leaveFullScreen();
  if (ports_.isInMiniMode()) {
    ports_.setInMiniMode(false);
    ports_.closeMiniWindowBack();
    ports_.report(QStringLiteral("existMini"));
    complete_ = true;
    return;
  }
  ports_.prepareMiniWindow();
  ports_.setInMiniMode(true);
  if (!wasFullScreen) {
    secondStage();
    return;
  }
  // The window leaves full screen first; the picture moves once it has.
  std::weak_ptr<int> alive = alive_;
  pending_ = scheduler_.schedule(300, [this, alive] {
    if (alive.expired()) return;
    pending_.reset();
    secondStage();
  });
}

void PipSwitch::secondStage() {
  ports_.showMiniWindow();
  ports_.report(QStringLiteral("miniMode"));
  std::weak_ptr<int> alive = alive_;
  pending_ = scheduler_.schedule(500, [this, alive] {
    if (alive.expired()) return;
    pending_.reset();
    complete_ = true;
  });
  ports_.updateMiniButtonState();
}

SettingPress settingPress(bool isCastting, bool panelOnScreen) {
  if (isCastting) return SettingPress::toastOnly;
  return panelOnScreen ? SettingPress::closePanel : SettingPress::openPanel;
}

std::optional<QString> gifRefusalKey(int urlFrom, bool vorlFinished) {
  if (urlFrom == 1 && !vorlFinished) return QStringLiteral("gif_capture_unsupported_vorl");
  if (urlFrom == 2) return QStringLiteral("gif_capture_unsupported_online");
  if (urlFrom == 3) return QStringLiteral("gif_capture_unsupported_cloud");
  return std::nullopt;
}

CaptureLayout captureLayout(const QRectF& frame, double aw, double ah, double visibleHeight) {
  CaptureLayout out{frame, false, {}, false};
  double W = std::trunc(frame.width());
  double H = std::trunc(frame.height());
  out.keepsZeroRestoreFrame = W > 979;
  if (W < 980) {
    if (aw > 0 && ah > 0) H = std::trunc(ah * 980 / aw);
    if (visibleHeight < H) H = std::trunc(visibleHeight);
    const double x = frame.x() - (980 - frame.width()) / 2;
    const double y = frame.y() - (H - frame.height()) / 2;
    out.window = QRectF(x, y, 980, H);
    out.resized = true;
    W = 980;
  }
  const long long h = std::llround(H) - 235;
  const long long w = h * std::llround(W) / std::llround(H);
  out.playerView = QRectF(std::trunc((W - double(w)) / 2), 185, double(w), double(h));
  return out;
}

QRectF toTopLeft(const QRectF& frame, double windowHeight) {
  return QRectF(frame.x(), windowHeight - frame.y() - frame.height(), frame.width(), frame.height());
}
