// HeapReturn: gives the C library's free heap back to the system once
// downloads end. A task's buffers are freed when it is released, but the
// allocator keeps freed pages inside its arenas (and a thread's arena only
// shrinks from its top), so without this an engine that ran a hundred tasks
// keeps their peak as resident memory, and each further round adds to it.
//
// The choice is kept apart from the call: `Due` answers whether a release
// seen now should return the free heap, `ReturnFree` does it (malloc_trim,
// which walks every arena: a few milliseconds for a few hundred MiB, so it
// runs only when no task is running, and at most once a second unless the
// task list has just become empty).
#pragma once

#include <cstdint>

class HeapReturn {
 public:
  static constexpr int64_t kMinGapMs = 1000;

  // After a task's release: `tasksLeft` tasks remain, `running` of them run.
  bool Due(uint32_t tasksLeft, uint32_t running, int64_t nowMs);
  // Hands the free pages of every arena back to the system.
  static void ReturnFree();

 private:
  int64_t m_lastMs = 0;
  bool m_returned = false;
};
