// Task: what the task manager sees of an engine task.
//
// Every engine task kind (P2SP, VOD, CID, single-peer, HLS, ...) derives from
// Task and is reached by the task manager only through these operations. The
// manager owns its tasks: it creates them through an ITaskFactory, calls
// InitManager once, and deletes them after UnInitManager on release.
//
// Everything runs on the engine main thread "eng_main".
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include <map>
#include <set>

#include "data_pipe/key_value_collection.h"
#include "utility/data_memory_manager.h"
#include "task_manager/qj_download_lib.h"
#include "utility/speed_controller_injector.h"
#include "data_manager/task_url_quick_info.h"
#include "utility/speed_calculator.h"
#include "task_stat/upload_pipe_stat_source.h"
#include "utility/qj_errno.h"
#include "upload/upload_task.h"
#include "vod_play/vod_task_interface.h"

class DownloadFile;
class IDataConsumer;
class MainTaskLevelResStrategy;
class SubTaskLevelResStrategy;
class TaskManager;
namespace DownloadInfo {
struct DOWNLOAD_RES_INFO_EX;
}

class Task : public IDataMemoryManager, public IUploadTask, public IVodTask {
 public:
  // The report id comes from the type: "P2spTaskStat" for 1 and 14,
  // "CidTaskStat" for 2 and 82, "ATTaskStat" for 20; 0 for the others.
  Task(uint64_t taskId, int32_t taskType);
  ~Task() override;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  uint64_t GetTaskId() const override { return m_taskId; }
  // QJ_TASK_TYPE: 1 P2SP (and CDN), 2 CID, 14 VOD, 16 HLS, 82 single-peer.
  int32_t GetTaskType() const override { return m_taskType; }

  // _QJ_TASK_STATUS: 0 idle, 1 running, 2 success, 3 failed, 4 stopped.
  int32_t GetTaskStatus() const override { return m_status; }
  virtual int32_t InitManager() = 0;
  virtual int32_t UnInitManager() = 0;
  virtual int32_t StartTask() = 0;
  virtual int32_t StopTask(uint32_t reason) = 0;
  virtual int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) = 0;
  virtual int32_t GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) { return 9121; }
  virtual int32_t GetTaskCheckInfo(TAG_QJ_TASK_CHECK_INFO* info) { return 9121; }
  // The file name, content type and size known before the download.
  virtual int32_t GetUrlQuickInfo(std::string& name, std::string& type, long long& size) {
    return 9121;
  }
  // The full path of the task's file, set after creation.
  virtual int32_t SetFileNameLater(const char* fullPath, uint32_t length) = 0;
  // The resource kinds (bit mask) the task may use; only while idle.
  virtual int32_t SetAllowUseResource(int32_t mask) { return 9121; }
  // The task's own download limit in bytes per second (negative: none); it
  // applies from the next second to every pipe under the task's controller,
  // its sub-tasks' included.
  virtual int32_t SetTaskSpeedLimit(long long limit);
  // The limit the task's transfers are held to: its own and those above it
  // (the engine's, or a parent task's), the smallest; -1 for none.
  virtual int64_t GetTaskMaxDownloadSpeedLimit();
  // The task's further resource counts; 9121 for a kind without resources
  // of its own.
  virtual int32_t GetDownloadResInfoEx(DownloadInfo::DOWNLOAD_RES_INFO_EX* info) { return 9121; }
  virtual int32_t AddServerResource(const std::string& url, const std::string& refUrl,
                                    const std::string& cookie, uint32_t appType, int32_t strategy,
                                    int32_t comeFrom, int32_t fileIndex) {
    return 9000;
  }
  // The content ids and size known from the caller (CID and single-peer).
  virtual void SetIndexDirect(const std::string& cid, const std::string& gcid,
                              const std::string& bcid, bool fromCaller, uint64_t fileSize,
                              uint32_t blockSize) {}
  // 111057 when the kind has no GCID; the string untouched then.
  virtual int32_t GetGcid(std::string& gcid) { return QJ_ERR_TASK_NO_MEANING; }
  // The header's owner: P2SP kinds (types 1, 14) and HLS (16).
  virtual int32_t SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) { return 9104; }
  // HLS tasks count as their working sub-tasks, every other task as 1.
  virtual uint32_t GetWorkingTaskCount() const { return 1; }
  // A VOD task fetching for the player (not a download).
  virtual bool IsVodFetch() const { return false; }
  virtual const std::string& GetTaskName() const { return m_name; }
  virtual uint64_t GetTaskFilesize() const { return m_fileSize; }
  // The task's download information for the host (a JSON object; null
  // when the kind keeps none).
  virtual Json::Value GetTaskDownloadInfo(int32_t fileIndex) { return Json::Value(); }

  // --- What the local play server asks of a task (kinds that download a
  // file the player reads override these; the rest answer "nothing") ---
  // The full path of the task's file; empty while unknown.
  std::string GetFileFullPath() const override { return std::string(); }
  // Whether the running task will still write the file at `path` (a file
  // of several it fetches, not yet whole on disk): a player asking for it
  // waits instead of being told it is not there.
  bool WillFetchPlayFile(const std::string& path) const override { return false; }
  // A play server provider joins (remove false) or leaves the consumers of
  // the task's data; the task steers towards the provider's PriorRange and
  // tells it of new data and of its end.
  void SetPlayDataConsumer(IDataConsumer* consumer, bool remove) override {}
  // A player request opened, moved or now waits: the range the provider's
  // PriorRange gives has changed.
  void NoticePriorRangeChanged() override {}
  // The player's state, as the host tells it (QJSynPlay*).
  void SynPlayPos(uint64_t position) override {}
  void SynPlayCached(int32_t time) override {}
  void SynPlayState(int32_t state) override {}
  void SynPlaySpeed(float speed) override {}
  // The media's average bitrate (the VOD task sizes its buffering by it).
  bool SetVideoBitrate(uint32_t bitrate) override { return false; }

 protected:
  std::string m_name;

 private:
  uint64_t m_taskId;
  int32_t m_taskType;

  // ---- The task base shared by every kind: identity, state, names,
  // ---- request modes and the answers kinds keep unless they replace them.
 public:
  // Result codes of the base answers.
  static constexpr int32_t kOk = 9000;
  static constexpr int32_t kNotSupported = 9121;
  static constexpr int32_t kNoMeaning = QJ_ERR_TASK_NO_MEANING;
  static constexpr int32_t kNameAlreadySet = 9124;

  static const char* GetTaskStatusName(int32_t status);
  static const char* GetTaskModeName(int32_t mode);
  // A trace id (32 lower-case hex digits) derived from the three texts.
  static std::string CreateTraceId(const std::string& peerId, const std::string& url,
                                   const std::string& timeText);
  // The MD5 digest of the text as 32 hex digits.
  static std::string Md5Hex(const std::string& text, bool upper);
  // Tasks running in the engine (StartTask .. StopTask).
  static uint32_t GetRunningTaskCount();
  // The task settings "int64_data_buffer_size", "int64_data_buffer_reserve"
  // and "int64_data_buffer_pool" (defaults: the global information's) into
  // the calling thread's task memory pool.
  static void ReloadBufferSetting();

  // --- IDataMemoryManager: buffers come from the thread's task pool ---
  bool CanAllocDataBuffer(unsigned size) override;
  int32_t AllocDataBuffer(char** out, unsigned size, int noQuota, const char* file,
                          int line) override;
  void RegisterDataMemoryEvent(IDataMemoryEvent*) override {}
  void UnregisterDataMemoryEvent(IDataMemoryEvent*) override {}

  // 9124 when already set; 9127 when path and name would reach 4096; 9000.
  virtual int32_t SetPath(const std::string& path);
  // 9124 when already set; 9125 for 1024 characters or more; 9127 as above.
  virtual int32_t SetFileName(const std::string& name);
  const std::string& GetPath() const { return m_path; }
  const std::string& GetFileName() const override { return m_fileName; }

  virtual int32_t SetAccelerateToken(TAG_ACCELERATE_TOKEN_PARAM* token, int32_t subIndex) {
    return kNotSupported;
  }
  virtual int32_t RemoveAccelerateToken(int32_t subIndex) { return kNotSupported; }
  // The first-media side job's state: 9121 for the kinds that run none.
  virtual int32_t GetFirstMediaState(_FirstMediaState* state, int32_t fileIndex) {
    return kNotSupported;
  }
  virtual int32_t SetOriginStrategy(uint32_t count) { return kOk; }
  virtual int32_t RemoveSpecialResources(uint32_t kind, int32_t flags) { return kOk; }
  virtual int64_t GetTaskRecvBytes() { return kNotSupported; }
  void SetTaskFilesize(uint64_t size) { m_fileSize = size; }
  uint64_t GetTaskDownLoadSpeed() const { return m_speed; }
  // Notes the start tick and the engine's byte count at start.
  virtual void InitTaskStartTime();
  virtual int32_t RemoveTaskCfg() { return kOk; }
  // Only before path and file name are set (else 9124).
  int32_t EnterPrefetchMode();
  virtual int32_t SetPlayerMode(int32_t mode) { return kNotSupported; }
  virtual int32_t GetPlayerMode() const { return 2; }
  virtual int32_t SetDataFileMode(int32_t mode) {
    m_dataFileMode = mode;
    return kOk;
  }
  virtual int32_t SetFileAlloc(uint32_t mode) { return 9123; }
  // Mode 2 (prefetch) is kept as "new" with the prefetch flag.
  void SetCreateMode(uint32_t mode);
  uint32_t GetCreateMode() const { return m_createMode; }
  bool IsPrefetch() const { return m_prefetch; }
  const uint32_t& GetReportId() const { return m_reportId; }
  void SetSeqId(uint32_t id) { m_seqId = id; }
  virtual int32_t GetP2spOriginRedirectUrl(char* buffer, int32_t size) { return kNoMeaning; }
  virtual int32_t GetDownloadRangeInfo(std::string& out) { return kNoMeaning; }
  int32_t GetDownFileForRead(DownloadFile*& out) override {
    out = nullptr;
    return kNoMeaning;
  }
  virtual int32_t UpdateVodConsumerSet(IDataConsumer* consumer) { return kNoMeaning; }
  int32_t SetDataConsumer(IDataConsumer* consumer, bool remove) override { return kNoMeaning; }
  // The upload pipes serving this task's file. A pipe that ends while
  // registered (UploadPipeStatSource::EndUploadPipeStat) adds its counters
  // into the task's upload statistics, unless they were added already when
  // the task stopped; one unregistered without having served (refused)
  // adds nothing.
  void RegisterUploadPipe(UploadPipeStatSource* pipe) override { m_uploadPipes.Register(pipe); }
  void UnregisterUploadPipe(UploadPipeStatSource* pipe) override { m_uploadPipes.Unregister(pipe); }
  size_t UploadPipeCount() const override { return m_uploadPipes.Size(); }
  // Adds one upload pipe's counters into the task's (P2SP tasks count
  // them).
  virtual void StatTaskUploadInfo(const UploadPipeStatSource& pipe) { (void)pipe; }
  // At stop: every pipe still serving adds its counters as they stand, once.
  // The pipes stay registered, so that the per-task pipe limit still sees
  // them.
  void StatRegisteredUploadPipes() { m_uploadPipes.AddAll(); }
  virtual void SetTaskToken(const std::string& token) {}
  SpeedCalculator& GetSpeedCalculator() { return m_speedCalculator; }
  SpeedControllerInjector& GetSpeedControllerInjector() { return m_speedInjector; }
  SpeedController* GetTaskSpeedController() { return m_speedInjector.GetTaskSpeedController(); }
  // A level strategy of one of the task's dispatchers appeared.
  virtual void NotifyTaskHasLevelResStrategy(SubTaskLevelResStrategy* sub, uint64_t nowMs) {
    OnTaskHasLevelResStrategy(sub, nowMs, false);
  }
  void OnTaskHasLevelResStrategy(SubTaskLevelResStrategy* sub, uint64_t nowMs, bool vod);
  MainTaskLevelResStrategy* GetMainLevelStrategy(uint32_t flag) const;
  // Held while the task does not run; registered at its start.
  void StatExternalInfo(const std::string& key, const std::string& text, int64_t value, int type);
  void SetTaskManager(TaskManager* manager) { m_manager = manager; }
  // The trace id a parent hands its sub-task, and whether the task may make
  // its own when none was given.
  void SetTraceId(const std::string& id, bool generate) {
    m_traceId = id;
    m_generateTraceId = generate;
  }
  const std::string& GetTraceId() const { return m_traceId; }
  int32_t GetErrorCode() const { return m_errorCode; }
  uint64_t GetStartTick() const { return m_startTick; }

 protected:
  void AddRunningTask();
  void ReleaseRunningTask();
  // Tells the host through the task manager's status callback.
  void NotifyTaskStatusToHost(int32_t event);

  uint32_t m_reportId = 0;
  uint32_t m_seqId = 0;
  int32_t m_status = 0;  // _QJ_TASK_STATUS
  int32_t m_errorCode = 0;
  uint32_t m_createMode = 0;
  bool m_prefetch = false;
  int32_t m_dataFileMode = 0;
  std::string m_path;
  std::string m_fileName;
  uint64_t m_fileSize = 0;
  uint64_t m_recvBytes = 0;
  uint64_t m_downloadBytes = 0;
  uint64_t m_speed = 0;
  std::string m_traceId;
  bool m_generateTraceId = true;
  uint32_t m_indexQueryState = 0;
  TaskUrlQuickInfo m_urlQuickInfo;
  std::string m_taskOrigin;
  uint32_t m_restrictMask = 0;        // bit 0 origin, 1 servers, 2 peers refused
  uint32_t m_allowUseResource = ~0u;  // 1: origin only
  uint32_t m_controlMask = ~0u;       // 1: origin only
  uint64_t m_startTick = 0;
  uint64_t m_allTaskBytesAtStart = 0;
  SpeedCalculator m_speedCalculator{20, 100};
  SpeedControllerInjector m_speedInjector{&m_speedCalculator};
  std::map<uint32_t, MainTaskLevelResStrategy*> m_levelStrategies;
  std::map<std::string, std::string> m_pendingStatTexts;
  std::map<std::string, int64_t> m_pendingStatInts;
  TaskManager* m_manager = nullptr;
  bool m_counted = false;
  UploadPipeStatSet m_uploadPipes{
      [this](const UploadPipeStatSource& pipe) { StatTaskUploadInfo(pipe); }};
};

// Adds a sub-task's source counts to its parent's.
inline void AddSourceCounts(TAG_QJ_TASK_INFO_EEX& total, const TAG_QJ_TASK_INFO_EEX& one) {
  total.nOriginTotal += one.nOriginTotal;
  total.nOriginUsing += one.nOriginUsing;
  total.nServerTotal += one.nServerTotal;
  total.nServerUsing += one.nServerUsing;
  total.nPeerTotal += one.nPeerTotal;
  total.nPeerUsing += one.nPeerUsing;
  total.nDcdnTotal += one.nDcdnTotal;
  total.nDcdnUsing += one.nDcdnUsing;
}
