/*
 * Stands in for the engine's C interface, so that the task layer can be tested without an engine.
 * The QJ functions share one QjFake: typically a call adds a line of text to its log and returns
 * the code scripted for that function, or success. A test resets the object, scripts codes and
 * fills in the data to hand out, runs the layer, then looks at the log and counters. The mutex
 * guards the log and the codes; the QJ functions use the other fields without it, so a test should
 * set those before calls can arrive from another thread.
 */
#include "task/qj_fake_test_util.h"

#include <stdlib.h>
#include <string.h>

#include "task/daz_engine_ext.h"
#include "utility/qj_errno.h"

// The object is built at the first use and shared by the tests of one program, so whatever a test
// scripts stays until reset.
QjFake& QjFake::get() {
  static QjFake fake;
  return fake;
}

// Holds the lock throughout, so it must not call record, codeFor or calls, which take the same
// non-recursive mutex.
void QjFake::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_codes.clear();
  m_calls.clear();
  initTexts.clear();
  // Stays at -1 until QJInit receives a parameter record.
  initNetType = initPermission = -1;
  maxDownloadSpeedToReport = 0;
  initRefs = 0;
  statusCallback = nullptr;
  statusInfoCallback = nullptr;
  // Engine ids start again at 100, so the first task created after a reset is 100 and the second
  // 101, which lets tests expect exact log lines.
  nextEngineId = 100;
  taskInfo.clear();
  taskInfoReads.clear();
  startsWithRead.clear();
  quickInfo.clear();
  downloadInfo.clear();
  downloadInfoOut = 0;
  downloadInfoRequests.clear();
  fileNameFromUrl.clear();
  sbase64Url.clear();
  localUrl.clear();
  peerRecords.clear();
  for (uint64_t& v : uploadInfo) v = 0;
  firstMediaState = 0;
}

// The code applies to each later call of that function, not just the next one, until it is
// scripted again or reset.
void QjFake::script(const std::string& function, int32_t code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_codes[function] = code;
}

// A function nobody scripted succeeds.
int32_t QjFake::codeFor(const std::string& function) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_codes.find(function);
  return it == m_codes.end() ? QJ_API_SUCCESS : it->second;
}

void QjFake::record(const std::string& call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back(call);
}

// Returns a copy made under the lock, so a test can walk it while other threads go on recording.
std::vector<std::string> QjFake::calls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

// Counts lines that begin with prefix. "QJStopTask" therefore also counts "QJStopTaskWithReason
// 100 1003"; with a space at the end, "QJStopTask " matches the plain stop alone.
int QjFake::count(const std::string& prefix) {
  int n = 0;
  for (const auto& c : calls())
    if (c.rfind(prefix, 0) == 0) ++n;
  return n;
}

namespace {
// Works by length, so the text needs no terminator. A null pointer shows as "<null>" and can be
// told from an empty text in the log.
std::string text(const char* p, uint32_t n) {
  return p ? std::string(p, n) : std::string("<null>");
}
}  // namespace

extern "C" {

int32_t QJInit(TAG_QJ_DOWNLOAD_LIB_INIT_PARAM* p) {
  QjFake& f = QjFake::get();
  f.record("QJInit");
  if (!p) return QJ_API_PARAM_ERROR;
  // Copies the texts, because the caller's buffers need not outlive the call, and replaces what an
  // earlier init left.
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
  // A scripted failure takes no reference, so the QJUnInit after a failed init reports that the
  // engine is not initialised.
  if (code == QJ_API_SUCCESS) ++f.initRefs;
  return code;
}

int32_t QJUnInit(void) {
  QjFake& f = QjFake::get();
  f.record("QJUnInit");
  if (f.initRefs == 0) return QJ_API_NOT_INIT;
  // The reference is given back even if a failure code is scripted for this function.
  --f.initRefs;
  return f.codeFor("QJUnInit");
}

int32_t QJSetTaskStatusCallback(QJ_TASK_STATUS_CALLBACK callback) {
  QjFake::get().record("QJSetTaskStatusCallback");
  // Kept even when a failure is scripted, as the code is looked up afterwards.
  QjFake::get().statusCallback = callback;
  return QjFake::get().codeFor("QJSetTaskStatusCallback");
}

int32_t QJSetTaskStatusInfoCallback(QJ_TASK_STATUS_INFO_CALLBACK callback) {
  QjFake::get().record("QJSetTaskStatusInfoCallback");
  QjFake::get().statusInfoCallback = callback;
  return QjFake::get().codeFor("QJSetTaskStatusInfoCallback");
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
  // With 0 set as the speed to report, the caller's variable is not written, so a test can see
  // what the layer does with its own starting value.
  if (speed && QjFake::get().maxDownloadSpeedToReport)
    *speed = QjFake::get().maxDownloadSpeedToReport;
  return QjFake::get().codeFor("QjGetMaxDownloadSpeed");
}

int32_t QJSetDownloadBufferSize(uint32_t a, uint32_t b, uint32_t c) {
  QjFake::get().record("QJSetDownloadBufferSize " + std::to_string(a) + " " + std::to_string(b) +
                       " " + std::to_string(c));
  return QjFake::get().codeFor("QJSetDownloadBufferSize");
}

int32_t QJSetReleaseLog(int32_t on, TAG_SET_RELEASE_LOG_PARAM* p) {
  std::string line = "QJSetReleaseLog " + std::to_string(on);
  // Without parameters the line ends after the flag, as in "QJSetReleaseLog 0".
  if (p)
    line += " " + text(p->szLogPath, p->nLogPathLen) + " " + std::to_string(p->nMaxFileSizeMB) +
            " " + std::to_string(p->nMaxFileCount);
  QjFake::get().record(line);
  return QjFake::get().codeFor("QJSetReleaseLog");
}

// Helpers of C++ linkage: they return C++ types.
extern "C++" {
namespace {
std::string pathName(const char* path, uint32_t pathLen, const char* name, uint32_t nameLen) {
  return " path=" + text(path, pathLen) + " name=" + text(name, nameLen);
}
// Common end of the create calls. The result closes the line: "... -> 100" on success, or the
// scripted code in place of the id. On failure *id is not written and no id is used up. A null id
// is refused without a log line.
int32_t created(const std::string& function, const std::string& line, uint64_t* id) {
  QjFake& f = QjFake::get();
  int32_t code = f.codeFor(function);
  if (!id) return QJ_API_PARAM_ERROR;
  if (code == QJ_API_SUCCESS) *id = f.nextEngineId++;
  f.record(line + " -> " + (code == QJ_API_SUCCESS ? std::to_string(*id) : std::to_string(code)));
  return code;
}
// Builds lines such as "QJSetTaskSpeedLimit 100 5000": name, engine id, then rest, which brings
// its own leading space. The call is logged even when its scripted code is a failure.
int32_t taskCall(const std::string& function, uint64_t id, const std::string& rest = "") {
  QjFake::get().record(function + " " + std::to_string(id) + rest);
  return QjFake::get().codeFor(function);
}
}  // namespace
}  // extern "C++"

int32_t QJCreateP2spTask(TAG_TASK_PARAM* p, uint64_t* id) {
  return created("QJCreateP2spTask",
                 "QJCreateP2spTask mode=" + std::to_string(p->nCreateMode) +
                     " url=" + text(p->szUrl, p->nUrlLen) +
                     pathName(p->szFilePath, p->nFilePathLen, p->szFileName, p->nFileNameLen),
                 id);
}

int32_t QJCreateVodTask(TAG_TASK_PARAM* p, int32_t playerMode, uint64_t* id) {
  return created("QJCreateVodTask",
                 "QJCreateVodTask player=" + std::to_string(playerMode) + " mode=" +
                     std::to_string(p->nCreateMode) + " url=" + text(p->szUrl, p->nUrlLen) +
                     pathName(p->szFilePath, p->nFilePathLen, p->szFileName, p->nFileNameLen),
                 id);
}

// The log holds the length of the cid, not its bytes.
int32_t QJCreateCIDTask(TAG_TASK_PARAM_CID* p, uint64_t* id) {
  return created("QJCreateCIDTask",
                 "QJCreateCIDTask mode=" + std::to_string(p->nCreateMode) + " cid=" +
                     std::to_string(p->nCidLen) + " size=" + std::to_string(p->nFileSize) +
                     pathName(p->szFilePath, p->nFilePathLen, p->szFileName, p->nFileNameLen),
                 id);
}

int32_t QJCreateHLSTask(TAG_TASK_PARAM_HLS* p, uint64_t* id) {
  return created("QJCreateHLSTask",
                 "QJCreateHLSTask mode=" + std::to_string(p->nCreateMode) +
                     " url=" + text(p->szUrl, p->nUrlLen) +
                     pathName(p->szFilePath, p->nFilePathLen, p->szFileName, p->nFileNameLen),
                 id);
}

int32_t QJStartTask(uint64_t id) { return taskCall("QJStartTask", id); }
// Recorded as the start it is, with QJStartTask's code; the records are
// QJGetTaskInfo's (not counted as its reads) and an empty resource record.
int32_t QJStartTaskAndGetInfo(uint64_t id, TAG_QJ_TASK_INFO_EX* info, TAG_QJ_TASK_INFO_EEX* ex,
                              int32_t* infoCode, int32_t* exCode) {
  // Null pointers are refused before anything is counted or logged.
  if (!info || !ex || !infoCode || !exCode) return QJ_API_PARAM_ERROR;
  QjFake& f = QjFake::get();
  // Counts attempts, including those whose start then fails. It is how a test tells this call from
  // a plain QJStartTask, since both leave the same log line.
  ++f.startsWithRead[id];
  *infoCode = *exCode = QJ_API_PARAM_ERROR;
  const int32_t rc = taskCall("QJStartTask", id);
  // After a failed start both read codes still hold the parameter error, so the caller cannot take
  // the records for filled ones.
  if (rc != QJ_API_SUCCESS) return rc;
  // QJGetTaskInfo raises the read counter, so its value is put back afterwards: 3 reads before the
  // start are still 3 after it.
  const int reads = f.taskInfoReads[id];
  *infoCode = QJGetTaskInfo(id, info);
  f.taskInfoReads[id] = reads;
  *exCode = QJGetTaskInfoEx(id, ex);
  return rc;
}
// Recorded as itself, then as the steps of its one pass under the names of
// the calls that do them alone, each with that call's scripted code.
int32_t QJCreateAndStartP2spTask(TAG_TASK_PARAM* p, const char* origin, uint32_t originLen,
                                 const char* ua, uint32_t uaLen, uint64_t* id, int32_t* startCode,
                                 TAG_QJ_TASK_INFO_EX* info, TAG_QJ_TASK_INFO_EEX* ex,
                                 int32_t* infoCode, int32_t* exCode) {
  if (!p || !id || !startCode || !info || !ex || !infoCode || !exCode) return QJ_API_PARAM_ERROR;
  // A success with an origin and a user agent logs, in order, this name, "QJCreateP2spTask ... ->
  // 100", "QJSetDownloadTaskOrigin 100 ...", "QJSetOriginUserAgent 100 ..." and "QJStartTask 100".
  QjFake::get().record("QJCreateAndStartP2spTask");
  *startCode = *infoCode = *exCode = QJ_API_PARAM_ERROR;
  const int32_t rc = QJCreateP2spTask(p, id);
  // No engine task exists after a failed create, so the steps that need its id are left out and
  // startCode keeps the parameter error.
  if (rc != QJ_API_SUCCESS) return rc;
  // Origin and user agent are set between create and start, so they are in place when the task
  // begins. Their own codes are not passed on.
  if (origin) QJSetDownloadTaskOrigin(*id, origin, originLen);
  if (ua && uaLen > 0) QJSetOriginUserAgent(*id, ua, uaLen);
  *startCode = QJStartTaskAndGetInfo(*id, info, ex, infoCode, exCode);
  // This is the code of the create. A failed start shows in startCode alone, and the caller then
  // still owns an engine task to release.
  return rc;
}
int32_t QJStopTask(uint64_t id) { return taskCall("QJStopTask", id); }
int32_t QJStopTaskWithReason(uint64_t id, uint32_t reason) {
  return taskCall("QJStopTaskWithReason", id, " " + std::to_string(reason));
}
int32_t QJReleaseTask(uint64_t id) { return taskCall("QJReleaseTask", id); }
// Logged under its own name, so a test can see which release was used. If a failure is scripted
// here, dazTask::updateP2sp falls back to QJReleaseTask and both lines appear.
int32_t QJPostReleaseTask(uint64_t id) { return taskCall("QJPostReleaseTask", id); }
int32_t QJClearTaskFile(const char* path) {
  QjFake::get().record(std::string("QJClearTaskFile ") + (path ? path : "<null>"));
  return QjFake::get().codeFor("QJClearTaskFile");
}
// Run on the layer's check worker: it records nothing and hashes nothing;
// the content check is shown over the real engine.
int32_t QJCalcFileContentIds(const char* path, uint8_t* cid, uint8_t* gcid) {
  if (!path || !cid || !gcid) return QJ_API_PARAM_ERROR;
  // Both ids are cleared to their full 20 bytes before the failure is returned, so the caller
  // never sees leftover bytes.
  memset(cid, 0, 20);
  memset(gcid, 0, 20);
  return QJ_ERR_OPEN_FILE;
}
// The cancel function and its argument are ignored, as the plain call returns at once.
int32_t QJCalcFileContentIdsCancellable(const char* path, uint8_t* cid, uint8_t* gcid,
                                        int32_t (*)(void*), void*) {
  return QJCalcFileContentIds(path, cid, gcid);
}
int32_t QJSetTaskAllowUseResource(uint64_t id, int32_t mask) {
  return taskCall("QJSetTaskAllowUseResource", id, " " + std::to_string(mask));
}
int32_t QJSetOriginUserAgent(uint64_t id, const char* ua, uint32_t len) {
  return taskCall("QJSetOriginUserAgent", id, " " + text(ua, len));
}
int32_t QJSetDownloadTaskOrigin(uint64_t id, const char* origin, uint32_t len) {
  return taskCall("QJSetDownloadTaskOrigin", id, " " + text(origin, len));
}
int32_t QJPostSetDownloadTaskOrigin(uint64_t id, const char* origin, uint32_t len) {
  // A null origin is refused without a log line, whereas QJSetDownloadTaskOrigin logs it as
  // "<null>".
  if (!origin) return QJ_API_PARAM_ERROR;
  return taskCall("QJPostSetDownloadTaskOrigin", id, " " + text(origin, len));
}
int32_t QJSetFileName(uint64_t id, const char* path, uint32_t len) {
  return taskCall("QJSetFileName", id, " " + text(path, len));
}
int32_t QJSetTaskSpeedLimit(uint64_t id, int64_t speed) {
  return taskCall("QJSetTaskSpeedLimit", id, " " + std::to_string(speed));
}
int32_t QJSetAccelerateToken(uint64_t id, int32_t index, TAG_ACCELERATE_TOKEN_PARAM* token) {
  // A null token is refused before logging, so it leaves no trace in the calls.
  if (!token) return QJ_API_PARAM_ERROR;
  return taskCall("QJSetAccelerateToken", id,
                  " " + std::to_string(index) + " type=" + std::to_string(token->nType) +
                      " token=" + text(token->szToken, token->nTokenLen) +
                      " app=" + std::to_string(token->nAppTaskId));
}
int32_t QJRemoveAccelerateToken(uint64_t id, int32_t index) {
  return taskCall("QJRemoveAccelerateToken", id, " " + std::to_string(index));
}
int32_t QJChangeOriginRes(uint64_t id, const char* url, int32_t len) {
  return taskCall("QJChangeOriginRes", id, " " + text(url, (uint32_t)len));
}
// Gives lines such as "QJStatExternalInfo 100 -1 IsVip=1". A null key or value shows as empty
// text.
int32_t QJStatExternalInfo(uint64_t id, int32_t index, const char* key, const char* value) {
  return taskCall(
      "QJStatExternalInfo", id,
      " " + std::to_string(index) + " " + (key ? key : "") + "=" + (value ? value : ""));
}
int32_t QJGetTaskInfo(uint64_t id, TAG_QJ_TASK_INFO_EX* info) {
  QjFake& f = QjFake::get();
  // Reads are counted here and not logged, so frequent refreshes do not fill the log. A read with
  // a scripted failure counts too.
  ++f.taskInfoReads[id];
  int32_t code = f.codeFor("QJGetTaskInfo");
  // On failure the caller's record stays as it was.
  if (code != QJ_API_SUCCESS || !info) return code;
  auto it = f.taskInfo.find(id);
  if (it != f.taskInfo.end()) {
    // The caller's list of extra kinds stays; the engine fills its pairs.
    uint32_t count = info->nExtraCount;
    // Copying the scripted record overwrites the caller's pointers with the test's, so count,
    // kinds and pair array are saved first and restored after.
    const uint32_t* kinds = info->pExtraKinds;
    TAG_QJ_SPEED_BYTES* extra = info->pExtraStat;
    const TAG_QJ_TASK_INFO_EX& scripted = it->second;
    *info = scripted;
    info->nExtraCount = count;
    info->pExtraKinds = kinds;
    info->pExtraStat = extra;
    // Copies as many pairs as both sides have: 3 places for 2 scripted pairs fill the first two
    // and leave the third. Pairs go by position, not by kind, so the test must list them in the
    // caller's order of kinds.
    for (uint32_t i = 0; extra && i < count && i < scripted.nExtraCount && scripted.pExtraStat; ++i)
      extra[i] = scripted.pExtraStat[i];
  } else {
    // An engine task nobody scripted runs without a DCDN source.
    info->nTaskStatus = QJ_TASK_RUNNING;
    // dcdnToVipChannelState turns this into 1. The remaining fields keep what the caller put
    // there.
    info->dcdn_res_state = -1;
  }
  return code;
}
// Fills nothing in: the record stays as the caller prepared it, also on success. The call is not
// logged.
int32_t QJGetTaskInfoEx(uint64_t id, TAG_QJ_TASK_INFO_EEX* info) {
  if (!info) return QJ_API_PARAM_ERROR;
  return QjFake::get().codeFor("QJGetTaskInfoEx");
}
int32_t QJGetUrlQuickInfo(uint64_t id, TAG_URL_QUICK_INFO* info) {
  QjFake& f = QjFake::get();
  f.record("QJGetUrlQuickInfo " + std::to_string(id));
  // The data is handed out whatever code is scripted. A task without scripted data gets nState 1,
  // its other fields untouched.
  auto it = f.quickInfo.find(id);
  if (it != f.quickInfo.end())
    *info = it->second;
  else
    info->nState = 1;
  return f.codeFor("QJGetUrlQuickInfo");
}

int32_t QJAddServerResource(uint64_t id, int32_t index, uint32_t urlLen, const char* url,
                            uint32_t refLen, const char* ref, uint32_t cookieLen,
                            const char* cookie, uint32_t appType, int32_t strategy,
                            int32_t comeFrom) {
  return taskCall("QJAddServerResource", id,
                  " " + std::to_string(index) + " url=" + text(url, urlLen) +
                      " ref=" + text(ref, refLen) + " cookie=" + text(cookie, cookieLen) +
                      " type=" + std::to_string(appType) + " strategy=" + std::to_string(strategy) +
                      " from=" + std::to_string(comeFrom));
}
int32_t QJGetFileNameFromUrl(const char* url, int32_t length, char* buffer, int32_t size) {
  QjFake& f = QjFake::get();
  f.record("QJGetFileNameFromUrl " + text(url, (uint32_t)length));
  int32_t code = f.codeFor("QJGetFileNameFromUrl");
  if (code != QJ_API_SUCCESS) return code;
  // The size must leave room for the terminator: a name of 10 bytes needs a buffer of 11, and with
  // 10 it is refused before a byte is written.
  if ((int32_t)f.fileNameFromUrl.size() >= size) return 9301;
  memcpy(buffer, f.fileNameFromUrl.c_str(), f.fileNameFromUrl.size() + 1);
  return code;
}
int32_t QJParserSBase64Url(const char* link, int32_t length, char* out) {
  QjFake& f = QjFake::get();
  f.record("QJParserSBase64Url " + text(link, (uint32_t)length));
  int32_t code = f.codeFor("QJParserSBase64Url");
  // strncpy fills the rest with zeros and so writes 2047 bytes even for a short text; out must
  // have at least that much room.
  if (code == QJ_API_SUCCESS) strncpy(out, f.sbase64Url.c_str(), 2047);
  return code;
}
int32_t QJGetDownloadInfo(QJDownloadInfoIndex* indices, int32_t count, char** out,
                          uint32_t* length) {
  QjFake& f = QjFake::get();
  // Copies the indices, as the caller's array may be gone by the time the test looks at the
  // request.
  f.downloadInfoRequests.emplace_back(indices, indices + count);
  std::string ids;
  for (int32_t i = 0; i < count; ++i) ids += " " + std::to_string(indices[i].nTaskId);
  f.record("QJGetDownloadInfo" + ids);
  int32_t code = f.codeFor("QJGetDownloadInfo");
  // An empty text leaves out and length untouched. Otherwise the text is handed out even if a
  // failure code is scripted.
  if (!f.downloadInfo.empty()) {
    *out = static_cast<char*>(malloc(f.downloadInfo.size() + 1));
    // The caller owns this copy and gives it back through QJFreeDownloadInfo. The terminator is
    // copied too but not counted in length.
    memcpy(*out, f.downloadInfo.c_str(), f.downloadInfo.size() + 1);
    *length = (uint32_t)f.downloadInfo.size();
    // Raised for each buffer handed out and lowered when one is freed, so a test that ends at 0
    // has had them all returned.
    ++f.downloadInfoOut;
  }
  return code;
}
// Null is accepted: the counter stays and free does nothing.
int32_t QJFreeDownloadInfo(char* text) {
  if (text) --QjFake::get().downloadInfoOut;
  free(text);
  return QJ_API_SUCCESS;
}
int32_t QJAddBatchDcdnPeerRes(uint64_t id, int32_t index, uint64_t p2pId,
                              _TaskParamDcdnPeerRes* peers, int32_t count) {
  QjFake& f = QjFake::get();
  // Keeps the raw bytes of each record, one entry per peer, so a test can compare the exact
  // layout. The log gets a single line with the count.
  for (int32_t i = 0; i < count; ++i)
    f.peerRecords.emplace_back(reinterpret_cast<char*>(&peers[i]), sizeof(peers[i]));
  return taskCall("QJAddBatchDcdnPeerRes", id,
                  " " + std::to_string(index) + " p2p=" + std::to_string(p2pId) +
                      " count=" + std::to_string(count));
}
int32_t QJAddPeerResource(uint64_t id, const char* peerId, uint32_t peerIdLen, uint64_t v48,
                          const char* t16, int32_t v24, const char* t32, int32_t v40, int32_t v56,
                          uint16_t v76, uint16_t v78, uint8_t f84, uint8_t f85, int32_t v88,
                          uint32_t appType) {
  // The values are logged in the order of the parameters, so a mix-up between two of them shows.
  // t16 and t32 come without a length and are read up to their terminator.
  return taskCall("QJAddPeerResource", id,
                  " peer=" + text(peerId, peerIdLen) + " " + std::to_string(v48) + " " +
                      (t16 ? t16 : "<null>") + " " + std::to_string(v24) + " " +
                      (t32 ? t32 : "<null>") + " " + std::to_string(v40) + " " +
                      std::to_string(v56) + " " + std::to_string(v76) + " " + std::to_string(v78) +
                      " " + std::to_string(f84) + " " + std::to_string(f85) + " " +
                      std::to_string(v88) + " type=" + std::to_string(appType));
}
int32_t QJAddExternalPeerResource(uint64_t id, uint32_t index, _P2PExternalResource* peer) {
  // Works on a copy because the pointer in it is cleared below, and the caller's record must stay
  // intact.
  _P2PExternalResource copy = *peer;
  // Reads at most 16 characters, so an id that fills its 16 bytes needs no terminator. The text
  // goes to the log before the pointer is dropped.
  std::string peerId =
      copy.peer_id ? std::string(copy.peer_id, strnlen(copy.peer_id, 16)) : "<null>";
  copy.peer_id = nullptr;  // the bytes compared are the record's own
  // With the pointer cleared the bytes no longer hold an address that changes from run to run.
  QjFake::get().peerRecords.emplace_back(reinterpret_cast<char*>(&copy), sizeof(copy));
  return taskCall("QJAddExternalPeerResource", id, " " + std::to_string(index) + " peer=" + peerId);
}
int32_t QJGetUploadInfo(TAG_QJ_UPLOAD_INFO* info) {
  QjFake& f = QjFake::get();
  f.record("QJGetUploadInfo");
  for (int i = 0; i < 7; ++i) info->values[i] = f.uploadInfo[i];
  return f.codeFor("QJGetUploadInfo");
}
int32_t QJStatExternalInfoU64(uint64_t id, int32_t index, const char* key, uint64_t value,
                              uint32_t type) {
  return taskCall("QJStatExternalInfoU64", id,
                  " " + std::to_string(index) + " " + (key ? key : "") + "=" +
                      std::to_string(value) + " type=" + std::to_string(type));
}
int32_t QJSetPlayerMode(uint64_t id, int32_t mode) {
  return taskCall("QJSetPlayerMode", id, " " + std::to_string(mode));
}
int32_t QJGetFirstMediaState(uint64_t id, int32_t index, _FirstMediaState* state) {
  *state = _FirstMediaState{};
  // The same state is given for whatever task and index is asked; these two appear in the log
  // only.
  state->state = static_cast<uint32_t>(QjFake::get().firstMediaState);
  return taskCall("QJGetFirstMediaState", id, " " + std::to_string(index));
}
int32_t QJGetLocalUrl(const char* path, int32_t length, char* url, int32_t size) {
  QjFake& f = QjFake::get();
  f.record("QJGetLocalUrl " + text(path, length));
  int32_t code = f.codeFor("QJGetLocalUrl");
  // Written only if the terminator fits as well: a URL of 20 characters needs a size of 21 or
  // more. Otherwise the buffer is left alone.
  if (code == QJ_API_SUCCESS && url && size > 0 && static_cast<size_t>(size) > f.localUrl.size())
    memcpy(url, f.localUrl.c_str(), f.localUrl.size() + 1);
  return code;
}

}  // extern "C"
