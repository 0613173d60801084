// SmallFileTask: a list of files (each with its own URL, name and folder)
// downloaded as one engine task (type 20).
//
// A pool of HLS sub-tasks (type 19, origin only) works through the list, at
// most the concurrency limit at a time. Each file keeps a status the host
// reads (0 waiting, 1 downloading, 2 success, 3 failed); a file whose
// sub-task fails is tried again until the retry limit, then marked failed,
// and the task ends with 170017 once nothing runs. The task's progress is
// kept in ".sf.cfg" in its folder (SmallFileTaskConfig), so that the task
// created again in continue mode skips the files already whole on disk.
//
// Progress is saved when the completed bytes cross a 100 MiB step, at stop,
// and within one speed tick of any file's completion, so that a process
// killed mid-way loses at most the files of the last half second.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Corvekit/framework/small_file_task_config.h"
#include "data_pipe/key_value_collection.h"
#include "query/hub_protocol.h"
#include "query/index_query_protocols.h"
#include "task_manager/file_list_task.h"
#include "task_manager/hls_sub_task.h"
#include "utility/speed_calculator.h"
#include "utility/qj_errno.h"

namespace corvekit {

class SmallFileTask : public FileListTask,
                      public HLSSubTaskEvents,
                      public SmallFileConfigEvents,
                      public IQueryHubEvent {
 public:
  static constexpr int32_t kSubTaskType = 19;
  static constexpr int32_t kStatTaskType = 21;
  static constexpr int32_t kFolderError = QJ_ERR_TASK_FOLDER_FAILED;
  static constexpr uint32_t kSpeedTimerMs = 500;

  // One file of the list; the folder ends with '/'.
  struct ParamTask {
    std::string url, fileName, filePath;
    std::string FullPath() const { return filePath + fileName; }
  };

  SmallFileTask(uint64_t taskId, uint32_t maxConcurrency);
  ~SmallFileTask() override;

  // "https://" S ".com/" L "/" N over the file URLs: byte sum, length sum,
  // count (each as unsigned 32-bit).
  static std::string CreateUrlFromFileList(const std::vector<ParamTask>& list);
  // A name that stays in its folder when joined to it: not empty, not "."
  // or "..", and without '/' or NUL.
  static bool IsPlainFileName(const std::string& name);

  // --- Set by the task manager before the start ---
  void SetFileList(std::vector<ParamTask> list);
  void SetRequest(const std::string& user, const std::string& password, const std::string& cookie,
                  const std::string& refUrl) {
    m_user = user;
    m_password = password;
    m_cookie = cookie;
    m_refUrl = refUrl;
  }
  void SetUserAgent(const std::string& userAgent) { m_userAgent = userAgent; }
  const std::string& GetTaskUrl() const { return m_taskUrl; }
  const std::string& GetRefUrl() const { return m_refUrl; }
  const std::string& GetUser() const { return m_user; }

  void SetConcurrency(uint32_t n);
  uint32_t GetConcurrencyLimit() const { return m_limit; }
  // Copies one state per file, as many as `count` and the list allow;
  // 9000 only when `count` is the file count, else 9112.
  int32_t GetSubFileStatus(int32_t* out, uint32_t count) const;
  size_t GetFileCount() const { return m_files.size(); }
  void SetTaskFinish(int32_t code);
  int32_t RequeryIndex();

  // Running sub-tasks (for the premium-information sum).
  const std::set<HLSSubTask*>& GetRunningSubTasks() const { return m_running; }

  // --- Task ---
  int32_t InitManager() override;
  int32_t StartTask() override;
  int32_t StopTask(uint32_t reason) override;
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) override;
  int32_t GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) override;
  void SetTaskToken(const std::string& token) override {
    m_token = token;
    m_tokenState = 0;
  }

  // --- HLSSubTaskEvents ---
  void NotifyFinish(HLSSubTask* sub, int32_t error) override;
  void NotifyOriginFirstResponse(HLSSubTask*, uint64_t) override {}

  // --- SmallFileConfigEvents ---
  void GetTaskConfigInfo(ConfigInfo& info) override;
  void SetTaskConfigInfo(const ConfigInfo& info) override;

  // --- IQueryHubEvent ---
  void OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) override;
  void OnQueryFailed(IHubProtocol* protocol, int code) override;

  // The speed tick (the timer's work).
  void UpdateSpeed();

 private:
  void StartSubTask(uint32_t n);
  int32_t RealStartSubTask(HLSSubTask* sub);
  bool ExistSubTask(const std::string& url) const;
  bool IsSubTaskExist(HLSSubTask* sub) const { return m_allSubTasks.count(sub) != 0; }
  void GetSubTaskRecvByte(HLSSubTask* sub);
  void RetireSubTask(HLSSubTask* sub);
  void FinishWhenIdle(const char* doneLog);
  void SaveProgress();
  void InitTaskStatData();
  void StartSpeedCalTimer();
  void StopSpeedCalTimer();
  static void OnSpeedTimer(uint64_t timerId, void* self, void*);

  std::vector<ParamTask> m_files;
  uint32_t m_configuredConcurrency = 0;
  uint32_t m_limit = 0;
  uint32_t m_runningCount = 0;
  uint32_t m_cursor = 0;
  uint32_t m_savedBucket = 0;
  int32_t m_lastError = -1;
  std::set<HLSSubTask*> m_allSubTasks;
  std::set<HLSSubTask*> m_running;
  std::deque<HLSSubTask*> m_idle;
  std::map<HLSSubTask*, uint32_t> m_subIndex;
  std::unordered_map<std::string, uint32_t> m_failed;
  std::unordered_map<std::string, SubInfo*> m_completed;
  uint64_t m_completedDataSize = 0;
  uint64_t m_completedFileSize = 0;
  uint64_t m_completedRangeBytes = 0;
  SmallFileTaskConfig m_config;
  SpeedCalculator m_ownSpeed{40, 100};
  uint64_t m_lastCountedBytes = 0;
  uint64_t m_speedTimer = 0;
  bool m_querySucceeded = false;
  bool m_configDirty = false;
  uint32_t m_tokenState = 0;
  std::unique_ptr<ProtocolQueryResInfo> m_hubQuery;
  std::vector<int32_t> m_statuses;
  std::map<HLSSubTask*, uint64_t> m_startTimes;
};

}  // namespace corvekit
