// Clicks on the video: a double click is told at once, a single click only
// 0.3 s after it and only when no other click or drag came meanwhile, so
// that a double click or a drag never also toggles playback.
//
// Clicks carry their event's timestamp (seconds): two clicks at most 0.3 s
// apart make a double click (and a third as close to the second makes
// another). The wait runs on the scheduler.
#pragma once

#include <functional>
#include <optional>

#include "platform/reactive/Scheduler.h"

class ClickDebouncer {
 public:
  static constexpr double kInterval = 0.3;  // seconds

  explicit ClickDebouncer(jv::rx::Scheduler& scheduler) : scheduler_(scheduler) {}
  ~ClickDebouncer();
  ClickDebouncer(const ClickDebouncer&) = delete;
  ClickDebouncer& operator=(const ClickDebouncer&) = delete;

  void mouseDown(double timestampSeconds);
  void mouseDragged();

  std::function<void()> onSingleClick;
  std::function<void()> onDoubleClick;

 private:
  // Restarts the wait with the newest event; a single click when it was a
  // first click.
  void debounce(bool singleClick);

  jv::rx::Scheduler& scheduler_;
  double firstTime_ = 0;
  bool everClicked_ = false;
  std::optional<jv::rx::Disposable> pending_;
};
