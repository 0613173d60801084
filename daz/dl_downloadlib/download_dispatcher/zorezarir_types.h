// What a task's dispatch shares with a ZorezARIR scheduler: the schedule
// mode, the main task's figures and the interface through which a connect
// dispatcher asks for them. The engine's own dispatchers never call them;
// they are the meeting point for a host build that regulates ZorezARIR
// pipes (the framework library). Engine main thread only.
#pragma once

#include <cstdint>

enum ZorezARIRScheduleMode : int32_t {
  ZorezARIRScheduleNone = 0,
  ZorezARIRScheduleSingle = 1,  // the only task, holding ZorezARIR alone
  ZorezARIRScheduleGlobal = 2,  // one task chosen among several
};

// Filled by the scheduler from the task that holds ZorezARIR.
struct ZorezARIRMainTaskInfo {
  uint32_t MainTaskDuration = 0;
  uint64_t MainTaskSpeed = 0;
  uint64_t MainTaskVIPSpeed = 0;
  uint64_t MainTaskReceivedVIPSize = 0;
  uint64_t MainTaskUncompleteSize = 0;
  uint64_t GlobalReceivedBytes = 0;
  uint64_t GlobalSpeed = 0;
};

class ZorezARIRMainTaskDelegate {
 public:
  virtual void GetZorezARIRMainTaskInfo(ZorezARIRMainTaskInfo& info) const = 0;
  virtual void NotifyZorezARIRTargetImpossible() = 0;

 protected:
  ~ZorezARIRMainTaskDelegate() = default;
};
