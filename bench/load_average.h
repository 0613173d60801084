// The machine's 1, 5 and 15 minute load averages, as /proc/loadavg gives
// them, for the benchmarks' closing lines.
#pragma once

#include <cstdio>

// Fills `out` and answers true, or leaves it and answers false when
// /proc/loadavg cannot be read.
inline bool readLoadAverages(double out[3]) {
  FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return false;
  double a = 0, b = 0, c = 0;
  const bool ok = std::fscanf(f, "%lf %lf %lf", &a, &b, &c) == 3;
  std::fclose(f);
  if (ok) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
  }
  return ok;
}
