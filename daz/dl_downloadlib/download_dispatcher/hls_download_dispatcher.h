// HLSDownloadDispatcher: the download dispatcher of one HLS sub-task (one
// segment or side file of an HLS stream). A reduced P2SP dispatcher: the
// same dispatch record, resources, time-outs and pipe events, but always
// the origin-only pair, no level strategies, no engine-wide registration and
// fewer statistics. A sub-task of a stream with its own download strategy
// is never failed for silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download_dispatcher/connect_dispatcher.h"
#include "data_pipe/data_pipe_events.h"
#include "download_dispatcher/dispatch_info.h"
#include "download_dispatcher/dispatch_strategy.h"
#include "download_dispatcher/dispatch_timeouts.h"
#include "data_manager/dispatcher_data_manager.h"
#include "download_dispatcher/dispatcher_task.h"
#include "download_dispatcher/download_dispatcher.h"
#include "resource/resource.h"
#include "resource/resource_manager.h"
#include "utility/pal_asyn_event.h"

class TaskIndexInfo;

class HLSDownloadDispatcher : public IResourceEvents,
                              public DownloadDispatcher,
                              public IDataPipeEvents {
 public:
  HLSDownloadDispatcher(IDispatcherDataManager* dataManager, IHLSDispatcherSubTask* subTask,
                        uint64_t taskId, uint64_t parentId, uint32_t reportId, bool noTimeout,
                        TaskIndexInfo* indexInfo);
  ~HLSDownloadDispatcher() override;
  HLSDownloadDispatcher(const HLSDownloadDispatcher&) = delete;
  HLSDownloadDispatcher& operator=(const HLSDownloadDispatcher&) = delete;

  // --- IResourceEvents ---
  void OnHttpGetHeader(HttpResource* res, int status, int result, RCPtr<HttpResponseHeader> header,
                       uint64_t size) override;
  void OnOriginResGetIpAddress(const PAL_IPADDR& address) override {}
  void OnOriginResourceResponse(IResource* res, int code) override {}
  void OnFirstPipeGetResInfo(IResource* res, bool hasSize, uint64_t size,
                             bool sizeFromBody) override;
  void AbandonResourceExceptOrigin() override;
  void ResetFileSizeByCompress(uint64_t size) override;
  void OnHttpResSchemaChange(IResource* res, const std::string& url) override {}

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

  // --- IDataPipeEvents ---
  void OnCreatePipe(IDataPipe* pipe) override {}
  void OnDeletePipe(IDataPipe* pipe) override {}
  void OnOpen(IDataPipe* pipe) override;
  void OnChockWait(IDataPipe* pipe) override;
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

  void StartDispatchTimer(uint32_t periodMs);
  void StopDispatchTimer();
  void CloseAllDataPipe();
  void PostAsynDispatcher();
  // The next check restarts both silence clocks (a resumed sub-task).
  void ResetDispatch() { m_bFirstCheck = true; }
  void DestroyDispatch();
  void SelectConnectAndStrategy();
  IConnectDispatcher* GetConnectDispatcher();
  IDispatchStrategy* GetDispatchStrategy();
  void UpdateDispatchInfo();
  bool IsNeedDispatch();
  void UpdateTimeoutTime();
  uint64_t CalcTimeoutTime(uint32_t base) const;
  void DispatchAtPipe(IDataPipe* pipe);

  int32_t InsertResource(IResource* res);
  void RemoveResource(IResource* res);
  void RemoveResource(const std::string& resourceId) {
    m_pResourceManager->RemoveResource(resourceId);
  }
  void DeletePipe(IDataPipe* pipe);
  void SetOriginStrategy(uint32_t count) {
    m_dispatchInfo.m_nOuterOriginMaxPipeCount = static_cast<int32_t>(count);
  }
  IResource* GetOriginRes(bool includeAbandoned) {
    return m_pResourceManager->GetOriginRes(includeAbandoned);
  }
  uint64_t GetRecvBytes() const { return m_ullRecvBytes; }

  DispatchInfo& GetDispatchInfo() { return m_dispatchInfo; }
  int32_t GetDownloadResInfoEx(DownloadInfo::DOWNLOAD_RES_INFO_EX* info) {
    return FillDownloadResInfoEx(m_pResourceManager, m_dispatchInfo.m_connSuccResCount, info);
  }
  ResourceManager* GetResourceManager() { return m_pResourceManager; }
  bool IsStopped() const { return m_bStopped; }
  SdAsynEventManager& AsynEventManager() { return m_asynEventManager; }

  DispatchTimeouts m_timeouts;

 private:
  class AsynDispatcher;
  class AsynForceDispatcher;

  static void OnTimer(uint64_t id, void* user1, void* user2);
  void CreatePair();
  void SetCrucial(uint32_t index);
  void Post(IAsynEvent* event);

  IDispatcherDataManager* m_pDataManager;
  uint64_t m_taskId;
  uint64_t m_parentId;
  DispatchInfo m_dispatchInfo;
  SdAsynEventManager m_asynEventManager;
  ResourceManager* m_pResourceManager;
  IDispatchStrategy* m_pStrategy = nullptr;
  IConnectDispatcher* m_pConnectDispatcher = nullptr;
  IHLSDispatcherSubTask* m_pSubTask;
  uint64_t m_ullLastForceDispatchTime = 0;
  uint64_t m_ullTimerId = 0;
  uint32_t m_nPeriodMs = 1000;
  uint64_t m_ullLastDispatchTime = 0;
  uint32_t m_reportId;
  TaskIndexInfo* m_pIndexInfo;
  bool m_bNoTimeout;
  bool m_bFirstCheck = true;
  bool m_bStopped = true;
  uint64_t m_ullRecvBytes = 0;
  bool m_bForceDispatchAllowed = true;
  uint64_t m_lastAsynMsgId = 0;
};
