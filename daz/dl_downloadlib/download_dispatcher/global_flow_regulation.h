// GlobalFlowRegulation: unified regulation of the engine's download
// bandwidth between the hub's strategy flags.
//
// Tasks fall into groups by label (1 every non-VOD task, 2 VOD tasks in
// player mode 2; other VOD tasks take no part). Each FlowRegulationGroup
// owns the GlobalLevelResStrategy of every flag its tasks' main strategies
// use, runs a periodic schedule that sets the flags' threshold effects and
// keeps one RS slot per flag: the answer the connect dispatchers get when
// they ask whether to open or close pipes of that flag.
//
// Nothing happens unless "bool_unify_global_flow_switch" was on when the
// engine's task count went from 0 to 1. Engine main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>

#include "download_dispatcher/flow_regulation_info.h"
#include "download_dispatcher/level_res_strategy.h"
#include "utility/singleton_ex.h"

namespace RegulationStrategyInfo {
// 0 no opinion, 1 open quota spent, 2 open, 10 hold, 11 close quota spent,
// 12 close.
struct RSSlot {
  uint32_t state = 0;
  int32_t count = 0;
};
}  // namespace RegulationStrategyInfo

// 999 MiB/s and more counts as unlimited.
constexpr uint64_t kUnlimitedThreshold = 999ull * 1048576ull;
// The margin kept below the user's speed limit.
constexpr uint64_t kUserLimitMargin = 102400;

struct FlowRegulationSettings {
  uint32_t volatilityWidth = 5;
  uint32_t recentWatchSec = 120;
  uint32_t minSpeedWatchWidth = 2;
  uint32_t reguPlan = 0;
  uint32_t etPlan = 1;
  uint32_t pdPlan = 1;
  uint64_t minGuarantee = 0;  // bytes/s
  uint64_t beginningWatchMs = 0;
  uint32_t schedulePeriodMs = 1000;
  uint32_t improveWatchSec = 3;
  uint32_t stableWatchSec = 60;
  uint32_t skipCtrlPercent = 95;
  uint64_t diffBytes = 200 * 1024;  // bytes/s
  uint32_t diffSuppressRatio = 5;
  uint32_t pairVolatilityLimit = 10;
  uint32_t avgVolatilityLimit = 5;
  bool keepTargetPhubCheck = false;
  bool useMaxThreshold = false;
  bool stableTargetMiddle = true;
  uint32_t accOpenOnce = 5;
  uint32_t disableFlagRs = 3;
  uint32_t nohuDirectOpen = 3;
  uint32_t nohuOpenCntOnce = 3;

  // Reads domain "download_dispacher".
  static FlowRegulationSettings Read();
};

class FlowRegulationGroup : public GlobalLevelResStrategyEvent {
 public:
  FlowRegulationGroup();
  ~FlowRegulationGroup() override;
  FlowRegulationGroup(const FlowRegulationGroup&) = delete;
  FlowRegulationGroup& operator=(const FlowRegulationGroup&) = delete;

  void OnUpdateThreshold(bool changed) override;
  void OnUpdateStrategyThreshold(GlobalLevelResStrategy* global, uint64_t nowMs) override;
  int32_t OnGetStrategy(uint32_t strategyFlag, int32_t direction) override;

  void OnTaskHasLevelResStrategy(void* task, MainTaskLevelResStrategy* main, uint64_t nowMs);
  void StartUnifyGlobalFlow();
  void StopUnifyGlobalFlow();
  void OnRecvBytes(uint64_t bytes, uint32_t strategyFlag);

  // The period operations (flow_regulation_schedule.cpp).
  int OnPeriodSchedule();
  int PeriodSchedule();
  int PeriodScheduleJuggle();
  int HandleOtherPeriod(uint64_t speed);
  bool UpdateTargetThreshold();
  void UpdateUnderRegulation(uint64_t threshold);
  void UpdateRSSlotOnly();
  void CalcPhubResInfo(uint64_t& speed, uint32_t& resCount);
  bool UpdateUserSpeedLimit(uint64_t& threshold);

  void GetRegulationStatCount(FlowRegulationInfo::ReguStat& stat) const;
  uint64_t GetTargetThreshold() const { return m_info.target; }

  // The speed the schedule measures: the engine's family speed of VOD or
  // other tasks. Tests put their own in.
  std::function<uint64_t(bool vod)> m_speedProbe;

  uint64_t m_timerId = 0;
  bool m_vodGroup = false;
  bool m_directOpen = true;
  std::map<uint32_t, std::unique_ptr<GlobalLevelResStrategy>> m_globals;
  std::list<GlobalLevelResStrategy*> m_regulated;
  FlowRegulationInfo m_info;
  int32_t m_priorityOffset = 0;
  std::map<uint32_t, RegulationStrategyInfo::RSSlot> m_slots;
  int64_t m_userLimit = -1;
  NoHungryMaintenance m_noHungry;
  FlowRegulationSettings m_settings;
  int64_t m_beginningWatchMs = 0;  // counts down by one period per period
  uint64_t m_passCount = 0;
  uint64_t m_improveCount = 0;
  uint64_t m_stableCount = 0;
  uint64_t m_stableEnterCount = 0;

 private:
  static void OnTimer(uint64_t id, void* user1, void* user2);
  uint64_t MeasureSpeed();
  // Steps 2 and 3 of a period: the pending update and the pass; true when
  // the period passed.
  bool PreparePeriod(uint64_t speed);
  void SetSlot(uint32_t flag, uint32_t state, int32_t count) { m_slots[flag] = {state, count}; }
  void SetRegulatedSlots();
  uint64_t ExploreDiff(uint64_t speed) const;
  // The explore step; true when it ended in "Stable" or "Improve" after
  // regulating (it always regulates).
  void ExploreStep(uint64_t speed);
  void CountDownBeginning();
  int64_t ComputeUserLimit() const;
};

class GlobalFlowRegulation {
 public:
  // A task's group label: 1 non-VOD, 2 VOD in player mode 2, 0 none.
  static int LabelFor(int taskType, int playerMode);

  GlobalFlowRegulation();
  ~GlobalFlowRegulation();

  void OnNewTaskCreated(void* task, uint32_t taskCount);
  void OnTaskRemoved(void* task, uint32_t taskCount);
  void OnTaskHasLevelResStrategy(void* task, MainTaskLevelResStrategy* main, uint64_t nowMs);
  void OnRecvBytes(uint64_t bytes, uint32_t strategyFlag, bool vodTask);
  void UpdateThreshold();
  uint64_t GetTargetThreshold(void* task) const;
  void GetRegulationStatCount(void* task, FlowRegulationInfo::ReguStat& stat) const;
  int LabelTheGroupOf(void* task) const;

  bool SwitchOn() const;
  FlowRegulationGroup* Group(int label) const;

  // Tells a task's label (LabelFor of its type and player mode). The main
  // thread installs the task manager's; without one every task counts as a
  // non-VOD task.
  std::function<int(void* task)> m_labeler;
  std::map<int, std::unique_ptr<FlowRegulationGroup>> m_groups;
};
