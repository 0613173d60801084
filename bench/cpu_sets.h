// The CPU sets of the whole-process benches, picked alike by each.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace whole_process {

// The CPU sets: nginx's, and the clients' of 2 and of 4 CPUs, from this
// process's CPUs (the last eight, or from BENCH_WHOLE_CPUS on).
struct CpuSets {
  std::vector<int> nginx, two, four;
  bool ok = false;
};

inline CpuSets PickCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  CpuSets c;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return c;
  std::vector<int> all;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) all.push_back(i);
  if (all.size() < 6) return c;
  size_t first = all.size() >= 8 ? all.size() - 8 : 0;
  if (const char* e = std::getenv("BENCH_WHOLE_CPUS")) {
    const auto at = std::find(all.begin(), all.end(), std::atoi(e));
    if (at != all.end() && all.end() - at >= 6) first = static_cast<size_t>(at - all.begin());
  }
  c.nginx = {all[first], all[first + 1]};
  c.two = {all[first + 2], all[first + 3]};
  c.four = {all[first + 2], all[first + 3], all[first + 4], all[first + 5]};
  c.ok = true;
  return c;
}

}  // namespace whole_process
