// Test support: the data memory a pipe under test takes its buffers from:
// plain new[] buffers, counted while they are out, and refused (111031, as
// the engine's pool does when it is used up) while `refuse` is set.
#pragma once

#include "utility/data_memory_manager.h"

struct TestPipeMemory : IDataMemoryManager, IDataMemoryFree {
  bool refuse = false;
  int live = 0;  // buffers handed out and not freed yet
  bool CanAllocDataBuffer(unsigned) override { return !refuse; }
  int32_t AllocDataBuffer(char** out, unsigned size, int, const char*, int) override {
    if (refuse) return 111031;
    *out = new char[size];
    ++live;
    return 0;
  }
  void RegisterDataMemoryEvent(IDataMemoryEvent*) override {}
  void UnregisterDataMemoryEvent(IDataMemoryEvent*) override {}
  void FreeDataBuffer(char* buffer) override {
    --live;
    delete[] buffer;
  }
};
