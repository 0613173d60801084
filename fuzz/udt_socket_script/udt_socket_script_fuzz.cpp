// A UDT socket on a fake transport and clock, driven by a script: packets
// from the peer (P2PSyn, AdvancedData, AdvancedAck, KeepAlive, P2PReset,
// UdpData, with fuzzed sequence, window and bitmap fields, now and then from
// a stranger's address) mixed with Send, Recv, Close, ticks and loop turns.
// Invariants: one completion per accepted Send; the delivered bytes are a
// prefix of what the peer model sent; no callback after the closed one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/udt/udt_socket.h"
#include "ptl/transport/udt/udt_stream_end.h"
#include "ptl/transport/udt/udt_test_fakes.h"
#include "ptl/transport/udt/udt_test_wire.h"
#include "ptl/transport/udt/uudt_socket.h"

using namespace PTL;

namespace {

// Every read has a defined result: once the bytes run out, U8 gives 0. An operation cut short by
// the end of the input still completes, with zeros in its remaining fields.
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

const NetAddr kSelf(AF_INET, "192.0.2.10", 4000);
const NetAddr kPeer(AF_INET, "192.0.2.20", 4001);
const NetAddr kStranger(AF_INET, "192.0.2.30", 4001);
constexpr uint32_t kSeed = 77;

void Check(bool ok) {
  if (!ok) abort();
}

struct Harness : UdtSocketEvent {
  UdtSocket* socket = nullptr;
  bool closed = false;
  bool peerBaseKnown = false;
  uint32_t peerBase = 0;
  uint64_t delivered = 0;
  // Keyed by buffer address. Each scripted Send allocates a new buffer that stays in memory to the
  // end, so an address is not reused, and a second completion for the same Send finds no entry and
  // aborts.
  std::multiset<const uint8_t*> outstandingSends;
  // Buffers the script handed to Recv. They tell the receive callback which data pointers it does
  // not own.
  std::set<const uint8_t*> requestBuffers;

  // Each callback calls this first. The closed callback sets the flag only afterwards, so a second
  // closed callback aborts as well.
  void Touch() { Check(!closed); }
  // The peer's stream starts where the socket took its syn. A socket that
  // answered the syn (syn-received) already knows it, and the peer's data
  // may complete that handshake: the payload of that first packet is made
  // before the connect callback runs, so the base is taken on entering
  // syn-received as well as on connecting.
  void LearnPeerBase() {
    const UdtSocketRecvBuffer* rb = socket->RecvBuffer();
    const uint32_t state = socket->State();
    // The base is taken once, because nextRecvSeq moves on as data arrives; a later reading would
    // shift every expected byte.
    if (peerBaseKnown || rb == nullptr || (state != kUdtSynReceived && state != kUdtEstablished))
      return;
    peerBase = rb->nextRecvSeq;
    peerBaseKnown = true;
  }
  void OnUdtSocketConnectCallback(UdtSocket*) override {
    Touch();
    LearnPeerBase();
  }
  void OnUdtSocketSendCallback(UdtSocket*, int, uint32_t, const uint8_t* buffer) override {
    Touch();
    auto it = outstandingSends.find(buffer);
    Check(it != outstandingSends.end());
    outstandingSends.erase(it);
  }
  void OnUdtSocketRecvCallback(UdtSocket*, int result, uint32_t length, uint8_t* data) override {
    Touch();
    bool request = data != nullptr && requestBuffers.count(data) != 0;
    // The bytes are checked as one continuous stream, with delivered as the index of the next
    // byte. After callbacks of 100 and 50 bytes, indices 0 to 99 and 100 to 149 have been
    // compared.
    if (socket->GetConnectionType() == 2 && data != nullptr) {
      for (uint32_t i = 0; i < length; ++i)
        Check(data[i] == StreamPatternByte(delivered + i, kSeed));
      delivered += length;
    }
    // The request flag was computed before this erase, so it still holds below. A request buffer
    // belongs to the memory vector, and deleting it here would free it twice.
    if (request) requestBuffers.erase(data);
    if (!request && result == 0) delete[] data;
  }
  void OnUdtSocketBreakCallback(UdtSocket*, int) override { Touch(); }
  void OnUdtSocketClosedCallback(UdtSocket*) override {
    Touch();
    closed = true;
  }
};

// A template because the command types are used here only through these field names. The same 0, 9
// and 0xBEEF go to the socket's constructor.
template <class C>
void Ports(C& c) {
  c.sourcePort = 0;
  c.targetPort = 9;
  c.peerIDHashCode = 0xBEEF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script s{data, size};
  EventLoop loop;
  if (loop.Init() != 0) return 0;
  ManualUdtClock clock;
  TestWire wire;
  FakeUdtLink self(&wire, kSelf);
  wire.Attach(&self);
  Harness h;
  // Bit 1 picks the socket class, bit 0 whether it opens from a received syn: 3 is a UUdtSocket
  // with a syn, 0 a UdtSocket without one.
  const uint8_t mode = s.U8();
  const bool unreliable = (mode & 2) != 0;
  std::unique_ptr<UdtSocket> socket;
  if (unreliable)
    socket = std::make_unique<UUdtSocket>(&loop, &self, 0, 9, 0xAAAA, 0, 0xBEEF, kPeer, &h);
  else
    socket = std::make_unique<UdtSocket>(&loop, &self, 0, 9, 0xAAAA, 0, 0xBEEF, kPeer, &h);
  // Must be set before Open: the connect callback reads the receive buffer and state through this
  // pointer.
  h.socket = socket.get();
  socket->SetClockForTest(&clock);
  if (mode & 1) {
    PtlCmdP2PSyn syn;
    Ports(syn);
    syn.flags = unreliable ? 4 : 0;
    syn.seqNumber = s.U32();
    syn.initWindowSize = s.U32();
    socket->Open(1427, s.U32(), &syn, &kPeer, 0);
  } else {
    socket->Open(1427, s.U32(), nullptr, nullptr, 0);
  }
  std::vector<std::unique_ptr<uint8_t[]>> memory;  // lives until the socket is gone
  // A payload byte depends only on its distance from the peer's base, so packets that repeat a
  // range carry the same bytes. The subtraction wraps at 32 bits: base 0xFFFFFFFE and sequence 5
  // start at index 7.
  auto peerBytes = [&](uint32_t seq, uint32_t len) {
    memory.emplace_back(new uint8_t[len == 0 ? 1 : len]);
    for (uint32_t i = 0; i < len; ++i)
      memory.back()[i] = StreamPatternByte(uint32_t(seq - h.peerBase) + uint64_t(i), kSeed);
    return memory.back().get();
  };
  int ops = 0;
  // The operation cap bounds the time one input can take, and a closed socket ends the script
  // early.
  while (!s.empty() && ops++ < 4000 && !h.closed) {
    const uint8_t op = s.U8();
    // Bit 7 picks the sender, the low four bits the operation, and bits 4 to 6 options within some
    // operations. Values 12 to 15 wrap to 0 to 3: 0x8D is an AdvancedData packet from the
    // stranger.
    const NetAddr* from = (op & 0x80) ? &kStranger : &kPeer;
    // Both buffers may be null, in which case the packet fields below come straight from the
    // script. They are fetched anew each turn because an operation can change the socket's state.
    const UdtSocketRecvBuffer* rb = socket->RecvBuffer();
    const UdtSocketSendBuffer* sb = socket->SendBuffer();
    h.LearnPeerBase();
    switch ((op & 0x0F) % 12) {
      case 0: {
        PtlCmdP2PSyn c;
        Ports(c);
        c.flags = s.U8() % 6;
        c.seqNumber = s.U32();
        c.ackNumber = s.U32();
        c.initWindowSize = (op & 0x40) ? 327680 : s.U32();
        socket->OnReceivePtlCmdP2PSyn(&c, from, 0);
        break;
      }
      case 1: {
        PtlCmdAdvancedData c;
        Ports(c);
        // The signed offset places the packet up to 32768 before or 32767 past the expected
        // sequence: 0xFFF6 means 10 bytes early. Bit 6 drops the offset, giving in-order data, but
        // its script bytes are consumed either way.
        int16_t delta = static_cast<int16_t>(s.U16());
        c.seqNumber = rb ? rb->nextRecvSeq + ((op & 0x40) ? 0 : delta) : s.U32();
        c.m_dataSize = s.U16() % 1500;
        c.m_packetSeq = rb ? rb->nextPacketSeq + s.U8() % 8 : s.U32();
        c.ackNumber = sb ? sb->unackSendSeq + s.U16() % 3000 : s.U32();
        c.windowSize = (op & 0x20) ? s.U32() : 327680;
        c.data = peerBytes(c.seqNumber, c.m_dataSize);
        socket->OnReceivePtlCmdAdvancedData(&c, from);
        break;
      }
      case 2: {
        PtlCmdAdvancedAck c;
        Ports(c);
        // A cooperative ack takes its numbers from the socket's live state, so it reaches deeper
        // than random values, which would mostly miss the window.
        const bool cooperative = (op & 0x40) != 0;
        c.seqNumber = cooperative && rb ? rb->nextRecvSeq : s.U32();
        c.ackNumber = cooperative && sb ? sb->unackSendSeq + s.U16() % 4000 : s.U32();
        if (cooperative && sb && socket->State() == kUdtSynReceived)
          c.ackNumber = sb->initSendSeq + 1;
        c.ackedSeq = s.U32();
        c.windowSize = (op & 0x20) ? s.U32() % 400000 : 327680;
        c.bitmapBase = cooperative && sb && !sb->sentList.empty()
                           ? sb->sentList.front().packetSeq + s.U8() % 4
                           : s.U32();
        uint16_t bits = s.U16() % 450;
        c.bitmap.Resize(bits);
        // One script byte fills eight bits, lowest first. With 10 bits, the second byte supplies
        // bits 8 and 9 and its upper six are ignored.
        for (uint16_t i = 0; i < bits; i += 8) {
          uint8_t b = s.U8();
          for (int k = 0; k < 8 && i + k < bits; ++k) c.bitmap.Set(i + k, (b >> k) & 1);
        }
        c.bitmapAsBytes = (op & 0x10) != 0;
        socket->OnReceivePtlCmdAdvancedAck(&c, from);
        break;
      }
      case 3: {
        PtlCmdKeepAlive c;
        Ports(c);
        socket->OnReceivePtlCmdKeepAlive(&c, from);
        break;
      }
      case 4: {
        PtlCmdP2PReset c;
        Ports(c);
        socket->OnReceivePtlCmdP2PReset(&c, from);
        break;
      }
      case 5: {
        PtlCmdUdpData c;
        Ports(c);
        c.m_dataSize = s.U8();
        memory.emplace_back(new uint8_t[c.m_dataSize + 1]());
        c.data = memory.back().get();
        socket->OnReceivePtlCmdUdpData(&c, from);
        break;
      }
      case 6: {
        uint32_t len = s.U16() % 9000;
        memory.emplace_back(new uint8_t[len + 1]);
        const uint8_t* buf = memory.back().get();
        // Recorded before the call, since the completion may arrive inside Send and must find its
        // entry.
        h.outstandingSends.insert(buf);
        if (socket->Send(buf, len) != 0) {
          // Refused: no callback may come for it. The unreliable socket's
          // callback came inside Send already.
          auto it = h.outstandingSends.find(buf);
          if (it != h.outstandingSends.end()) h.outstandingSends.erase(it);
        }
        break;
      }
      case 7: {
        // This form supplies no buffer, so data handed back for it is not in requestBuffers and
        // the callback deletes it.
        if (op & 0x40) {
          socket->Recv(nullptr, 0, 0);
          break;
        }
        uint32_t len = s.U16() % 20000;
        memory.emplace_back(new uint8_t[len + 1]);
        uint8_t* buf = memory.back().get();
        h.requestBuffers.insert(buf);
        if (socket->Recv(buf, len, s.U8() & 1) != 0) h.requestBuffers.erase(buf);
        break;
      }
      case 8:
        // Until the closed callback comes, later operations still run against the closing socket.
        socket->Close();
        break;
      case 9:
        clock.now += s.U16();
        // The timeout handler is called directly, so the script decides when it fires; the state
        // test keeps it to an established, reliable socket.
        if (socket->State() == kUdtEstablished && !unreliable) socket->OnTransferTimeout();
        break;
      case 10:
        if (socket->State() == kUdtSynSent || socket->State() == kUdtSynReceived)
          socket->OnSendP2PSynTimeout();
        break;
      case 11:
        // Runs the queued callbacks, then discards what the socket sent: the script itself plays
        // the peer, so nobody reads the wire.
        loop.CallQueue().OnCallback();
        wire.queue.clear();
        break;
    }
  }
  socket->Close();
  loop.CallQueue().OnCallback();
  // Every accepted Send came back once: acknowledged or cancelled.
  Check(h.outstandingSends.empty());
  // The memory vector is declared after the socket and would be destroyed first. The explicit
  // reset ends the socket while its buffers still exist.
  socket.reset();
  for (int i = 0; i < 3; ++i) loop.RunOnce(UV_RUN_NOWAIT);
  return 0;
}
