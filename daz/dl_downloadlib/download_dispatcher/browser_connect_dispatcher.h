// BrowserConnectDispatcher: the connect dispatcher of the origin-only
// (browser-like) mode. It keeps exactly one pipe to the origin and reopens
// it after an error, waiting a growing step per failure and giving up after
// a maximum of failures. No limits, regulation or prior handling apply.
#pragma once

#include "download_dispatcher/connect_dispatcher.h"

class BrowserConnectDispatcher : public IConnectDispatcher {
 public:
  BrowserConnectDispatcher(DispatchInfo* info, ResourceManager* manager, IDataPipeEvents* events,
                           uint64_t taskId, uint32_t reportId)
      : IConnectDispatcher(info, manager, events, taskId, reportId),
        m_pPipe(info->m_pOriginFirstPipe) {}
  ~BrowserConnectDispatcher() override = default;

  bool OpenPipe(IResource* res, IDataPipe** out) override;
  void ClosePipe(IDataPipe* pipe) override;
  void HandleClosePipe() override;
  void HandleOpenPipe() override;

  IDataPipe* m_pPipe;

 protected:
  // OpenPipe's steps after a failed creation and around Open(): the HLS
  // sub-task's form selects its TCP connection first.
  virtual void BeforeOpen(IDataPipe* pipe) {}
};
