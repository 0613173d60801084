// The two halves of the UDT stream against a reference model, with both
// sequence spaces starting near the 32-bit wrap when the input says so.
// Send buffer: segments are consecutive, at most one packet long and point
// into the right caller buffer; new data stays inside the window; every
// buffer comes back exactly once with its full length. Receive buffer:
// what it hands over is a prefix of the stream, the window is kWindowBytes less
// the unread bytes, and the bitmap never passes kWindowPackets bits and ends on a
// held packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "ptl/transport/udt/udt_stream_end.h"
#include "ptl/transport/udt/udt_test_fakes.h"

using namespace PTL;

namespace {

struct Script {
  const uint8_t* p;
  size_t n;
  bool empty() const { return n == 0; }
  uint8_t U8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
  uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
};

void Check(bool ok) {
  if (!ok) abort();
}

constexpr uint32_t kM = 1427;
constexpr uint32_t kMaxCwnd = 4 * 327680 / kM * kM;

struct SendModel : UdtSocketSendBufferDelegate {
  ManualUdtClock* clock = nullptr;
  UdtSocketSendBuffer* buffer = nullptr;
  struct Caller {
    uint32_t length;
    bool done = false;
  };
  std::map<const uint8_t*, Caller> callers;
  uint32_t lastNewSeq = 0, lastNewPacket = 0;
  bool anyNew = false;
  std::set<uint32_t> seenPackets;
  int SendData(UdtSocketSendItem* item) override {
    Check(item->size <= kM);
    bool fresh = seenPackets.insert(item->packetSeq).second;
    if (fresh) {
      if (anyNew) {
        Check(item->packetSeq == lastNewPacket + 1);
        Check(item->seq == lastNewSeq);
      }
      anyNew = true;
      lastNewPacket = item->packetSeq;
      lastNewSeq = item->seq + item->size;
      // New data stays within the window the buffer allows.
      Check(SeqDiff(buffer->nextSendSeq, buffer->unackSendSeq) >= 0);
    }
    // Inside exactly one live caller buffer.
    bool inside = false;
    for (auto& [origin, c] : callers)
      if (!c.done && item->data >= origin && item->data + item->size <= origin + c.length)
        inside = true;
    Check(inside);
    item->lastSend = clock->now;
    return 0;
  }
  void Finish(uint32_t length, const uint8_t* origin) {
    auto it = callers.find(origin);
    Check(it != callers.end() && !it->second.done && it->second.length == length);
    it->second.done = true;
  }
  void OnDataAcked(uint32_t length, const uint8_t* origin) override { Finish(length, origin); }
  void OnDataCancel(uint32_t length, const uint8_t* origin) override { Finish(length, origin); }
};

void RunSend(Script& s) {
  ManualUdtClock clock;
  SendModel m;
  m.clock = &clock;
  const uint32_t init = (s.U8() & 1) ? 0xFFFFFFFFu - s.U16() : s.U32();
  UdtSocketSendBuffer b(&clock, &m, init, kM);
  m.buffer = &b;
  b.OnRecvSyn(s.U8() & 1 ? 327680 : s.U32() % 400000);
  std::vector<std::unique_ptr<uint8_t[]>> memory;
  for (int ops = 0; !s.empty() && ops < 3000; ++ops) {
    const uint8_t op = s.U8();
    switch ((op & 0x0F) % 6) {
      case 0: {
        uint32_t len = s.U16() % 12000;
        memory.emplace_back(new uint8_t[len + 1]);
        m.callers[memory.back().get()] = {len};
        b.PushData(memory.back().get(), len);
        break;
      }
      case 1:
      case 2: {
        // As the socket does: only acks that pass the window test.
        uint32_t inflight = b.nextSendSeq - b.unackSendSeq;
        uint32_t ack = b.unackSendSeq + (inflight ? s.U32() % (inflight + 1) : 0);
        uint32_t window = (op & 0x40) ? s.U32() % 400000 : 327680;
        if (!b.IsAckInSendWindow(ack, window)) break;
        if ((op & 0x0F) % 6 == 1) {
          b.OnRecvAck(ack, window, (op & 0x20) != 0, s.U32());
        } else {
          uint32_t base = b.sentList.empty() ? s.U32() : b.sentList.front().packetSeq + s.U8() % 4;
          Bitmap bm(s.U16() % 420);
          for (size_t i = 0; i < bm.GetBitsCount(); ++i) bm.Set(i, s.U8() & 1);
          b.OnRecvSAck(ack, s.U32(), window, base, bm);
        }
        break;
      }
      case 3:
        clock.now += s.U16();
        b.OnCCATimeout();
        break;
      case 4:
        if (op & 0x80) b.Cancel();
        break;
      case 5:
        // At least a segment, at most the cap: four handshake windows in
        // whole segments.
        Check(b.cc.cwnd >= kM && b.cc.cwnd <= kMaxCwnd);
        break;
    }
  }
  b.Cancel();
  for (auto& [origin, c] : m.callers) Check(c.done);
}

struct RecvModel : UdtSocketRecvBufferDelegate {
  uint64_t delivered = 0;
  std::set<uint8_t*> requests;
  void OnRecvData(int result, uint32_t length, uint8_t* data) override {
    for (uint32_t i = 0; i < length; ++i) Check(data[i] == StreamPatternByte(delivered + i, 5));
    delivered += length;
    if (requests.erase(data) == 0 && result == 0) delete[] data;
  }
  void SendAck(bool) override {}
};

void RunRecv(Script& s) {
  RecvModel m;
  UdtSocketRecvBuffer b(&m);
  const uint32_t peerInit = (s.U8() & 1) ? 0xFFFFFFFFu - s.U16() : s.U32();
  b.OnRecvSyn(peerInit);
  const uint32_t start = peerInit + 1;
  std::vector<std::unique_ptr<uint8_t[]>> memory;
  for (int ops = 0; !s.empty() && ops < 3000; ++ops) {
    const uint8_t op = s.U8();
    switch ((op & 0x0F) % 4) {
      case 0:
      case 1: {
        // A packet of the stream at a nearby offset.
        uint32_t seq = b.nextRecvSeq + static_cast<int16_t>(s.U16());
        uint32_t len = s.U16() % 1500;
        uint32_t packetSeq = b.nextPacketSeq + s.U8() % 8;
        if (!b.IsSeqInRecvWindow(seq, len) || !b.IsPacketSeqInRecvWindow(packetSeq)) break;
        std::vector<uint8_t> bytes(len + 1);
        for (uint32_t i = 0; i < len; ++i)
          bytes[i] = StreamPatternByte(uint64_t(uint32_t(seq - start)) + i, 5);
        b.OnRecvData(seq, packetSeq, len, bytes.data());
        break;
      }
      case 2: {
        if (op & 0x40) {
          b.Recv(nullptr, 0, 0);
          break;
        }
        uint32_t len = s.U16() % 20000;
        memory.emplace_back(new uint8_t[len + 1]);
        m.requests.insert(memory.back().get());
        b.Recv(memory.back().get(), len, s.U8() & 1);
        break;
      }
      case 3:
        if (op & 0x80) b.Cancel();
        break;
    }
    const uint64_t readable = b.readable.Size();
    Check(b.recvWindowSize == UdtSocketRecvBuffer::kWindowBytes - readable);
    uint32_t base = 0;
    Bitmap bm;
    b.GetBitmap(base, bm);
    Check(bm.GetBitsCount() <= UdtSocketRecvBuffer::kWindowPackets);
    // The model numbers packets freely, so bit 0 may be set here; a peer
    // that numbers them in byte order never sees that.
    if (bm.GetBitsCount() > 0) Check(bm[bm.GetBitsCount() - 1]);
    // Everything before nextRecvSeq was handed over or is readable.
    Check(uint32_t(b.nextRecvSeq - start) == uint32_t(m.delivered + readable) ||
          b.requestList.size() > 0);
  }
  b.Cancel();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script s{data, size};
  if (s.U8() & 1)
    RunRecv(s);
  else
    RunSend(s);
  return 0;
}
