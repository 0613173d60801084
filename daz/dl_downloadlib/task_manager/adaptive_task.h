// AdaptiveTask: a set of files (sub-files) the host hands over in batches,
// each sub-file downloaded by its own AdaptiveSubTask, at most a bounded
// number at a time.
//
// Every sub-file starts from its origin URL only; measuring its own total
// speed, the task switches the largest running sub-files one at a time to
// full P2SP mode while that raises the speed. Failed sub-files are retried
// (on alternative domains when their first attempt found no index), every
// sub-file keeps a record the host reads, and a configuration file records
// the completed sub-files so that a task continued later skips them.
//
// The host sees the task only through batches (the adaptive wrapper): each
// request naming the same configuration file adds a batch; the active
// batches are served in turn. Task type 20.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data_pipe/key_value_collection.h"
#include "query/hub_protocol.h"
#include "query/index_query_protocols.h"
#include "task_manager/adaptive_batch_info.h"
#include "task_manager/adaptive_p2sp_update.h"
#include "task_manager/adaptive_sub_task.h"
#include "task_manager/adaptive_task_config.h"
#include "task_manager/file_list_task.h"

// One sub-file of a request; the folder always ends with '/'.
struct ParamTask {
  std::string url, fileName, filePath, hash;
  std::string FullPath() const { return filePath + fileName; }
};

class AdaptiveTask : public FileListTask,
                     public AdaptiveSubTaskEvents,
                     public AdaptiveConfigEvents,
                     public IQueryHubEvent {
 public:
  static constexpr uint32_t kSaveTimerMs = 10000;
  static constexpr uint32_t kP2spTimerMs = 500;
  static constexpr uint32_t kSubInfoTimerMs = 500;

  AdaptiveTask(uint64_t taskId, uint32_t concurrency);
  ~AdaptiveTask() override;

  // "https://" S ".com/" L "/" N: the byte sum, the length sum and the
  // count of the sub-file URLs; stands for the whole set.
  static std::string CreateUrlFromFileList(const std::vector<ParamTask*>& list);

  // --- Set by the task manager ---
  void SetRequest(const std::string& user, const std::string& password, const std::string& cookie,
                  const std::string& refUrl, const std::string& userAgent) {
    m_user = user;
    m_password = password;
    m_cookie = cookie;
    m_refUrl = refUrl;
    m_userAgent = userAgent;
  }
  void SetDomains(const std::vector<std::string>& domains) { m_domains = domains; }
  // Appends sub-files (taking them over) and a zeroed record for each.
  void AddTaskList(const std::vector<ParamTask*>& list);
  const std::vector<ParamTask*>& GetSubFileList() const { return m_subFiles; }
  void SetBatchMap(AdaptiveBatchMap* map) { m_batchMap = map; }

  void SetConcurrency(uint32_t n);
  uint32_t GetConcurrency() const { return m_concurrency; }
  int32_t StartBatch(uint64_t batchId);
  int32_t StopBatch(uint64_t batchId);
  int32_t StartSubTask();
  int32_t StartSubTask(uint32_t count);
  int32_t StartTaskAfterTashFinish();
  TAG_QJ_TASK_INFO_EX* GetSubTaskInfo(uint32_t index);
  int32_t GetSubTaskStatus(uint32_t index, int32_t& status);
  int32_t GetSubTaskStatus(int32_t* out, uint32_t index, uint32_t count);
  void SetTaskFinish(int32_t error);

  // --- Task ---
  int32_t InitManager() override;
  int32_t StartTask() override;
  int32_t StopTask(uint32_t reason) override;
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) override;
  int32_t GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) override;
  void SetTaskToken(const std::string& token) override { m_token = token; }
  int32_t SwitchOriginToAllResDownload() { return kOk; }
  void SetDownloadTaskOrigin(const std::string&) {}
  // Asks the hub about the whole set (by the task URL); the query is made
  // on first use through the protocol factory (none: nothing is sent).
  int32_t RequeryIndex();
  bool IsQueried() const { return m_queried; }

  // --- IQueryHubEvent ---
  // An answer re-applies the concurrency, so that a changed
  // "uint32_hls_concurrency" setting takes effect.
  void OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) override;
  void OnQueryFailed(IHubProtocol* protocol, int code) override;

  // --- AdaptiveSubTaskEvents / AdaptiveConfigEvents ---
  void NotifyFinish(AdaptiveSubTask* sub, int error) override;
  void GetTaskConfigInfo(ConfigInfo& info) override;
  void SetTaskConfigInfo(const ConfigInfo& info) override;
  bool NeedRemoveExistFile(const std::string&, const std::string&) override { return false; }

  // --- Periodic work (the timers'; tests call them directly) ---
  void UpdateExpectedP2sp();
  void UpdateSubInfo();
  void SaveConfigOnTimer();

  // --- What tests and statistics read ---
  uint32_t GetStartedCount() const { return m_startedCount; }
  uint32_t GetPeakStartedCount() const { return m_peakStartedCount; }
  uint32_t GetExpectedP2spCount() const { return m_p2spUpdate.ExpectedCount(); }
  size_t GetFailureCount() const { return m_failures.size(); }
  size_t GetActiveBatchCount() const { return m_activeBatches.size(); }
  const std::unordered_set<AdaptiveSubTask*>& GetRunningSubTasks() const { return m_running; }
  // Sub-file URLs of sub-tasks that moved to an alternative domain.
  const std::unordered_set<std::string>& GetChangedUrls() const { return m_changedUrls; }
  // Retries made so far for the sub-file at that full path (0 without a
  // failure).
  uint32_t GetRetryCount(const std::string& fullPath) const {
    auto it = m_failures.find(fullPath);
    return it != m_failures.end() ? it->second.retries : 0;
  }

 private:
  struct FailInfo {
    bool hadIndexInfo = false;
    uint32_t retries = 0;
  };
  struct Pick {
    AdaptiveBatchInfo* batch = nullptr;
    uint32_t position = 0;
    uint32_t index = 0;
  };

  bool PickNext(Pick& pick);
  int32_t RealStartSubTask();
  AdaptiveSubTask* ExistSubTask(const ParamTask& param) const;
  AdaptiveBatchInfo* FindBatch(uint64_t batchId) const;
  void EndSubTask(AdaptiveSubTask* sub, TAG_QJ_TASK_INFO_EX& record, int error);
  void FinishIfIdle(const char* doneLog);
  void SaveConfig(bool force);
  void InitTaskStatData();
  void StopStat(uint32_t reason);
  void SubTaskStat(AdaptiveSubTask* sub, const TAG_QJ_TASK_INFO_EX& record, int error);
  void StartTimers();
  void StopTimers();
  static void OnTimer(uint64_t timerId, void* self, void* which);

  std::vector<ParamTask*> m_subFiles;
  std::vector<std::string> m_domains;
  uint32_t m_requestedConcurrency = 0;
  uint32_t m_concurrency = 0;
  uint32_t m_startedCount = 0;
  uint32_t m_peakStartedCount = 0;
  uint32_t m_saveBucket = 0;
  uint64_t m_lastSaveTime = 0;
  uint32_t m_lastError = ~0u;
  std::unordered_set<AdaptiveSubTask*> m_running;
  std::unordered_map<std::string, FailInfo> m_failures;
  std::unordered_map<std::string, SubInfo*> m_subInfos;
  std::unordered_set<std::string> m_changedUrls;
  uint64_t m_downloadedFileSize = 0;
  uint64_t m_downloadedDataSize = 0;
  uint64_t m_receivedLength = 0;
  AdaptiveTaskConfig m_config;
  // The expected-P2SP rule and its measuring windows.
  AdaptiveP2spUpdate m_p2spUpdate{10000};
  uint64_t m_startTime = 0;  // wall clock, ms
  uint64_t m_saveTimer = 0, m_p2spTimer = 0, m_subInfoTimer = 0;
  std::unique_ptr<ProtocolQueryResInfo> m_resInfoQuery;
  bool m_queried = false;
  std::vector<TAG_QJ_TASK_INFO_EX> m_records;
  std::map<AdaptiveSubTask*, uint64_t> m_subStartTimes;
  int32_t m_batchCursor = -1;
  std::vector<uint64_t> m_activeBatches;
  std::unordered_map<uint32_t, std::vector<uint32_t>> m_duplicates;
  AdaptiveBatchMap* m_batchMap = nullptr;
};
