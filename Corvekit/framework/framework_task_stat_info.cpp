#include "Corvekit/framework/framework_task_stat_info.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "utility/slog.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_stat_info.h"

namespace corvekit {

namespace {
SLogId s_logId("TaskStatInfo");
}

void FrameworkTaskStatInfo::StartStat(uint32_t id) {
  if (id == 0) return;
  m_records[id].start = m_clock();
}

void FrameworkTaskStatInfo::StopStat(uint32_t id) { m_records.erase(id); }

FrameworkTaskStatInfo::Record* FrameworkTaskStatInfo::Find(uint32_t id, const std::string& key,
                                                           const std::string& valueText,
                                                           const char* form) {
  if (id == 0) return nullptr;
  auto it = m_records.find(id);
  if (it != m_records.end()) return &it->second;
  char line[512];
  snprintf(line, sizeof(line), form, id, key.c_str(), valueText.c_str());
  SLOG_ERROR(s_logId, "%s", line);
  if (onError) onError(line);
  return nullptr;
}

void FrameworkTaskStatInfo::AddStatInfo(uint32_t id, const std::string& key,
                                        const std::string& text) {
  if (Record* r =
          Find(id, key, text, "TaskStatInfo::AddStatInfo error report_id:%u, key:%s, value:%s"))
    r->texts[key] = text;
}

void FrameworkTaskStatInfo::AddStatInfo(uint32_t id, const std::string& key, int64_t value,
                                        bool add) {
  if (Record* r = Find(id, key, std::to_string(value), "error report_id:%u, key:%s, value:%s")) {
    if (add)
      r->numbers[key] += value;
    else
      r->numbers[key] = value;
  }
}

void FrameworkTaskStatInfo::AddAvgValue(uint32_t id, const std::string& key, int64_t value) {
  if (Record* r =
          Find(id, key, std::to_string((uint64_t)value), "error report_id:%u, key:%s, value:%s")) {
    auto& avg = r->averages[key];
    avg.first += value;
    avg.second += 1;
  }
}

void FrameworkTaskStatInfo::AddMaxValue(uint32_t id, const std::string& key, int64_t value) {
  if (Record* r =
          Find(id, key, std::to_string((uint64_t)value), "error report_id:%u, key:%s, value:%s")) {
    auto it = r->maxima.find(key);
    if (it == r->maxima.end())
      r->maxima[key] = value;
    else
      it->second = std::max(it->second, value);
  }
}

bool FrameworkTaskStatInfo::GetStatValue(uint32_t id, const std::string& key, std::string& out) {
  if (id == 0) return false;
  Record& r = ReadRecord(id);
  if (auto it = r.numbers.find(key); it != r.numbers.end()) {
    out = std::to_string(it->second);
    return true;
  }
  if (auto it = r.texts.find(key); it != r.texts.end()) {
    out = it->second;
    return true;
  }
  if (auto it = r.averages.find(key); it != r.averages.end()) {
    out = std::to_string(it->second.first) + "/" + std::to_string(it->second.second);
    return true;
  }
  if (auto it = r.maxima.find(key); it != r.maxima.end()) {
    out = std::to_string(it->second);
    return true;
  }
  return false;
}

int64_t FrameworkTaskStatInfo::GetStatValue(uint32_t id, const std::string& key, int64_t def) {
  if (id == 0) return def;
  Record& r = ReadRecord(id);
  auto it = r.numbers.find(key);
  return it != r.numbers.end() ? it->second : def;
}

uint64_t FrameworkTaskStatInfo::GetTaskStartTime(uint32_t id) const {
  auto it = m_records.find(id);
  return it == m_records.end() ? 0 : it->second.start;
}

uint64_t FrameworkTaskStatInfo::GetTaskEnduranceTime(uint32_t id) const {
  auto it = m_records.find(id);
  if (it == m_records.end() || it->second.start == 0) return 0;
  const uint64_t now = m_clock();
  return now > it->second.start ? now - it->second.start : 0;
}

void FrameworkP2pCounters::AddP2pHandShakeErrorStat(int code) {
  m_counters["HandShakeErrCode_" + std::to_string(code)] += 1;
  m_handshakeErrors[code] += 1;
}

int64_t FrameworkP2pCounters::Counter(const std::string& key) const {
  auto it = m_counters.find(key);
  return it == m_counters.end() ? 0 : it->second;
}

int64_t FrameworkP2pCounters::HandshakeErrorCount(int code) const {
  auto it = m_handshakeErrors.find(code);
  return it == m_handshakeErrors.end() ? 0 : it->second;
}

void FrameworkP2pCounters::AddReceived(int kind, uint64_t bytes) {
  if (kind < 0 || kind >= kReceiveKinds) return;  // unknown kinds are ignored
  m_received[kind] += bytes;
}

uint64_t FrameworkP2pCounters::Received(int kind) const {
  return kind < 0 || kind >= kReceiveKinds ? 0 : m_received[kind];
}

void InstallFrameworkTaskStatForm() {
  qjdownloadlib::TaskStatForm form;
  form.startMovesStart = true;
  form.readMakesRecord = true;
  form.qsdnVersionInHeartbeat = true;
  form.handshakeErrorsProcessWide = true;
  qjdownloadlib::SetTaskStatForm(form);
  GlobalStatInfo::SetReceiveKinds(FrameworkP2pCounters::kReceiveKinds);
}

}  // namespace corvekit
