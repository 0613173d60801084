// TaskManager: the engine's list of tasks and the calls the C API makes on
// them.
//
// Task ids come from one engine-wide counter that starts at 1000 (private
// ids, such as a bandwidth evaluator's, take from it too). A creation
// request is routed to a kind (P2SP, VOD, CID or single-peer), built by the
// ITaskFactory, initialised and entered into the list; the listener (the
// engine main thread) hears of every created and every released task. At
// most GetMaxTaskNum tasks exist at a time (9111 beyond).
//
// Start, stop and release act by the task's state: starting is only for an
// idle task (9106 running, 9118 finished, 9105 stopped). A task tells the
// host of its end through NotifyTaskStatus, which calls the host's status
// callback with (id, 0, event, null).
//
// Everything runs on the engine main thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "data_pipe/key_value_collection.h"
#include "vod_play/vod_play_server.h"
#include "task_manager/qj_download_lib.h"
#include "utility/task_count_source.h"
#include "task_manager/heap_return.h"
#include "task_manager/task.h"
#include "task_manager/task_factory.h"

class TaskManager;

class ITaskManagerEvent {
 public:
  virtual void OnCreateTask(TaskManager* manager, Task* task) = 0;
  virtual void OnReleaseTask(TaskManager* manager, Task* task) = 0;
  // Queues `fn` for this thread, behind what is queued already, with the
  // manager that still exists then; false when nothing can be queued (and
  // nothing runs).
  virtual bool PostToManager(std::function<void(TaskManager&)> /*fn*/) { return false; }

 protected:
  ~ITaskManagerEvent() = default;
};

class TaskManager : public ITaskCountSource, public IVodTaskSource {
 public:
  static constexpr uint64_t kFirstTaskId = 1000;
  static constexpr uint32_t kDefaultMaxTaskNum = 256;

  TaskManager(ITaskManagerEvent* listener, ITaskFactory* factory)
      : m_listener(listener), m_factory(factory) {}
  // Releases every task left.
  ~TaskManager() override;
  TaskManager(const TaskManager&) = delete;
  TaskManager& operator=(const TaskManager&) = delete;

  uint64_t GetNewTaskId() { return m_nextTaskId++; }
  bool IsReachedMaxTaskNum() const { return m_tasks.size() >= m_maxTaskNum; }
  void SetMaxTaskNum(uint32_t count) { m_maxTaskNum = count; }
  uint32_t GetMaxTaskNum() const { return m_maxTaskNum; }

  // --- Creation routes (9000 with the id written, or an engine code) ---
  int32_t CreateP2spTask(const TAG_TASK_PARAM* param, uint64_t* taskId);
  int32_t CreateVodTask(const TAG_TASK_PARAM* param, int32_t playerMode, uint64_t* taskId);
  // A single-peer task when the request has no CID, no BCID, a 20-byte GCID
  // and a file size; else a CID task. Either gets the ids directly.
  int32_t CreateCIDTask(const TAG_TASK_PARAM_CID* param, uint64_t* taskId);
  static TaskKind CidRouteKind(const TAG_TASK_PARAM_CID& param);
  // An HLS task in the folder path/name/ (made when missing) whose local
  // playlist is index.m3u8: 9113 for a URL that is not http(s), 9112 for a
  // missing URL or a folder that cannot be made.
  int32_t CreateHLSTask(const TAG_TASK_PARAM_HLS* param, uint64_t* taskId);

  // --- Fuzzy downloads (a file or an HLS stream, decided by the URL and
  // switched when the guess proves wrong; see FuzzyTask) ---
  // 9113 for a URL of no supported kind, 9112 for a missing URL, an HLS URL
  // without a plain file name, or a file name that is not plain.
  int32_t CreateFuzzyTask(const TAG_TASK_PARAM* param, uint64_t* taskId);
  // The HTTP proxy and the domain-to-address text of a fuzzy task (9104
  // for another task or an unknown id).
  int32_t SetHttpProxyInfo(uint64_t id, uint16_t type, const std::string& host,
                           const std::string& user, const std::string& password);
  int32_t ChangeDomainToIP(uint64_t id, const std::string& text);

  // --- Play requests ---
  // Creates and starts the DOP task of a play URL in a fresh scratch
  // directory below the record's file path, and writes its play URL (at
  // most urlBufferLength bytes with the closing NUL). 9112 for a missing id
  // pointer or file path, create mode 2 or no play URL; 9301 when the URL
  // does not fit. Create mode 1 continues the DOP task already playing the
  // same URL and sub-task index, when there is one.
  int32_t PlayDopTask(const TAG_TASK_PARAM* param, const std::string& traceId, uint64_t* taskId,
                      char* urlBuffer, uint32_t urlBufferLength);
  // Creates and starts the player's VOD task (player mode 2) for the link
  // in a play URL's "u", storing the media in the record's file path under
  // the name "g" carries when that is 40 hex digits (else the record's or
  // the link's file name), and writes the play URL as PlayDopTask does.
  // The task waits for a new origin when its link stops answering. Create
  // mode 1 continues the play task already storing that link in that file,
  // or the data and configuration a former run left there. 9112 as for
  // PlayDopTask.
  int32_t PlayVodTask(const TAG_TASK_PARAM* param, const std::string& traceId, uint64_t* taskId,
                      char* urlBuffer, uint32_t urlBufferLength);
  // The value of a play URL's query parameter "g" (empty without one).
  static std::string PlayUrlGcid(const std::string& playUrl);

  // --- Adaptive downloads (the host sees batches; see AdaptiveWrapper) ---
  // A batch of sub-files for the task of the request's configuration file
  // (a new task for a new file); writes the batch id. 9112 without
  // sub-files, 9113 for a sub-file URL that is not http(s).
  int32_t CreateAdaptiveTask(const TAG_TASK_PARAM_ADAPTIVE* param, uint64_t* batchId);
  // The statuses of `count` sub-files of a batch from position `start`.
  int32_t GetSubTaskStatus(uint64_t batchId, int32_t* out, uint32_t start, uint32_t count);
  // The records of the sub-files at the given batch positions.
  int32_t GetSubTaskInfo(uint64_t batchId, const uint64_t* positions, uint32_t count,
                         TAG_QJ_TASK_INFO_EX** out);
  // The adaptive task a batch id belongs to, or null.
  Task* AdaptiveTaskOfBatch(uint64_t batchId) const;

  // --- Per-id operations (9104 for an unknown id) ---
  int32_t StartTask(uint64_t id);
  int32_t StopTask(uint64_t id, uint32_t reason);
  static bool NeedsStop(const Task& task);
  int32_t ReleaseTask(uint64_t id);
  int32_t GetTaskInfo(uint64_t id, TAG_QJ_TASK_INFO_EX* info);
  int32_t GetTaskInfoEx(uint64_t id, TAG_QJ_TASK_INFO_EEX* info);
  int32_t GetUrlQuickInfo(uint64_t id, TAG_URL_QUICK_INFO* info);
  // Only before the task starts.
  int32_t SetTaskAllowUseResource(uint64_t id, int32_t mask);
  int32_t SetFileName(uint64_t id, const char* fullPath, uint32_t length);
  int32_t SetTaskSpeedLimit(uint64_t id, long long limit);
  // The engine's download pipe limit; a negative value means none (-1).
  void SetMaxDownloadPipe(int32_t limit);
  int32_t AddServerResource(uint64_t id, int32_t fileIndex, const std::string& url,
                            const std::string& refUrl, const std::string& cookie, uint32_t appType,
                            int32_t strategy, int32_t comeFrom);
  // The IDC speed threshold (KiB/s, -1 none) of a CDN task: 9000, 9112
  // below -1, 9104 for an unknown id or a task of another kind.
  int32_t SetCandidateResSpeed(uint64_t id, int32_t speed);
  // The number of segments an HLS task fetches at once: 9104 for no such
  // task, 9121 for a task of another kind, 9112 below 1.
  int32_t SetSubTaskConcurrency(uint64_t id, int32_t concurrency);
  // The TLS peer check of a P2SP task's HTTPS origin, with the host's
  // context: 9104 for no such task, 9121 for another kind.
  int32_t SetTaskOriginResNeedVerifyPeer(uint64_t id, void* context);
  // Types 1 and 14 (P2SP kinds) and 16 (HLS) take headers; others 9104.
  int32_t SetHttpHeaderProperty(uint64_t id, KeyValue<std::string, std::string>& pair);

  // --- Lookups and counts ---
  Task* GetTaskById(uint64_t id) const override;
  Task* GetTaskByGcid(const std::string& gcid) const;
  uint32_t GetTaskCount() const { return static_cast<uint32_t>(m_tasks.size()); }
  uint32_t GetDownloadTaskCount() const;
  uint32_t GetVodFetchTaskCount() const;
  uint32_t GetTotalTaskCount() override;
  // The task whose file has that full path, or null.
  Task* GetTaskFromFileName(const std::string& name) override;
  Task* GetTaskFetchingFile(const std::string& name) override;

  // --- The local play server ---
  // The play URL of a file (full path): 9000, 9112 for a path the server
  // gives no URL for (empty, no folder, server not running).
  int32_t GetLocalUrl(const std::string& path, std::string& url);
  // The play URL of a task's file: 9104 for an unknown task, 9112 while the
  // task's file name is not known.
  int32_t GetLocalUrlById(uint64_t id, std::string& url);
  // Runs `fn` on the running play server for a known task (9104 unknown,
  // 9102 without a server).
  int32_t SynPlay(uint64_t id, const std::function<int32_t(VodPlayServer&)>& fn);

  // --- The host's status callback ---
  // Initialises and lists a built task under `id`; 9000 or its InitManager
  // code (the task is then deleted). Task kinds built outside the factory
  // (the framework library's) come in this way.
  int32_t AdoptTask(uint64_t id, Task* task, const std::string& url, uint64_t* taskId);

  void SetTaskStatusCallback(QJ_TASK_STATUS_CALLBACK callback) { m_statusCallback = callback; }
  void SetTaskStatusInfoCallback(QJ_TASK_STATUS_INFO_CALLBACK callback) {
    m_statusInfoCallback = callback;
  }
  // A task's end: event 1 success, 3 failure. With the callback that reads
  // the task's information, the notice goes out once the turn is over
  // (queued to the listener's thread where it can be; else at once).
  void NotifyTaskStatus(uint64_t id, int32_t subIndex, int32_t event);

 private:
  // Builds, prepares (before InitManager), initialises and lists a task.
  int32_t CreateTask(TaskKind kind, const TaskCreateParam& param, uint64_t* taskId,
                     const std::function<void(Task*)>& prepare);
  void DestroyTask(Task* task);
  Task* GetDopSubTaskFromFileName(const std::string& name) const;
  int32_t StartBatch(uint64_t batchId);
  int32_t StopBatch(uint64_t batchId);
  int32_t ReleaseBatch(uint64_t batchId);
  int32_t GetBatchInfo(uint64_t batchId, TAG_QJ_TASK_INFO_EX* info);
  // An adaptive task about to go leaves the wrapper with all its batches.
  void ForgetAdaptiveBatches(Task* task);
  // The status notice as it goes to the host now.
  void CallStatusCallback(uint64_t id, int32_t subIndex, int32_t event);

  ITaskManagerEvent* m_listener;
  ITaskFactory* m_factory;
  uint64_t m_nextTaskId = kFirstTaskId;
  uint32_t m_maxTaskNum = kDefaultMaxTaskNum;
  std::map<uint64_t, Task*> m_tasks;
  // When the free heap goes back to the system after releases.
  HeapReturn m_heapReturn;
  QJ_TASK_STATUS_CALLBACK m_statusCallback = nullptr;
  QJ_TASK_STATUS_INFO_CALLBACK m_statusInfoCallback = nullptr;
};
