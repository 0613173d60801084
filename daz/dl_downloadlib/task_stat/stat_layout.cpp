/*
 * Works out which slot each seed of a run takes in a record, and the layout that results when the
 * run brings new names. A run is first looked up among the steps kept from earlier runs; otherwise
 * its step is made, with a new layout built from the old names plus the added ones. Existing slots
 * keep their numbers in the new layout, so values already stored by slot stay in place.
 */
#include "task_stat/stat_layout.h"

#include <algorithm>
#include <unordered_map>

namespace qjdownloadlib {

namespace {
constexpr size_t kKnownRuns = 8;
}  // namespace

std::shared_ptr<const StatLayoutStep> StatLayout::StepOf(const std::vector<StatSeed>& seeds) const {
  // The lock is held while a step is made, so two threads bringing the same new run get the same
  // next layout.
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto known = m_known.rbegin(); known != m_known.rend(); ++known) {
    if (known->keys.size() != seeds.size()) continue;
    bool same = true;
    // Keys are compared as pointers, which needs no string work, but the text behind a pointer
    // must stay the same while its step is kept. Equal text at another address counts as another
    // run.
    for (size_t i = 0; same && i < seeds.size(); ++i)
      same = known->keys[i] == seeds[i].key && known->kinds[i] == seeds[i].kind;
    if (same) return known->step;
  }
  Known made;
  made.keys.reserve(seeds.size());
  made.kinds.reserve(seeds.size());
  for (const StatSeed& seed : seeds) {
    made.keys.push_back(seed.key);
    made.kinds.push_back(seed.kind);
  }
  made.step = MakeStep(seeds);
  // The ninth different run drops the oldest; a caller still holding that step keeps it alive
  // through its shared_ptr.
  if (m_known.size() == kKnownRuns) m_known.erase(m_known.begin());
  m_known.push_back(std::move(made));
  return m_known.back().step;
}

std::shared_ptr<const StatLayoutStep> StatLayout::MakeStep(
    const std::vector<StatSeed>& seeds) const {
  auto step = std::make_shared<StatLayoutStep>();
  step->slots.resize(seeds.size());
  step->firstOfNew.resize(seeds.size());
  // Names the run adds, by group, with their slots.
  std::vector<std::string> added[kGroups];
  // The views refer to the seeds' own text and not to `added`, whose strings can move as the
  // vectors grow.
  std::unordered_map<std::string_view, uint32_t> addedIndex[kGroups];
  for (size_t i = 0; i < seeds.size(); ++i) {
    const Group group = GroupOf(seeds[i].kind);
    const std::string_view name = seeds[i].key;
    uint32_t slot = Slot(group, name);
    if (slot == kNone) {
      auto it = addedIndex[group].find(name);
      if (it != addedIndex[group].end()) {
        slot = it->second;
      } else {
        // New names are numbered after the existing ones: in a group of 3 names, a run of new x,
        // new y and x again gets slots 3, 4, 3 and firstOfNew 1, 1, 0.
        slot = static_cast<uint32_t>(m_names[group].size() + added[group].size());
        added[group].emplace_back(name);
        addedIndex[group].emplace(name, slot);
        step->firstOfNew[i] = 1;
      }
    }
    step->slots[i] = slot;
  }
  bool grows = false;
  for (const auto& names : added) grows = grows || !names.empty();
  if (grows) {
    auto next = std::make_shared<StatLayout>();
    for (int g = 0; g < kGroups; ++g) {
      next->m_names[g].reserve(m_names[g].size() + added[g].size());
      next->m_names[g] = m_names[g];
      for (std::string& name : added[g]) next->m_names[g].push_back(std::move(name));
    }
    // The name order holds views into m_names, so this comes after the last name is in, and the
    // names must not change afterwards.
    next->Index();
    step->next = std::move(next);
  }
  return step;
}

void StatLayout::Index() {
  for (int g = 0; g < kGroups; ++g) {
    const std::vector<std::string>& names = m_names[g];
    if (names.empty()) continue;
    // Two names get a table of 4, three a table of 8. The entries left free are what ends the
    // search in Slot for an unknown name.
    size_t size = 4;
    while (size < 2 * names.size()) size *= 2;
    m_index[g].assign(size, Entry{});
    m_ordered[g].reserve(names.size());
    for (uint32_t slot = 0; slot < names.size(); ++slot) {
      const size_t hash = std::hash<std::string_view>()(names[slot]);
      size_t at = hash & (size - 1);
      while (m_index[g][at].slot != kNone) at = (at + 1) & (size - 1);
      m_index[g][at] = Entry{hash, slot};
      m_ordered[g].push_back(Named{names[slot], slot});
      m_nameBytes[g] += names[slot].size();
    }
    std::sort(m_ordered[g].begin(), m_ordered[g].end(),
              [](const Named& a, const Named& b) { return a.name < b.name; });
  }
}

}  // namespace qjdownloadlib
