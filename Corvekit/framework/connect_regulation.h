// The premium regulation of a connect dispatcher's tick, as an object the
// dispatcher owns (the common dispatcher's regulated form, the IDC and IM
// forms and the VOD form all hold one). Each tick runs three steps, each a
// fixed list of sub-steps (TickStep):
//   update: origin, query-all-peer switch, speeds, pipe limits, then (switch
//           off) a PCDN and a ZorezARIR regulation pass, then the base update;
//   close:  origin, DCDN, peers, then (switch off) first aid, PCDN and
//           ZorezARIR trimming, then slow mirrors, slow DCDN, the peer-hub
//           and HIPCDN groups and the HIPCDN closing;
//   open:   nothing at the global pipe limit; else the common or quick
//           opening, then (check information, no HIPCDN dispatch, switch off)
//           more PCDN and more ZorezARIR pipes and first aid.
// The owner's virtual steps (origin closing, pipe limits) are its own, so a
// VOD owner closes and limits its origin the VOD way. PCDN is regulated only
// for the task that holds ZorezARIR in single mode; ZorezARIR only while the
// dispatch information carries a delegate. Both act only in ticks whose
// pass ran. Engine main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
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
  uint32_t nEmergency;        // first aid holds a pipe quota
  uint64_t ullDcdnRecvBytes;  // over the usable PCDN resources of DCDN origin
  uint32_t nDcdnResCount;
  uint32_t nDcdnResWithPipeCount;
  uint64_t ullPhubRecvBytes;  // over the usable first-aid resources of the peer hub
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

class ConnectRegulation {
 public:
  using StepRunner = std::function<void(TickStep)>;
  using SpeedReader = std::function<uint64_t(IDataPipe*)>;

  // Writes the regulation settings to the log, as every regulated
  // dispatcher does when it is made.
  explicit ConnectRegulation(CommonConnectDispatcher& owner);
  ConnectRegulation(const ConnectRegulation&) = delete;
  ConnectRegulation& operator=(const ConnectRegulation&) = delete;

  // Who runs each sub-step (null: Execute); tests record them.
  void SetStepRunner(StepRunner runner) { m_runner = std::move(runner); }
  // A pipe's freshly updated speed (null: the pipe's UpdateSpeed).
  void SetSpeedReader(SpeedReader reader) { m_speedReader = std::move(reader); }

  // The three tick steps.
  void Update();
  void Close();
  // The common or quick opening, then the premium openings.
  void Open();
  // Runs one sub-step on the owner.
  void Execute(TickStep step);

  // True while first aid holds a pipe quota.
  bool IsPremiumEmergency() const { return m_firstaidPipeQuota != 0; }
  // Closes every ZorezARIR pipe of the task.
  void CloseAllZorezARIRPipes();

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

 private:
  void Step(TickStep step);
  void Run(std::initializer_list<TickStep> steps);
  uint64_t FreshSpeed(IDataPipe* pipe);
  void UpdateZorezARIRSpeedQuota(int64_t quota);
  uint32_t RunSeconds() const;
  // The pipes on resources `isKind` takes, each with its fresh speed (low 32
  // bits) and, while reading, the seconds since its range was assigned;
  // unsorted, with their total speed.
  template <class Info>
  Info CollectSlots(bool (*isKind)(IResource*), size_t reserve);
  // Opens pipes on the DCDN resources `isKind` takes, by weight, until
  // `limit` openings were tried; logs each skipped resource with
  // `skipFormat` (tag, resource id) and each pipe made with `createdFormat`
  // (tag, pipe id, resource id). The openings tried.
  uint32_t OpenDcdnPipes(bool (*isKind)(IResource*), uint32_t limit, const char* tag,
                         const char* skipFormat, const char* createdFormat);

  CommonConnectDispatcher& d_;
  StepRunner m_runner;
  SpeedReader m_speedReader;
};

// A connect dispatcher that owns a regulation.
class IRegulatedConnectDispatcher {
 public:
  virtual ConnectRegulation& Regulation() = 0;

 protected:
  ~IRegulatedConnectDispatcher() = default;
};

// The regulation a connect dispatcher owns; null for the engine's own.
ConnectRegulation* RegulationOf(IConnectDispatcher* connect);

// The premium summary over a resource manager's usable resources: PCDN
// resources of DCDN origin, first-aid resources of the peer hub; always 9000.
int32_t FillPremiumInfo(ResourceManager* manager, bool emergency, TAG_QJ_PREMIUM_RES_INFO* info);
// The summary of a download dispatcher's connect dispatcher (P2SP task or
// HLS sub-task): its resources, and the emergency mark of its regulation
// (0 without one). Zeros without a connect dispatcher.
int32_t ConnectDispatcherPremiumInfo(IConnectDispatcher* connect, TAG_QJ_PREMIUM_RES_INFO* info);

}  // namespace corvekit
