// TaskCrucialInfo: five yes/no facts of each task's run (did it have an
// origin, did an origin pipe open, did it get index information, did it
// have and open other sources), kept per task key (its report id) and
// condensed into one bit set that the P2SP task records as "CrucialInfo1"
// when it stops.
//
// One process-wide table; the dispatchers call it for the running task
// often, so the last key's facts are kept at hand.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

enum CrucialItem {
  CI_HAS_ORIGIN = 0,
  CI_HAS_ORIGIN_OPEN = 1,
  CI_HAS_INDEX = 2,
  CI_HAS_OTHER_SOURCE = 3,
  CI_HAS_OTHER_SOURCE_OPEN = 4,
};

class TaskCrucialInfo {
 public:
  // Key 0 is ignored everywhere; misuse is logged.
  static void StartTask(uint64_t key);
  static void StopTask(uint64_t key);
  static void SetCrucialBoolInfo(uint64_t key, uint32_t item, bool value);
  // 1 yes, 0 no, -1 key 0, unknown key or fact never set.
  static int32_t GetCrucialBoolInfo(uint64_t key, uint32_t item);
  // Bits of the facts that are yes: origin 8, origin open 4, index 16,
  // other source 2, other source open 1; 0 for key 0.
  static int32_t GetReportResult(uint64_t key);
  static std::string CrucialItemDesc(uint32_t item);

 private:
  typedef std::map<uint32_t, int32_t> Facts;
  struct Table {
    std::mutex mutex;
    std::map<uint64_t, std::unique_ptr<Facts>> tasks;
    uint64_t lastKey = 0;
    Facts* lastFacts = nullptr;
  };
  static Table& Get();
  // The key's facts, through the one-entry cache. Caller holds the lock.
  static Facts* Lookup(Table& t, uint64_t key);
};
