// HLSTask: an HLS address downloaded into a local copy that plays from disk.
//
// The playlist side (HLSTaskPlaylists) fetches and rewrites the playlists
// and builds the list of files of every chosen media playlist; this class
// fetches those files (keys, maps, segments) with a pool of reusable
// segment sub-tasks, keeps the totals and the retry books of failed files,
// enforces the size and duration limits, keeps the resume file "hls.cfg"
// and presents the whole as one engine task.
//
// A file under its final name on disk is whole (the sub-task renames it only
// once complete), so a continued task skips such files; the totals come back
// from "hls.cfg". Finished without limits, the task removes "hls.cfg".
//
// Sub-task ends and the task's end notice are posted and handled later on
// the engine main thread, never inside the call that caused them.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "resource/data_manager_write_data.h"
#include "query/index_query_protocols.h"
#include "task_manager/hls_sub_task.h"
#include "hls_task/hls_task_cfg.h"
#include "hls_task/hls_task_playlists.h"
#include "task_manager/task.h"
#include "utility/pal_asyn_event.h"
#include "utility/qj_errno.h"

class HLSTask;

// Told of the task's end when it runs for another engine task.
class HLSTaskEvents {
 public:
  virtual ~HLSTaskEvents() = default;
  virtual void NotifyHLSQuerySuccess(HLSTask* task) = 0;
  virtual void NotifyHLSTaskFinish(HLSTask* task, int32_t code) = 0;
};

// The task's files could not all be fetched.
constexpr int32_t HLS_ERR_NOT_ALL_FINISHED = QJ_ERR_NOT_ALL_FINISHED;

class HLSTask : public Task,
                public HLSTaskPlaylists,
                public HLSConfigEvents,
                public HLSSubTaskEvents,
                public IDataManagerWriteData,
                public IQueryHubEvent {
 public:
  // `taskDirectory` ends with "/"; `selected` is a quality level (0-3) or a
  // bandwidth.
  HLSTask(uint64_t taskId, const std::string& url, const std::string& taskDirectory,
          uint64_t selected, uint32_t concurrency);
  ~HLSTask() override;

  // True for http:// and https:// URLs.
  static bool IsUriSchemaSupport(const std::string& url);

  void SetRequest(const HLSRequestInfo& request);
  // The HTTP proxy of the task's requests from the next fetch on: every
  // playlist and file fetch started afterwards goes through it, pooled
  // sub-tasks' next starts included.
  void SetHttpProxy(const HLSProxyInfo& proxy);
  const HLSProxyInfo& GetHttpProxy() const { return m_proxy; }
  // 0 keeps "no limit".
  void SetBufferLimits(uint64_t maxSize, uint64_t maxDurationSeconds);
  void SetTaskEvents(HLSTaskEvents* events) { m_taskEvents = events; }
  // The segment concurrency (at least 1); a raise while the task runs
  // starts the extra sub-tasks at once.
  void SetConcurrency(uint32_t concurrency);
  uint32_t GetConcurrency() const { return m_concurrency; }
  const std::string& GetTaskDirectory() const { return m_taskDir; }
  // Set for a task the play route made (its local copy is played while it
  // downloads); false for one made by a download call.
  void SetPlayTask(bool on) { m_playTask = on; }
  bool IsPlayTask() const { return m_playTask; }

  // --- Task ---
  int32_t InitManager() override;
  int32_t UnInitManager() override;
  int32_t StartTask() override;
  int32_t StopTask(uint32_t reason) override;
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) override;
  int32_t GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) override;
  int32_t SetFileNameLater(const char* fullPath, uint32_t length) override { return 9000; }
  int32_t SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) override;
  uint32_t GetWorkingTaskCount() const override { return GetOnWorkTaskCount(); }
  Json::Value GetTaskDownloadInfo(int32_t fileIndex) override;
  int32_t RemoveTaskCfg() override;
  bool WillFetchPlayFile(const std::string& path) const override;

  // --- Sub-task completion ---
  void NotifyFinish(HLSSubTask* subTask, int32_t code) override;
  void NotifyOriginFirstResponse(HLSSubTask* subTask, uint64_t fileSize) override;
  void SetTaskFinish(int32_t code) override;
  void AsynNotifyTaskFinish(int32_t code);
  void NotifyFileOperationFailed(int32_t code) { SetTaskFinish(code); }
  void NotifyDataFetchFailed(int32_t code) { SetTaskFinish(code); }
  void RemoveWorkSubTask(HLSSubTask* subTask);
  bool IsSubTaskExist(HLSSubTask* subTask) const { return m_subTaskPool.count(subTask) != 0; }
  // The running sub-tasks, grouped by playlist, in queue order.
  const std::map<std::string, std::deque<HLSSubTask*>>& GetWorkingSubTasks() const {
    return m_workingSubTasks;
  }
  bool ExistSubTask(const std::string& url, const std::string& range) const;
  uint32_t GetOnWorkTaskCount() const;
  void StartSubTask(uint32_t count) override;
  int32_t RealStartSubTask(HLSSubTask* subTask, bool flag);

  // --- Playlist data of the task's own fetches ---
  void OutputDataAndReleaseBuffer(IResource* resource, char** buffer, uint64_t position,
                                  uint32_t length) override;

  // --- HLSConfigEvents ---
  void GetTaskSummaryInfo(uint64_t& bandwidth, uint64_t& selectedFileCount,
                          uint64_t& downloadedFileCount, uint64_t& downloadedDataSize,
                          uint64_t& downloadedFileSize, double& duration) override;
  void SetTaskSummaryInfo(uint64_t bandwidth, uint64_t selectedFileCount,
                          uint64_t downloadedFileCount, uint64_t downloadedDataSize,
                          uint64_t downloadedFileSize, double duration) override;

  // --- Request headers ---
  std::string HttpHeaderToString() const;
  void ResetHeaderInfo();

  // --- Index query ---
  // Sends the index query for the task URL (state 1), or notes that it
  // cannot be sent (state 3: no index hub configured).
  void DoQueryAllByUrl();
  // The maker of the index query (the engine's by default; tests give
  // their own). Set before the task starts.
  void SetProtocolFactory(IIndexQueryProtocolFactory* factory) { m_queryFactory = factory; }
  // The answer: state 2, the GCID as hex text, the statistics; an answer
  // that restricts every resource ends the task; otherwise the listener
  // hears of it later.
  void OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) override;
  void OnQueryFailed(IHubProtocol* protocol, int code) override;
  // Posts the query notice alone.
  void AsynNotifyQuerySuccess();
  bool HasGcid() const { return !m_gcid.empty(); }
  // The stream's GCID as the hub gave it.
  void SetGcid(const std::string& gcid) { m_gcid = gcid; }
  // Playlists still to fetch (-1 before the start).
  int32_t GetRemainingPlaylistCount() const { return m_remainingPlaylists; }
  uint64_t GetStartTime() const { return m_startTime; }
  // When playlist data last arrived, 0 before any.
  uint64_t GetLastDataTime() const { return m_lastDataTime; }
  // Host (with port) that requests go to in place of the URL's own.
  void SetDomainToIp(const std::string& host) { m_replaceHost = host; }
  bool IsResQuerying() const { return m_queryState == 1; }
  uint64_t GetQueryStartTime() const { return m_queryStartTime; }
  int32_t GetQueryState() const { return m_queryState; }
  bool IsRestrictAllResource(uint32_t flags) const;
  static int32_t TransformErrorCode(uint32_t reason);
  void UpdateSpeed();
  void RefreshMaxGlobalSpeed();
  uint64_t GetTaskMaxGlobalResSpeed(uint32_t source) const;
  uint64_t GetFileHandlerAvgSpeed() const;

 protected:
  int32_t BuildFileHandler(const std::string& url, const std::string& dir, const std::string& name,
                           bool useBak, HLSFileHandler*& handler) override;
  void AddStat(const std::string& key, int64_t value) override;
  uint64_t ListedDurationLimit() const override { return m_maxBufferDuration; }
  // A new pool sub-task (tests give their own).
  virtual HLSSubTask* NewSubTask();
  uint64_t NewSubTaskId();
  // A sub-task's requests carry the task's request properties and headers.
  void PassRequest(HLSSubTask* sub) const;
  // Picks the next file for a start: 0 found, 1 none left.
  int32_t SelectNextFile(std::list<std::pair<std::string, uint32_t>>& list, int16_t& cursor,
                         bool useWorkCounter);
  int32_t SelectNextUnselectedPlaylist();
  void StatText(const std::string& key, const std::string& value);
  // Position of the sub-task's file in its playlist's list (failure rewind).
  uint32_t FilePosition(HLSSubTask* subTask, uint32_t sideFiles) const;
  void DestroySubTask(HLSSubTask* subTask);
  // The downloaded size or duration has reached its limit (logged).
  bool HasReachedLimit() const;
  void EndWhenLimitReached();
  void StopTimers();
  static void OnTimer(uint64_t timerId, void* user, void* which);
  // The fetch of a playlist-like file through a sub-task whose bytes come
  // to OutputDataAndReleaseBuffer.
  void FetchPlaylist(HLSFileHandler* handler);
  // HLSFileHandlerEvents: the file opened later; its text is fetched now.
  void NotifyFileOpened(HLSFileHandler* handler) override;
  void OnPlaylistFetchEnd(HLSSubTask* fetch, int32_t code);

  // The file a start chose.
  struct Choice {
    std::string url, dir, range, name, path, playlist;
    double duration = 0;
    uint32_t position = 0;
  };
  Choice m_choice;

  uint32_t m_subTaskRetryTime = 16;
  uint32_t m_runningSubTaskCount = 0;
  int16_t m_workCursor = 0;
  int16_t m_selectCursor = 0;
  std::map<std::string, std::deque<HLSSubTask*>> m_workingSubTasks;
  std::set<std::string> m_finishedFiles;
  std::map<std::string, uint32_t> m_failedFiles;
  uint64_t m_downloadedFileCount = 0;
  uint64_t m_downloadedFileSize = 0;
  uint64_t m_downloadedDataSize = 0;
  uint64_t m_checkedSize = 0;
  double m_downloadedDuration = 0;
  uint64_t m_originRecvBytes = 0, m_p2sRecvBytes = 0, m_p2pRecvBytes = 0;
  uint64_t m_finishedRecvBytes = 0;
  uint64_t m_estimatedTotalSize = 0;
  uint64_t m_resumedDataSize = 0;
  std::set<HLSSubTask*> m_subTaskPool;
  std::deque<HLSSubTask*> m_idleSubTasks;
  bool m_playTask = false;
  uint64_t m_maxBufferSize = ~0ull;
  uint64_t m_maxBufferDuration = ~0ull;
  bool m_limitReached = false;
  int32_t m_resultCode = 0;
  HLSTaskConfig m_config;
  HLSTaskEvents* m_taskEvents = nullptr;
  SdAsynEventManager m_asynEventManager;

  std::string m_cookie, m_refUrl, m_userAgent, m_user, m_password;
  std::vector<std::pair<std::string, std::string>> m_requestHeaders;
  HLSProxyInfo m_proxy;
  uint64_t m_lastOriginBytes = 0;
  uint64_t m_speedTimerId = 0, m_refreshTimerId = 0;
  uint64_t m_maxGlobalSpeed = 0;
  std::map<uint32_t, uint64_t> m_maxGlobalResSpeed;
  int32_t m_queryState = 0;
  uint64_t m_queryStartTime = 0;
  std::string m_gcid;
  IIndexQueryProtocolFactory* m_queryFactory = nullptr;
  std::unique_ptr<ProtocolQueryResInfo> m_resInfoQuery;
  // Made on the first GetTaskDownloadInfo and kept.
  std::unique_ptr<DownloadInfo::TaskDownloadInfo> m_downloadInfo;
  bool m_stopping = false;

  // Playlist fetches under way, by handler.
  std::map<HLSFileHandler*, std::unique_ptr<HLSSubTask>> m_playlistFetches;
  std::vector<std::unique_ptr<HLSSubTask>> m_endedFetches;
};
