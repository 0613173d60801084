// BrowserDispatchStrategy: downloads the way a browser does: every pipe
// fetches from the first missing byte (or the first bad range) to the end
// of the file in one request; several pipes may get the same range.
#pragma once

#include <cstdint>
#include <string>

#include "download_dispatcher/connect_dispatcher.h"
#include "download_dispatcher/dispatch_strategy.h"

class BrowserDispatchStrategy : public IDispatchStrategy {
 public:
  BrowserDispatchStrategy(DispatchInfo* info, IConnectDispatcher* connect)
      : IDispatchStrategy(info), m_pConnectDispatcher(connect) {}

  std::string GetStrategyName() override { return "BrowserDispatchStrategy"; }
  void UpdateDispatchInfo() override {}
  void DispatchIdlePipe() override;
  void DispatchOriginFirstPipe(IDataPipe* pipe) override;
  bool DispatchNormalPipe(IDataPipe* pipe) override;

  uint64_t CalcBeginDownloadPos();
  virtual void AssignRangeToPipe(const range& r, IDataPipe* pipe);

  IConnectDispatcher* m_pConnectDispatcher;
};
