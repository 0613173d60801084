/*
 * Derives each slot's fade from its last show time and picks the slot for a new tip. No fade state
 * is stored, so show and the queries must be given times from the same clock.
 */
#include "Controller/TipSlots.h"

TipSlots::TipSlots() {
  for (int i = 0; i < 3; ++i) slots_[static_cast<size_t>(i)].index = i;
}

double TipSlots::alpha(int i, qint64 nowMs) const {
  const Slot& s = slot(i);
  if (!s.showTime) return 0;
  const qint64 since = nowMs - *s.showTime;
  if (since < kShowMs) return 1;
  if (since >= kShowMs + kFadeMs) return 0;
  // 2500 ms after the show this gives 1 - 500/1000 = 0.5.
  return 1.0 - static_cast<double>(since - kShowMs) / kFadeMs;
}

bool TipSlots::isHidden(int i, qint64 nowMs) const {
  const Slot& s = slot(i);
  return !s.showTime || nowMs - *s.showTime >= kShowMs + kFadeMs;
}

int TipSlots::show(qint32 type, qint64 nowMs) {
  int same = -1, sameCount = 0;
  for (int i = 0; i < 3; ++i) {
    if (isVisible(i, nowMs) && slot(i).id == type) {
      same = i;
      ++sameCount;
    }
  }
  int chosen = -1;
  if (sameCount == 1) {
    chosen = same;
  } else {
    for (int i = 0; i < 3 && chosen < 0; ++i) {
      if (isFree(i, nowMs)) chosen = i;
    }
    if (chosen < 0) {
      chosen = 0;
      for (int i = 1; i < 3; ++i) {
        // The strict comparison lets the lowest index win when show times are equal.
        if (slot(i).showTime.value_or(0) < slot(chosen).showTime.value_or(0)) chosen = i;
      }
    }
  }
  Slot& s = slots_[static_cast<size_t>(chosen)];
  s.id = type;
  s.showTime = nowMs;
  return chosen;
}
