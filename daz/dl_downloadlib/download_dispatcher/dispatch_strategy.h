// IDispatchStrategy: the base of the dispatch strategies, which decide
// which byte ranges each open pipe downloads.
#pragma once

#include <string>

#include "download_dispatcher/dispatch_info.h"

class IDataPipe;

class IDispatchStrategy {
 public:
  explicit IDispatchStrategy(DispatchInfo* info) : m_pDispatchInfo(info) {}
  virtual ~IDispatchStrategy() = default;
  virtual std::string GetStrategyName() = 0;
  virtual void CycleDispatch() {
    UpdateDispatchInfo();
    DispatchIdlePipe();
  }
  virtual void DispatchAtPipe(IDataPipe* pipe) {
    if (m_pDispatchInfo != nullptr && pipe == m_pDispatchInfo->m_pOriginFirstPipe) {
      DispatchOriginFirstPipe(pipe);
    } else {
      DispatchNormalPipe(pipe);
    }
  }
  virtual void UpdateDispatchInfo() = 0;
  virtual void DispatchIdlePipe() = 0;
  virtual void DispatchOriginFirstPipe(IDataPipe* pipe) = 0;
  virtual bool DispatchNormalPipe(IDataPipe* pipe) = 0;
  // A reading pipe asks for the range after its request ahead of time
  // (IDataPipeEvents::OnWantNextRange); true when one was given.
  virtual bool AssignNextRange(IDataPipe* /*pipe*/) { return false; }

  DispatchInfo* m_pDispatchInfo;
};
