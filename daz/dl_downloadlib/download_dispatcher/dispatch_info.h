// DispatchInfo: the one record of a task's dispatch that its connect
// dispatcher and dispatch strategy share: the range sets of the tick, the
// open pipes with what they were told to fetch, per-resource counters, the
// play-position (prior) state and the pipe budgets of the limited groups.
//
// Everything runs on the engine's main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "data_manager/error_correct_info.h"
#include "download_dispatcher/zorezarir_types.h"
#include "resource/resource.h"
#include "utility/range_queue.h"

class IDataPipe;
class ResourceManager;
class SpeedController;
namespace DownloadInfo {
struct DOWNLOAD_RES_INFO_EX;
}
class SpeedControllerInjector;
class TaskIndexInfo;

class DispatchInfoUpdateEvent {
 public:
  virtual ~DispatchInfoUpdateEvent() = default;
  virtual void OnDownloadingRangeQueueUpdate(const RangeQueue& downloading) = 0;
};

struct PipeDispatchInfo {
  IResource* resource = nullptr;
  uint64_t lastAssignTime = 0;
  RangeQueue assignRanges;
  RangeQueue recvRanges;
  // The level bits of the assignment (1 for an ordinary one).
  uint32_t rangeLevel = 1;
};

struct ResDispatchInfo {
  uint32_t openedPipeCount = 0;
  uint32_t failCount = 0;
  // Failed attempts in a row that brought next to nothing (a stall, an
  // error status, a short body); unlike failCount, a few bytes do not
  // clear it, a completed request or a fruitful attempt does.
  uint32_t fruitlessFails = 0;
  // Failed attempts of a peer's pipes none of which ever reached the peer.
  uint32_t unreachedFails = 0;
  uint32_t originDataEvents = 0;
  uint64_t speed = 0;
  uint64_t recvBytes = 0;
  uint64_t lastOpenTime = 0;   // seconds tick
  uint32_t lastCloseTime = 0;  // seconds tick
  uint64_t lastFailTime = 0;   // milliseconds tick
  int32_t lastFailCode = 0;    // the code of the last counted failure
};

struct ConnSuccResCount {
  uint32_t nOrigin = 0;
  uint32_t nMirror = 0;
  uint32_t nPeer = 0;
  uint32_t nDcdn = 0;
  uint32_t nBonus = 0;
  uint32_t nPcdn = 0;
  uint32_t nTotal = 0;
};

// The record of DownloadInfo::DOWNLOAD_RES_INFO_EX for a dispatcher: 9102
// without a resource manager; otherwise the manager's part and the connected
// PCDN, bonus and total counts, 9000.
int32_t FillDownloadResInfoEx(const ResourceManager* manager, const ConnSuccResCount& connected,
                              DownloadInfo::DOWNLOAD_RES_INFO_EX* info);

// The pipe budget of one group of resources: at most a maximum of open
// pipes, and openings in bursts of 12 per second.
class PipeCountLimitedResources {
 public:
  explicit PipeCountLimitedResources(uint32_t kind) : m_kind(kind) {}
  void OnPipeOpen() {
    ++m_openCount;
    ++m_openSinceRelease;
  }
  void OnPipeClose() {
    if (m_openCount > 0) --m_openCount;
  }
  bool IsReachPipeCountLimit();

  uint32_t m_kind;
  uint32_t m_cursor = 0;
  uint32_t m_maxPipeCount = 0;
  uint32_t m_openCount = 0;
  uint32_t m_openSinceRelease = 0;
  uint64_t m_lastReleaseMs = 0;
};

// The facts of the task's index information that dispatch reads; the
// per-task dispatcher refreshes them from the task's index every tick.
struct DispatchIndexFacts {
  bool hasFileSize = false;
  uint64_t fileSize = 0;
  bool hasBcid = false;
  uint32_t createMode = 0;
};

class DispatchInfo {
 public:
  DispatchInfo();
  virtual ~DispatchInfo() = default;
  DispatchInfo(const DispatchInfo&) = delete;
  DispatchInfo& operator=(const DispatchInfo&) = delete;

  virtual uint64_t FileSize() { return m_indexFacts.hasFileSize ? m_indexFacts.fileSize : 0; }
  virtual bool HasFileSize() { return m_indexFacts.hasFileSize; }
  virtual bool HasBCID() { return m_indexFacts.hasBcid; }
  virtual bool IsContinueTask() { return m_indexFacts.createMode != 0; }
  // 512 KiB up to 0xFFFFF bytes, 1 MiB up to 0x9FFFFF, 2 MiB up to
  // 0x31FFFFF, 4 MiB above; unchanged without a size.
  virtual void UpdateAssignRangeSize();

  std::string GetPipeUrl(IDataPipe* pipe);
  IResource* GetPipeResourcePtr(IDataPipe* pipe);
  uint64_t GetResourceSpeed(IDataPipe* pipe);
  PipeDispatchInfo* GetPipeInfo(IDataPipe* pipe);
  ResDispatchInfo& GetResInfo(IResource* res) { return m_mapResInfo[res]; }

  static constexpr uint32_t kAllRangeLevels = ~0u;
  RangeQueue GetDownloadingRangeQueue() { return GetDownloadingRangeQueue(s_downloadingLevels); }
  // The assignments of pipes that are not waiting, are not whole-file and
  // whose level shares a bit with `levels`.
  RangeQueue GetDownloadingRangeQueue(uint32_t levels);
  // The levels the dispatchers' downloading ranges take in (all by
  // default); a host build sets them once, before any task exists.
  static void SetDownloadingRangeLevels(uint32_t levels) { s_downloadingLevels = levels; }
  void UpdateDownloadingRangeQueue();
  void UpdateDownloadingRangeQueue(const range& r, bool add);
  void UpdateDownloadingRangeQueue(const RangeQueue& ranges);
  void UpdateDownloadingRangeQueue(RangeQueue&& ranges);
  IDataPipe* GetLowestSpeedDownloadingPipe();
  // 1 a prior session began, 3 it goes on, 2 no prior ranges.
  int SetPriorInfo(int32_t session, const RangeQueue& ranges);
  int CalcPriorCacheSize(uint64_t playDuration);
  // Where play-driven dispatch may fetch: the no-data window while the file
  // lives (partly) in memory; a file written whole to disk is not bounded.
  range PlayWindow() const {
    return m_bNoDataWindowSet ? m_rNoDataWindow : range(0, range::nlength);
  }
  void IncreaseConnSuccResCount(IResource* res, uint32_t kind);
  void DecreaseConnSuccResCount(IResource* res, uint32_t kind);

  RangeQueue m_rqDownloading;
  DispatchInfoUpdateEvent* m_pUpdateEvent = nullptr;
  RangeQueue m_rqUncomplete;
  RangeQueue m_rqNeedDownload;
  RangeQueue m_rqRecved;
  RangeQueue m_rqExcluded;
  ErrorRangeMap* m_pErrorRangeMap = nullptr;
  IDataPipe* m_pOriginFirstPipe = nullptr;
  std::map<IDataPipe*, PipeDispatchInfo> m_mapPipeInfo;
  std::map<IResource*, ResDispatchInfo> m_mapResInfo;
  uint32_t m_nNoPipeSince = 0;
  uint32_t m_nLastRecvTime = 0;
  uint32_t m_nLastNeedMoreResTime = 0;
  uint64_t m_ullLastOpenPipeTime = 0;
  uint64_t m_ullLastAssignRangeTime = 0;
  uint64_t m_ullLastOriginAssignTime = 0;
  uint32_t m_nMirrorPipeCount = 0;
  uint32_t m_nDcdnPipeCount = 0;
  uint32_t m_nLanPipeCount = 0;
  uint32_t m_nPcdnPipeCount = 0;
  uint32_t m_nLastDispatchCheckTime = 0;
  TaskIndexInfo* m_pTaskIndexInfo = nullptr;
  DispatchIndexFacts m_indexFacts;
  PipeCountLimitedResources m_phubResources{RCF_PHUB};
  PipeCountLimitedResources m_dcdnKindResources{RCF_DCDN};
  uint32_t m_ePrior = 0;
  RangeQueue m_rqPrior;
  int32_t m_nPriorSessionId = -1;
  bool m_bFirstPriorDispatch = true;
  uint64_t m_ullPriorStartTime = 0;
  uint64_t m_ullPriorUpdateTime = 0;
  std::map<uint64_t, IDataPipe*> m_mapPriorPipe;
  uint64_t m_ullPriorEndTime = 0;
  bool m_bNoDataFileMode = false;
  range m_rNoDataWindow;
  // Set while the data manager keeps the file (partly) in memory, the only
  // case in which m_rNoDataWindow bounds what may be fetched.
  bool m_bNoDataWindowSet = false;
  range m_rVodUrgentArea;
  RangeQueue m_rqPriorCache;
  uint32_t m_nPriorStepCount = 0;
  uint64_t m_ullPriorBasePos = 0;
  uint32_t m_nPriorDownloadCacheSize = 0x200000;
  uint32_t m_nPriorMaxCacheSize = 0xA00000;
  bool m_bDynamicPriorCache = true;
  uint64_t m_ullVideoBitrate = 0;
  ConnSuccResCount m_connSuccResCount;
  int32_t m_nOuterOriginMaxPipeCount = -1;
  int32_t m_nHubOriginMaxPipeCount = -1;
  uint64_t m_ullTaskSpeed = 0;
  int32_t m_nZeroSpeedSince = -1;
  // Premium-regulation state that a host build's connect dispatcher reads
  // (zero and null: no regulation, as the engine's own dispatchers work).
  bool m_bSmallFilePhase = false;
  ZorezARIRMainTaskDelegate* m_pZorezARIRDelegate = nullptr;  // not owned
  ZorezARIRScheduleMode m_eZorezARIRScheduleMode = ZorezARIRScheduleNone;
  bool m_bZorezARIRRegulateAtOnce = false;
  uint64_t m_ullTargetVIPSpeed = 0;                        // bytes per second
  uint64_t m_ullTargetGlobalSpeed = 0;                     // bytes per second
  SpeedController* m_pZorezARIRSpeedController = nullptr;  // not owned
  // The task's speed controllers, for a host build's connect dispatcher
  // (null for a task without them); not owned.
  SpeedControllerInjector* m_pSpeedControllerInjector = nullptr;
  uint32_t m_nFirstaidPipeCount = 0;
  uint32_t m_nAssignRangeSize = 0x200000;
  bool m_bPriorCacheSizeCalced = false;
  uint32_t m_nPriorCacheDuration = 10000;
  uint64_t m_ullTaskElapsedMs = 0;
  uint64_t m_ullRecvBytes = 0;

 private:
  void NotifyDownloadingChanged();
  static inline uint32_t s_downloadingLevels = kAllRangeLevels;
};

// The letter of a prior phase for logs ("NB312EXXX").
char PriorPhaseLetter(uint32_t phase);
