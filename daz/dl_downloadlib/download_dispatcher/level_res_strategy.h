// Level resource strategies: the three-level tree that carries a hub level
// strategy's thresholds down to the speed controllers the pipes run under
// and to the connect dispatchers' open and close questions, and carries the
// measured speeds back up.
//
//   SubTaskLevelResStrategy   one per download dispatcher and strategy flag;
//                             listens to the connect dispatcher, owns the
//                             controller of the dispatcher's pipes of the flag.
//   MainTaskLevelResStrategy  one per task and flag; owns the task-threshold
//                             controller (and, with unified regulation off,
//                             the engine-wide threshold controller).
//   GlobalLevelResStrategy    one per flow-regulation group and flag; owns
//                             the engine-wide controller of the flag.
//
// Upward links are listener pointers, downward links sets of pointers;
// every destructor unlinks both ways. Engine main thread only.
#pragma once

#include <cstdint>
#include <set>

#include "download_dispatcher/connect_dispatcher.h"
#include "query/level_strategy_record.h"
#include "utility/speed_calculator.h"
#include "utility/shallow_string.h"
#include "utility/speed_controller.h"

class ResourceManager;
class SubTaskLevelResStrategy;
class MainTaskLevelResStrategy;
class GlobalLevelResStrategy;

// The strategy flag under which the CDN and VOD tasks feed their IDC speed
// threshold.
constexpr uint32_t kIdcStrategyFlag = 16777619;

class ResourceStrategy {
 public:
  ResourceStrategy(uint32_t level, uint32_t strategyFlag)
      : m_level(level), m_strategyFlag(strategyFlag) {}
  virtual ~ResourceStrategy() = default;
  uint32_t m_level;
  uint32_t m_strategyFlag;
};

class SubTaskLevelResStrategyEvent {
 public:
  virtual void OnSubTaskLevelResStrategyDestroy(SubTaskLevelResStrategy* sub) = 0;
  virtual void OnConnectDispatcherUpdateThreshold(SubTaskLevelResStrategy* sub,
                                                  QueryAllPeerLevelStrategy* record,
                                                  uint64_t nowMs) = 0;
  virtual void OnConnectDispatcherUpdateDispatchInfo(SubTaskLevelResStrategy* sub) = 0;
  virtual int32_t OnConnectDispatcherGetStrategy(SubTaskLevelResStrategy* sub,
                                                 int32_t direction) = 0;

 protected:
  ~SubTaskLevelResStrategyEvent() = default;
};

class MainTaskLevelResStrategyEvent {
 public:
  virtual void OnMainTaskLevelResStrategyDestroy(MainTaskLevelResStrategy* main) = 0;
  virtual void OnConnectDispatcherUpdateThreshold(MainTaskLevelResStrategy* main,
                                                  QueryAllPeerLevelStrategy* record,
                                                  uint64_t nowMs) = 0;
  virtual void OnConnectDispatcherUpdateDispatchInfo(MainTaskLevelResStrategy* main) = 0;
  virtual int32_t OnConnectDispatcherGetStrategy(MainTaskLevelResStrategy* main,
                                                 int32_t direction) = 0;
  virtual uint32_t OnGetStrategyMode() = 0;

 protected:
  ~MainTaskLevelResStrategyEvent() = default;
};

class GlobalLevelResStrategyEvent {
 public:
  virtual void OnUpdateThreshold(bool maxThresholdChanged) = 0;
  virtual void OnUpdateStrategyThreshold(GlobalLevelResStrategy* global, uint64_t nowMs) = 0;
  virtual int32_t OnGetStrategy(uint32_t strategyFlag, int32_t direction) = 0;
  virtual ~GlobalLevelResStrategyEvent() = default;
};

class SubTaskLevelResStrategy : public ResourceStrategy, public ConnectDispatcherEvent {
 public:
  SubTaskLevelResStrategy(uint32_t reportId, uint32_t strategyFlag, ResourceManager* manager,
                          SpeedCalculator* taskSpeed);
  ~SubTaskLevelResStrategy() override;

  void SetEventListener(SubTaskLevelResStrategyEvent* listener) { m_listener = listener; }
  void SetSpeedThreshold(QueryAllPeerLevelStrategy* record, uint64_t nowMs);

  void OnConnectDispatcherUpdateDispatchInfo(IConnectDispatcher* dispatcher,
                                             uint64_t nowMs) override;
  void OnConnectDispatcherHandleClosePipe(IConnectDispatcher*) override {}
  void OnConnectDispatcherHandleOpenPipe(IConnectDispatcher*) override {}
  int32_t OnConnectDispatcherGetStrategy(IConnectDispatcher* dispatcher, uint32_t strategyFlag,
                                         int32_t direction) override;

  uint32_t m_reportId;
  SubTaskLevelResStrategyEvent* m_listener = nullptr;
  ResourceManager* m_pResourceManager;
  BottomSpeedController m_controller;
  uint64_t m_dispatchSpeed = 0;
};

class MainTaskLevelResStrategy : public ResourceStrategy, public SubTaskLevelResStrategyEvent {
 public:
  MainTaskLevelResStrategy(uint32_t reportId, uint32_t strategyFlag, SpeedCalculator* taskSpeed,
                           bool vod);
  ~MainTaskLevelResStrategy() override;

  void SetEventListener(MainTaskLevelResStrategyEvent* listener) { m_listener = listener; }
  void OnSubTaskHasLevelResStrategy(SubTaskLevelResStrategy* sub);
  uint32_t GetPhubResCount() const;

  void OnSubTaskLevelResStrategyDestroy(SubTaskLevelResStrategy* sub) override {
    m_subs.erase(sub);
  }
  void OnConnectDispatcherUpdateThreshold(SubTaskLevelResStrategy* sub,
                                          QueryAllPeerLevelStrategy* record,
                                          uint64_t nowMs) override;
  void OnConnectDispatcherUpdateDispatchInfo(SubTaskLevelResStrategy* sub) override;
  int32_t OnConnectDispatcherGetStrategy(SubTaskLevelResStrategy* sub, int32_t direction) override;

  uint32_t m_reportId;
  bool m_vod;
  MainTaskLevelResStrategyEvent* m_listener = nullptr;
  std::set<SubTaskLevelResStrategy*> m_subs;
  SpeedCalculator* m_taskSpeed;
  BottomSpeedController m_taskController;
  uint64_t m_taskThreshold = 0;
  uint64_t m_dispatchSpeed = 0;
  BottomSpeedController m_globalController;
  uint64_t m_globalThreshold = 0;
  // Whether unified regulation was off when this strategy was made.
  bool m_ownGlobal;
};

class GlobalLevelResStrategy : public ResourceStrategy, public MainTaskLevelResStrategyEvent {
 public:
  explicit GlobalLevelResStrategy(uint32_t strategyFlag);
  ~GlobalLevelResStrategy() override;

  void SetEventListener(GlobalLevelResStrategyEvent* listener) { m_listener = listener; }
  void OnMainTaskHasLevelResStrategy(MainTaskLevelResStrategy* main);
  uint32_t GetPhubResCount() const;
  void SetThresholdEffect(uint64_t value);
  // Recomputes the largest global threshold of the mains; true when it changed.
  bool DetermineThreshold(MainTaskLevelResStrategy* main);

  void OnMainTaskLevelResStrategyDestroy(MainTaskLevelResStrategy* main) override;
  void OnConnectDispatcherUpdateThreshold(MainTaskLevelResStrategy* main,
                                          QueryAllPeerLevelStrategy* record,
                                          uint64_t nowMs) override;
  void OnConnectDispatcherUpdateDispatchInfo(MainTaskLevelResStrategy* main) override;
  int32_t OnConnectDispatcherGetStrategy(MainTaskLevelResStrategy* main,
                                         int32_t direction) override;
  uint32_t OnGetStrategyMode() override { return m_strategyMode; }

  GlobalLevelResStrategyEvent* m_listener = nullptr;
  std::set<MainTaskLevelResStrategy*> m_mains;
  uint64_t m_dispatchSpeed = 0;
  uint64_t m_lastThresholdUpdateMs = 0;
  uint64_t m_maxGlobalThreshold = 0;
  uint32_t m_peerPriority = 0;
  uint32_t m_strategyMode = 0;
  uint64_t m_thresholdEffect = ~static_cast<uint64_t>(0);
  BottomSpeedController m_controller;
  SpeedCalculator* m_familySpeed = nullptr;

 private:
  uint64_t MaxThreshold() const;
};

// A host build's forms of the main-task and global strategies (null: the
// engine's own). Set once before any task exists; engine main thread only.
struct LevelStrategyFactories {
  MainTaskLevelResStrategy* (*makeMain)(uint32_t reportId, uint32_t strategyFlag,
                                        SpeedCalculator* taskSpeed, bool vod) = nullptr;
  GlobalLevelResStrategy* (*makeGlobal)(uint32_t strategyFlag) = nullptr;
};
void SetLevelStrategyFactories(const LevelStrategyFactories& factories);
// The main-task or global strategy in the host build's form, else the engine's.
MainTaskLevelResStrategy* MakeMainTaskLevelResStrategy(uint32_t reportId, uint32_t strategyFlag,
                                                       SpeedCalculator* taskSpeed, bool vod);
GlobalLevelResStrategy* MakeGlobalLevelResStrategy(uint32_t strategyFlag);
