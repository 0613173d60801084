#include "bwe_http/bwe_http.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "utility/setting.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/global_stat_info.h"
#include "utility/json_text.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/thread_manager.h"

namespace {
SLogId s_logId("BWEBasedHttp");

constexpr int kOk = 9000;
constexpr int kRunningError = 9106;
constexpr int kParamError = 9112;
constexpr uint32_t kConnectionsPerUrl = 3;
constexpr uint32_t kMaxRto = 500000;
constexpr uint32_t kMaxLost = 10;

uint64_t NowMs() { return static_cast<uint64_t>(pal_current_tick_ms()); }

uint64_t GlobalBytes() {
  GlobalStatInfo* stats = SingletonEx<GlobalStatInfo>::GetInstance();
  return stats != nullptr ? stats->GetAllTaskDownloadBytes() : 0;
}

uint64_t GlobalSpeed() {
  GlobalStatInfo* stats = SingletonEx<GlobalStatInfo>::GetInstance();
  return stats != nullptr ? stats->GetAllTaskDownloadSpeedLastSeconds() : 0;
}

std::string Join(const std::list<uint64_t>& values) {
  std::string out;
  for (uint64_t v : values) {
    if (!out.empty()) out += ";";
    out += std::to_string(v);
  }
  return out;
}

// A URL as statistics may carry it: no user information, no query.
std::string StatUrl(const std::string& url) {
  Uri uri;
  if (!Uri::ParseUrl(url, uri)) return std::string();
  std::string text = uri.to_noauth_string();
  const size_t query = text.find_first_of("?#");
  if (query != std::string::npos) text.erase(query);
  return text;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}
}  // namespace

BWEBasedHttp::BWEBasedHttp(uv_loop_s* loop)
    : m_loop(loop != nullptr ? loop : get_wait_container()) {}

BWEBasedHttp::~BWEBasedHttp() {
  CancelTimer(m_durationTimer);
  CancelTimer(m_sampleTimer);
  // Deleting a connection before its close completes is safe: its socket
  // closes unheard.
  for (auto& entry : m_connections) delete entry.second;
  m_connections.clear();
}

void BWEBasedHttp::CancelTimer(uint64_t& id) {
  if (id == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(id);
  id = 0;
}

void BWEBasedHttp::OnTimer(uint64_t id, void* user1, void*) {
  auto* self = static_cast<BWEBasedHttp*>(user1);
  if (id == self->m_durationTimer) {
    self->m_durationTimer = 0;
    self->Stop();
  } else if (id == self->m_sampleTimer) {
    self->m_sampleTimer = 0;
    self->Update();
    if (self->m_state == kRunning) self->StartSampleTimer();
  }
}

void BWEBasedHttp::StartSampleTimer() {
  if (QJTimer* timers = qj_get_thread_timer())
    m_sampleTimer = timers->StartTimer(m_sampleIntervalMs, false, &OnTimer, this, nullptr);
}

bool BWEBasedHttp::ParseDetectionInfo(const std::string& text, std::string* id,
                                      std::vector<std::string>* urls_out) {
  if (text.empty()) {
    SLOG_ERROR(s_logId, "detection info invalid");
    return false;
  }
  Json::Value root;
  const bool parsed = ParseJsonText(text, root);
  static const Json::Value kNull;
  const Json::Value& info =
      parsed && root.isObject() && root.isMember("detection_info") ? root["detection_info"] : kNull;
  const Json::Value& urls =
      info.isObject() && info.isMember("detection_urls") ? info["detection_urls"] : kNull;
  if (!info.isObject() || !urls.isArray()) {
    SLOG_ERROR(s_logId, "ParseDetectionInfo failed");
    return false;
  }
  *id = info.isMember("id") && info["id"].isString() ? info["id"].asString() : std::string();
  urls_out->clear();
  for (const Json::Value& url : urls) {
    if (url.isString() && !url.asString().empty()) urls_out->push_back(url.asString());
  }
  // With no URL nothing would ever end the run and every later start would
  // be refused as running: refuse this one instead.
  if (urls_out->empty()) {
    SLOG_ERROR(s_logId, "ParseDetectionInfo failed");
    return false;
  }
  return true;
}

int BWEBasedHttp::Start(const char* info, unsigned int len, unsigned int durationMs) {
  if (info == nullptr) {
    SLOG_ERROR(s_logId, "Invalid param");
    ReportStat(std::string(), durationMs, kParamError);
    return kParamError;
  }
  const std::string text(info, len);
  if (m_state == kRunning) {
    SLOG_ERROR(s_logId, "already running");
    ReportStat(text, durationMs, kRunningError);
    return kRunningError;
  }
  m_detectInfo = text;
  if (!ParseDetectionInfo(text, &m_detectId, &m_urls)) {
    ReportStat(text, durationMs, kParamError);
    m_state = kStartFailed;
    return kParamError;
  }
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  m_rampupRatio = setting != nullptr
                      ? setting->GetDouble("bwehttp", "double_bwe_rtt_rampup_ratio_thres", 1.0)
                      : 1.0;
  m_extraStat =
      setting != nullptr ? setting->GetBool("bwehttp", "bool_bwe_extra_stat", true) : true;
  m_durationMs = durationMs;
  m_avgBandwidth = 0;
  m_maxBandwidth = 0;
  m_result.clear();
  m_speed.Clear();
  m_connected = false;
  m_windowStartMs = NowMs();
  m_windowEndMs = 0;
  m_globalBytesAtStart = GlobalBytes();
  m_warmupSamples = static_cast<uint64_t>(durationMs * 0.3 / m_sampleIntervalMs);
  m_ownBytes = 0;
  m_ownSamples.clear();
  m_globalSamples.clear();
  m_sampleCount = 0;
  m_windowed = false;
  m_ownBytesAtStart = 0;
  uint32_t now = 0;
  pal_time(&now);
  m_detectTime = now;
  m_localAddress.clear();
  m_errorCode = kOk;
  m_finishedBytes = 0;
  m_connectionCount = 0;
  m_openPerUrl.clear();
  for (const std::string& url : m_urls) {
    for (uint32_t i = 0; i < kConnectionsPerUrl; ++i) OpenConnection(url);
  }
  if (m_connections.empty()) {
    // Nothing could be requested: nothing would ever end the run.
    ReportStat(text, durationMs, kParamError);
    m_state = kStartFailed;
    return kParamError;
  }
  if (QJTimer* timers = qj_get_thread_timer())
    m_durationTimer = timers->StartTimer(durationMs, false, &OnTimer, this, nullptr);
  m_state = kRunning;
  return kOk;
}

bool BWEBasedHttp::OpenConnection(const std::string& url) {
  const unsigned id = m_nextConnId++;
  auto* conn = new HttpConnection(m_loop, url, this, id);
  m_connections[id] = conn;
  ++m_connectionCount;
  ++m_openPerUrl[url];
  const int ret = conn->Request(range(0, range::nlength));
  if (ret == 0) return true;
  // A request that cannot even start never closes by itself: forget it,
  // or the run would wait for it forever.
  SLOG_ERROR(s_logId, "Request failed, connId:%u, ret:%d", id, ret);
  m_connections.erase(id);
  delete conn;
  --m_connectionCount;
  --m_openPerUrl[url];
  return false;
}

void BWEBasedHttp::OnConnect(unsigned) {
  if (m_connected) return;
  m_connected = true;
  m_windowStartMs = NowMs();
  StartSampleTimer();
}

void BWEBasedHttp::Sample() {
  const uint64_t own = m_speed.GetSpeed();
  m_ownSamples.push_back(own);
  m_globalSamples.push_back(GlobalSpeed() + m_externalSpeed);
  ++m_sampleCount;
  m_maxBandwidth = std::max(m_maxBandwidth, own);
}

void BWEBasedHttp::Update() {
  if (!m_windowed && m_sampleCount > m_warmupSamples) {
    m_windowed = true;
    m_windowStartMs = NowMs();
    m_globalBytesAtStart = GlobalBytes();
    m_ownBytesAtStart = m_ownBytes;
  }
  Sample();
  if (NeedMoreConnections()) {
    for (const std::string& url : m_urls) OpenConnection(url);
  }
}

bool BWEBasedHttp::NeedMoreConnections() {
  uint32_t minRtt = UINT32_MAX;
  uint32_t maxRtt = 0;
  bool ok = true;
  for (auto& entry : m_connections) {
    HttpConnection::TcpInfo tcp;
    entry.second->GetTcpInfo(tcp);
    if (tcp.rtt != 0) minRtt = std::min(minRtt, tcp.rtt);
    maxRtt = std::max(maxRtt, tcp.rtt);
    if (tcp.rto > kMaxRto || tcp.lost > kMaxLost) ok = false;
  }
  if (maxRtt < minRtt) {
    SLOG_ERROR(s_logId, "invalid tcp info");
    return false;
  }
  const double ratio = static_cast<double>(maxRtt - minRtt) / static_cast<double>(minRtt);
  return ok && ratio <= m_rampupRatio;
}

void BWEBasedHttp::OnRecv(unsigned bytes) {
  m_speed.AddBytes(bytes);
  m_ownBytes += bytes;
  if (!m_localAddress.empty()) return;
  for (auto& entry : m_connections) {
    if (!entry.second->GetClientIp().empty()) {
      m_localAddress = entry.second->GetClientIp();
      break;
    }
  }
}

void BWEBasedHttp::OnTransFinished(unsigned long long bytes, unsigned connId) {
  auto it = m_connections.find(connId);
  if (it == m_connections.end()) {
    SLOG_ERROR(s_logId, "connection NOT exist, conId:%u", connId);
    return;
  }
  if (m_durationTimer != 0) it->second->RepeatRequest();
  m_finishedBytes += bytes;
}

void BWEBasedHttp::OnDisconnect(long long, unsigned long long, unsigned connId,
                                const std::string& url) {
  auto it = m_connections.find(connId);
  if (it == m_connections.end()) {
    SLOG_ERROR(s_logId, "conn NOT exist, connId:%u", connId);
    return;
  }
  it->second->Close();
  if (m_durationTimer != 0) OpenConnection(url);
}

void BWEBasedHttp::OnForbidden(unsigned) { Stop(); }

void BWEBasedHttp::Stop() {
  CancelTimer(m_durationTimer);
  CancelTimer(m_sampleTimer);
  std::vector<unsigned> ids;
  for (auto& entry : m_connections) ids.push_back(entry.first);
  for (unsigned id : ids) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) {
      SLOG_ERROR(s_logId, "conn Not exist, connId:%u", id);
      continue;
    }
    it->second->Close();
  }
}

void BWEBasedHttp::OnClosed(unsigned long long bytes, unsigned connId, const std::string& url) {
  auto open = m_openPerUrl.find(url);
  if (open != m_openPerUrl.end() && open->second > 0) --open->second;
  m_windowEndMs = NowMs();
  m_finishedBytes += bytes;
  Sample();
  auto it = m_connections.find(connId);
  if (it != m_connections.end()) {
    delete it->second;
    m_connections.erase(it);
  }
  for (auto& entry : m_openPerUrl) {
    if (entry.second > 0) return;
  }
  const uint64_t span = m_windowEndMs > m_windowStartMs ? m_windowEndMs - m_windowStartMs : 0;
  if (span != 0) {
    const uint64_t own = m_ownBytes >= m_ownBytesAtStart ? m_ownBytes - m_ownBytesAtStart : 0;
    const uint64_t global = GlobalBytes();
    const uint64_t others = global >= m_globalBytesAtStart ? global - m_globalBytesAtStart : 0;
    m_avgBandwidth = own / span * 1000 + others / span * 1000;
  }
  CancelTimer(m_sampleTimer);
  m_result = BuildResult(std::max(m_avgBandwidth, m_maxBandwidth));
  ReportStat(m_detectInfo, m_durationMs, m_errorCode);
  m_finishedBytes = 0;
  m_connectionCount = 0;
  m_state = kFinished;
}

SSL_CTX* BWEBasedHttp::GetCtx() {
  // The engine's verifying context: the server's chain is checked against
  // the default trust paths and its name against the URL's host.
  return nullptr;
}

std::string BWEBasedHttp::BuildResult(uint64_t bw) const {
  Json::Value result(Json::objectValue);
  result["id"] = m_detectId;
  result["detect_time"] = Json::UInt64(m_detectTime);
  result["ip"] = m_localAddress;
  Json::Value& own = result["detection_url_speed"] = Json::Value(Json::arrayValue);
  for (uint64_t v : m_ownSamples) own.append(Json::UInt64(v));
  Json::Value& global = result["other_duty_speed_v2"] = Json::Value(Json::arrayValue);
  for (uint64_t v : m_globalSamples) global.append(Json::UInt64(v));
  result["bw"] = Json::UInt64(bw);
  result["version"] = "v2.0.0";
  Json::Value root(Json::objectValue);
  root["detect_result"] = result;
  return Compact(root);
}

int BWEBasedHttp::GetBandWidth(char** out, unsigned int* len) {
  if (m_state == kStartFailed) return kParamError;
  if (out == nullptr || len == nullptr) return kParamError;
  std::string text;
  if (m_state == kRunning) {
    text = BuildResult(std::max(m_avgBandwidth, m_maxBandwidth));
  } else if (m_state == kFinished) {
    text = m_result;
  }
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  *out = copy;
  *len = static_cast<unsigned int>(text.size());
  return kOk;
}

void BWEBasedHttp::ReleaseDetectResult(char* text) { delete[] text; }

void BWEBasedHttp::ReportStat(const std::string& info, uint32_t durationMs, int errorCode) {
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (stats == nullptr) return;
  const bool failedStart = errorCode != kOk;
  const uint32_t id = stats->GenerateReportId("BWEHttpStat");
  stats->StartEvent(id);
  // The detection URLs go into statistics without user information or
  // query, inside the description as well.
  std::string urls;
  for (const std::string& url : m_urls) {
    if (!urls.empty()) urls += ";";
    urls += StatUrl(url);
  }
  if (m_extraStat) {
    std::string sanitized = info;
    Json::Value root;
    if (ParseJsonText(info, root) && root.isObject() && root["detection_info"].isObject() &&
        root["detection_info"]["detection_urls"].isArray()) {
      bool changed = false;
      for (Json::Value& url : root["detection_info"]["detection_urls"]) {
        if (!url.isString()) continue;
        const std::string clean = StatUrl(url.asString());
        changed = changed || clean != url.asString();
        url = clean;
      }
      if (changed) sanitized = Compact(root);
    } else if (!info.empty()) {
      sanitized = "invalid";
    }
    stats->AddTaskStatInfo(id, "DetectInfo", sanitized);
  }
  uint32_t now = 0;
  pal_time(&now);
  stats->AddTaskStatInfo(id, "BWEUrl", failedStart ? std::string() : urls);
  stats->AddTaskStatInfo(id, "BWEID", failedStart ? std::string() : m_detectId);
  stats->AddTaskStatInfo(id, "DetectTime", uint64_t{failedStart ? now : m_detectTime}, 0);
  stats->AddTaskStatInfo(id, "MaxBW", uint64_t{failedStart ? 0 : m_maxBandwidth}, 0);
  stats->AddTaskStatInfo(id, "AvgBw", uint64_t{failedStart ? 0 : m_avgBandwidth}, 0);
  stats->AddTaskStatInfo(id, "Timeout", uint64_t{durationMs}, 0);
  stats->AddTaskStatInfo(id, "BWERecvdBytes", uint64_t{failedStart ? 0 : m_finishedBytes}, 0);
  stats->AddTaskStatInfo(id, "BWEConnectionCount", uint64_t{failedStart ? 0 : m_connectionCount},
                         0);
  stats->AddTaskStatInfo(id, "BWList", failedStart ? std::string() : Join(m_ownSamples));
  stats->AddTaskStatInfo(id, "GlobalSpeedList",
                         failedStart ? std::string() : Join(m_globalSamples));
  stats->AddTaskStatInfo(id, "BWResult", failedStart ? std::string() : m_result);
  stats->AddTaskStatInfo(id, "BWEErrCode", int64_t{errorCode}, 0);
  const GlobalInfo* info2 = SingletonEx<GlobalInfo>::GetInstance();
  stats->AddTaskStatInfo(id, "PeerID", info2 != nullptr ? info2->GetPeerid() : std::string());
  stats->AddTaskStatInfo(id, "UserID", info2 != nullptr ? info2->GetUserId() : std::string());
  stats->StopEvent(id);
}

namespace {
BWEBasedHttp* Probe() { return SingletonEx<BWEBasedHttp>::GetInstance(); }
constexpr int kNotInit = 9102;
}  // namespace

int StartEstimateBandWidth(const char* info, unsigned int length, unsigned int durationMs) {
  BWEBasedHttp* probe = Probe();
  return probe != nullptr ? probe->Start(info, length, durationMs) : kNotInit;
}

int GetEstimateBandWidth(char** out, unsigned int* length) {
  BWEBasedHttp* probe = Probe();
  return probe != nullptr ? probe->GetBandWidth(out, length) : kNotInit;
}

int ReleaseEstimateBandWidthInfo(char* text) {
  BWEBasedHttp::ReleaseDetectResult(text);
  return kOk;
}

int UpdateExternalSpeed(unsigned long long speed) {
  BWEBasedHttp* probe = Probe();
  if (probe == nullptr) return kNotInit;
  probe->UpdateExternalSpeed(speed);
  return kOk;
}
