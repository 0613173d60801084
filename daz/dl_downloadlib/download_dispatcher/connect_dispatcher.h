// IConnectDispatcher: the base of the connect dispatchers, which decide
// which resources get data pipes. It keeps the default pipe bookkeeping
// (open, close, remove a resource), the listener set of the level resource
// strategies and the engine-wide pipe limit. ConnectDispatcherEvent is what
// those listeners hear.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "data_pipe/data_pipe_events.h"
#include "download_dispatcher/dispatch_info.h"
#include "resource/resource_manager.h"

class IConnectDispatcher;

class ConnectDispatcherEvent {
 public:
  virtual void OnConnectDispatcherUpdateDispatchInfo(IConnectDispatcher* dispatcher,
                                                     uint64_t nowMs) = 0;
  virtual void OnConnectDispatcherHandleClosePipe(IConnectDispatcher* dispatcher) = 0;
  virtual void OnConnectDispatcherHandleOpenPipe(IConnectDispatcher* dispatcher) = 0;
  virtual int32_t OnConnectDispatcherGetStrategy(IConnectDispatcher* dispatcher,
                                                 uint32_t strategyFlag, int32_t question) = 0;

 protected:
  ~ConnectDispatcherEvent() = default;
};

class IConnectDispatcher {
 public:
  IConnectDispatcher(DispatchInfo* info, ResourceManager* manager, IDataPipeEvents* events,
                     uint64_t taskId, uint32_t reportId)
      : m_pDispatchInfo(info),
        m_pResourceManager(manager),
        m_pPipeEvents(events),
        m_taskId(taskId),
        m_reportId(reportId) {}
  virtual ~IConnectDispatcher() = default;
  IConnectDispatcher(const IConnectDispatcher&) = delete;
  IConnectDispatcher& operator=(const IConnectDispatcher&) = delete;

  virtual void Init() {}
  virtual void Uninit() {}
  virtual void DoDispatch();
  virtual void RemoveResource(IResource* res);
  virtual bool OpenPipe(IResource* res, IDataPipe** out);
  virtual void ClosePipe(IDataPipe* pipe);
  virtual void CloseAllPipesExceptOriginFirstPipe();
  virtual uint32_t GetOpenPipeCount() {
    return static_cast<uint32_t>(m_pDispatchInfo->m_mapPipeInfo.size());
  }
  virtual uint32_t GetOpenedPipeCount();
  virtual void GetIdlePipes(std::vector<IDataPipe*>& out);
  virtual void TryCloseOriginPipe() {}
  // Closes every ZorezARIR pipe of the task (a host build's regulated
  // dispatcher; the engine's own have none to close).
  virtual void CloseAllZorezARIRPipes() {}
  virtual void UpdateDispatchInfo();
  virtual void HandleClosePipe();
  virtual void HandleOpenPipe();
  virtual int32_t HandleGetStrategy(uint32_t strategyFlag, int32_t question);
  virtual void HandlePriorDispatch() {}
  virtual bool HasFileSize() const { return m_pDispatchInfo->HasFileSize(); }
  // The millisecond tick at which the last dispatch saw a pipe held back by
  // nothing but a resource's open interval, 0 when none: a dispatch then is
  // not left for the next whole tick.
  virtual uint64_t NextOpenChanceMs() const { return 0; }
  virtual bool HasCheckInfo() const { return m_pDispatchInfo->HasBCID(); }
  virtual void AddDispatcherPipeCount(IDataPipe* pipe) {}
  virtual void SubDispatcherPipeCount(IDataPipe* pipe) {}
  virtual void StatOnPipeOpen(IResource* res, IDataPipe* pipe) {}
  virtual void StatOnPipeClose(IResource* res, IDataPipe* pipe) {}

  void AttachEvent(ConnectDispatcherEvent* event) { m_events.insert(event); }
  void DetachEvent(ConnectDispatcherEvent* event) { m_events.erase(event); }
  ConnSuccResCount& GetConnSuccResCount() { return m_pDispatchInfo->m_connSuccResCount; }
  // The smaller non-negative of the engine's two pipe limits, reached when
  // the engine's open pipes are at least that; never without a limit.
  static bool IsReachGlobalPipeLimit();
  // That limit, 2147483647 when neither is set.
  static int64_t GlobalPipeLimit();
  static int64_t GlobalOpenPipeCount();

  DispatchInfo* m_pDispatchInfo;
  ResourceManager* m_pResourceManager;
  IDataPipeEvents* m_pPipeEvents;
  std::set<ConnectDispatcherEvent*> m_events;
  uint64_t m_taskId;
  uint32_t m_reportId;
};
