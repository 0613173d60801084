#include "resource/resource_manager.h"

#include <algorithm>

#include "resource/p2p_resource.h"
#include "task_stat/p2p_stat.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {
SLogId s_logId("ResourceManager");

bool IsPeerKind(uint32_t kind) {
  return kind == RCF_PHUB || kind == RCF_DCDN || kind == RCF_ADD_P2P || kind == RCF_LAN;
}
}  // namespace

ResourceManager::ResourceManager(uint32_t reportId) : m_reportId(reportId) {}

ResourceManager::~ResourceManager() {
  for (auto& entry : m_resByKey) {
    StatisticsResForPTL(entry.second, false);
    delete entry.second;
  }
  m_resByKey.clear();
  for (auto& list : m_kindLists) list.clear();
  m_usingCounts.fill(0);
}

std::vector<IResource*>* ResourceManager::ListOf(uint32_t kind, uint32_t* index) {
  const uint32_t bit = toFCF(kind);
  if (bit >= kResComeFromKinds) return nullptr;
  *index = bit;
  return &m_kindLists[bit];
}

void ResourceManager::StatisticsRes(uint32_t& n, bool add) {
  if (add) {
    ++n;
  } else if (n > 0) {
    --n;
  }
}

void ResourceManager::StatisticsResTotal(IResource* res, bool add) {
  const uint32_t kind = res->m_resComeFrom;
  if (IsPeerKind(kind)) {
    if (auto* peer = dynamic_cast<P2pResource*>(res)) {
      if (peer->m_dcdnPeerType == 2) StatisticsRes(m_dcdnType2Count, add);
      if (peer->m_phubPeerSubType == 1) StatisticsRes(m_phubSubType1Count, add);
    }
  }
  switch (kind) {
    case RCF_ORIGIN:
      StatisticsRes(m_totalOrigin, add);
      break;
    case RCF_MIRROR:
      StatisticsRes(m_totalServer, add);
      break;
    case RCF_PHUB:
    case RCF_LAN:
      StatisticsRes(m_totalPeer, add);
      break;
    case RCF_DCDN:
      StatisticsRes(m_totalDcdn, add);
      break;
    default:
      break;
  }
}

void ResourceManager::StatisticsResForPTL(IResource* res, bool start) {
  P2pStat* stat = SingletonEx<P2pStat>::GetInstance();
  if (res->GetResourceType() != 4 || stat == nullptr) return;
  if (start) {
    stat->StartResStat(res->GetResourceId());
  } else {
    stat->StopResStat(res->GetResourceId());
  }
}

void ResourceManager::InsertIntoComeFromRes(IResource* res) {
  uint32_t index = 0;
  auto* list = ListOf(res->m_resComeFrom, &index);
  if (list == nullptr) return;
  list->push_back(res);
  if (res->m_abandoned) return;
  const size_t first = m_usingCounts[index];
  if (list->size() - 1 != first) std::swap((*list)[first], list->back());
  ++m_usingCounts[index];
}

void ResourceManager::OnComeFromResUpdate(IResource* res, uint32_t kind) {
  if (res->m_resComeFrom == kind) return;
  uint32_t index = 0;
  auto* list = ListOf(res->m_resComeFrom, &index);
  if (list != nullptr) {
    const size_t begin = res->m_abandoned ? m_usingCounts[index] : 0;
    const size_t end = res->m_abandoned ? list->size() : m_usingCounts[index];
    auto it = std::find(list->begin() + begin, list->begin() + end, res);
    if (it == list->begin() + end) return;
    if (!res->m_abandoned) {
      // Keep the two parts: the last resource in use takes its place, the
      // last entry takes the freed slot at the border.
      const size_t last = --m_usingCounts[index];
      std::swap(*it, (*list)[last]);
      std::swap((*list)[last], list->back());
    } else {
      std::swap(*it, list->back());
    }
    list->pop_back();
  }
  res->m_resComeFrom = kind;
  InsertIntoComeFromRes(res);
}

void ResourceManager::OnComeFromResAbandoned(IResource* res) {
  res->m_abandoned = true;
  uint32_t index = 0;
  auto* list = ListOf(res->m_resComeFrom, &index);
  if (list == nullptr) return;
  auto end = list->begin() + m_usingCounts[index];
  auto it = std::find(list->begin(), end, res);
  if (it == end) return;
  const size_t border = --m_usingCounts[index];
  std::swap(*it, (*list)[border]);
  StatisticsResTotal(res, false);
}

void ResourceManager::OnComeFromResResetAbandon(IResource* res, uint32_t kind) {
  res->m_abandonReason = 0;
  res->m_abandoned = false;
  uint32_t index = 0;
  auto* list = ListOf(res->m_resComeFrom, &index);
  if (list == nullptr) return;
  auto it = std::find(list->begin() + m_usingCounts[index], list->end(), res);
  if (it == list->end()) return;
  if (res->m_resComeFrom == kind) {
    std::swap(*it, (*list)[m_usingCounts[index]]);
    ++m_usingCounts[index];
    return;
  }
  *it = list->back();
  list->pop_back();
  res->m_resComeFrom = kind;
  InsertIntoComeFromRes(res);
}

void ResourceManager::LogKnownKey(const char* what, IResource* res, IResource* existing) {
  SLOG_INFO(s_logId,
            "INSERT_RESOURCE_RESULT %s ReportId=%u resComeFrom=%u resAppDefineType=%u "
            "existResComeFrom=%u "
            "existResAppDefineType=%u",
            what, m_reportId, res->m_resComeFrom, res->m_resAppDefineType, existing->m_resComeFrom,
            existing->m_resAppDefineType);
}

int ResourceManager::InsertResource(IResource* res, IResource*& existing) {
  existing = nullptr;
  auto found = m_resByKey.find(res->GetResourceId());
  if (found == m_resByKey.end()) {
    m_resByKey.emplace(res->GetResourceId(), res);
    InsertIntoComeFromRes(res);
    StatisticsResTotal(res, true);
    StatisticsResForPTL(res, true);
    SLOG_INFO(s_logId,
              "INSERT_RESOURCE_RESULT New resource inserted ReportId=%u total_origin_res=%u "
              "total_server_res=%u "
              "total_p2p_res=%u total_dcdn_res=%u",
              m_reportId, m_totalOrigin, m_totalServer, m_totalPeer, m_totalDcdn);
    return kInserted;
  }
  existing = found->second;
  SLOG_INFO(s_logId, "INSERT_RESOURCE_RESULT ReportId=%u key known, ResId=%llu abandoned=%d",
            m_reportId, static_cast<unsigned long long>(existing->m_resId),
            existing->m_abandoned ? 1 : 0);
  if (existing->m_abandoned) {
    const bool reusable = res->m_resAppDefineType != 0 || existing->m_abandonReason == 1 ||
                          existing->m_abandonReason == 2;
    if (existing->m_resComeFrom == RCF_ORIGIN || !reusable) {
      LogKnownKey("Resource is abandoned, ignore new peer info", res, existing);
      return kRefused;
    }
    LogKnownKey("Reuse abandoned resource", res, existing);
    OnComeFromResResetAbandon(existing, res->m_resComeFrom);
    existing->ResetPipeStat();
    existing->ResetRequestFailCount(nullptr);
    existing->Update(res, false);
    delete res;
    StatisticsResTotal(existing, true);
    return kRestored;
  }
  if (existing->m_resComeFrom == RCF_ORIGIN ||
      (res->m_resAppDefineType == 0 && existing->m_resAppDefineType != 0) ||
      (res->m_resAppDefineType == 0 && existing->m_resAppDefineType == 0 &&
       existing->m_resComeFrom == RCF_DCDN && res->m_resComeFrom != RCF_DCDN)) {
    LogKnownKey("High prior resource is using", res, existing);
    return kRefused;
  }
  if (res->m_resAppDefineType != existing->m_resAppDefineType ||
      res->m_resComeFrom != existing->m_resComeFrom) {
    LogKnownKey("Need remove using resource", res, existing);
    return kRemoveFirst;
  }
  if (existing->Update(res, existing->m_resComeFrom == RCF_PHUB)) {
    LogKnownKey("Merge using resource", res, existing);
    return kMerged;
  }
  LogKnownKey("Update using resource", res, existing);
  return kUpdated;
}

void ResourceManager::AbandonResource(IResource* res) {
  if (res == nullptr) return;
  SLOG_INFO(s_logId, "AbandonResource beg ReportId=%u ResId=%llu ResIdStr=%s comeFrom=%u",
            m_reportId, static_cast<unsigned long long>(res->m_resId), res->GetResourceId().c_str(),
            res->m_resComeFrom);
  if (!res->m_abandoned) OnComeFromResAbandoned(res);
  SLOG_INFO(s_logId, "AbandonResource end ReportId=%u ResId=%llu", m_reportId,
            static_cast<unsigned long long>(res->m_resId));
}

void ResourceManager::RestoreAbandonedResource(IResource* res, uint32_t kind) {
  if (res == nullptr || !res->m_abandoned) return;
  OnComeFromResResetAbandon(res, kind);
  res->ResetPipeStat();
  res->ResetRequestFailCount(nullptr);
  StatisticsResTotal(res, true);
}

void ResourceManager::RemoveResource(const std::string& key) {
  auto found = m_resByKey.find(key);
  if (found == m_resByKey.end()) return;
  IResource* res = found->second;
  m_resByKey.erase(found);
  uint32_t index = 0;
  if (auto* list = ListOf(res->m_resComeFrom, &index)) {
    auto it = std::find(list->begin(), list->end(), res);
    if (it != list->end()) {
      const bool inUse = static_cast<size_t>(it - list->begin()) < m_usingCounts[index];
      list->erase(it);
      if (inUse) {
        --m_usingCounts[index];
        StatisticsResTotal(res, false);
      }
    }
  }
  StatisticsResForPTL(res, false);
  delete res;
}

IResource* ResourceManager::GetResource(const std::string& key) const {
  auto found = m_resByKey.find(key);
  return found == m_resByKey.end() ? nullptr : found->second;
}

IResource* ResourceManager::GetOriginRes(bool includeAbandoned) {
  const auto& list = m_kindLists[0];
  if (list.empty()) return nullptr;
  if (m_usingCounts[0] == 0 && !includeAbandoned) return nullptr;
  return list.front();
}

void ResourceManager::HandleResource(uint32_t kinds, uint32_t which, const Visit& visit,
                                     const Order* order) {
  m_handling = true;
  std::vector<IResource*> collected;
  bool stop = false;
  for (uint32_t bit = 0; bit < kResComeFromKinds && !stop; ++bit) {
    if ((kinds & (1u << bit)) == 0) continue;
    const auto& list = m_kindLists[bit];
    const size_t begin = (which & RRF_USING) != 0 ? 0 : m_usingCounts[bit];
    const size_t end = (which & RRF_ABANDONED) != 0 ? list.size() : m_usingCounts[bit];
    if ((which & RRF_ALL) == 0) continue;
    for (size_t i = begin; i < end; ++i) {
      if (order != nullptr) {
        collected.push_back(list[i]);
      } else if (!visit(list[i])) {
        stop = true;
        break;
      }
    }
  }
  if (order != nullptr) {
    std::sort(collected.begin(), collected.end(), *order);
    for (IResource* res : collected) {
      if (!visit(res)) break;
    }
  }
  m_handling = false;
}

void ResourceManager::GetResource(uint32_t kinds, uint32_t which, std::vector<IResource*>& out) {
  HandleResource(
      kinds, which,
      [&out](IResource* res) {
        out.push_back(res);
        return true;
      },
      nullptr);
}

std::vector<IResource*> ResourceManager::GetUsableResource(uint32_t kinds, const Visit& accept) {
  std::vector<IResource*> out;
  HandleUsingResource(
      kinds,
      [&](IResource* res) {
        if (accept(res)) out.push_back(res);
        return true;
      },
      nullptr);
  return out;
}

void ResourceManager::GetResourceAllAbandoned(const Visit& visit) {
  HandleResource(0x7FF, RRF_ABANDONED, visit, nullptr);
}

int ResourceManager::GetTransferInfo(uint32_t kinds, uint64_t* speed, uint64_t* bytes) {
  *speed = 0;
  *bytes = 0;
  HandleResource(
      kinds, RRF_ALL,
      [&](IResource* res) {
        if (res->m_abandoned && res->m_resComeFrom == RCF_ORIGIN) return true;
        uint64_t received = 0;
        res->GetTransferInfo(&received, nullptr);
        *bytes += received;
        *speed += res->GetAvgOnStartSpeed();
        return true;
      },
      nullptr);
  return 0;
}
