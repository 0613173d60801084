#include "Main/AllocatorTuning.h"

#include <malloc.h>

namespace allocator_tuning {

void apply() {
  // Setting the threshold also stops glibc from moving it.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingFrom));
  mallopt(M_ARENA_MAX, kHeaps);
}

void returnFree() { malloc_trim(0); }

}  // namespace allocator_tuning
