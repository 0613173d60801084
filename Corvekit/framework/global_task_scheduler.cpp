/*
 * Task events and a one-second timer drive one small state: m_scheduleMode, m_current and the
 * timer. InitSingleZorezARIRTask sets the three together and OnZorezARIRSessionOver clears them
 * together, so mode None goes with a null holder. m_known holds raw task pointers, so a task must
 * pass through OnTaskRemoved before it is destroyed.
 */
#include "Corvekit/framework/global_task_scheduler.h"

#include <algorithm>

#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId s_logId("GlobalTaskScheduler");

constexpr char kTag[] = "[RegulateZorezARIRUsage]";

}  // namespace

// The timer carries a raw pointer to this object and is cancelled through m_env, which therefore
// has to outlive the scheduler.
GlobalTaskScheduler::~GlobalTaskScheduler() { StopTimer(); }

void GlobalTaskScheduler::OnNewTaskCreated(ZorezARIRTask* task, uint32_t totalTaskCount) {
  SLOG_INFO(s_logId, "%sNewTask: %s. TotalTaskCount: %u. m_scheduleMode: %d", kTag,
            task->Describe().c_str(), totalTaskCount, static_cast<int>(m_scheduleMode));
  m_known.emplace(task, 0u);
  task->AttachEvent(this);
  if (totalTaskCount == 1) {
    if (CheckZorezARIRHospitableEnvironment())
      InitSingleZorezARIRTask(task, ZorezARIRScheduleSingle);
    return;
  }
  // A holder already in global mode is not disturbed by further tasks.
  if (m_scheduleMode != ZorezARIRScheduleSingle || m_current == nullptr) return;
  if (m_current->TryChangeZorezARIRScheduleModeToGlobal()) {
    SLOG_INFO(s_logId, "%sChange to Global", kTag);
    m_scheduleMode = ZorezARIRScheduleGlobal;
    return;
  }
  // Must precede OnZorezARIRSessionOver, which nulls the m_current that this call works on.
  RemoveZorezARIRQualification();
  OnZorezARIRSessionOver();
}

// Asked for single mode only; a global choice doesn't consult it. Any limit but -1 refuses, even a
// very high one.
bool GlobalTaskScheduler::CheckZorezARIRHospitableEnvironment() {
  const int type = m_env.NetworkType();
  if (type != 9 && type != 10) {
    SLOG_INFO(s_logId, "%sAdverse networkType: %d", kTag, type);
    return false;
  }
  const int64_t limit = m_env.GlobalSpeedLimit();
  if (limit != -1) {
    SLOG_INFO(s_logId, "%sAdverse SpeedLimit: %lld", kTag, static_cast<long long>(limit));
    return false;
  }
  return true;
}

void GlobalTaskScheduler::InitSingleZorezARIRTask(ZorezARIRTask* task, ZorezARIRScheduleMode mode) {
  SLOG_INFO(s_logId, "%sNewZorezARIRTask: %s ZorezARIRScheduleMode:%d", kTag,
            task->Describe().c_str(), static_cast<int>(mode));
  // Mode and holder are set before the task is enabled, so delegate calls made from within
  // EnableZorezARIR already see them.
  m_scheduleMode = mode;
  m_current = task;
  task->EnableZorezARIR(this, mode);
  StartTimer();
}

void GlobalTaskScheduler::RemoveZorezARIRQualification() {
  if (m_current == nullptr) return;
  const int status = m_current->GetTaskStatus();
  SLOG_INFO(s_logId, "%sZorezARIRTask: %s. TaskState: %d", kTag, m_current->Describe().c_str(),
            status);
  // A task that has ended (2, 3 or 4) isn't told to disable; one with status 1, say, is.
  if (status != 2 && status != 3 && status != 4) m_current->DisableZorezARIR();
}

void GlobalTaskScheduler::OnZorezARIRSessionOver() {
  SLOG_INFO(s_logId, "%sZorezARIRTask: %s", kTag,
            m_current != nullptr ? m_current->Describe().c_str() : "null");
  m_current = nullptr;
  m_scheduleMode = ZorezARIRScheduleNone;
  StopTimer();
}

void GlobalTaskScheduler::OnTaskRemoved(ZorezARIRTask* task) {
  SLOG_INFO(s_logId, "%sTask: %s", kTag, task->Describe().c_str());
  task->DetachEvent(this);
  // Erased before the next choice, so the leaving task can't be picked again.
  m_known.erase(task);
  if (task != m_current) return;
  OnZorezARIRSessionOver();
  ChooseGlobalZorezARIRTask();
}

void GlobalTaskScheduler::OnTaskHasZorezARIRResource(ZorezARIRTask* task) {
  if (m_scheduleMode != ZorezARIRScheduleNone || !task->IsSuitableForGlobalZorezARIRTask()) return;
  SLOG_INFO(s_logId, "%sTask: %s", kTag, task->Describe().c_str());
  InitSingleZorezARIRTask(task, ZorezARIRScheduleGlobal);
}

void GlobalTaskScheduler::ChooseGlobalZorezARIRTask() {
  // The map is keyed by pointer, so candidates come in address order, not creation order. If none
  // suits, the mode stays None until a later task event.
  for (const auto& entry : m_known) {
    if (!entry.first->IsSuitableForGlobalZorezARIRTask()) continue;
    SLOG_INFO(s_logId, "%sTask: %s", kTag, entry.first->Describe().c_str());
    InitSingleZorezARIRTask(entry.first, ZorezARIRScheduleGlobal);
    return;
  }
}

void GlobalTaskScheduler::OnTaskHasLevelResStrategy(ZorezARIRTask*,
                                                    MainTaskLevelResStrategy* strategy) {
  if (strategy == nullptr) return;
  std::unique_ptr<GlobalLevelResStrategy>& global = m_levels[strategy->m_level];
  if (!global) {
    // The first task to report a level fixes the strategy flag its global strategy is built with.
    global = std::make_unique<GlobalLevelResStrategy>(strategy->m_strategyFlag);
    global->m_level = strategy->m_level;
  }
  global->OnMainTaskHasLevelResStrategy(strategy);
}

void GlobalTaskScheduler::GetZorezARIRMainTaskInfo(ZorezARIRMainTaskInfo& info) const {
  if (m_current == nullptr) return;
  const ZorezARIRTaskFigures f = m_current->GetFigures();
  const uint64_t now = m_env.NowMs();
  // Whole seconds, rounded down: start 1000 and now 5999 give 4. A start later than now gives 0
  // instead of wrapping.
  info.MainTaskDuration =
      static_cast<uint32_t>((now > f.startTimeMs ? now - f.startTimeMs : 0) / 1000);
  info.MainTaskSpeed = f.speed;
  info.MainTaskVIPSpeed = std::min(f.vipSpeed, f.speed);
  info.MainTaskReceivedVIPSize = f.vipBytes;
  // An unknown size (~0) or more bytes downloaded than the size gives 0; size 1000 with 400
  // downloaded gives 600.
  info.MainTaskUncompleteSize =
      f.fileSize == ~0ULL || f.fileSize < f.downloadedBytes ? 0 : f.fileSize - f.downloadedBytes;
  info.GlobalReceivedBytes = m_env.GlobalReceivedBytes(f.taskId);
  const uint64_t global = m_env.GlobalSpeed();
  // Never below the task's own speed: 300 global against 500 gives 500. With one known task its
  // own figure is used even if the global one is higher.
  info.GlobalSpeed = global < f.speed || m_known.size() == 1 ? f.speed : global;
}

void GlobalTaskScheduler::NotifyZorezARIRTargetImpossible() {
  if (m_current == nullptr) return;
  SLOG_INFO(s_logId, "%sTask: %s", kTag, m_current->Describe().c_str());
  // One bit per mode, so a task records this at most once in each: 1 in single, then 3 after
  // global.
  const uint32_t flag = m_scheduleMode == ZorezARIRScheduleSingle ? 1u : 2u;
  uint32_t& flags = m_known[m_current];
  if ((flags & flag) != 0) return;
  flags |= flag;
  m_current->RecordZorezARIRTargetImpossibleState();
}

void GlobalTaskScheduler::PeriodSchedule() {
  // Global mode keeps its holder here whatever the environment; the timer still ticks, without
  // effect.
  if (m_scheduleMode != ZorezARIRScheduleSingle) return;
  if (CheckZorezARIRHospitableEnvironment()) return;
  SLOG_INFO(s_logId, "%s", kTag);
  RemoveZorezARIRQualification();
  OnZorezARIRSessionOver();
}

void GlobalTaskScheduler::StartTimer() {
  // Keeps a second timer from replacing the stored id, which StopTimer needs to cancel the first.
  if (m_timerId != 0) return;
  m_timerId = m_env.StartTimer(
      kPeriodMs, [](void* user) { static_cast<GlobalTaskScheduler*>(user)->PeriodSchedule(); },
      this);
}

void GlobalTaskScheduler::StopTimer() {
  if (m_timerId == 0) return;
  m_env.CancelTimer(m_timerId);
  m_timerId = 0;
}

}  // namespace corvekit
