// The "pipe_stat" setting comes from the control server: apply it to a P2SP
// task's collections as a new task does, then write their report items.
#include <cstddef>
#include <cstdint>
#include <string>

#include "task_stat/task_pipe_stat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TaskPipeStatInfo info(PIPE_STAT_P2SP, std::string(reinterpret_cast<const char*>(data), size));
  StatExtData ext;
  info.GetAllStatValue(ext);
  return 0;
}
