// ResourceManager: the store of one task's resources. Every resource is
// kept under its key and in the list of its origin kind; each list holds the
// resources in use first and the abandoned ones after them, so abandoning
// and restoring are one search and one swap. The manager decides what
// happens when a resource arrives under a known key, keeps the per-group
// totals the task reports, and offers filtered, optionally sorted passes.
//
// The manager owns its resources. A pass's visitor must not insert,
// abandon, restore or remove resources of the same manager.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "resource/resource.h"

enum RetrieveResourceFlags : uint32_t {
  RRF_USING = 1,
  RRF_ABANDONED = 2,
  RRF_ALL = 3,
};

namespace DownloadInfo {
// A task's further resource counts: the known DCDN peers of type 2 and
// peer-hub peers of sub-type 1 (the resource manager's), then the connected
// PCDN, bonus and all resources (the download dispatcher's).
struct DOWNLOAD_RES_INFO_EX {
  uint32_t nDcdnType2Count = 0;
  uint32_t nPhubSubType1Count = 0;
  uint32_t nPcdn = 0;
  uint32_t nBonus = 0;
  uint32_t nTotal = 0;
};
}  // namespace DownloadInfo

class ResourceManager {
 public:
  // InsertResource results.
  static constexpr int kInserted = 2;
  static constexpr int kRestored = 3;
  static constexpr int kMerged = 1;
  static constexpr int kUpdated = 0;
  static constexpr int kRefused = -1;
  static constexpr int kRemoveFirst = -2;

  using Visit = std::function<bool(IResource*)>;
  using Order = std::function<bool(IResource*, IResource*)>;

  explicit ResourceManager(uint32_t reportId);
  virtual ~ResourceManager();
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // 2, 3, 1, 0, -1 or -2; on 2 the manager owns `res`, on 3 it deleted it,
  // otherwise the caller deletes it. `existing` is the resource found under
  // the key, if any.
  int InsertResource(IResource* res, IResource*& existing);
  void AbandonResource(IResource* res);
  void RestoreAbandonedResource(IResource* res, uint32_t kind);
  void RemoveResource(const std::string& key);
  IResource* GetResource(const std::string& key) const;
  IResource* GetOriginRes(bool includeAbandoned);

  void HandleResource(uint32_t kinds, uint32_t which, const Visit& visit, const Order* order);
  void HandleUsingResource(uint32_t kinds, const Visit& visit, const Order* order) {
    HandleResource(kinds, RRF_USING, visit, order);
  }
  void GetResource(uint32_t kinds, uint32_t which, std::vector<IResource*>& out);
  std::vector<IResource*> GetUsableResource(uint32_t kinds, const Visit& accept);
  void GetResourceAllAbandoned(const Visit& visit);
  int GetTransferInfo(uint32_t kinds, uint64_t* speed, uint64_t* bytes);
  uint32_t GetPhubResCount() const { return m_totalPeer; }

  void StatisticsResTotal(IResource* res, bool add);
  static void StatisticsRes(uint32_t& n, bool add);
  static void StatisticsResForPTL(IResource* res, bool start);
  void OnComeFromResUpdate(IResource* res, uint32_t kind);
  void InsertIntoComeFromRes(IResource* res);
  void OnComeFromResAbandoned(IResource* res);
  void OnComeFromResResetAbandon(IResource* res, uint32_t kind);

  bool m_handling = false;
  std::map<std::string, IResource*> m_resByKey;
  std::array<std::vector<IResource*>, kResComeFromKinds> m_kindLists;
  std::array<uint32_t, kResComeFromKinds> m_usingCounts{};
  uint32_t m_reportId;
  uint32_t m_totalOrigin = 0;
  uint32_t m_totalServer = 0;
  uint32_t m_totalPeer = 0;
  uint32_t m_totalDcdn = 0;
  uint32_t m_dcdnType2Count = 0;
  uint32_t m_phubSubType1Count = 0;
  // Writes the two peer counters above into the record's first two fields.
  void GetDownloadResInfoEx(DownloadInfo::DOWNLOAD_RES_INFO_EX* info) const {
    info->nDcdnType2Count = m_dcdnType2Count;
    info->nPhubSubType1Count = m_phubSubType1Count;
  }

 private:
  // The list of a resource's kind, or null for a kind without one.
  std::vector<IResource*>* ListOf(uint32_t kind, uint32_t* index);
  void LogKnownKey(const char* what, IResource* res, IResource* existing);
};
