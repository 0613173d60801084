#include "cid_store/cid_store.h"

#include "file_system/file_system.h"
#include "utility/setting.h"
#include "utility/global_info.h"
#include "utility/pal_fs.h"
#include "utility/pal_number_hex.h"
#include "utility/pal_timer.h"
#include "utility/sd_dir.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"
#include "utility/ufs.h"

namespace {

SLogId s_logId("CidStore");

const char kDbName[] = "CidStore.DB";

// Settings of the play cache.
const char kVodDomain[] = "vod";
const char kVodMaxSizeKey[] = "uint32_vod_cache_max_size";
const char kVodCheckTimeKey[] = "uint32_vod_cache_check_delete_time";
constexpr uint32_t kDefaultVodMaxSizeMiB = 4096;
constexpr uint32_t kDefaultVodCheckSeconds = 7200;

bool ValidIds(uint64_t file_size, const std::string& cid, const std::string& gcid) {
  return file_size != 0 && cid.size() == kRcInfoHashLength && gcid.size() == kRcInfoHashLength;
}

}  // namespace

CidStoreDBManager::CidStoreDBManager() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  // Without a statistics folder there is no database file: a relative name
  // would land in whatever the working folder is.
  if (info != nullptr && !info->GetStatSavePath().empty()) {
    SdDir dir(info->GetStatSavePath().c_str());
    const char* full = dir.GetFullPath(kDbName);
    if (full != nullptr) m_dbPath = full;
  }
}

CidStoreDBManager::~CidStoreDBManager() { UnInit(); }

namespace {
CidStoreUploadStatForm*& uploadStatFormSlot() {
  static CidStoreUploadStatForm* form = nullptr;
  return form;
}
}  // namespace

void CidStoreDBManager::SetUploadStatForm(CidStoreUploadStatForm* form) {
  uploadStatFormSlot() = form;
}
CidStoreUploadStatForm* CidStoreDBManager::GetUploadStatForm() { return uploadStatFormSlot(); }

void CidStoreDBManager::Init(TAG_FILE_SYSTEM* fs) {
  if (m_inited) return;
  m_inited = true;
  m_db = std::make_unique<DBOperator>(fs, m_dbPath.c_str(), this);
  m_db->Open();  // a failed open leaves the store working from memory

  const Setting* setting = SingletonEx<Setting>::GetInstance();
  uint32_t max_mib = setting != nullptr
                         ? setting->GetUInt32(kVodDomain, kVodMaxSizeKey, kDefaultVodMaxSizeMiB)
                         : kDefaultVodMaxSizeMiB;
  m_vodCacheMaxSize = static_cast<uint64_t>(max_mib) * 1048576;
  StartCleanTimer();
  if (CidStoreUploadStatForm* form = GetUploadStatForm()) form->OnStoreInit(this);
}

void CidStoreDBManager::StartCleanTimer() {
  const Setting* setting = SingletonEx<Setting>::GetInstance();
  uint32_t seconds = setting != nullptr
                         ? setting->GetUInt32(kVodDomain, kVodCheckTimeKey, kDefaultVodCheckSeconds)
                         : kDefaultVodCheckSeconds;
  // A period of 0 would fire without pause: it means the default.
  if (seconds == 0) seconds = kDefaultVodCheckSeconds;
  QJTimer* timers = qj_get_thread_timer();
  if (timers == nullptr) {
    SLOG_ERROR(s_logId, "no timer set, the play cache is not cleaned up");
    return;
  }
  m_cleanTimerId = timers->StartTimer(seconds * 1000u, true, OnCleanTimer, this, nullptr);
}

void CidStoreDBManager::OnCleanTimer(uint64_t /*timer_id*/, void* user1, void* /*user2*/) {
  static_cast<CidStoreDBManager*>(user1)->RunCleanUp();
}

void CidStoreDBManager::RunCleanUp() {
  RemoveOutOfControlVODCacheFile(std::string());
  DeleteVodCacheLocalRes(m_rcMap);
}

void CidStoreDBManager::UnInit() {
  if (!m_inited) return;
  if (CidStoreUploadStatForm* form = GetUploadStatForm()) form->OnStoreUnInit(this);
  m_db.reset();  // cancels what is in flight and closes the connection
  DestroyCommands();
  if (m_cleanTimerId != 0) {
    if (QJTimer* timers = qj_get_thread_timer()) timers->CancelTimer(m_cleanTimerId);
    m_cleanTimerId = 0;
  }
  if (m_adoptRequest != 0 && m_gcidCalculator != nullptr) {
    m_gcidCalculator->CancelFileGcid(m_adoptRequest);
  }
  m_adoptRequest = 0;
  m_adoptQueue.clear();
  m_adopted.clear();
  m_reportAfterAdoption = false;

  m_rcMap.clear();
  m_ipv4AddQueue.clear();
  m_ipv6AddQueue.clear();
  m_inited = false;
  m_uploadSwitch = false;
  m_ipv4AllDue = m_ipv6AllDue = false;
  m_peerHubWantsList = m_ipv6WantsList = false;
  m_ipv4ListInFlight = m_ipv4InsertInFlight = m_ipv6ListInFlight = false;
  m_needReport = m_needQuery = false;
}

bool CidStoreDBManager::IsOpened() { return m_db != nullptr && m_db->IsOpened(); }

void CidStoreDBManager::InsertRes(const CRcInfo& info) {
  AddRes(info.m_file_size, info.Cid(), info.Gcid(), info.m_path, info.m_hub_type);
}

void CidStoreDBManager::AddRes(uint64_t file_size, const std::string& cid, const std::string& gcid,
                               const std::string& path, uint8_t hub_type) {
  if (!m_inited || !ValidIds(file_size, cid, gcid) || path.empty()) return;
  CRcInfo info(file_size, cid, gcid, path, hub_type);
  m_rcMap[gcid] = info;
  if (IsOpened()) m_db->Insert({info});
  m_ipv4AddQueue.push_back(info);
  m_ipv6AddQueue.push_back(info);
  TryReportAddRcIPv4();
  TryReportAddRcIPv6();
}

void CidStoreDBManager::DeleteRes(const std::string& path, uint64_t file_size,
                                  const std::string& cid, const std::string& gcid,
                                  uint8_t /*hub_type*/) {
  if (!m_inited || !ValidIds(file_size, cid, gcid) || path.empty()) return;
  auto same_gcid = [&](const CRcInfo& r) { return r.Gcid() == gcid; };
  std::erase_if(m_ipv4AddQueue, same_gcid);
  std::erase_if(m_ipv6AddQueue, same_gcid);
  m_rcMap.erase(gcid);
  if (IsOpened()) m_db->Delete({path});
  TryReportDeleteRes(file_size, cid, gcid);
}

bool CidStoreDBManager::DeleteFileRecordByGcid(const std::string& gcid) {
  if (m_rcMap.erase(gcid) == 0) {
    SLOG_ERROR(s_logId, "rcMap not find res, gcid=%s", cid_to_hex_string(gcid).c_str());
    return false;
  }
  return true;
}

bool CidStoreDBManager::QueryByGcid(const std::string& gcid, CRcInfo& out) {
  auto it = m_rcMap.find(gcid);
  if (it == m_rcMap.end()) return false;
  out = it->second;
  return true;
}

bool CidStoreDBManager::QueryByPathAndSize(const std::string& path, uint64_t file_size,
                                           std::string& cid, std::string& gcid, uint8_t& hub_type) {
  for (const auto& [key, info] : m_rcMap) {
    if (info.m_path == path && info.m_file_size == file_size) {
      cid = info.Cid();
      gcid = info.Gcid();
      hub_type = info.m_hub_type;
      return true;
    }
  }
  return false;
}

void CidStoreDBManager::SetDBPath(const char* path) {
  if (m_inited && path != nullptr) m_dbPath = path;
}

bool CidStoreDBManager::CheckLocalFile(const std::string& path, uint64_t file_size,
                                       uint8_t hub_type) {
  if (file_size == 0 || !pal_file_exist(path.c_str())) return false;
  std::string dir, name;
  SplitStorePath(path, &dir, &name);
  std::string pure = PureName(name);
  if (hub_type == kRcHubTypeStash) {
    if (!IsDataFile(pure)) {
      SLOG_ERROR(s_logId, "Invalid Stash File, fileSize:%llu, filename:%s, hubtype:%d",
                 static_cast<unsigned long long>(file_size), path.c_str(), hub_type);
      return false;
    }
    std::string cfg = m_configName(dir + pure);
    if (cfg.empty() || !pal_file_exist(cfg.c_str())) {
      SLOG_WARN(s_logId, "check cfg fail,fileSize:%llu, cfgname:%s",
                static_cast<unsigned long long>(file_size), cfg.c_str());
      return false;
    }
    return true;  // a play cache file may be incomplete: its size is not compared
  }
  uint64_t size = 0;
  return ufs::filesize(path.c_str(), &size) == 0 && size == file_size;
}

void CidStoreDBManager::OnGetAllInfo(const CidNodeList* list) {
  std::vector<std::string> dropped;
  for (const CidNode* n = list != nullptr ? list->m_head : nullptr; n != nullptr; n = n->m_next) {
    CRcInfo info;
    info.m_file_size = n->m_file_size;
    info.m_path = n->m_path;
    info.m_hub_type = n->m_hub_type;
    // A row whose ids do not read back is as unusable as a missing file.
    bool ids = pal_string_to_cid(n->m_cid, info.m_cid) >= 0 &&
               pal_string_to_cid(n->m_gcid, info.m_gcid) >= 0;
    if (ids && CheckLocalFile(info.m_path, info.m_file_size, info.m_hub_type)) {
      m_rcMap[info.Gcid()] = info;  // lists come newest first: the oldest row wins
    } else {
      dropped.push_back(info.m_path);
    }
  }
  if (!dropped.empty() && IsOpened()) m_db->Delete(dropped);
  if (list != nullptr) RunCleanUp();
  if (!m_rcMap.empty()) {
    m_ipv4AllDue = m_ipv6AllDue = true;
    TryReportAllRcIPv4();
    TryReportAllRcIPv6();
  }
  QueryNeedSyncCidStore();
}
