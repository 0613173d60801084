// The download task's data-memory interfaces, as the data pipes and the
// data connections see them.
//
// A task hands every data pipe and connection an IDataMemoryManager; the
// buffers it gives out come from the calling thread's task data memory pool
// and are accounted to the task. A buffer goes back through an
// IDataMemoryFree, whose only implementation forwards to that pool.
#pragma once

#include <cstdint>

#include "utility/task_data_memory.h"

class IDataMemoryEvent;

class IDataMemoryManager {
 public:
  virtual ~IDataMemoryManager() = default;
  // Whether the task may take `size` more bytes now.
  virtual bool CanAllocDataBuffer(unsigned size) = 0;
  // `size` bytes for the task in *out: 0, or the pool's code (111031 when
  // the task is over its quota and `noQuota` is 0; 111026 without memory).
  // `file` and `line` name the caller.
  virtual int32_t AllocDataBuffer(char** out, unsigned size, int noQuota, const char* file,
                                  int line) = 0;
  virtual void RegisterDataMemoryEvent(IDataMemoryEvent* event) = 0;
  virtual void UnregisterDataMemoryEvent(IDataMemoryEvent* event) = 0;
};

class IDataMemoryFree {
 public:
  virtual ~IDataMemoryFree() = default;
  // Gives a buffer from the task data memory pool back.
  virtual void FreeDataBuffer(char* buffer) = 0;
};

// Gives buffers back to the calling thread's task data memory pool.
class TaskMemoryFree : public IDataMemoryFree {
 public:
  void FreeDataBuffer(char* buffer) override { data_memory_free_buffer(buffer); }
};
