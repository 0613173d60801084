// The three slots of the on-video tips and how a new tip picks one.
//
// A slot shows one tip. It is visible while its alpha is above 0.1 and free
// while below; alpha follows the tip's life on the scheduler's clock: 1
// from the moment it is shown, fading to 0 over one second starting two
// seconds after it was last shown. A tip of a type already visible in
// exactly one slot reuses that slot; otherwise the free slot with the
// lowest index is taken, or, with none free, the one shown longest ago.
#pragma once

#include <QtGlobal>
#include <array>
#include <optional>

class TipSlots {
 public:
  static constexpr qint64 kShowMs = 2000;
  static constexpr qint64 kFadeMs = 1000;

  struct Slot {
    std::optional<qint32> id;        // the type of the tip it shows (last shown)
    std::optional<qint64> showTime;  // scheduler ms of the last show
    int index = 0;
  };

  TipSlots();

  // Alpha of slot `i` at `nowMs`.
  double alpha(int i, qint64 nowMs) const;
  bool isVisible(int i, qint64 nowMs) const { return alpha(i, nowMs) > 0.1; }
  bool isFree(int i, qint64 nowMs) const { return alpha(i, nowMs) < 0.1; }
  // The field is hidden (its fade finished, or never shown).
  bool isHidden(int i, qint64 nowMs) const;

  // The slot a tip of `type` takes at `nowMs`; marks it shown there.
  int show(qint32 type, qint64 nowMs);
  const Slot& slot(int i) const { return slots_[static_cast<size_t>(i)]; }

 private:
  std::array<Slot, 3> slots_;
};
