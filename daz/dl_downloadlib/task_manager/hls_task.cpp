/*
 * Drives one HLS download: it fetches playlist texts, then the files they list, through a bounded
 * pool of reused sub-tasks. StartTask begins with the main playlist; playlist bytes come back
 * through OutputDataAndReleaseBuffer and go to the handler that asked for them. RealStartSubTask
 * picks the next file and starts an idle sub-task on it, and NotifyFinish books the result and
 * refills the free slot. The two share per-playlist cursors, a map of failed files with their
 * retry counts, and the queues of working sub-tasks. SetTaskFinish only records the end and posts
 * the news, so StopTask, or UnInitManager calling it, must still free sub-tasks and timers.
 */
#include "task_manager/hls_task.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "data_pipe/http_log_text.h"
#include "utility/uri.h"
#include "resource/resource.h"
#include "utility/setting.h"
#include "hls_task/hls_playlist_names.h"
#include "download_dispatcher/global_flow_regulation.h"
#include "utility/speed_manager.h"
#include "task_manager/task_manager.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/json_helper.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/task_data_memory.h"
#include "utility/qj_errno.h"

namespace {
SLogId s_logId("hls_task");

// Passed as the timers' last argument and cast back in OnTimer, so one static callback can serve
// both timers.
enum : uintptr_t { kSpeedTimer = 1, kRefreshTimer = 2 };

// Can be null, so callers test the result before using it.
qjdownloadlib::TaskStatModule* Stats() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}

// True for a regular file only: a directory of that name or a failed stat counts as missing.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// A concurrency of 0 is raised to 1, because a pool of no sub-tasks would never fetch a file.
HLSTask::HLSTask(uint64_t taskId, const std::string& url, const std::string& taskDirectory,
                 uint64_t selected, uint32_t concurrency)
    : Task(taskId, 16), HLSTaskPlaylists(url, taskDirectory, selected, std::max(1u, concurrency)) {
  if (const Setting* s = SingletonEx<Setting>::GetInstance()) {
    m_subTaskRetryTime = s->GetUInt32("hls", "uint32_hls_subtask_retry_time", 16);
  }
  m_name = HLS_FILE_NAME;
  Task::SetPath(taskDirectory);
  Task::SetFileName(HLS_FILE_NAME);
}

// The query and the posted notices hold a pointer to this task, so they go before anything they
// could touch. The pool owns its sub-tasks through raw pointers, hence the explicit delete; the
// idle queue only borrows them.
HLSTask::~HLSTask() {
  m_resInfoQuery.reset();
  m_asynEventManager.Clear();
  StopTimers();
  m_playlistFetches.clear();
  m_endedFetches.clear();
  for (HLSSubTask* sub : m_subTaskPool) delete sub;
  m_subTaskPool.clear();
}

// The leading :: picks the free function; without it the method would call itself.
bool HLSTask::IsUriSchemaSupport(const std::string& url) { return ::IsUriSchemaSupport(url); }

// The values reach a sub-task through PassRequest when it is created. Sub-tasks that already exist
// keep what they were given then.
void HLSTask::SetRequest(const HLSRequestInfo& request) {
  m_cookie = request.cookie;
  m_refUrl = request.refUrl;
  m_userAgent = request.userAgent;
  m_user = request.user;
  m_password = request.password;
}

// Zero leaves a limit as it is. The value ~0ull means no limit, which StopTask and SetTaskFinish
// test before they drop the resume file.
void HLSTask::SetBufferLimits(uint64_t maxSize, uint64_t maxDurationSeconds) {
  if (maxSize != 0) m_maxBufferSize = maxSize;
  if (maxDurationSeconds != 0) m_maxBufferDuration = maxDurationSeconds;
}

// Lowering the number stops nothing at once: NotifyFinish destroys surplus sub-tasks as they end.
void HLSTask::SetConcurrency(uint32_t concurrency) {
  const uint32_t old = m_concurrency;
  m_concurrency = std::max(1u, concurrency);
  // In any other state the new number is only stored and is used by later starts.
  if (m_status == QJ_TASK_RUNNING && m_concurrency > old && m_remainingPlaylists == 0 &&
      !m_limitReached) {
    StartSubTask(m_concurrency - std::max(old, m_runningSubTaskCount));
  }
}

void HLSTask::StatText(const std::string& key, const std::string& value) {
  if (auto* s = Stats()) s->AddTaskStatInfo(m_reportId, key, value);
}

void HLSTask::AddStat(const std::string& key, int64_t value) {
  if (auto* s = Stats()) s->AddTaskStatInfo(m_reportId, key, value, 0);
}

// Nothing is set up before StartTask. Success is 0 here, not the 9000 that most other calls
// return.
int32_t HLSTask::InitManager() {
  SLOG_INFO(s_logId, "reportid: %u, taskid: %llu, status: %d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  return 0;
}

// A finished task keeps its success or failure status through StopTask, so m_stopping is what
// tells whether the cleanup has already run. A task that is still running is left as it is.
int32_t HLSTask::UnInitManager() {
  // A task released after its end was never stopped: its sub-tasks,
  // timers and books go now, and a finished copy loses its resume file.
  if ((m_status == QJ_TASK_SUCCESS || m_status == QJ_TASK_FAILED) && !m_stopping) StopTask(0);
  return 9000;
}

int32_t HLSTask::RemoveTaskCfg() {
  m_config.DeleteConfig();
  return 9000;
}

// Tells a reader whether waiting for this path makes sense: it must be a listed file that is not
// yet on disk and still has attempts left. The first list entry that gives the path decides.
bool HLSTask::WillFetchPlayFile(const std::string& path) const {
  if (m_status != QJ_TASK_RUNNING || m_limitReached || !HlsIsInsideDir(m_taskDir, path)) {
    return false;
  }
  // A file under its final name is whole: the reader takes it from disk.
  if (FileExists(path)) return false;
  for (const auto& [playlist, entry] : m_playlistInfos) {
    for (const PlaylistInfo& info : entry.second) {
      // Compares the directory part first, so that the full name is built only for files that can
      // match.
      if (info.dir.size() >= path.size() || path.compare(0, info.dir.size(), info.dir) != 0)
        continue;
      if (info.dir + GetPlaylistName(info.name, URL_DELIMITER) != path) continue;
      // The key is URL plus range, as in RealStartSubTask and NotifyFinish. A missing entry means
      // the file has not failed so far.
      auto failed = m_failedFiles.find(info.url + info.range);
      return failed == m_failedFiles.end() || failed->second < m_subTaskRetryTime;
    }
  }
  return false;
}

// Headers are accepted only before the first start, because sub-tasks copy them when they are
// created. Other states each give their own error code.
int32_t HLSTask::SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) {
  switch (m_status) {
    case QJ_TASK_IDLE:
      break;
    case QJ_TASK_RUNNING:
      return 9106;
    case QJ_TASK_SUCCESS:
    case QJ_TASK_FAILED:
      return 9118;
    default:
      return 9105;
  }
  const std::string& name = pair.key;
  // HTTP header names ignore case, hence strcasecmp. A second call for one of these three names
  // replaces the value, while other headers are appended, so a repeated name is kept twice.
  if (strcasecmp(name.c_str(), "Cookie") == 0) {
    m_cookie = pair.value;
  } else if (strcasecmp(name.c_str(), "Referer") == 0) {
    m_refUrl = pair.value;
  } else if (strcasecmp(name.c_str(), "User-Agent") == 0) {
    m_userAgent = pair.value;
  } else {
    m_requestHeaders.emplace_back(pair.key, pair.value);
  }
  return 9000;
}

// Gives "A:1;B:2" for two headers. Cookie, Referer and User-Agent are held in members of their own
// and do not appear here.
std::string HLSTask::HttpHeaderToString() const {
  std::string out;
  for (const auto& [name, value] : m_requestHeaders) {
    if (!out.empty()) out += ";";
    out += name + ":" + value;
  }
  return out;
}

// The user name and password are kept; only what SetHttpHeaderProperty can set is cleared.
void HLSTask::ResetHeaderInfo() {
  m_refUrl.clear();
  m_cookie.clear();
  m_userAgent.clear();
  m_requestHeaders.clear();
}

// --- Start and stop ---

int32_t HLSTask::StartTask() {
  SLOG_INFO(s_logId, "reportid: [%u] m_taskId=%llu, status:%d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  // Only an idle or a stopped task gets past these two tests; a finished one cannot be started
  // again.
  if (m_status == QJ_TASK_RUNNING) return 9106;
  if (m_status == QJ_TASK_SUCCESS || m_status == QJ_TASK_FAILED) return 9118;
  // Saves that a killed process left unfinished: the resume file and the
  // main playlist's copies (the others go as their handlers are made).
  for (const char* own : {CONFIG_NAME, HLS_FILE_NAME}) {
    JsonHelper::RemoveLeftTemporaries(m_taskDir + own);
    JsonHelper::RemoveLeftTemporaries(m_taskDir + own + BAK_SUFFIX);
  }
  // The first argument is true unless the task was created to continue. This has to come before
  // the limit test, which reads totals that a resume can restore.
  m_config.InitConfig(m_createMode != QJ_CREATE_CONTINUE, m_reportId, m_url, m_taskDir, this);
  // Returns before the status changes, so a task already at its limit has no timers or statistics
  // to undo.
  if (HasReachedLimit()) return 9110;
  // Must be set before the playlist download below: SetTaskFinish ignores a task that is not
  // running, and an early error would be lost.
  m_status = QJ_TASK_RUNNING;
  m_stopping = false;
  m_startTime = pal_current_time_ms();
  InitTaskStartTime();
  AddRunningTask();
  if (auto* s = Stats()) {
    Uri uri;
    const std::string logUrl = Uri::ParseUrl(m_url, uri) ? uri.to_noauth_string() : std::string();
    s->StartTask(m_reportId, 1, m_seqId, GetTaskModeName(static_cast<int32_t>(m_createMode)),
                 UrlForLog(m_url), m_refUrl, m_fileName);
    (void)logUrl;
  }
  AddStat("TaskType", 16);
  StatText("HttpHeader", HttpHeaderToString());
  if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance()) {
    global->AddRunningTask(GetTaskId(), 0);
    m_lastOriginBytes = global->GetTaskDownloadBytesByType(RECV_DATA_ORIGIN, GetTaskId(), 0);
  }
  // The speed timer repeats every 500 ms. The refresh timer fires once after 1000 ms and is armed
  // again by RefreshMaxGlobalSpeed. Without a timer service the download still runs, but these
  // figures are not updated.
  if (QJTimer* timers = qj_get_thread_timer()) {
    m_speedTimerId = timers->StartTimer(500, true, &HLSTask::OnTimer, this,
                                        reinterpret_cast<void*>(kSpeedTimer));
    m_refreshTimerId = timers->StartTimer(1000, false, &HLSTask::OnTimer, this,
                                          reinterpret_cast<void*>(kRefreshTimer));
  }
  DoQueryAllByUrl();
  const int32_t rc = DownloadMainPlaylist("");
  // The caller still gets 9000; it learns of this failure from the posted finish notice, as with
  // any later error.
  if (rc != 0) SetTaskFinish(rc);
  return 9000;
}

// Runs beside the playlist download, which does not wait for the answer. m_queryState is 1 once
// sent, 2 when answered and 3 when it failed or could not be sent; GetTaskInfo reports it. A
// restart reuses the query object.
void HLSTask::DoQueryAllByUrl() {
  m_queryStartTime = pal_current_time_ms();
  if (!m_resInfoQuery && m_queryFactory != nullptr) {
    m_resInfoQuery.reset(m_queryFactory->CreateQueryResInfo(this, m_reportId, GetTaskId()));
  }
  const bool sent =
      m_resInfoQuery && m_resInfoQuery->QueryByUrl(m_url, m_refUrl, m_fileName, "") == 0;
  m_queryState = sent ? 1 : 3;
}

void HLSTask::OnQuerySuccess(IHubProtocol*, ProtocolResponse* response) {
  SLOG_INFO(s_logId, "HLSTask::OnQuerySuccess");
  const auto* answer = static_cast<QueryResInfoResponse*>(response);
  AddStat("DownloadStrategy", answer->downloadStrategy);
  StatText("IndexExtraData", answer->extraData);
  m_queryState = 2;
  // Two upper-case hex digits per byte, so 0x3A becomes "3A". Reading each byte as unsigned keeps
  // values above 0x7F from giving a negative index.
  static const char* digits = "0123456789ABCDEF";
  m_gcid.clear();
  for (unsigned char c : answer->gcid) {
    m_gcid += digits[c >> 4];
    m_gcid += digits[c & 15];
  }
  if (!m_gcid.empty()) AddStat("HasIndexInfo", 1);
  // The answer can forbid the whole download. The task then fails with a code made from the
  // answer, and no success notice is posted.
  if (IsRestrictAllResource(answer->downloadStrategy)) {
    SetTaskFinish(TransformErrorCode(answer->errorCode));
    return;
  }
  AsynNotifyQuerySuccess();
}

// Only the state changes: the download carries on without the answer.
void HLSTask::OnQueryFailed(IHubProtocol*, int code) {
  SLOG_INFO(s_logId, "HLSTask::OnQueryFailed code=%d", code);
  m_queryState = 3;
}

// The listener is tested again inside the notice, since it may have been removed between posting
// and running.
void HLSTask::AsynNotifyQuerySuccess() {
  if (m_taskEvents == nullptr) return;
  m_asynEventManager.BindEvent(new HLSNotice([this] {
    if (m_taskEvents != nullptr) m_taskEvents->NotifyHLSQuerySuccess(this);
  }));
}

// Zeroing the ids makes a second call harmless, as when the destructor follows StopTask.
void HLSTask::StopTimers() {
  if (QJTimer* timers = qj_get_thread_timer()) {
    if (m_speedTimerId != 0) timers->CancelTimer(m_speedTimerId);
    if (m_refreshTimerId != 0) timers->CancelTimer(m_refreshTimerId);
  }
  m_speedTimerId = m_refreshTimerId = 0;
}

// Ends a running task or cleans up after a finished one. An idle task gives 9107 and a second stop
// 9105, so the cleanup below runs once per start.
int32_t HLSTask::StopTask(uint32_t reason) {
  SLOG_INFO(s_logId, "reportid: [%u] stop taskid=%llu, status:%d reason:%u", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status, reason);
  if (m_status == QJ_TASK_IDLE) return 9107;
  if (m_status == QJ_TASK_STOPPED || m_stopping) return 9105;
  m_stopping = true;
  const bool succeeded = m_status == QJ_TASK_SUCCESS;
  // A finished task keeps its result and error code; only a running one becomes stopped and takes
  // the reason as its code.
  if (m_status == QJ_TASK_RUNNING) {
    Task::m_errorCode = static_cast<int32_t>(reason);
    m_status = QJ_TASK_STOPPED;
  }
  for (auto& [url, queue] : m_workingSubTasks) {
    for (HLSSubTask* sub : queue) {
      sub->StopTask(reason);
      sub->UnInitManager();
      // Pooled sub-tasks are deleted from the pool further down, so only those outside it are
      // freed here; otherwise they would be freed twice.
      if (m_subTaskPool.count(sub) == 0) delete sub;
    }
  }
  // The queues now hold pointers to freed or soon freed objects, so they are emptied before
  // anything can walk them.
  m_workingSubTasks.clear();
  m_runningSubTaskCount = 0;
  m_idleSubTasks.clear();
  for (HLSSubTask* sub : m_subTaskPool) delete sub;
  m_subTaskPool.clear();
  m_playlistFetches.clear();
  m_endedFetches.clear();
  // The resume file is dropped only after a success without limits. With a limit, a success may
  // cover just part of the stream, and a later start needs the file to go on.
  if (succeeded && m_maxBufferSize == ~0ull && m_maxBufferDuration == ~0ull) {
    m_config.DeleteConfig();
  } else {
    m_config.SaveConfig();
  }
  StopTimers();
  // The source numbers are the ones RefreshMaxGlobalSpeed samples; a number missing there would be
  // reported as 0.
  static const std::pair<uint32_t, const char*> kMaxKeys[] = {
      {1, "MaxGlobalOriginSpeedDuringTask"}, {3, "MaxGlobalServerSpeedDuringTask"},
      {5, "MaxGlobalDcdnSpeedDuringTask"},   {7, "MaxGlobalPcdnSpeedDuringTask"},
      {6, "MaxGlobalP2pSpeedDuringTask"},    {8, "MaxGlobalBonusSpeedDuringTask"}};
  for (const auto& [source, key] : kMaxKeys) {
    AddStat(key, static_cast<int64_t>(GetTaskMaxGlobalResSpeed(source)));
  }
  ReleaseFileHandle();
  ReleaseRunningTask();
  if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance()) {
    global->ReleaseRunningTask(GetTaskId(), 0);
  }
  // Comes after the peak speeds, which must be added while the report is still open.
  if (auto* s = Stats()) s->StopTask(m_reportId);
  return 9000;
}

// --- Playlist fetches ---

int32_t HLSTask::BuildFileHandler(const std::string& url, const std::string& dir,
                                  const std::string& name, bool useBak, HLSFileHandler*& handler) {
  // Leftovers of an interrupted save are removed before the handler for these files exists.
  JsonHelper::RemoveLeftTemporaries(dir + name);
  JsonHelper::RemoveLeftTemporaries(dir + name + BAK_SUFFIX);
  const int32_t rc = HLSTaskPlaylists::BuildFileHandler(url, dir, name, useBak, handler);
  if (rc != 0) return rc;
  // The parameter is a reference to the caller's variable, so the notice captures this copy of the
  // pointer instead.
  HLSFileHandler* created = handler;
  // A file that opens later starts its fetch from NotifyFileOpened.
  if (created->OpensLater()) return 0;
  // Posted so that the caller is done with the new handler before its fetch begins. The handler
  // must live until the notice has run.
  m_asynEventManager.BindEvent(new HLSNotice([this, created] { FetchPlaylist(created); }));
  return 0;
}

void HLSTask::NotifyFileOpened(HLSFileHandler* handler) { FetchPlaylist(handler); }

// Starts one fetch for the handler, unless its backup already supplied the text. It is also the
// way to retry, each time with a new sub-task.
void HLSTask::FetchPlaylist(HLSFileHandler* handler) {
  if (m_status != QJ_TASK_RUNNING) return;
  if (handler->StartFetch()) return;  // delivered from its backup
  auto fetch = std::make_unique<HLSSubTask>(NewSubTaskId(), 16, this);
  // The empty directory marks a playlist fetch: NotifyFinish and NotifyOriginFirstResponse tell it
  // from a segment by that.
  fetch->SetFile(handler->GetUrl(), "", "", "", 0, "");
  PassRequest(fetch.get());
  fetch->SetDataWriter(this);
  fetch->InitManager();
  HLSSubTask* raw = fetch.get();
  // Stored before the start, because arriving data and the end notice find their handler through
  // this map.
  m_playlistFetches[handler] = std::move(fetch);
  raw->StartTask();
}

// Takes over the buffer: whichever way a non-null buffer leaves here, it has been freed and the
// caller's pointer cleared.
void HLSTask::OutputDataAndReleaseBuffer(IResource* resource, char** buffer, uint64_t position,
                                         uint32_t length) {
  if (buffer == nullptr || *buffer == nullptr) return;
  if (length == 0 || m_status != QJ_TASK_RUNNING) {
    data_memory_free_buffer(*buffer);
    *buffer = nullptr;
    return;
  }
  if (resource == nullptr || resource->GetResourceType() != 2) {
    HLSTaskPlaylists::m_errorCode = HLS_ERR_INDEX_TOO_LARGE;
    data_memory_free_buffer(*buffer);
    *buffer = nullptr;
    SLOG_ERROR(s_logId, "invalid resource type: %d",
               resource != nullptr ? resource->GetResourceType() : -1);
    return;
  }
  // The text is found again by the handler's URL, keyed as NotifyAllDataRead
  // keys it: the path and query of the URL it was asked for.
  HLSFileHandler* owner = nullptr;
  // The exact URL is tried first. Only if none matches does the second search compare path and
  // query alone, leaving out scheme and host.
  for (const auto& [handler, fetch] : m_playlistFetches) {
    if (fetch->GetUrl() == resource->GetInitUrl()) owner = handler;
  }
  if (owner == nullptr) {
    Uri uri;
    const std::string init = resource->GetInitUrl();
    for (const auto& [handler, fetch] : m_playlistFetches) {
      Uri other;
      if (Uri::ParseUrl(fetch->GetUrl(), other) && Uri::ParseUrl(init, uri) &&
          other.full_path() == uri.full_path()) {
        owner = handler;
      }
    }
  }
  // The buffer is freed right after this call, so the handler side must not keep the pointer.
  if (owner != nullptr) NotifyAllDataRead(owner, *buffer, position, length);
  data_memory_free_buffer(*buffer);
  *buffer = nullptr;
}

// Moves the fetch out of the map before anything else, so that a retry can store a new one under
// the same handler.
void HLSTask::OnPlaylistFetchEnd(HLSSubTask* fetch, int32_t code) {
  HLSFileHandler* handler = nullptr;
  for (auto& [h, f] : m_playlistFetches) {
    if (f.get() == fetch) handler = h;
  }
  // Not a fetch of the map, so there is no handler to tell.
  if (handler == nullptr) return;
  // The fetch object ends here; it is freed after its notice has returned.
  m_endedFetches.push_back(std::move(m_playlistFetches[handler]));
  m_playlistFetches.erase(handler);
  fetch->StopTask(code);
  // After the task has ended, the handler hears neither success nor failure.
  if (m_status != QJ_TASK_RUNNING) return;
  if (code == 0) {
    TAG_QJ_TASK_INFO_EX info{};
    // Read after StopTask, so this relies on the sub-task keeping its byte count through a stop.
    fetch->GetTaskInfo(&info);
    handler->OnFetchComplete(info.nDownloadedSize, fetch->GetFinalUrl());
    return;
  }
  // True asks for another try. Otherwise the error goes on to NotifyDataFetchFailed.
  if (handler->OnFetchFailed()) {
    FetchPlaylist(handler);
    return;
  }
  SLOG_ERROR(s_logId, "playlist fetch failed, errno: %d, url: %s", code,
             UrlForLog(handler->GetUrl()).c_str());
  NotifyDataFetchFailed(code);
}

// --- Sub-task starts ---

void HLSTask::SetHttpProxy(const HLSProxyInfo& proxy) {
  m_proxy = proxy;
  // Pooled sub-tasks use the new proxy from their next start; a transfer under way is not
  // interrupted. New sub-tasks get it through PassRequest.
  for (HLSSubTask* sub : m_subTaskPool) sub->SetHttpProxy(proxy);
}

// Gives a sub-task its own copy of the login, the proxy and the headers. The pair is built anew
// for each header because the setter takes a non-const reference.
void HLSTask::PassRequest(HLSSubTask* sub) const {
  sub->SetRequest(HLSRequestInfo{m_cookie, m_refUrl, m_userAgent, m_user, m_password});
  sub->SetHttpProxy(m_proxy);
  for (const auto& [name, value] : m_requestHeaders) {
    KeyValue<std::string, std::string> pair(name, value);
    sub->SetHttpHeaderProperty(pair);
  }
}

uint64_t HLSTask::NewSubTaskId() {
  // Used only without a task manager. The counter starts at 2^40 = 1,099,511,627,776 and is shared
  // by all HLS tasks, so two of them never hand out the same local id.
  static uint64_t s_localIds = 1ull << 40;
  return m_manager != nullptr ? m_manager->GetNewTaskId() : s_localIds++;
}

// The sub-task comes back set up but not started and not yet in the pool; the caller must take
// ownership.
HLSSubTask* HLSTask::NewSubTask() {
  auto* sub = new HLSSubTask(NewSubTaskId(), 18, this);
  sub->SetNoTimeout(m_downloadStrategy != 0);
  // The segments share the playlist task's limit.
  sub->GetSpeedControllerInjector().SetParentTaskLimitController(
      GetSpeedControllerInjector().GetTaskLimitController());
  PassRequest(sub);
  sub->InitManager();
  return sub;
}

// Adds up to count sub-tasks to the pool and tries to give each a file. One that finds no file
// stays idle until a later end or failure gives it work.
void HLSTask::StartSubTask(uint32_t count) {
  if (m_selectedFileCount == 0 && m_playlistKind >= 0) {
    // Nothing to fetch: the playlists were all there is.
  }
  for (uint32_t i = 0; i < count; ++i) {
    HLSSubTask* sub = NewSubTask();
    sub->SetHttpProxy(m_proxy);
    m_subTaskPool.insert(sub);
    m_idleSubTasks.push_back(sub);
    int32_t rc;
    // 9103 (file already in flight) and 9107 (no attempts left) each move the cursor past that
    // file, so trying again reaches the next one.
    do {
      rc = m_idleSubTasks.empty() ? 9000 : RealStartSubTask(m_idleSubTasks.front(), false);
    } while (rc == 9103 || rc == 9107);
    if (rc != 9000) {
      HLSTaskPlaylists::m_errorCode = rc;
      SLOG_ERROR(s_logId, "real start subtask failed, errno: %d", rc);
    }
    // RealStartSubTask ends the task when it finds nothing left to do, and more sub-tasks would
    // then be useless.
    if (m_status != QJ_TASK_RUNNING) return;
  }
}

// Picks a file by turns over the playlists of the list and describes it in m_choice. Returns 0
// when one was found, else 1. It does not advance the playlist's own file counter: the caller does
// that once it has dealt with the choice.
int32_t HLSTask::SelectNextFile(std::list<std::pair<std::string, uint32_t>>& list, int16_t& cursor,
                                bool useWorkCounter) {
  if (list.empty()) return 1;
  const int16_t n = static_cast<int16_t>(list.size());
  auto at = [&](int16_t i) {
    auto it = list.begin();
    std::advance(it, i);
    return it;
  };
  // Stepping on first makes successive calls serve different playlists: with three playlists and
  // the cursor at 0, the order tried is 1, 2, 0.
  cursor = static_cast<int16_t>((cursor + 1) % n);
  for (int16_t tried = 0; tried < n; ++tried) {
    auto entry = at(cursor);
    // The first counter belongs to the selected list, the second to the work list. A playlist seen
    // for the first time gets zeros and so starts at its first file.
    auto& counters = m_playlistCursors[entry->first];
    uint32_t candidate = useWorkCounter ? counters.second : counters.first;
    bool ok = candidate < entry->second;
    // With a strategy set, a work playlist may go only as far as m_strategyFileLimit; the selected
    // list has no such bound.
    if (ok && useWorkCounter && m_downloadStrategy != 0) {
      ok = candidate < static_cast<uint32_t>(m_strategyFileLimit);
    }
    if (ok) {
      auto& files = m_playlistInfos[entry->first].second;
      if (files.empty()) return 1;
      if (candidate >= files.size()) {
        SLOG_ERROR(s_logId, "playlistInfoIndex: %u, playlistInfos size: %zu", candidate,
                   files.size());
        candidate = static_cast<uint32_t>(files.size() - 1);
      }
      const PlaylistInfo& info = files[candidate];
      m_choice.url = info.url;
      m_choice.dir = info.dir;
      m_choice.range = info.range;
      m_choice.duration = info.duration;
      // Must be the same conversion as in WillFetchPlayFile, or a reader's path would never match
      // the file written.
      m_choice.name = GetPlaylistName(info.name, URL_DELIMITER);
      m_choice.path = info.dir + m_choice.name;
      m_choice.playlist = entry->first;
      m_choice.position = candidate;
      return 0;
    }
    cursor = static_cast<int16_t>((cursor + 1) % n);
  }
  return 1;
}

// Fallback once the selected list has run out. The unselected playlist it settles on replaces
// m_selectPlaylists, so following calls continue there directly.
int32_t HLSTask::SelectNextUnselectedPlaylist() {
  for (const auto& [url, selected] : m_playlistSelected) {
    if (selected) continue;
    m_selectPlaylists.clear();
    m_selectPlaylists.emplace_back(url, static_cast<uint32_t>(m_playlistInfos[url].second.size()));
    if (SelectNextFile(m_selectPlaylists, m_selectCursor, false) == 0) return 0;
  }
  return 1;
}

// Gives the front idle sub-task the next file. 9000 means started or nothing to do; 9103 and 9107
// mean a file was skipped and the caller should call again; other values are the sub-task's own
// start error.
int32_t HLSTask::RealStartSubTask(HLSSubTask* subTask, bool flag) {
  (void)flag;
  if (m_status != QJ_TASK_RUNNING || m_limitReached || m_idleSubTasks.empty()) return 9000;
  for (;;) {
    bool fromWork = false;
    int32_t found = 1;
    // Work playlists come first, then the selected ones, then those not selected.
    if (!m_workPlaylists.empty()) {
      found = SelectNextFile(m_workPlaylists, m_workCursor, true);
      fromWork = found == 0;
    }
    if (found != 0) found = SelectNextFile(m_selectPlaylists, m_selectCursor, false);
    if (found != 0) found = SelectNextUnselectedPlaylist();
    if (found != 0) {
      // Nothing left to start: the end test may already hold.
      if (m_runningSubTaskCount == 0 && GetOnWorkTaskCount() == 0 && m_downloadStrategy == 0) {
        // Selected minus failed files, held at zero: 10 selected with 2 failed gives 8, and 3
        // selected with 5 failed gives 0 instead of wrapping round.
        m_downloadedFileCount =
            m_selectedFileCount - std::min<uint64_t>(m_selectedFileCount, m_failedFiles.size());
        if (m_failedFiles.empty()) {
          SLOG_INFO(s_logId, "task has aready finished, download file count: %llu",
                    static_cast<unsigned long long>(m_downloadedFileCount));
          SetTaskFinish(0);
        } else {
          SLOG_INFO(s_logId, "task has not all finished, download file count: %llu",
                    static_cast<unsigned long long>(m_downloadedFileCount));
          SetTaskFinish(HLS_ERR_NOT_ALL_FINISHED);
        }
      }
      return 9000;
    }
    auto& counters = m_playlistCursors[m_choice.playlist];
    // Refers to the counter of the list the file came from; advancing the other one would offer
    // the same file again.
    uint32_t& counter = fromWork ? counters.second : counters.first;
    const std::string key = m_choice.url + m_choice.range;
    // The same file can be listed in more than one playlist, or be met again after a failure moved
    // the cursor back.
    if (ExistSubTask(m_choice.url, m_choice.range)) {
      counter = m_choice.position + 1;
      return 9103;
    }
    auto failed = m_failedFiles.find(key);
    if (failed != m_failedFiles.end() && failed->second >= m_subTaskRetryTime) {
      counter = m_choice.position + 1;
      return 9107;
    }
    counter = m_choice.position + 1;
    // A file already whole on disk (a continued task) is not fetched again.
    if (failed == m_failedFiles.end() && FileExists(m_choice.path)) {
      // m_downloadedFileCount is not raised here; the end test works it out from the selected and
      // failed files.
      m_finishedFiles.insert(key);
      continue;
    }
    if (!HlsIsInsideDir(m_taskDir, m_choice.path)) {
      SLOG_ERROR(s_logId, "unsafe file name, url: %s", UrlForLog(m_choice.url).c_str());
      // Storing the full retry count marks the file as given up at once, so the task will end with
      // HLS_ERR_NOT_ALL_FINISHED.
      m_failedFiles[key] = m_subTaskRetryTime;
      continue;
    }
    HLSSubTask* sub = m_idleSubTasks.front();
    m_idleSubTasks.pop_front();
    ++m_runningSubTaskCount;
    // Counts retries, not first attempts: NotifyFinish creates the entry with 0. With a limit of 2
    // a file is started three times, the entry going from 0 to 1 to 2, and is then skipped with
    // 9107.
    if (failed != m_failedFiles.end()) ++failed->second;
    sub->SetFile(m_choice.url, m_choice.dir, m_choice.name, m_choice.range, m_choice.duration,
                 m_choice.playlist);
    // Remembered so that a failure moves back the right one of the two counters.
    sub->SetWorkList(fromWork);
    m_workingSubTasks[m_choice.playlist].push_back(sub);
    const int32_t rc = sub->StartTask();
    return rc;
  }
}

// Counts the queued sub-tasks, pooled or not, whereas m_runningSubTaskCount counts occupied pool
// slots. The end tests need both to be zero.
uint32_t HLSTask::GetOnWorkTaskCount() const {
  uint32_t total = 0;
  for (const auto& [url, queue] : m_workingSubTasks) total += static_cast<uint32_t>(queue.size());
  return total;
}

// Finds the queue by the playlist URL the sub-task was started with, so it must run before SetFile
// changes that. The object itself is not freed.
void HLSTask::RemoveWorkSubTask(HLSSubTask* subTask) {
  auto it = m_workingSubTasks.find(subTask->GetPlaylistUrl());
  if (it == m_workingSubTasks.end()) return;
  auto found = std::find(it->second.begin(), it->second.end(), subTask);
  if (found != it->second.end()) it->second.erase(found);
}

// The range is part of the identity: two byte ranges of one URL are separate files and may run
// together.
bool HLSTask::ExistSubTask(const std::string& url, const std::string& range) const {
  for (const auto& [playlist, queue] : m_workingSubTasks) {
    for (HLSSubTask* sub : queue) {
      if (sub->GetUrl() == url && sub->GetRange() == range) return true;
    }
  }
  return false;
}

// Works back from the file name to the index in the playlist's list. A name starting with 12 gives
// 12; if it ends in VIDEA_SUFFIX and 2 side files precede the segments, it gives 14. A name
// without a leading number gives 0.
uint32_t HLSTask::FilePosition(HLSSubTask* subTask, uint32_t sideFiles) const {
  const std::string name = GetPlaylistName(subTask->GetFileNameOnly(), URL_DELIMITER);
  const size_t dot = name.find('.');
  const uint32_t number = static_cast<uint32_t>(std::atoi(name.substr(0, dot).c_str()));
  const std::string suffix = dot == std::string::npos ? std::string() : name.substr(dot);
  return suffix == VIDEA_SUFFIX ? number + sideFiles : number;
}

// The caller must already have taken the pointer out of the pool and the queues.
void HLSTask::DestroySubTask(HLSSubTask* subTask) {
  subTask->UnInitManager();
  delete subTask;
}

// --- Sub-task ends ---

void HLSTask::NotifyFinish(HLSSubTask* subTask, int32_t code) {
  // Frees fetches whose ends were handled in earlier calls. They could not be freed then, because
  // they were the objects making the call.
  m_endedFetches.clear();
  if (m_playlistFetches.size() != 0 && subTask->GetDir().empty() &&
      m_subTaskPool.count(subTask) == 0) {
    OnPlaylistFetchEnd(subTask, code);
    return;
  }
  // Done before any end test, which would otherwise still count this sub-task as working.
  RemoveWorkSubTask(subTask);
  const std::string key = subTask->GetUrl() + subTask->GetRange();
  const std::string fileName = GetPlaylistName(subTask->GetFileNameOnly(), URL_DELIMITER);
  TAG_QJ_TASK_INFO_EX info{};
  info.nLength = sizeof(info);
  // Taken while the sub-task still exists: its figures are used below, and the object may be
  // destroyed at the end of this bookkeeping.
  subTask->GetTaskInfo(&info);
  if (code == 0) {
    m_downloadedFileSize += info.nFileSize;
    m_downloadedDataSize += info.nDownloadedSize;
    m_checkedSize += info.nCheckedSize;
    m_downloadedDuration += subTask->GetDuration();
    m_failedFiles.erase(key);
    // The insert tells whether the file is new to the set, so one that is fetched twice is counted
    // once.
    if (m_finishedFiles.insert(key).second) ++m_downloadedFileCount;
    if (m_downloadedFileCount != 0) {
      // Average size plus one, times the selected files: 3 files of 3000 bytes together and 10
      // selected give (1000 + 1) * 10 = 10010. The extra byte makes up for the division rounding
      // down.
      m_estimatedTotalSize =
          (m_downloadedFileSize / m_downloadedFileCount + 1) * m_selectedFileCount;
    }
  } else {
    auto entry = m_playlistInfos.find(subTask->GetPlaylistUrl());
    const uint32_t sideFiles = entry != m_playlistInfos.end() ? entry->second.first : 0;
    const uint32_t position = FilePosition(subTask, sideFiles);
    auto& counters = m_playlistCursors[subTask->GetPlaylistUrl()];
    auto failed = m_failedFiles.find(key);
    // Moves the cursor back so that the file is offered again. If file 3 fails with the cursor at
    // 7, the search restarts at 3 and passes over 4 to 6, since they are in flight or on disk.
    if (failed == m_failedFiles.end() || failed->second < m_subTaskRetryTime) {
      if (subTask->IsWorkList()) {
        counters.second = position;
      } else if (position < counters.first) {
        counters.first = position;
      }
      // Zero because no retry has started yet; RealStartSubTask raises it with each one.
      if (failed == m_failedFiles.end()) m_failedFiles[key] = 0;
    }
    m_finishedFiles.erase(key);
    if (auto* s = Stats())
      s->AddTaskStatInfo(m_reportId, "SubTaskFailCount", static_cast<int64_t>(1), 1);
    SLOG_WARN(s_logId, "task failed, taskid: %llu, errno: %d, url: %s",
              static_cast<unsigned long long>(subTask->GetTaskId()), code, UrlForLog(key).c_str());
  }
  // Saved after each segment's end, so a killed process loses little of its progress.
  m_config.SaveConfig();
  m_originRecvBytes += info.stOrigin.nBytes;
  m_p2sRecvBytes += info.stP2s.nBytes;
  m_p2pRecvBytes += info.stP2p.nBytes;
  // UpdateSpeed adds this to the bytes of the working sub-tasks. This one has just left the
  // queues, so without its share here the total would fall.
  m_finishedRecvBytes = m_originRecvBytes + m_p2sRecvBytes + m_p2pRecvBytes;
  subTask->StopTask(static_cast<uint32_t>(code));
  const bool pooled = m_subTaskPool.count(subTask) != 0;
  if (pooled) {
    // The count still includes this sub-task. With 5 running and the concurrency lowered to 3, the
    // ends at 5 and 4 destroy their sub-tasks, and the one at 3 is kept for reuse.
    if (m_concurrency >= m_runningSubTaskCount) {
      m_idleSubTasks.push_back(subTask);
    } else {
      auto idle = std::find(m_idleSubTasks.begin(), m_idleSubTasks.end(), subTask);
      if (idle != m_idleSubTasks.end()) m_idleSubTasks.erase(idle);
      m_subTaskPool.erase(subTask);
      DestroySubTask(subTask);
    }
  } else {
    DestroySubTask(subTask);
  }
  // The result is booked even for a task that has ended, but nothing new is started.
  if (m_status != QJ_TASK_RUNNING) {
    if (pooled && m_runningSubTaskCount > 0) --m_runningSubTaskCount;
    return;
  }
  // A name of "0" or "0." plus a suffix is the first segment; the time is measured from StartTask.
  if (code == 0 && (fileName == "0" || fileName.rfind("0.", 0) == 0)) {
    AddStat("FirstTSFinishTime", static_cast<int64_t>(pal_current_time_ms() - m_startTime));
  }
  // Reaching the limit counts as success. Sub-tasks still at work are left for StopTask to end.
  if (HasReachedLimit()) {
    SetTaskFinish(0);
    return;
  }
  if (m_limitReached) {
    EndWhenLimitReached();
    return;
  }
  if (pooled) {
    // The slot is given back before the next start, because the end test in RealStartSubTask needs
    // the count to be 0.
    if (m_runningSubTaskCount > 0) --m_runningSubTaskCount;
    if (m_runningSubTaskCount < m_concurrency && !m_idleSubTasks.empty()) {
      int32_t rc;
      do {
        if (m_idleSubTasks.empty()) break;
        rc = RealStartSubTask(m_idleSubTasks.front(), false);
        if (rc != 9000 && rc != 9103) {
          HLSTaskPlaylists::m_errorCode = rc;
          SLOG_ERROR(s_logId, "real start subtask failed, errno: %d", rc);
        }
      } while ((rc == 9103 || rc == 9107) && m_status == QJ_TASK_RUNNING);
    }
  }
  // The start attempt above may itself have ended the task.
  if (m_status != QJ_TASK_RUNNING) return;
  // Same end test as in RealStartSubTask, for ends that did not call it, such as that of a
  // sub-task outside the pool.
  if (m_runningSubTaskCount == 0 && GetOnWorkTaskCount() == 0 && m_downloadStrategy == 0) {
    m_downloadedFileCount =
        m_selectedFileCount - std::min<uint64_t>(m_selectedFileCount, m_failedFiles.size());
    if (!m_failedFiles.empty()) {
      SLOG_INFO(s_logId, "task has not all finished, download file count: %llu",
                static_cast<unsigned long long>(m_downloadedFileCount));
      SetTaskFinish(HLS_ERR_NOT_ALL_FINISHED);
    } else {
      SLOG_INFO(s_logId, "task has aready finished, download file count: %llu",
                static_cast<unsigned long long>(m_downloadedFileCount));
      SetTaskFinish(0);
    }
  }
}

// Either limit is enough by itself. The duration is cut to whole seconds: 59.9 against a limit of
// 60 compares as 59 and is not yet reached.
bool HLSTask::HasReachedLimit() const {
  if (m_downloadedFileSize < m_maxBufferSize &&
      static_cast<uint64_t>(m_downloadedDuration) < m_maxBufferDuration) {
    return false;
  }
  SLOG_INFO(s_logId, "downloaded data %llu %f has reached the limit: %llu %llu",
            static_cast<unsigned long long>(m_downloadedFileSize), m_downloadedDuration,
            static_cast<unsigned long long>(m_maxBufferSize),
            static_cast<unsigned long long>(m_maxBufferDuration));
  return true;
}

// One finished file is enough for success; with none the task fails.
void HLSTask::EndWhenLimitReached() {
  SetTaskFinish(m_downloadedFileCount != 0 ? 0 : HLS_ERR_NOT_ALL_FINISHED);
  SLOG_INFO(s_logId,
            "downloaded data %llu %f is reaching the limit: %llu %llu, downloaded file count: %llu",
            static_cast<unsigned long long>(m_downloadedFileSize), m_downloadedDuration,
            static_cast<unsigned long long>(m_maxBufferSize),
            static_cast<unsigned long long>(m_maxBufferDuration),
            static_cast<unsigned long long>(m_downloadedFileCount));
}

// Looks ahead once a file's size is known, and stops the file if it would reach a limit. With 90
// MB done and a limit of 100 MB, a 12 MB file is stopped. Files still in flight are not part of
// the sum.
void HLSTask::NotifyOriginFirstResponse(HLSSubTask* subTask, uint64_t fileSize) {
  if (m_subTaskPool.count(subTask) == 0 && subTask->GetDir().empty()) return;  // a playlist
  const uint64_t duration = static_cast<uint64_t>(m_downloadedDuration + subTask->GetDuration());
  if (m_downloadedFileSize + fileSize < m_maxBufferSize && duration < m_maxBufferDuration) return;
  // From now on RealStartSubTask starts nothing more.
  m_limitReached = true;
  SLOG_INFO(s_logId, "task data %llu %f will reach the limit: %llu %llu, downloaded data: %llu %f",
            static_cast<unsigned long long>(fileSize), subTask->GetDuration(),
            static_cast<unsigned long long>(m_maxBufferSize),
            static_cast<unsigned long long>(m_maxBufferDuration),
            static_cast<unsigned long long>(m_downloadedFileSize), m_downloadedDuration);
  // Stopped from inside its own report: the object goes back to the idle
  // queue and is only restarted from a later turn.
  subTask->StopTask(0);
  RemoveWorkSubTask(subTask);
  if (m_subTaskPool.count(subTask) != 0) {
    m_idleSubTasks.push_back(subTask);
  }
  // With other sub-tasks still at work, the next NotifyFinish ends the task instead.
  if (GetOnWorkTaskCount() == 0) EndWhenLimitReached();
}

// Fixes the outcome once: calls after an end or a stop change nothing. Sub-tasks and timers keep
// going until StopTask, but NotifyFinish starts no more files because the status has already
// changed.
void HLSTask::SetTaskFinish(int32_t code) {
  SLOG_INFO(s_logId, "task status: %d StopReason: %d", m_status, code);
  if (m_status == QJ_TASK_SUCCESS || m_status == QJ_TASK_FAILED) return;
  if (m_status != QJ_TASK_RUNNING) return;
  // The qualifier is needed: HLSTaskPlaylists has an m_errorCode of its own, and this one is what
  // GetTaskInfo reports.
  Task::m_errorCode = code;
  m_status = code != 0 ? QJ_TASK_FAILED : QJ_TASK_SUCCESS;
  m_resultCode = code == 0 ? 9000 : code;
  AddStat("ErrorCode", code);
  StatText("Status", GetTaskStatusName(m_status));
  // A finished copy without limits needs no resume file.
  if (code == 0 && m_maxBufferSize == ~0ull && m_maxBufferDuration == ~0ull) {
    m_config.DeleteConfig();
  }
  AsynNotifyTaskFinish(code);
}

// Posted, so the listener may be called only after the code that ended the task has returned. The
// task must survive NotifyHLSTaskFinish, as the following statement still uses it.
void HLSTask::AsynNotifyTaskFinish(int32_t code) {
  m_asynEventManager.BindEvent(new HLSNotice([this, code] {
    if (m_taskEvents != nullptr) m_taskEvents->NotifyHLSTaskFinish(this, code);
    NotifyTaskStatusToHost(code == 0 ? 1 : 3);
  }));
}

// --- Resume file ---

void HLSTask::GetTaskSummaryInfo(uint64_t& bandwidth, uint64_t& selectedFileCount,
                                 uint64_t& downloadedFileCount, uint64_t& downloadedDataSize,
                                 uint64_t& downloadedFileSize, double& duration) {
  bandwidth = m_selectedBandwidth;
  selectedFileCount = m_selectedFileCount;
  downloadedFileCount = m_downloadedFileCount;
  downloadedDataSize = m_downloadedDataSize;
  downloadedFileSize = m_downloadedFileSize;
  duration = m_downloadedDuration;
}

// Puts back the totals of an earlier run. File size and duration count towards the limits again,
// so a continued task does not get a fresh allowance.
void HLSTask::SetTaskSummaryInfo(uint64_t bandwidth, uint64_t selectedFileCount,
                                 uint64_t downloadedFileCount, uint64_t downloadedDataSize,
                                 uint64_t downloadedFileSize, double duration) {
  m_selectedBandwidth = bandwidth;
  m_selectedFileCount = selectedFileCount;
  m_downloadedFileCount = downloadedFileCount;
  m_downloadedDataSize = downloadedDataSize;
  // Kept apart so that the average speed leaves out bytes from earlier runs.
  m_resumedDataSize = downloadedDataSize;
  m_downloadedFileSize = downloadedFileSize;
  m_downloadedDuration = duration;
}

// --- Information ---

int32_t HLSTask::GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) {
  if (info == nullptr) {
    SLOG_ERROR(s_logId, "pTaskInfo is null");
    return 9112;
  }
  uint64_t fileSizes = 0, speeds = 0, serverSpeeds = 0, peerSpeeds = 0, counted = 0;
  uint64_t downloaded = m_downloadedDataSize, checked = m_checkedSize;
  uint64_t origin = m_originRecvBytes, server = m_p2sRecvBytes, peer = m_p2pRecvBytes;
  for (const auto& [url, queue] : m_workingSubTasks) {
    for (HLSSubTask* sub : queue) {
      TAG_QJ_TASK_INFO_EX one{};
      one.nLength = 224;
      sub->GetTaskInfo(&one);
      // ~0ull means the size is not known yet; such a sub-task is left out of all the sums and of
      // the average.
      if (one.nFileSize == ~0ull) continue;
      ++counted;
      fileSizes += one.nFileSize;
      speeds += one.nDownloadSpeed;
      serverSpeeds += one.stP2s.nSpeed;
      peerSpeeds += one.stP2p.nSpeed;
      downloaded += one.nDownloadedSize;
      checked += one.nCheckedSize;
      origin += one.stOrigin.nBytes;
      server += one.stP2s.nBytes;
      peer += one.stP2p.nBytes;
    }
  }
  // Takes the larger of the sub-tasks' sum and the timer's measurement, then adds the playlist
  // fetches, which are in neither queue.
  const uint64_t speed = std::max(speeds, m_speedCalculator.GetSpeed()) + GetFileHandlerAvgSpeed();
  uint64_t estimate = m_estimatedTotalSize;
  // Used until a first file has finished: two working files of 3000 bytes together and 10 selected
  // give (1500 + 1) * 10 = 15010.
  if (estimate == 0 && counted != 0) estimate = (fileSizes / counted + 1) * m_selectedFileCount;
  std::fill(std::begin(info->szCid), std::end(info->szCid), 0);
  std::fill(std::begin(info->szGcid), std::end(info->szGcid), 0);
  // An estimate that is too low must not make the file look smaller than what has already arrived.
  info->nFileSize = std::max(downloaded, estimate);
  info->nDownloadedSize = downloaded;
  info->nDownloadSpeed = speed;
  info->stOrigin.nSpeed = speed;
  info->stOrigin.nBytes = origin;
  info->stP2s.nBytes = server;
  info->stP2p.nBytes = peer;
  info->stP2s.nSpeed = serverSpeeds;
  info->stP2p.nSpeed = peerSpeeds;
  info->nCheckedSize = checked;
  info->nQueryIndexStatus = m_queryState;
  // Reports 1 before any file is selected, so that a progress calculation has no zero total.
  info->nTotalFileCount = m_selectedFileCount != 0 ? m_selectedFileCount : 1;
  info->nDownloadedFileCount = m_downloadedFileCount;
  info->nTaskStatus = static_cast<uint32_t>(m_status);
  info->nErrorCode = Task::m_errorCode;
  info->dcdn_res_state = -1;
  info->nDcdnHubErrCode = 0;
  info->nOriginErrCode = m_resultCode;
  m_speed = speed;
  m_fileSize = info->nFileSize;
  m_downloadBytes = downloaded;
  return 9000;
}

// Adds to what the caller's structure already holds and does not clear it. Only sub-tasks at work
// are covered.
int32_t HLSTask::GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* infoEx) {
  if (infoEx == nullptr) {
    SLOG_ERROR(s_logId, "pInfoEx is null");
    return 9112;
  }
  for (const auto& [url, queue] : m_workingSubTasks) {
    for (HLSSubTask* sub : queue) {
      TAG_QJ_TASK_INFO_EEX one{};
      sub->GetTaskInfoEx(&one);
      AddSourceCounts(*infoEx, one);
    }
  }
  return 9000;
}

// Builds the task's state as JSON. The file index is ignored, as the whole stream is one entry,
// and the info object is kept between calls and filled in anew.
Json::Value HLSTask::GetTaskDownloadInfo(int32_t fileIndex) {
  (void)fileIndex;
  if (m_downloadInfo == nullptr)
    m_downloadInfo = std::make_unique<DownloadInfo::TaskDownloadInfo>();
  DownloadInfo::TaskDownloadInfo& out = *m_downloadInfo;
  out.setTaskId(GetTaskId());
  out.setSubIndex(0);
  out.setGroupTaskId(0);
  if (const GlobalInfo* global = SingletonEx<GlobalInfo>::GetInstance())
    out.setPeerId(global->GetPeerid());
  out.setName(m_fileName);
  // The URL without its query: a signed link's signature stays out.
  out.setUrl(UrlForLog(m_url));
  out.setTaskType(GetTaskType());
  // The sums over the segments at work.
  uint64_t downloaded = m_downloadedDataSize, fileSizes = 0, speeds = 0, counted = 0;
  uint64_t dcdn = 0, pcdn = 0, p2p = 0, origin = 0, bonus = 0;
  // The slots are total, P2P, DCDN, PCDN and bonus. The arrays r and c and the setters below must
  // all keep this order.
  uint32_t res[5] = {}, conn[5] = {};
  for (const auto& [url, queue] : m_workingSubTasks) {
    for (HLSSubTask* sub : queue) {
      TAG_QJ_TASK_INFO_EX one{};
      one.nLength = sizeof(one);
      sub->GetTaskInfo(&one);
      downloaded += one.nDownloadedSize;
      // Unlike in GetTaskInfo, a sub-task of unknown size still adds its bytes and speed here, and
      // it counts in the average with a size of zero.
      if (one.nFileSize != ~0ull) fileSizes += one.nFileSize;
      speeds += one.nDownloadSpeed;
      ++counted;
      DownloadInfo::TaskDownloadInfo part;
      sub->GetSubTaskDownloadInfo(&part);
      dcdn += part.getDcdnSpeed();
      pcdn += part.getPcdnSpeed();
      p2p += part.getP2PSpeed();
      origin += part.getOriginSpeed();
      bonus += part.getBonusSpeed();
      const uint32_t r[5] = {part.getTotalRes(), part.getTotalP2PRes(), part.getTotalDcdnRes(),
                             part.getTotalPcdnRes(), part.getTotalBonusRes()};
      const uint32_t c[5] = {part.getTotalResConnSucc(), part.getP2PResConnSucc(),
                             part.getDcdnResConnSucc(), part.getPcdnResConnSucc(),
                             part.getBonusResConnSucc()};
      for (int i = 0; i < 5; ++i) {
        res[i] += r[i];
        conn[i] += c[i];
      }
    }
  }
  out.setDcdnSpeed(dcdn);
  out.setPcdnSpeed(pcdn);
  out.setP2PSpeed(p2p);
  out.setOriginSpeed(origin);
  out.setBonusSpeed(bonus);
  out.setTotalRes(res[0]);
  out.setTotalP2PRes(res[1]);
  out.setTotalDcdnRes(res[2]);
  out.setTotalPcdnRes(res[3]);
  out.setTotalBonusRes(res[4]);
  out.setTotalResConnSucc(conn[0]);
  out.setP2PResConnSucc(conn[1]);
  out.setDcdnResConnSucc(conn[2]);
  out.setPcdnResConnSucc(conn[3]);
  out.setBonusResConnSucc(conn[4]);
  uint64_t total = m_estimatedTotalSize;
  if (total == 0 && counted != 0) total = (fileSizes / counted + 1) * m_selectedFileCount;
  out.setTotalFileSize(std::max(total, downloaded));
  out.setDownloadSize(downloaded);
  out.setDownloadSpeed(std::max(speeds, m_speedCalculator.GetSpeed()) + GetFileHandlerAvgSpeed());
  const uint64_t duration =
      Stats() != nullptr ? Stats()->GetTaskEnduranceTime(m_reportId) / 1000 : 0;
  out.setDownloadDuration(duration);
  // With 400 bytes resumed, 1000 in total and a duration of 3, the average is 200. A duration that
  // rounds down to 0 gives 0 instead of a division by zero.
  out.setAvgDownloadSpeed(duration != 0 && downloaded > m_resumedDataSize
                              ? (downloaded - m_resumedDataSize) / duration
                              : 0);
  out.setTaskState(m_status);
  out.setTraceId(m_traceId);
  // The value -1 stays in place when there is no SpeedManager to ask.
  long long limit = -1, upload = -1;
  if (auto* speed = SingletonEx<SpeedManager>::GetInstance()) speed->GetSpeedLimit(limit, upload);
  out.setGlobalSpeedLimit(limit);
  out.setErrorCode(Task::m_errorCode);
  if (auto* regulation = SingletonEx<GlobalFlowRegulation>::GetInstance()) {
    out.setGlobalSpeedTarget(regulation->GetTargetThreshold(this));
  }
  const int32_t reason = Task::m_errorCode;
  // Only codes from QJ_ERR_RESTRICTED to QJ_ERR_SHIELD_LAST are shown as a shield error; any other
  // end gives 0.
  out.setShieldErrorCode(reason >= QJ_ERR_RESTRICTED && reason <= QJ_ERR_SHIELD_LAST ? reason : 0);
  return out.toJson();
}

uint64_t HLSTask::GetFileHandlerAvgSpeed() const {
  uint64_t total = 0;
  for (const auto& [url, entry] : m_fileHandlers) {
    if (entry.second != nullptr) total += entry.second->GetAvgSpeed();
  }
  return total;
}

// Bits 2 and 4 must both be set, and bit 1 too unless the task has no URL. So 7 restricts, 6 does
// so only with an empty URL, and 3 does not.
bool HLSTask::IsRestrictAllResource(uint32_t flags) const {
  return (flags & 2) != 0 && (flags & 4) != 0 && ((flags & 1) != 0 || m_url.empty());
}

// Reasons 2 to 6 get codes of their own, so 4 becomes QJ_ERR_RESTRICTED_BASE + 4; any other reason
// gives the general code.
int32_t HLSTask::TransformErrorCode(uint32_t reason) {
  return reason >= 2 && reason <= 6 ? static_cast<int32_t>(QJ_ERR_RESTRICTED_BASE + reason)
                                    : QJ_ERR_RESTRICTED;
}

void HLSTask::OnTimer(uint64_t timerId, void* user, void* which) {
  auto* task = static_cast<HLSTask*>(user);
  if (reinterpret_cast<uintptr_t>(which) == kSpeedTimer) {
    task->UpdateSpeed();
  } else if (timerId == task->m_refreshTimerId) {
    task->RefreshMaxGlobalSpeed();
  }
}

// Feeds the speed calculator with the growth of received bytes since the last tick: a total going
// from 5000 to 8000 adds 3000.
void HLSTask::UpdateSpeed() {
  auto* global = SingletonEx<GlobalStatInfo>::GetInstance();
  if (global == nullptr) return;
  uint64_t bytes = 0;
  for (const auto& [url, queue] : m_workingSubTasks) {
    for (HLSSubTask* sub : queue) {
      bytes += global->GetTaskDownloadBytesByType(RECV_DATA_ORIGIN, sub->GetTaskId(), 0);
    }
  }
  bytes += m_finishedRecvBytes;
  const uint64_t delta = (bytes - m_lastOriginBytes) & 0xFFFFFFFFull;
  // A total that has not grown adds nothing, but it still becomes the new baseline for the next
  // tick.
  if (bytes > m_lastOriginBytes) m_speedCalculator.AddBytes(delta);
  m_lastOriginBytes = bytes;
}

void HLSTask::RefreshMaxGlobalSpeed() {
  // This timer fires once, so its id is spent. Clearing it keeps StopTimers from cancelling a
  // stale id if no new timer is started.
  m_refreshTimerId = 0;
  if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance()) {
    // Keeps the highest speed seen for each source across all tasks; StopTask writes these peaks
    // to the statistics.
    for (uint32_t source : {1u, 3u, 5u, 7u, 6u, 8u}) {
      const uint64_t speed =
          global->GetAllTaskResSpeedLastSeconds(static_cast<RecvDataType>(source));
      uint64_t& kept = m_maxGlobalResSpeed[source];
      kept = std::max(kept, speed);
    }
    m_maxGlobalSpeed = std::max(m_maxGlobalSpeed, global->GetAllTaskDownloadSpeedLastSeconds());
  }
  if (QJTimer* timers = qj_get_thread_timer()) {
    m_refreshTimerId = timers->StartTimer(1000, false, &HLSTask::OnTimer, this,
                                          reinterpret_cast<void*>(kRefreshTimer));
  }
}

// Uses find because a const method cannot insert. A source not sampled so far gives 0, as in a
// task stopped within its first second.
uint64_t HLSTask::GetTaskMaxGlobalResSpeed(uint32_t source) const {
  auto it = m_maxGlobalResSpeed.find(source);
  return it == m_maxGlobalResSpeed.end() ? 0 : it->second;
}
