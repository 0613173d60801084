/*
 * Judges the switches in a fixed order: the report switch can veto everything, force comes next,
 * and the network types count last. A realtime step judges the time gathered so far, while a timer
 * step adds its interval first. Nothing is stored here, so the caller must keep the accumulated
 * value handed back.
 */
#include "qj_stat/report_gate.h"

#include "qj_stat/stat_choices.h"

namespace qjstat {

namespace {
bool MobileRestricted(const GateState& s) { return s.allowed == 2 && s.current == 3; }
}  // namespace

bool gate_open(const GateState& s) {
  if (!s.report_switch) return false;
  if (s.force || s.allowed == 3) return true;
  if (s.allowed == 2 && s.current == 2) return true;
  return MobileRestricted(s) && s.accumulated >= kMobileWindowMs;
}

GateDecision realtime_step(const GateState& s) {
  GateDecision d;
  d.accumulated = s.accumulated;
  if (!gate_open(s)) return d;
  d.report = true;
  d.accumulated = 0;
  d.cap = MobileRestricted(s) ? static_cast<int64_t>(kMobileCap) : -1;
  return d;
}

GateDecision report_timer_step(const GateState& s, uint64_t interval) {
  GateDecision d;
  d.accumulated = s.accumulated + interval;  // grows while reporting is off too
  if (!s.report_switch) return d;
  if (s.force) {
    d.report = true;
    d.accumulated = 0;
    // Force skips the wait for the mobile window but not the cap.
    d.cap = MobileRestricted(s) ? static_cast<int64_t>(kMobileCap) : -1;
    return d;
  }
  if (s.allowed == 2) {
    if (s.current == 2) {
      d.cap = -1;
    } else if (s.current == 3 && d.accumulated >= kMobileWindowMs) {
      d.cap = kMobileCap;
    } else {
      // No pass, but the grown time is returned, so waiting still counts towards the window.
      return d;
    }
    d.report = true;
    d.accumulated = 0;
    return d;
  }
  if (s.allowed == 3) {
    d.report = true;
    d.accumulated = 0;
    return d;
  }
  return d;
}

}  // namespace qjstat
