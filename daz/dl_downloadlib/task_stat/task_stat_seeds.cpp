#include "task_stat/task_stat_seeds.h"

#include <algorithm>

#include "task_stat/stat_layout.h"
#include "task_stat/task_stat_module.h"

namespace qjdownloadlib {

void ApplyStatSeeds(TaskStatInfo& record, const std::vector<StatSeed>& seeds,
                    const StatLayoutStep& step) {
  std::vector<uint32_t> filled;
  if (step.next != nullptr) filled = record.Grow(step.next);
  for (size_t i = 0; i < seeds.size(); ++i) {
    const StatSeed& seed = seeds[i];
    const uint32_t slot = step.slots[i];
    switch (seed.kind) {
      case StatSeed::kText:
        record.textSlots[slot] = seed.text;
        break;
      case StatSeed::kInt:
        StatPutNumber(record.numberSlots[slot], static_cast<uint64_t>(seed.value), seed.mode != 0);
        break;
      case StatSeed::kAvg: {
        // A slot the run adds is made by its first write, unless it took a
        // value the record held before.
        const bool made =
            step.firstOfNew[i] != 0 &&
            (filled.empty() || std::find(filled.begin(), filled.end(), slot) == filled.end());
        StatPutSample(record.averageSlots[slot], made, seed.value, seed.mode);
        break;
      }
    }
  }
}

}  // namespace qjdownloadlib
