// GlobalDownloadDispatcher: the engine-wide dispatcher that shares the
// HIPCDN peers (DCDN peers of type 11) among the running P2SP tasks.
//
// Every per-task download dispatcher keeps a pipe budget for these peers
// (its HIPCDN group); this class sets that budget's maximum and, once a
// second while its timer runs, gives every task a minimum of HIPCDN pipes,
// closes the slowest surplus pipes when the engine-wide total is exceeded
// and shares what is left. While that pass is in charge
// (NeedDispatchForHIPCDN) the connect dispatchers leave their other
// openings alone.
//
// The engine calls Start() after every task creation and Stop() when its
// last task is released; Start() does nothing, so the timer runs only once
// someone calls StartDispatchTimer(). Engine main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "utility/singleton_ex.h"

class DispatchInfo;
class IDataPipe;
class PipeCountLimitedResources;
class ResourceManager;

// What the engine-wide pass needs of a per-task download dispatcher.
class IGlobalDispatchTarget {
 public:
  virtual bool IsNeedDispatch() = 0;
  // The task's download strategy (DOWNLOAD_STRATEGY).
  virtual int32_t GetDispatchStrategyType() const = 0;
  // Its DCDN resources (kind 128) that are peers of DCDN type 11.
  virtual uint32_t GetHIPCDNResourceCount() = 0;
  // Its pipes of DCDN come-from to peers of DCDN type 11.
  virtual void GetHIPCDNPipes(std::vector<IDataPipe*>& out) = 0;
  virtual PipeCountLimitedResources& GetHIPCDNGroup() = 0;
  // Closes a pipe through its connect dispatcher.
  virtual void ClosePipe(IDataPipe* pipe) = 0;
  // Opens HIPCDN pipes until its group holds `target`; how many it opened.
  virtual uint32_t DispatchHIPCDNResource(uint32_t target) = 0;
  virtual void UpdateDispatchInfo() = 0;

  // Helpers for implementers: the two walks over a dispatcher's store and
  // pipe map.
  static uint32_t CountHIPCDNResources(ResourceManager& manager);
  static void CollectHIPCDNPipes(DispatchInfo& info, std::vector<IDataPipe*>& out);

 protected:
  ~IGlobalDispatchTarget() = default;
};

class GlobalDownloadDispatcher {
 public:
  GlobalDownloadDispatcher();
  ~GlobalDownloadDispatcher();
  GlobalDownloadDispatcher(const GlobalDownloadDispatcher&) = delete;
  GlobalDownloadDispatcher& operator=(const GlobalDownloadDispatcher&) = delete;

  void UpdateSetting();
  void Start() {}
  void Stop() { StopDispatchTimer(); }
  void StartDispatchTimer();
  void StopDispatchTimer();
  void OnDownloadDispatcherStart(IGlobalDispatchTarget* dispatcher);
  void OnDownloadDispatcherStop(IGlobalDispatchTarget* dispatcher);
  void DoDispatch();
  void UpdateDispatchInfo();
  void DispatchHIPCDN();
  bool CanDispatchHIPCDN() const;
  // True while the engine-wide dispatcher owns every non-origin opening.
  bool NeedDispatchForHIPCDN() const;
  uint32_t GetMaxHIPCDNPipeCount() const;
  bool IsGlobalDownloadSpeedLimited() const { return false; }

  // The engine's instance's answer; false without one.
  static bool EngineNeedDispatchForHIPCDN() {
    const GlobalDownloadDispatcher* d = SingletonEx<GlobalDownloadDispatcher>::GetInstance();
    return d != nullptr && d->NeedDispatchForHIPCDN();
  }

  uint64_t m_timerId = 0;
  std::set<IGlobalDispatchTarget*> m_dispatchers;
  uint32_t m_taskMaxPipeCount = 20;
  uint32_t m_taskMinPipeCount = 1;
  uint32_t m_hipcdnResCount = 0;
  uint32_t m_movingPipeCount = 0;

 private:
  static void OnTimer(uint64_t id, void* user1, void* user2);
};
