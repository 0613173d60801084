/*
 * Decides when freed heap pages go back to the system and returns them.
 */
#include "task_manager/heap_return.h"

#include <malloc.h>

bool HeapReturn::Due(uint32_t tasksLeft, uint32_t running, int64_t nowMs) {
  if (running > 0) return false;
  const bool spaced = !m_returned || nowMs - m_lastMs >= kMinGapMs;
  if (tasksLeft > 0 && !spaced) return false;
  // A refusal leaves the last time unchanged.
  m_returned = true;
  m_lastMs = nowMs;
  return true;
}

void HeapReturn::ReturnFree() { malloc_trim(0); }
