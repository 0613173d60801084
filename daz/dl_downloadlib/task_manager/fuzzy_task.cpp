/*
 * Runs one download through a sub-task, either a plain P2SP download (m_nSubType 1) or an HLS
 * download (16), and can change from one to the other. A small finished file that proves to be a
 * playlist is fetched again as HLS, and an HLS download that stalls or fails can become a plain
 * one. A change drops the old sub-task before it starts the new one, because both use the same
 * name on disk, once as a file and once as a directory. Request data stays in this task so that it
 * can be handed to whichever sub-task comes next. Finish reports arrive as queued notices and are
 * checked against the current sub-task pointer.
 */
#include "task_manager/fuzzy_task.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "http_pipe/http_resource.h"
#include "utility/uri.h"
#include "download_play/hls_parser.h"
#include "utility/setting.h"
#include "task_manager/sbase64_url.h"
#include "task_manager/task_manager.h"
#include "task_manager/url_kind.h"
#include "utility/global_stat_info.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/qj_errno.h"
#include "utility/url_for_log.h"

namespace {

SLogId g_log("fuzzy_task");

// A stall is seen only on a tick, so one that passes a 15000 ms limit is noticed up to about 2000
// ms late.
constexpr uint32_t kCheckIntervalMs = 2000;
// How long a failed HLS download waits for its running index query.
constexpr uint64_t kQueryWaitMs = 15001;

GlobalStatInfo* GlobalStats() { return SingletonEx<GlobalStatInfo>::GetInstance(); }

bool IsDirectory(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself: a symbolic link to a directory, named without a trailing
  // slash, does not count as a directory.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// 0, or the errno of a directory that is missing and cannot be made.
int MakeDirectory(const std::string& path) {
  if (IsDirectory(path)) return 0;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Success is judged by looking again, not by ec, so a directory that something else made in the
  // meantime is accepted. ENOTDIR covers the case where no error was given but the path is still
  // no directory.
  return IsDirectory(path) ? 0 : (ec ? ec.value() : ENOTDIR);
}

// Splits "dir/name" (no trailing separator) into "dir/" and "name".
void SplitLast(const std::string& full, std::string& dir, std::string& name) {
  // "/d/clip" gives "/d/" and "clip", while "clip" alone gives an empty dir. With a trailing slash
  // the name would come out empty.
  const size_t slash = full.rfind('/');
  dir = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
  name = slash == std::string::npos ? full : full.substr(slash + 1);
}

}  // namespace

// --- FuzzySubTask ---

FuzzySubTask::~FuzzySubTask() { m_asynEventManager.Clear(); }

IResource* FuzzySubTask::CreateOriginResource() {
  IResource* origin = P2spTask::CreateOriginResource();
  // Type 2 is what makes the cast to HttpResource below valid. The proxy is applied only with both
  // a host and a port.
  if (origin != nullptr && origin->GetResourceType() == 2 && m_proxy.port != 0 &&
      !m_proxy.host.empty()) {
    auto* http = static_cast<HttpResource*>(origin);
    http->m_proxyHost = m_proxy.host;
    http->m_proxyPort = m_proxy.port;
    http->m_proxyUser = m_proxy.user;
    http->m_proxyPassword = m_proxy.password;
  }
  return origin;
}

void FuzzySubTask::NotifyTaskFinish(int code, const std::string& text) {
  if (m_status != QJ_TASK_RUNNING) return;
  P2spTask::NotifyTaskFinish(code, text);
  FuzzySubTaskEvents* events = m_pEvents;
  // The parent is told by a queued notice because its handler may delete this sub-task, through
  // InspectSmallFile and DropP2spTask. A direct call would do that while the finish code is still
  // on the stack.
  m_asynEventManager.BindEvent(new HLSNotice([this, events, code] {
    if (events != nullptr) events->NotifyFinish(this, code);
  }));
}

// --- FuzzyTask ---

FuzzyTask::FuzzyTask(uint64_t taskId) : WrapperTask(taskId, kTaskType) {
  // Without a setting store both fields keep their initial values. The interval is in
  // milliseconds, as HlsToP2sp compares it with clock differences.
  if (const Setting* s = SingletonEx<Setting>::GetInstance()) {
    m_nConcurrency = s->GetUInt32("hls", "uint32_hls_fuzzy_concurrency", 3);
    m_nHlsToP2spMaxInterval = s->GetUInt32("hls", "uint32_hls_to_p2sp_max_interval", 15000);
  }
}

// Queued notices and the timer both hold a raw pointer to this task, so they are removed before
// the sub-tasks are stopped and deleted.
FuzzyTask::~FuzzyTask() {
  m_asynEventManager.Clear();
  StopCheckTimer();
  DropP2spTask(0);
  DropHlsTask(0);
  m_delayed.Clear();
}

int32_t FuzzyTask::GetTaskTypeFromUrl(const std::string& url) {
  std::string real = url;
  if (!real.empty()) {
    TAG_SBASE64_URL_INFO link;
    // 9000 means the link was decoded and its real URL is used; 9112 goes on with the text as
    // given. Other codes leave the kind unknown, which is 0. The results 16 and 1 are the values
    // StartTask expects in m_nSubType.
    const int32_t ret =
        GetReallyUrlFromSBase64Url(real.c_str(), static_cast<uint32_t>(real.size()), &link);
    if (ret == 9000) {
      real = link.strRealUrl;
    } else if (ret != 9112) {
      return 0;
    }
  }
  switch (GuessUrlKind(real)) {
    case UrlKind::kPlaylist:
      return 16;
    case UrlKind::kFile:
      return 1;
    default:
      return 0;
  }
}

bool FuzzyTask::IsPlainName(const std::string& name) {
  // Callers build paths from the name and then delete what is there, so "", ".", ".." and "a/b"
  // are refused. A NUL is refused too, because calls that take c_str() would see a shorter path
  // than the one checked.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

uint64_t FuzzyTask::NowMs() const {
  // m_clock, when set, replaces the system time in the stall and query checks.
  if (m_clock) return m_clock();
  return pal_current_time_ms();
}

// --- Names and extra request data ---

int32_t FuzzyTask::SetPath(const std::string& path) {
  // The value goes to the live plain sub-task and is also kept here, where StartTask reads it.
  if (m_pP2spTask != nullptr) m_pP2spTask->SetPath(path);
  return Task::SetPath(path);
}

int32_t FuzzyTask::SetFileName(const std::string& name) {
  if (m_pP2spTask != nullptr) m_pP2spTask->SetFileName(name);
  return Task::SetFileName(name);
}

int32_t FuzzyTask::SetFileNameLater(const char* fullPath, uint32_t length) {
  return m_pP2spTask != nullptr ? m_pP2spTask->SetFileNameLater(fullPath, length) : kOk;
}

int32_t FuzzyTask::SetConcurrency(uint32_t concurrency) {
  // An existing HLS sub-task gets the value directly; otherwise it is kept for StartHLSTask to
  // pass on.
  if (m_pHlsTask != nullptr) {
    m_pHlsTask->SetConcurrency(concurrency);
    return kOk;
  }
  m_nConcurrency = concurrency;
  return kOk;
}

int32_t FuzzyTask::SetHttpHeaderProperty(KeyValue<std::string, std::string>& pair) {
  if (m_status != QJ_TASK_IDLE) return 9106;
  // Kept in call order, duplicates included, and replayed to a sub-task when it is made, also
  // after a change of kind.
  m_httpHeaders.emplace_back(pair.key, pair.value);
  return kOk;
}

int32_t FuzzyTask::SetAccelerateToken(TAG_ACCELERATE_TOKEN_PARAM* token, int32_t) {
  // m_pP2spTask may be null here, before a plain sub-task exists or while HLS runs. GetTaskInfo
  // calls HandOn once there is one.
  return m_delayed.SetAccelerateToken(m_pP2spTask, token);
}

int32_t FuzzyTask::RemoveAccelerateToken(int32_t) {
  return m_delayed.RemoveAccelerateToken(m_pP2spTask);
}

int32_t FuzzyTask::AddServerResource(const std::string& url, const std::string& refUrl,
                                     const std::string& cookie, uint32_t appType, int32_t strategy,
                                     int32_t comeFrom, int32_t) {
  return m_delayed.AddServerResource(m_pP2spTask, url, refUrl, cookie, appType, strategy, comeFrom);
}

int32_t FuzzyTask::AddPeerResource(P2PResourceInfo* info, uint32_t comeFrom, uint32_t type,
                                   uint64_t value, const std::string& vipCdnAuth,
                                   const std::string& extra, int32_t) {
  return m_delayed.AddPeerResource(m_pP2spTask, info, comeFrom, type, value, vipCdnAuth, extra);
}

// --- Life ---

int32_t FuzzyTask::InitManager() {
  SLOG_INFO(g_log, "reportid: %u, taskid: %llu, status: %d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  return 0;
}

void FuzzyTask::InitTaskStatData() {
  InitCommonStatData();
  // SubType starts at 0 and is later set to 1 for a plain start, 2 for an HLS start, 3 for a file
  // that turned out to be a playlist, and 4 for an HLS download that became plain.
  StatInt("SubType", 0);
  StatInt("HLSToP2SPCount", 0);
  StatInt("FuzzyConcurrent", 0);
  StatInt("HLSToP2SPInterval", 0);
}

int32_t FuzzyTask::StartTask() {
  SLOG_INFO(g_log, "reportid: [%u] m_taskId=%llu, status:%d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  // A refused start returns before any statistics or start time are written.
  const int32_t begun = BeginStart();
  if (begun != QJ_API_SUCCESS) return begun;
  InitTaskStatData();
  InitTaskStartTime();
  if (m_nSubType == 1) {
    const std::string target = m_path + m_fileName;
    // A continued download that had become HLS left its directory here.
    if (m_createMode == 1 && IsPlainName(m_fileName) && IsDirectory(target)) {
      const std::string dir = target + "/";
      m_nSubType = 16;
      StatInt("SubType", 2);
      return StartHLSTask(dir, HLS_FILE_NAME, true);
    }
    StatInt("SubType", 1);
    return StartP2spTask(m_path, m_fileName, false);
  }
  if (m_nSubType != 16) return kNotSupported;
  // The task manager made the path "<requested path><name>/".
  const std::string target = m_path.empty() ? m_path : m_path.substr(0, m_path.size() - 1);
  // One trailing character is cut, so "/d/clip/" becomes "/d/clip", the name a plain download
  // would have used. SplitLast then gives "/d/" and "clip" for the sub-task.
  if (m_createMode == 1 && !IsDirectory(target) && IsRegularFile(target)) {
    // A previous run had switched to a plain download of the stream.
    std::string dir, name;
    SplitLast(target, dir, name);
    m_nSubType = 1;
    StatInt("SubType", 4);
    const int32_t ret = StartP2spTask(dir, name, true);
    // Counted only once the plain sub-task has really started.
    if (ret == kOk) StatInt("HLSToP2SPCount", 1, 1);
    return ret;
  }
  // The HLS sub-task gets this directory as its place to work, so it has to exist before the
  // start.
  if (MakeDirectory(m_path) != 0) {
    SLOG_ERROR(g_log, "mkdir failed, path: %s", m_path.c_str());
    return QJ_ERR_TASK_FOLDER_FAILED;
  }
  StatInt("SubType", 2);
  return StartHLSTask(m_path, m_fileName, false);
}

int32_t FuzzyTask::StartHLSTask(const std::string& path, const std::string& name, bool resumed) {
  if (m_pHlsTask != nullptr) return 9103;
  const uint64_t subId = m_manager != nullptr ? m_manager->GetNewTaskId() : 0;
  auto* hls = new HLSTask(subId, m_strUrl, path, 0, m_nConcurrency);
  hls->SetProtocolFactory(IndexQueryProtocolFactory::Engine());
  hls->SetTaskEvents(this);
  hls->SetTaskManager(m_manager);
  hls->SetSeqId(m_seqId);
  hls->SetRequest(
      HLSRequestInfo{m_strCookie, m_strReferer, m_strUserAgent, m_strUser, m_strPassword});
  hls->SetDomainToIp(m_strDomainToIp);
  if (m_proxy.port != 0)
    hls->SetHttpProxy(HLSProxyInfo{m_proxy.host, m_proxy.user, m_proxy.password, m_proxy.port});
  // SetHttpHeaderProperty takes a mutable reference, so a copy is passed and m_httpHeaders stays
  // intact for a later sub-task.
  for (auto& h : m_httpHeaders) {
    KeyValue<std::string, std::string> pair(h.first, h.second);
    hls->SetHttpHeaderProperty(pair);
  }
  hls->GetSpeedControllerInjector().SetTaskParentSpeedController(GetTaskSpeedController());
  hls->GetSpeedControllerInjector().SetParentTaskLimitController(
      GetSpeedControllerInjector().GetTaskLimitController());
  if (auto* global = GlobalStats()) global->AddTaskType(subId, STAT_TASK_FUZZY_SUB_HLS);
  const unsigned long long id = GetTaskId();
  const std::string url = UrlForLog();
  // The HLS task is made in its directory under its playlist's name; only
  // a different request is refused here.
  if (name != hls->GetFileName()) {
    SLOG_ERROR(g_log, "SetFileName failed, TaskId=[%llu] strFilename=[%s] nErrno=[%d] strUrl=[%s]",
               id, name.c_str(), kNameAlreadySet, ::UrlForLog(url).c_str());
    // No field points at hls yet, so this early return has to delete it itself.
    delete hls;
    return kNameAlreadySet;
  }
  hls->SetCreateMode(m_createMode);
  const int32_t ret = InitAndStartSubTask(
      hls, g_log, nullptr, [this](Task* t, uint32_t reason) { StopSubTask(t, reason); });
  if (ret != kOk) return ret;
  // Set only after a successful start; after a failed one the field stays null and GetTaskInfo
  // does not ask this sub-task.
  m_pHlsTask = hls;
  // Only a fresh playlist download gets the periodic check. Callers that pass resumed as true, for
  // a directory found on disk or a file that proved to be a playlist, get no timer from here.
  if (!resumed && m_nHlsToP2spTimerId == 0 && WatchesHlsForP2spSwitch()) StartCheckTimer();
  return kOk;
}

FuzzySubTask* FuzzyTask::MakeP2spSubTask(uint64_t taskId) { return new FuzzySubTask(taskId, this); }

int32_t FuzzyTask::StartP2spTask(const std::string& path, const std::string& name, bool fromHls) {
  if (m_pP2spTask != nullptr) return 9103;
  FuzzySubTask* sub = MakeP2spSubTask(m_manager != nullptr ? m_manager->GetNewTaskId() : 0);
  sub->SetSeqId(m_seqId);
  sub->SetOriginUrl(m_strUrl);
  if (!m_strCookie.empty()) sub->SetCookie(m_strCookie);
  sub->SetRefUrl(m_strReferer);
  sub->SetUserPassword(m_strUser, m_strPassword);
  sub->SetUserAgent(m_strUserAgent);
  if (m_proxy.port != 0)
    sub->SetHttpProxy(HLSProxyInfo{m_proxy.host, m_proxy.user, m_proxy.password, m_proxy.port});
  for (auto& h : m_httpHeaders) {
    KeyValue<std::string, std::string> pair(h.first, h.second);
    sub->SetHttpHeaderProperty(pair);
  }
  sub->SetParentTaskId(GetTaskId());
  sub->GetSpeedControllerInjector().SetTaskParentSpeedController(GetTaskSpeedController());
  sub->GetSpeedControllerInjector().SetParentTaskLimitController(
      GetSpeedControllerInjector().GetTaskLimitController());
  sub->SetTraceId(m_traceId, m_generateTraceId);
  if (auto* global = GlobalStats()) global->AddTaskType(sub->GetTaskId(), STAT_TASK_FUZZY_SUB_P2SP);
  if (fromHls) {
    // The token of such a download is the host's setting; none while empty.
    std::string text;
    if (const Setting* s = SingletonEx<Setting>::GetInstance()) {
      text = s->GetString("hls", "string_hls_to_p2sp_token", "");
    }
    if (!text.empty()) {
      // The token points into text and holds no copy, so text must stay unchanged until the call
      // returns.
      TAG_ACCELERATE_TOKEN_PARAM token{1, text.c_str(), static_cast<uint32_t>(text.size()), 0};
      sub->SetAccelerateToken(&token, 0);
    }
    sub->SetAllowUseResource(-2);
    sub->SetFromHls(true);
  }
  int32_t ret = NameSubTask(sub, g_log, path, name);
  if (ret != kOk) return ret;
  sub->SetCreateMode(m_createMode);
  // The running count is kept under this task's id, not the sub-task's. It is given back by the
  // second callback or, after a successful start, by DropP2spTask; a new exit path must keep that
  // balance.
  ret = InitAndStartSubTask(
      sub, g_log,
      [this] {
        if (auto* global = GlobalStats()) global->AddRunningTask(GetTaskId(), 0);
      },
      [this](Task* t, uint32_t reason) {
        StopSubTask(t, reason);
        if (auto* global = GlobalStats()) global->ReleaseRunningTask(GetTaskId(), 0);
      });
  if (ret != kOk) return ret;
  m_pP2spTask = sub;
  return kOk;
}

void FuzzyTask::StopSubTask(Task* sub, uint32_t reason) {
  SLOG_INFO(g_log, "Stop Reason: %d", reason);
  TakeDownSubTask(sub, reason);
}

void FuzzyTask::DropP2spTask(uint32_t reason) {
  if (m_pP2spTask == nullptr) return;
  FuzzySubTask* sub = m_pP2spTask;
  // Cleared before the stop, so a finish report that comes in during it no longer matches the
  // current sub-task in NotifyFinish. A second call finds null and does nothing.
  m_pP2spTask = nullptr;
  StopSubTask(sub, reason);
  delete sub;
  if (auto* global = GlobalStats()) global->ReleaseRunningTask(GetTaskId(), 0);
}

void FuzzyTask::DropHlsTask(uint32_t reason) {
  if (m_pHlsTask == nullptr) return;
  HLSTask* hls = m_pHlsTask;
  m_pHlsTask = nullptr;
  // The pointer check in NotifyHLSTaskFinish is not enough by itself: a later sub-task may be
  // allocated at the same address and would match an old notice.
  m_asynEventManager.Clear();  // its ends still on the way
  StopSubTask(hls, reason);
  delete hls;
}

int32_t FuzzyTask::StopTask(uint32_t reason) {
  SLOG_INFO(g_log, "task status: %d, Reason: %d", m_status, reason);
  if (const int32_t refused = StopRefusal()) return refused;
  // Both drops do nothing on null, so there is no need to know which kind is running.
  DropP2spTask(reason);
  StopCheckTimer();
  DropHlsTask(reason);
  // These two record the configured limits, not measured values.
  StatInt("FuzzyConcurrent", m_nConcurrency);
  StatInt("HLSToP2SPInterval", m_nHlsToP2spMaxInterval);
  return EndStop(reason);
}

// --- P2SP result: a file, or a playlist after all ---

void FuzzyTask::NotifyFinish(FuzzySubTask* sub, int32_t error) {
  if (sub != m_pP2spTask) return;  // a sub-task already gone
  if (m_nSubType != 1) return SetTaskFinish(kNotSupported);
  if (error != 0) return SetTaskFinish(error);
  const uint64_t size = sub->GetIndexInfo().GetFileSize();
  // Only sizes from 1 to kMaxPlaylistSize - 1 are inspected; the rest finish as ordinary files
  // without being opened.
  if (size == 0 || size >= kMaxPlaylistSize) return SetTaskFinish(0);
  InspectSmallFile(sub->GetPath() + sub->GetFileName());
}

void FuzzyTask::InspectSmallFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const int err = errno;
    SLOG_ERROR(g_log, "open data file failed, errno: %d, strSystemErrInfo: %s", err,
               std::strerror(err));
    return SetTaskFinish(QJ_ERR_OPEN_FILE);
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size is tested again on the bytes read, since the earlier test used the index's figure and
  // not the file on disk. bad() reports a read error; reaching the end of the file does not set
  // it.
  if (in.bad() || text.size() >= kMaxPlaylistSize) {
    const int err = errno;
    SLOG_ERROR(g_log, "read data file failed, errno: %d, strSystemErrInfo: %s", err,
               std::strerror(err));
    return SetTaskFinish(QJ_ERR_CHECK_READ_FAILED);
  }
  in.close();
  // Not a playlist, so the downloaded file is the result and stays where it is.
  if (hls_parser_probe(text.data(), text.size()) == kHlsProbeNone) return SetTaskFinish(0);

  // The URL served a playlist: fetch it again as HLS into a directory of
  // the file's name.
  FuzzySubTask* sub = m_pP2spTask;
  // Path and name are copied out first because DropP2spTask deletes the sub-task they come from.
  const std::string dir = sub->GetPath();
  const std::string name = sub->GetFileName();
  DropP2spTask(0);
  // Only the file the sub-task itself downloaded goes, and only below a
  // plain name: never the folder it was downloaded into.
  if (!IsPlainName(name) || dir.empty()) {
    SLOG_ERROR(g_log, "mkdir failed, path: %s", (dir + name).c_str());
    return SetTaskFinish(QJ_ERR_FOLDER_TASK_MKDIR);
  }
  const std::string target = dir + name;
  // The file has to go because a directory takes its exact name: "/d/clip" becomes "/d/clip/".
  if (IsRegularFile(target)) ::unlink(target.c_str());
  if (MakeDirectory(target) != 0) {
    SLOG_ERROR(g_log, "mkdir failed, path: %s", target.c_str());
    return SetTaskFinish(QJ_ERR_FOLDER_TASK_MKDIR);
  }
  // Set before the start, because NotifyHLSTaskFinish ends the task with kNotSupported for any
  // other value.
  m_nSubType = 16;
  const int32_t ret = StartHLSTask(target + "/", HLS_FILE_NAME, true);
  StatInt("SubType", 3);
  if (ret != kOk) {
    SLOG_ERROR(g_log, "start hls task failed, errno: %d", ret);
    SetTaskFinish(ret);
  }
}

// --- HLS stalls and failures ---

void FuzzyTask::StartCheckTimer() {
  QJTimer* timers = qj_get_thread_timer();
  if (timers != nullptr) {
    m_nHlsToP2spTimerId =
        timers->StartTimer(kCheckIntervalMs, true, &FuzzyTask::OnTimer, this, nullptr);
  }
  // Id 0 stands for no timer. The failure is only logged, and the HLS download goes on without the
  // periodic check.
  if (m_nHlsToP2spTimerId == 0) SLOG_ERROR(g_log, "start hls to p2sp timer failed");
}

void FuzzyTask::StopCheckTimer() {
  if (m_nHlsToP2spTimerId == 0) return;
  // The timer is looked up through the calling thread, so this has to run on the thread that
  // started it.
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_nHlsToP2spTimerId);
  m_nHlsToP2spTimerId = 0;
}

void FuzzyTask::OnTimer(uint64_t, void* user, void*) { static_cast<FuzzyTask*>(user)->HlsToP2sp(); }

void FuzzyTask::HlsToP2sp() {
  // Reached from the timer, from a successful index query and from a failed HLS end, so it works
  // out the situation afresh from the sub-task's state.
  bool on = false;
  if (const Setting* s = SingletonEx<Setting>::GetInstance()) {
    on = s->GetBool("hls", "bool_hls_to_p2sp_switch", false);
  }
  if (!on || m_pHlsTask == nullptr || m_pHlsTask->GetRemainingPlaylistCount() == 0) {
    StopCheckTimer();
    return;
  }
  const uint64_t now = NowMs();
  if (m_pHlsTask->GetTaskStatus() == QJ_TASK_FAILED) {
    // A failure is held back while the query may still find a gcid. For a query begun at 10000, a
    // check at 25000 still waits (15000 < 15001) and one at 25001 goes on.
    if (m_pHlsTask->IsResQuerying() && now - m_pHlsTask->GetQueryStartTime() < kQueryWaitMs) return;
    if (!m_pHlsTask->IsResQuerying() && m_pHlsTask->HasGcid()) return HlsToP2spTask();
    StopCheckTimer();
    // No gcid was found, or the query took too long, so the HLS error becomes this task's result.
    return SetTaskFinish(m_pHlsTask->GetErrorCode());
  }
  uint64_t last = m_pHlsTask->GetLastDataTime();
  // No data has come yet, so the stall is counted from the start of the sub-task.
  if (last == 0) last = m_pHlsTask->GetStartTime();
  // The times are unsigned, so now <= last is tested first; otherwise a clock behind last would
  // wrap to a huge gap. With a limit of 15000 and last at 40000, 55000 is no stall and 55001 is.
  if (now <= last || now - last <= m_nHlsToP2spMaxInterval) return;
  if (m_pHlsTask->HasGcid()) return HlsToP2spTask();
  // Stalled, but with no gcid to switch on: the periodic check ends and the HLS sub-task runs on.
  // A later query success still calls this method.
  StopCheckTimer();
}

void FuzzyTask::HlsToP2spTask() {
  StopCheckTimer();
  // The HLS sub-task's own directory: "<dir>/<name>/". Its parent and name
  // become the plain download's; the directory goes only when it has a
  // plain name, so a user's folder is never taken for it.
  const std::string hlsDir = m_pHlsTask->GetTaskDirectory();
  // hlsDir had to be read before this, as the sub-task is deleted here. It is also stopped before
  // its directory is removed below.
  DropHlsTask(0);
  const std::string target = hlsDir.empty() ? hlsDir : hlsDir.substr(0, hlsDir.size() - 1);
  std::string dir, name;
  SplitLast(target, dir, name);
  if (!IsPlainName(name) || dir.empty()) {
    SLOG_ERROR(g_log, "start p2sp task failed, errno: %d", QJ_API_PARAM_ERROR);
    return SetTaskFinish(QJ_API_PARAM_ERROR);
  }
  // The plain file needs this exact name, so the directory goes with whatever HLS had stored in
  // it. Removal errors land in ec and do not throw.
  if (IsDirectory(target)) {
    std::error_code ec;
    std::filesystem::remove_all(target, ec);
  }
  // NotifyFinish accepts a plain sub-task's result only with 1 here, so it is set before the
  // start.
  m_nSubType = 1;
  StatInt("SubType", 4);
  const int32_t ret = StartP2spTask(dir, name, true);
  if (ret == kOk) {
    StatInt("HLSToP2SPCount", 1, 1);
  } else {
    SLOG_ERROR(g_log, "start p2sp task failed, errno: %d", ret);
    SetTaskFinish(ret);
  }
}

// Checks at once instead of waiting for the next tick, so a failed download held back for its
// query can switch as soon as a gcid is known.
void FuzzyTask::NotifyHLSQuerySuccess(HLSTask*) { HlsToP2sp(); }

void FuzzyTask::NotifyHLSTaskFinish(HLSTask* task, int32_t error) {
  // Queued because the handler may delete the HLS sub-task that is calling. It also lets
  // StartHLSTask set m_pHlsTask first, without which an end reported during the start would look
  // like one from an old sub-task.
  m_asynEventManager.BindEvent(new HLSNotice([this, task, error] {
    if (task != m_pHlsTask) return;  // a sub-task already gone
    if (m_nSubType != 16) return SetTaskFinish(kNotSupported);
    // The code itself is not passed on: HlsToP2sp reads the sub-task's status and picks between
    // waiting, switching and failing.
    if (error != 0) return HlsToP2sp();
    SetTaskFinish(0);
  }));
}

// --- Information ---

int32_t FuzzyTask::GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) {
  if (info == nullptr) {
    SLOG_ERROR(g_log, "pTaskInfo is null");
    return QJ_API_PARAM_ERROR;
  }
  if (m_pP2spTask != nullptr) {
    // Runs on each query for information, before the record is read, to pass on what m_delayed
    // holds for the plain sub-task.
    m_delayed.HandOn(m_pP2spTask);
    return m_pP2spTask->GetTaskInfo(info);
  }
  if (m_pHlsTask != nullptr) {
    const int32_t ret = m_pHlsTask->GetTaskInfo(info);
    // While the index query runs, a failed HLS sub-task may still be replaced by a plain download,
    // so the host is shown a running task instead of an end that might not last.
    if (m_pHlsTask->IsResQuerying() && m_status == QJ_TASK_RUNNING) {
      info->nTaskStatus = QJ_TASK_RUNNING;
    }
    return ret;
  }
  // Reached before a sub-task exists and after StopTask has dropped it.
  return OwnTaskInfo(info);
}

int32_t FuzzyTask::GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  if (m_pP2spTask != nullptr) return m_pP2spTask->GetTaskInfoEx(info);
  if (m_pHlsTask != nullptr) return m_pHlsTask->GetTaskInfoEx(info);
  // With no sub-task the answer is a zeroed record and success, not an error.
  std::memset(info, 0, sizeof(*info));
  return kOk;
}
