// The toast over a control button: shown for one second after the last
// request, on the scheduler's clock. Requests made before the toast view
// exists do nothing.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/reactive/Scheduler.h"

class ToastTimer {
 public:
  static constexpr qint64 kShowMs = 1000;
  // `show` puts the text up, `dismiss` takes it down.
  ToastTimer(jv::rx::Scheduler& scheduler, std::function<void(const QString&, bool isMini)> show,
             std::function<void()> dismiss);
  ~ToastTimer();
  ToastTimer(const ToastTimer&) = delete;
  ToastTimer& operator=(const ToastTimer&) = delete;

  // The toast view exists (initCastToastViewController).
  void setCreated() { created_ = true; }
  bool created() const { return created_; }
  // false when the toast view does not exist yet.
  bool showToast(const QString& text, bool isMini);
  void dimissToast();

 private:
  jv::rx::Scheduler& scheduler_;
  std::function<void(const QString&, bool)> show_;
  std::function<void()> dismiss_;
  std::optional<jv::rx::Disposable> pending_;
  bool created_ = false;
};
