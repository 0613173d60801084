// The play (VOD) cache clean-up: stash files that no record covers are
// deleted once both halves are 30 minutes old, unpaired halves at once; then
// recorded stash files go, oldest first, while the cache is over its limit.
// Blocking file-system calls on the main thread, as the cache is a handful
// of large files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <queue>
#include <set>

#include "cid_store/cid_store.h"
#include "utility/pal_fs.h"
#include "utility/pal_time.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("CidStore");

constexpr uint64_t kCacheMinAgeSeconds = 1800;

// Seconds of the last modification; false when the status cannot be read.
bool ModificationTime(const std::string& path, uint64_t* seconds) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *seconds = static_cast<uint64_t>(st.st_mtime);
  return true;
}

uint64_t NowSeconds() {
  uint32_t now = 0;
  pal_time(&now);
  return now;
}

struct CacheItem {
  uint64_t mtime = 0;
  uint64_t size = 0;
  std::string gcid;  // the record's key
  std::string path;
};

struct OlderFirst {
  bool operator()(const CacheItem& a, const CacheItem& b) const { return a.mtime > b.mtime; }
};

}  // namespace

void CidStoreDBManager::RemoveOutOfControlVODCacheFile(const std::string& folder) {
  SLOG_INFO(s_logId, "folder:%s", folder.c_str());
  std::set<std::string> folders;
  if (!folder.empty()) folders.insert(folder);
  for (const auto& [gcid, info] : m_rcMap) {
    if (info.m_hub_type != kRcHubTypeStash) continue;
    std::string dir, name;
    SplitStorePath(info.m_path, &dir, &name);
    if (!dir.empty()) folders.insert(dir);
  }
  std::set<std::string> paired;
  for (const std::string& f : folders) FilterFile(f, paired, m_configName);
  // Every record protects its file, whatever its hub type.
  for (const auto& [gcid, info] : m_rcMap) paired.erase(info.m_path);

  const uint64_t now = NowSeconds();
  for (const std::string& path : paired) {
    std::string cfg = m_configName(path);
    uint64_t data_time = 0, cfg_time = 0;
    if (!ModificationTime(path, &data_time) || !ModificationTime(cfg, &cfg_time)) continue;
    if (now < data_time + kCacheMinAgeSeconds || now < cfg_time + kCacheMinAgeSeconds) continue;
    int32_t data_ret = pal_remove_file(path.c_str(), __LINE__, __FUNCTION__);
    int32_t cfg_ret = pal_remove_file(cfg.c_str(), __LINE__, __FUNCTION__);
    if (data_ret != 0 || cfg_ret != 0) {
      SLOG_INFO(s_logId, "Delete file PAL_RMFILEor:%d, path:%s ", data_ret | cfg_ret, path.c_str());
    } else {
      SLOG_INFO(s_logId, "Delete file.  Path:%s ", path.c_str());
    }
  }
}

void CidStoreDBManager::DeleteVodCacheLocalRes(RcMap& map) {
  std::priority_queue<CacheItem, std::vector<CacheItem>, OlderFirst> items;
  uint64_t occupied = 0;
  for (const auto& [gcid, info] : map) {
    if (info.m_hub_type != kRcHubTypeStash) continue;
    std::string dir, name;
    SplitStorePath(info.m_path, &dir, &name);
    if (dir.empty() || !IsDataFile(name)) continue;
    int fd = ::open(info.m_path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      int err = errno;
      if (fd >= 0) ::close(fd);
      SLOG_ERROR(s_logId, "fstat Error! Path: %s,systemError:%s ", info.m_path.c_str(),
                 strerror(err));
      continue;
    }
    ::close(fd);
    CacheItem item{static_cast<uint64_t>(st.st_mtime), static_cast<uint64_t>(st.st_size), gcid,
                   info.m_path};
    occupied += item.size;
    SLOG_INFO(s_logId, "LastModificationTime:%llu . OccupiedSize:%llu. FileSize:%llu. Path:%s ",
              static_cast<unsigned long long>(item.mtime),
              static_cast<unsigned long long>(item.size),
              static_cast<unsigned long long>(info.m_file_size), info.m_path.c_str());
    items.push(std::move(item));
  }
  SLOG_INFO(s_logId, "Before cleaning. CacheFileCount:%d,OccupiedSpaceSize:%llu MB",
            static_cast<int>(items.size()), static_cast<unsigned long long>(occupied / 1048576));

  const uint64_t now = NowSeconds();
  while (occupied > m_vodCacheMaxSize && !items.empty()) {
    CacheItem item = items.top();
    items.pop();
    if (m_vodCacheMaxSize != 0 && now < item.mtime + kCacheMinAgeSeconds) {
      SLOG_INFO(s_logId, "Files haven't expired. LastModificationTime:%llu,path:%s ",
                static_cast<unsigned long long>(item.mtime), item.path.c_str());
      break;
    }
    std::string cfg = m_configName(item.path);
    pal_remove_file(cfg.c_str(), __LINE__, __FUNCTION__);
    int32_t ret = pal_remove_file(item.path.c_str(), __LINE__, __FUNCTION__);
    if (ret != 0) {
      SLOG_INFO(s_logId, "Delete file PAL_RMFILE failed! Error:%d, path:%s ", ret,
                item.path.c_str());
      continue;
    }
    SLOG_INFO(s_logId, "Delete file. LastModificationTime:%llu, Path:%s ",
              static_cast<unsigned long long>(item.mtime), item.path.c_str());
    occupied -= item.size;
    if (IsOpened()) m_db->Delete({item.path});
    map.erase(item.gcid);
  }
}
