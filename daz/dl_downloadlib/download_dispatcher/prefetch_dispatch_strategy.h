// PrefetchDispatchStrategy: the strategy of a prefetching task. It fetches
// no file bytes: each of at most four HTTP resources gets one empty
// assignment on a connected pipe, which makes the pipe ask for the file's
// head once, and nothing else.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "download_dispatcher/connect_dispatcher.h"
#include "download_dispatcher/dispatch_strategy.h"

class PrefetchDispatchStrategy : public IDispatchStrategy {
 public:
  static constexpr size_t kMaxResources = 4;

  PrefetchDispatchStrategy(DispatchInfo* info, IConnectDispatcher* connect, uint64_t taskId,
                           uint32_t reportId)
      : IDispatchStrategy(info),
        m_pConnectDispatcher(connect),
        m_taskId(taskId),
        m_reportId(reportId) {}

  std::string GetStrategyName() override { return "PrefetchDownloadStrategy"; }
  void UpdateDispatchInfo() override {}
  void DispatchIdlePipe() override;
  void DispatchOriginFirstPipe(IDataPipe* pipe) override { DispatchNormalPipe(pipe); }
  bool DispatchNormalPipe(IDataPipe* pipe) override;

  IConnectDispatcher* m_pConnectDispatcher;
  uint64_t m_taskId;
  uint32_t m_reportId;
  std::set<IResource*> m_prefetched;
};
