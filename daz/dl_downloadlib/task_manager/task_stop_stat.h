// What a task's stop statistics tell of the whole engine during the task's
// life: the limits the task ran under, the engine's speeds and running-task
// counts, and the engine's traffic of every kind since the task started.
//
// The engine's figures are kept per running task (GlobalStatInfo), so these
// are written before the task leaves the engine's running tasks. Engine main
// thread only.
#pragma once

#include <cstdint>

class Task;

namespace task_stop_stat {

// "TaskSpeedLimit" (the task's GetTaskMaxDownloadSpeedLimit), "DownloadSpeedLimit"
// (the engine's download limit, -1 for none), "DownloadPipeLimit" (the
// engine's download pipe limit, -1 for none), "AllTaskDownloadSpeed",
// "AllTaskDownloadSpeedAvg" (bytes per second of all traffic during the
// task's life), "RunningTaskCount", "RunningUserTaskCount" and the two
// running-count averages over the task's life as text ("RunningTaskCountAvg",
// "RunningUserTaskCountAvg").
void StatLimitsAndEngineLoad(uint32_t reportId, Task& task, uint64_t parentId);

// The engine's bytes of each kind received during the task's life
// ("AllTaskRecvBytes", "AllTaskOriginBytes", ...), the highest one-second
// speeds of the speed window ("MaxGlobalDownloadSpeed",
// "MaxGlobalOriginDownloadSpeed", ...) and the window's length
// ("MaxGlobalSpeedStatDuration", ms).
void StatEngineTraffic(uint32_t reportId, uint64_t taskId, uint64_t parentId);

}  // namespace task_stop_stat
