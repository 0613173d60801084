#include "Main/AllocatorTuning.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

// Bytes in blocks that have mappings of their own.
std::size_t mappedBytes() { return mallinfo2().hblkhd; }

// (A sanitizer's allocator replaces glibc's and keeps its own pools: the
// check is for glibc's.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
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
#endif

}  // namespace
