// The engine's allocation calls. Every engine allocation that can fail goes
// through pal_malloc, which reports exhaustion as a result code instead of
// throwing.
#pragma once

#include <cstdint>

// Allocates `size` bytes. Returns 0 and the block in *out, or 111026 with
// *out set to null when memory is exhausted.
int32_t pal_malloc(uint32_t size, void** out);

// Releases a block from pal_malloc (null is allowed). Returns 0.
int32_t pal_free(void* p);
