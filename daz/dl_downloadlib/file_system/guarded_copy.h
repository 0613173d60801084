// GuardedCopy: a copy into a shared mapping of a file that fails instead of
// ending the process when the file cannot back the destination.
//
// A store into a shared file mapping raises SIGBUS when its page lies wholly
// beyond the file's end (the file was cut short after it was mapped, by this
// process or another) or when the file system cannot back the page. While a
// GuardedCopy runs, such a fault on its own destination, on its own thread,
// ends the copy with false. Every other SIGBUS goes on to the action that
// was in place before (the system's default ends the process as ever).
//
// The handler is installed the first time a copy runs and stays. At most
// kGuardedCopiesAtOnce copies are guarded at a time, over all threads; a
// copy that finds no free place copies nothing and returns false.
#pragma once

#include <cstddef>

constexpr unsigned kGuardedCopiesAtOnce = 16;

// Copies n bytes from src to dst (n may be 0). True when every byte was
// stored; false after a bus error on [dst, dst + n), with an unknown part of
// the bytes stored: the caller writes them again another way.
[[nodiscard]] bool GuardedCopy(char* dst, const char* src, size_t n);
