#include "ptl/transport/udt/udt_socket_send_buffer.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace PTL {

namespace {
// Neighbouring segments lost together that tell of a full path.
constexpr uint64_t kBurstRun = 3;
}  // namespace

UdtSocketSendItem UdtSocketSendItem::CutFront(uint32_t n) {
  UdtSocketSendItem front;
  front.data = data;
  front.size = n;
  data += n;
  size -= n;
  return front;
}

UdtSocketSendItem UdtSocketSendItem::CutBack(uint32_t n) {
  UdtSocketSendItem back;
  back.origin = origin;
  back.data = data + n;
  back.size = size - n;
  origin = nullptr;
  size = n;
  return back;
}

UdtSocketSendBuffer::UdtSocketSendBuffer(const UdtClock* clock,
                                         UdtSocketSendBufferDelegate* delegate, uint32_t initSeq,
                                         uint32_t m)
    // A segment holds at least one byte, so that cutting always advances.
    : maxPacketSize(m == 0 ? 1 : m),
      initSendSeq(initSeq),
      cc(maxPacketSize),
      m_clock(clock),
      m_delegate(delegate) {}

void UdtSocketSendBuffer::OnRecvSyn(uint32_t peerWindow) {
  nextSendSeq = unackSendSeq = initSendSeq + 1;
  sendWindow = realSendWindow = peerWindow;
}

// Two limits: the peer's window over everything from the first
// unacknowledged byte (the receiver holds that much), and the congestion
// window over what is still on the path. Segments the bitmap acknowledged
// behind a hole count for the first and not the second, so the stream
// keeps its pace through the two round trips a loss holds the left edge,
// and the edge's release does not send a window's worth at once.
uint32_t UdtSocketSendBuffer::FreeWindow() const {
  const int64_t inFlight = static_cast<int64_t>(nextSendSeq - unackSendSeq);
  int64_t free = static_cast<int64_t>(m_congestionLimited ? sendWindow : realSendWindow) - inFlight;
  if (m_congestionLimited) {
    const int64_t whole = cc.cwnd / maxPacketSize * maxPacketSize;
    free = std::min(free, whole - static_cast<int64_t>(m_pathBytes));
  }
  return free < 0 ? 0 : static_cast<uint32_t>(free);
}

void UdtSocketSendBuffer::UpdateRealSendWindow() {
  uint32_t whole = cc.cwnd / maxPacketSize * maxPacketSize;
  realSendWindow = std::min(sendWindow, whole);
  m_congestionLimited = true;
}

void UdtSocketSendBuffer::LeavePath(const UdtSocketSendItem& item) {
  m_pathBytes -= std::min<uint64_t>(m_pathBytes, item.size);
}

int UdtSocketSendBuffer::PushData(const uint8_t* buffer, uint32_t length) {
  UdtSocketSendItem item;
  item.origin = item.data = buffer;
  item.size = length;
  if (!waitList.empty())
    waitList.push_back(item);
  else
    SendNewItem(item);
  return 0;
}

void UdtSocketSendBuffer::SendSegment(UdtSocketSendItem segment) {
  segment.seq = nextSendSeq;
  segment.packetSeq = nextSendPacketSeq;
  nextSendSeq += segment.size;
  nextSendPacketSeq += 1;
  m_pathBytes += segment.size;
  sentList.push_back(segment);
  m_delegate->SendData(&sentList.back());
}

void UdtSocketSendBuffer::SendNewItem(UdtSocketSendItem item) {
  for (;;) {
    uint32_t free = FreeWindow();
    if (item.size > maxPacketSize) {
      if (free < maxPacketSize) break;
      SendSegment(item.CutFront(maxPacketSize));
      continue;
    }
    if (item.size > free) break;
    SendSegment(item);
    return;
  }
  waitList.push_front(item);
}

void UdtSocketSendBuffer::SendWaitList() {
  while (!waitList.empty()) {
    UdtSocketSendItem& first = waitList.front();
    uint32_t free = FreeWindow();
    if (first.size > maxPacketSize) {
      if (free < maxPacketSize) return;
      SendSegment(first.CutFront(maxPacketSize));
      continue;
    }
    if (first.size > free) return;
    UdtSocketSendItem whole = first;
    waitList.pop_front();
    SendSegment(whole);
  }
}

bool UdtSocketSendBuffer::IsAckInSendWindow(uint32_t ack, uint32_t window) const {
  return SeqDiff(ack, unackSendSeq) >= 0 && SeqDiff(ack + window, unackSendSeq + sendWindow) >= 0 &&
         SeqDiff(ack, nextSendSeq) <= 0;
}

void UdtSocketSendBuffer::OnRecvAck(uint32_t ack, uint32_t window, bool measureRtt,
                                    uint32_t ackedSeq) {
  TakeAck(ack, window, measureRtt, ackedSeq, true);
}

void UdtSocketSendBuffer::OnRecvDataAck(uint32_t ack, uint32_t window) {
  TakeAck(ack, window, false, 0, false);
}

// Loss handling. A segment is sent again when the acknowledgements show it
// lost: three duplicate cumulative acks for the first one, or three later
// segments acknowledged in the bitmap while its own bit is clear. It is sent
// again once for that loss; if that copy is lost too, the timeout scan
// sends it. The window is cut once per loss event (every loss of a segment
// sent before the cut belongs to it) and only when the loss tells of a full
// path: a run of kBurstRun or more neighbouring segments lost, or a timeout
// with nothing acknowledged since the segment went out. One or two segments
// lost between delivered neighbours are the path's noise, not a queue that
// overflowed (a queue that overflows under a burst of the window drops a
// run of it): they are sent again and the window keeps its size, so a path
// with a little random loss is not driven down to the window's floor.
void UdtSocketSendBuffer::CongestionEvent(uint32_t seq, bool timeout) {
  if (m_inRecovery && SeqDiff(seq, m_recoverySeq) < 0) return;
  m_inRecovery = true;
  m_recoverySeq = nextSendSeq;
  cc.HandlePacketLost(timeout);
  ++congestionCuts;
  UpdateRealSendWindow();
}

void UdtSocketSendBuffer::ResendLost(UdtSocketSendItem& item, bool congestion) {
  item.lossResent = true;
  item.acked = 0;
  item.resend += 1;
  const uint32_t seq = item.seq;
  m_delegate->SendData(&item);
  if (congestion) CongestionEvent(seq, false);
}

void UdtSocketSendBuffer::TakeAck(uint32_t ack, uint32_t window, bool measureRtt, uint32_t ackedSeq,
                                  bool countDuplicate) {
  unackSendSeq = ack;
  sendWindow = window;
  if (m_inRecovery && SeqDiff(ack, m_recoverySeq) >= 0) m_inRecovery = false;
  UpdateRealSendWindow();
  while (!sentList.empty()) {
    UdtSocketSendItem& first = sentList.front();
    if (SeqDiff(first.seq + first.size, ack) <= 0) {
      if (measureRtt && first.seq == ackedSeq && first.resend == 0)
        cc.UpdateRTT(static_cast<uint32_t>(m_clock->GetTickCount() - first.lastSend));
      cc.HandlePacketAck();
      m_lastAckTick = m_clock->GetTickCount();
      UpdateRealSendWindow();
      UdtSocketSendItem done = first;
      if (!done.sacked) LeavePath(done);
      sentList.pop_front();
      // The delegate may push more data or cancel from inside the call.
      if (done.origin != nullptr) m_delegate->OnDataAcked(done.BufferLength(), done.origin);
      continue;
    }
    // Duplicate acks alone say nothing of the neighbours: a full path.
    if (countDuplicate && first.seq == ack && !first.lossResent && ++first.acked >= 3)
      ResendLost(first, true);
    break;
  }
  RetransmissionScan();
  SendWaitList();
}

void UdtSocketSendBuffer::RetransmissionScan() {
  uint32_t limit = cc.rto * cc.rtoMultiplier;
  uint64_t now = m_clock->GetTickCount();
  bool resent = false, delivered = false;
  uint32_t firstSeq = 0;
  for (auto it = sentList.begin(); it != sentList.end(); ++it) {
    if (it->sacked) continue;
    if (now > it->lastSend + limit) {
      // Something was acknowledged since this segment went out, or it was
      // found lost while its neighbours arrived (a window held at that
      // hole sends nothing new to be acknowledged): no sign of a full
      // path, only this copy was lost.
      if (m_lastAckTick > it->lastSend || it->lossResent) delivered = true;
      if (!resent) firstSeq = it->seq;
      it->resend += 1;
      resent = true;
      m_delegate->SendData(&*it);
    } else if (it->resend == 0) {
      break;
    }
  }
  if (resent && !delivered) {
    // A timeout with nothing delivered is a cut of its own, whatever the
    // event before it.
    m_inRecovery = false;
    CongestionEvent(firstSeq, true);
  }
}

void UdtSocketSendBuffer::OnRecvSAck(uint32_t ack, uint32_t ackedSeq, uint32_t window,
                                     uint32_t base, const Bitmap& bitmap) {
  const uint64_t count = bitmap.GetBitsCount();
  // Set bits not yet passed: a clear bit with three or more behind it is a
  // lost segment.
  uint64_t setAhead = 0;
  for (uint64_t i = 0; i < count; ++i) setAhead += bitmap[i] ? 1 : 0;
  uint64_t walked = 0;  // bits before the current item's already counted off
  const UdtSocketSendItem* previous = nullptr;
  // Copies sent for a loss and still missing, and when the latest segment
  // this bitmap shows delivered went out (see below).
  std::vector<UdtSocketSendItem*> missingCopies;
  uint64_t latestDeliveredSend = 0;
  for (auto it = sentList.begin(); it != sentList.end();) {
    if (it->packetSeq < base || static_cast<uint64_t>(it->packetSeq) >= base + count) break;
    const uint64_t bit = it->packetSeq - base;
    for (; walked < bit; ++walked) setAhead -= bitmap[walked] ? 1 : 0;
    if (!bitmap[bit]) {
      if (!it->lossResent && !it->sacked && setAhead >= 3) {
        // The run of missing segments this one lies in; bit 0 follows the
        // cumulatively acknowledged bytes.
        uint64_t run = 1;
        for (uint64_t k = bit; k > 0 && !bitmap[k - 1]; --k) ++run;
        for (uint64_t k = bit + 1; k < count && !bitmap[k]; ++k) ++run;
        ResendLost(*it, run >= kBurstRun);
      } else if (it->lossResent && !it->sacked) {
        missingCopies.push_back(&*it);
      }
      previous = &*it;
      ++it;
      continue;
    }
    latestDeliveredSend = std::max(latestDeliveredSend, it->lastSend);
    if (it->sacked) {
      // Kept from an earlier bitmap and credited then.
      previous = nullptr;
      ++it;
      continue;
    }
    if (it->seq == ackedSeq && it->resend == 0)
      cc.UpdateRTT(static_cast<uint32_t>(m_clock->GetTickCount() - it->lastSend));
    cc.HandlePacketAck();
    m_lastAckTick = m_clock->GetTickCount();
    UpdateRealSendWindow();
    bool holdsOrigin = it->origin != nullptr;
    bool earlierSegmentWaits = holdsOrigin && it->origin != it->data && previous != nullptr &&
                               previous->data >= it->origin && previous->data < it->data;
    if (holdsOrigin) previous = nullptr;
    LeavePath(*it);
    if (earlierSegmentWaits) {
      it->sacked = true;
      ++it;
      continue;
    }
    UdtSocketSendItem done = *it;
    it = sentList.erase(it);
    if (done.origin != nullptr) {
      // The delegate may queue more data (appended, the walk's place stays
      // valid) or cancel everything from inside the call.
      uint64_t generation = m_cancelGeneration;
      m_delegate->OnDataAcked(done.BufferLength(), done.origin);
      if (generation != m_cancelGeneration) return;
    }
  }
  // A copy sent for a loss is lost too when a segment that went out after
  // it has arrived: it is sent once more now rather than after the
  // retransmission timeout, which holds the whole window at its hole for
  // several round trips. A lost copy tells nothing more of the path than the
  // first loss did: no cut.
  for (UdtSocketSendItem* copy : missingCopies) {
    if (latestDeliveredSend <= copy->lastSend) continue;
    copy->resend += 1;
    m_delegate->SendData(copy);
  }
  // With a bitmap the walk above has judged every segment it covers, the
  // first one included; repeated ack numbers add nothing to that.
  TakeAck(ack, window, true, ackedSeq, count == 0);
}

void UdtSocketSendBuffer::OnCCATimeout() {
  RetransmissionScan();
  SendWaitList();
}

void UdtSocketSendBuffer::Cancel() {
  ++m_cancelGeneration;
  m_pathBytes = 0;
  std::list<UdtSocketSendItem> sent, waiting;
  sent.swap(sentList);
  waiting.swap(waitList);
  for (const auto* list : {&sent, &waiting})
    for (const UdtSocketSendItem& item : *list)
      if (item.origin != nullptr) m_delegate->OnDataCancel(item.BufferLength(), item.origin);
}

std::string UdtSocketSendBuffer::ToString() const {
  std::string s;
  s += "\n sendWindow:" + std::to_string(sendWindow);
  s += "\n realSendWindow:" + std::to_string(realSendWindow);
  s += "\n initSendSeq:" + std::to_string(initSendSeq);
  s += "\n unackSendSeq:" + std::to_string(unackSendSeq);
  s += "\n nextSendSeq:" + std::to_string(nextSendSeq);
  s += "\n nextSendPacketSeq:" + std::to_string(nextSendPacketSeq);
  s += "\n sentList:" + std::to_string(sentList.size());
  char ptr[32];
  for (const UdtSocketSendItem& i : sentList) {
    snprintf(ptr, sizeof ptr, "%p", static_cast<const void*>(i.origin));
    s += "\n " + std::to_string(i.packetSeq) + " [" + std::to_string(i.seq) + ", " +
         std::to_string(static_cast<uint32_t>(i.seq + i.size)) + ")" +
         ", size:" + std::to_string(i.size) + ", resend:" + std::to_string(i.resend) +
         ", acked:" + std::to_string(i.acked) + ", lastSend:" + std::to_string(i.lastSend) +
         ", origin:" + ptr;
  }
  s += "\n waitList:" + std::to_string(waitList.size()) + "\n";
  for (const UdtSocketSendItem& i : waitList) {
    snprintf(ptr, sizeof ptr, "%p", static_cast<const void*>(i.origin));
    s += std::string("(") + ptr + ", " + std::to_string(i.size) + "), ";
  }
  return s;
}

}  // namespace PTL
