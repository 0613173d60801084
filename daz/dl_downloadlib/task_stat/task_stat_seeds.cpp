#include "task_stat/task_stat_seeds.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <tuple>

#include "task_stat/task_stat_module.h"

namespace qjdownloadlib {

namespace {

constexpr size_t kKnownRuns = 8;

// The entry for `key`, made with a default value when missing, found from
// `hint`: the place after the previous seed of the group, where the next
// name in order belongs unless the record holds names in between. An entry
// is made only where it belongs (a record's arena does not take back a node
// made and dropped).
template <class Map>
typename Map::iterator Seat(Map& map, typename Map::iterator hint, const char* key, bool& made) {
  const std::string_view name = key;
  const bool fits = (hint == map.end() || name <= std::string_view(hint->first)) &&
                    (hint == map.begin() || std::string_view(std::prev(hint)->first) < name);
  auto it = fits ? hint : map.lower_bound(name);
  made = it == map.end() || std::string_view(it->first) != name;
  if (made)
    it = map.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple());
  return it;
}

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
        texts = Seat(record.texts, texts, seed.key, made);
        texts->second = seed.text;
        ++texts;
        break;
      case StatSeed::kInt: {
        numbers = Seat(record.numbers, numbers, seed.key, made);
        int64_t& slot = numbers->second;
        slot = seed.mode != 0 ? static_cast<int64_t>(static_cast<uint64_t>(slot) +
                                                     static_cast<uint64_t>(seed.value))
                              : seed.value;
        ++numbers;
        break;
      }
      case StatSeed::kAvg: {
        averages = Seat(record.averages, averages, seed.key, made);
        AvgValue& avg = averages->second;
        if (made) {
          avg = AvgValue{seed.mode != 0 ? 0u : 1u, seed.value};
        } else {
          ++avg.count;
          avg.sum += seed.value;
        }
        ++averages;
        break;
      }
    }
  }
}

}  // namespace qjdownloadlib
