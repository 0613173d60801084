#include "task_manager/adaptive_task.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "data_manager/config_saves.h"
#include "data_manager/download_file.h"
#include "dns_parser/dns_wrap.h"
#include "utility/uri.h"
#include "task_manager/file_list_task_util.h"
#include "task_manager/task_manager.h"
#include "task_manager/task_stop_stat.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_stat_info.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/url_for_log.h"

namespace {

SLogId g_log("adaptive_task");

enum : uintptr_t { kSaveTimer = 1, kP2spTimer = 2, kSubInfoTimer = 3 };

constexpr uint64_t kSaveBucketBytes = 104857600;  // 100 MiB
constexpr uint64_t kSaveEveryMs = 10001;
constexpr uint64_t kUnknown = ~0ull;

using file_list_task::EmptyRecord;
using file_list_task::SettingU32;
using file_list_task::Stats;
using file_list_task::TickMs;

bool Known(uint64_t size) { return size != 0 && size != kUnknown; }

// A URL as statistics may carry it: no user name or password.
std::string NoAuth(const std::string& url) {
  Uri uri;
  return Uri::ParseUrl(url, uri) ? uri.to_noauth_string() : std::string();
}

uint64_t FileSizeOnDisk(const std::string& path, bool* exists) {
  struct stat st;
  *exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return *exists ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

AdaptiveTask::AdaptiveTask(uint64_t taskId, uint32_t concurrency) : FileListTask(taskId) {
  m_p2spUpdate =
      AdaptiveP2spUpdate(SettingU32("adaptive", "uint32_update_expected_p2sp_interval", 10000));
  SetConcurrency(concurrency);
}

AdaptiveTask::~AdaptiveTask() {
  StopTask(0);
  StopTimers();
  for (AdaptiveSubTask* sub : m_running) {
    sub->StopTask(0);
    sub->UnInitManager();
    delete sub;
  }
  for (auto& [name, info] : m_subInfos) delete info;
  for (ParamTask* p : m_subFiles) delete p;
}

std::string AdaptiveTask::CreateUrlFromFileList(const std::vector<ParamTask*>& list) {
  uint32_t sum = 0, length = 0;
  for (const ParamTask* p : list) {
    const size_t n = std::strlen(p->url.c_str());
    for (size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(p->url[i]);
    length += static_cast<uint32_t>(n);
  }
  return file_list_task::ListUrl(sum, length, list.size());
}

void AdaptiveTask::AddTaskList(const std::vector<ParamTask*>& list) {
  for (ParamTask* p : list) {
    m_subFiles.push_back(p);
    m_records.push_back(EmptyRecord());
  }
  m_selectedFileCount = m_subFiles.size();
  m_taskUrl = CreateUrlFromFileList(m_subFiles);
}

void AdaptiveTask::SetConcurrency(uint32_t n) {
  m_requestedConcurrency = n;
  const uint32_t value = n == 0 ? 20 : std::min<uint32_t>(n, 100);
  const uint32_t old = m_concurrency;
  m_concurrency = SettingU32("hls", "uint32_hls_concurrency", value);
  if (m_status == QJ_TASK_RUNNING && m_concurrency > old && !m_subFiles.empty()) {
    for (uint32_t i = old; i < m_concurrency; ++i) RealStartSubTask();
  }
}

int32_t AdaptiveTask::RequeryIndex() {
  if (!m_resInfoQuery && m_queryFactory != nullptr) {
    m_resInfoQuery.reset(m_queryFactory->CreateQueryResInfo(this, m_reportId, GetTaskId()));
    if (m_resInfoQuery) {
      m_resInfoQuery->SetReportID(m_reportId);
      m_resInfoQuery->SetTaskToken(m_token);
    }
  }
  // The index query state the task reports: 1 under way, 2 answered, 3 failed.
  if (m_resInfoQuery)
    m_indexQueryState =
        m_resInfoQuery->QueryByUrl(m_taskUrl, m_refUrl, m_fileName, "") == 0 ? 1 : 3;
  return kOk;
}

void AdaptiveTask::OnQueryFailed(IHubProtocol*, int) { m_indexQueryState = 3; }

void AdaptiveTask::OnQuerySuccess(IHubProtocol*, ProtocolResponse*) {
  m_indexQueryState = 2;
  m_queried = true;
  SetConcurrency(m_concurrency);
}

int32_t AdaptiveTask::InitManager() {
  SLOG_INFO(g_log, "reportid: %u, taskid: %llu, status: %d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  return 0;
}

AdaptiveBatchInfo* AdaptiveTask::FindBatch(uint64_t batchId) const {
  if (m_batchMap == nullptr) return nullptr;
  auto it = m_batchMap->find(batchId);
  return it != m_batchMap->end() ? it->second : nullptr;
}

int32_t AdaptiveTask::StartTask() {
  SLOG_INFO(g_log, "reportid: [%u] m_taskId=%llu, status:%d", m_reportId,
            static_cast<unsigned long long>(GetTaskId()), m_status);
  if (m_status == QJ_TASK_RUNNING) return QJ_API_TASK_RUNNING;
  if (m_status == QJ_TASK_SUCCESS || m_status == QJ_TASK_FAILED) return QJ_API_TASK_FINISHED;
  const bool restart = m_status == QJ_TASK_STOPPED;
  // A restart keeps the file the stop saved: it is read, not deleted.
  const bool remove = !restart && m_createMode != QJ_CREATE_CONTINUE;
  const int32_t ret = m_config.InitConfig(remove, m_reportId, m_taskUrl, m_path, m_fileName, this);
  if (ret != 0) {
    m_lastError = static_cast<uint32_t>(ret);
    SLOG_WARN(g_log, "init config failed, errno: %d", ret);
    return ret;
  }
  m_records.resize(m_subFiles.size(), EmptyRecord());
  // A restarted task walks every batch again from its start: completed
  // sub-files are skipped, the others resume.
  if (restart && m_batchMap != nullptr) {
    for (auto& [id, batch] : *m_batchMap) batch->nextPosition = 0;
  }
  m_status = QJ_TASK_RUNNING;
  m_errorCode = 0;
  if (auto* s = Stats()) {
    s->StartTask(m_reportId, 0, m_seqId, GetTaskModeName(static_cast<int32_t>(m_createMode)),
                 m_taskUrl, NoAuth(m_refUrl), m_fileName);
  }
  InitTaskStatData();
  InitTaskStartTime();
  // The engine's figures are taken from here, so the stop can report what
  // the whole engine did while this task ran.
  if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance())
    global->AddRunningTask(GetTaskId(), 0);
  m_p2spUpdate.Start(TickMs());
  AddRunningTask();
  StartTimers();
  if (m_seqId == 0) StatInt("MainKey", m_mainKey);
  for (uint32_t i = 0; i < m_concurrency; ++i) RealStartSubTask();
  m_selectedFileCount = m_subFiles.size();
  return kOk;
}

void AdaptiveTask::InitTaskStatData() {
  m_startTime = file_list_task::WallMs();
  m_mainKey = file_list_task::MainKey(m_seqId, m_mainKey, m_reportId);
  StatInt("AppSeqId", m_seqId);
  StatText("Mode", GetTaskModeName(static_cast<int32_t>(m_createMode)));
  StatText("Url", m_taskUrl);
  StatText("User", m_user);
  // The password and cookie are secrets: the keys stay, their values don't.
  StatText("Pass", "");
  StatText("RefUrl", NoAuth(m_refUrl));
  StatText("Cookie", "");
  StatText("UserAgent", m_userAgent);
  for (const char* key :
       {"ResetHeaderInfo", "ErrorCode", "StopReason", "SubTaskFailCount", "MaxTaskConcurrent",
        "ChangeUrlCount", "MaxExpectP2spCount", "RecvBytes", "FileSize", "DownloadSize",
        "SelectFileCount", "DownloadFileCount", "DownloadPipeLimit", "AllTaskDownloadSpeed",
        "AllTaskDownloadSpeedAvg", "RunningTaskCount", "RunningUserTaskCount"}) {
    StatInt(key, 0);
  }
  file_list_task::StatStart(m_reportId, GetTaskStatusName(m_status), m_startTime, kTaskType,
                            m_mainKey);
}

void AdaptiveTask::StartTimers() {
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr) return;
  auto start = [&](uint64_t& slot, uint32_t ms, uintptr_t which, const char* failLog) {
    if (slot != 0) return;
    slot =
        timers->StartTimer(ms, true, &AdaptiveTask::OnTimer, this, reinterpret_cast<void*>(which));
    if (slot == 0) SLOG_WARN(g_log, "%s", failLog);
  };
  start(m_saveTimer, kSaveTimerMs, kSaveTimer, "start cfg update timer failed");
  start(m_p2spTimer, kP2spTimerMs, kP2spTimer, "start p2sp update timer failed");
  start(m_subInfoTimer, kSubInfoTimerMs, kSubInfoTimer, "start update subinfo timer failed");
}

void AdaptiveTask::StopTimers() {
  QJTimer* timers = qj_get_thread_timer();
  for (uint64_t* slot : {&m_saveTimer, &m_p2spTimer, &m_subInfoTimer}) {
    if (*slot != 0 && timers != nullptr) timers->CancelTimer(*slot);
    *slot = 0;
  }
}

void AdaptiveTask::OnTimer(uint64_t, void* self, void* which) {
  auto* task = static_cast<AdaptiveTask*>(self);
  switch (reinterpret_cast<uintptr_t>(which)) {
    case kSaveTimer:
      task->SaveConfigOnTimer();
      break;
    case kP2spTimer:
      task->UpdateExpectedP2sp();
      break;
    case kSubInfoTimer:
      task->UpdateSubInfo();
      break;
    default:
      break;
  }
}

bool AdaptiveTask::PickNext(Pick& pick) {
  const size_t n = m_activeBatches.size();
  for (size_t attempt = 0; attempt < n; ++attempt) {
    m_batchCursor = static_cast<int32_t>((static_cast<size_t>(m_batchCursor + 1)) % n);
    // A batch removed while still listed is passed over.
    AdaptiveBatchInfo* batch = FindBatch(m_activeBatches[static_cast<size_t>(m_batchCursor)]);
    if (batch == nullptr || batch->state >= 2 || batch->nextPosition >= batch->indices.size()) {
      continue;
    }
    pick.batch = batch;
    pick.position = batch->nextPosition;
    pick.index = batch->indices[batch->nextPosition];
    return true;
  }
  return false;
}

AdaptiveSubTask* AdaptiveTask::ExistSubTask(const ParamTask& param) const {
  for (AdaptiveSubTask* sub : m_running) {
    const ParamTask& own = *m_subFiles[sub->GetSubFileIndex()];
    if (own.url == param.url && own.FullPath() == param.FullPath()) return sub;
  }
  return nullptr;
}

int32_t AdaptiveTask::RealStartSubTask() {
  bool skipped = false;
  for (;;) {
    if (m_subFiles.empty() || m_activeBatches.empty()) {
      SLOG_INFO(g_log, "no task or batch list");
      return QJ_API_PARAM_ERROR;
    }
    Pick pick;
    if (!PickNext(pick) || pick.index >= m_subFiles.size()) {
      if (skipped && m_running.empty()) {
        FinishIfIdle("task has aready finished successfully, download file count: %llu");
      }
      return kOk;
    }
    const ParamTask& param = *m_subFiles[pick.index];
    const std::string full = param.FullPath();
    TAG_QJ_TASK_INFO_EX& record = m_records[pick.index];

    bool exists = false;
    const uint64_t onDisk = FileSizeOnDisk(full, &exists);
    auto info = m_subInfos.find(full);
    struct stat st;
    // A finished file's config may still be on its way out.
    const std::string cfg = DownloadFile::GetConfigName(full);
    ConfigSaves::Settle(cfg);
    const bool hasCfg = ::stat(cfg.c_str(), &st) == 0;
    if (exists && !hasCfg && info != m_subInfos.end() && info->second->size == onDisk) {
      record.nFileSize = onDisk;
      record.nDownloadedSize = onDisk;
      record.nTaskStatus = QJ_TASK_SUCCESS;
      ++pick.batch->nextPosition;
      skipped = true;
      continue;
    }
    if (AdaptiveSubTask* twin = ExistSubTask(param)) {
      SLOG_INFO(g_log, "subtask exist, task index: %u, url: %s, full path: %s", pick.index,
                UrlForLog(param.url).c_str(), full.c_str());
      m_duplicates[twin->GetSubFileIndex()].push_back(pick.index);
      ++pick.batch->nextPosition;
      return 9103;
    }
    auto fail = m_failures.find(full);
    uint32_t retryNumber = 0;
    if (fail != m_failures.end()) {
      if (fail->second.retries >= m_retryLimit) {
        record.nTaskStatus = QJ_TASK_FAILED;
        ++pick.batch->nextPosition;
        return 9107;
      }
      retryNumber = fail->second.retries++;
    }

    ++m_startedCount;
    m_peakStartedCount = std::max(m_peakStartedCount, m_startedCount);
    const uint64_t subId = m_manager != nullptr ? m_manager->GetNewTaskId() : 0;
    auto* sub = new AdaptiveSubTask(subId, this);
    m_running.insert(sub);
    record.nTaskStatus = QJ_TASK_RUNNING;
    sub->SetBatchInfo(pick.batch->batchId, pick.position);
    sub->SetSubFileIndex(pick.index);
    sub->SetParentTaskId(GetTaskId());
    sub->SetSeqId(m_seqId);
    sub->SetSubFileUrl(param.url);
    if (!m_refUrl.empty()) sub->SetRefUrl(m_refUrl);
    if (!m_cookie.empty()) sub->SetCookie(m_cookie);
    if (!m_user.empty()) sub->SetUserPassword(m_user, m_password);
    sub->SetUserAgent(m_userAgent);
    sub->SetDomains(m_domains);
    for (StrKeyValue& header : m_extraHeaders) sub->SetHttpHeaderProperty(header);
    sub->SetPath(param.filePath);
    sub->SetFileName(param.fileName);
    sub->SetContentHash(param.hash);
    sub->SetTaskToken(m_token);
    sub->InitManager();
    if (fail == m_failures.end()) {
      const size_t bound = std::max<size_t>(1, m_selectedFileCount / 100);
      if (m_changedUrls.size() > bound) {
        sub->ChangeOriginUrl(AdaptiveSubTask::GetDomain(m_domains, 0));
      }
      // Origin only until the speed says more sources pay.
      sub->SetAllowUseResource(1);
      sub->SetOriginStrategy(1);
    } else {
      sub->m_p2spMode = true;
      if (!fail->second.hadIndexInfo) {
        sub->m_keepIndex = false;
        sub->ChangeOriginUrl(AdaptiveSubTask::GetDomain(m_domains, retryNumber));
      } else {
        sub->AddServerRes(m_refUrl, m_cookie);
      }
    }
    sub->GetSpeedControllerInjector().SetTaskParentSpeedController(GetTaskSpeedController());
    sub->GetSpeedControllerInjector().SetParentTaskLimitController(
        GetSpeedControllerInjector().GetTaskLimitController());
    if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance()) {
      global->AddTaskType(subId, STAT_TASK_ADAPTIVE_SUB);
    }
    m_subStartTimes[sub] = TickMs();
    const int32_t ret = sub->StartTask();
    if (ret == kOk) {
      ++pick.batch->nextPosition;
    } else {
      m_lastError = static_cast<uint32_t>(ret);
      SLOG_WARN(g_log, "real start subtask failed, errno: %d", ret);
    }
    return ret;
  }
}

void AdaptiveTask::FinishIfIdle(const char* doneLog) {
  if (m_failures.empty()) {
    SLOG_INFO(g_log, doneLog, static_cast<unsigned long long>(m_downloadedFileCount));
    SetTaskFinish(0);
  } else {
    SLOG_INFO(g_log, "task has not all finished, download file count: %llu",
              static_cast<unsigned long long>(m_downloadedFileCount));
    SetTaskFinish(kNotAllFinished);
  }
}

void AdaptiveTask::NotifyFinish(AdaptiveSubTask* sub, int error) {
  if (m_running.erase(sub) == 0) return;
  const uint32_t index = sub->GetSubFileIndex();
  const ParamTask& param = *m_subFiles[index];
  const std::string full = param.FullPath();
  TAG_QJ_TASK_INFO_EX& record = m_records[index];
  record = EmptyRecord();
  sub->GetTaskInfo(&record);
  uint64_t batchId = 0;
  uint32_t position = 0;
  sub->GetBatchInfo(batchId, position);
  AdaptiveBatchInfo* batch = FindBatch(batchId);
  if (error == 0) {
    for (uint32_t twin : m_duplicates[index]) m_records[twin] = record;
    m_duplicates.erase(index);
    m_failures.erase(full);
    m_downloadedFileSize += Known(record.nFileSize) ? record.nFileSize : 0;
    m_downloadedDataSize += record.nDownloadedSize;
    m_receivedLength += record.nCheckedSize;
    auto it = m_subInfos.find(full);
    const uint64_t size = Known(record.nFileSize) ? record.nFileSize : 0;
    if (it == m_subInfos.end()) {
      m_subInfos[full] = new SubInfo(size, param.url, full, param.hash);
      ++m_downloadedFileCount;
    } else {
      it->second->size = size;
      it->second->url = param.url;
      it->second->hash = param.hash;
    }
  } else {
    auto fail = m_failures.find(full);
    if (fail == m_failures.end()) {
      m_failures[full] = FailInfo{sub->HasIndexInfo(), 0};
      if (batch != nullptr) batch->nextPosition = position;
      record.nTaskStatus = QJ_TASK_RUNNING;
    } else if (fail->second.retries < m_retryLimit) {
      if (batch != nullptr) batch->nextPosition = position;
      record.nTaskStatus = QJ_TASK_RUNNING;
    }
    auto it = m_subInfos.find(full);
    if (it != m_subInfos.end()) {
      delete it->second;
      m_subInfos.erase(it);
    }
    StatInt("SubTaskFailCount", 1, 1);
    SLOG_WARN(g_log, "task failed, taskid: %llu, errno: %d, url: %s, path: %s",
              static_cast<unsigned long long>(sub->GetTaskId()), error,
              UrlForLog(param.url).c_str(), full.c_str());
  }
  if (sub->m_domainChanged) m_changedUrls.insert(sub->GetSubFileUrl());
  SaveConfig(false);
  EndSubTask(sub, record, error);

  while (m_startedCount < m_concurrency) {
    const int32_t ret = RealStartSubTask();
    if (ret == 9107 || ret == 9103) continue;
    if (ret != kOk) {
      m_lastError = static_cast<uint32_t>(ret);
      SLOG_WARN(g_log, "real start subtask failed, errno: %d", ret);
    }
    break;
  }
  if (m_running.empty() && m_status == QJ_TASK_RUNNING) {
    m_downloadedFileCount =
        m_selectedFileCount - std::min<uint64_t>(m_selectedFileCount, m_failures.size());
    FinishIfIdle("task has aready finished, download file count: %llu");
  }
}

void AdaptiveTask::EndSubTask(AdaptiveSubTask* sub, TAG_QJ_TASK_INFO_EX& record, int error) {
  SubTaskStat(sub, record, error);
  m_sourceBytesSum = file_list_task::AddSourceBytes(m_sourceBytes, record);
  sub->StopTask(static_cast<uint32_t>(error));
  sub->UnInitManager();
  m_subStartTimes.erase(sub);
  delete sub;
  if (m_startedCount > 0) --m_startedCount;
}

void AdaptiveTask::SubTaskStat(AdaptiveSubTask* sub, const TAG_QJ_TASK_INFO_EX& record, int error) {
  auto* s = Stats();
  if (s == nullptr) return;
  const uint32_t id = s->GenerateReportId("ATTaskStat");
  s->StartTask(id, 0, m_seqId, GetTaskModeName(static_cast<int32_t>(sub->GetCreateMode())),
               NoAuth(sub->GetUrl()), "", m_fileName);
  s->AddTaskStatInfo(id, "TraceId", sub->GetTraceId());
  s->AddTaskStatInfo(id, "MainKey", static_cast<int64_t>(m_mainKey), 0);
  s->AddTaskStatInfo(id, "Status", std::string(GetTaskStatusName(sub->GetTaskStatus())));
  s->AddTaskStatInfo(id, "ErrorCode", static_cast<int64_t>(error), 0);
  s->AddTaskStatInfo(id, "FileSize",
                     static_cast<uint64_t>(Known(record.nFileSize) ? record.nFileSize : 0), 0);
  s->AddTaskStatInfo(id, "DownloadSize", static_cast<uint64_t>(record.nDownloadedSize), 0);
  s->AddTaskStatInfo(id, "TaskType", static_cast<int64_t>(1), 0);
  auto start = m_subStartTimes.find(sub);
  const uint64_t began = start != m_subStartTimes.end() ? start->second : TickMs();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(TickMs() - began) / 1000.0);
  s->AddTaskStatInfo(id, "Seconds", std::string(seconds));
  s->AddTaskStatInfo(
      id, "RecvBytes",
      static_cast<uint64_t>(record.stOrigin.nBytes + record.stP2s.nBytes + record.stP2p.nBytes), 0);
  s->AddTaskStatInfo(id, "DNSInterfaceFlag", static_cast<int64_t>(qj_get_dns_interface_flag()), 0);
  // No call sets a task's own resolver flag: its sub-tasks ask the engine's.
  s->AddTaskStatInfo(id, "TaskDNSInterfaceFlag", int64_t{0}, 0);
  s->StopTask(id);
}

void AdaptiveTask::SetTaskFinish(int32_t error) {
  if (m_status == QJ_TASK_SUCCESS || m_status == QJ_TASK_FAILED) return;
  m_errorCode = error;
  m_status = error != 0 ? QJ_TASK_FAILED : QJ_TASK_SUCCESS;
  StatInt("ErrorCode", error);
  StatText("Status", GetTaskStatusName(m_status));
}

void AdaptiveTask::SaveConfig(bool force) {
  const uint32_t bucket = static_cast<uint32_t>(m_downloadedFileSize / kSaveBucketBytes);
  const uint64_t now = TickMs();
  if (!force && bucket == m_saveBucket && now - m_lastSaveTime < kSaveEveryMs) return;
  m_saveBucket = bucket;
  m_lastSaveTime = now;
  m_config.SaveConfig();
}

void AdaptiveTask::SaveConfigOnTimer() { SaveConfig(false); }

void AdaptiveTask::GetTaskConfigInfo(ConfigInfo& info) {
  info.selectedFileCount = m_selectedFileCount;
  info.downloadedFileCount = m_downloadedFileCount;
  info.downloadedDataSize = m_downloadedDataSize;
  info.downloadedFileSize = m_downloadedFileSize;
  info.mainKey = m_mainKey;
  for (auto& [name, sub] : m_subInfos) info.subInfos.push_back(sub);
}

void AdaptiveTask::SetTaskConfigInfo(const ConfigInfo& info) {
  m_selectedFileCount = info.selectedFileCount;
  m_downloadedFileCount = info.downloadedFileCount;
  m_downloadedDataSize = info.downloadedDataSize;
  m_downloadedFileSize = info.downloadedFileSize;
  if (info.mainKey != 0) m_mainKey = info.mainKey;
  for (const SubInfo* sub : info.subInfos) {
    if (m_subInfos.count(sub->name) == 0) m_subInfos[sub->name] = new SubInfo(*sub);
  }
}

void AdaptiveTask::UpdateExpectedP2sp() {
  if (m_status != QJ_TASK_RUNNING) return;
  std::vector<AdaptiveSubTask*> subs(m_running.begin(), m_running.end());
  std::vector<AdaptiveP2spUpdate::SubFile> seen;
  seen.reserve(subs.size());
  for (AdaptiveSubTask* sub : subs) seen.push_back({sub->GetTaskFilesize(), sub->m_p2spMode});
  const int pick = m_p2spUpdate.Tick(TickMs(), m_speed, seen);
  if (pick < 0) return;
  AdaptiveSubTask* candidate = subs[static_cast<size_t>(pick)];
  candidate->m_p2spMode = true;
  candidate->SetOriginStrategy(5);
  candidate->SetCommonStrategy();
  candidate->SwitchOriginToAllResDownload();
}

void AdaptiveTask::UpdateSubInfo() {
  TAG_QJ_TASK_INFO_EX total = EmptyRecord();
  GetTaskInfo(&total);
  if (m_batchMap == nullptr) return;
  for (auto& [id, batch] : *m_batchMap) {
    uint64_t sums[4] = {0, 0, 0, 0};
    for (uint32_t index : batch->indices) {
      if (index >= m_records.size() || !Known(m_records[index].nFileSize)) continue;
      const TAG_QJ_TASK_INFO_EX& r = m_records[index];
      sums[1] += r.stOrigin.nBytes;
      sums[2] += r.stP2s.nBytes;
      sums[3] += r.stP2p.nBytes;
    }
    sums[0] = sums[1] + sums[2] + sums[3];
    for (int i = 0; i < 4; ++i) {
      if (sums[i] > batch->bytes[i] && batch->bytes[i] != 0) {
        batch->speeds[i].AddBytes(sums[i] - batch->bytes[i]);
      }
      batch->bytes[i] = sums[i];
    }
  }
}

int32_t AdaptiveTask::GetTaskInfo(TAG_QJ_TASK_INFO_EX* info) {
  if (info == nullptr) {
    SLOG_WARN(g_log, "pTaskInfo is null");
    return QJ_API_PARAM_ERROR;
  }
  file_list_task::Totals t;
  t.fileSize = m_downloadedFileSize;
  t.downloaded = m_downloadedDataSize;
  t.checked = m_receivedLength;
  for (AdaptiveSubTask* sub : m_running) {
    TAG_QJ_TASK_INFO_EX& r = m_records[sub->GetSubFileIndex()];
    const uint32_t status = r.nTaskStatus;
    r = EmptyRecord();
    sub->GetTaskInfo(&r);
    // A sub-task that ended but whose notice is still on its way stays
    // "running" in its record until the notice settles it.
    if (status == QJ_TASK_RUNNING) r.nTaskStatus = QJ_TASK_RUNNING;
    if (!Known(r.nFileSize)) continue;
    t.fileSize += r.nFileSize;
    t.downloaded += r.nDownloadedSize;
    t.speed += r.nDownloadSpeed;
    t.checked += r.nCheckedSize;
    file_list_task::AddGroups(t.groups, r);
  }
  for (int i = 0; i < 3; ++i) t.groups[i].nBytes += m_sourceBytes[i];
  t.queryState = static_cast<int32_t>(m_indexQueryState);
  t.totalFiles = m_selectedFileCount;
  t.downloadedFiles = m_downloadedFileCount;
  file_list_task::FillTaskInfo(info, m_status, m_errorCode, t);
  m_fileSize = t.fileSize;
  m_downloadBytes = t.downloaded;
  m_speed = t.speed;
  return kOk;
}

int32_t AdaptiveTask::GetTaskInfoEx(TAG_QJ_TASK_INFO_EEX* info) {
  return file_list_task::AddSubTaskInfoEx(m_running, info);
}

int32_t AdaptiveTask::StopTask(uint32_t reason) {
  if (m_status == QJ_TASK_IDLE) return 9107;
  if (m_status == QJ_TASK_STOPPED) return QJ_API_TASK_STOPPED;
  std::vector<AdaptiveSubTask*> subs(m_running.begin(), m_running.end());
  m_running.clear();
  for (AdaptiveSubTask* sub : subs) {
    TAG_QJ_TASK_INFO_EX& record = m_records[sub->GetSubFileIndex()];
    record = EmptyRecord();
    sub->GetTaskInfo(&record);
    // Not finished: shown as waiting, so a restart resumes it.
    record.nTaskStatus = QJ_TASK_IDLE;
    EndSubTask(sub, record, 0);
  }
  m_startedCount = 0;
  SaveConfig(true);
  m_fileSize = m_downloadedFileSize;
  m_downloadBytes = m_downloadedDataSize;
  StopStat(reason);
  if (auto* global = SingletonEx<GlobalStatInfo>::GetInstance())
    global->ReleaseRunningTask(GetTaskId(), 0);
  ReleaseRunningTask();
  m_status = QJ_TASK_STOPPED;
  if (auto* s = Stats()) s->StopTask(m_reportId);
  StopTimers();
  m_resInfoQuery.reset();
  // The sub-file list and the completed sub-files stay: a later start
  // resumes where this one left off.
  return kOk;
}

void AdaptiveTask::StopStat(uint32_t reason) {
  file_list_task::StatStop(m_reportId, {m_fileSize, m_downloadBytes, reason, m_sourceBytesSum,
                                        m_concurrency, m_selectedFileCount, m_downloadedFileCount});
  task_stop_stat::StatLimitsAndEngineLoad(m_reportId, *this, 0);
  StatInt("ChangeUrlCount", static_cast<int64_t>(m_changedUrls.size()));
  StatInt("MaxExpectP2spCount", m_p2spUpdate.MaxExpectedCount());
}

int32_t AdaptiveTask::StartBatch(uint64_t batchId) {
  m_activeBatches.push_back(batchId);
  return kOk;
}

int32_t AdaptiveTask::StopBatch(uint64_t batchId) {
  auto it = std::find(m_activeBatches.begin(), m_activeBatches.end(), batchId);
  if (it != m_activeBatches.end()) m_activeBatches.erase(it);
  if (m_batchCursor >= static_cast<int32_t>(m_activeBatches.size())) m_batchCursor = -1;
  return kOk;
}

int32_t AdaptiveTask::StartSubTask() {
  const uint32_t free = m_concurrency > m_startedCount ? m_concurrency - m_startedCount : 0;
  return StartSubTask(free);
}

int32_t AdaptiveTask::StartSubTask(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) RealStartSubTask();
  return kOk;
}

int32_t AdaptiveTask::StartTaskAfterTashFinish() {
  m_status = QJ_TASK_RUNNING;
  m_errorCode = 0;
  for (uint32_t i = 0; i < m_concurrency; ++i) RealStartSubTask();
  return kOk;
}

TAG_QJ_TASK_INFO_EX* AdaptiveTask::GetSubTaskInfo(uint32_t index) {
  if (index >= m_records.size()) {
    SLOG_WARN(g_log, "index %u out of list %d", index, static_cast<int>(m_records.size()));
    return nullptr;
  }
  return &m_records[index];
}

int32_t AdaptiveTask::GetSubTaskStatus(uint32_t index, int32_t& status) {
  if (index >= m_records.size()) return QJ_API_PARAM_ERROR;
  status = static_cast<int32_t>(m_records[index].nTaskStatus);
  return kOk;
}

int32_t AdaptiveTask::GetSubTaskStatus(int32_t* out, uint32_t index, uint32_t count) {
  if (out == nullptr) return QJ_API_PARAM_ERROR;
  bool all = true;
  for (uint32_t i = 0; i < count; ++i) {
    if (GetSubTaskStatus(index + i, out[i]) != kOk) all = false;
  }
  return all ? kOk : QJ_API_PARAM_ERROR;
}
