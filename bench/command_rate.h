// The outside tool beside an engine benchmark: runs one fixed command line
// of the benchmark's own (paths it made itself) and answers the bytes per
// second it reached on `bytes`, or 0 when the command failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

inline double CommandRate(const std::string& command, uint64_t bytes) {
  auto start = std::chrono::steady_clock::now();
  int rc = std::system(command.c_str());
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rc == 0 && secs > 0 ? static_cast<double>(bytes) / secs : 0;
}
