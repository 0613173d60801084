/*
 * Keeps the records of resources, pipes and received data in step when a resource is added,
 * delivers a block or tells a wrong size. Removal is left to a callback of the caller, and these
 * functions do the marking around it.
 */
#include "download_dispatcher/dispatcher_books.h"

#include "download_dispatcher/dispatch_refresh.h"
#include "data_manager/dispatcher_data_manager.h"
#include "utility/slog.h"
#include "utility/pal_time.h"

int32_t InsertReplacingResource(ResourceManager& manager, IResource* res,
                                const std::function<void(IResource*)>& remove) {
  IResource* existing = nullptr;
  int rc = manager.InsertResource(res, existing);
  if (rc != ResourceManager::kRemoveFirst) return rc;
  if (existing != nullptr) {
    // Set before the callback, so that it can already see the reason.
    existing->m_abandonReason = 2;
    remove(existing);
  }
  rc = manager.InsertResource(res, existing);
  // Callers never see kRemoveFirst, which would ask them for a removal already tried.
  return rc == ResourceManager::kRemoveFirst ? ResourceManager::kRefused : rc;
}

std::vector<IResource*> AppDefinedResources(ResourceManager& manager, uint32_t kind) {
  std::vector<IResource*> all;
  manager.GetResource(RCF_DCDN | RCF_ADD_P2P | RCF_ADD_P2S | RCF_LAN, RRF_ALL, all);
  std::vector<IResource*> out;
  for (IResource* res : all) {
    if (res->m_resAppDefineType == kind) out.push_back(res);
  }
  return out;
}

std::vector<IDataPipe*> PipesTouching(const DispatchInfo& d, const range& block) {
  std::vector<IDataPipe*> pipes;
  for (auto& entry : d.m_mapPipeInfo) {
    // Tests what a pipe has received, not what it is assigned.
    if (entry.second.recvRanges.IsRangeRelevant(block)) pipes.push_back(entry.first);
  }
  return pipes;
}

// A weight of 20 becomes 50, the next finish makes it 51, and from there it stays.
void RaiseWeightOnFinish(IResource* res) {
  if (res == nullptr) return;
  if (res->m_weight < 50) {
    res->m_weight = 50;
  } else if (res->m_weight == 50) {
    res->m_weight = 51;
  }
}

void BookReceivedBlock(DispatchInfo& d, PipeDispatchInfo& pipe, const range& r, bool fresh) {
  if (fresh) d.m_nLastRecvTime = static_cast<uint32_t>(pal_current_tick_ms() / 1000);
  pipe.recvRanges += r;
  ResDispatchInfo& res = d.GetResInfo(pipe.resource);
  // Adds the full length even when the pipe had received the same range before.
  res.recvBytes += r.len;
  res.failCount = 0;
}

bool IsWrongSize(DispatchInfo& d, TaskIndexInfo* index, bool hasSize, uint64_t size) {
  // Refreshed here so that a size learned since the last tick already counts.
  RefreshIndexFacts(d, index);
  return d.HasFileSize() && hasSize && size != d.FileSize();
}

bool RemoveIfWrongSize(DispatchInfo& d, TaskIndexInfo* index, uint64_t taskId, IResource* res,
                       bool hasSize, uint64_t size, const std::function<void(IResource*)>& remove,
                       IDispatcherDataManager* data, SLogId& log) {
  if (!IsWrongSize(d, index, hasSize, size)) return false;
  SLOG_ERROR(log, "file size not correct... taskid:%llu, filesize:%llu, RemoveResource reskey=[%s]",
             static_cast<unsigned long long>(taskId), static_cast<unsigned long long>(d.FileSize()),
             res->GetResourceId().c_str());
  // The callback must leave the object alive, as res is still used below.
  remove(res);
  res->m_removeCause |= 1u << 1;
  if (data != nullptr) data->AbandonRecvedData(res);
  return true;
}
