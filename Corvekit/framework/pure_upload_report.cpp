#include "Corvekit/framework/pure_upload_report.h"

#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"

namespace corvekit {
namespace {

uint64_t ReportNowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

qjdownloadlib::TaskStatModule* ReportStats() {
  return SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
}

}  // namespace

PureUploadReport& PureUploadReport::Shared() {
  static PureUploadReport report;
  return report;
}

void PureUploadReport::Add(const char* key, uint64_t value) {
  if (auto* stats = ReportStats(); stats != nullptr && m_reportId != 0)
    stats->AddTaskStatInfo(m_reportId, key, value, 1);
}

void PureUploadReport::Set(const char* key, uint64_t value) {
  if (auto* stats = ReportStats(); stats != nullptr && m_reportId != 0)
    stats->AddTaskStatInfo(m_reportId, key, value, 0);
}

void PureUploadReport::StartReportStat() {
  if (SwitchOn() && m_timerId == 0) {
    int64_t interval = kDefaultReportIntervalMs;
    if (const Setting* s = SingletonEx<Setting>::GetInstance()) {
      interval = s->GetInt64("upload", "int64_upload_report_interval", kDefaultReportIntervalMs);
    }
    // A period of 0 or less would fire without pause: the default stands.
    if (interval <= 0) interval = kDefaultReportIntervalMs;
    if (QJTimer* timers = qj_get_thread_timer()) {
      m_timerId = timers->StartTimer(static_cast<uint32_t>(interval), false,
                                     &PureUploadReport::OnTimer, this, nullptr);
    }
  }
  if (m_reportId != 0) return;
  auto* stats = ReportStats();
  if (stats == nullptr) return;
  m_reportId = stats->GenerateReportId("PureUpload");
  stats->StartEvent(m_reportId);
  m_counters = PureUploadCounters{};
  for (const char* key : {"UploadSwitch", "UploadPipeCount", "IPv6UploadPipeCount",
                          "HadUploadBytesPipeCount", "HadUploadBytesIPv6PipeCount", "UploadBytes",
                          "IPv6UploadBytes", "UploadTimeCost", "UploadOnlineCostMs"}) {
    Set(key, 0);
  }
  // The store's hub counters go into the same report.
  if (m_store != nullptr) m_store->InitStat(m_reportId);
}

void PureUploadReport::OnTimer(uint64_t, void* self, void*) {
  static_cast<PureUploadReport*>(self)->OnReportStat();
}

void PureUploadReport::OnReportStat() {
  m_timerId = 0;
  StopReportStat();
  StartReportStat();
}

void PureUploadReport::StopReportStat() {
  if (m_timerId != 0) {
    if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
    m_timerId = 0;
  }
  if (SwitchOn()) {
    m_counters.uploadSwitch = 1;
    Set("UploadSwitch", 1);
  }
  if (m_time != nullptr) {
    m_time->AddP2pUploadTime();
    if (const uint64_t ms = m_time->GetTotalUploadTimeMs(); ms != 0) {
      m_counters.uploadTimeCost += ms;
      Add("UploadTimeCost", ms);
      m_time->ResetTotalUploadTime();
    }
  }
  NotifyUploadOnlineStat();
  m_last = m_counters;
  if (m_reportId == 0) return;
  if (auto* stats = ReportStats()) stats->StopEvent(m_reportId);
  m_reportId = 0;
  // The store writes nothing more into the report that went.
  if (m_store != nullptr) m_store->InitStat(0);
}

void PureUploadReport::NotifyUploadOnlineStat() {
  const uint64_t now = ReportNowMs();
  if (m_onlineStart != 0) {
    const uint64_t ms = now > m_onlineStart ? now - m_onlineStart : 0;
    m_counters.uploadOnlineCostMs += ms;
    Add("UploadOnlineCostMs", ms);
  }
  m_onlineStart = SwitchOn() ? now : 0;
}

void PureUploadReport::NotifyUploadPipeStat(bool ipv6) {
  ++m_counters.uploadPipeCount;
  Add("UploadPipeCount", 1);
  if (!ipv6) return;
  ++m_counters.ipv6UploadPipeCount;
  Add("IPv6UploadPipeCount", 1);
}

void PureUploadReport::NotifyUploadBytesStat(unsigned bytes, bool ipv6) {
  m_counters.uploadBytes += bytes;
  Add("UploadBytes", bytes);
  if (!ipv6) return;
  m_counters.ipv6UploadBytes += bytes;
  Add("IPv6UploadBytes", bytes);
}

void PureUploadReport::NotifyHadUploadBytesPipeStat(bool ipv6) {
  ++m_counters.hadUploadBytesPipeCount;
  Add("HadUploadBytesPipeCount", 1);
  if (!ipv6) return;
  ++m_counters.hadUploadBytesIPv6PipeCount;
  Add("HadUploadBytesIPv6PipeCount", 1);
}

void PureUploadReport::OnStoreInit(CidStoreDBManager* store) {
  m_store = store;
  StartReportStat();
}

void PureUploadReport::OnStoreUnInit(CidStoreDBManager* store) {
  if (store != m_store) return;
  StopReportStat();
  m_onlineStart = 0;
  m_store = nullptr;
}

void PureUploadReport::OnUploadSwitch(CidStoreDBManager* store, bool on) {
  if (store != m_store) return;
  if (on) {
    // Time already counting is brought up to date before the clock restarts.
    NotifyUploadOnlineStat();
    StartReportStat();
    m_onlineStart = ReportNowMs();
  } else {
    NotifyUploadOnlineStat();
  }
}

}  // namespace corvekit
