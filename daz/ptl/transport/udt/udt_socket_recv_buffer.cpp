#include "ptl/transport/udt/udt_socket_recv_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace PTL {

bool UdtSocketRecvBuffer::IsSeqInRecvWindow(uint32_t seq, uint32_t length) const {
  return SeqDiff(seq, nextRecvSeq) >= 0 && SeqDiff(seq + length, nextRecvSeq + recvWindowSize) <= 0;
}

bool UdtSocketRecvBuffer::IsPacketSeqInRecvWindow(uint32_t packetSeq) const {
  return packetSeq - nextPacketSeq <= kWindowPackets - 1;
}

void UdtSocketRecvBuffer::Deliver(PayloadSource& bytes, uint32_t count) {
  // Requests in call order; one that becomes full completes at once. The
  // callee may issue new reads (appended) or cancel the rest.
  while (count > 0 && !requestList.empty()) {
    Request& r = requestList.front();
    uint64_t room = r.length - r.received;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, room));
    bytes.CopyOut(r.pBuffer + r.received, n);
    r.received += n;
    count -= n;
    if (r.received == r.length) {
      Request done = r;
      requestList.pop_front();
      m_delegate->OnRecvData(0, static_cast<uint32_t>(done.length), done.pBuffer);
    }
  }
  if (count == 0) return;
  if (readStarted && !requestMode) {
    uint8_t* array = new uint8_t[count];
    bytes.CopyOut(array, count);
    m_delegate->OnRecvData(0, count, array);
    return;
  }
  readable.Append(bytes, count);
  recvWindowSize -= count;
}

void UdtSocketRecvBuffer::OnRecvData(uint32_t seq, uint32_t packetSeq, uint32_t len,
                                     PayloadSource data) {
  auto place = recvList.begin();
  for (; place != recvList.end(); ++place) {
    if (SeqDiff(seq, place->seq) < 0) {
      if (SeqDiff(seq + len, place->seq) <= 0) break;
      return;  // overlaps the held packet
    }
    if (seq == place->seq) return;                          // duplicate
    if (SeqDiff(seq, place->seq + place->len) < 0) return;  // starts inside it
  }
  if (seq != nextRecvSeq) {
    UdtSocketRecvItem item;
    item.seq = seq;
    item.packetSeq = packetSeq;
    item.len = len;
    item.data.reset(new uint8_t[len == 0 ? 1 : len]);
    data.CopyOut(item.data.get(), len);
    recvList.insert(place, std::move(item));
    m_delegate->SendAck(false);
    return;
  }
  // A packet that fills a hole is answered at once: the sender's window is
  // held at the hole, and with it full nothing else would come to carry the
  // delayed ack.
  const bool fillsHole = !recvList.empty();
  nextRecvSeq += len;
  nextPacketSeq += 1;
  Deliver(data, len);
  while (!recvList.empty() && recvList.front().seq == nextRecvSeq) {
    UdtSocketRecvItem held = std::move(recvList.front());
    recvList.pop_front();
    nextPacketSeq += 1;
    nextRecvSeq = held.seq + held.len;
    PayloadSource plain(held.Bytes());
    Deliver(plain, held.len);
  }
  if (FrontReadDone()) {
    if (!m_deferPartial) {
      CompleteFront();
    } else if (!m_flushPending) {
      m_flushPending = true;
      m_delegate->FlushLater();
    }
  }
  m_delegate->SendAck(!fillsHole);
}

bool UdtSocketRecvBuffer::FrontReadDone() const {
  if (requestList.empty()) return false;
  const Request& r = requestList.front();
  return r.received > 0 && (r.received == r.length || (r.flags & 1) == 0);
}

void UdtSocketRecvBuffer::CompleteFront() {
  Request done = requestList.front();
  requestList.pop_front();
  m_delegate->OnRecvData(0, static_cast<uint32_t>(done.received), done.pBuffer);
}

void UdtSocketRecvBuffer::Flush() {
  m_flushPending = false;
  if (FrontReadDone()) CompleteFront();
}

int UdtSocketRecvBuffer::Recv(uint8_t* buffer, uint32_t length, uint32_t flags) {
  readStarted = true;
  const uint32_t windowBefore = recvWindowSize;
  if (buffer != nullptr) {
    requestMode = true;
    const uint32_t copied = readable.Take(buffer, length);
    recvWindowSize += copied;
    if (copied > 0) {
      if ((flags & 1) == 0 || copied == length)
        m_delegate->OnRecvData(0, copied, buffer);
      else
        requestList.push_back({buffer, length, flags, copied});
    } else if (length == 0 && requestList.empty()) {
      m_delegate->OnRecvData(0, 0, buffer);
    } else {
      requestList.push_back({buffer, length, flags, 0});
    }
  } else {
    requestMode = false;
    // Everything waiting in one array: the callee may read again from
    // inside the callback, and then finds nothing left over.
    if (!readable.Empty()) {
      const uint32_t n = readable.Size();
      uint8_t* array = new uint8_t[n];
      readable.Take(array, n);
      recvWindowSize += n;
      m_delegate->OnRecvData(0, n, array);
    }
  }
  // A window reopened from below half may have stopped the sender, which
  // then has nothing in flight to draw an ack: tell it at once.
  if (recvWindowSize != windowBefore) m_delegate->SendAck(windowBefore >= kWindowBytes / 2);
  return 0;
}

void UdtSocketRecvBuffer::GetBitmap(uint32_t& base, Bitmap& bitmap, uint32_t maxBits) const {
  base = nextPacketSeq;
  if (recvList.empty() || recvList.back().packetSeq < base) {
    bitmap.Resize(0);
    return;
  }
  uint32_t last = recvList.back().packetSeq;
  // Held packets all lie in the packet window; a bitmap never grows past it.
  uint64_t bits =
      std::min<uint64_t>(static_cast<uint64_t>(last) - base + 1, std::min(maxBits, kWindowPackets));
  bitmap.Resize(bits);
  for (const UdtSocketRecvItem& item : recvList)
    if (item.packetSeq >= base && item.packetSeq - base < bits)
      bitmap.Set(item.packetSeq - base, true);
}

void UdtSocketRecvBuffer::Cancel() {
  std::list<Request> requests;
  requests.swap(requestList);
  for (const Request& r : requests)
    m_delegate->OnRecvData(7, static_cast<uint32_t>(r.received), r.pBuffer);
}

std::string UdtSocketRecvBuffer::ToString() const {
  std::string s;
  s += "\n recvWindowSize:" + std::to_string(recvWindowSize);
  s += "\n lastRecvSeq:" + std::to_string(lastRecvSeq);
  s += "\n nextRecvSeq:" + std::to_string(nextRecvSeq);
  s += "\n nextPacketSeq:" + std::to_string(nextPacketSeq);
  auto items = [&s](const char* name, const std::list<UdtSocketRecvItem>& list) {
    s += std::string("\n ") + name + ":" + std::to_string(list.size());
    for (const UdtSocketRecvItem& i : list)
      s += "\n " + std::to_string(i.packetSeq) + " [" + std::to_string(i.seq) + ", " +
           std::to_string(static_cast<uint32_t>(i.seq + i.len)) + ")";
  };
  s += "\n readable:" + std::to_string(readable.Size());
  items("recvList", recvList);
  s += "\n requestList:" + std::to_string(requestList.size());
  char ptr[32];
  for (const Request& r : requestList) {
    snprintf(ptr, sizeof ptr, "%p", static_cast<void*>(r.pBuffer));
    s += std::string("\n pBuffer:") + ptr + ", length:" + std::to_string(r.length) +
         ", flags:" + std::to_string(r.flags) + ", received:" + std::to_string(r.received);
  }
  return s;
}

}  // namespace PTL
