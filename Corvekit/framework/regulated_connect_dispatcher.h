// The framework build's connect dispatcher for a P2SP task's ordinary modes:
// the common dispatcher with premium regulation in its tick. Each tick runs
// three steps, each a fixed list of sub-steps (TickStep):
//   update: origin, query-all-peer switch, speeds, pipe limits, then (switch
//           off) a PCDN and a ZorezARIR regulation pass, then the base update;
//   close:  origin, DCDN, peers, then (switch off) first aid, PCDN and
//           ZorezARIR trimming, then slow mirrors, slow DCDN, the peer-hub
//           and HIPCDN groups and the HIPCDN closing;
//   open:   nothing at the global pipe limit; else the common or quick
//           opening, then (check information, no HIPCDN dispatch, switch off)
//           more PCDN and more ZorezARIR pipes and first aid.
// PCDN is regulated only for the task that holds ZorezARIR in single mode;
// ZorezARIR only while the dispatch information carries a delegate. Both
// act only in ticks whose pass ran. Engine main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvekit/framework/connect_dispatcher_config.h"
#include "Corvekit/framework/pcdn_regulation.h"
#include "Corvekit/framework/zorezarir_regulation.h"
#include "download_dispatcher/common_connect_dispatcher.h"
#include "download_dispatcher/download_dispatcher.h"

// A task's premium sources, as the C API hands them out (field order fixed,
// natural alignment; the caller allocates it).
extern "C" {
typedef struct TAG_QJ_PREMIUM_RES_INFO {
  uint32_t nEmergency;                 // first aid holds a pipe quota
  uint64_t ullDcdnRecvBytes;           // over the usable PCDN resources of DCDN origin
  uint32_t nDcdnResCount;
  uint32_t nDcdnResWithPipeCount;
  uint64_t ullPhubRecvBytes;           // over the usable first-aid resources of the peer hub
  uint32_t nPhubResCount;
  uint32_t nPhubResWithPipeCount;
} TAG_QJ_PREMIUM_RES_INFO;
}

namespace corvekit {

enum class TickStep {
  TakeOriginResource,
  ReadQueryAllPeerSwitch,
  UpdateSpeedInfo,
  UpdateMaxPipeCount,
  PCDNPass,
  ZorezARIRPass,
  BaseUpdate,
  TryCloseOriginPipe,
  CloseDcdnPipeForSpeedLimit,
  TryCloseP2pPipe,
  TryCloseFirstaidPipe,
  TrimPCDNPipe,
  TrimZorezARIRPipe,
  TryCloseLowSpeedMirrorPipe,
  TryCloseLowSpeedDcdnPipe,
  TryCloseLowSpeedPhubPipe,
  TryCloseLowSpeedHIPCDNPipe,
  TryClosePipeForHIPCDN,
  QuickOpenPipe,
  CommonOpenPipe,
  OpenMorePCDNPipe,
  OpenMoreZorezARIRPipe,
  OpenFirstaidPipe,
};
const char* TickStepName(TickStep step);

class RegulatedConnectDispatcher : public CommonConnectDispatcher {
 public:
  RegulatedConnectDispatcher(DispatchInfo* info, ResourceManager* manager, IDataPipeEvents* events, uint64_t taskId,
                             uint32_t reportId);

  void UpdateDispatchInfo() override;
  void HandleClosePipe() override;
  void HandleOpenPipe() override;

  // Closes every ZorezARIR pipe of the task.
  void CloseAllZorezARIRPipes() override;
  // True while first aid holds a pipe quota.
  bool IsPremiumEmergency() const { return m_firstaidPipeQuota != 0; }
  // The task's premium sources; always 9000.
  int32_t getPremiumInfo(TAG_QJ_PREMIUM_RES_INFO* info);

  // The regulation's pieces (also for tests).
  void UpdatePCDNRegulationCtx();
  void TrimPCDNPipe();
  void OpenMorePCDNPipe();
  PCDNPipeInfo ExtractPCDNPipeInfo();
  void UpdateZorezARIRRegulationCtx();
  void TrimZorezARIRPipe();
  void OpenMoreZorezARIRPipe();
  ZorezARIRPipesInfo ExtractZorezARIRPipeInfo();
  int64_t GetZorezARIRSpeedQuota() const;
  void OpenFirstaidPipe();
  void TryCloseFirstaidPipe();
  // Under a global speed limit: DCDN-origin pipes close, in pipe-map order,
  // until the task's DCDN pipe count is at the engine's DCDN maximum.
  void TryCloseDcdnPipeForSpeedLimit();
  // From 5 DCDN pipes on: the lowest-scoring DCDN pipe at least 10 s old and
  // transferring, unless it carries 1 % of the DCDN speed; one per tick.
  void TryCloseLowSpeedDcdnPipe();

  const CommonConnectDispatcherConfig& Config() const;

  // Dispatcher state of the regulation.
  uint32_t m_pcdnPassSecond = 0;
  bool m_pcdnEngaged = false;
  int64_t m_pcdnCompensationSpeed = 0;
  PCDNCongestionStatus m_pcdnCongestionStatus = NoCongestion;
  uint32_t m_zorezarirPassSecond = 0;
  bool m_zorezarirEngaged = false;
  int64_t m_zorezarirMoreCompensationSpeed = 0;
  int64_t m_zorezarirQuota = 0;
  uint32_t m_firstaidPipeQuota = 0;

 protected:
  // Runs one sub-step; tests record them.
  virtual void RunStep(TickStep step);
  // A pipe's freshly updated speed (tests answer the speed they set).
  virtual uint64_t FreshPipeSpeed(IDataPipe* pipe);

 private:
  void Run(std::initializer_list<TickStep> steps);
  void UpdateZorezARIRSpeedQuota(int64_t quota);
  void LogPipes(const char* what, const std::vector<std::pair<IDataPipe*, uint64_t>>& slots, int64_t total);
  uint32_t RunSeconds() const;
  // The pipes on resources `isKind` takes, each with its fresh speed (low 32
  // bits) and, while reading, the seconds since its range was assigned;
  // unsorted, with their total speed.
  template <class Info>
  Info CollectSlots(bool (*isKind)(IResource*), size_t reserve);
};

// The framework's choice of connect dispatcher: the regulated one for the
// common, prefetch and DOP types, the threshold IDC one for type 5, the
// bitrate-stepped VOD one for type 4; null (the engine's own) for the others.
IConnectDispatcher* MakeFrameworkConnectDispatcher(DOWNLOAD_STRATEGY type, DispatchInfo* info,
                                                   ResourceManager* manager, IDataPipeEvents* events,
                                                   uint64_t taskId, uint32_t reportId);

}  // namespace corvekit
