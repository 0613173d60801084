/*
 * Downloads one file of an HLS stream from its origin, into a temporary file that is renamed once
 * whole, or through another writer. After SetFile, StartTask clears the last run's state, builds a
 * dispatcher and one origin resource, and sets them going. Arriving data is recorded in m_recved,
 * and CheckComplete compares that with the range Wanted gives. Success and failure both end in
 * PostFinish, which stops the dispatcher and queues at most one report per start for the owner.
 */
#include "task_manager/hls_sub_task.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <strings.h>

#include "http_pipe/http_resource.h"
#include "download_dispatcher/hls_download_dispatcher.h"
#include "download_play/hls_file_handler.h"
#include "resource_builder/resource_builder.h"
#include "utility/global_stat_info.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"
#include "utility/ufs.h"

namespace {
SLogId s_logId("hls_sub_task");

// "bytes=a-b" (or "a-b") into its first byte and length; false for
// anything else.
bool ParseRange(const std::string& value, uint64_t& start, uint64_t& length) {
  // "bytes=100-199" gives start 100 and length 100, as both ends are included. Open forms such as
  // "100-" and "-500" are refused, and the outputs are left untouched on failure.
  const std::string text = value.rfind("bytes=", 0) == 0 ? value.substr(6) : value;
  const size_t dash = text.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 >= text.size()) return false;
  char* end = nullptr;
  const unsigned long long a = std::strtoull(text.c_str(), &end, 10);
  if (end != text.c_str() + dash) return false;
  const unsigned long long b = std::strtoull(text.c_str() + dash + 1, &end, 10);
  if (*end != '\0' || b < a) return false;
  start = a;
  length = b - a + 1;
  return true;
}

}  // namespace

HLSSubTask::HLSSubTask(uint64_t taskId, int32_t taskType, HLSSubTaskEvents* events)
    : Task(taskId, taskType), m_events(events) {}

HLSSubTask::~HLSSubTask() {
  // Queued notices hold a bare `this`, so they go before anything is torn down.
  m_notices.Clear();
  if (m_dispatcher != nullptr) UnInitManager();
  CloseFile();
}

void HLSSubTask::SetFile(const std::string& url, const std::string& dir, const std::string& name,
                         const std::string& range, double duration,
                         const std::string& playlistUrl) {
  m_url = url;
  m_dir = dir;
  m_fileName = name;
  m_range = range;
  m_duration = duration;
  m_playlistUrl = playlistUrl;
}

int32_t HLSSubTask::SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) {
  m_headers.push_back(pair);
  return 9000;
}

int32_t HLSSubTask::InitManager() {
  if (m_dispatcher != nullptr) return 0;
  m_indexInfo = std::make_unique<TaskIndexInfo>();
  m_indexInfo->SetTaskCreateMode(0);
  m_indexInfo->SetTaskType(static_cast<uint32_t>(GetTaskType()));
  m_indexInfo->SetTaskUrl(m_url, m_request.refUrl);
  m_indexInfo->SetReportId(m_reportId);
  m_indexInfo->SetOriginOnly(true);
  m_dispatcher = new HLSDownloadDispatcher(this, this, GetTaskId(), 0, m_reportId, m_noTimeout,
                                           m_indexInfo.get());
  return 0;
}

int32_t HLSSubTask::UnInitManager() {
  if (m_dispatcher != nullptr) m_dispatcher->StopDispatcher();
  delete m_dispatcher;
  m_dispatcher = nullptr;
  // Only the pointer is dropped: this class deletes an origin itself just when InsertResource
  // refused it.
  m_origin = nullptr;
  delete m_builder;
  m_builder = nullptr;
  return 9000;
}

void HLSSubTask::CloseFile() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool HLSSubTask::Wanted(range& out) const {
  // A given range wins and is known from the start. Otherwise the end is known only after a
  // response with a size, and until then nothing can count as complete.
  if (m_rangeLength != 0) {
    out = range(m_rangeStart, m_rangeLength);
    return true;
  }
  if (!m_sizeKnown) return false;
  out = range(0, m_originSize);
  return true;
}

int32_t HLSSubTask::StartTask() {
  // A pool sub-task starts again on another file: nothing of the last one
  // is kept.
  UnInitManager();
  // A notice left from the last file would be taken as the end of the new one.
  m_notices.Clear();
  CloseFile();
  m_ended = false;
  m_recved.Clear();
  m_received = 0;
  m_sizeKnown = false;
  m_originSize = 0;
  m_finalUrl.clear();
  m_rangeStart = m_rangeLength = 0;
  if (!m_range.empty() && !ParseRange(m_range, m_rangeStart, m_rangeLength)) {
    SLOG_ERROR(s_logId, "bad range: %s", m_range.c_str());
    // Failures during the start are reported through NotifyFinish, while the call itself still
    // returns 9000; an owner must not take 9000 as a sign that the download runs.
    PostFinish(9112);
    m_status = QJ_TASK_RUNNING;
    return 9000;
  }
  InitManager();
  // For bytes 100-199 the size set here is 200, the end of the range and not its length.
  if (m_rangeLength != 0) {
    // The origin-first pipe asks from the first missing byte to the end of
    // the range.
    m_indexInfo->SetOriginFileSize(m_rangeStart + m_rangeLength);
    m_dispatcher->GetDispatchInfo().m_indexFacts.createMode = 1;
  }
  if (m_writer == nullptr) {
    // The folder of a segment or key comes with its first file.
    (void)ufs::mkpath(m_dir.c_str(), static_cast<int>(kHlsFolderMode));
    // Truncating fits the cleared m_recved: a restart fetches the whole wanted range again.
    m_fd = ::open(TempPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kHlsFileMode);
    // A file left by an earlier run keeps its mode through the open.
    if (m_fd >= 0) (void)::fchmod(m_fd, kHlsFileMode);
    if (m_fd < 0) {
      SLOG_ERROR(s_logId, "open error, filename: %s, errno: %d", TempPath().c_str(), errno);
      m_status = QJ_TASK_RUNNING;
      PostFinish(kWriteError);
      return 9000;
    }
  }
  m_status = QJ_TASK_RUNNING;
  InitTaskStartTime();
  m_builder = new ResourceBuilder(this, m_writer != nullptr ? m_writer : this, &m_speedInjector,
                                  m_dispatcher);
  // Segment pipes count against the engine-wide limit as every task's do.
  m_speedInjector.UseEngineSpeedLimit();
  std::vector<StrKeyValue> headers = m_headers;
  IResource* origin =
      m_builder->BuildServerResource(m_url, m_request.refUrl, m_request.cookie, m_request.user,
                                     m_request.password, m_request.userAgent, headers);
  if (origin == nullptr) {
    PostFinish(9113);
    return 9000;
  }
  origin->m_reportId = m_reportId;
  origin->m_resComeFrom = RCF_ORIGIN;
  origin->m_resAppDefineType = static_cast<uint32_t>(-1);
  if (origin->GetResourceType() == 2) {
    auto* http = static_cast<HttpResource*>(origin);
    http->m_bTextPageCheck = false;
    if (m_proxy.port != 0 && !m_proxy.host.empty()) {
      http->m_proxyHost = m_proxy.host;
      http->m_proxyPort = m_proxy.port;
      http->m_proxyUser = m_proxy.user;
      http->m_proxyPassword = m_proxy.password;
    }
  }
  // A result below 2 means the dispatcher did not take the resource, so it must be freed here.
  if (m_dispatcher->InsertResource(origin) < 2) {
    delete origin;
    PostFinish(9113);
    return 9000;
  }
  m_origin = origin;
  if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance())
    global->AddRunningTask(GetTaskId(), 0);
  m_dispatcher->StartDispatcher(1000);
  m_dispatcher->SetStrategyType(static_cast<DOWNLOAD_STRATEGY>(1));
  m_dispatcher->DoDispatch(true);
  return 9000;
}

int32_t HLSSubTask::StopTask(uint32_t reason) {
  // An end that was queued but not yet delivered is dropped: after a stop the owner hears nothing
  // more from this run.
  m_notices.Clear();
  if (m_dispatcher != nullptr) m_dispatcher->StopDispatcher();
  if (m_status == QJ_TASK_RUNNING) {
    if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance())
      global->ReleaseRunningTask(GetTaskId(), 0);
  }
  CloseFile();
  if (!(m_ended && reason == 0) && m_writer == nullptr && !m_dir.empty()) {
    ::unlink(TempPath().c_str());
  }
  m_status = reason == 0 && m_ended ? QJ_TASK_SUCCESS : QJ_TASK_STOPPED;
  return 9000;
}

void HLSSubTask::PostFinish(int32_t code) {
  // The first end wins. After a write error the later CheckComplete cannot turn the failure into a
  // success.
  if (m_ended) return;
  m_ended = true;
  if (m_dispatcher != nullptr) m_dispatcher->StopDispatcher();
  if (code == 0 && m_writer == nullptr) {
    // The bytes are on disk before the file takes its final name, so a
    // file under that name is whole.
    int32_t rc = 0;
    // A failed sync also skips the rename, so the final name never appears for data that may not
    // be on disk.
    if (m_fd < 0 || ::fdatasync(m_fd) != 0) rc = kWriteError;
    CloseFile();
    if (rc == 0 && std::rename(TempPath().c_str(), (m_dir + m_fileName).c_str()) != 0) {
      rc = kWriteError;
    }
    code = rc;
  }
  m_errorCode = code;
  // This is reached from inside callbacks of the dispatcher and its resource. A direct call would
  // let the owner restart or destroy this object, and with it the dispatcher, while they are still
  // on the stack.
  m_notices.BindEvent(new HLSNotice([this, code] {
    if (m_events != nullptr) m_events->NotifyFinish(this, code);
  }));
}

void HLSSubTask::NotifyTaskFinish(int code, const std::string& text) {
  (void)text;
  SLOG_WARN(s_logId, "sub task failed, taskid: %llu, errno: %d",
            static_cast<unsigned long long>(GetTaskId()), code);
  // PostFinish takes 0 as success and would rename the file, so a failure reported with 0 becomes
  // 9100.
  PostFinish(code == 0 ? 9100 : code);
}

void HLSSubTask::OnRecvBytes(IResource* res, const range& r) {
  (void)res;
  // Bytes handed to another writer are only counted here.
  if (m_writer == nullptr || m_ended) return;
  m_recved += r;
  m_received += r.len;
  m_speedCalculator.AddBytes(r.len);
  CheckComplete();
}

void HLSSubTask::OnOriginFirstResponse(IResource* res, bool hasSize, uint64_t size,
                                       bool sizeFromBody) {
  (void)sizeFromBody;
  if (res != nullptr && res->GetResourceType() == 2) {
    const Uri& current = static_cast<HttpResource*>(res)->current_uri();
    const std::string now = current.to_string();
    // Stays empty unless the request ended at an address other than the one asked for.
    if (!now.empty() && now != m_url) m_finalUrl = now;
  }
  // With a range the wanted bytes are already fixed, so the size in the response is ignored.
  if (m_rangeLength == 0 && hasSize && size != range::nlength) {
    m_sizeKnown = true;
    m_originSize = size;
    m_indexInfo->SetOriginFileSize(size);
  }
  if (m_events != nullptr && !m_ended) {
    // The owner gets the length of the range, or the file size, or 0 when the response named none.
    m_events->NotifyOriginFirstResponse(this, m_rangeLength != 0 ? m_rangeLength : m_originSize);
  }
  CheckComplete();
}

void HLSSubTask::OnHttpGetHeader(HttpResource* res, int httpStatus, int result,
                                 RCPtr<HttpResponseHeader> header) {
  (void)res, (void)header;
  if (result != 0 || (httpStatus != 0 && (httpStatus < 200 || httpStatus >= 300))) {
    SLOG_WARN(s_logId, "http status %d result %d", httpStatus, result);
  }
}

void HLSSubTask::OutputDataAndReleaseBuffer(IResource* resource, char** buffer, uint64_t position,
                                            uint32_t length) {
  (void)resource;
  if (buffer == nullptr || *buffer == nullptr) return;
  range want;
  const bool known = Wanted(want);
  range r(position, length);
  // Example: for bytes 100-199, a buffer of 20 bytes at position 90 is cut to 10 bytes at 100.
  // They start 10 bytes into the buffer and go to offset 0 of the file, which holds only the
  // range.
  if (known) r = range::intersection(r, want);
  if (!m_ended && !r.empty() && m_fd >= 0) {
    const char* data = *buffer + (r.pos - position);
    const uint64_t at = r.pos - m_rangeStart;
    size_t done = 0;
    while (done < r.len) {
      // A short write continues with the rest and an interrupted one is repeated. A result of 0
      // counts as an error, otherwise the loop could spin forever.
      const ssize_t n = ::pwrite(m_fd, data + done, r.len - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        SLOG_ERROR(s_logId, "write error, filename: %s, errno: %d", TempPath().c_str(), errno);
        PostFinish(kWriteError);
        break;
      }
      done += static_cast<size_t>(n);
    }
    // PostFinish sets m_ended on a write error, so bytes that did not reach the file are not
    // recorded as received.
    if (!m_ended) {
      m_recved += r;
      m_received += r.len;
      m_speedCalculator.AddBytes(r.len);
    }
  }
  // The buffer is given up on this path whether or not its bytes were wanted, also after the end.
  data_memory_free_buffer(*buffer);
  *buffer = nullptr;
  CheckComplete();
}

void HLSSubTask::CheckComplete() {
  // A stopped sub-task (its task stopped it from a report) ends nothing.
  if (m_ended || m_status != QJ_TASK_RUNNING) return;
  range want;
  if (!Wanted(want)) return;
  // An origin file of known size 0 is complete without a single byte arriving.
  if (want.len == 0 || m_recved.IsInnerRange(want)) PostFinish(0);
}

int HLSSubTask::GetUncompleteRangeQueue(RangeQueue& out) {
  range want;
  if (!Wanted(want)) {
    // With the size unknown, everything from byte 0 is asked for.
    out = RangeQueue(range(0, range::nlength));
    return 0;
  }
  out = RangeQueue(want);
  out -= m_recved;
  return 0;
}

int HLSSubTask::GetRecvedRangeQueue(RangeQueue& out) {
  out = m_recved;
  return 0;
}

void HLSSubTask::GetDownloadDataInfo(uint64_t& fileSize, uint64_t& recvBytes,
                                     uint64_t& writtenBytes, uint64_t& speed) {
  range want;
  // This is an end offset: for bytes 100-199 it is 200, while GetTaskInfo reports the length, 100.
  fileSize = Wanted(want) ? want.end() : 0;
  // m_received counts repeated bytes again; m_recved merges ranges, so the written count holds
  // each byte once.
  recvBytes = m_received;
  writtenBytes = m_recved.AllRangeLength();
  speed = m_speedCalculator.GetSpeed();
}

int32_t HLSSubTask::GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) {
  if (info == nullptr) return 9112;
  range want;
  const bool known = Wanted(want);
  info->nTaskStatus = static_cast<uint32_t>(m_status);
  info->nErrorCode = m_errorCode;
  // All bits set marks an unknown size, which keeps it apart from a file of 0 bytes.
  info->nFileSize = known ? want.len : ~0ull;
  info->nDownloadedSize = m_recved.AllRangeLength();
  info->nCheckedSize = info->nDownloadedSize;
  info->nDownloadSpeed = m_speedCalculator.GetSpeed();
  info->stOrigin.nSpeed = info->nDownloadSpeed;
  info->stOrigin.nBytes = m_received;
  return 9000;
}

void HLSSubTask::GetSubTaskDownloadInfo(DownloadInfo::TaskDownloadInfo* info) {
  if (info == nullptr) return;
  const uint64_t speed = m_speedCalculator.GetSpeed();
  info->setDownloadSpeed(speed);
  info->setOriginSpeed(speed);
  info->setDcdnSpeed(0);
  info->setPcdnSpeed(0);
  info->setP2PSpeed(0);
  info->setBonusSpeed(0);
  info->setTotalRes(m_origin != nullptr ? 1 : 0);
  // The connection counts as successful once data has arrived, not when it opens.
  info->setTotalResConnSucc(m_origin != nullptr && m_received > 0 ? 1 : 0);
  info->setTotalP2PRes(0);
  info->setTotalDcdnRes(0);
  info->setTotalPcdnRes(0);
  info->setTotalBonusRes(0);
  info->setP2PResConnSucc(0);
  info->setDcdnResConnSucc(0);
  info->setPcdnResConnSucc(0);
  info->setBonusResConnSucc(0);
}

int32_t HLSSubTask::GetDownloadResInfoEx(DownloadInfo::DOWNLOAD_RES_INFO_EX* info) {
  if (info == nullptr) return 9112;
  *info = DownloadInfo::DOWNLOAD_RES_INFO_EX{};
  // Without a dispatcher, as before the first start, the caller gets 9102 and a cleared structure.
  return m_dispatcher != nullptr ? m_dispatcher->GetDownloadResInfoEx(info) : 9102;
}

int32_t HLSSubTask::GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) {
  if (info == nullptr) return 9112;
  info->nOriginTotal = m_origin != nullptr ? 1 : 0;
  info->nOriginUsing = m_status == QJ_TASK_RUNNING && m_origin != nullptr ? 1 : 0;
  return 9000;
}
