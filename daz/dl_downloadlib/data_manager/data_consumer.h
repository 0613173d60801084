// IDataConsumer: a reader of a task's data while it downloads (the play
// server's data provider). The task's data manager tells its consumers of
// every new piece, of dropped cache and of the task's end; the consumer in
// turn says which range its player needs next.
#pragma once

#include <cstdint>

#include "utility/range_queue.h"

// How a task ended, as a character code.
using TaskStopType = char;
constexpr TaskStopType kTaskStopUser = 'U';     // the task was stopped
constexpr TaskStopType kTaskStopSuccess = 'S';  // the download finished
constexpr TaskStopType kTaskStopFailed = 'F';   // the download failed

class IDataConsumer {
 public:
  virtual ~IDataConsumer() = default;
  virtual bool IsPreopen() = 0;
  // The media duration, 0 while unknown.
  virtual uint64_t Duration() = 0;
  // The range the player needs next; empty while no player request is open.
  virtual range PriorRange() = 0;
  // -1 while no player request is open.
  virtual int PriorSessionId() = 0;
  virtual void NoticeNewData(const range& r) = 0;
  // What came in at r is now in the data file (written, maybe not synced).
  virtual void NoticeDataWritten(const range& r) { (void)r; }
  // The consumer detaches from the task.
  virtual void NoticeTaskStop(TaskStopType type) = 0;
  virtual void NoticeDataDrop() = 0;
};
