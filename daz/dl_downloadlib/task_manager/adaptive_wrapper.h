// AdaptiveWrapper: the engine-wide registry of adaptive tasks and their
// batches.
//
// The host drives adaptive downloads only through batch ids: every creation
// request returns a new batch id and every later call names one. The
// wrapper maps a batch id to its task, keeps per batch the sub-file indices
// it covers with its state and speeds, and turns batch operations into task
// operations. All requests naming the same configuration file (the key)
// belong to one task.
//
// A batch removed while it is still active also leaves the task's active
// list, and every lookup tolerates a batch that is gone.
//
// Process-wide (SingletonEx<AdaptiveWrapper>), engine main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "task_manager/adaptive_batch_info.h"
#include "task_manager/qj_download_lib.h"

class AdaptiveTask;
class Task;
struct ParamTask;

class AdaptiveWrapper {
 public:
  using BatchInfo = AdaptiveBatchInfo;

  AdaptiveWrapper() = default;
  ~AdaptiveWrapper();
  AdaptiveWrapper(const AdaptiveWrapper&) = delete;
  AdaptiveWrapper& operator=(const AdaptiveWrapper&) = delete;

  // The task of the key, or null when none or it has no batch left.
  AdaptiveTask* ExistTask(const std::string& key) const;
  AdaptiveTask* GetTaskByBatchId(uint64_t batchId) const;
  // Registers a batch of `list` (taken over) for the task of the key.
  void AddTaskBatch(const std::string& key, const std::vector<ParamTask*>& list, uint64_t batchId,
                    AdaptiveTask* task);
  // True when it was the task's last batch (the task is then unregistered).
  bool RemoveTaskBatch(Task* task, uint64_t batchId);
  void RemoveTaskAllBatch(Task* task);
  int32_t StartTaskBatch(Task* task, uint64_t batchId);
  int32_t StopTaskBatch(Task* task, uint64_t batchId);
  int32_t GetTaskBatchInfo(Task* task, uint64_t batchId, TAG_QJ_TASK_INFO_EX* info);
  int32_t GetSubTaskStatus(Task* task, uint64_t batchId, int32_t* out, uint32_t start,
                           uint32_t count);
  int32_t GetSubTaskInfo(Task* task, uint64_t batchId, const uint64_t* positions, uint32_t count,
                         TAG_QJ_TASK_INFO_EX** out);
  // Maps the list onto the task's sub-files (same URL → same index), hands
  // the new ones to the task and writes the batch's indices.
  void AddTaskList(AdaptiveTask* task, const std::vector<ParamTask*>& list,
                   std::vector<uint32_t>& indices);

  BatchInfo* FindBatch(Task* task, uint64_t batchId) const;

 private:
  AdaptiveBatchMap* MapOf(Task* task) const;
  void Unregister(AdaptiveTask* task);

  std::unordered_map<AdaptiveTask*, std::string> m_tasks;
  std::unordered_map<std::string, AdaptiveBatchMap*> m_batches;
};
