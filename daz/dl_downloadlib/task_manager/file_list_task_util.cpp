/*
 * Gives list-download tasks their clocks, settings, task records and statistics entries. Sub-task
 * records are summed by AddGroups and AddSourceBytes, and FillTaskInfo writes a Totals into the
 * record the caller reads. The source arrays share one index order, origin then P2S then P2P,
 * which has to stay the same in these functions.
 */
#include "task_manager/file_list_task_util.h"

#include <time.h>

#include <cstring>

#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"

namespace file_list_task {

qjdownloadlib::TaskStatModule* Stats() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}

uint64_t TickMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

uint64_t WallMs() {
  struct timespec ts;
  // Seconds and nanoseconds are joined in milliseconds: 5 s and 250000000 ns give 5250. This clock
  // jumps when the system time is set, so TickMs suits measuring durations better.
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

uint32_t SettingU32(const char* domain, const char* key, uint32_t def) {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  return setting != nullptr ? setting->GetUInt32(domain, key, def) : def;
}

TAG_QJ_TASK_INFO_EX EmptyRecord() {
  TAG_QJ_TASK_INFO_EX r;
  // Zeroing comes first, since it would wipe the three fields set below.
  std::memset(&r, 0, sizeof(r));
  r.nLength = sizeof(r);
  r.nFileSize = ~0ull;
  r.dcdn_res_state = -1;
  return r;
}

void ResetKeepingExtras(TAG_QJ_TASK_INFO_EX* info) {
  // The caller's three extra-statistics fields are saved before the assignment overwrites the
  // whole record, then put back.
  const uint32_t extraCount = info->nExtraCount;
  const uint32_t* extraKinds = info->pExtraKinds;
  TAG_QJ_SPEED_BYTES* extraStat = info->pExtraStat;
  *info = EmptyRecord();
  info->nExtraCount = extraCount;
  info->pExtraKinds = extraKinds;
  info->pExtraStat = extraStat;
}

void AddGroups(TAG_QJ_SPEED_BYTES (&groups)[3], const TAG_QJ_TASK_INFO_EX& r) {
  // This order fixes what groups[0] to groups[2] mean; FillTaskInfo reads them back by the same
  // indexes. The values are added, so the caller starts from zeroed groups.
  const TAG_QJ_SPEED_BYTES* src[3] = {&r.stOrigin, &r.stP2s, &r.stP2p};
  for (int i = 0; i < 3; ++i) {
    groups[i].nSpeed += src[i]->nSpeed;
    groups[i].nBytes += src[i]->nBytes;
  }
}

uint64_t AddSourceBytes(uint64_t (&bytes)[3], const TAG_QJ_TASK_INFO_EX& r) {
  bytes[0] += r.stOrigin.nBytes;
  bytes[1] += r.stP2s.nBytes;
  bytes[2] += r.stP2p.nBytes;
  // Returns the running total, not the amount just added: counts of 10, 20 and 30 plus a record of
  // 1, 2 and 3 return 66.
  return bytes[0] + bytes[1] + bytes[2];
}

void FillTaskInfo(TAG_QJ_TASK_INFO_EX* info, int32_t status, int32_t error, const Totals& t) {
  // Must run before the assignments, as it resets the fields they fill.
  ResetKeepingExtras(info);
  info->nTaskStatus = static_cast<uint32_t>(status);
  info->nErrorCode = error;
  info->nFileSize = t.fileSize;
  info->nDownloadedSize = t.downloaded;
  info->nDownloadSpeed = t.speed;
  info->nCheckedSize = t.checked;
  info->stOrigin = t.groups[0];
  info->stP2s = t.groups[1];
  info->stP2p = t.groups[2];
  info->nQueryIndexStatus = t.queryState;
  info->nTotalFileCount = t.totalFiles;
  info->nDownloadedFileCount = t.downloadedFiles;
}

std::string ListUrl(uint32_t byteSum, uint32_t lengthSum, uint64_t count) {
  return "https://" + std::to_string(byteSum) + ".com/" + std::to_string(lengthSum) + "/" +
         std::to_string(count);
}

uint32_t MainKey(uint32_t seqId, uint32_t kept, uint32_t reportId) {
  // The first non-zero value wins: (4, 7, 9) gives 4, (0, 7, 9) gives 7 and (0, 0, 9) gives 9.
  if (seqId != 0) return seqId;
  return kept != 0 ? kept : reportId;
}

void StatStart(uint32_t reportId, const char* status, uint64_t startWallMs, int32_t taskType,
               uint32_t mainKey) {
  qjdownloadlib::TaskStatModule* s = Stats();
  if (s == nullptr) return;
  s->AddTaskStatInfo(reportId, "Seconds", std::string("0"));
  s->AddTaskStatInfo(reportId, "Status", std::string(status));
  s->AddTaskStatInfo(reportId, "TaskStartTime", static_cast<int64_t>(startWallMs), 0);
  s->AddTaskStatInfo(reportId, "TaskType", int64_t{taskType}, 0);
  s->AddTaskStatInfo(reportId, "MainKey", int64_t{mainKey}, 0);
  // The two network entries are left out when there is no GlobalInfo.
  if (const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance()) {
    s->AddTaskStatInfo(reportId, "NetworkType", static_cast<int64_t>(info->GetNetWorkType()), 0);
    s->AddTaskStatInfo(reportId, "NetworkCarrier", static_cast<int64_t>(info->GetNetWorkCarrier()),
                       0);
  }
  s->AddTaskStatInfo(reportId, "TaskSpeedLimit", int64_t{-1}, 0);
  s->AddTaskStatInfo(reportId, "DownloadSpeedLimit", int64_t{-1}, 0);
  s->AddTaskStatInfo(reportId, "RunningTaskCountAvg", std::string());
  s->AddTaskStatInfo(reportId, "RunningUserTaskCountAvg", std::string());
}

void StatStop(uint32_t reportId, const StopCounters& c) {
  qjdownloadlib::TaskStatModule* s = Stats();
  if (s == nullptr) return;
  s->AddTaskStatInfo(reportId, "FileSize", static_cast<int64_t>(c.fileSize), 0);
  s->AddTaskStatInfo(reportId, "DownloadSize", static_cast<int64_t>(c.downloadSize), 0);
  // Whole seconds only, by integer division: 2999 ms is recorded as "2".
  s->AddTaskStatInfo(reportId, "Seconds", std::to_string(s->GetTaskEnduranceTime(reportId) / 1000));
  s->AddTaskStatInfo(reportId, "StopReason", int64_t{c.reason}, 0);
  s->AddTaskStatInfo(reportId, "RecvBytes", static_cast<int64_t>(c.recvBytes), 0);
  s->AddTaskStatInfo(reportId, "MaxTaskConcurrent", int64_t{c.concurrency}, 0);
  s->AddTaskStatInfo(reportId, "SelectFileCount", static_cast<int64_t>(c.selectedFiles), 0);
  s->AddTaskStatInfo(reportId, "DownloadFileCount", static_cast<int64_t>(c.downloadedFiles), 0);
}

}  // namespace file_list_task
