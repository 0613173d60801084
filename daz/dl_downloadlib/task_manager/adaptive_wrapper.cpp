#include "task_manager/adaptive_wrapper.h"

#include <cstring>

#include "task_manager/adaptive_task.h"
#include "utility/slog.h"

namespace {

SLogId g_log("adaptive_wrapper");

constexpr uint64_t kUnknown = ~0ull;

}  // namespace

AdaptiveWrapper::~AdaptiveWrapper() {
  for (auto& [task, key] : m_tasks) task->SetBatchMap(nullptr);
  for (auto& [key, map] : m_batches) {
    for (auto& [id, info] : *map) delete info;
    delete map;
  }
}

AdaptiveTask* AdaptiveWrapper::ExistTask(const std::string& key) const {
  auto it = m_batches.find(key);
  if (it == m_batches.end() || it->second->empty()) return nullptr;
  return it->second->begin()->second->task;
}

AdaptiveTask* AdaptiveWrapper::GetTaskByBatchId(uint64_t batchId) const {
  for (const auto& [key, map] : m_batches) {
    auto it = map->find(batchId);
    if (it != map->end()) return it->second->task;
  }
  return nullptr;
}

AdaptiveBatchMap* AdaptiveWrapper::MapOf(Task* task) const {
  auto it = m_tasks.find(static_cast<AdaptiveTask*>(task));
  if (it == m_tasks.end()) return nullptr;
  auto map = m_batches.find(it->second);
  return map != m_batches.end() ? map->second : nullptr;
}

AdaptiveWrapper::BatchInfo* AdaptiveWrapper::FindBatch(Task* task, uint64_t batchId) const {
  AdaptiveBatchMap* map = MapOf(task);
  if (map == nullptr) return nullptr;
  auto it = map->find(batchId);
  return it != map->end() ? it->second : nullptr;
}

void AdaptiveWrapper::AddTaskBatch(const std::string& key, const std::vector<ParamTask*>& list,
                                   uint64_t batchId, AdaptiveTask* task) {
  if (task == nullptr) {
    SLOG_WARN(g_log, "pTask == nullptr");
    return;
  }
  auto it = m_batches.find(key);
  if (it == m_batches.end()) {
    auto* map = new AdaptiveBatchMap;
    auto* info = new BatchInfo(batchId, task);
    for (uint32_t i = 0; i < list.size(); ++i) info->indices.push_back(i);
    (*map)[batchId] = info;
    m_tasks[task] = key;
    m_batches[key] = map;
    task->SetBatchMap(map);
    return;
  }
  if (it->second->empty()) return;
  auto* info = new BatchInfo(batchId, task);
  (*it->second)[batchId] = info;
  AddTaskList(task, list, info->indices);
}

void AdaptiveWrapper::AddTaskList(AdaptiveTask* task, const std::vector<ParamTask*>& list,
                                  std::vector<uint32_t>& indices) {
  const std::vector<ParamTask*>& have = task->GetSubFileList();
  std::vector<ParamTask*> added;
  for (ParamTask* p : list) {
    bool found = false;
    for (uint32_t i = 0; i < have.size(); ++i) {
      if (have[i]->url == p->url) {
        indices.push_back(i);
        found = true;
        break;
      }
    }
    if (found) {
      delete p;
      continue;
    }
    indices.push_back(static_cast<uint32_t>(have.size() + added.size()));
    added.push_back(p);
  }
  task->AddTaskList(added);
}

void AdaptiveWrapper::Unregister(AdaptiveTask* task) {
  auto it = m_tasks.find(task);
  if (it == m_tasks.end()) return;
  auto map = m_batches.find(it->second);
  if (map != m_batches.end()) {
    for (auto& [id, info] : *map->second) delete info;
    delete map->second;
    m_batches.erase(map);
  }
  m_tasks.erase(it);
  task->SetBatchMap(nullptr);
}

bool AdaptiveWrapper::RemoveTaskBatch(Task* task, uint64_t batchId) {
  AdaptiveBatchMap* map = MapOf(task);
  if (map == nullptr) return false;
  auto it = map->find(batchId);
  if (it == map->end()) return false;
  auto* adaptive = static_cast<AdaptiveTask*>(task);
  // A batch removed while active leaves the active list too, so the next
  // start does not look it up.
  adaptive->StopBatch(batchId);
  delete it->second;
  map->erase(it);
  if (!map->empty()) return false;
  Unregister(adaptive);
  return true;
}

void AdaptiveWrapper::RemoveTaskAllBatch(Task* task) {
  AdaptiveBatchMap* map = MapOf(task);
  if (map == nullptr) return;
  auto* adaptive = static_cast<AdaptiveTask*>(task);
  for (auto& [id, info] : *map) adaptive->StopBatch(id);
  Unregister(adaptive);
}

int32_t AdaptiveWrapper::StartTaskBatch(Task* task, uint64_t batchId) {
  BatchInfo* batch = FindBatch(task, batchId);
  if (batch == nullptr) return QJ_API_UNKNOWN_TASK;
  auto* adaptive = static_cast<AdaptiveTask*>(task);
  batch->state = 1;
  adaptive->StartBatch(batchId);
  switch (adaptive->GetTaskStatus()) {
    case QJ_TASK_RUNNING:
      return adaptive->StartSubTask();
    case QJ_TASK_SUCCESS:
    case QJ_TASK_FAILED:
      return adaptive->StartTaskAfterTashFinish();
    default:
      return adaptive->StartTask();
  }
}

int32_t AdaptiveWrapper::StopTaskBatch(Task* task, uint64_t batchId) {
  BatchInfo* batch = FindBatch(task, batchId);
  if (batch == nullptr) return QJ_API_UNKNOWN_TASK;
  auto* adaptive = static_cast<AdaptiveTask*>(task);
  batch->state = 4;
  adaptive->StopBatch(batchId);
  if (adaptive->GetTaskStatus() == QJ_TASK_IDLE) return 9107;
  if (adaptive->GetTaskStatus() == QJ_TASK_STOPPED) return QJ_API_TASK_STOPPED;
  for (const auto& [id, info] : *MapOf(task)) {
    if (info->state != 4) return QJ_API_SUCCESS;
  }
  return adaptive->StopTask(0);
}

int32_t AdaptiveWrapper::GetTaskBatchInfo(Task* task, uint64_t batchId, TAG_QJ_TASK_INFO_EX* info) {
  if (info == nullptr) {
    SLOG_WARN(g_log, "pTaskInfo is null");
    return QJ_API_PARAM_ERROR;
  }
  BatchInfo* batch = FindBatch(task, batchId);
  if (batch == nullptr) return QJ_API_UNKNOWN_TASK;
  auto* adaptive = static_cast<AdaptiveTask*>(task);
  uint64_t size = 0, downloaded = 0, received = 0, groups[3] = {0, 0, 0}, complete = 0;
  bool failed = false, unfinished = false;
  for (uint32_t index : batch->indices) {
    const TAG_QJ_TASK_INFO_EX* r = adaptive->GetSubTaskInfo(index);
    if (r == nullptr) continue;
    if (r->nFileSize != 0 && r->nFileSize != kUnknown) {
      size += r->nFileSize;
      downloaded += r->nDownloadedSize;
      received += r->nCheckedSize;
      groups[0] += r->stOrigin.nBytes;
      groups[1] += r->stP2s.nBytes;
      groups[2] += r->stP2p.nBytes;
      if (r->nDownloadedSize == r->nFileSize && r->nTaskStatus == QJ_TASK_SUCCESS) ++complete;
    }
    if (r->nTaskStatus == QJ_TASK_FAILED) failed = true;
    if (r->nTaskStatus == QJ_TASK_IDLE || r->nTaskStatus == QJ_TASK_RUNNING) unfinished = true;
  }
  if (batch->indices.empty()) {
    batch->state = 2;
  } else if (failed && !unfinished) {
    batch->state = 3;
  } else if (complete == batch->indices.size()) {
    batch->state = 2;
  }
  const uint32_t extraCount = info->nExtraCount;
  const uint32_t* extraKinds = info->pExtraKinds;
  TAG_QJ_SPEED_BYTES* extraStat = info->pExtraStat;
  std::memset(info, 0, sizeof(*info));
  info->nLength = sizeof(*info);
  info->nExtraCount = extraCount;
  info->pExtraKinds = extraKinds;
  info->pExtraStat = extraStat;
  info->nTaskStatus = batch->state;
  info->nErrorCode = adaptive->GetErrorCode();
  info->nFileSize = size;
  info->nDownloadedSize = downloaded;
  info->nCheckedSize = received;
  info->nDownloadSpeed = batch->speeds[0].GetSpeed();
  TAG_QJ_SPEED_BYTES* out[3] = {&info->stOrigin, &info->stP2s, &info->stP2p};
  for (int i = 0; i < 3; ++i) {
    out[i]->nSpeed = batch->speeds[i + 1].GetSpeed();
    out[i]->nBytes = groups[i];
  }
  info->nQueryIndexStatus = 0;
  info->nTotalFileCount = batch->indices.size();
  info->nDownloadedFileCount = complete;
  info->dcdn_res_state = -1;
  return QJ_API_SUCCESS;
}

int32_t AdaptiveWrapper::GetSubTaskStatus(Task* task, uint64_t batchId, int32_t* out,
                                          uint32_t start, uint32_t count) {
  BatchInfo* batch = FindBatch(task, batchId);
  if (batch == nullptr) return QJ_API_UNKNOWN_TASK;
  if (out == nullptr) return QJ_API_PARAM_ERROR;
  auto* adaptive = static_cast<AdaptiveTask*>(task);
  const uint64_t n = batch->indices.size();
  for (uint64_t i = 0; i < count && start + i < n; ++i) {
    adaptive->GetSubTaskStatus(batch->indices[start + i], out[i]);
  }
  return start >= n || uint64_t{start} + count > n ? QJ_API_PARAM_ERROR : QJ_API_SUCCESS;
}

int32_t AdaptiveWrapper::GetSubTaskInfo(Task* task, uint64_t batchId, const uint64_t* positions,
                                        uint32_t count, TAG_QJ_TASK_INFO_EX** out) {
  BatchInfo* batch = FindBatch(task, batchId);
  if (batch == nullptr) return QJ_API_UNKNOWN_TASK;
  if (positions == nullptr || out == nullptr) return QJ_API_PARAM_ERROR;
  auto* adaptive = static_cast<AdaptiveTask*>(task);
  const uint32_t n = static_cast<uint32_t>(batch->indices.size());
  for (uint32_t i = 0; i < count && i < n; ++i) {
    if (positions[i] >= n) {
      SLOG_WARN(g_log, "subTaskIndex: %llu, totalBatchFileCount: %u",
                static_cast<unsigned long long>(positions[i]), n);
      continue;
    }
    const TAG_QJ_TASK_INFO_EX* r = adaptive->GetSubTaskInfo(batch->indices[positions[i]]);
    if (r != nullptr && out[i] != nullptr) *out[i] = *r;
  }
  return count > n ? QJ_API_PARAM_ERROR : QJ_API_SUCCESS;
}
