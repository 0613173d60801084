#include "task_manager/heap_return.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(HeapReturnTest, ReturnsOnlyWhenNothingRunsAndAtMostOnceASecondUnlessTheListEmptied) {
  struct Step {
    uint32_t left, running;
    int64_t nowMs;
    bool due;
  };
  const Step steps[] = {
      {5, 1, 100, false},   // a task still runs
      {4, 0, 100, true},    // the first release with nothing running
      {3, 0, 600, false},   // too soon after
      {2, 0, 1099, false},  // still too soon
      {1, 0, 1100, true},   // a second later
      {0, 0, 1200, true},   // the list emptied: at once
      {0, 2, 5000, false},  // (ids released while others run)
      {3, 0, 2199, false}, {3, 0, 2200, true},
  };
  HeapReturn heap;
  for (const Step& s : steps)
    EXPECT_EQ(s.due, heap.Due(s.left, s.running, s.nowMs))
        << s.left << " left, " << s.running << " running, at " << s.nowMs;
}

// The pages a thread's arena kept after its buffers were freed go back.
// (A sanitizer's allocator keeps its own pools; the check is for glibc's.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
long ResidentKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

TEST(HeapReturnTest, FreedBuffersOfAThreadLeaveTheResidentSet) {
  // 50 MiB in buffers below the allocator's mmap threshold (128 KiB).
  constexpr size_t kBuffers = 500, kSize = 100 * 1024;
  std::vector<void*> kept;
  std::thread worker([&] {
    // Small long-lived blocks between the buffers pin the arena's top, as
    // the engine's own bookkeeping does: the arena cannot shrink by itself.
    std::vector<char*> buffers;
    for (size_t i = 0; i < kBuffers; ++i) {
      auto* b = static_cast<char*>(malloc(kSize - 4096));
      for (size_t at = 0; at < kSize - 4096; at += 4096) b[at] = 1;
      buffers.push_back(b);
      kept.push_back(malloc(64));
    }
    for (char* b : buffers) free(b);
  });
  worker.join();
  const long before = ResidentKb();
  HeapReturn::ReturnFree();
  const long after = ResidentKb();
  for (void* p : kept) free(p);
  EXPECT_LT(after, before - 30 * 1024) << "resident " << before << " kB, then " << after << " kB";
}
#endif

}  // namespace
