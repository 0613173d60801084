#include "task_stat/task_stat_seeds.h"

#include <algorithm>
#include <cstring>

#include "task_stat/task_stat_module.h"

namespace qjdownloadlib {

namespace {
constexpr size_t kKnownRuns = 8;
}  // namespace

std::vector<uint32_t> StatSeedOrder::Of(const std::vector<StatSeed>& seeds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto known = m_known.rbegin(); known != m_known.rend(); ++known) {
    if (known->keys.size() != seeds.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < seeds.size(); ++i)
      same = known->keys[i] == seeds[i].key && known->kinds[i] == seeds[i].kind;
    if (same) return known->order;
  }
  Known made;
  made.order.resize(seeds.size());
  for (size_t i = 0; i < seeds.size(); ++i) {
    made.keys.push_back(seeds[i].key);
    made.kinds.push_back(seeds[i].kind);
    made.order[i] = static_cast<uint32_t>(i);
  }
  std::stable_sort(made.order.begin(), made.order.end(), [&](uint32_t a, uint32_t b) {
    if (seeds[a].kind != seeds[b].kind) return seeds[a].kind < seeds[b].kind;
    return std::strcmp(seeds[a].key, seeds[b].key) < 0;
  });
  if (m_known.size() == kKnownRuns) m_known.erase(m_known.begin());
  m_known.push_back(std::move(made));
  return m_known.back().order;
}

void ApplyStatSeeds(TaskStatInfo& record, const std::vector<StatSeed>& seeds,
                    const std::vector<uint32_t>& order) {
  auto texts = record.texts.end();
  auto numbers = record.numbers.end();
  auto averages = record.averages.end();
  bool made = false;
  for (uint32_t i : order) {
    const StatSeed& seed = seeds[i];
    switch (seed.kind) {
      case StatSeed::kText:
        texts = StatSeat(record.texts, texts, seed.key, made);
        texts->second = seed.text;
        ++texts;
        break;
      case StatSeed::kInt:
        numbers = StatSeat(record.numbers, numbers, seed.key, made);
        StatPutNumber(numbers->second, static_cast<uint64_t>(seed.value), seed.mode != 0);
        ++numbers;
        break;
      case StatSeed::kAvg:
        averages = StatSeat(record.averages, averages, seed.key, made);
        StatPutSample(averages->second, made, seed.value, seed.mode);
        ++averages;
        break;
    }
  }
}

}  // namespace qjdownloadlib
