// The helpers of the tasks that download a list of files as one task (the
// adaptive task and the framework's small-file task, see FileListTask):
// reading a setting, the clocks, empty and summed task records, the list's
// stand-in URL, and the statistics every such task records at its start and
// its stop.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "task_manager/qj_download_lib.h"
#include "task_manager/task.h"

namespace qjdownloadlib {
class TaskStatModule;
}

namespace file_list_task {

constexpr int32_t kTaskOk = Task::kOk;

// The statistics module, or null before it exists.
qjdownloadlib::TaskStatModule* Stats();
// The engine's tick (ms) and the wall clock (ms since the epoch).
uint64_t TickMs();
uint64_t WallMs();
// The setting, or `def` without a setting store.
uint32_t SettingU32(const char* domain, const char* key, uint32_t def);

// A record before anything is known of its file: zeroed, its length set,
// the file size unknown (~0) and no DCDN state (-1).
TAG_QJ_TASK_INFO_EX EmptyRecord();
// Resets `info` to EmptyRecord() but keeps the caller's extra-statistics
// request (count, kinds, output), which the task fills later.
void ResetKeepingExtras(TAG_QJ_TASK_INFO_EX* info);

// What a list task reports as its own record.
struct Totals {
  uint64_t fileSize = 0, downloaded = 0, speed = 0, checked = 0;
  TAG_QJ_SPEED_BYTES groups[3] = {};  // origin, P2S, P2P
  int32_t queryState = 0;
  uint64_t totalFiles = 0, downloadedFiles = 0;
};
// Adds a sub-task record's speed and bytes to the source groups.
void AddGroups(TAG_QJ_SPEED_BYTES (&groups)[3], const TAG_QJ_TASK_INFO_EX& r);
// Adds a sub-task record's bytes to the per-source byte counts and answers
// their new sum.
uint64_t AddSourceBytes(uint64_t (&bytes)[3], const TAG_QJ_TASK_INFO_EX& r);
// The task's record: reset as ResetKeepingExtras, then the status, the
// error and the totals.
void FillTaskInfo(TAG_QJ_TASK_INFO_EX* info, int32_t status, int32_t error, const Totals& t);
// The source counts of the sub-tasks that answer, added to `info`.
template <typename SubTasks>
int32_t AddSubTaskInfoEx(const SubTasks& subs, TAG_QJ_TASK_INFO_EEX* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  for (auto* sub : subs) {
    TAG_QJ_TASK_INFO_EEX one{};
    if (sub->GetTaskInfoEx(&one) == kTaskOk) AddSourceCounts(*info, one);
  }
  return kTaskOk;
}

// "https://" S ".com/" L "/" N: the list's byte sum, length sum and count.
std::string ListUrl(uint32_t byteSum, uint32_t lengthSum, uint64_t count);

// The statistics key: the host's sequence id, else the one kept, else the
// report id.
uint32_t MainKey(uint32_t seqId, uint32_t kept, uint32_t reportId);

// The statistics of the start that follow the task's own counters.
void StatStart(uint32_t reportId, const char* status, uint64_t startWallMs, int32_t taskType,
               uint32_t mainKey);

// The counters of the stop, in the order the report keeps.
struct StopCounters {
  uint64_t fileSize = 0, downloadSize = 0;
  uint32_t reason = 0;
  uint64_t recvBytes = 0;
  uint32_t concurrency = 0;
  uint64_t selectedFiles = 0, downloadedFiles = 0;
};
void StatStop(uint32_t reportId, const StopCounters& counters);

}  // namespace file_list_task
