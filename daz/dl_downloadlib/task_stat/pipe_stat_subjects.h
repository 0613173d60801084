// What a task's pipe statistics (TaskPipeStatInfo) read of a resource and
// of one of its pipes: a few getters the resource and pipe kinds implement,
// so that the statistics sort them into collections without knowing them.
// Engine main thread only.
#pragma once

#include <cstdint>

// The six classification values of a peer, in the order the peer query
// carries them; the task statistics sort peers into collections by them.
struct P2pPeerClass {
  uint32_t value1 = 0;
  uint32_t peerType = 0;  // 2: PCDN peer
  uint8_t bonus = 0;      // 1: bonus peer
  uint32_t bits4 = 0;
  uint8_t value5 = 0;
  uint32_t bits6 = 0;
};

class PipeStatResource {
 public:
  // The resource kind: 1, 2 and 6 are servers, 4 a peer; no other kind is
  // counted.
  virtual int PipeStatResourceType() = 0;
  // Its come-from bits.
  virtual uint32_t PipeStatComeFrom() const = 0;
  // A peer's classification; none for other kinds.
  virtual const P2pPeerClass* PipeStatPeerClass() const = 0;
  // The marks of what the resource is still to be counted for; the
  // statistics clear a mark once it served a count.
  virtual uint32_t& PipeStatMarks() = 0;

 protected:
  ~PipeStatResource() = default;
};

class PipeStatPipe {
 public:
  // The come-from bits the pipe was made with.
  virtual uint32_t PipeStatComeFrom() const = 0;
  // Its address family (30: IPv6).
  virtual uint16_t PipeStatFamily() const = 0;
  virtual uint64_t PipeStatRecvBytes() const = 0;
  // A peer pipe's record of its peer's classification; none for others.
  virtual const P2pPeerClass* PipeStatPeerClass() const { return nullptr; }

 protected:
  ~PipeStatPipe() = default;
};
