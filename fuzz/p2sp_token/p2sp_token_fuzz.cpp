// Acceleration tokens come from the host as opaque text: split, Base64 and
// JSON are taken apart by the task's check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "task_manager/p2sp_task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)P2spTask::CheckTokenText(text, "PEER0001", "77", std::string(20, 'g'));
  return 0;
}
