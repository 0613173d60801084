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

#include "data_pipe/key_value_collection.h"
#include "task_manager/qj_download_lib.h"

class DownloadFile;
class IDataConsumer;

class Task {
 public:
  Task(uint64_t taskId, int32_t taskType) : m_taskId(taskId), m_taskType(taskType) {}
  virtual ~Task() = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  uint64_t GetTaskId() const { return m_taskId; }
  // QJ_TASK_TYPE: 1 P2SP (and CDN), 2 CID, 14 VOD, 16 HLS, 82 single-peer.
  int32_t GetTaskType() const { return m_taskType; }

  // _QJ_TASK_STATUS: 0 idle, 1 running, 2 success, 3 failed, 4 stopped.
  virtual int32_t GetTaskStatus() const = 0;
  virtual int32_t InitManager() = 0;
  virtual int32_t UnInitManager() = 0;
  virtual int32_t StartTask() = 0;
  virtual int32_t StopTask(uint32_t reason) = 0;
  virtual int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) = 0;
  virtual int32_t GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) { return 9121; }
  // The file name, content type and size known before the download.
  virtual int32_t GetUrlQuickInfo(std::string& name, std::string& type, long long& size) {
    return 9121;
  }
  // The full path of the task's file, set after creation.
  virtual int32_t SetFileNameLater(const char* fullPath, uint32_t length) = 0;
  // The resource kinds (bit mask) the task may use; only while idle.
  virtual int32_t SetAllowUseResource(int32_t mask) { return 9121; }
  virtual int32_t SetTaskSpeedLimit(long long limit) { return 9121; }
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
  virtual int32_t GetGcid(std::string& gcid) { return 111057; }
  // The header's owner: P2SP kinds (types 1, 14) and HLS (16).
  virtual int32_t SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) { return 9104; }
  // HLS tasks count as their working sub-tasks, every other task as 1.
  virtual uint32_t GetWorkingTaskCount() const { return 1; }
  // A VOD task fetching for the player (not a download).
  virtual bool IsVodFetch() const { return false; }
  virtual const std::string& GetTaskName() const { return m_name; }
  virtual uint64_t GetTaskFilesize() const { return 0; }
  // The task's download information for the host (a JSON object; null
  // when the kind keeps none).
  virtual Json::Value GetTaskDownloadInfo(int32_t fileIndex) { return Json::Value(); }

  // --- What the local play server asks of a task (kinds that download a
  // file the player reads override these; the rest answer "nothing") ---
  // The full path of the task's file; empty while unknown.
  virtual std::string GetFileFullPath() const { return std::string(); }
  // The task's download file opened for reading; false when it has none.
  virtual bool GetDownFileForRead(DownloadFile*& file) {
    file = nullptr;
    return false;
  }
  // A play server provider joins (remove false) or leaves the consumers of
  // the task's data; the task steers towards the provider's PriorRange and
  // tells it of new data and of its end.
  virtual void SetPlayDataConsumer(IDataConsumer* consumer, bool remove) {}
  // A player request opened, moved or now waits: the range the provider's
  // PriorRange gives has changed.
  virtual void NoticePriorRangeChanged() {}
  // The player's state, as the host tells it (QJSynPlay*).
  virtual void SynPlayPos(uint64_t position) {}
  virtual void SynPlayCached(int32_t time) {}
  virtual void SynPlayState(int32_t state) {}
  virtual void SynPlaySpeed(float speed) {}
  // The media's average bitrate (the VOD task sizes its buffering by it).
  virtual void SetVideoBitrate(uint32_t bitrate) {}

 protected:
  std::string m_name;

 private:
  uint64_t m_taskId;
  int32_t m_taskType;
};
