// The buffers of the three-sample fetch: plain heap buffers of exactly the
// asked size, outside any task's data quota (the samples never reach a
// task's file).
#pragma once

#include <cstdlib>

#include "utility/data_memory_manager.h"
#include "utility/qj_errno.h"

class ThreeCIDMemoryManager : public IDataMemoryManager, public IDataMemoryFree {
 public:
  static ThreeCIDMemoryManager& Shared() {
    static ThreeCIDMemoryManager manager;
    return manager;
  }
  bool CanAllocDataBuffer(unsigned) override { return true; }
  int32_t AllocDataBuffer(char** out, unsigned size, int, const char*, int) override {
    *out = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    return *out != nullptr ? 0 : QJ_ERR_NO_MEMORY;
  }
  void RegisterDataMemoryEvent(IDataMemoryEvent*) override {}
  void UnregisterDataMemoryEvent(IDataMemoryEvent*) override {}
  void FreeDataBuffer(char* buffer) override { std::free(buffer); }
};
