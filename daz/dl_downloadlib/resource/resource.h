// IResource: one source of a task's file (the origin URL, a mirror, an FTP
// server, a peer, a DCDN edge node, a QSTP server), with the data pipes it
// made; IResourceEvents: what a resource's owner hears from it;
// DataPipeContext: what a pipe is created with; ResourceExtraData: the texts
// a task's peer pipes send in their handshakes.
//
// The dispatchers, the resource manager and the task read and write the
// fields directly: they are the resource's shared books, not its secrets.
// Everything here runs on the engine's main thread, so no field is locked.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "task_stat/pipe_stat_subjects.h"
#include "utility/err_names.h"
#include "utility/pal_asyn_event.h"
#include "utility/pal_socket.h"
#include "utility/range_queue.h"
#include "utility/speed_calculator.h"

class IDataPipe;
class IDataPipeEvents;
class IDataMemoryManager;
class IDataMemoryFree;
class IDataManagerWriteData;
class SpeedControllerInjector;
class HttpResource;
class HttpResponseHeader;
struct P2P_RESOURCE;
struct TAG_DOWNLOAD_HEADERS;

struct DataPipeContext {
  IDataPipeEvents* pipeEvents = nullptr;
  IDataMemoryManager* memoryManager = nullptr;
  IDataMemoryFree* memoryFree = nullptr;
  IDataManagerWriteData* writeData = nullptr;
};

// Number of per-kind table entries (origin kinds 1 .. 1024).
constexpr int kResComeFromKinds = 11;

// The bit number of an origin kind: the number of set bits less one, so a
// single kind gives its bit index and 0 gives 32, which indexes no table.
inline uint32_t toFCF(uint32_t kind) {
  uint32_t n = 0;
  for (uint32_t v = kind; v != 0; v &= v - 1) ++n;
  if (n == 0) return 32;
  uint32_t bit = 0;
  while (((kind >> bit) & 1u) == 0) ++bit;
  return bit;
}

class IResource : public PipeStatResource {
 public:
  // Connect state of the resource (m_connectState).
  enum ConnectState {
    kFailNone = 0,
    kFailDns = 1,
    kFailConnect = 2,
    kFailConnectTimeout = 3,
    kFailCertificate = 4,
    kFailStatus = 5,
    kFailOther = 6,
  };
  // Flag bit of m_flags: a connection of this resource failed.
  static constexpr uint32_t kFlagConnectFailed = 8;

  IResource(IDataMemoryManager* memory, IDataManagerWriteData* writer,
            SpeedControllerInjector* injector);
  virtual ~IResource();
  IResource(const IResource&) = delete;
  IResource& operator=(const IResource&) = delete;

  // Takes over the other's task fields; true when its information was merged.
  virtual bool Update(IResource* other, bool merge);
  virtual void InitDataDecryptor() {}
  virtual std::string GetInitUrl() { return m_resKey; }
  virtual const std::string& GetResourceId() const { return m_resKey; }
  virtual int GetResourceType() = 0;
  // A peer's classification values; none for other kinds.
  virtual const P2pPeerClass* GetPeerClass() const { return nullptr; }
  // PipeStatResource: the books below, as the task's pipe statistics read
  // them.
  int PipeStatResourceType() override { return GetResourceType(); }
  uint32_t PipeStatComeFrom() const override { return m_resComeFrom; }
  const P2pPeerClass* PipeStatPeerClass() const override { return GetPeerClass(); }
  uint32_t& PipeStatMarks() override { return m_pipeStatFlags; }
  virtual bool GetResTargetSize(uint64_t& size) { return false; }
  virtual bool IsStatble() { return true; }
  virtual bool IsSupportRange(bool def) = 0;
  virtual bool GetCanDownloadRanges(RangeQueue& ranges) = 0;
  virtual uint64_t GetAvgConnectTime() { return 0; }
  virtual void GetTransferInfo(uint64_t* recvBytes, uint64_t* other) = 0;
  virtual void GetSpecialTypeResTransferInfo(uint32_t type, uint64_t* a, uint64_t* b) {
    GetTransferInfo(a, b);
  }
  virtual void ResetRequestFailCount(IDataPipe* pipe);
  virtual int SubCreateDataPipe(IDataPipe** out, DataPipeContext context) = 0;
  virtual void SubDeleteDataPipe(IDataPipe* pipe) = 0;

  // Creates a pipe whose events go to `events`, with the task's memory
  // manager and writer and the engine's buffer-release object.
  int CreateDataPipe(IDataPipe** out, IDataPipeEvents* events);
  // The same with the caller's own context.
  int CreateDataPipe(IDataPipe** out, DataPipeContext context);
  // Stops the pipe's reads, keeps its read-time ranges, has the kind delete
  // it and closes its books. A pipe this resource does not hold is left
  // alone: deleting it would free it twice and wrap the pipe count.
  void DeleteDataPipe(IDataPipe* pipe);

  uint64_t GetSpeed();
  uint64_t UpdateSpeed() { return GetSpeed(); }
  uint64_t GetLastSpeed() const { return m_lastSpeed; }
  // The average since the meter started, over at least 3000 ms.
  uint64_t GetAvgOnStartSpeed();
  // 119206 → 2, 119207 → 3, 119238 → 4, else 0; the state never goes down.
  int OnConnectFailureDetails(int code);
  void ResetPipeStat() { m_pipeStatFlags = 0xFFFFFFFFu; }
  void SetCanDownloadPosAndLength(uint64_t pos, uint64_t len) {
    m_canDownloadPos = pos;
    m_canDownloadLen = len;
  }
  void GetCanDownloadPosAndLength(uint64_t& pos, uint64_t& len) const {
    pos = m_canDownloadPos;
    len = m_canDownloadLen;
  }
  void SetDownloadHeaderBuf(TAG_DOWNLOAD_HEADERS* buf) { m_headerBuf = buf; }
  const char* CurrentStateToHttpLine() const;

  bool HasPipe(IDataPipe* pipe) const { return m_pipes.count(pipe) != 0; }
  const std::map<IDataPipe*, DataPipeContext>& Pipes() const { return m_pipes; }

  IDataMemoryManager* m_memoryManager;
  IDataManagerWriteData* m_dataWriter;
  SpeedControllerInjector* m_speedInjector;
  std::string m_resKey;
  uint64_t m_resId;
  uint32_t m_reportId = 0;
  uint32_t m_resAppDefineType = 0;
  uint32_t m_resComeFrom = 0;
  int32_t m_useStrategy = -1;
  uint32_t m_strategyFlag = 0;
  uint32_t m_dnsInterfaceFlag = 0;
  bool m_everCreatedPipe = false;
  bool m_countedConnSucc = false;
  bool m_abandoned = false;
  bool m_everOpened = false;
  int32_t m_abandonReason = 0;
  int32_t m_connectState = kFailNone;
  uint16_t m_pipeCount = 0;
  uint64_t m_firstPipeTickMs = 0;
  uint64_t m_pipeAliveMs = 0;
  uint8_t m_removeCause = 0;
  SpeedCalculator m_speed{50, 100};
  uint64_t m_recvBytes = 0;
  uint64_t m_lastSpeed = 0;
  uint64_t m_canDownloadPos = 0;
  uint64_t m_canDownloadLen = 0;
  int32_t m_weight = 50;
  uint32_t m_assignCount = 0;
  uint32_t m_requestFailCount = 0;
  uint32_t m_requestFailResetTick = 0;
  std::map<IDataPipe*, DataPipeContext> m_pipes;
  uint32_t m_pipeStatFlags = 0xFFFFFFFFu;
  int32_t m_headerBudget = 0;
  TAG_DOWNLOAD_HEADERS* m_headerBuf = nullptr;
  TAG_SocketNativeMProp m_socketOptions{};
  RangeQueue m_readRanges;

  // Kept beside the books above for the resource kinds.
  std::string m_traceId;
  // Ranges in which this resource delivered data that failed verification;
  // the dispatch strategies never give such a range back to it.
  RangeQueue m_badRanges;
  uint32_t m_flags = 0;
  // Blocks that failed verification and were blamed on this resource; only
  // the data manager grows it (with m_badRanges, its error ranges).
  int32_t m_errorBlockCount = 0;

  // Earlier names of the fields above, which the HTTP and FTP kinds were
  // written against; each is the same storage.
  IDataMemoryManager*& m_pDataMemoryManager = m_memoryManager;
  IDataManagerWriteData*& m_pDataManagerWriteData = m_dataWriter;
  SpeedControllerInjector*& m_pSpeedControllerInjector = m_speedInjector;
  std::string& m_strResourceId = m_resKey;
  uint64_t& m_ullResId = m_resId;
  int32_t& m_failureState = m_connectState;
  uint16_t& m_currentPipeCount = m_pipeCount;
  uint64_t& m_totalRecvBytes = m_recvBytes;
  uint32_t& m_strategyId = m_strategyFlag;
  uint32_t& m_dnsOption = m_dnsInterfaceFlag;
  int32_t& m_oddResponseCountdown = m_headerBudget;
  uint32_t& m_lastResetFailSec = m_requestFailResetTick;
  TAG_SocketNativeMProp& m_socketNativeProp = m_socketOptions;
  RangeQueue& m_rqReadTime = m_readRanges;
  SpeedCalculator& m_speedCalculator = m_speed;
  RangeQueue& m_rqErrorRanges = m_badRanges;

  // Serial numbers: the next resource constructed gets this value.
  static uint64_t ms_totalResCount;
};

class IResourceEvents {
 public:
  virtual ~IResourceEvents() = default;
  virtual void OnHttpGetHeader(HttpResource* resource, int status, int result,
                               RCPtr<HttpResponseHeader> header, uint64_t pipeId) {}
  virtual void OnOriginResGetIpAddress(const PAL_IPADDR& address) {}
  virtual void OnOriginResourceResponse(IResource* resource, int code) {}
  virtual void OnFirstPipeGetResInfo(IResource* resource, bool hasSize, uint64_t size,
                                     bool sizeFromBody) {}
  virtual void AbandonResourceExceptOrigin() {}
  virtual void ResetFileSizeByCompress(uint64_t size) {}
  virtual void OnHttpResSchemaChange(IResource* resource, const std::string& url) {}
};

// One per P2SP task: texts its peer pipes send in their handshakes.
class ResourceExtraData {
 public:
  void SetVipCdnAuth(const std::string& text) { vipCdnAuth = text; }
  void SetTraceInfo(const std::string& text) { traceInfo = text; }
  void SetOriginResInfo(const std::string& text) { originResInfo = text; }
  // The VIP CDN text for DCDN peers, first-aid PHUB peers and no peer;
  // null (len 0) for every other peer.
  const char* GetVipCdnAuth(P2P_RESOURCE* peer, int& len);
  const char* GetTraceInfo(P2P_RESOURCE* peer, int& len);
  const char* GetOriginResInfo(P2P_RESOURCE* peer, int& len) {
    len = 0;
    return nullptr;
  }
  void SetFlowStrategy(int level, const std::string& text) {
    flowStrategies[static_cast<uint32_t>(level)] = text;
  }
  void ClearFlowStrategy() { flowStrategies.clear(); }
  // The text of the peer's level-strategy level; null (len untouched) when none.
  const char* GetFlowStrategy(P2P_RESOURCE* peer, int& len);

  std::string vipCdnAuth;
  std::string originResInfo;
  std::string traceInfo;
  std::map<uint32_t, std::string> flowStrategies;
};
