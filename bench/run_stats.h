// The median and the best of a benchmark's repeated runs (lower is better),
// and the common form of the benchmarks' verdicts.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "load_average.h"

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

// ---------------------------------------------------------------------------
// The common form of every benchmark's verdict: each side is run at least
// kMinRuns times, the sides taking turns (a, b, a, b, ...) so that a busy
// moment of the shared machine falls on all of them; the median of each side
// counts, the load average is printed beside it, and each goal line ends in
// "met" or "missed".

constexpr int kMinRuns = 5;

// The 1, 5 and 15 minute load averages, as "1.23 0.98 0.80"; "?" when
// /proc/loadavg cannot be read.
inline std::string loadAverageText() {
  char text[64] = "?";
  double l[3];
  if (readLoadAverages(l)) std::snprintf(text, sizeof text, "%.2f %.2f %.2f", l[0], l[1], l[2]);
  return text;
}

inline void printLoadAverage(const char* when = "now") {
  std::printf("load average (%s): %s\n", when, loadAverageText().c_str());
}

// Runs `sides` in turn `rounds` times (at least kMinRuns) and answers each
// side's measurements; a side's negative answer is a failed run, left out.
inline std::vector<std::vector<double>> alternateRuns(int rounds, const std::vector<std::function<double()>>& sides) {
  if (rounds < kMinRuns) rounds = kMinRuns;
  std::vector<std::vector<double>> out(sides.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t s = 0; s < sides.size(); ++s) {
      const double v = sides[s]();
      if (v >= 0) out[s].push_back(v);
    }
  }
  return out;
}

// Wall seconds of `run`.
inline double secondsOf(const std::function<void()>& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Wall seconds of a shell command line (an outside tool, its start
// included), or -1 when it fails.
inline double toolSecondsOf(const std::string& command) {
  int rc = 0;
  const double secs = secondsOf([&] { rc = std::system(command.c_str()); });
  return rc == 0 ? secs : -1;
}

// The median of `v` (0 when empty).
inline double medianOf(const std::vector<double>& v) { return statsOf(v).median; }

enum class GoalKind { atMost, atLeast };

// "goal <name>: ratio 0.93 (goal <= 1.00, medians of 5, load 1.2 1.0 0.9) met"
// `ratio` <= 0 means a side gave no run: the goal is missed. Answers whether
// it is met.
inline bool printGoal(const std::string& name, double ratio, GoalKind kind, double goal, int runs = kMinRuns) {
  const bool known = ratio > 0;
  const bool met = known && (kind == GoalKind::atMost ? ratio <= goal : ratio >= goal);
  if (known) {
    std::printf("goal %s: ratio %.2f (goal %s %.2f, medians of %d, load %s) %s\n", name.c_str(), ratio,
                kind == GoalKind::atMost ? "<=" : ">=", goal, runs, loadAverageText().c_str(), met ? "met" : "missed");
  } else {
    std::printf("goal %s: no ratio, a side gave no run (goal %s %.2f, load %s) missed\n", name.c_str(),
                kind == GoalKind::atMost ? "<=" : ">=", goal, loadAverageText().c_str());
  }
  return met;
}
