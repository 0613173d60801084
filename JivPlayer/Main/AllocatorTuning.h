// How the player process's memory allocator hands memory back.
//
// Two glibc defaults keep a playing player tens of megabytes larger than
// the memory it uses:
// - the threshold above which a block gets a mapping of its own (and goes
//   back to the system when freed) grows to the size of every such block
//   freed, up to 32 MiB. After the first picture-sized buffer is freed,
//   every later decoder and picture buffer below that size is carved out of
//   the heaps instead, which keep the freed space;
// - every thread that allocates may get a heap of its own (up to eight per
//   processor), and each keeps its own freed space. The player runs dozens
//   of threads (decoding, rendering, casting, logging), most of them idle.
// The threshold is fixed at 256 KiB and the heaps limited to two. Buffers
// that are reused (the decoder's frame pools, the renderer's images) are
// allocated once either way, so this costs no CPU while playing.
#pragma once

#include <cstddef>

namespace allocator_tuning {

inline constexpr std::size_t kOwnMappingFrom = 256 * 1024;
inline constexpr int kHeaps = 2;

// Applied once, first thing in main(), before any thread starts.
void apply();

// Hands the free pages inside the heaps back to the system (malloc_trim:
// pages below blocks still in use too, which freeing never returns). Opening
// a media, building the window and reading the fonts and language tables
// free several megabytes that playing does not use again: the playback
// does it once each media's start is over, kReturnFreeAfterMs after its
// first picture. It walks every heap, a few milliseconds.
inline constexpr int kReturnFreeAfterMs = 3000;
void returnFree();

}  // namespace allocator_tuning
