// The receiving half of the UDT stream: holds packets that came out of
// order, puts the bytes back in order, fills the caller's read requests or
// pushes the bytes to the caller in new arrays (in-order bytes no read
// wants yet wait in blocks, not a packet each), keeps the window it
// advertises (kWindowBytes less what is queued unread) and builds the
// selective-acknowledgement bitmap. Completions and ack requests go to the
// delegate synchronously, also from inside Recv.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "ptl/transport/core/bitmap.h"
#include "ptl/transport/protocol/ptl_cmd_udt.h"
#include "ptl/transport/udt/udt_clock.h"
#include "ptl/transport/udt/udt_readable_bytes.h"

namespace PTL {

class UdtSocketRecvBufferDelegate {
 public:
  // result 0 with a filled request or a pushed array (the callee owns the
  // array and frees it with delete[]), 7 for a cancelled request.
  virtual void OnRecvData(int result, uint32_t length, uint8_t* data) = 0;
  // delay false: acknowledge now; true: within the delayed-ack period.
  virtual void SendAck(bool delay) = 0;
  // With deferred partial reads: call Flush once the datagrams read
  // together have been handled.
  virtual void FlushLater() {}

 protected:
  ~UdtSocketRecvBufferDelegate() = default;
};

struct UdtSocketRecvItem {
  uint32_t seq = 0;
  uint32_t packetSeq = 0;
  uint32_t len = 0;
  // The bytes still to deliver are data[offset, offset + len).
  std::unique_ptr<uint8_t[]> data;
  uint32_t offset = 0;
  const uint8_t* Bytes() const { return data.get() + offset; }
};

class UdtSocketRecvBuffer {
 public:
  // The window counts from the first missing byte, and a lost packet holds
  // that edge for about two round trips (one to learn of the loss, one for
  // the copy), while a window only covers one. With 1 % loss there is
  // nearly always such a hole, so the stream moves about a window per two
  // round trips: the window is eight times what the opening handshake
  // offers (2.6 MB, 65 MB/s on a 20 ms path before losses of copies).
  // Older engines honour the larger advertised window as any other (their
  // own congestion window caps what they send), and the window's right edge
  // still only moves forward.
  static constexpr uint32_t kWindowBytes = 8 * 327680;
  // What a P2PSyn offers: a sender may send it all before its first
  // acknowledgement, without congestion control, so the burst stays the one
  // older engines are built for.
  static constexpr uint32_t kSynWindowBytes = 327680;
  // Packets held beyond the first missing one: full segments fill the byte
  // window well before this. The packed bitmap of an ack covers all of
  // them in 256 bytes.
  static constexpr uint32_t kWindowPackets = 2048;
  // A bitmap in the one-byte-per-bit form (for peers that send that form)
  // covers no more than this, so that the ack still fits one datagram; the
  // packets held beyond it are acknowledged by later acks.
  static constexpr uint32_t kByteFormBits = 1024;

  explicit UdtSocketRecvBuffer(UdtSocketRecvBufferDelegate* delegate) : m_delegate(delegate) {}
  UdtSocketRecvBuffer(const UdtSocketRecvBuffer&) = delete;
  UdtSocketRecvBuffer& operator=(const UdtSocketRecvBuffer&) = delete;

  void OnRecvSyn(uint32_t peerInitSeq) { nextRecvSeq = peerInitSeq + 1; }
  bool IsSeqInRecvWindow(uint32_t seq, uint32_t length) const;
  bool IsPacketSeqInRecvWindow(uint32_t packetSeq) const;
  // The payload is read out at most once, in order: into the reads it
  // fills, or into the readable blocks (or, out of order, a packet of its
  // own) when it has to wait.
  void OnRecvData(uint32_t seq, uint32_t packetSeq, uint32_t length, PayloadSource payload);
  void OnRecvData(uint32_t seq, uint32_t packetSeq, uint32_t length, const uint8_t* data) {
    OnRecvData(seq, packetSeq, length, PayloadSource(data));
  }
  int Recv(uint8_t* buffer, uint32_t length, uint32_t flags);
  // A read that takes what there is completes at the first data by
  // default. Deferred, it keeps filling until Flush, which the delegate
  // calls when the datagrams that arrived together are all in: one
  // completion per batch instead of one for the first packet of it.
  void SetDeferPartialReads(bool on) { m_deferPartial = on; }
  void Flush();
  // The held packets from the first missing one on, at most maxBits of
  // them.
  void GetBitmap(uint32_t& base, Bitmap& bitmap, uint32_t maxBits = kWindowPackets) const;
  void Cancel();
  std::string ToString() const;

  bool readStarted = false;
  bool requestMode = false;
  uint32_t recvWindowSize = kWindowBytes;
  uint32_t lastRecvSeq = 0;
  uint32_t nextRecvSeq = 0;
  uint32_t nextPacketSeq = 0;

  struct Request {
    uint8_t* pBuffer;
    uint64_t length;
    uint32_t flags;
    uint64_t received;
  };
  std::list<UdtSocketRecvItem> recvList;
  // In order and not read yet; its size is what the window lacks.
  UdtReadableBytes readable;
  std::list<Request> requestList;

 private:
  // Fills requests, then pushes the rest to the caller or queues it as
  // readable (shrinking the window).
  void Deliver(PayloadSource& bytes, uint32_t count);

  // The front read holds data and takes what there is (or is full).
  bool FrontReadDone() const;
  void CompleteFront();

  UdtSocketRecvBufferDelegate* m_delegate;
  bool m_deferPartial = false;
  bool m_flushPending = false;
};

}  // namespace PTL
