// The slots of a task's statistics record: the names its registration runs
// gave it, each with a fixed place in a flat table.
//
// A task of a kind registers the same names in the same runs every time.
// Keeping each of them in a tree node of its own cost a node, its name and a
// rebalance per name, at every task's start. Instead, a layout numbers the
// names once, per group (texts, integers, averages), and a record keeps its
// values in tables indexed by those numbers. A run of seeds on a record of
// one layout leads to the same next layout (the run's new names appended)
// and puts each seed in the same slot: that "step" is worked out the first
// time and kept by the layout, keyed by the run's name pointers and kinds.
//
// A layout never changes once made (only its kept steps do), so records
// share it; a record keeps the layouts it came from alive.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include "task_stat/task_stat_seeds.h"

namespace qjdownloadlib {

class StatLayout;

// What one run of seeds does to a record of a layout.
struct StatLayoutStep {
  // The layout after the run; null when the run adds no name.
  std::shared_ptr<const StatLayout> next;
  // By seed: its slot in its group (of `next`, or of the layout itself).
  std::vector<uint32_t> slots;
  // By seed: the run's first write to a slot the run adds.
  std::vector<uint8_t> firstOfNew;
};

class StatLayout {
 public:
  // In the order of StatSeed::Kind.
  enum Group : uint8_t { kTexts = 0, kNumbers = 1, kAverages = 2, kGroups = 3 };
  static constexpr uint32_t kNone = UINT32_MAX;

  static Group GroupOf(StatSeed::Kind kind) { return static_cast<Group>(kind); }

  struct Named {
    std::string_view name;
    uint32_t slot;
  };

  // The slot of `name` in the group, or kNone.
  uint32_t Slot(Group group, std::string_view name) const {
    const std::vector<Entry>& index = m_index[group];
    if (index.empty()) return kNone;
    const size_t hash = std::hash<std::string_view>()(name);
    const size_t mask = index.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const Entry& e = index[at];
      if (e.slot == kNone) return kNone;
      if (e.hash == hash && m_names[group][e.slot] == name) return e.slot;
    }
  }
  size_t Size(Group group) const { return m_names[group].size(); }
  // The length of the group's names together.
  size_t NameBytes(Group group) const { return m_nameBytes[group]; }
  // The group's names in name order, each with its slot.
  const std::vector<Named>& InNameOrder(Group group) const { return m_ordered[group]; }

  // The step of `seeds` from this layout (worked out on the first such run).
  std::shared_ptr<const StatLayoutStep> StepOf(const std::vector<StatSeed>& seeds) const;

 private:
  struct Known {
    std::vector<const char*> keys;
    std::vector<StatSeed::Kind> kinds;
    std::shared_ptr<const StatLayoutStep> step;
  };
  std::shared_ptr<const StatLayoutStep> MakeStep(const std::vector<StatSeed>& seeds) const;
  // Builds the index and the name order of the names.
  void Index();

  // An open-addressed table of a group's names: a power of two of entries,
  // at most half of them used; a lookup mostly reads one entry.
  struct Entry {
    size_t hash = 0;
    uint32_t slot = kNone;
  };

  std::vector<std::string> m_names[kGroups];  // by slot
  std::vector<Entry> m_index[kGroups];
  std::vector<Named> m_ordered[kGroups];
  size_t m_nameBytes[kGroups] = {};

  mutable std::mutex m_mutex;
  mutable std::vector<Known> m_known;  // newest last
};

}  // namespace qjdownloadlib
