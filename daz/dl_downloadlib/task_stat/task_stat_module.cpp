#include "task_stat/task_stat_module.h"

#include <utility>

#include "utility/pal_time.h"
#include "utility/slog.h"

namespace qjdownloadlib {

namespace {

SLogId s_logId("TaskStatModule");

// Adds in unsigned arithmetic, so a signed and an unsigned counter mix the
// way two's complement numbers do; the sum keeps the kind of the added value.
StatValue Sum(const StatValue& stored, const StatValue& added) {
  uint64_t base = 0;
  if (const auto* s = std::get_if<int64_t>(&stored)) base = static_cast<uint64_t>(*s);
  if (const auto* u = std::get_if<uint64_t>(&stored)) base = *u;
  if (const auto* s = std::get_if<int64_t>(&added)) {
    return static_cast<int64_t>(base + static_cast<uint64_t>(*s));
  }
  return base + std::get<uint64_t>(added);
}

}  // namespace

uint32_t TaskStatModule::GenerateReportId(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Skip 0 and any id still in use when the counter wraps.
  do {
    ++m_lastId;
  } while (m_lastId == 0 || m_reports.count(m_lastId) != 0);
  StatReport& report = m_reports[m_lastId];
  report.id = m_lastId;
  report.name = name;
  return m_lastId;
}

void TaskStatModule::StartEvent(uint32_t id) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  StatReport* report = Find(id);
  if (report != nullptr) report->start_ms = pal_current_tick_ms();
}

void TaskStatModule::StopEvent(uint32_t id) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_reports.find(id);
  if (it == m_reports.end()) return;
  it->second.stop_ms = pal_current_tick_ms();
  if (m_sender != nullptr) m_sender->OnStatReport(it->second);
  m_reports.erase(it);
  m_averages.erase(m_averages.lower_bound({id, std::string()}),
                   m_averages.lower_bound({id + 1, std::string()}));
}

StatReport* TaskStatModule::Find(uint32_t id) {
  auto it = m_reports.find(id);
  if (it != m_reports.end()) return &it->second;
  return nullptr;
}

void TaskStatModule::AddTaskStatInfo(uint32_t id, const std::string& key,
                                     const std::string& value) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  StatReport* report = Find(id);
  if (report == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, key:%s, value:%s", id, key.c_str(), value.c_str());
    return;
  }
  report->values[key] = value;
}

void TaskStatModule::AddTaskStatInfo(uint32_t id, const std::string& key, int64_t value, int add) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  StatReport* report = Find(id);
  if (report == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, key:%s, value:%lld", id, key.c_str(),
               static_cast<long long>(value));
    return;
  }
  StatValue& slot = report->values[key];
  slot = add != 0 ? Sum(slot, value) : StatValue(value);
}

void TaskStatModule::AddTaskStatInfo(uint32_t id, const std::string& key, uint64_t value, int add) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  StatReport* report = Find(id);
  if (report == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, key:%s, value:%llu", id, key.c_str(),
               static_cast<unsigned long long>(value));
    return;
  }
  StatValue& slot = report->values[key];
  slot = add != 0 ? Sum(slot, value) : StatValue(value);
}

void TaskStatModule::AddTaskStatAvgValue(uint32_t id, const std::string& key, uint64_t value,
                                         int flag) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  StatReport* report = Find(id);
  if (report == nullptr) {
    SLOG_ERROR(s_logId, "error report_id:%u, key:%s, value:%llu", id, key.c_str(),
               static_cast<unsigned long long>(value));
    return;
  }
  auto found = m_averages.find({id, key});
  if (found == m_averages.end()) {
    found = m_averages.emplace(std::make_pair(id, key), std::make_pair(value, flag == 1 ? 0u : 1u))
                .first;
  } else {
    found->second.first += value;
    ++found->second.second;
  }
  const auto& avg = found->second;
  report->values[key] = avg.second == 0 ? avg.first : avg.first / avg.second;
}

int64_t TaskStatModule::GetStatValue(uint32_t id, const std::string& key, int64_t def) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_reports.find(id);
  if (it == m_reports.end()) return def;
  auto value = it->second.values.find(key);
  if (value == it->second.values.end()) return def;
  if (const auto* s = std::get_if<int64_t>(&value->second)) return *s;
  if (const auto* u = std::get_if<uint64_t>(&value->second)) return static_cast<int64_t>(*u);
  return def;
}

uint64_t TaskStatModule::GetTaskEnduranceTime(uint32_t id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_reports.find(id);
  if (it == m_reports.end() || it->second.start_ms == 0) return 0;
  int64_t now = pal_current_tick_ms();
  return now > it->second.start_ms ? static_cast<uint64_t>(now - it->second.start_ms) : 0;
}

uint64_t TaskStatModule::GetTaskStartTime(uint32_t id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_reports.find(id);
  if (it == m_reports.end() || it->second.start_ms <= 0) return 0;
  return static_cast<uint64_t>(it->second.start_ms);
}

void TaskStatModule::SetReportSender(IStatReportSender* sender) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sender = sender;
}

void TaskStatModule::StartTask(uint32_t id, uint32_t pipeStatType, uint32_t seqId,
                               const std::string& modeName, const std::string& url,
                               const std::string& refUrl, const std::string& fileName) {
  if (id == 0) return;
  StartEvent(id);
  AddTaskStatInfo(id, "PipeStatType", static_cast<int64_t>(pipeStatType), 0);
  AddTaskStatInfo(id, "SeqId", static_cast<int64_t>(seqId), 0);
  AddTaskStatInfo(id, "TaskMode", modeName);
  AddTaskStatInfo(id, "Url", url);
  AddTaskStatInfo(id, "RefUrl", refUrl);
  AddTaskStatInfo(id, "FileName", fileName);
}

void TaskStatModule::SetTaskStatInfoOnce(uint32_t id, const std::string& key, uint64_t value,
                                         uint64_t expected) {
  if (id == 0) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_reports.find(id);
    if (it == m_reports.end()) return;
    auto v = it->second.values.find(key);
    if (v != it->second.values.end()) {
      const auto* s = std::get_if<int64_t>(&v->second);
      const auto* u = std::get_if<uint64_t>(&v->second);
      const bool holdsExpected = (s != nullptr && static_cast<uint64_t>(*s) == expected) ||
                                 (u != nullptr && *u == expected);
      if (!holdsExpected) return;
    }
  }
  AddTaskStatInfo(id, key, value, 0);
}

}  // namespace qjdownloadlib
