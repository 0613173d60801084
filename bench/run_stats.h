// The median and the best of a benchmark's repeated runs (lower is better).
#pragma once

#include <algorithm>
#include <vector>

struct Stats {
  double median = 0;
  double best = 0;
  int runs = 0;
};

inline Stats statsOf(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.best = v.front();
  s.runs = static_cast<int>(v.size());
  return s;
}
