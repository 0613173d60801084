// Where a P2pPipe's statistics go: the engine's peer statistics install
// themselves here (P2pStat), tests install a recorder. With none installed
// the pipe counts nothing. Engine main thread only.
#pragma once

#include <cstdint>
#include <string>

class P2pPipeStatSink {
 public:
  virtual ~P2pPipeStatSink() = default;
  // A named value of the period (or of the report id's task), accumulated.
  virtual void AddProtocolStat(const std::string& key, int64_t value, uint64_t reportId) = 0;
  // A pipe counter: a mark (once per pipe) or a count (added each time).
  virtual void AddPipeCounter(uint64_t pipeId, const std::string& key, bool once,
                              uint64_t reportId) = 0;
  virtual void AddPipePeerTypeStat(uint64_t pipeId, uint8_t peerType, bool success) = 0;
  virtual void AddP2pHandShakeErrorStat(int32_t code, uint64_t reportId) = 0;
  // Per-strategy pipe states and performance entries.
  virtual void AddStrategyPipeStat(int state, uint64_t reportId, uint32_t strategy,
                                   uint64_t pipeId) = 0;
  virtual void AddStrategyPipePerfStat(int entry, int64_t value, uint64_t reportId,
                                       uint32_t strategy, uint64_t pipeId) = 0;

  // Whether this system uses QSDN pipes (the peer's QSDN bit then counts).
  virtual bool IsQsdnSupported() { return false; }

  static P2pPipeStatSink*& Current() {
    static P2pPipeStatSink* sink = nullptr;
    return sink;
  }
};
