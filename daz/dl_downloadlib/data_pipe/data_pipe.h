// IDataPipe: one connection that moves one file's data from one resource.
//
// Every source kind has its own pipe class. The resource creates pipes; the
// task's dispatcher opens them, hands them ranges, reads their state and
// speed, and closes them; the resource deletes them. Received data does not
// pass through this interface: a pipe reports to its resource, which posts
// events on the pipe's own event manager, so a report never re-enters the
// pipe and never outlives it. Everything runs on the engine's main thread.
#pragma once

#include <cstdint>
#include <string>

#include "task_stat/pipe_stat_subjects.h"
#include "utility/pal_asyn_event.h"
#include "utility/pal_socket.h"
#include "utility/range_queue.h"
#include "utility/speed_calculator.h"
#include "utility/speed_controller.h"

class IDataMemoryManager;
class IDataMemoryFree;
class IDataManagerWriteData;

enum DATA_PIPE_STATE {
  DPS_INITIAL = 1,
  DPS_CONNECTING = 2,
  DPS_CONNECTED = 3,
  DPS_RECONNECTING = 4,
  DPS_READING = 5,
  DPS_IDLE = 6,
  DPS_CLOSED = 7,
  DPS_ERROR = 8,
  DPS_WAIT = 9,
};

enum DATA_PIPE_TYPE {
  DPT_HTTP = 1,
  DPT_FTP = 2,
  DPT_P2P = 3,
  DPT_QSTP = 5,
};

class IDataPipe : public PipeStatPipe {
 public:
  IDataPipe(IDataMemoryManager* memory, IDataMemoryFree* memoryFree, IDataManagerWriteData* writer);
  // A pipe id not given before, from the count every data pipe draws its
  // own from (engine main thread only).
  static uint64_t NextPipeId() { return ++ms_totalPipeCount; }
  virtual ~IDataPipe();
  IDataPipe(const IDataPipe&) = delete;
  IDataPipe& operator=(const IDataPipe&) = delete;

  virtual DATA_PIPE_TYPE GetPipeType() const = 0;
  virtual DATA_PIPE_STATE GetPipeState() const = 0;
  // Address family of the remote end: 2 for IPv4, 30 for IPv6.
  virtual uint16_t GetPipeFamily() const { return 2; }
  // PipeStatPipe: the books below, as the task's pipe statistics read them.
  uint32_t PipeStatComeFrom() const override { return m_resComeFrom; }
  uint16_t PipeStatFamily() const override { return GetPipeFamily(); }
  uint64_t PipeStatRecvBytes() const override { return m_totalRecvBytes; }
  // Notes the open tick, then SubOpen().
  virtual int Open();
  // Closes every connection of the pipe; no events follow.
  virtual int Close() = 0;
  // Gives the assignment back without closing; false: the dispatcher closes
  // the pipe instead.
  virtual bool Cancel() { return false; }
  virtual int SubOpen() = 0;
  virtual RangeQueue GetCanDownloadRange() { return RangeQueue(range(0, range::nlength)); }
  virtual int SubChangeRanges(const RangeQueue* ranges) = 0;
  virtual int UncompleteRanges(range* out) = 0;
  // Another pipe has taken the outstanding bytes from `end` on: the pipe
  // stops delivering there and ends its request once it reaches `end`
  // (at once when it is already past it). false: the pipe cannot stop
  // early and delivers its whole request.
  virtual bool CutRequestEnd(uint64_t /*end*/) { return false; }
  // While reading: also ask `r`, which must start where the outstanding
  // request ends; it is received right after it and the pipe reports all
  // data received once both are in. Not 0: not taken (a pipe that has one
  // request at a time, or one already asked ahead).
  virtual int TakeNextRange(const range& /*r*/) { return -1; }
  virtual int RecvedRanges(RangeQueue* out) = 0;
  virtual void OnReadStop() { m_assignTimeMs = 0; }
  // Whether a connection to the source itself ever opened. Only a peer's
  // pipe can say no: the dispatcher gives up a peer no pipe ever reached.
  virtual bool ReachedSource() const { return true; }

  // Resets the first-pack cost, notes the assign tick, then SubChangeRanges.
  int ChangeRanges(const RangeQueue* ranges);
  RangeQueue* GetReadTimeRangeQueue() { return &m_rqReadTime; }
  void AddSpeedController(SpeedController* controller);
  uint64_t UpdateSpeed();
  // Bytes per second over the pipe's whole life; 0 in its first tick.
  uint64_t GetAvgSpeed() const;
  // Runs `event` on a later pass of this thread, unless the pipe is
  // destroyed first: then the event is deleted unrun.
  void PostSdAsynEvent(IAsynEvent* event);

  IDataMemoryManager* m_pDataMemoryManager;
  IDataMemoryFree* m_pDataMemoryFree;
  IDataManagerWriteData* m_pDataManagerWriteData;
  uint64_t m_ullPipeId;
  TAG_SocketNativeMProp m_socketNativeProp{};
  uint32_t m_reportId = 0;
  std::string m_resourceId;
  uint32_t m_resComeFrom = 0;
  uint64_t m_createTimeMs;
  uint64_t m_openTimeMs = 0;
  uint64_t m_assignTimeMs = 0;
  RangeQueue m_rqReadTime;
  uint64_t m_connectCostMs = 0;
  uint64_t m_firstDataCostMs = 0;
  uint64_t m_firstPackRecvCost = 0;
  uint64_t m_totalRecvBytes = 0;
  uint64_t m_speed = 0;
  // Ranges the dispatch strategy assigned to this pipe so far.
  uint32_t m_assignCount = 0;
  range m_uncompleteRange;
  PAL_IPADDR m_remoteAddr;
  SpeedCalculator m_speedCalculator{40, 100};
  SpeedControllerGroup m_speedControllerGroup;
  SdAsynEventManager m_asynEventManager;

  static uint64_t ms_totalPipeCount;
};
