#include "Corvekit/framework/small_file_task.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "data_manager/config_saves.h"
#include "data_manager/download_file.h"
#include "data_pipe/http_log_text.h"
#include "task_manager/file_list_task_util.h"
#include "task_manager/task_manager.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_stat_info.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace corvekit {
namespace {

SLogId g_log("small_file_task");

constexpr uint64_t kSaveBucketBytes = 104857600;  // 100 MiB
constexpr uint64_t kUnknown = ~0ull;

using file_list_task::EmptyRecord;
using file_list_task::SettingU32;
using file_list_task::Stats;
using file_list_task::TickMs;

bool Known(uint64_t size) { return size != kUnknown; }

bool FileOnDisk(const std::string& path, uint64_t* size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

SmallFileTask::SmallFileTask(uint64_t taskId, uint32_t maxConcurrency) : FileListTask(taskId) {
  SetConcurrency(maxConcurrency);
}

SmallFileTask::~SmallFileTask() {
  StopTask(0);
  StopSpeedCalTimer();
  for (HLSSubTask* sub : m_allSubTasks) {
    sub->StopTask(0);
    sub->UnInitManager();
    delete sub;
  }
  for (auto& [url, info] : m_completed) delete info;
}

bool SmallFileTask::IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string SmallFileTask::CreateUrlFromFileList(const std::vector<ParamTask>& list) {
  uint32_t sum = 0, length = 0;
  for (const ParamTask& p : list) {
    for (unsigned char c : p.url) sum += c;
    length += static_cast<uint32_t>(p.url.size());
  }
  return file_list_task::ListUrl(sum, length, static_cast<uint32_t>(list.size()));
}

void SmallFileTask::SetFileList(std::vector<ParamTask> list) {
  m_files = std::move(list);
  m_taskUrl = CreateUrlFromFileList(m_files);
}

void SmallFileTask::SetConcurrency(uint32_t n) {
  m_configuredConcurrency = n;
  const uint32_t value = n != 0 ? n : SettingU32("hls", "uint32_hls_concurrency", 3);
  const uint32_t old = m_limit;
  m_limit = value;
  if (m_limit > old && m_status == QJ_TASK_RUNNING && !m_files.empty()) StartSubTask(m_limit - old);
}

void SmallFileTask::OnQuerySuccess(IHubProtocol*, ProtocolResponse*) {
  m_querySucceeded = true;
  m_indexQueryState = 2;
  SetConcurrency(m_configuredConcurrency);
}

void SmallFileTask::OnQueryFailed(IHubProtocol*, int) {}

int32_t SmallFileTask::RequeryIndex() {
  if (!m_hubQuery && m_queryFactory != nullptr) {
    m_hubQuery.reset(m_queryFactory->CreateQueryResInfo(this, m_reportId, GetTaskId()));
    if (m_hubQuery) m_hubQuery->SetTaskToken(m_token);
  }
  if (m_hubQuery) m_hubQuery->QueryByUrl(m_taskUrl, m_refUrl, m_fileName, "");
  return kOk;
}

int32_t SmallFileTask::InitManager() {
  SLOG_INFO(g_log, "reportid: %u, taskid: %llu, status: %d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  return 0;
}

int32_t SmallFileTask::StartTask() {
  SLOG_INFO(g_log, "reportid: [%u] m_taskId=%llu, status:%d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  switch (m_status) {
    case QJ_TASK_RUNNING:
      return QJ_API_TASK_RUNNING;
    case QJ_TASK_SUCCESS:
    case QJ_TASK_FAILED:
      return QJ_API_TASK_FINISHED;
    case QJ_TASK_STOPPED:
      return QJ_API_TASK_STOPPED;
    default:
      break;
  }
  m_statuses.assign(m_files.size(), QJ_TASK_IDLE);
  const int32_t ret =
      m_config.InitConfig(m_createMode != QJ_CREATE_CONTINUE, m_reportId, m_taskUrl, m_path, this);
  if (ret != 0) {
    m_lastError = ret;
    SLOG_WARN(g_log, "init config failed, errno: %d", ret);
    return ret;
  }
  m_status = QJ_TASK_RUNNING;
  if (auto* s = Stats()) {
    s->StartTask(m_reportId, 0, m_seqId, GetTaskModeName(static_cast<int32_t>(m_createMode)),
                 m_taskUrl, UrlForLog(m_refUrl), m_fileName);
  }
  InitTaskStatData();
  InitTaskStartTime();
  AddRunningTask();
  StartSpeedCalTimer();
  if (m_seqId == 0) StatInt("MainKey", m_mainKey);
  m_selectedFileCount = m_files.size();
  StartSubTask(m_limit);
  return kOk;
}

void SmallFileTask::InitTaskStatData() {
  m_mainKey = file_list_task::MainKey(m_seqId, m_mainKey, m_reportId);
  StatInt("AppSeqId", m_seqId);
  StatText("Mode", GetTaskModeName(static_cast<int32_t>(m_createMode)));
  StatText("Url", m_taskUrl);
  StatText("User", m_user);
  StatText("RefUrl", UrlForLog(m_refUrl));
  StatText("UserAgent", m_userAgent);
  for (const char* key :
       {"ResetHeaderInfo", "ErrorCode", "StopReason", "LoadConfigFail", "SubTaskFailCount",
        "MaxTaskConcurrent", "RecvBytes", "FileSize", "DownloadSize", "SelectFileCount",
        "DownloadFileCount", "DownloadPipeLimit", "AllTaskDownloadSpeed", "AllTaskDownloadSpeedAvg",
        "RunningTaskCount", "RunningUserTaskCount"}) {
    StatInt(key, 0);
  }
  file_list_task::StatStart(m_reportId, GetTaskStatusName(m_status), file_list_task::WallMs(),
                            kTaskType, m_mainKey);
}

void SmallFileTask::StartSpeedCalTimer() {
  if (m_speedTimer != 0) return;
  QJTimer* timers = qj_get_thread_timer();
  if (timers != nullptr) {
    m_speedTimer =
        timers->StartTimer(kSpeedTimerMs, true, &SmallFileTask::OnSpeedTimer, this, nullptr);
  }
  if (m_speedTimer == 0) SLOG_WARN(g_log, "start speed cal timer failed");
}

void SmallFileTask::StopSpeedCalTimer() {
  QJTimer* timers = qj_get_thread_timer();
  if (m_speedTimer != 0 && timers != nullptr) timers->CancelTimer(m_speedTimer);
  m_speedTimer = 0;
}

void SmallFileTask::OnSpeedTimer(uint64_t, void* self, void*) {
  static_cast<SmallFileTask*>(self)->UpdateSpeed();
}

void SmallFileTask::UpdateSpeed() {
  uint64_t bytes = m_sourceBytesSum;
  for (HLSSubTask* sub : m_running) bytes += static_cast<uint64_t>(sub->GetTaskRecvBytes());
  m_ownSpeed.AddBytes(static_cast<uint32_t>(bytes - m_lastCountedBytes));
  m_lastCountedBytes = bytes;
  if (m_configDirty) SaveProgress();
}

void SmallFileTask::SaveProgress() {
  m_configDirty = false;
  m_config.SaveConfig();
}

void SmallFileTask::StartSubTask(uint32_t n) {
  std::vector<HLSSubTask*> made;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t id = m_manager != nullptr ? m_manager->GetNewTaskId() : 0;
    auto* sub = new HLSSubTask(id, kSubTaskType, this);
    // What every request carries is handed over once: the pool object
    // keeps it for every file it fetches.
    sub->SetRequest(HLSRequestInfo{m_cookie, m_refUrl, m_userAgent, m_user, m_password});
    for (StrKeyValue& header : m_extraHeaders) sub->SetHttpHeaderProperty(header);
    m_idle.push_back(sub);
    m_allSubTasks.insert(sub);
  }
  for (uint32_t i = 0; i < n && m_status == QJ_TASK_RUNNING && !m_idle.empty(); ++i) {
    const int32_t ret = RealStartSubTask(m_idle.front());
    if (ret != kOk && ret != 9103) {
      if (m_cursor > 0) --m_cursor;
      if (m_lastError != kFolderError) {
        m_lastError = ret;
        SLOG_WARN(g_log, "begin real start subtask failed, errno: %d", ret);
      }
    }
  }
}

bool SmallFileTask::ExistSubTask(const std::string& url) const {
  for (HLSSubTask* sub : m_running) {
    if (sub->GetUrl() == url) return true;
  }
  return false;
}

void SmallFileTask::FinishWhenIdle(const char* doneLog) {
  m_downloadedFileCount =
      m_selectedFileCount - std::min<uint64_t>(m_selectedFileCount, m_failed.size());
  if (!m_failed.empty()) {
    SLOG_INFO(g_log, "task has not all finished, download file count: %llu",
              static_cast<unsigned long long>(m_downloadedFileCount));
    SetTaskFinish(kNotAllFinished);
  } else {
    SLOG_INFO(g_log, doneLog, static_cast<unsigned long long>(m_downloadedFileCount));
    SetTaskFinish(0);
  }
}

int32_t SmallFileTask::RealStartSubTask(HLSSubTask* sub) {
  for (;;) {
    if (m_cursor >= m_files.size()) return kOk;
    const ParamTask& file = m_files[m_cursor];
    const std::string full = file.FullPath();
    uint64_t onDisk = 0;
    auto done = m_completed.find(file.url);
    // A finished file's config may still be on its way out.
    const std::string cfg = DownloadFile::GetConfigName(full);
    ConfigSaves::Settle(cfg);
    if (FileOnDisk(full, &onDisk) && !PathExists(cfg) && done != m_completed.end() &&
        done->second->size == onDisk) {
      m_statuses[m_cursor] = QJ_TASK_SUCCESS;
      ++m_cursor;
      if (m_cursor >= m_files.size() && m_runningCount == 0 && m_running.empty()) {
        FinishWhenIdle("task has aready finished successfully, download file count: %llu");
        return kOk;
      }
      continue;
    }
    if (ExistSubTask(file.url)) {
      ++m_cursor;
      return 9103;
    }
    auto failed = m_failed.find(file.url);
    if (failed != m_failed.end()) {
      if (failed->second >= m_retryLimit) {
        m_statuses[m_cursor] = QJ_TASK_FAILED;
        ++m_cursor;
        return 9107;
      }
      ++failed->second;
    }
    ++m_runningCount;
    auto it = std::find(m_idle.begin(), m_idle.end(), sub);
    if (it != m_idle.end()) m_idle.erase(it);
    m_running.insert(sub);
    m_statuses[m_cursor] = QJ_TASK_RUNNING;
    m_subIndex[sub] = m_cursor;
    sub->SetTaskManager(m_manager);
    sub->SetSeqId(m_seqId);
    sub->SetFile(file.url, file.filePath, file.fileName, "", 0, "");
    sub->GetSpeedControllerInjector().SetTaskParentSpeedController(GetTaskSpeedController());
    sub->GetSpeedControllerInjector().SetParentTaskLimitController(
        GetSpeedControllerInjector().GetTaskLimitController());
    if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance()) {
      global->AddTaskType(sub->GetTaskId(), static_cast<StatTaskType>(kStatTaskType));
    }
    ++m_cursor;
    m_startTimes[sub] = TickMs();
    return sub->StartTask();
  }
}

void SmallFileTask::GetSubTaskRecvByte(HLSSubTask* sub) {
  TAG_QJ_TASK_INFO_EX r = EmptyRecord();
  sub->GetTaskInfo(&r);
  m_sourceBytesSum = file_list_task::AddSourceBytes(m_sourceBytes, r);
}

void SmallFileTask::RetireSubTask(HLSSubTask* sub) {
  auto it = std::find(m_idle.begin(), m_idle.end(), sub);
  if (it != m_idle.end()) m_idle.erase(it);
  m_allSubTasks.erase(sub);
  m_subIndex.erase(sub);
  m_startTimes.erase(sub);
  sub->UnInitManager();
  delete sub;
}

void SmallFileTask::NotifyFinish(HLSSubTask* sub, int32_t error) {
  if (m_running.count(sub) == 0) return;
  const uint32_t index = m_subIndex[sub];
  const ParamTask& file = m_files[index];
  m_running.erase(sub);
  TAG_QJ_TASK_INFO_EX record = EmptyRecord();
  sub->GetTaskInfo(&record);
  if (error != 0) {
    auto failed = m_failed.find(file.url);
    if (failed == m_failed.end()) {
      m_failed[file.url] = 0;
      m_cursor = std::min(m_cursor, index);
    } else if (failed->second < m_retryLimit) {
      m_cursor = std::min(m_cursor, index);
    } else {
      m_statuses[index] = QJ_TASK_FAILED;
    }
    auto done = m_completed.find(file.url);
    if (done != m_completed.end()) {
      delete done->second;
      m_completed.erase(done);
    }
    if (auto* s = Stats()) s->AddTaskStatInfo(m_reportId, "SubTaskFailCount", int64_t{1}, 1);
    SLOG_WARN(g_log, "task failed, taskid: %llu, errno: %d, url: %s",
              static_cast<unsigned long long>(GetTaskId()), error, UrlForLog(file.url).c_str());
  } else {
    m_statuses[index] = QJ_TASK_SUCCESS;
    m_failed.erase(file.url);
    const uint64_t size = Known(record.nFileSize) ? record.nFileSize : 0;
    m_completedFileSize += size;
    m_completedDataSize += record.nDownloadedSize;
    m_completedRangeBytes += record.nCheckedSize;
    auto done = m_completed.find(file.url);
    if (done != m_completed.end()) {
      done->second->size = size;
      done->second->name = file.FullPath();
    } else {
      m_completed[file.url] = new SubInfo(size, file.url, file.FullPath());
      ++m_downloadedFileCount;
    }
    m_configDirty = true;
  }
  const uint32_t bucket = static_cast<uint32_t>(m_completedFileSize / kSaveBucketBytes);
  if (bucket != m_savedBucket) {
    m_savedBucket = bucket;
    SaveProgress();
  }
  GetSubTaskRecvByte(sub);
  sub->StopTask(static_cast<uint32_t>(error));
  if (m_limit < m_runningCount) {
    RetireSubTask(sub);
  } else {
    m_idle.push_back(sub);
  }
  if (m_runningCount > 0) --m_runningCount;

  while (m_runningCount < m_limit && m_status == QJ_TASK_RUNNING) {
    if (m_idle.empty()) break;
    HLSSubTask* next = m_idle.front();
    if (!IsSubTaskExist(next)) {
      SetTaskFinish(kNotAllFinished);
      return;
    }
    const int32_t ret = RealStartSubTask(next);
    if (ret == 9103 || ret == 9107) continue;
    if (ret != kOk) {
      m_lastError = ret;
      SLOG_WARN(g_log, "real start subtask failed, errno: %d", ret);
    }
    break;
  }
  if (m_runningCount == 0 && m_running.empty() && m_status == QJ_TASK_RUNNING) {
    FinishWhenIdle("task has aready finished, download file count: %llu");
  }
}

void SmallFileTask::SetTaskFinish(int32_t code) {
  if (m_status == QJ_TASK_SUCCESS || m_status == QJ_TASK_FAILED) return;
  m_errorCode = code;
  m_status = code != 0 ? QJ_TASK_FAILED : QJ_TASK_SUCCESS;
  StatInt("ErrorCode", code);
  StatText("Status", GetTaskStatusName(m_status));
  // The host learns of the end at once; the progress file says the same.
  if (m_configDirty) SaveProgress();
  NotifyTaskStatusToHost(code != 0 ? QJ_TASK_EVENT_FAILED : QJ_TASK_EVENT_SUCCESS);
}

int32_t SmallFileTask::GetSubFileStatus(int32_t* out, uint32_t count) const {
  if (out == nullptr) return QJ_API_PARAM_ERROR;
  const size_t n = std::min<size_t>(count, m_files.size());
  for (size_t i = 0; i < n; ++i) out[i] = i < m_statuses.size() ? m_statuses[i] : QJ_TASK_IDLE;
  return count == m_files.size() ? kOk : QJ_API_PARAM_ERROR;
}

int32_t SmallFileTask::GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) {
  if (info == nullptr) return QJ_API_PARAM_ERROR;
  file_list_task::Totals t;
  t.fileSize = m_completedFileSize;
  t.downloaded = m_completedDataSize;
  t.checked = m_completedRangeBytes;
  for (int i = 0; i < 3; ++i) t.groups[i].nBytes = m_sourceBytes[i];
  for (HLSSubTask* sub : m_running) {
    TAG_QJ_TASK_INFO_EX r = EmptyRecord();
    sub->GetTaskInfo(&r);
    t.speed += r.nDownloadSpeed;
    file_list_task::AddGroups(t.groups, r);
    if (!Known(r.nFileSize)) continue;
    t.fileSize += r.nFileSize;
    t.downloaded += r.nDownloadedSize;
    t.checked += r.nCheckedSize;
  }
  t.speed = std::max<uint64_t>(t.speed, m_ownSpeed.GetSpeed());
  t.queryState = static_cast<int32_t>(m_tokenState);
  t.totalFiles = m_selectedFileCount;
  t.downloadedFiles = m_downloadedFileCount;
  file_list_task::FillTaskInfo(info, m_status, m_errorCode, t);
  m_speed = t.speed;
  m_fileSize = t.fileSize;
  m_downloadBytes = t.downloaded;
  return kOk;
}

int32_t SmallFileTask::GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) {
  return file_list_task::AddSubTaskInfoEx(m_running, info);
}

int32_t SmallFileTask::StopTask(uint32_t reason) {
  if (m_status == QJ_TASK_IDLE) return 9107;
  if (m_status == QJ_TASK_STOPPED) return QJ_API_TASK_STOPPED;
  for (HLSSubTask* sub : std::vector<HLSSubTask*>(m_running.begin(), m_running.end())) {
    GetSubTaskRecvByte(sub);
    sub->StopTask(reason);
    m_idle.push_back(sub);
  }
  m_running.clear();
  m_runningCount = 0;
  SaveProgress();
  m_hubQuery.reset();
  m_fileSize = m_completedFileSize;
  m_downloadBytes = m_completedDataSize;
  file_list_task::StatStop(m_reportId, {m_fileSize, m_downloadBytes, reason, m_sourceBytesSum,
                                        m_limit, m_selectedFileCount, m_downloadedFileCount});
  StatInt("TaskSpeedLimit", -1);
  StatInt("DownloadSpeedLimit", -1);
  StatText("RunningTaskCountAvg", "");
  StatText("RunningUserTaskCountAvg", "");
  ReleaseRunningTask();
  m_status = QJ_TASK_STOPPED;
  if (auto* s = Stats()) s->StopTask(m_reportId);
  m_reportId = 0;
  StopSpeedCalTimer();
  for (HLSSubTask* sub : m_allSubTasks) {
    sub->UnInitManager();
    delete sub;
  }
  m_allSubTasks.clear();
  m_idle.clear();
  m_subIndex.clear();
  m_startTimes.clear();
  for (auto& [url, info] : m_completed) delete info;
  m_completed.clear();
  m_files.clear();
  return kOk;
}

void SmallFileTask::GetTaskConfigInfo(ConfigInfo& info) {
  info.selectedFileCount = m_selectedFileCount;
  info.downloadedFileCount = m_downloadedFileCount;
  info.downloadedDataSize = m_completedDataSize;
  info.downloadedFileSize = m_completedFileSize;
  info.mainKey = m_mainKey;
  // In list order, so that the file reads the same for the same progress.
  for (const ParamTask& file : m_files) {
    auto it = m_completed.find(file.url);
    if (it != m_completed.end() &&
        std::find(info.subInfos.begin(), info.subInfos.end(), it->second) == info.subInfos.end()) {
      info.subInfos.push_back(it->second);
    }
  }
}

void SmallFileTask::SetTaskConfigInfo(const ConfigInfo& info) {
  m_selectedFileCount = info.selectedFileCount;
  m_downloadedFileCount = info.downloadedFileCount;
  m_completedDataSize = info.downloadedDataSize;
  m_completedFileSize = info.downloadedFileSize;
  if (info.mainKey != 0) m_mainKey = info.mainKey;
  for (SubInfo* sub : info.subInfos) {
    auto it = m_completed.find(sub->url);
    if (it != m_completed.end()) {
      delete it->second;
      it->second = sub;
    } else {
      m_completed[sub->url] = sub;
    }
  }
}

}  // namespace corvekit
