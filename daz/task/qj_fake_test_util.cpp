#include "task/qj_fake_test_util.h"

#include <string.h>

QjFake& QjFake::get() {
  static QjFake fake;
  return fake;
}

void QjFake::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_codes.clear();
  m_calls.clear();
  initTexts.clear();
  initNetType = initPermission = -1;
  maxDownloadSpeedToReport = 0;
  initRefs = 0;
  statusCallback = nullptr;
}

void QjFake::script(const std::string& function, int32_t code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_codes[function] = code;
}

int32_t QjFake::codeFor(const std::string& function) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_codes.find(function);
  return it == m_codes.end() ? QJ_API_SUCCESS : it->second;
}

void QjFake::record(const std::string& call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back(call);
}

std::vector<std::string> QjFake::calls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

int QjFake::count(const std::string& prefix) {
  int n = 0;
  for (const auto& c : calls())
    if (c.rfind(prefix, 0) == 0) ++n;
  return n;
}

namespace {
std::string text(const char* p, uint32_t n) { return p ? std::string(p, n) : std::string("<null>"); }
}  // namespace

extern "C" {

int32_t QJInit(TAG_QJ_DOWNLOAD_LIB_INIT_PARAM* p) {
  QjFake& f = QjFake::get();
  f.record("QJInit");
  if (!p) return QJ_API_PARAM_ERROR;
  f.initTexts = {{"app_key", text(p->szAppKey, p->nAppKeyLen)},
                 {"app_name", text(p->szAppName, p->nAppNameLen)},
                 {"app_version", text(p->szAppVersion, p->nAppVersionLen)},
                 {"reserved", text(p->szReserved, p->nReservedLen)},
                 {"peer_id", text(p->szPeerId, p->nPeerIdLen)},
                 {"guid", text(p->szGuid, p->nGuidLen)},
                 {"stat_dir", text(p->szStatSavePath, p->nStatSavePathLen)},
                 {"stat_cfg_dir", text(p->szStatCfgSavePath, p->nStatCfgSavePathLen)},
                 {"log_dir", text(p->szLogSavePath, p->nLogSavePathLen)}};
  f.initNetType = p->nNetType;
  f.initPermission = p->nPermissionLevel;
  int32_t code = f.codeFor("QJInit");
  if (code == QJ_API_SUCCESS) ++f.initRefs;
  return code;
}

int32_t QJUnInit(void) {
  QjFake& f = QjFake::get();
  f.record("QJUnInit");
  if (f.initRefs == 0) return QJ_API_NOT_INIT;
  --f.initRefs;
  return f.codeFor("QJUnInit");
}

int32_t QJSetTaskStatusCallback(QJ_TASK_STATUS_CALLBACK callback) {
  QjFake::get().record("QJSetTaskStatusCallback");
  QjFake::get().statusCallback = callback;
  return QjFake::get().codeFor("QJSetTaskStatusCallback");
}

int32_t QJNotifyNetWorkType(int32_t netType) {
  QjFake::get().record("QJNotifyNetWorkType " + std::to_string(netType));
  return QjFake::get().codeFor("QJNotifyNetWorkType");
}

int32_t QJNotifyWifiBSSID(const char* bssid, uint32_t length) {
  QjFake::get().record("QJNotifyWifiBSSID " + text(bssid, length));
  return QjFake::get().codeFor("QJNotifyWifiBSSID");
}

int32_t QJSetSpeedLimit(int64_t down, int64_t up) {
  QjFake::get().record("QJSetSpeedLimit " + std::to_string(down) + " " + std::to_string(up));
  return QjFake::get().codeFor("QJSetSpeedLimit");
}

int32_t QjGetMaxDownloadSpeed(int64_t* speed) {
  QjFake::get().record("QjGetMaxDownloadSpeed");
  if (speed && QjFake::get().maxDownloadSpeedToReport) *speed = QjFake::get().maxDownloadSpeedToReport;
  return QjFake::get().codeFor("QjGetMaxDownloadSpeed");
}

int32_t QJSetDownloadBufferSize(uint32_t a, uint32_t b, uint32_t c) {
  QjFake::get().record("QJSetDownloadBufferSize " + std::to_string(a) + " " + std::to_string(b) + " " +
                       std::to_string(c));
  return QjFake::get().codeFor("QJSetDownloadBufferSize");
}

}  // extern "C"
