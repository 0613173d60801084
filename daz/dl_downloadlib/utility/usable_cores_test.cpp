#include "utility/usable_cores.h"

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The CPUs the test process may use, in order.
std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// UsableCores() as seen by a new thread confined to the first `n` allowed
// CPUs, and by a thread that thread starts (which inherits its affinity).
std::pair<unsigned, unsigned> SeenOnCpus(const std::vector<int>& allowed, size_t n) {
  unsigned seen = 0, seenByChild = 0;
  std::thread t([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof(set), &set) != 0) return;
    seen = UsableCores();
    std::thread child([&] { seenByChild = UsableCores(); });
    child.join();
  });
  t.join();
  return {seen, seenByChild};
}

}  // namespace

TEST(UsableCoresTest, CountsTheCpusTheThreadMayRunOnNotTheMachines) {
  const std::vector<int> allowed = AllowedCpus();
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(UsableCores(), allowed.size());
  // Confined to one CPU, to two, and to all of them (where the machine has
  // them): the count follows the confinement, also in threads started later.
  for (size_t n : {size_t{1}, size_t{2}, allowed.size()}) {
    if (n > allowed.size()) continue;
    const auto [seen, seenByChild] = SeenOnCpus(allowed, n);
    EXPECT_EQ(seen, n) << n << " CPUs";
    EXPECT_EQ(seenByChild, n) << n << " CPUs, in a thread started there";
  }
}
