#include "task_manager/adaptive_sub_task.h"

#include <sys/stat.h>

#include "data_manager/config_saves.h"
#include "data_manager/download_file.h"
#include "data_pipe/http_log_text.h"
#include "utility/uri.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/slog.h"

namespace {

SLogId g_log("adaptive_sub_task");

// The end notice, delivered on a later turn of the main thread.
class FinishEvent : public IAsynEvent {
 public:
  FinishEvent(AdaptiveSubTaskEvents* events, AdaptiveSubTask* sub, int error)
      : m_events(events), m_sub(sub), m_error(error) {}
  void do_execute() override {
    if (m_events != nullptr) m_events->NotifyFinish(m_sub, m_error);
  }

 private:
  AdaptiveSubTaskEvents* m_events;
  AdaptiveSubTask* m_sub;
  int m_error;
};

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

AdaptiveSubTask::AdaptiveSubTask(uint64_t taskId, AdaptiveSubTaskEvents* events, int32_t type)
    : P2spTask(taskId, type), m_events(events) {}

AdaptiveSubTask::~AdaptiveSubTask() {
  StopChangeResTimer();
  // A notice not yet delivered goes with the sub-task.
  m_asynEvents.Clear();
}

bool AdaptiveSubTask::HasIndexInfo() {
  return m_indexInfo.IsAllReady() && !m_indexInfo.IsOriginOnly();
}

std::string AdaptiveSubTask::GetChangeUrl(const std::string& url, const std::string& domain) {
  Uri uri;
  if (!Uri::ParseUrl(url, uri)) {
    SLOG_WARN(g_log, "url formate error %s", UrlForLog(url).c_str());
    return std::string();
  }
  return uri.schema() + domain + uri.full_path();
}

std::string AdaptiveSubTask::GetDomain(const std::vector<std::string>& domains, uint32_t n) {
  return domains.empty() ? std::string() : domains[n % domains.size()];
}

void AdaptiveSubTask::ChangeOriginUrl(const std::string& domain) {
  if (domain.empty()) return;
  const std::string url = GetChangeUrl(m_originUrl, domain);
  if (url.empty()) return;
  SetOriginUrl(url);
  m_domainChanged = true;
}

void AdaptiveSubTask::AddServerRes(const std::string& refUrl, const std::string& cookie) {
  for (const std::string& domain : m_domains) {
    const std::string url = GetChangeUrl(m_originUrl, domain);
    if (url.empty()) continue;
    m_serverResAdded = true;
    AddServerResource(url, refUrl, cookie, 100, 0, static_cast<int32_t>(kFromMirror), 0);
  }
}

void AdaptiveSubTask::StartChangeResTimer() {
  if (m_changeResTimer != 0) return;
  QJTimer* timers = qj_get_thread_timer();
  if (timers != nullptr) {
    m_changeResTimer = timers->StartTimer(kChangeResTimerMs, true,
                                          &AdaptiveSubTask::OnChangeResTimer, this, nullptr);
  }
  if (m_changeResTimer == 0) SLOG_WARN(g_log, "start speed cal timer failed");
}

void AdaptiveSubTask::StopChangeResTimer() {
  if (m_changeResTimer == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_changeResTimer);
  m_changeResTimer = 0;
}

void AdaptiveSubTask::OnChangeResTimer(uint64_t, void* self, void*) {
  static_cast<AdaptiveSubTask*>(self)->ChangeRes();
}

int32_t AdaptiveSubTask::StartTask() {
  const std::string cfg = DownloadFile::GetConfigName(m_path + m_fileName);
  ConfigSaves::Settle(cfg);  // a step of it still waiting
  const bool hasCfg = FileExists(cfg);
  SetCreateMode(hasCfg && m_keepIndex ? 1 : 0);
  m_status = QJ_TASK_IDLE;
  if (!m_domains.empty() && !m_serverResAdded && m_changeResTimer == 0) StartChangeResTimer();
  return P2spTask::StartTask();
}

int32_t AdaptiveSubTask::StopTask(uint32_t reason) {
  StopChangeResTimer();
  return P2spTask::StopTask(reason);
}

void AdaptiveSubTask::LoadCfg() {
  if (m_dataManager != nullptr) m_dataManager->LoadCfg(false);
}

void AdaptiveSubTask::ChangeRes() {
  if (m_status != QJ_TASK_RUNNING || m_dataManager == nullptr) return;
  RangeQueue uncomplete;
  m_dataManager->GetUncompleteRangeQueue(uncomplete);
  if (uncomplete.RangeQueueSize() == 0) return;
  const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
  if (m_zeroSpeedSince == 0 || now - m_zeroSpeedSince < kStallMs) return;
  if (m_domainCursor >= m_domains.size()) {
    StopChangeResTimer();
    return;
  }
  const std::string domain = m_domains[m_domainCursor];
  if (domain.empty()) {
    SLOG_WARN(g_log, "domain empty");
    return;
  }
  m_domainChanged = true;
  ++m_domainCursor;
  const std::string url = GetChangeUrl(m_originUrl, domain);
  if (url.empty()) return;
  if (m_dispatcher != nullptr) {
    if (IResource* origin = m_dispatcher->GetOriginRes(false)) m_dispatcher->RemoveResource(origin);
  }
  m_originUrl = m_initialUrl = url;
  InitOriginResource(false);
  m_dataManager->ChangeOriginalUrl(url);
  if (m_keepIndex) {
    m_indexInfo.SetTaskUrl(url, m_refUrl);
    RequeryIndex();
  }
}

void AdaptiveSubTask::NotifyTaskFinish(int code, const std::string& text) {
  if (m_status != QJ_TASK_RUNNING) return;
  P2spTask::NotifyTaskFinish(code, text);
  m_asynEvents.BindEvent(new FinishEvent(m_events, this, code));
}
