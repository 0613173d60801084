// The engine's allocation calls and slab node allocators.
//
// Every engine allocation that can fail goes through pal_malloc, which reports
// exhaustion as a result code instead of throwing. A SLAB is a fixed block
// size under a name: every slip it hands out is an individual heap block (so
// a slip can be released with pal_free as well), and the slab holds no memory
// of its own. The list and queue nodes come from two process-wide slabs that
// the thread manager creates at start-up (see pal_list.h and pal_queue.h).
#pragma once

#include <cstdint>

// Allocates `size` bytes. Returns 0 and the block in *out, or 111026 with
// *out set to null when memory is exhausted.
int32_t pal_malloc(uint32_t size, void** out);

// Releases a block from pal_malloc (null is allowed). Returns 0.
int32_t pal_free(void* p);

struct SLAB {
  uint32_t slip_size;  // size in bytes of every block the slab hands out
};

// Creates a slab handing out blocks of `slip_size` bytes. `slip_count` and
// `flags` are nominal and not kept. `file`/`line` name the caller for the
// failure log. Returns 0 and the slab in *out, or 111026 (logged).
int32_t mpool_create_slab_impl_new(uint32_t slip_size, uint32_t slip_count, int32_t flags,
                                   SLAB** out, const char* file, int line);

// Takes one block of the slab's slip size. Returns 0 and the block in *out, or
// 111026 (logged with the caller's file and line) with *out null.
int32_t mpool_get_slip_impl_new(SLAB* slab, const char* file, int line, void** out);

// Releases a block from mpool_get_slip_impl_new. Returns 0.
int32_t mpool_free_slip_impl_new(SLAB* slab, void* block, const char* file, int line);

// Releases the slab record (its slips are independent blocks). Returns 0.
int32_t mpool_destory_slab(SLAB* slab);
