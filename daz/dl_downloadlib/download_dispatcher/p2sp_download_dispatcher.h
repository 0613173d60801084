// P2spDownloadDispatcher: the download dispatcher of one P2SP task. It owns
// the task's resources, its dispatch record, the connect dispatcher and
// dispatch strategy of the task's download mode and the level resource
// strategies. Once a period it refreshes the dispatch record from the data
// manager and lets the pair close, open and assign pipes; it fails the task
// after too long without pipes or without data; and it turns what the pipes
// and resources report into accounting, removals and the task's response
// codes (p2sp_dispatcher_events.cpp).
//
// Everything runs on the engine main thread; the tick is a timer of that
// thread's timer set, and the deferred dispatches are its messages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "download_dispatcher/block_progress.h"
#include "download_dispatcher/connect_dispatcher.h"
#include "data_pipe/data_pipe_events.h"
#include "download_dispatcher/dcdn_code_stat.h"
#include "download_dispatcher/dispatch_info.h"
#include "download_dispatcher/dispatch_strategy.h"
#include "download_dispatcher/dispatch_timeouts.h"
#include "download_dispatcher/shared_error_blame.h"
#include "data_manager/dispatcher_data_manager.h"
#include "download_dispatcher/dispatcher_task.h"
#include "download_dispatcher/download_dispatcher.h"
#include "download_dispatcher/global_download_dispatcher.h"
#include "resource/resource.h"
#include "resource/resource_manager.h"
#include "utility/pal_asyn_event.h"

class SubTaskLevelResStrategy;
class TaskIndexInfo;

// A host build's choice of connect dispatcher for a strategy type: null
// keeps the engine's own. Set once before any task exists; engine main
// thread only.
typedef IConnectDispatcher* (*ConnectDispatcherFactory)(DOWNLOAD_STRATEGY type, DispatchInfo* info,
                                                        ResourceManager* manager,
                                                        IDataPipeEvents* events, uint64_t taskId,
                                                        uint32_t reportId);
void SetConnectDispatcherFactory(ConnectDispatcherFactory factory);
ConnectDispatcherFactory GetConnectDispatcherFactory();
// A host build's dispatcher pair for a strategy type the engine does not
// know: true with both made, false to make none (the engine's answer).
typedef bool (*ExtraStrategyFactory)(int32_t type, DispatchInfo* info, ResourceManager* manager,
                                     IDataPipeEvents* events, uint64_t taskId, uint32_t reportId,
                                     bool external, IConnectDispatcher** connect,
                                     IDispatchStrategy** strategy);
void SetExtraStrategyFactory(ExtraStrategyFactory factory);

class P2spDownloadDispatcher : public DownloadDispatcher,
                               public IResourceEvents,
                               public IDataPipeEvents,
                               public IGlobalDispatchTarget {
 public:
  P2spDownloadDispatcher(IDispatcherDataManager* dataManager, uint64_t taskId, uint64_t parentId,
                         uint32_t reportId, IP2spDispatcherTask* task, TaskIndexInfo* indexInfo);
  ~P2spDownloadDispatcher() override;
  P2spDownloadDispatcher(const P2spDownloadDispatcher&) = delete;
  P2spDownloadDispatcher& operator=(const P2spDownloadDispatcher&) = delete;

  // --- DownloadDispatcher ---
  void SetStrategyType(DOWNLOAD_STRATEGY type) override;
  void StartDispatcher(uint32_t periodMs) override;
  void StopDispatcher() override;
  void DoDispatch(bool force) override;
  void ForceDispatch(bool async) override;
  void DiscardResource(const std::string& resourceId) override;
  void DiscardResources(uint32_t kind) override;
  void DiscardResources(const std::vector<IResource*>& resources) override;
  void NotifyErrorBlock(const range& r) override;
  void DeleteOriginResource() override;
  void OnExternalRecved(uint64_t bytes) override;

  // --- ZorezARIR ---
  // Sets up the task's ZorezARIR controller and keeps the delegate (not
  // owned), that controller and the mode in the dispatch information; the
  // next regulation pass runs at once. Again while on: replaces them.
  void EnableZorezARIRResource(ZorezARIRMainTaskDelegate* delegate, ZorezARIRScheduleMode mode);
  // Closes the ZorezARIR pipes and forgets delegate, controller and mode.
  void DisableZorezARIRResource();
  // A usable DCDN-origin resource of peer type 12 exists.
  bool HaveUsableZorezARIRResource() const;
  // A scheduler's delegate is in place (ZorezARIR is being regulated).
  bool IsZorezARIRWorking() const { return m_dispatchInfo.m_pZorezARIRDelegate != nullptr; }

  // --- IDataPipeEvents (p2sp_dispatcher_events.cpp) ---
  void OnCreatePipe(IDataPipe* pipe) override {}
  void OnDeletePipe(IDataPipe* pipe) override {}
  void OnOpen(IDataPipe* pipe) override;
  void OnChockWait(IDataPipe* pipe) override;
  void OnWantNextRange(IDataPipe* pipe) override;
  void OnDispatch(IDataPipe* pipe) override { DispatchAtPipe(pipe); }
  void OnClose(IDataPipe* pipe) override {}
  void OnReconnect(IDataPipe* pipe) override {}
  void OnFailed(IDataPipe* pipe, int error) override;
  void OnRecvData(IDataPipe* pipe, const range& r) override;
  // Data of a request that started at `requestPos` (the two-argument form
  // passes the block's own position).
  void OnRecvData(IDataPipe* pipe, const range& r, int64_t requestPos) override;
  void OnSendData(IDataPipe* pipe, const range& r) override {}
  using IDataPipeEvents::OnAllDataRecved;
  void OnAllDataRecved(IDataPipe* pipe, const range& r) override;
  void OnFileNotExist(IDataPipe* pipe) override;

  // --- IResourceEvents (p2sp_dispatcher_events.cpp) ---
  void OnFirstPipeGetResInfo(IResource* res, bool hasSize, uint64_t size,
                             bool sizeFromBody) override;
  void OnHttpGetHeader(HttpResource* res, int status, int result, RCPtr<HttpResponseHeader> header,
                       uint64_t size) override;
  void OnOriginResGetIpAddress(const PAL_IPADDR& address) override;
  void OnOriginResourceResponse(IResource* res, int code) override;
  void AbandonResourceExceptOrigin() override;
  void ResetFileSizeByCompress(uint64_t size) override;
  void OnHttpResSchemaChange(IResource* res, const std::string& url) override;
  virtual void GetSpecialTypeResTransferInfo(uint32_t kind, uint64_t* speed, uint64_t* bytes);

  // --- Tick ---
  void PostAsynDispatch();
  void ResetDispatchTimer(uint32_t ms);
  void StartDispatchTimer() { ResetDispatchTimer(m_nPeriodMs); }
  void StopDispatchTimer();
  void UpdateDispatchInfo() override;
  bool IsNeedDispatch() override;
  void UpdateTimeoutTime();
  // With no pipe, no usable resource and no source that may still arrive,
  // no time-out can help: the task ends now. True when it ended.
  bool EndWithoutSources();
  // The only source the task has or may get, null when there are more.
  IResource* SoleSource();
  // A sole source that completed no block within the bound ends the task
  // with the cause of its last failure. True when it ended.
  bool EndWithoutBlocks(uint32_t now);
  // A failure of the origin that no retry will mend: the origin goes.
  bool IsDefinitiveOriginFailure(IResource* origin, int code, uint32_t failCount) const;
  // A pipe of an HTTP source met another version of the file (`code` the
  // size-change or file-change code): a mirror goes with its data; the
  // origin starts the download over once, and the second time ends the
  // task. False when the usual failure rules apply.
  bool HandleChangedFile(IResource* res, IDataPipe* pipe, int code);
  // Other sources of the same URL take the version `res` named first, so
  // that their range requests ask for that version too.
  void ShareFileVersion(HttpResource* res);
  // No other source is held, and none may still come.
  bool OriginIsLastSource(IResource* origin);
  // Whether every source held beside `res` is a peer never reached in as
  // many attempts as give a peer up.
  bool OnlyUnreachedPeersBeside(IResource* res);
  // Drops `blamed` (null: nobody) for error blocks it shared with others.
  void BlameForSharedErrors(IResource* blamed);
  // Ends the task with `code`, logging one "task ends:" line that names the
  // cause (from `cause`, the failure behind the code, 0 for the code itself)
  // and the origin's host, never its path, query or user information.
  void EndTask(int code, int cause, IResource* res);
  // The host of `res`, or of the task's origin when `res` is null; empty
  // when there is none.
  std::string OriginHostForLog(IResource* res);
  uint64_t CalcTimeoutTime(uint32_t base) const;

  // --- The engine-wide HIPCDN pass ---
  int32_t GetDispatchStrategyType() const override { return m_eStrategyType; }
  uint32_t GetHIPCDNResourceCount() override;
  void GetHIPCDNPipes(std::vector<IDataPipe*>& out) override;
  PipeCountLimitedResources& GetHIPCDNGroup() override {
    return m_dispatchInfo.m_dcdnKindResources;
  }
  void ClosePipe(IDataPipe* pipe) override;
  uint32_t DispatchHIPCDNResource(uint32_t target) override;

  // --- Mode ---
  IConnectDispatcher* GetConnectDispatcher();
  IDispatchStrategy* GetDispatchStrategy();
  void CreateConnectDispatcherAndDispatchStrategy();
  void DestroyConnectDispatcherAndDispatchStrategy();
  SubTaskLevelResStrategy* GetLevelResourceStrategy(uint32_t level);
  void SetOriginStrategy(uint32_t count) {
    m_dispatchInfo.m_nOuterOriginMaxPipeCount = static_cast<int32_t>(count);
  }
  int32_t GetOuterOriginMaxPipeCount() const { return m_dispatchInfo.m_nOuterOriginMaxPipeCount; }
  void SetHubOriginStrategy(uint32_t count) {
    m_dispatchInfo.m_nHubOriginMaxPipeCount = static_cast<int32_t>(count);
  }
  int32_t GetHubOriginMaxPipeCount() const { return m_dispatchInfo.m_nHubOriginMaxPipeCount; }
  uint64_t CheckAndCalcBitrate();

  // --- Resources ---
  int32_t InsertResource(IResource* res);
  void RemoveResource(IResource* res);
  // Deletes the resource: nothing of the dispatcher's may point at it after.
  void RemoveResource(const std::string& resourceId) {
    if (IResource* res = m_pResourceManager->GetResource(resourceId)) {
      m_deliveredRanges.erase(res);
      m_sharedErrorBlame.Forget(res);
    }
    m_pResourceManager->RemoveResource(resourceId);
  }
  void DeletePipe(IDataPipe* pipe);
  IResource* GetOriginRes(bool includeAbandoned) {
    return m_pResourceManager->GetOriginRes(includeAbandoned);
  }
  void GetResource(uint32_t kinds, std::vector<IResource*>& out, uint32_t flags) {
    m_pResourceManager->GetResource(kinds, flags, out);
  }
  void GetResourceExpectOrigin(std::vector<IResource*>& out, bool withAbandoned);
  void HandleResource(uint32_t kinds, const std::function<bool(IResource*)>& visit,
                      uint32_t flags) {
    m_pResourceManager->HandleResource(kinds, flags, visit, nullptr);
  }
  int getTransferInfo(uint32_t kinds, uint64_t* speed, uint64_t* bytes) {
    return m_pResourceManager->GetTransferInfo(kinds, speed, bytes);
  }
  uint32_t GetTotalResCount();

  // --- Figures ---
  void getBonusInfo(uint64_t* speed, uint64_t* bytes);
  void getPcdnInfo(uint64_t* speed, uint64_t* bytes);
  uint64_t GetRecvBytes() const { return m_ullRecvBytes; }
  void DispatchAtPipe(IDataPipe* pipe);

  bool IsStopped() const { return m_bStopped; }
  DOWNLOAD_STRATEGY GetStrategyType() const { return m_eStrategyType; }
  DispatchInfo& GetDispatchInfo() { return m_dispatchInfo; }
  int32_t GetDownloadResInfoEx(DownloadInfo::DOWNLOAD_RES_INFO_EX* info) {
    return FillDownloadResInfoEx(m_pResourceManager, m_dispatchInfo.m_connSuccResCount, info);
  }
  ResourceManager* GetResourceManager() { return m_pResourceManager; }
  // The message id of the queued deferred dispatch (0: none queued).
  uint64_t PendingAsynDispatchId() const {
    return m_pAsynDispatcher != nullptr ? m_asynDispatchMsgId : 0;
  }
  SdAsynEventManager& AsynEventManager() { return m_asynEventManager; }

  // Set by the task from its own external-storage flag when it starts.
  uint8_t m_externalStorage = 0;
  uint32_t m_nOriginNotStableCount = 0;
  // The task's end code once its origin has failed for good (0: it has not).
  int m_nOriginEndCode = 0;
  // The origin's failure behind that code (0 when the code says it all).
  int m_nOriginEndCause = 0;
  // The download started over once because the origin's file changed.
  bool m_bStartedOver = false;
  // The task's origin link could not become a resource: the task ends with
  // `code` once no other source can answer.
  void NoteOriginUnusable(int code) {
    m_nOriginEndCode = code;
    m_nOriginEndCause = 0;
  }
  DispatchTimeouts m_timeouts;
  BlockProgress m_blockProgress;
  // The sole source the block clock runs for (null: none).
  IResource* m_blockSource = nullptr;
  // The block size of the file size it was computed for.
  uint64_t m_blockSizeFor = 0;
  uint64_t m_blockSize = 0;
  SharedErrorBlame m_sharedErrorBlame;
  // What each resource delivered and was not yet found bad, kept also
  // after the resource is dropped: the sources of a block that fails
  // verification are read from here.
  std::map<IResource*, RangeQueue> m_deliveredRanges;
  RangeQueue m_rqDcdnCanDownload;
  DcdnCodeStat m_dcdnFailCodes;
  DcdnCodeStat m_pcdnFailCodes;

 private:
  class AsynDispatcher;

  static void OnTimer(uint64_t id, void* user1, void* user2);
  void RestartTimer(uint32_t ms);
  // Arms a forced dispatch for the moment a pipe held back only by its
  // resource's open interval may open, when that comes before the next tick.
  void ArmOpenChance();
  void CloseAllDataPipe();
  void SetStat(const std::string& key, int64_t value, int add = 0);
  void SetStat(const std::string& key, const std::string& value);
  void SetCrucial(uint32_t index);
  void UpdateNoDataWindow();
  void StatOnPipeOpen(IResource* res, IDataPipe* pipe);
  void StatOnPipeFailed(IResource* res, IDataPipe* pipe, int code);
  void StatRecvData(IResource* res, IDataPipe* pipe, const range& r);
  void StatStrategyRecvData(IResource* res, IDataPipe* pipe, const range& r);
  void ReportInvalidPeer(IDataPipe* pipe);
  void RemoveThroughConnect(IResource* res);

  IDispatcherDataManager* m_pDataManager;
  uint64_t m_taskId;
  uint64_t m_parentId;
  uint32_t m_reportId;
  IP2spDispatcherTask* m_pTask;
  TaskIndexInfo* m_pIndexInfo;
  DispatchInfo m_dispatchInfo;
  SdAsynEventManager m_asynEventManager;
  ResourceManager* m_pResourceManager;
  IDispatchStrategy* m_pStrategy = nullptr;
  IConnectDispatcher* m_pConnectDispatcher = nullptr;
  DOWNLOAD_STRATEGY m_eStrategyType = DS_COMMON;
  std::map<uint32_t, SubTaskLevelResStrategy*> m_levelStrategies;
  uint64_t m_ullTimerId = 0;
  uint32_t m_nPeriodMs = 1000;
  bool m_bShortenedTick = false;
  bool m_bOpenChanceTick = false;  // the armed timer is ArmOpenChance's
  uint64_t m_ullLastDispatchTime = 0;
  uint64_t m_ullLastForceDispatchTime = 0;
  bool m_bStopped = true;
  uint64_t m_ullRecvBytes = 0;
  AsynDispatcher* m_pAsynDispatcher = nullptr;
  uint64_t m_asynDispatchMsgId = 0;
  int64_t m_llMostBufferUsed = 0;
};
