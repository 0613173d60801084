/*
 * Adds a task's speed limit, the engine's limits and load, and its received bytes and peak speeds
 * to a report that TaskStatModule keeps under reportId. The figures come from process-wide
 * singletons, any of which may be missing: a missing limit is reported as -1, while other figures
 * are left out. The two entry points share no state and can be called in either order. The ids of
 * the task and its parent select the averages and byte totals.
 */
#include "task_manager/task_stop_stat.h"

#include <cstdio>
#include <string>

#include "task_manager/task.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/singleton_ex.h"
#include "utility/speed_manager.h"

namespace task_stop_stat {
namespace {

qjdownloadlib::TaskStatModule* Stats() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}

// Averages go out as text because the numeric route takes an int64_t and would lose the fraction:
// 2.5 becomes "2.50". snprintf cuts an overlong value to 31 characters and does not overrun the
// buffer.
std::string AverageText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// The kinds of received bytes the report carries, with their keys; a kind
// without a speed key has no speed sampled.
struct TrafficKey {
  RecvDataType type;
  const char* bytesKey;  // null: not reported
  const char* speedKey;  // null: not reported
};
// StatEngineTraffic walks this table, so a further kind needs just a row here. A row may lack one
// key: RECV_DATA_PCDN has a speed but no bytes.
constexpr TrafficKey kTraffic[] = {
    {RECV_DATA_ALL, "AllTaskRecvBytes", "MaxGlobalDownloadSpeed"},
    {RECV_DATA_ORIGIN, "AllTaskOriginBytes", "MaxGlobalOriginDownloadSpeed"},
    {RECV_DATA_ORIGIN_IPV6, "AllTaskOriginIPv6Bytes", nullptr},
    {RECV_DATA_SERVER, "AllTaskServerBytes", "MaxGlobalServerDownloadSpeed"},
    {RECV_DATA_SERVER_IPV6, "AllTaskServerIPv6Bytes", nullptr},
    {RECV_DATA_DCDN, "AllTaskDcdnDownloadBytes", "MaxGlobalDcdnDownloadSpeed"},
    {RECV_DATA_PHUB, "AllTaskPhubBytes", "MaxGlobalP2pDownloadSpeed"},
    {RECV_DATA_PCDN, nullptr, "MaxGlobalPcdnDownloadSpeed"},
    {RECV_DATA_BONUS, "AllTaskBonusBytes", "MaxGlobalBonusDownloadSpeed"},
    {RECV_DATA_BT_TRACKER, "AllTaskBtTrackerResBytes", nullptr},
    {RECV_DATA_PEX, "AllTaskPEXResBytes", nullptr},
    {RECV_DATA_DHT, "AllTaskDHTResBytes", nullptr},
    {RECV_DATA_OTHER, "AllTaskOtherBytes", nullptr},
};

}  // namespace

void StatLimitsAndEngineLoad(uint32_t reportId, Task& task, uint64_t parentId) {
  qjdownloadlib::TaskStatModule* s = Stats();
  if (s == nullptr) return;
  auto number = [&](const char* key, int64_t value) {
    s->AddTaskStatInfo(reportId, key, value, 0);
  };
  number("TaskSpeedLimit", task.GetTaskMaxDownloadSpeedLimit());
  // Both stay -1 when there is no SpeedManager, so the key is still reported.
  long long download = -1, upload = -1;
  if (auto* speed = SingletonEx<SpeedManager>::GetInstance())
    speed->GetSpeedLimit(download, upload);
  number("DownloadSpeedLimit", download);
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  number("DownloadPipeLimit", info != nullptr ? info->max_download_pipe : -1);
  GlobalStatInfo* global = SingletonEx<GlobalStatInfo>::GetInstance();
  // The limits above are already in the report at this point; without GlobalStatInfo just the load
  // figures are missing.
  if (global == nullptr) return;
  const uint64_t taskId = task.GetTaskId();
  number("AllTaskDownloadSpeed", static_cast<int64_t>(global->GetAllTaskDownloadSpeed()));
  number("AllTaskDownloadSpeedAvg",
         static_cast<int64_t>(global->GetAllTaskDownloadSpeedAvg(taskId, parentId)));
  number("RunningTaskCount", global->GetRunningTaskCount());
  number("RunningUserTaskCount", global->GetRunningUserTaskCount());
  // The two running averages take the parent's id first, whereas GetAllTaskDownloadSpeedAvg takes
  // the task's id first. All are plain integers, so the compiler would not notice a swap.
  s->AddTaskStatInfo(reportId, "RunningTaskCountAvg",
                     AverageText(global->GetRunningTaskAvg(parentId, taskId)));
  s->AddTaskStatInfo(reportId, "RunningUserTaskCountAvg",
                     AverageText(global->GetRunningUserTaskCountAvg(parentId, taskId)));
}

void StatEngineTraffic(uint32_t reportId, uint64_t taskId, uint64_t parentId) {
  qjdownloadlib::TaskStatModule* s = Stats();
  const GlobalStatInfo* global = SingletonEx<GlobalStatInfo>::GetInstance();
  if (s == nullptr || global == nullptr) return;
  for (const TrafficKey& k : kTraffic) {
    if (k.bytesKey != nullptr) {
      // The total has getters of its own, here and for the speed below; the other kinds are looked
      // up by type.
      const uint64_t bytes = k.type == RECV_DATA_ALL
                                 ? global->GetAllTaskDownloadBytes(taskId, parentId)
                                 : global->GetAllTaskDownloadBytesByType(k.type, taskId, parentId);
      s->AddTaskStatInfo(reportId, k.bytesKey, static_cast<int64_t>(bytes), 0);
    }
    if (k.speedKey != nullptr) {
      // Unlike the bytes, the peak speeds take no ids: they describe the engine as a whole, not
      // the time of this task.
      const uint64_t speed = k.type == RECV_DATA_ALL ? global->GetMaxGlobalSpeed()
                                                     : global->GetMaxGlobalSpeedByType(k.type);
      s->AddTaskStatInfo(reportId, k.speedKey, static_cast<int64_t>(speed), 0);
    }
  }
  s->AddTaskStatInfo(reportId, "MaxGlobalSpeedStatDuration",
                     static_cast<int64_t>(global->GetSpeedWindowMS()), 0);
}

}  // namespace task_stop_stat
