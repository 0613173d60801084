// The closing lines of a benchmark against an outside tool: the machine's
// load while it ran, and each goal as "ratio <name> = <value> (goal <text>)
// met" or "missed".
#pragma once

#include <cstdio>

#include "load_average.h"

namespace benchgoal {

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
inline void PrintLoadAverage() {
  double l[3] = {-1, -1, -1};
  readLoadAverages(l);
  std::printf("load average %.2f %.2f %.2f\n", l[0], l[1], l[2]);
}

inline void PrintGoal(const char* name, double value, const char* goalText, bool met) {
  std::printf("ratio %s = %.2f (goal %s) %s\n", name, value, goalText, met ? "met" : "missed");
}

}  // namespace benchgoal
