// The searching row of the device list: its simulated progress, its texts
// and the timer that moves it, without a widget.
//
// A row that is neither failed nor empty shows "searching" with its
// progress and runs a one-second ticker: above 91 it gains 0 or 1, below 60
// 5 to 14, else 5 to 9; it stops at exactly 99.9. The progress lives in the
// row, so a later binding of the same row goes on from where it was. Each
// binding stops the previous ticker first.
//
// Main thread only (the scheduler's thread).
#pragma once

#include <QString>
#include <functional>

#include "CastScreen/CastRowItem.h"
#include "platform/reactive/Scheduler.h"

namespace cast_progress {

// A whole number drawn uniformly from lo to hi (both included).
using Draw = std::function<int(int lo, int hi)>;
// The standard draw (QRandomGenerator).
Draw systemDraw();

// One tick from `progress`; `finished` tells that 99.9 was reached.
double next(double progress, const Draw& draw, bool* finished);
// The shortest text that reads back as `value`, with at least one digit
// after the point: 1.0, 17.0, 99.9.
QString decimalText(double value);

struct Look {
  QString text;
  int labelHeight = 36;
  bool runsTimer = false;
};
// What a bound row shows.
Look look(const CastRowItem& row);
// The label while searching at `progress` (shown at most 99.9).
QString searchingText(double progress);

}  // namespace cast_progress

class CastSearchProgress {
 public:
  CastSearchProgress(jv::rx::Scheduler& scheduler, cast_progress::Draw draw);
  ~CastSearchProgress();

  // Told the new look after a binding and after each tick.
  std::function<void(const cast_progress::Look&)> onLook;

  void configure(CastRowItemPtr row);
  // Drops the row (the list replaced it): a later tick does nothing.
  void unbind();
  bool timerRunning() const { return timer_.has_value(); }

 private:
  void schedule();
  void tick();
  void stopTimer();

  jv::rx::Scheduler& scheduler_;
  cast_progress::Draw draw_;
  CastRowItemPtr row_;
  std::optional<jv::rx::Disposable> timer_;
};
