#include "setting/setting_manager.h"

#include <json/writer.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "query/protocol_flow_ctrl_query.h"
#include "utility/setting.h"
#include "utility/dl_crypto.h"
#include "task_stat/task_stat_module.h"
#include "utility/global_info.h"
#include "utility/json_helper.h"
#include "utility/json_text.h"
#include "utility/pal_fs.h"
#include "utility/pal_path.h"
#include "utility/pal_socket.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/qj_errno.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/ufs.h"

namespace {

SLogId s_logId("SettingManager");

Setting* Document() { return SingletonEx<Setting>::GetInstance(); }
const GlobalInfo* Info() { return SingletonEx<GlobalInfo>::GetInstance(); }

// v[key], made an object when it is anything else. `v` must be an object.
Json::Value& ObjectMember(Json::Value& v, const char* key) {
  Json::Value& child = v[key];
  if (!child.isObject()) child = Json::Value(Json::objectValue);
  return child;
}

// Reads the whole file and decodes its Base64 text into *text. False for a
// file that cannot be opened, is empty or larger than the limit, reads short
// or decodes to nothing.
bool ReadSettingBytes(const std::string& path, std::vector<char>* bytes) {
  uint32_t fd = 0;
  if (pal_open_ex(path.c_str(), O_FS_RDONLY, fd) != 0) {
    SLOG_WARN(s_logId, "LoadSettingFromFile open failed: %s", path.c_str());
    return false;
  }
  const int64_t size = ufs::filesize(static_cast<uv_file>(fd));
  if (size <= 0 || size > SettingManager::kMaxFileSize) {
    SLOG_WARN(s_logId, "LoadSettingFromFile file size %lld not usable",
              static_cast<long long>(size));
    pal_close_ex(fd);
    return false;
  }
  std::vector<char>& buffer = *bytes;
  buffer.assign(static_cast<size_t>(size), '\0');
  int64_t total = 0;
  while (total < size) {
    uint32_t got = 0;
    if (pal_read(fd, buffer.data() + total, static_cast<int32_t>(size - total), &got) != 0 ||
        got == 0) {
      break;
    }
    total += got;
  }
  pal_close_ex(fd);
  if (total != size) {
    SLOG_WARN(s_logId, "LoadSettingFromFile short read %lld of %lld", static_cast<long long>(total),
              static_cast<long long>(size));
    return false;
  }
  return true;
}

}  // namespace

SettingManager::~SettingManager() { StopQueryNewSetting(); }

bool SettingManager::Init(SettingManagerEvent* listener) {
  m_listener = listener;
  return LoadSettingFromFile();
}

void SettingManager::Uninit() { SaveSettingsToFile(); }

std::string SettingManager::GetLocalFilePath() {
  std::string path;
  if (const GlobalInfo* info = Info()) path = info->GetStatSavePath();
  pal_append_path(path, "setting.cfg");
  return path;
}

bool SettingManager::ParseSettingFile(const char* data, size_t size, Json::Value& doc) {
  // The decoder writes into its own input and may need 3 bytes beyond it
  // (a size near the top of size_t would wrap the room to nothing).
  if (size > std::numeric_limits<size_t>::max() - 4) return false;
  std::vector<char> buffer(size + 4, '\0');
  if (size > 0) std::memcpy(buffer.data(), data, size);
  DlCrypto::Base64 codec(buffer.data(), size);
  const size_t decoded = size > 0 ? codec.decodeTo2(buffer.data()) : 0;
  if (decoded == 0) {
    SLOG_WARN(s_logId, "LoadSettingFromFile Base64 decoding failed");
    return false;
  }
  const std::string text(buffer.data(), decoded);
  SLOG_INFO(s_logId, "LoadSettingFromFile file_content=%s", text.c_str());

  Json::Value parsed;  // comments allowed
  std::string errors;
  if (!ParseJsonText(text, parsed, &errors) || !parsed.isObject()) {
    SLOG_WARN(s_logId, "LoadSettingFromFile not a JSON object: %s", errors.c_str());
    return false;
  }
  doc.swap(parsed);
  return true;
}

bool SettingManager::LoadSettingFromFile() {
  Setting* setting = Document();
  if (setting == nullptr) return false;
  const std::string path = GetLocalFilePath();
  const std::string marker = path + ".crash";

  if (pal_file_exist(marker.c_str())) {
    // The last load never finished: the stored settings may be what broke it.
    SLOG_ERROR(s_logId, ".crash exist, remove settings: %s", path.c_str());
    pal_remove_file(path.c_str(), __LINE__, __FUNCTION__);
    pal_remove_file(marker.c_str(), __LINE__, __FUNCTION__);
    return false;
  }
  if (!pal_file_exist(path.c_str())) return false;

  uint32_t fd = 0;
  if (pal_open_ex(marker.c_str(), O_FS_WRONLY | O_FS_CREATE | O_FS_TRUNC, fd,
                  PAL_FS_MODE_PRIVATE) == 0) {
    pal_close_ex(fd);
  }

  // From here until the marker is removed, a failure returns with the marker
  // left in place, as a crash would.
  std::vector<char> bytes;
  if (!ReadSettingBytes(path, &bytes)) return false;
  Json::Value doc;
  if (!ParseSettingFile(bytes.data(), bytes.size(), doc)) return false;

  const Json::Value* sign = doc.find("sign", "sign" + 4);
  if (sign != nullptr && sign->isString()) {
    m_sign = sign->asString();
  } else {
    m_sign.clear();
    doc["sign"] = "";
  }
  const Json::Value* version = doc.find("versionid", "versionid" + 9);
  if (version != nullptr && version->isInt64()) {
    m_versionId = version->asInt64();
  } else {
    m_versionId = 0;
    doc["versionid"] = Json::Int64(0);
  }
  setting->SetDocument(std::move(doc));

  pal_remove_file(marker.c_str(), __LINE__, __FUNCTION__);
  return true;
}

void SettingManager::SaveSettingsToFile() {
  const std::string path = GetLocalFilePath();
  Setting* setting = Document();
  if (setting == nullptr) return;
  const Json::Value doc = setting->GetDocument();
  if (doc.isNull()) {
    // Nothing to keep: no file at all.
    if (pal_file_exist(path.c_str())) pal_remove_file(path.c_str(), __LINE__, __FUNCTION__);
    return;
  }
  Json::StreamWriterBuilder writer;  // styled: indented, one member per line
  const std::string text = Json::writeString(writer, doc);
  if (text.empty()) return;

  // Base64 of the styled text, as before; written to a temporary file,
  // flushed and renamed over the old one, so a crash during a save leaves the
  // old settings or the new, never a missing, empty or cut file.
  const int rc = JsonHelper::SaveText(path, text, true, false);
  if (rc != 0) SLOG_ERROR(s_logId, "SaveSettingsToFile write failed: %s ret=%d", path.c_str(), rc);

  const std::string marker = path + ".crash";
  if (pal_file_exist(marker.c_str())) pal_remove_file(marker.c_str(), __LINE__, __FUNCTION__);
}

void SettingManager::InitStat() {
  const Setting* setting = Document();
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (setting == nullptr || stats == nullptr) return;
  if (!setting->GetBool("setting_stat", "setting_cfg_switch", false)) return;
  m_reportId = stats->GenerateReportId("SettingCtrlStat");
  if (m_reportId == 0) return;
  stats->StartEvent(m_reportId);
  SetStat("OSVersion", std::string());
  for (const char* key :
       {"isNeedQuery", "QueryCtrlServerTimes", "QueryCtrlServerSuccessTimes",
        "QueryCtrlServerTimeCosts", "QueryCtrlServerResult", "QueryCtrlServerFailedCode"}) {
    SetStat(key, 0, 0);
  }
}

void SettingManager::UninitStat() {
  if (m_reportId == 0) return;
  const GlobalInfo* info = Info();
  SetStat("OSVersion", info != nullptr ? info->GetDodeVersion() : std::string());
  if (auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    stats->StopEvent(m_reportId);
  }
  m_reportId = 0;
}

void SettingManager::SetStat(const char* key, int64_t value, int add) {
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (m_reportId == 0 || stats == nullptr) return;
  stats->AddTaskStatInfo(m_reportId, key, value, add);
}

void SettingManager::SetStat(const char* key, const std::string& value) {
  auto* stats = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance();
  if (m_reportId == 0 || stats == nullptr) return;
  stats->AddTaskStatInfo(m_reportId, key, value);
}

bool SettingManager::IsNeedQueryNewSetting() {
  uint32_t now = 0;
  pal_time(&now);

  // The stamp of the last query, or none when the document has no usable one.
  bool stamped = false;
  uint32_t tick = 0;
  if (Setting* setting = Document()) {
    // Read under the writer's lock rather than copying the whole document.
    setting->ChangeDocument([&](Json::Value& doc) {
      if (!doc.isObject()) return;
      const Json::Value* control = doc.find("control", "control" + 7);
      if (control == nullptr || !control->isObject()) return;
      const Json::Value* last = control->find("last_update_tick", "last_update_tick" + 16);
      if (last == nullptr || !last->isUInt()) return;  // also refuses negative stamps
      tick = last->asUInt();
      stamped = true;
    });
  }
  if (!stamped) return true;
  if (tick == kQueryOffTick) return false;
  if (now <= tick) return true;  // the clock went back: query now

  int64_t interval = kDefaultQueryInterval;
  if (const Setting* setting = Document()) {
    interval = setting->GetInt32("query_config", "int32_query_interval", kDefaultQueryInterval);
  }
  return static_cast<int64_t>(now - tick) >= interval;
}

void SettingManager::TryQueryNewSetting(bool force) {
  if (m_query != nullptr) return;
  const bool need = force || IsNeedQueryNewSetting();
  SetStat("isNeedQuery", need ? 1 : 0, 0);
  if (!need) return;

  m_query = new ProtocolFlowCtrlQuery(this);
  m_query->SetReportID(m_reportId);
  StopTimer();
  StartTimer(kQueryDelayMs);
  SLOG_INFO(s_logId, "TryQueryNewSetting force=%d, query in %u ms", force ? 1 : 0, kQueryDelayMs);
}

void SettingManager::StopQueryNewSetting() {
  StopTimer();
  DeleteQuery();
}

void SettingManager::DeleteQuery() {
  if (m_query == nullptr) return;
  delete m_query;
  m_query = nullptr;
  ++m_queryGeneration;
}

void SettingManager::StartTimer(uint32_t ms) {
  StopTimer();
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr) {
    SLOG_ERROR(s_logId, "StartTimer: this thread has no timers");
    return;
  }
  m_timerId = timers->StartTimer(ms, false, &SettingManager::OnTimer, this, nullptr);
}

void SettingManager::StopTimer() {
  if (m_timerId == 0) return;
  if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_timerId);
  m_timerId = 0;
}

void SettingManager::OnTimer(uint64_t timer_id, void* user1, void* user2) {
  static_cast<SettingManager*>(user1)->QueryNewSetting();
}

void SettingManager::QueryNewSetting() {
  m_timerId = 0;
  if (m_query == nullptr) return;
  SetStat("QueryCtrlServerTimes", 1, 1);

  QueryCtrlInfoParam param;
  MakeQueryPack(&param);
  m_queryStartMs = pal_current_tick_ms();
  const int32_t ret = m_query->QueryFlowCtrl(&param);
  if (ret != 0) {
    // The query stays in place: no further query until it is dropped.
    SLOG_WARN(s_logId, "QueryNewSetting not sent, ret=%d", ret);
  }
}

int32_t SettingManager::MakeQueryPack(QueryCtrlInfoParam* param) {
  if (param == nullptr) return QJ_ERR_INVALID_ARG;
  const GlobalInfo* info = Info();
  const std::string none;
  Json::Value& pack = param->pack;
  pack = Json::Value(Json::objectValue);
  pack["sdkversion"] = kSdkVersion;
  pack["appkey"] = info != nullptr ? info->GetAppKey() : none;
  pack["appversion"] = info != nullptr ? info->GetAppVersion() : none;
  pack["peerid"] = info != nullptr ? info->GetPeerid() : none;
  char net[16];
  std::snprintf(net, sizeof(net), "%u",
                static_cast<unsigned>(info != nullptr ? info->GetNetWorkType() : 0));
  pack["net"] = net;
  char ip[16] = {};
  pal_inet_ntoa(pal_get_local_ip(), ip, sizeof(ip));
  pack["ip"] = std::string(ip, strnlen(ip, sizeof(ip)));
  pack["miuiversion"] = info != nullptr ? info->GetDodeVersion() : none;
  pack["uid"] = info != nullptr ? info->GetUserId() : none;
  pack["sign"] = m_sign;
  pack["versionid"] = std::to_string(m_versionId);
  return 0;
}

std::string SettingManager::GetSignature() {
  std::string sign;
  if (Setting* setting = Document()) {
    setting->ChangeDocument([&](Json::Value& doc) {
      if (!doc.isObject()) return;
      const Json::Value* v = doc.find("sign", "sign" + 4);
      if (v != nullptr && v->isString()) sign = v->asString();
    });
  }
  return sign;
}

int64_t SettingManager::GetVersionID() {
  int64_t version = 0;
  if (Setting* setting = Document()) {
    setting->ChangeDocument([&](Json::Value& doc) {
      if (!doc.isObject()) return;
      const Json::Value* v = doc.find("versionid", "versionid" + 9);
      if (v != nullptr && v->isInt64()) version = v->asInt64();
    });
  }
  return version;
}

void SettingManager::UpdateLastQueryTick() {
  uint32_t now = 0;
  if (pal_time(&now) != 0) return;
  Setting* setting = Document();
  if (setting == nullptr) return;
  setting->ChangeDocument([&](Json::Value& doc) {
    if (!doc.isObject()) doc = Json::Value(Json::objectValue);
    Json::Value control(Json::objectValue);
    control["last_update_tick"] = Json::UInt(now);
    doc["control"] = control;
  });
}

void SettingManager::UpdateQueryInterval() {
  int32_t interval = kDefaultQueryInterval;
  if (const Setting* setting = Document()) {
    interval = setting->GetInt32("query_config", "int32_query_interval", kDefaultQueryInterval);
  }
  SetQueryInterval(interval);
}

void SettingManager::SetQueryInterval(int seconds) {
  Setting* setting = Document();
  if (setting == nullptr) return;
  setting->ChangeDocument([&](Json::Value& doc) {
    if (!doc.isObject()) doc = Json::Value(Json::objectValue);
    Json::Value& content = ObjectMember(doc, "content");
    ObjectMember(content, "query_config")["int32_query_interval"] = seconds;
  });
}

void SettingManager::OnQuerySuccess(IHubProtocol* protocol, ProtocolResponse* response) {
  const uint64_t generation = m_queryGeneration;
  SetStat("QueryCtrlServerTimeCosts", pal_current_tick_ms() - m_queryStartMs, 0);
  SetStat("QueryCtrlServerResult", 1, 0);

  if (protocol != nullptr && protocol->GetProtocolType() == ProtocolFlowCtrlQuery::kProtocolType) {
    auto* reply = dynamic_cast<FlowCtrlQueryResponse*>(response);
    if (reply != nullptr) {
      // The same signature means the same content; a new one brings content
      // of its own, taken only when it is an object.
      const bool same = !reply->sign.empty() && reply->sign == m_sign;
      const bool replace = !same && reply->content.isObject();
      m_sign = reply->sign;
      m_versionId = reply->versionid;
      if (Setting* setting = Document()) {
        setting->ChangeDocument([&](Json::Value& doc) {
          if (!doc.isObject()) doc = Json::Value(Json::objectValue);
          if (replace) doc["content"] = reply->content;
          doc["sign"] = m_sign;
          doc["versionid"] = Json::Int64(m_versionId);
        });
      }
      SetStat("QueryCtrlServerSuccessTimes", 1, 1);
      SLOG_INFO(s_logId, "OnQuerySuccess versionid=%lld, content %s",
                static_cast<long long>(m_versionId), replace ? "replaced" : "kept");
    }
    UpdateQueryInterval();
    UpdateLastQueryTick();
    SaveSettingsToFile();
    if (m_listener != nullptr) m_listener->OnSettingManagerUpdate(this);
  }
  // A listener that stopped the query and armed a new one keeps the new one.
  if (m_queryGeneration == generation) DeleteQuery();
}

void SettingManager::OnQueryFailed(IHubProtocol* protocol, int code) {
  SetStat("QueryCtrlServerFailedCode", code, 0);
  SetStat("QueryCtrlServerTimeCosts", pal_current_tick_ms() - m_queryStartMs, 0);
  SLOG_WARN(s_logId, "OnQueryFailed code=%d", code);

  SetQueryInterval(kDefaultQueryInterval);
  UpdateLastQueryTick();
  SaveSettingsToFile();
  DeleteQuery();
}
