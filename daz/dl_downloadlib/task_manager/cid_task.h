// CidTask: the P2SP task (type 2) for a file known by its content ids
// rather than by a URL. The task manager sets its index information (CID,
// GCID, BCID, file size) directly; the caller adds the servers. Its
// statistics and download information name it by a synthetic URL,
// "qjcid:<CID in upper-case hex>&filesize:<size>".
//
// Engine main thread.
#pragma once

#include <cstdint>
#include <string>

#include "task_manager/p2sp_task.h"

// "<scheme><id in upper-case hex>&filesize:<size>", the synthetic URL of a
// task known by a content id.
std::string ContentIdUrl(const char* scheme, const std::string& id, uint64_t fileSize);

class CidTask : public P2spTask {
 public:
  explicit CidTask(uint64_t taskId) : P2spTask(taskId, 2) {}

  // The synthetic URL of the task's CID and file size.
  std::string GetCidUrl() const;

  void InitTaskStatData() override;
  Json::Value GetTaskDownloadInfo(int32_t fileIndex) override;
};
