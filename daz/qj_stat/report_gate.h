// When a statistics channel may run a report pass, and with how many
// records at most: one pure function of the switches, the network types and
// the report time accumulated since the last pass, so that the whole policy
// can be read, and tested, in one place.
#pragma once

#include <cstdint>

namespace qjstat {

struct GateState {
  bool report_switch = true;
  bool force = false;
  uint32_t allowed = 3;      // network type reporting is allowed on
  uint32_t current = 1;      // network type now
  uint64_t accumulated = 0;  // ms of report-timer time since the last pass
};

struct GateDecision {
  bool report = false;
  int64_t cap = -1;          // -1: the configuration's send limit
  uint64_t accumulated = 0;  // the value to keep afterwards
};

// Whether a pass asked for outside the timer (a network change, a realtime
// report) may run now.
bool gate_open(const GateState& s);
// A realtime report: the gate, and the cap of a mobile-restricted pass.
GateDecision realtime_step(const GateState& s);
// One expiry of the report timer, interval ms after the previous one.
GateDecision report_timer_step(const GateState& s, uint64_t interval);

}  // namespace qjstat
