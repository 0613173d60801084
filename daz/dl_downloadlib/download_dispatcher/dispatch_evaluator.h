// DispatchEvaluator: the engine's measure of how well dispatching reaches
// the speeds the hub's level strategies promise.
//
// One evaluation runs from the creation of a task while no other exists to
// the release of the last task. It samples the engine's received speed, the
// speed of each strategy flag and the largest global threshold announced,
// records when it reaches a series of milestones and adds up the periods of
// stable speed; at the end it sends one "DispatchEvaluator" event whose
// extra data carries all of it. A 100 ms timer drives the milestone checks.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utility/singleton_ex.h"
#include "utility/speed_calculator.h"

class MainTaskLevelResStrategy;
namespace qjdownloadlib {
class StatExtData;
}
using qjdownloadlib::StatExtData;

class DispatchEvaluator {
 public:
  enum Flag : uint32_t { kVod = 1, kFetch = 2, kPreload = 4, kPlay = 8 };
  enum State : uint8_t {
    kNone = 0,
    kStarted = 1,
    kFirstThreshold = 2,
    kReachThreshold = 3,
    kAccelerateDrained = 4,
    kReachMax = 5,
    kSpeedStable = 6,
    kAccelerateStable = 7,
    kEnd = 9,
  };

  struct StateInfo {
    uint64_t time = 0;
    uint64_t maxGlobalThreshold = 0;
    uint64_t totalBytes = 0;
    uint64_t totalSpeed = 0;
    uint64_t accelerateBytes = 0;
    uint64_t accelerateSpeed = 0;
    std::map<uint64_t, uint64_t> flagBytes;
    std::map<uint64_t, uint64_t> flagSpeeds;
  };

  struct TotalStateInfo {
    uint64_t count = 0;
    uint64_t duration = 0;
    uint64_t end = 0;
    uint64_t maxGlobalThreshold = 0;
    uint64_t totalBytes = 0;
    uint64_t accelerateBytes = 0;
    std::map<uint64_t, uint64_t> flagBytes;
  };

  DispatchEvaluator();
  ~DispatchEvaluator();
  DispatchEvaluator(const DispatchEvaluator&) = delete;
  DispatchEvaluator& operator=(const DispatchEvaluator&) = delete;

  void OnTaskCreate(uint64_t taskId, int taskType, uint32_t taskCount);
  void OnTaskRelease(uint64_t taskId, const std::string& traceId, uint64_t fileSize,
                     uint32_t taskCount);
  void OnRecvBytes(uint64_t bytes, uint64_t strategyFlag, uint64_t nowMs);
  void OnStrategyUpdate(MainTaskLevelResStrategy* main, uint64_t strategyMode,
                        uint64_t strategyFlag, uint64_t globalThreshold);
  void OnStrategyDestroy(MainTaskLevelResStrategy* main);
  void SetFlag(uint32_t flag);

  uint64_t MaxGlobalThreshold() const;
  void UpdateMaxGlobalThreshold();

  void OnTimer(uint64_t nowMs);
  void StartTimer();
  void StopTimer();
  const StateInfo& GetStateInfo(uint64_t nowMs);
  void UpdateStateInfo(uint64_t nowMs);
  void CheckStateChange(uint64_t nowMs);
  void ChangeState(State state, const StateInfo& info);
  bool HasState(State state) const { return m_milestones.count(state) != 0; }
  bool CheckSpeedStable(uint64_t nowMs);
  static bool CheckSpeedStable(const std::vector<uint64_t>& speeds);
  bool CheckAccelerateStable(uint64_t nowMs);
  bool IsSpeedReachThreshold(uint64_t nowMs);
  bool IsAccelerateDrained(uint64_t nowMs);
  bool IsSpeedReachMax(uint64_t nowMs);
  static void UpdateTotalStableStateInfo(const StateInfo& now, StateInfo& start,
                                         TotalStateInfo& totals);
  bool NeedReport() const;
  // Sends the report when it qualifies; true when it was built.
  bool TryReport(uint64_t nowMs);
  void Reset();

  // The report's extra data as TryReport builds it (empty when it does not
  // qualify).
  std::string BuildReport() const;

  State state() const { return m_state; }
  uint64_t timerId() const { return m_timerId; }
  const std::map<State, StateInfo>& milestones() const { return m_milestones; }
  const TotalStateInfo& speedStableTotals() const { return m_speedStableTotals; }
  const TotalStateInfo& accelerateStableTotals() const { return m_accelerateStableTotals; }
  // The extra data of the last report built (for the engine's logs).
  const std::string& lastReport() const { return m_lastReport; }

 private:
  static void OnTimerCallback(uint64_t id, void* user1, void* user2);
  static void AddSnapshot(StatExtData& data, const std::string& prefix, const StateInfo& info,
                          uint64_t startTick);
  static void AddTotals(StatExtData& data, const std::string& prefix, const TotalStateInfo& totals);

  std::string m_strategyName;
  uint32_t m_maxTaskCount = 0;
  uint64_t m_firstTaskId = 0;
  int32_t m_firstTaskType = 0;
  std::string m_firstTraceId;
  uint64_t m_totalFileSize = 0;
  uint32_t m_flags = 0;
  std::map<uint64_t, uint64_t> m_thresholdHistory;
  std::map<MainTaskLevelResStrategy*, uint64_t> m_strategies;
  std::map<MainTaskLevelResStrategy*, uint64_t>::iterator m_maxStrategy;
  uint64_t m_timerId = 0;
  State m_state = kNone;
  StateInfo m_current;
  StateInfo m_maxSpeed;
  std::map<State, StateInfo> m_milestones;
  std::map<uint64_t, StateInfo> m_series;
  StateInfo m_speedStableStart;
  StateInfo m_accelerateStableStart;
  TotalStateInfo m_speedStableTotals;
  TotalStateInfo m_accelerateStableTotals;
  SpeedCalculator m_totalSpeed{50, 100};
  uint64_t m_totalBytes = 0;  // the total calculator's byte count
  std::map<uint64_t, std::unique_ptr<SpeedCalculator>> m_flagSpeeds;
  std::map<uint64_t, uint64_t> m_flagBytes;  // each flag calculator's byte count
  std::string m_lastReport;
};
