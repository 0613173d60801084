// IDataPipeEvents: what a data pipe's dispatcher hears about it. The
// resources post these through the pipe's event manager, so a call never
// re-enters the pipe that caused it.
#pragma once

#include "utility/range_queue.h"

class IDataPipe;

class IDataPipeEvents {
 public:
  virtual ~IDataPipeEvents() = default;
  virtual void OnCreatePipe(IDataPipe* pipe) {}
  virtual void OnDeletePipe(IDataPipe* pipe) {}
  virtual void OnOpen(IDataPipe* pipe) {}
  virtual void OnClose(IDataPipe* pipe) {}
  virtual void OnChockWait(IDataPipe* pipe) {}
  virtual void OnReconnect(IDataPipe* pipe) {}
  virtual void OnFailed(IDataPipe* pipe, int error) {}
  virtual void OnFileNotExist(IDataPipe* pipe) {}
  // Data for the request that began at `requestPos`; listeners that do not
  // care where the request began hear the two-argument form.
  virtual void OnRecvData(IDataPipe* pipe, const range& r, int64_t requestPos) {
    OnRecvData(pipe, r);
  }
  virtual void OnRecvData(IDataPipe* pipe, const range& r) {}
  virtual void OnSendData(IDataPipe* pipe, const range& r) {}
  virtual void OnAllDataRecved(IDataPipe* pipe, const range& r) {}
  virtual void OnRangeRejected(IDataPipe* pipe, const range& r) {}
  // The first range of the set (the empty range for an empty set).
  virtual void OnAllDataRecved(IDataPipe* pipe, const RangeQueue& ranges) {
    OnAllDataRecved(pipe, ranges.RangeQueueSize() != 0 ? ranges.Ranges(0) : range());
  }
  virtual void OnDispatch(IDataPipe* pipe) {}
  // A peer pipe nearing the end of its request: the range after it may be
  // asked now, so that it flows without the round trip a new request costs
  // (IDataPipe::TakeNextRange).
  virtual void OnWantNextRange(IDataPipe* pipe) {}
};
