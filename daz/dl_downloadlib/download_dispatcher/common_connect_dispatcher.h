// CommonConnectDispatcher: the connect dispatcher of a P2SP task's ordinary
// modes. Once per tick it refreshes speeds and limits, closes pipes that are
// slow, useless, above a limit or in the way of the play position, moves
// the play-position (prior) phase on, and opens pipes kind by kind (origin,
// mirrors, peers, DCDN, added resources, LAN), or all at once while the
// play position waits for data. Every opening passes one admission test:
// the engine pipe limit, the resource's pipe maximum, its open and close
// intervals, a back-off per failure, a reopen maximum and the flow
// regulation's answer.
#pragma once

#include <cstdint>

#include "download_dispatcher/connect_dispatcher.h"

class CommonConnectDispatcher : public IConnectDispatcher {
 public:
  CommonConnectDispatcher(DispatchInfo* info, ResourceManager* manager, IDataPipeEvents* events,
                          uint64_t taskId, uint32_t reportId);
  ~CommonConnectDispatcher() override = default;

  void Init() override;
  void TryCloseOriginPipe() override;
  void UpdateDispatchInfo() override;
  void HandleClosePipe() override;
  void HandleOpenPipe() override;
  void HandlePriorDispatch() override;
  uint64_t NextOpenChanceMs() const override { return m_nextOpenChanceMs; }
  void AddDispatcherPipeCount(IDataPipe* pipe) override;
  void SubDispatcherPipeCount(IDataPipe* pipe) override;
  void StatOnPipeOpen(IResource* res, IDataPipe* pipe) override;
  void StatOnPipeClose(IResource* res, IDataPipe* pipe) override;
  virtual uint32_t DispatchHIPCDNResource(uint32_t quota);
  virtual void UpdateMaxPipeCount();
  virtual range GetPipeUncompleteRanges(IDataPipe* pipe);
  virtual bool CanCloseOriginFirstPipe();
  virtual void DispatchOriginResource();
  virtual uint32_t GetMaxOriginPipeCountLimit(bool initial) const;
  // The origin pipes the opening rule fills and the closing rule keeps:
  // the maximum, and the extra pipes of a host of several addresses.
  virtual uint32_t OriginPipeLimit() const;

  void UpdateSpeedInfo();
  void CommonOpenPipe();
  void QuickOpenPipe();
  void DispatchMirrorResource();
  void DispatchPeerResource(PipeCountLimitedResources& group);
  void DispatchDcdnResource();
  void DispatchAdditionalResource();
  void DispatchLanResource();
  bool CanOpenPipe(IResource* res, uint64_t maxPipes, uint64_t openIntervalS,
                   uint64_t closeIntervalS, uint64_t reopenStepMs, uint64_t fixedDelayMs);
  bool CheckRegulationCanOpen(IResource* res);
  // When `res` (below `maxPipes`, never failing) waits for its open interval
  // alone, the interval's end joins m_nextOpenChanceMs.
  void NoteOpenIntervalEnd(IResource* res, uint64_t maxPipes, uint64_t openIntervalS,
                           uint64_t closeIntervalS);
  uint64_t m_nextOpenChanceMs = 0;
  bool CheckRegulationNeedClose(IResource* res);
  bool IsReachMirrorPipeCountLimit() const;
  bool IsReachDcdnPipeCountLimit() const;
  bool IsReachLanPipeCountLimit() const;
  uint32_t DcdnPipeLimit() const;

  void TryCloseP2pPipe();
  void TryCloseLowSpeedMirrorPipe();
  void TryCloseDcdnPipe();
  void TryCloseLowSpeedPipe(PipeCountLimitedResources& group);
  void TryClosePipeForHIPCDN();
  void TryClosePipeForPriorDispatcher();
  void TryCloseOriginPipeConnectTimeout();
  // 0 keep, 1 cancel the request, -1 close.
  int32_t CanClosePipeForPrior(IDataPipe* pipe);
  // The pipes closed.
  uint32_t TryClosePipeNoIntersectWithPrior();
  uint32_t TryClosePriorPipeNoIntersectWithUnComplete();
  IDataPipe* GetWorstPipe(uint32_t kinds);
  void SafeDeletePipe(IDataPipe** pipe);

  static bool IsPcdnResource(IResource* res);
  static bool IsZorezArirResource(IResource* res);
  static bool IsFirstaidResource(IResource* res);
  static bool IsHIPCDNResource(IResource* res);
  static bool IsPcdnPipe(IDataPipe* pipe);
  static bool IsZorezArirPipe(IDataPipe* pipe);
  static bool IsFirstaidPipe(IDataPipe* pipe);
  static bool IsHIPCDNPipe(IDataPipe* pipe);
  static uint64_t PipeScore(IDataPipe* pipe);

  IResource* m_pOriginRes = nullptr;
  uint32_t m_nOriginMaxPipeCount = 0;
  uint64_t m_ullOriginSpeed = 0;
  int32_t m_nOriginConnectTimeout = 2000;
  int32_t m_nMaxOriginConnectTimeout = 64000;
  uint32_t m_nServerMaxPipeCount = 0;
  uint64_t m_ullMirrorSpeed = 0;
  uint32_t m_nDcdnMaxPipeCount = 0;
  uint64_t m_ullDcdnSpeed = 0;
  uint64_t m_ullPhubSpeed = 0;
  int32_t m_nMaxCloseP2pPipeIntervalMs = 10000;
  // Seconds a peer's pipe that closed keeps its resource from opening
  // another.
  uint32_t m_nPeerReopenAfterCloseS = 10;
  uint64_t m_ullLanSpeed = 0;
  int32_t m_nNotClosePipeWillDownload = 1000;
  bool m_bQueryAllPeer = false;

 private:
  void SetStat(const char* key, int64_t value, int add);
  void LogClose(IDataPipe* pipe, const char* reason);
};

// True when a is heavier than b.
bool CompResourceByWeightValue(IResource* a, IResource* b);
