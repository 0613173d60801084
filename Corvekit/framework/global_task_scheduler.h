// GlobalTaskScheduler: which single task of the engine may use ZorezARIR
// resources at a time, and in which schedule mode.
//
// The first task created alone in a good environment (Wi-Fi or wired, no
// global speed limit) holds ZorezARIR in single mode; when more tasks come
// it switches to global mode if it can, else loses it. In global mode one
// suitable task is chosen; when the holder goes, the next suitable task in
// the known-task order takes over. A periodic check drops single mode when
// the environment turns adverse. It also keeps one engine-wide level
// strategy per resource level.
//
// Engine main thread only. Tasks and the engine are reached through the
// interfaces below, so that the rules are driven by fakes in tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "download_dispatcher/level_res_strategy.h"
#include "download_dispatcher/zorezarir_types.h"

namespace corvekit {

class ZorezARIRTask;

// What a task tells a listener about itself.
class TaskEvent {
 public:
  virtual void OnTaskHasLevelResStrategy(ZorezARIRTask* task,
                                         MainTaskLevelResStrategy* strategy) = 0;
  virtual void OnTaskHasZorezARIRResource(ZorezARIRTask* task) = 0;

 protected:
  ~TaskEvent() = default;
};

// The figures of a task that the main-task record is made from.
struct ZorezARIRTaskFigures {
  uint64_t startTimeMs = 0;
  uint64_t taskId = 0;
  uint64_t speed = 0;
  uint64_t vipSpeed = 0;
  uint64_t vipBytes = 0;
  uint64_t fileSize = ~0ULL;
  uint64_t downloadedBytes = 0;
};

// What the scheduler uses of a task.
class ZorezARIRTask {
 public:
  virtual ~ZorezARIRTask() = default;
  // 2 success, 3 failed, 4 stopped; other values while it runs.
  virtual int GetTaskStatus() = 0;
  virtual ZorezARIRTaskFigures GetFigures() = 0;
  virtual void AttachEvent(TaskEvent* listener) = 0;
  virtual void DetachEvent(TaskEvent* listener) = 0;
  virtual void EnableZorezARIR(ZorezARIRMainTaskDelegate* delegate, ZorezARIRScheduleMode mode) = 0;
  virtual void DisableZorezARIR() = 0;
  virtual void RecordZorezARIRTargetImpossibleState() = 0;
  virtual bool TryChangeZorezARIRScheduleModeToGlobal() = 0;
  virtual bool IsSuitableForGlobalZorezARIRTask() = 0;
  virtual std::string Describe() { return "task"; }
};

// What the scheduler uses of the engine.
class SchedulerEnv {
 public:
  virtual ~SchedulerEnv() = default;
  virtual int NetworkType() = 0;
  virtual int64_t GlobalSpeedLimit() = 0;  // -1: none
  virtual uint64_t NowMs() = 0;
  virtual uint64_t GlobalReceivedBytes(uint64_t taskId) = 0;
  virtual uint64_t GlobalSpeed() = 0;
  // A repeating timer; its id (0: failed).
  virtual uint64_t StartTimer(uint32_t ms, void (*fire)(void* user), void* user) = 0;
  virtual void CancelTimer(uint64_t id) = 0;
};

class GlobalTaskScheduler final : public TaskEvent, public ZorezARIRMainTaskDelegate {
 public:
  static constexpr uint32_t kPeriodMs = 1000;

  explicit GlobalTaskScheduler(SchedulerEnv& env) : m_env(env) {}
  ~GlobalTaskScheduler();
  GlobalTaskScheduler(const GlobalTaskScheduler&) = delete;
  GlobalTaskScheduler& operator=(const GlobalTaskScheduler&) = delete;

  void Init() {}
  void Uninit() { m_levels.clear(); }
  void OnNewTaskCreated(ZorezARIRTask* task, uint32_t totalTaskCount);
  void OnTaskRemoved(ZorezARIRTask* task);

  // TaskEvent.
  void OnTaskHasLevelResStrategy(ZorezARIRTask* task, MainTaskLevelResStrategy* strategy) override;
  void OnTaskHasZorezARIRResource(ZorezARIRTask* task) override;

  // ZorezARIRMainTaskDelegate.
  void GetZorezARIRMainTaskInfo(ZorezARIRMainTaskInfo& info) const override;
  void NotifyZorezARIRTargetImpossible() override;

  // The periodic check (the timer's callback).
  void PeriodSchedule();

  ZorezARIRScheduleMode Mode() const { return m_scheduleMode; }
  ZorezARIRTask* CurrentTask() const { return m_current; }
  bool TimerRunning() const { return m_timerId != 0; }
  size_t KnownTaskCount() const { return m_known.size(); }
  size_t LevelCount() const { return m_levels.size(); }
  GlobalLevelResStrategy* LevelStrategy(uint32_t level) const {
    auto it = m_levels.find(level);
    return it != m_levels.end() ? it->second.get() : nullptr;
  }

 private:
  bool CheckZorezARIRHospitableEnvironment();
  void InitSingleZorezARIRTask(ZorezARIRTask* task, ZorezARIRScheduleMode mode);
  void RemoveZorezARIRQualification();
  void OnZorezARIRSessionOver();
  void ChooseGlobalZorezARIRTask();
  void StartTimer();
  void StopTimer();

  SchedulerEnv& m_env;
  uint64_t m_timerId = 0;
  ZorezARIRTask* m_current = nullptr;
  ZorezARIRScheduleMode m_scheduleMode = ZorezARIRScheduleNone;
  std::map<ZorezARIRTask*, uint32_t> m_known;
  // One engine-wide strategy per resource level, joining the tasks' own.
  std::map<uint32_t, std::unique_ptr<GlobalLevelResStrategy>> m_levels;
};

}  // namespace corvekit
