// TaskCrucialInfo: a few yes/no facts of each task's run (did an origin
// pipe connect, did another kind connect, which kinds of resources it got),
// kept per report id for the run's closing report.
//
// Any engine thread may record; the table is locked.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

class TaskCrucialInfo {
 public:
  // Flag numbers 0 .. 31 are kept; others are ignored.
  static void StartTask(uint64_t reportId) {
    std::lock_guard<std::mutex> lock(Mutex());
    Table()[reportId] = 0;
  }
  static void StopTask(uint64_t reportId) {
    std::lock_guard<std::mutex> lock(Mutex());
    Table().erase(reportId);
  }
  static void SetCrucialBoolInfo(uint64_t reportId, uint32_t index, bool value) {
    if (reportId == 0 || index >= 32) return;
    std::lock_guard<std::mutex> lock(Mutex());
    uint32_t& flags = Table()[reportId];
    if (value) {
      flags |= 1u << index;
    } else {
      flags &= ~(1u << index);
    }
  }
  static bool GetCrucialBoolInfo(uint64_t reportId, uint32_t index) {
    if (index >= 32) return false;
    std::lock_guard<std::mutex> lock(Mutex());
    auto it = Table().find(reportId);
    return it != Table().end() && (it->second & (1u << index)) != 0;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::map<uint64_t, uint32_t>& Table() {
    static std::map<uint64_t, uint32_t> t;
    return t;
  }
};
