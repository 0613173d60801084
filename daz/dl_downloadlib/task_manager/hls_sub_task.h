// HLSSubTask: one file of an HLS stream (a segment, a key or a map), or one
// playlist text that the HLS task fetches for its handlers.
//
// A sub-task fetches its URL from the origin alone through an
// HLSDownloadDispatcher; it is its own dispatcher data manager. With a byte
// range it asks for exactly those bytes of the origin's file; the local
// file holds only them. The file is written beside its final name and takes
// that name, flushed to disk, only once every byte has arrived, so a file
// under its final name is always whole (a continued task skips it).
//
// With a data writer of its own (the HLS task fetching a playlist) the
// bytes go to that writer instead of a file.
//
// The end (success or error) reaches HLSSubTaskEvents::NotifyFinish through
// a posted notice, never inside the call that caused it. A pool sub-task is
// started again on other files after StopTask.
//
// Everything runs on the engine main thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "resource/data_manager_write_data.h"
#include "data_manager/task_index_info.h"
#include "data_pipe/http_request_message.h"
#include "data_pipe/key_value_collection.h"
#include "data_manager/dispatcher_data_manager.h"
#include "download_dispatcher/dispatcher_task.h"
#include "task_manager/task.h"
#include "task_manager/task_download_info.h"
#include "utility/pal_asyn_event.h"
#include "utility/range_queue.h"
#include "utility/qj_errno.h"

class HLSDownloadDispatcher;
class HLSSubTask;
class ResourceBuilder;

// Deferred work of the HLS task and its sub-tasks: runs the function on a
// later turn of the engine thread.
class HLSNotice : public IAsynEvent {
 public:
  explicit HLSNotice(std::function<void()> fn) : m_fn(std::move(fn)) {}
  void do_execute() override { m_fn(); }

 private:
  std::function<void()> m_fn;
};

// What every request of an HLS task carries.
struct HLSRequestInfo {
  std::string cookie, refUrl, userAgent, user, password;
};

// An HTTP proxy the requests go through (port 0: none). The user and
// password answer the proxy's own authentication; they are never logged.
struct HLSProxyInfo {
  std::string host, user, password;
  uint16_t port = 0;
};

class HLSSubTaskEvents {
 public:
  virtual ~HLSSubTaskEvents() = default;
  // The sub-task ended: 0 success, else its error code.
  virtual void NotifyFinish(HLSSubTask* subTask, int32_t code) = 0;
  // The first response of the origin told the file's size.
  virtual void NotifyOriginFirstResponse(HLSSubTask* subTask, uint64_t fileSize) = 0;
};

class HLSSubTask : public Task,
                   public IHLSDispatcherSubTask,
                   public IDispatcherDataManager,
                   public IDataManagerWriteData {
 public:
  // Error of a sub-task whose file could not be written.
  static constexpr int32_t kWriteError = QJ_ERR_HLS_WRITE_FILE;

  HLSSubTask(uint64_t taskId, int32_t taskType, HLSSubTaskEvents* events);
  ~HLSSubTask() override;

  // The file to fetch: `range` is the HTTP range value ("a-b") or empty for
  // the whole file; the file is stored at dir + name.
  void SetFile(const std::string& url, const std::string& dir, const std::string& name,
               const std::string& range, double duration, const std::string& playlistUrl);
  void SetRequest(const HLSRequestInfo& request) { m_request = request; }
  // Applies to the origin resource of the next start.
  void SetHttpProxy(const HLSProxyInfo& proxy) { m_proxy = proxy; }
  const HLSProxyInfo& GetHttpProxy() const { return m_proxy; }
  // Bytes go to `writer` (which owns each buffer from then on) instead of
  // the file.
  void SetDataWriter(IDataManagerWriteData* writer) { m_writer = writer; }
  void SetNoTimeout(bool on) { m_noTimeout = on; }

  const std::string& GetUrl() const { return m_url; }
  const std::string& GetRange() const { return m_range; }
  const std::string& GetDir() const { return m_dir; }
  const std::string& GetFileNameOnly() const { return m_fileName; }
  const std::string& GetPlaylistUrl() const { return m_playlistUrl; }
  double GetDuration() const { return m_duration; }
  bool IsWorkList() const { return m_workList; }
  void SetWorkList(bool on) { m_workList = on; }
  // The URL the origin answered from after redirects (empty when none).
  const std::string& GetFinalUrl() const { return m_finalUrl; }
  // Its dispatcher while one is set up (null before InitManager).
  HLSDownloadDispatcher* GetDispatcher() const { return m_dispatcher; }

  // --- Task ---
  int32_t InitManager() override;
  int32_t UnInitManager() override;
  int32_t StartTask() override;
  int32_t StopTask(uint32_t reason) override;
  int32_t GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) override;
  int32_t GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) override;
  // The dispatcher's counts; 9112 without a record, 9102 before there are
  // resources.
  int32_t GetDownloadResInfoEx(DownloadInfo::DOWNLOAD_RES_INFO_EX* info) override;
  // The segment's speeds by source and its resource counts: it fetches from
  // its origin alone, so every other source stays 0; the origin counts as
  // connected once it has sent bytes.
  void GetSubTaskDownloadInfo(DownloadInfo::TaskDownloadInfo* info);
  int32_t SetFileNameLater(const char* fullPath, uint32_t length) override { return 9000; }
  int32_t SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) override;
  int64_t GetTaskRecvBytes() override { return static_cast<int64_t>(m_received); }

  // --- IDispatcherTask ---
  void NotifyTaskFinish(int code, const std::string& text) override;
  void OnRecvBytes(IResource* res, const range& r) override;
  void OnOriginFirstResponse(IResource* res, bool hasSize, uint64_t size,
                             bool sizeFromBody) override;
  void OnHttpGetHeader(uint64_t size, HttpResource* res, int status) override {}
  void OnOriginResourceResponse(IResource* res, int code) override {}
  void AbandonResourceExceptOrigin() override {}
  void ResetFileSizeByCompress(uint64_t size) override {}
  uint64_t GetTaskStartTick() override { return m_startTick; }
  void ClearOriginResource() override { m_origin = nullptr; }

  // --- IDispatcherDataManager ---
  int GetUncompleteRangeQueue(RangeQueue& out) override;
  int GetRecvedRangeQueue(RangeQueue& out) override;
  void GetDownloadDataInfo(uint64_t& fileSize, uint64_t& recvBytes, uint64_t& writtenBytes,
                           uint64_t& speed) override;
  void AbandonRecvedData(IResource* res) override {}
  void GetErrorRangeMap(ErrorRangeMap** out) override { *out = nullptr; }
  void OnHttpGetHeader(HttpResource* res, int httpStatus, int result,
                       RCPtr<HttpResponseHeader> header) override;
  int GetPriorRangeQueue(RangeQueue& out, int& sessionId) override {
    sessionId = -1;
    return 0;
  }
  uint64_t GetPlayDuration() override { return 0; }
  bool IsNoDataFileMode() override { return false; }
  bool IsPartDataFileMode() override { return false; }
  void tryDropCacheOverweight() override {}

  // --- IDataManagerWriteData ---
  void OutputDataAndReleaseBuffer(IResource* resource, char** buffer, uint64_t position,
                                  uint32_t length) override;

 private:
  // The bytes of the origin's file this sub-task wants; false while the
  // size of a whole file is unknown.
  bool Wanted(range& out) const;
  void CheckComplete();
  void PostFinish(int32_t code);
  void CloseFile();
  std::string TempPath() const { return m_dir + m_fileName + ".part"; }

  HLSSubTaskEvents* m_events;
  std::string m_url, m_dir, m_fileName, m_range, m_playlistUrl, m_finalUrl;
  double m_duration = 0;
  bool m_workList = false;
  bool m_noTimeout = false;
  HLSRequestInfo m_request;
  HLSProxyInfo m_proxy;
  std::vector<StrKeyValue> m_headers;
  IDataManagerWriteData* m_writer = nullptr;

  std::unique_ptr<TaskIndexInfo> m_indexInfo;
  HLSDownloadDispatcher* m_dispatcher = nullptr;
  ResourceBuilder* m_builder = nullptr;
  IResource* m_origin = nullptr;
  SdAsynEventManager m_notices;

  uint64_t m_rangeStart = 0;
  uint64_t m_rangeLength = 0;  // 0 for a whole file
  bool m_sizeKnown = false;
  uint64_t m_originSize = 0;
  RangeQueue m_recved;
  uint64_t m_received = 0;
  int m_fd = -1;
  bool m_ended = false;
};
