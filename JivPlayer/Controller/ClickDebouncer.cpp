/*
 * Tells single from double clicks by comparing press times and by holding each single click back
 * in one restartable wait.
 */
#include "Controller/ClickDebouncer.h"

ClickDebouncer::~ClickDebouncer() {
  if (pending_) pending_->dispose();
}

void ClickDebouncer::mouseDown(double timestampSeconds) {
  const bool isDouble = everClicked_ && timestampSeconds - firstTime_ <= kInterval;
  firstTime_ = timestampSeconds;
  everClicked_ = true;
  // Restarting the wait cancels the first click's pending notice before the double click is told.
  debounce(!isDouble);
  if (isDouble && onDoubleClick) onDoubleClick();
}

void ClickDebouncer::mouseDragged() { debounce(false); }

void ClickDebouncer::debounce(bool singleClick) {
  if (pending_) pending_->dispose();
  pending_ = scheduler_.schedule(static_cast<qint64>(kInterval * 1000), [this, singleClick] {
    pending_.reset();
    if (singleClick && onSingleClick) onSingleClick();
  });
}
