// A run of a task's first statistics written into its record at once.
//
// A starting task registers some hundreds of keys, each a set text, a set or
// added integer or an average sample. Written one call at a time, each is a
// lock, a record lookup and a walk down the group's tree comparing names.
// As seeds, the run is written under one lock in name order, each key placed
// beside the one before it; the record ends as the calls in their order
// would leave it (values of one name keep their order, and writes to
// different names do not meet).
//
// The names are the registering code's own constant tables: a seed keeps the
// pointer, and the name order of a run of the same pointers is worked out
// once and kept.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qjdownloadlib {

struct TaskStatInfo;

struct StatSeed {
  enum Kind : uint8_t { kText, kInt, kAvg };
  Kind kind = kInt;
  const char* key = "";  // of static storage
  int64_t value = 0;     // kInt: the value; kAvg: the sample
  int mode = 0;          // kInt: non-zero adds; kAvg: non-zero seeds without a sample
  std::string text;      // kText
};

// The name order of seed runs, for the last few kinds of run seen.
class StatSeedOrder {
 public:
  // Indexes of `seeds` by group (texts, integers, averages), then name, then
  // position.
  std::vector<uint32_t> Of(const std::vector<StatSeed>& seeds);

 private:
  struct Known {
    std::vector<const char*> keys;
    std::vector<StatSeed::Kind> kinds;
    std::vector<uint32_t> order;
  };
  std::mutex m_mutex;
  std::vector<Known> m_known;  // newest last
};

// Writes the seeds into `record` as AddTaskStatInfo (texts, integers) and
// AddTaskStatAvgValue (averages) calls in their order would.
void ApplyStatSeeds(TaskStatInfo& record, const std::vector<StatSeed>& seeds,
                    const std::vector<uint32_t>& order);

}  // namespace qjdownloadlib
