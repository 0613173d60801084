// The closing lines of a benchmark against an outside tool: the machine's
// load while it ran, and each goal as "ratio <name> = <value> (goal <text>)
// met" or "missed".
#pragma once

#include <cstdio>

namespace benchgoal {

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
inline void PrintLoadAverage() {
  double one = -1, five = -1, fifteen = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) != 3) one = five = fifteen = -1;
    std::fclose(f);
  }
  std::printf("load average %.2f %.2f %.2f\n", one, five, fifteen);
}

inline void PrintGoal(const char* name, double value, const char* goalText, bool met) {
  std::printf("ratio %s = %.2f (goal %s) %s\n", name, value, goalText, met ? "met" : "missed");
}

}  // namespace benchgoal
