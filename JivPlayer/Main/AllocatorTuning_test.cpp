#include "Main/AllocatorTuning.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// (A sanitizer's allocator replaces glibc's and keeps its own pools: the
// check is for glibc's.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Bytes in blocks that have mappings of their own.
std::size_t mappedBytes() { return mallinfo2().hblkhd; }

// A large block freed must not teach the allocator to keep later
// picture-sized buffers in its heaps: each still gets its own mapping and
// goes back to the system when freed.
TEST(AllocatorTuning, BuffersAboveTheThresholdStayMappedAfterALargeOneWasFreed) {
  allocator_tuning::apply();
  void* picture = std::malloc(16 << 20);
  ASSERT_NE(picture, nullptr);
  std::memset(picture, 1, 16 << 20);
  std::free(picture);  // would raise glibc's moving threshold to 16 MiB
  const std::size_t sizes[] = {allocator_tuning::kOwnMappingFrom + 4096, 1 << 20, 3 << 20};
  for (const std::size_t size : sizes) {
    const std::size_t before = mappedBytes();
    void* buffer = std::malloc(size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_GE(mappedBytes(), before + size) << size;
    std::free(buffer);
    EXPECT_EQ(mappedBytes(), before) << size;
  }
  // Small blocks still come from the heap.
  const std::size_t before = mappedBytes();
  void* small = std::malloc(4096);
  EXPECT_EQ(mappedBytes(), before);
  std::free(small);
}

// Resident bytes of this process.
long residentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return n == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// Small blocks freed below one still in use stay resident inside the heap;
// returning the free pages gives them back to the system.
TEST(AllocatorTuning, ReturningTheFreeHeapGivesBackPagesBelowABlockInUse) {
  allocator_tuning::apply();
  constexpr std::size_t kBlock = 1024, kCount = 48 * 1024;  // 48 MiB in all
  std::vector<char*> blocks;
  for (std::size_t i = 0; i < kCount; ++i) {
    blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back(), 1, kBlock);
  }
  char* top = static_cast<char*>(std::malloc(kBlock));  // keeps the heap from shrinking at its end
  for (char* b : blocks) std::free(b);
  const long kept = residentBytes();
  allocator_tuning::returnFree();
  const long returned = residentBytes();
  std::free(top);
  ASSERT_GT(kept, 0);
  EXPECT_LT(returned, kept - 32l * 1024 * 1024) << kept << " -> " << returned;
}
#endif

}  // namespace
