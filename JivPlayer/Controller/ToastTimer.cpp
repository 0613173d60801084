/*
 * Shows a toast and schedules its removal, keeping at most one removal pending.
 */
#include "Controller/ToastTimer.h"

ToastTimer::ToastTimer(jv::rx::Scheduler& scheduler, std::function<void(const QString&, bool)> show,
                       std::function<void()> dismiss)
    : scheduler_(scheduler), show_(std::move(show)), dismiss_(std::move(dismiss)) {}

ToastTimer::~ToastTimer() {
  // The scheduled task captures this, so it must be cancelled before the object goes.
  if (pending_) pending_->dispose();
}

bool ToastTimer::showToast(const QString& text, bool isMini) {
  if (!created_) return false;
  show_(text, isMini);
  // The last request decides: a second toast gets its own full second.
  if (pending_) pending_->dispose();
  pending_ = scheduler_.schedule(kShowMs, [this] {
    // This task is already running; dropping its handle first leaves dimissToast nothing to
    // dispose.
    pending_.reset();
    dimissToast();
  });
  return true;
}

void ToastTimer::dimissToast() {
  if (pending_) pending_->dispose();
  pending_.reset();
  dismiss_();
}
