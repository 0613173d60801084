#include "daz_calls.h"

namespace jv::corve_node::engine {

int32_t CreateTask(const daz_create_task_param* param, uint64_t* taskId) {
  return daz_create_task ? daz_create_task(param, taskId) : DAZ_ERR_ENGINE;
}
void CreateTasks(const daz_create_task_param* params, uint32_t count, uint64_t* taskIds,
                 int32_t* results) {
  if (count == 0) return;
  if (daz_create_tasks && daz_create_tasks(params, count, taskIds, results) == 0) return;
  // The batch refused as a whole (the engine does not run, or lacks it): each
  // element answers as daz_create_task does.
  for (uint32_t i = 0; i < count; ++i) {
    taskIds[i] = 0;
    results[i] = CreateTask(&params[i], &taskIds[i]);
  }
}
int32_t StartTask(const uint64_t* ids, uint32_t count, int32_t makeRoom) {
  return daz_start_task ? daz_start_task(ids, count, makeRoom) : DAZ_ERR_ENGINE;
}
int32_t StopTask(const uint64_t* ids, uint32_t count, int32_t autoStart) {
  return daz_stop_task ? daz_stop_task(ids, count, autoStart) : DAZ_ERR_ENGINE;
}
int32_t DeleteTask(const uint64_t* ids, uint32_t count, int32_t autoStart) {
  return daz_delete_task ? daz_delete_task(ids, count, autoStart) : DAZ_ERR_ENGINE;
}
int32_t DestroyTask(const uint64_t* ids, uint32_t count, int32_t autoStart) {
  return daz_destroy_task ? daz_destroy_task(ids, count, autoStart) : DAZ_ERR_ENGINE;
}
int32_t SetPriority(uint64_t taskId, int32_t priority) {
  return daz_set_priority ? daz_set_priority(taskId, priority) : DAZ_ERR_ENGINE;
}
int32_t SetAccelerateToken(uint64_t taskId, int32_t subIndex,
                           const daz_accelerate_token_param* param) {
  return daz_set_accelerate_token ? daz_set_accelerate_token(taskId, subIndex, param)
                                  : DAZ_ERR_ENGINE;
}
int32_t RemoveAccelerateToken(uint64_t taskId, int32_t subIndex) {
  return daz_remove_accelerate_token ? daz_remove_accelerate_token(taskId, subIndex)
                                     : DAZ_ERR_ENGINE;
}
int32_t ChangeOriginResource(uint64_t taskId, int32_t subIndex, const char* url, int32_t urlLen) {
  return daz_change_origin_resource ? daz_change_origin_resource(taskId, subIndex, url, urlLen)
                                    : DAZ_ERR_ENGINE;
}
int32_t GetLocalUrl(char* url, uint32_t urlSize, const char* fullPath) {
  return daz_get_local_url ? daz_get_local_url(url, urlSize, fullPath) : DAZ_ERR_ENGINE;
}
int32_t GetDummyGroupSubTaskUrl(const char* subId, char* url, uint32_t urlSize) {
  return daz_get_dummy_group_sub_task_url ? daz_get_dummy_group_sub_task_url(subId, url, urlSize)
                                          : DAZ_ERR_ENGINE;
}
int32_t GetAllTaskInfo(daz_task_list** list, daz_task_from_type mask) {
  return daz_get_all_task_info ? daz_get_all_task_info(list, mask) : 0;
}
int32_t GetTaskInfo(daz_task_info** info, uint64_t taskId) {
  return daz_get_task_info ? daz_get_task_info(info, taskId) : DAZ_ERR_NO_TASK;
}
void TaskInfoFree(daz_task_info* info) {
  if (info && daz_task_info_free) daz_task_info_free(info);
}
void TaskListFree(daz_task_list* list) {
  if (list && daz_task_list_free) daz_task_list_free(list);
}

bool GetAllTaskBrief(daz_task_brief_list** list, daz_task_from_type mask) {
  if (!daz_get_all_task_brief || !daz_task_brief_list_free) return false;
  daz_get_all_task_brief(list, mask);
  return true;
}
void TaskBriefListFree(daz_task_brief_list* list) {
  if (daz_task_brief_list_free) daz_task_brief_list_free(list);
}

}  // namespace jv::corve_node::engine
