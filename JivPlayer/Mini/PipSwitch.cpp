/*
 * A press sets complete_ to false before it acts on the window, and pending_ holds whichever timer
 * the switch is waiting on. Entering from full screen uses two timers in turn, 300 ms up to
 * secondStage and 500 ms up to settling, so complete_ is true again 800 ms after the press.
 */
#include "Mini/PipSwitch.h"

PipSwitch::PipSwitch(jv::rx::Scheduler& scheduler, bool& complete, Ports ports)
    : scheduler_(scheduler), complete_(complete), ports_(std::move(ports)) {}

PipSwitch::~PipSwitch() {
  // The waiting callback uses this object, so it is cancelled here.
  if (pending_) pending_->dispose();
}

void PipSwitch::clickPipAction() {
  if (ports_.isCastting() || !complete_) return;
  complete_ = false;
  // Read before leaveFullScreen, which can change the answer: the delay below depends on the state
  // at the press.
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
