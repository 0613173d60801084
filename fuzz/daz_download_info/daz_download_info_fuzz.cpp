// The engine's download-information text as the task layer reads it: the
// query's document (engine items mapped back to tasks and rewritten) and the
// failure capture of one task.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task/qj_fake_test_util.h"

namespace {
dazTask* MakeTask(dazTaskManager* manager, uint64_t id, uint64_t etid) {
  auto* task = new dazTask(manager);
  task->m_taskid = id;
  task->m_create_param =
      static_cast<daz_create_task_param*>(calloc(1, sizeof(daz_create_task_param)));
  task->m_create_param->type = DAZ_TASK_TYPE_URL;
  task->m_subInfo = static_cast<dazSubTask*>(calloc(1, sizeof(dazSubTask)));
  task->m_subInfo_count = 1;
  task->m_subInfo->etid = etid;
  task->m_create_time = 1000;
  manager->m_taskMap[id] = task;
  manager->setTaskId(etid, id);
  return task;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static dazTaskManager manager;
  static dazTask* task = MakeTask(&manager, 2, 500);
  static dazTask* other = MakeTask(&manager, 3, 501);
  (void)other;
  QjFake::get().downloadInfo.assign(reinterpret_cast<const char*>(data), size);
  daz_download_info_index entries[2] = {{2, 0, 0}, {3, 0, 0}};
  (void)manager.getDownloadInfoJson(entries, 2);
  task->captureFailedDownloadInfo(500, 0);
  return 0;
}
