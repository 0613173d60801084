// IDispatcherDataManager: what a task's download dispatcher asks of the
// task's data manager: the range sets of the file, the task's figures, the
// play position and the file mode, and two notices (a resource's data is
// bad, an HTTP header arrived). The task's data manager implements it with
// these very members.
#pragma once

#include <cstdint>

#include "data_manager/error_correct_info.h"
#include "utility/pal_asyn_event.h"
#include "utility/range_queue.h"

class IResource;
class HttpResource;
class HttpResponseHeader;

class IDispatcherDataManager {
 public:
  virtual ~IDispatcherDataManager() = default;
  // Bytes not yet received; 0.
  virtual int GetUncompleteRangeQueue(RangeQueue& out) = 0;
  virtual int GetRecvedRangeQueue(RangeQueue& out) = 0;
  // The fourth figure is the task's speed.
  virtual void GetDownloadDataInfo(uint64_t& fileSize, uint64_t& recvBytes, uint64_t& writtenBytes,
                                   uint64_t& speed) = 0;
  // Drops the data the resource delivered.
  virtual void AbandonRecvedData(IResource* res) = 0;
  virtual void GetErrorRangeMap(ErrorRangeMap** out) = 0;
  virtual void OnHttpGetHeader(HttpResource* res, int httpStatus, int result,
                               RCPtr<HttpResponseHeader> header) = 0;
  // The play position's ranges; session -1 without a play request. 0.
  virtual int GetPriorRangeQueue(RangeQueue& out, int& sessionId) = 0;
  // Milliseconds of media; 0 while unknown.
  virtual uint64_t GetPlayDuration() = 0;
  virtual bool IsNoDataFileMode() = 0;
  virtual bool IsPartDataFileMode() = 0;
  virtual void tryDropCacheOverweight() = 0;
};
