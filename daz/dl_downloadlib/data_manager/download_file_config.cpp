// The task config file of a download file: its name, save, load and apply.
//
// The file is base64 text of one compact JSON object. It is always replaced
// as a whole through ConfigSaves (temporary file, fsync, rename, 0600; the
// fsync on the file-system worker's syncers), so a crash leaves the old or
// the new document, never a mixture that would load as missing and be cut
// down to "everything on disk is written".
#include <sys/stat.h>

#include <cstdio>

#include <json/json.h>

#include "data_manager/config_document.h"
#include "data_manager/config_saves.h"
#include "data_manager/download_file.h"
#include "utility/url_util.h"
#include "utility/dl_crypto.h"
#include "task_stat/task_stat_module.h"
#include "utility/config_url.h"
#include "utility/err_names.h"
#include "utility/global_info.h"
#include "utility/json_helper.h"
#include "utility/pal_time.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/string_helper.h"
#include "utility/ufs.h"
#include "utility/qj_errno.h"

namespace {

SLogId s_logId("DownloadFile");

constexpr char kMagic[] = "0102030405060708";
constexpr uint64_t kPadAbove = 104857601;

void SetStat(uint32_t reportId, const char* key, uint64_t value) {
  if (auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    stat->AddTaskStatInfo(reportId, key, value, 0);
  }
}

OldConfigForm& OldForm() {
  static OldConfigForm form;
  return form;
}

FailedConfigLoadForm s_failedLoadForm = nullptr;

}  // namespace

void DownloadFile::SetFailedConfigLoadForm(FailedConfigLoadForm form) { s_failedLoadForm = form; }

void DownloadFile::SetOldConfigForm(OldConfigForm form) { OldForm() = std::move(form); }

const OldConfigForm& DownloadFile::GetOldConfigForm() { return OldForm(); }

std::string DownloadFile::GetConfigName(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  if (path.empty() || sep == std::string::npos) return std::string();
  std::string dir = path.substr(0, sep + 1);
  std::string leaf = "." + path.substr(sep + 1) + ".js";
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  std::string folder = info != nullptr ? info->GetTaskCfgPath() : std::string();
  if (folder.empty()) return dir + leaf;
  std::string hashed = dir;
  std::string trimmed = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
  if (char* real = ufs::realpath(trimmed.c_str(), nullptr)) {
    hashed = real;
    free(real);
  } else {
    SLOG_ERROR(s_logId, "realpath failed[%s]", dir.c_str());
  }
  hashed += leaf;
  unsigned char digest[16];
  DlCrypto::MD5 md5;
  md5.update(hashed.data(), hashed.size());
  md5.finish(digest);
  return folder + StringHelper::ToHex(digest, 16) + ".js";
}

bool DownloadFile::saveCfgAtOnce() {
  if (IsReader()) return false;
  if (m_finished != 0) {
    SLOG_WARN(s_logId, "DownloadFile::saveCfg task has finished, TaskId=[%llu]",
              static_cast<unsigned long long>(m_taskId));
    return false;
  }
  if (m_fileName.empty()) {
    SLOG_WARN(s_logId, "DownloadFile::saveCfg not filename, TaskId=[%llu]",
              static_cast<unsigned long long>(m_taskId));
    return false;
  }
  ConfigDocument doc;
  doc.PutString("Magic", kMagic);
  doc.PutInt("Version", 2);
  doc.PutUInt("FileSize", static_cast<uint64_t>(m_fileSize));
  doc.PutString("ExpectFileName", m_expectFileName);
  doc.PutUInt("ControlFlag", m_pIndexInfo != nullptr ? m_pIndexInfo->GetControlFlag() : 0u);
  bool originOnly = m_pIndexInfo != nullptr && m_pIndexInfo->IsOriginOnly();
  doc.PutBool("OnlyUseOrigion", originOnly);
  doc.PutBool("OnlyUseOrigin", originOnly);
  // No credentials or tokens on disk. The salted record is made once per
  // URL, so saves of an unchanged state write the same document.
  if (m_recordedUrlFor != m_url || m_recordedUrl.empty()) {
    m_recordedUrl = url::UrlEncodeArgs(config_url::Record(m_url));
    m_recordedUrlFor = m_url;
  }
  doc.PutString("Url", m_recordedUrl);
  doc.PutString("Cid", m_pIndexInfo != nullptr ? StringHelper::ToHex(m_pIndexInfo->CID()) : "");
  doc.PutString("Gcid", m_pIndexInfo != nullptr ? StringHelper::ToHex(m_pIndexInfo->GCID()) : "");
  doc.PutUInt("GcidLevel", m_pIndexInfo != nullptr ? m_pIndexInfo->GCIDLevel() : 0u);
  doc.PutString("Bcid", m_pIndexInfo != nullptr ? StringHelper::ToHex(m_pIndexInfo->BCID()) : "");
  doc.PutString("CalcBcid", StringHelper::ToHex(m_calcedBcid));
  doc.PutInt("Suffix", static_cast<Json::Int>(m_suffixMode));
  doc.PutUInt("MediaCount", m_mediaCount);
  if (m_mediaCount != 0 && !m_firstMediaDone && m_rqMediaHead.RangeQueueSize() != 0) {
    RangeQueue onDisk = m_rqWritten;
    if (m_pDataFile != nullptr) onDisk += m_pDataFile->GetTailFileWritedRangeList();
    if (onDisk.RangeQueueSize() != 0 && onDisk.IsContain(m_rqMediaHead)) MarkFirstMediaDone();
  }
  // Only ranges whose bytes are on disk are recorded as written or checked;
  // newer ones follow once the data file is synced.
  RangeQueue written, checked, checkedBT;
  m_rqWritten.SameTo(m_rqSynced, written);
  m_rqCheckedBcid.SameTo(m_rqSynced, checked);
  m_rqCheckedBT.SameTo(m_rqSynced, checkedBT);
  if (!m_savingSynced && !m_rqSynced.IsContain(m_rqWritten)) reqDataSync();
  doc.PutRanges("rqWrited", written);
  doc.PutRanges("rqCalcedBcid", m_rqCalcedBcid);
  doc.PutRanges("rqMediaHead", m_rqMediaHead);
  doc.PutRanges("rqCheckedBcid", checked);
  doc.PutRanges("rqCheckedBT", checkedBT);
  if (m_pDataFile != nullptr) {
    Json::Value extra(Json::objectValue);
    m_pDataFile->extraSaveCfg(extra);
    doc.PutMembers(extra);
  }
  const std::string name = getConfigName();
  const bool pad = m_fileSize >= kPadAbove;
  std::string text = doc.Text();
  // A document equal to the one this object last put under the same name
  // changes nothing a restart would read: the write (a new file, fsync and
  // rename) is left out while that file is still there.
  struct stat st {};
  // An empty file there (the placeholder made with the name) records nothing.
  const bool holds = ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  // A save that failed to reach its place left an older document there.
  if (!m_savedCfgText.empty() && m_savedCfgName == name && m_savedCfgText == text && holds &&
      !ConfigSaves::Failed(name)) {
    return true;
  }
  // A task's first document, recording no bytes as written or checked, is
  // not synced before it is put in place: a power cut can at worst leave it
  // empty, which resumes as a fresh start, the same as what it records. A
  // document replacing one that holds something, and any that records bytes,
  // is synced first; that one is in place once its sync is answered.
  const bool claims = written.RangeQueueSize() != 0 || checked.RangeQueueSize() != 0 ||
                      checkedBT.RangeQueueSize() != 0;
  int ret = ConfigSaves::Save(name, text, true, pad, claims || holds);
  if (ret == 0) {
    m_savedCfgName = name;
    m_savedCfgText = std::move(text);
  } else {
    ForgetSavedCfg();
  }
  if (ret != 0) {
    SLOG_ERROR(s_logId, "DownloadFile::saveCfg JsonHelper::Save fail, TaskId=[%llu] nErrno=[%s]",
               static_cast<unsigned long long>(m_taskId), eng_errCodeString(ret).c_str());
    return false;
  }
  SLOG_INFO(
      s_logId,
      "DownloadFile::saveCfg success, TaskId=[%llu] m_rqWritten=[%llu] m_rqCheckedBcid=[%llu]",
      static_cast<unsigned long long>(m_taskId),
      static_cast<unsigned long long>(m_rqWritten.AllRangeLength()),
      static_cast<unsigned long long>(m_rqCheckedBcid.AllRangeLength()));
  return true;
}

void DownloadFile::saveCfg(bool now) {
  if (now) {
    // In place when this returns (a stop, a new size): the sync is done here
    // rather than waiting for the syncers.
    saveCfgAtOnce();
    ConfigSaves::Settle(getConfigName());
    return;
  }
  uint64_t t = static_cast<uint64_t>(pal_current_tick_ms());
  if (static_cast<int64_t>(t - m_lastSaveTick) <= m_saveInterval) return;
  if (!saveCfgAtOnce()) {
    m_lastSaveTick += static_cast<uint64_t>(m_saveInterval / 2);
    return;
  }
  m_lastSaveTick = t;
  if (m_pDataFile != nullptr && m_pDataFile->CheckMissing()) {
    if (m_pListener != nullptr)
      m_pListener->OnFileOpFinish(kDownloadFileErrDataMissing, "data-file missing");
    return;
  }
  int64_t waste = -1;
  if (auto* stat = SingletonEx<qjdownloadlib::TaskStatModule>::GetInstance()) {
    waste = stat->GetStatValue(m_reportId, "WastBytesOnRecv", -1);
  }
  uint64_t limit = m_fileSize * 8 > 209715200 ? m_fileSize * 8 : 209715200;
  if (limit > 2097152000) limit = 2097152000;
  if (waste > 0 && static_cast<uint64_t>(waste) > limit && m_pListener != nullptr) {
    m_pListener->OnFileOpFinish(kDownloadFileErrWaste, "waste");
  }
}

void DownloadFile::SaveAtStop() {
  // A finished file's data is synced and closed and its config removed by
  // the finish: nothing is left to save or settle.
  if (m_configGoing) return;
  SyncWrittenNow();
  const bool recorded = saveCfgAtOnce();
  const std::string name = getConfigName();
  ConfigSaves::Settle(name);
  if (IsReader() || m_finished != 0 || name.empty()) return;
  // In place with everything written: the record holds what is counted.
  if (recorded && !ConfigSaves::Failed(name) && m_rqSynced.IsContain(m_rqWritten)) return;
  KeepOnlyWhatTheConfigClaims(name);
}

void DownloadFile::KeepOnlyWhatTheConfigClaims(const std::string& name) {
  RangeQueue written, checked, checkedBT;
  Json::Value root;
  if (((JsonHelper::Load(name, root, true, kMaxConfigBytes) == 0 && root.isObject()) ||
       (JsonHelper::Load(name, root, false, kMaxConfigBytes) == 0 && root.isObject())) &&
      root["Magic"].isString() && root["Magic"].asString() == kMagic) {
    JsonHelper::GetRangeQueue(root, "rqWrited", written);
    JsonHelper::GetRangeQueue(root, "rqCheckedBcid", checked);
    JsonHelper::GetRangeQueue(root, "rqCheckedBT", checkedBT);
  }
  RangeQueue unrecorded;
  m_rqWritten.SubTo(written, unrecorded);
  if (unrecorded.RangeQueueSize() == 0) return;
  SLOG_WARN(s_logId,
            "DownloadFile stop record not on disk, TaskId=[%llu] written=[%llu] recorded=[%llu]",
            static_cast<unsigned long long>(m_taskId),
            static_cast<unsigned long long>(m_rqWritten.AllRangeLength()),
            static_cast<unsigned long long>(written.AllRangeLength()));
  m_rqWritten.Same(written);
  m_rqReqWrite -= unrecorded;
  m_rqSynced.Same(written);
  m_rqCheckedBcid.Same(checked);
  m_rqCheckedBT.Same(checkedBT);
  ForgetSavedCfg();
}

int DownloadFile::parseCfg(Json::Value& root, tagConfigEntity& e) {
  if (!root.isObject() || !root["Magic"].isString() || root["Magic"].asString() != kMagic) {
    SLOG_ERROR(s_logId, "DownloadFile::parseCfg FILE_CFG_MAGIC_ERROR, strConfig=[%s]",
               getConfigName().c_str());
    return QJ_ERR_FILE_CFG_MAGIC_ERROR;
  }
  if (!root["Version"].isIntegral() || root["Version"].isBool() || root["Version"].asInt64() != 2) {
    SLOG_ERROR(s_logId,
               "DownloadFile::parseCfg FILE_CFG_RESOLVE_ERROR version fail, strConfig=[%s]",
               getConfigName().c_str());
    return QJ_ERR_CFG_RESOLVE;
  }
  e.FileSize = JsonHelper::GetUInt64(root, "FileSize", ~0ULL);
  e.ExpectFileName = JsonHelper::GetString(root, "ExpectFileName", "");
  e.ControlFlag = static_cast<uint32_t>(JsonHelper::GetUInt64(root, "ControlFlag", 0));
  bool origin = JsonHelper::GetBool(root, "OnlyUseOrigin", false);
  if (!origin) origin = JsonHelper::GetBool(root, "OnlyUseOrigion", false);
  e.OnlyUseOrigin = origin ? 1 : 0;
  e.Url = JsonHelper::GetUrlDecodeString(root, "Url", "");
  e.Cid = JsonHelper::GetHexString(root, "Cid", "");
  e.Gcid = JsonHelper::GetHexString(root, "Gcid", "");
  e.GcidLevel = static_cast<uint32_t>(JsonHelper::GetUInt64(root, "GcidLevel", 0));
  e.Bcid = JsonHelper::GetHexString(root, "Bcid", "");
  e.CalcBcid = JsonHelper::GetHexString(root, "CalcBcid", "");
  e.Suffix = static_cast<uint32_t>(JsonHelper::GetInt64(root, "Suffix", 2));
  e.MediaCount = static_cast<uint32_t>(JsonHelper::GetUInt64(root, "MediaCount", 0));
  JsonHelper::GetRangeQueue(root, "rqWrited", e.rqWrited);
  JsonHelper::GetRangeQueue(root, "rqCheckedBcid", e.rqCheckedBcid);
  JsonHelper::GetRangeQueue(root, "rqCheckedBT", e.rqCheckedBT);
  SetStat(m_reportId, "DownloadSizeBegin", e.rqWrited.AllRangeLength());
  JsonHelper::GetRangeQueue(root, "rqMediaHead", e.rqMediaHead);
  JsonHelper::GetRangeQueue(root, "rqCalcedBcid", e.rqCalcedBcid);
  return 0;
}

void DownloadFile::loadCfg(bool checkUrl) {
  SLOG_INFO(s_logId, "loadCfg beg checkUrl=%d ReportId=%u TaskId=%llu", checkUrl ? 1 : 0,
            m_reportId, static_cast<unsigned long long>(m_taskId));
  tagConfigEntity entity;
  std::string name = getConfigName();
  // A step of this config still waiting on a syncer is carried out first,
  // for the task and for a reader alike: it is the newest state (a save of
  // an earlier run of the task, or the removal that a finish queued, after
  // which a reader must find the file whole rather than the config's last
  // claims). A process killed inside a config save leaves its temporary
  // beside the config; the task that owns the config clears them as it
  // starts (a settled save's temporary is no leftover by then).
  if (!name.empty()) {
    ConfigSaves::Settle(name);
    if (!IsReader()) JsonHelper::RemoveLeftTemporaries(name);
  }
  int code = 0;
  bool loaded = false;
  const bool exists = !name.empty() && pal_file_exist(name.c_str());
  // The empty placeholder that naming the file creates holds no state
  // either: the older form, when there is one, is what the task has.
  struct stat st {};
  const bool placeholder = exists && ::stat(name.c_str(), &st) == 0 && st.st_size == 0;
  int oldCode = QJ_ERR_NO_CONFIG_FILE;
  if ((!exists || placeholder) && !IsReader() && OldForm().read) {
    oldCode = OldForm().read(getDataFileName(), entity);
    if (oldCode == 0) {
      loaded = true;
      m_oldFormRead = true;
    } else {
      entity = tagConfigEntity();
    }
  }
  if (loaded) {
    SLOG_INFO(s_logId, "loadCfg older form read strCfg=%s", name.c_str());
  } else if (!exists) {
    SLOG_INFO(s_logId, "loadCfg js config not exist strCfg=%s", name.c_str());
    code = oldCode;
  } else {
    Json::Value json;
    code = JsonHelper::Load(name, json, true, kMaxConfigBytes);
    // Plain JSON text is accepted too; its letters also decode as base64,
    // into something that is no JSON object.
    if (code == 0 && !json.isObject()) code = QJ_ERR_CFG_RESOLVE;
    if (code == QJ_ERR_BASE64_PARSE_FAIL || code == QJ_ERR_CFG_RESOLVE)
      code = JsonHelper::Load(name, json, false, kMaxConfigBytes);
    if (code == 0) {
      code = parseCfg(json, entity);
      if (code != 0) {
        SLOG_ERROR(s_logId, "parseCfg fail strCfg=%s nErrno=%d", name.c_str(), code);
        OnConfigFileLoad(code, entity);
        return;
      }
      if (checkUrl && !config_url::Matches(entity.Url, m_url)) {
        SLOG_ERROR(s_logId, "loadCfg url change strCfg=%s nErrno=%d", name.c_str(),
                   QJ_ERR_FILE_CFG_URL_CHANGE);
        code = QJ_ERR_FILE_CFG_URL_CHANGE;
      }
      m_suffixMode = entity.Suffix;
      loaded = true;
    }
  }
  if (!loaded) {
    SLOG_ERROR(s_logId, "Load fail strCfg=%s nErrnoState=%d nErrno=%d", name.c_str(),
               (code == QJ_ERR_NO_MEMORY || code == QJ_ERR_OPEN_FILE) ? 2 : 1, code);
    if (code == QJ_ERR_NO_MEMORY || code == QJ_ERR_OPEN_FILE) {
      OnConfigFileLoad(code, entity);
      return;
    }
  }
  std::string dataName = getDataFileName();
  if (!pal_file_exist(dataName.c_str())) {
    bool moved = false;
    if (m_suffixMode == 1 && pal_file_exist(m_fileName.c_str())) {
      if (IsReader()) {
        dataName = m_fileName;
        moved = true;
      } else {
        moved = std::rename(m_fileName.c_str(), dataName.c_str()) == 0;
      }
    }
    if (!moved) {
      SLOG_ERROR(s_logId, "loadCfg Data file not exist ex=%d dataFileName=%s", code,
                 dataName.c_str());
      OnConfigFileLoad(QJ_ERR_NO_DATA_FILE, entity);
      return;
    }
  }
  if (m_pDataFile == nullptr) {
    m_pDataFile = IDataFile::CreateDataFile(kDataFileTypeData, this, static_cast<int>(m_reportId));
    if (m_pDataFile == nullptr) {
      SLOG_ERROR(s_logId, "new DataFile failed");
      OnConfigFileLoad(QJ_ERR_NO_MEMORY, entity);
      return;
    }
  }
  m_pDataFile->SetFileName(dataName);
  if (loaded) {
    Json::Value json;
    if ((JsonHelper::Load(name, json, true, kMaxConfigBytes) == 0 && json.isObject()) ||
        JsonHelper::Load(name, json, false, kMaxConfigBytes) == 0) {
      m_pDataFile->extraParseCfg(json);
    }
  }
  if (!m_pDataFile->IsOpened()) {
    int ret = m_pDataFile->reqOpen(0, 0);
    if (ret != 0) {
      SLOG_ERROR(s_logId, "loadCfg open data file failed nErrno=%s",
                 eng_errCodeString(ret).c_str());
      code = ret;
    } else {
      SLOG_INFO(s_logId, "loadCfg success ex=%d strCfg=%s checkUrl=%d", code, name.c_str(),
                checkUrl ? 1 : 0);
    }
  }
  OnConfigFileLoad(code, entity);
}

void DownloadFile::OnConfigFileLoad(int code, tagConfigEntity& e) {
  if (s_failedLoadForm != nullptr && m_pDataFile != nullptr && code != 0) {
    if (!s_failedLoadForm(*this, code, e)) {
      if (m_pListener != nullptr) m_pListener->OnLoadCfg(code, false);
      return;
    }
  } else if (m_pDataFile == nullptr || code == QJ_ERR_NO_MEMORY || code == QJ_ERR_OPEN_FILE ||
             code == QJ_ERR_NO_DATA_FILE) {
    if (m_pListener != nullptr) m_pListener->OnLoadCfg(code, false);
    return;
  } else if (code != 0 && m_pDataFile->IsOpened()) {
    uint64_t disk = 0;
    m_pDataFile->FileSize(&disk);
    if (e.FileSize == ~0ULL || e.FileSize == 0) {
      e.FileSize = ~0ULL;
      e.OnlyUseOrigin = 0;
      e.ExpectFileName.clear();
      e.ControlFlag = 0;
      e.rqWrited = RangeQueue();
      if (disk > 0) e.rqWrited = RangeQueue(range(0, disk));
      e.Suffix = m_suffixMode;
    } else if (e.OnlyUseOrigin != 0) {
      e.rqWrited.Clear();
    } else if (e.rqWrited.RangeQueueSize() != 0 && disk < e.rqWrited.Bound().end()) {
      e.rqWrited.Same(range(0, disk));
    }
    e.GcidLevel = 0;
    e.Cid.clear();
    e.Gcid.clear();
    e.Bcid.clear();
    e.CalcBcid.clear();
    e.rqCalcedBcid.Clear();
    e.rqCheckedBcid.Clear();
    e.rqCheckedBT.Clear();
  }
  if (code == 0 && e.OnlyUseOrigin == 0 && m_pIndexInfo != nullptr) {
    if (!m_pIndexInfo->SetIndexInfo(kIndexFromConfig, e.Cid, e.FileSize != ~0ULL, e.FileSize,
                                    e.Gcid, e.GcidLevel, e.Bcid)) {
      if (m_pListener != nullptr) m_pListener->OnLoadCfg(QJ_ERR_FILE_CFG_INFO_CONFLICT, false);
      return;
    }
  }
  m_expectFileName = e.ExpectFileName;
  if (m_pIndexInfo != nullptr) {
    m_pIndexInfo->SetControlFlag(e.ControlFlag);
    m_pIndexInfo->SetOriginOnly(e.OnlyUseOrigin != 0);
  }
  m_calcedBcid = e.CalcBcid;
  m_rqWritten = e.rqWrited;
  m_rqReqWrite = e.rqWrited;
  m_rqSynced = e.rqWrited;
  const RangeQueue& tail = m_pDataFile->GetTailFileWritedRangeList();
  m_rqReqWrite += tail;
  SetStat(m_reportId, "TailFileWritedRangeList", tail.AllRangeLength());
  m_mediaCount = e.MediaCount;
  m_rqMediaHead = e.rqMediaHead;
  uint64_t size = e.FileSize;
  if (m_pIndexInfo != nullptr && m_pIndexInfo->HasFileSize()) size = m_pIndexInfo->GetFileSize();
  uint64_t bs = GetBlockSizeFromFileSize(size);
  e.rqCheckedBcid.SameTo(m_rqReqWrite, m_rqCheckedBcid);
  m_rqCheckedBcid.AlignRangeBorder(bs, size);
  if (e.rqCalcedBcid.RangeQueueSize() == 0 && e.rqCheckedBcid.RangeQueueSize() != 0) {
    m_rqCalcedBcid = m_rqCheckedBcid;
  } else {
    e.rqCalcedBcid.SameTo(m_rqReqWrite, m_rqCalcedBcid);
    m_rqCalcedBcid.AlignRangeBorder(bs, size);
  }
  if (size < 61441 && m_rqCalcedBcid.RangeQueueSize() == 1 &&
      m_rqCalcedBcid.Ranges(0).len == size) {
    m_realCid = m_calcedBcid;
  }
  if (m_mediaCount != 0 && m_rqReqWrite.RangeQueueSize() != 0 &&
      m_rqMediaHead.RangeQueueSize() != 0 && m_rqReqWrite.IsContain(m_rqMediaHead)) {
    MarkFirstMediaDone();
  }
  if (e.rqCheckedBT.RangeQueueSize() != 0) e.rqCheckedBT.SameTo(m_rqReqWrite, m_rqCheckedBT);
  if (code == 0 && m_oldFormRead) {
    // The older form goes only once its state is in the config file.
    m_oldFormRead = false;
    if (e.FileSize != ~0ULL && e.FileSize <= kDownloadFileMaxSize) SetFileSize(e.FileSize);
    if (saveCfgAtOnce() && OldForm().remove) OldForm().remove(getDataFileName());
  }
  if (m_pListener != nullptr) m_pListener->OnLoadCfg(code, code != 0);
}
