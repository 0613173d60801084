// The sending half of the UDT stream. The caller's buffers are cut into
// segments of at most maxPacketSize bytes that point into the caller's
// memory (never copied), numbered in two spaces (bytes and packets), kept
// until acknowledged, and retransmitted on every third duplicate
// cumulative ack and on timeout. From the first unacknowledged byte at
// most the peer's window is in flight, and of that at most the congestion
// window still on the path (the bitmap's acknowledged segments have left
// it); what does not fit waits in caller order.
// Each caller buffer comes back exactly once: OnDataAcked when its last
// segment is acknowledged, or OnDataCancel.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "ptl/transport/core/bitmap.h"
#include "ptl/transport/udt/udt_clock.h"
#include "ptl/transport/udt/udt_socket_reno_cc.h"

namespace PTL {

struct UdtSocketSendItem {
  // The start of the caller's buffer; held only by the segment that ends
  // where the caller's buffer ends.
  const uint8_t* origin = nullptr;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t seq = 0;
  uint32_t packetSeq = 0;
  uint64_t resend = 0;
  uint32_t acked = 0;
  uint64_t lastSend = 0;
  // Sent again because the acknowledgements showed it lost; from then on
  // only the timeout scan sends it once more.
  bool lossResent = false;
  // Acknowledged in the bitmap but kept until an earlier segment of its
  // buffer arrives: never sent again.
  bool sacked = false;

  // The first n bytes as a new segment without origin; this one advances.
  UdtSocketSendItem CutFront(uint32_t n);
  // Everything after the first n bytes as a new segment that takes the
  // origin; this one keeps n bytes.
  UdtSocketSendItem CutBack(uint32_t n);
  // For the segment that holds the origin: the whole caller buffer's length.
  uint32_t BufferLength() const { return static_cast<uint32_t>(data - origin) + size; }
};

class UdtSocketSendBufferDelegate {
 public:
  // Transmits the segment; sets its lastSend when the transport took it.
  virtual int SendData(UdtSocketSendItem* item) = 0;
  virtual void OnDataAcked(uint32_t length, const uint8_t* origin) = 0;
  virtual void OnDataCancel(uint32_t length, const uint8_t* origin) = 0;

 protected:
  ~UdtSocketSendBufferDelegate() = default;
};

class UdtSocketSendBuffer {
 public:
  UdtSocketSendBuffer(const UdtClock* clock, UdtSocketSendBufferDelegate* delegate,
                      uint32_t initSendSeq, uint32_t maxPacketSize);
  UdtSocketSendBuffer(const UdtSocketSendBuffer&) = delete;
  UdtSocketSendBuffer& operator=(const UdtSocketSendBuffer&) = delete;

  void OnRecvSyn(uint32_t peerWindow);
  int PushData(const uint8_t* buffer, uint32_t length);
  bool IsAckInSendWindow(uint32_t ack, uint32_t window) const;
  void OnRecvAck(uint32_t ack, uint32_t window, bool measureRtt, uint32_t ackedSeq);
  // The cumulative ack that rides on the peer's data. It moves the stream
  // and the window like any other, but it is no duplicate: the peer sends
  // data at its own pace, so in a two-way stream many of its packets carry
  // the same ack number with nothing lost.
  void OnRecvDataAck(uint32_t ack, uint32_t window);
  void OnRecvSAck(uint32_t ack, uint32_t ackedSeq, uint32_t window, uint32_t bitmapBase,
                  const Bitmap& bitmap);
  void OnCCATimeout();
  void Cancel();
  std::string ToString() const;

  uint32_t maxPacketSize;
  uint32_t sendWindow = 0;
  uint32_t realSendWindow = 0;
  uint32_t initSendSeq;
  uint32_t unackSendSeq = 0;
  uint32_t nextSendSeq = 0;
  uint32_t nextSendPacketSeq = 0;
  std::list<UdtSocketSendItem> waitList;
  std::list<UdtSocketSendItem> sentList;
  UdtSocketRenoCC cc;
  // Loss events that cut the congestion window.
  uint64_t congestionCuts = 0;
  // Bytes sent and acknowledged neither cumulatively nor in the bitmap.
  uint64_t PathBytes() const { return m_pathBytes; }

 private:
  void TakeAck(uint32_t ack, uint32_t window, bool measureRtt, uint32_t ackedSeq,
               bool countDuplicate);
  uint32_t FreeWindow() const;
  void UpdateRealSendWindow();
  void SendNewItem(UdtSocketSendItem item);
  void SendWaitList();
  void SendSegment(UdtSocketSendItem segment);
  void RetransmissionScan();
  // A segment the acknowledgements show lost is sent again; `congestion`
  // says whether the loss tells of a full path (see the .cpp).
  void ResendLost(UdtSocketSendItem& item, bool congestion);
  // One cut of the congestion window per loss event: losses of segments
  // sent before the last cut belong to that same event.
  void CongestionEvent(uint32_t seq, bool timeout);

  // A segment leaves the path: acknowledged cumulatively or in the bitmap.
  void LeavePath(const UdtSocketSendItem& item);

  const UdtClock* m_clock;
  uint64_t m_pathBytes = 0;
  // The congestion window limits the flight from the first acknowledgement
  // on; before it the peer's opening window alone does.
  bool m_congestionLimited = false;
  bool m_inRecovery = false;
  uint32_t m_recoverySeq = 0;
  // When a segment was last acknowledged (cumulatively or in the bitmap).
  uint64_t m_lastAckTick = 0;
  UdtSocketSendBufferDelegate* m_delegate;
  uint64_t m_cancelGeneration = 0;
};

}  // namespace PTL
