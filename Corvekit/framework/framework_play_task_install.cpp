// RUDoraTask's hand-over to the framework's play route, apart from the route
// itself so that programs without the shared C API can link the route.
#include <climits>

#include "Corvekit/framework/framework_play_task.h"

namespace corvekit {

namespace {

int32_t PlayTaskAnswer(TAG_TASK_PARAM* param, const char* traceId, uint64_t* taskId, char* buffer,
                       uint32_t length) {
  unsigned long long id = 0;
  const int size = length > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
  const int32_t ret = FacadePlayTask(param, traceId, &id, buffer, size);
  if (ret == QJ_API_SUCCESS) *taskId = id;
  return ret;
}

}  // namespace

void InstallFrameworkPlayTask() { QJSetPlayTaskHandler(&PlayTaskAnswer); }

}  // namespace corvekit
