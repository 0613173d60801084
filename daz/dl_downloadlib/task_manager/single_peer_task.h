// SinglePeerTask: the P2SP task (type 82) for a file known by its GCID and
// size that comes from peers the host adds one by one (and from its origin,
// if it has one). It starts on its origin alone; each peer the host adds
// opens the task to peers. Server and DCDN resources stay excluded.
//
// Engine main thread.
#pragma once

#include <cstdint>
#include <string>

#include "task_manager/p2sp_task.h"

class SinglePeerTask : public P2spTask {
 public:
  // The task's own resource masks: origin only, and origin with peers.
  static constexpr uint32_t kOriginOnly = 1;
  static constexpr uint32_t kOriginAndPeers = 9;

  explicit SinglePeerTask(uint64_t taskId) : P2spTask(taskId, 82) {}

  // "hash:<GCID in upper-case hex>&filesize:<size>".
  std::string GetHashUrl() const;

  int32_t StartTask() override;
  int32_t StopTask(uint32_t reason) override;
  int32_t AddPeerResource(P2PResourceInfo* info, uint32_t comeFrom, uint32_t type, uint64_t value,
                          const std::string& vipCdnAuth) override;
  // Servers are never this task's resources: 9122.
  int32_t AddServerResource(const std::string& url, const std::string& refUrl,
                            const std::string& cookie, uint32_t appType, int32_t strategy,
                            int32_t comeFrom, int32_t fileIndex) override;
  void InitTaskStatData() override;
};
