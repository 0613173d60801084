// The framework's forms of the engine's task kinds: each is also a
// ZorezARIRTask, so that the global task scheduler can hand the premium
// peer-CDN (ZorezARIR) qualification to one task at a time, and tells its
// TaskEvent listeners of its level strategies and of its first ZorezARIR
// resources. The play (DOP) and fuzzy tasks relay their sub-task's notices
// upwards with themselves as the task; the fuzzy task passes the
// qualification on to its P2SP sub-task. The CDN task sets up its origin
// speed controllers when it starts.
//
// The task manager makes them through FrameworkTaskFactory. Engine main
// thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Corvekit/framework/global_task_scheduler.h"
#include "task_manager/cdn_task.h"
#include "task_manager/dop_task.h"
#include "task_manager/fuzzy_task.h"
#include "task_manager/p2sp_task.h"
#include "task_manager/task_factory.h"
#include "task_manager/vod_task.h"

namespace corvekit {

// What every framework task keeps for ZorezARIR: its listeners (ordered by
// address, no duplicates), the scheduler's delegate and the schedule mode.
class ZorezARIRParticipation : public ZorezARIRTask {
 public:
  void AttachEvent(TaskEvent* listener) override;
  void DetachEvent(TaskEvent* listener) override;
  // Stores / clears delegate and mode.
  void EnableZorezARIR(ZorezARIRMainTaskDelegate* delegate, ZorezARIRScheduleMode mode) override;
  void DisableZorezARIR() override;
  void RecordZorezARIRTargetImpossibleState() override {}
  // Mode 2 when the task is suitable for the global choice.
  bool TryChangeZorezARIRScheduleModeToGlobal() override;
  bool IsSuitableForGlobalZorezARIRTask() override { return false; }
  int GetTaskStatus() override { return static_cast<const Task&>(EngineTask()).GetTaskStatus(); }
  // Start tick, id, speed, the VIP class's speed and bytes, size, downloaded.
  ZorezARIRTaskFigures GetFigures() override;
  std::string Describe() override;

  ZorezARIRMainTaskDelegate* Delegate() const { return m_delegate; }
  ZorezARIRScheduleMode ScheduleMode() const { return m_mode; }
  const std::set<TaskEvent*>& Listeners() const { return m_listeners; }

 protected:
  virtual Task& EngineTask() = 0;
  // OnTaskHasLevelResStrategy(this, strategy) on every listener, in order.
  void TellLevelStrategy(MainTaskLevelResStrategy* strategy);
  void TellZorezARIRResource();

 private:
  std::set<TaskEvent*> m_listeners;
  ZorezARIRMainTaskDelegate* m_delegate = nullptr;
  ZorezARIRScheduleMode m_mode = ZorezARIRScheduleNone;
};

// A ZorezARIRTask found behind an engine task (null: a kind the framework
// did not make).
ZorezARIRTask* AsZorezARIRTask(Task* task);

// The P2SP-based kinds (P2SP, VOD, CID, single-peer, fuzzy sub-task).
template <class Base>
class FrameworkP2spForm : public Base, public ZorezARIRParticipation {
 public:
  using Base::Base;
  using Base::GetTaskStatus;
  int GetTaskStatus() override { return ZorezARIRParticipation::GetTaskStatus(); }

  void EnableZorezARIR(ZorezARIRMainTaskDelegate* delegate, ZorezARIRScheduleMode mode) override;
  void DisableZorezARIR() override;
  void RecordZorezARIRTargetImpossibleState() override;
  bool TryChangeZorezARIRScheduleModeToGlobal() override;
  bool IsSuitableForGlobalZorezARIRTask() override;
  bool HaveUsableZorezARIRResource();
  // Tells the listeners once a first ZorezARIR resource has arrived.
  void OnDCDNPeersReady();
  uint64_t FirstZorezARIRTick() const { return m_firstZorezARIRTick; }
  uint64_t FirstPcdnTick() const { return m_firstPcdnTick; }

  void NotifyTaskHasLevelResStrategy(SubTaskLevelResStrategy* sub, uint64_t nowMs) override;
  void OnDcdnPeersInserted(const std::vector<P2PResourceInfo*>& peers) override;
  // With the VIP acceleration started, the dispatcher's target VIP and
  // global speeds become the answer's (bytes per second).
  void OnDcdnTargetSpeeds(uint32_t zorezARIRKiBps, uint32_t globalKiBps) override;
  // The dispatcher's targets; 0 without a dispatcher.
  uint64_t GetZorezARIRTargetSpeed();
  uint64_t GetGlobalTargetSpeed();
  void InitTaskStatData() override;
  // A VOD task keeps only the first path encoding of its HTTP origin; a
  // P2SP task spreads its origin's pipes over the host's addresses.
  void PrepareHttpOrigin(HttpResource* http) override;

  // The config load's try-fix flag is taken by value and kept even for an
  // origin-only task; the dispatcher starts under try-fix too, and no
  // "TryFixMode" statistic is written.
  void NotifyLoadCfg(int code, bool& tryFix) override;
  // The trace id's JSON stays with the task; the peers' extra data carries
  // none.
  void KeepTraceInfo(const std::string& json) override { m_traceInfo = json; }
  const std::string& TraceInfo() const { return m_traceInfo; }
  // The three-sample CID lookup reads from every origin while its switch
  // is on.
  bool ThreeCidReadsOrigin(IResource*, int) override { return true; }
  // 9112 without a data manager; otherwise the data manager keeps no data
  // file while the flag is set; 9000.
  int32_t SetNoDataFileMode(bool on);
  bool NoDataFileMode() const { return m_noDataFile; }

 protected:
  Task& EngineTask() override { return *this; }

 private:
  void CountSwitch(const char* key);
  void LogDispatcher(bool withArrival);

  uint64_t m_firstZorezARIRTick = 0;
  uint64_t m_firstPcdnTick = 0;
  bool m_noDataFile = false;
  std::string m_traceInfo;
};

using FrameworkP2spTask = FrameworkP2spForm<P2spTask>;
using FrameworkFuzzySubTask = FrameworkP2spForm<FuzzySubTask>;

class FrameworkCdnTask : public FrameworkP2spForm<CDNTask> {
 public:
  using FrameworkP2spForm<CDNTask>::FrameworkP2spForm;
  // Origin speed controllers first; a set candidate speed after a
  // successful start.
  int32_t StartTask() override;
  // Both speeds (KiB/s, a negative one: no threshold) become the IDC
  // connect dispatcher's thresholds in bytes per second, and the task
  // statistics "IdcSpeedThreshold" and "GlobalIdcSpeedThreshold". No level
  // strategy takes part.
  void InternalSetCandidateResSpeed(int32_t taskSpeed, int32_t globalSpeed) override;
};

// The VOD task of this build: its IDC threshold goes to the IDC connect
// dispatcher (with no global threshold), and a task of the IDC strategy
// takes it from its URL.
class FrameworkVodTask : public FrameworkP2spForm<VodTask> {
 public:
  using FrameworkP2spForm<VodTask>::FrameworkP2spForm;
  // The engine's reading, then for a task of the IDC strategy the URL's
  // "th" (bytes/s; absent or 0: no threshold) and its "ms", recorded as
  // "IdcSpeedMaxLimit".
  void GetVodParamsFromURL() override;
  // Only recorded ("IdcSpeedThreshold") unless the task's connect
  // dispatcher is the IDC one.
  void SetIdcSpeedThreshold(uint64_t threshold) override;
};

class FrameworkDopTask : public DopTask, public ZorezARIRParticipation, public TaskEvent {
 public:
  using DopTask::DopTask;
  using DopTask::GetTaskStatus;
  int GetTaskStatus() override { return ZorezARIRParticipation::GetTaskStatus(); }
  void OnTaskHasLevelResStrategy(ZorezARIRTask* task, MainTaskLevelResStrategy* strategy) override;
  void OnTaskHasZorezARIRResource(ZorezARIRTask*) override {}

 protected:
  Task& EngineTask() override { return *this; }
  P2spTask* MakeP2spSubTask(uint64_t taskId) override;
};

class FrameworkFuzzyTask : public FuzzyTask, public ZorezARIRParticipation, public TaskEvent {
 public:
  using FuzzyTask::FuzzyTask;
  using FuzzyTask::GetTaskStatus;
  int GetTaskStatus() override { return ZorezARIRParticipation::GetTaskStatus(); }

  // Starts the P2SP sub-task under the task's own path and name; 9103 when
  // one exists.
  int32_t StartP2spTask() { return FuzzyTask::StartP2spTask(m_path, m_fileName, false); }

  void OnTaskHasLevelResStrategy(ZorezARIRTask* task, MainTaskLevelResStrategy* strategy) override;
  void OnTaskHasZorezARIRResource(ZorezARIRTask*) override {}
  // An HLS sub-task is never switched to a P2SP download here.
  bool WatchesHlsForP2spSwitch() const override { return false; }

  void EnableZorezARIR(ZorezARIRMainTaskDelegate* delegate, ZorezARIRScheduleMode mode) override;
  void DisableZorezARIR() override;
  void RecordZorezARIRTargetImpossibleState() override;
  bool TryChangeZorezARIRScheduleModeToGlobal() override;
  bool IsSuitableForGlobalZorezARIRTask() override;

 protected:
  Task& EngineTask() override { return *this; }
  FuzzySubTask* MakeP2spSubTask(uint64_t taskId) override;

 private:
  FrameworkFuzzySubTask* Sub() const;
  void CountSwitch(const char* key);
};

// The task manager's factory in the framework build.
class FrameworkTaskFactory : public ITaskFactory {
 public:
  static FrameworkTaskFactory& Instance();
  Task* CreateTask(TaskKind kind, uint64_t taskId, const TaskCreateParam& param) override;
  DopTask* CreateDopTask(uint64_t taskId) override { return new FrameworkDopTask(taskId); }
  FuzzyTask* CreateFuzzyTask(uint64_t taskId) override { return new FrameworkFuzzyTask(taskId); }
};

}  // namespace corvekit
