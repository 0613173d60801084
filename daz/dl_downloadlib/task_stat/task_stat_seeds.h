// A run of a task's first statistics written into its record at once.
//
// A starting task registers some hundreds of keys, each a set text, a set or
// added integer or an average sample. Written one call at a time, each is a
// lock, a record lookup and a search for the name. As seeds, the run is
// written under one lock, each seed straight into its slot of the record's
// layout (stat_layout.h); the record ends as the calls in their order would
// leave it.
//
// The names are the registering code's own constant tables: a seed keeps the
// pointer, and the slots of a run of the same pointers are worked out once
// and kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qjdownloadlib {

struct TaskStatInfo;
struct StatLayoutStep;

struct StatSeed {
  enum Kind : uint8_t { kText, kInt, kAvg };
  Kind kind = kInt;
  const char* key = "";  // of static storage
  int64_t value = 0;     // kInt: the value; kAvg: the sample
  int mode = 0;          // kInt: non-zero adds; kAvg: non-zero seeds without a sample
  std::string text;      // kText
};

// Writes the seeds into `record` as AddTaskStatInfo (texts, integers) and
// AddTaskStatAvgValue (averages) calls in their order would; `step` is the
// run's step from the record's layout (StatLayout::StepOf).
void ApplyStatSeeds(TaskStatInfo& record, const std::vector<StatSeed>& seeds,
                    const StatLayoutStep& step);

}  // namespace qjdownloadlib
