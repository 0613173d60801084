// The task functions of the daz_ API that the add-on calls. Those that the
// engine in this tree does not provide yet are declared weak here, with the
// engine's signatures: the add-on links and loads without them, and each
// call below answers as the engine does when it is not running (-13, no
// record, no list) until a build links them.
#pragma once

#include <cstdint>

#include "task/daz.h"

extern "C" {
__attribute__((weak)) int32_t daz_create_task(const daz_create_task_param* param,
                                              uint64_t* task_id);
__attribute__((weak)) int32_t daz_create_tasks(const daz_create_task_param* params, uint32_t count,
                                               uint64_t* task_ids, int32_t* results);
__attribute__((weak)) int32_t daz_start_task(const uint64_t* task_ids, uint32_t count,
                                             int32_t make_room);
__attribute__((weak)) int32_t daz_stop_task(const uint64_t* task_ids, uint32_t count,
                                            int32_t reschedule);
__attribute__((weak)) int32_t daz_delete_task(const uint64_t* task_ids, uint32_t count,
                                              int32_t reschedule);
__attribute__((weak)) int32_t daz_destroy_task(const uint64_t* task_ids, uint32_t count,
                                               int32_t reschedule);
__attribute__((weak)) int32_t daz_set_priority(uint64_t task_id, int32_t priority);
__attribute__((weak)) int32_t daz_set_accelerate_token(uint64_t task_id, int32_t sub_index,
                                                       const daz_accelerate_token_param* param);
__attribute__((weak)) int32_t daz_remove_accelerate_token(uint64_t task_id, int32_t sub_index);
__attribute__((weak)) int32_t daz_change_origin_resource(uint64_t task_id, int32_t sub_index,
                                                         const char* url, int32_t url_len);
__attribute__((weak)) int32_t daz_get_local_url(char* url, uint32_t url_size,
                                                const char* full_path);
__attribute__((weak)) int32_t daz_get_dummy_group_sub_task_url(const char* name, char* url,
                                                               uint32_t url_size);
__attribute__((weak)) int32_t daz_get_all_task_info(daz_task_list** list, daz_task_from_type mask);
__attribute__((weak)) int32_t daz_get_task_info(daz_task_info** info, uint64_t task_id);
__attribute__((weak)) int32_t daz_get_all_task_brief(daz_task_brief_list** list,
                                                     daz_task_from_type mask);
__attribute__((weak)) void daz_task_brief_list_free(daz_task_brief_list* list);
__attribute__((weak)) void daz_task_info_free(daz_task_info* info);
__attribute__((weak)) void daz_task_list_free(daz_task_list* list);
}

namespace jv::corve_node::engine {

// Each forwards to the daz_ function of the same name when it is linked.
int32_t CreateTask(const daz_create_task_param* param, uint64_t* taskId);
// Creates `count` tasks in one trip to the engine's thread (one daz_create_task
// each where the engine lacks the batch); taskIds[i] and results[i] answer
// params[i].
void CreateTasks(const daz_create_task_param* params, uint32_t count, uint64_t* taskIds,
                 int32_t* results);
int32_t StartTask(const uint64_t* ids, uint32_t count, int32_t makeRoom);
int32_t StopTask(const uint64_t* ids, uint32_t count, int32_t autoStart);
int32_t DeleteTask(const uint64_t* ids, uint32_t count, int32_t autoStart);
int32_t DestroyTask(const uint64_t* ids, uint32_t count, int32_t autoStart);
int32_t SetPriority(uint64_t taskId, int32_t priority);
int32_t SetAccelerateToken(uint64_t taskId, int32_t subIndex,
                           const daz_accelerate_token_param* param);
int32_t RemoveAccelerateToken(uint64_t taskId, int32_t subIndex);
int32_t ChangeOriginResource(uint64_t taskId, int32_t subIndex, const char* url, int32_t urlLen);
int32_t GetLocalUrl(char* url, uint32_t urlSize, const char* fullPath);
int32_t GetDummyGroupSubTaskUrl(const char* subId, char* url, uint32_t urlSize);
int32_t GetAllTaskInfo(daz_task_list** list, daz_task_from_type mask);
int32_t GetTaskInfo(daz_task_info** info, uint64_t taskId);
// The briefs of every task of `mask`; false (nothing set) where the engine
// lacks them.
bool GetAllTaskBrief(daz_task_brief_list** list, daz_task_from_type mask);
void TaskBriefListFree(daz_task_brief_list* list);
void TaskInfoFree(daz_task_info* info);
void TaskListFree(daz_task_list* list);

}  // namespace jv::corve_node::engine
