// The receive buffer against a recording delegate: reassembly and the
// bitmap, immediate and delayed acks, overlapping packets, read requests
// with and without the fill flag, push delivery and the window.
#include "ptl/transport/udt/udt_socket_recv_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ptl/transport/udt/udt_test_fakes.h"

namespace PTL {
namespace {

constexpr uint32_t kP = 1000;  // packet size in these tests

struct RecvFixture : ::testing::Test {
  RecordingRecvDelegate d;
  UdtSocketRecvBuffer b{&d};
  std::string stream;
  void SetUp() override {
    for (uint32_t i = 0; i < UdtSocketRecvBuffer::kWindowBytes + 10000; ++i)
      stream.push_back(static_cast<char>('a' + i % 23));
    b.OnRecvSyn(0xFFFFFFFFu - 2500);  // the stream crosses the 32-bit wrap
  }
  uint32_t Seq(uint32_t packet) const { return b.nextRecvSeq - b.nextPacketSeq * kP + packet * kP; }
  // Packet `n` of the stream, relative to the state after OnRecvSyn.
  void Packet(uint32_t n, uint32_t base) {
    b.OnRecvData(base + n * kP, n, kP, reinterpret_cast<const uint8_t*>(stream.data()) + n * kP);
  }
  uint32_t start = 0;
};

TEST_F(RecvFixture, HolesShowInTheBitmapAndFillInOneCall) {
  const uint32_t s0 = b.nextRecvSeq;
  b.nextPacketSeq = 5;  // packets 0-4 were read before
  auto packet = [&](uint32_t p) {
    b.OnRecvData(s0 + (p - 5) * kP, p, kP,
                 reinterpret_cast<const uint8_t*>(stream.data()) + (p - 5) * kP);
  };
  std::vector<uint8_t> out(4 * kP);
  d.requestBuffer = out.data();
  b.Recv(out.data(), 4 * kP, 1);
  d.acks.clear();
  packet(5);
  packet(7);
  packet(8);
  uint32_t base = 0;
  Bitmap bm;
  b.GetBitmap(base, bm);
  EXPECT_EQ(base, 6u);
  ASSERT_EQ(bm.GetBitsCount(), 3u);
  EXPECT_FALSE(bm[0]);
  EXPECT_TRUE(bm[1]);
  EXPECT_TRUE(bm[2]);
  EXPECT_EQ(d.acks, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(d.done.empty());
  packet(6);
  ASSERT_EQ(d.done.size(), 1u);
  EXPECT_EQ(d.done[0].length, 4 * kP);
  EXPECT_EQ(d.done[0].bytes, stream.substr(0, 4 * kP));
  // The packet that filled the hole is acknowledged at once: the sender may
  // have nothing more in flight to carry a delayed ack.
  EXPECT_EQ(d.acks.back(), false);
  b.GetBitmap(base, bm);
  EXPECT_EQ(base, 9u);
  EXPECT_EQ(bm.GetBitsCount(), 0u);
  EXPECT_EQ(b.nextRecvSeq, s0 + 4 * kP);
  // In-order data with no hole behind it waits for the delayed ack.
  packet(9);
  EXPECT_EQ(d.acks.back(), true);
}

TEST_F(RecvFixture, OverlapsAndDuplicatesAreDroppedWithoutAnAck) {
  const uint32_t s0 = b.nextRecvSeq;
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  b.OnRecvData(s0 + 2000, 2, 1000, bytes + 2000);  // held
  d.acks.clear();
  struct Row {
    const char* name;
    uint32_t offset, len;
  };
  for (const Row& r : {Row{"equal start", 2000, 1000}, Row{"overlaps the front", 1500, 1000},
                       Row{"starts inside", 2500, 1000}, Row{"covers it", 1500, 2000}}) {
    SCOPED_TRACE(r.name);
    b.OnRecvData(s0 + r.offset, 9, r.len, bytes + r.offset);
    EXPECT_TRUE(d.acks.empty());
    EXPECT_EQ(b.recvList.size(), 1u);
  }
}

TEST_F(RecvFixture, FillFlagWaitsForAFullBuffer) {
  const uint32_t s0 = b.nextRecvSeq;
  std::vector<uint8_t> out(10000);
  d.requestBuffer = out.data();
  b.Recv(out.data(), 10000, 1);
  for (uint32_t i = 0; i < 9; ++i) Packet(i, s0);
  EXPECT_TRUE(d.done.empty());
  Packet(9, s0);
  ASSERT_EQ(d.done.size(), 1u);
  EXPECT_EQ(d.done[0].length, 10000u);
  EXPECT_EQ(d.done[0].bytes, stream.substr(0, 10000));

  // Without the flag the first bytes complete the read.
  b.Recv(out.data(), 10000, 0);
  Packet(10, s0);
  ASSERT_EQ(d.done.size(), 2u);
  EXPECT_EQ(d.done[1].length, kP);
  EXPECT_EQ(d.done[1].bytes, stream.substr(10 * kP, kP));
}

TEST_F(RecvFixture, ZeroLengthReadCompletesAtOnce) {
  uint8_t one = 0;
  d.requestBuffer = &one;
  b.Recv(&one, 0, 0);
  ASSERT_EQ(d.done.size(), 1u);
  EXPECT_EQ(d.done[0].length, 0u);
}

TEST_F(RecvFixture, PushModeHandsOverQueuedBytesAndRaisesTheWindow) {
  const uint32_t s0 = b.nextRecvSeq;
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  for (uint32_t i = 0; i < 5; ++i) b.OnRecvData(s0 + i * kP, i, kP, bytes + i * kP);
  EXPECT_EQ(b.recvWindowSize, UdtSocketRecvBuffer::kWindowBytes - 5000);
  d.acks.clear();
  b.Recv(nullptr, 0, 0);
  EXPECT_EQ(b.recvWindowSize, UdtSocketRecvBuffer::kWindowBytes);
  // What waited goes over in one array, not one per packet.
  EXPECT_EQ(d.done.size(), 1u);
  EXPECT_TRUE(b.readable.Empty());
  std::string got;
  for (const auto& x : d.done) {
    EXPECT_TRUE(x.pushed);
    got += x.bytes;
  }
  EXPECT_EQ(got, stream.substr(0, 5000));
  EXPECT_EQ(d.acks, (std::vector<bool>{true}));
  // Later in-order bytes are pushed as they come, without shrinking it.
  b.OnRecvData(s0 + 5 * kP, 5, kP, bytes + 5 * kP);
  EXPECT_EQ(d.done.back().bytes, stream.substr(5000, kP));
  EXPECT_EQ(b.recvWindowSize, UdtSocketRecvBuffer::kWindowBytes);
}

TEST_F(RecvFixture, WindowClosesAfterAWindowOfUnreadBytes) {
  // Full segments: the byte window binds before the packet window does.
  constexpr uint32_t kM = 1427;
  const uint32_t s0 = b.nextRecvSeq;
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  uint32_t n = 0;
  while (b.IsSeqInRecvWindow(s0 + n * kM, kM) && b.IsPacketSeqInRecvWindow(n)) {
    b.OnRecvData(s0 + n * kM, n, kM, bytes + n * kM);
    ++n;
  }
  // 1837 whole segments fit in 2621440 bytes, then 41 bytes remain, then 0.
  EXPECT_EQ(n, 1837u);
  EXPECT_EQ(b.recvWindowSize, 41u);
  b.OnRecvData(s0 + n * kM, n, 41, bytes + n * kM);
  EXPECT_EQ(b.recvWindowSize, 0u);
  EXPECT_FALSE(b.IsSeqInRecvWindow(b.nextRecvSeq, 1));
  EXPECT_TRUE(b.IsSeqInRecvWindow(b.nextRecvSeq, 0));
}

// The window counts from the first missing byte: held packets beyond a hole
// do not shrink it, the whole window beyond the hole is taken, and nothing
// past it.
TEST_F(RecvFixture, AHoleHoldsTheLeftEdgeAndTheWholeWindowBeyondItIsTaken) {
  constexpr uint32_t kM = 1427;
  const uint32_t s0 = b.nextRecvSeq;
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  uint32_t n = 1;  // segment 0 is lost
  while (b.IsSeqInRecvWindow(s0 + n * kM, kM) && b.IsPacketSeqInRecvWindow(n)) {
    b.OnRecvData(s0 + n * kM, n, kM, bytes + n * kM);
    ++n;
  }
  EXPECT_EQ(n, 1837u);
  EXPECT_EQ(b.recvWindowSize, UdtSocketRecvBuffer::kWindowBytes);
  EXPECT_EQ(b.recvList.size(), 1836u);
  uint32_t base = 0;
  Bitmap bm;
  b.GetBitmap(base, bm);
  EXPECT_EQ(base, 0u);
  ASSERT_EQ(bm.GetBitsCount(), 1837u);
  EXPECT_FALSE(bm[0]);
  EXPECT_EQ(bm.CountOfSet(), 1836u);
  // In the one-byte-per-bit form the bitmap stops at 1024 bits, so the ack
  // still fits one datagram; what it leaves out is neither acknowledged nor
  // shown missing.
  b.GetBitmap(base, bm, UdtSocketRecvBuffer::kByteFormBits);
  EXPECT_EQ(base, 0u);
  ASSERT_EQ(bm.GetBitsCount(), 1024u);
  EXPECT_FALSE(bm[0]);
  EXPECT_EQ(bm.CountOfSet(), 1023u);
  std::vector<uint8_t> out(1837 * kM);
  d.requestBuffer = out.data();
  b.Recv(out.data(), static_cast<uint32_t>(out.size()), 1);
  b.OnRecvData(s0, 0, kM, bytes);
  ASSERT_EQ(d.done.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), out.size()),
            stream.substr(0, out.size()));
}

TEST_F(RecvFixture, AWindowReopenedFromBelowHalfIsAckedAtOnce) {
  // Unread bytes closing the window, then one read taking them: below half
  // the sender may be stopped with nothing in flight, so the ack is not
  // delayed; a read that leaves the window above half may wait.
  const uint32_t s0 = b.nextRecvSeq;
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  constexpr uint32_t kWindowP = UdtSocketRecvBuffer::kWindowBytes / kP;
  const struct {
    uint32_t queued;
    bool delayed;
  } cases[] = {{kWindowP * 9 / 10, false}, {kWindowP * 6 / 10, false}, {kWindowP * 3 / 10, true}};
  uint32_t n = 0;
  std::vector<uint8_t> out(UdtSocketRecvBuffer::kWindowBytes);
  d.requestBuffer = out.data();
  for (const auto& c : cases) {
    // 1.8 windows of packets in all, more than the stream holds: the bytes do not
    // matter here, every packet carries the first kP.
    for (uint32_t i = 0; i < c.queued; ++i, ++n) b.OnRecvData(s0 + n * kP, n, kP, bytes);
    d.acks.clear();
    b.Recv(out.data(), static_cast<uint32_t>(out.size()), 0);
    EXPECT_EQ(b.recvWindowSize, UdtSocketRecvBuffer::kWindowBytes) << c.queued;
    EXPECT_EQ(d.acks, (std::vector<bool>{c.delayed})) << c.queued;
  }
}

TEST_F(RecvFixture, DeferredPartialReadsCompleteOnFlushWithTheWholeBatch) {
  b.SetDeferPartialReads(true);
  const uint32_t s0 = b.nextRecvSeq;
  std::vector<uint8_t> out(5000);
  d.requestBuffer = out.data();
  b.Recv(out.data(), 5000, 0);
  for (uint32_t i = 0; i < 3; ++i) Packet(i, s0);
  EXPECT_TRUE(d.done.empty());
  EXPECT_EQ(d.flushes, 1);  // asked once for the batch
  b.Flush();
  ASSERT_EQ(d.done.size(), 1u);
  EXPECT_EQ(d.done[0].bytes, stream.substr(0, 3 * kP));
  EXPECT_EQ(b.recvWindowSize, UdtSocketRecvBuffer::kWindowBytes);

  // A read that fills up completes at once; the flush after it finds the
  // next read empty and leaves it waiting.
  b.Recv(out.data(), 2 * kP, 0);
  for (uint32_t i = 3; i < 5; ++i) Packet(i, s0);
  ASSERT_EQ(d.done.size(), 2u);
  EXPECT_EQ(d.done[1].bytes, stream.substr(3 * kP, 2 * kP));
  b.Recv(out.data(), 5000, 0);
  b.Flush();
  EXPECT_EQ(d.done.size(), 2u);
  Packet(5, s0);
  EXPECT_EQ(d.flushes, 3);
  b.Flush();
  ASSERT_EQ(d.done.size(), 3u);
  EXPECT_EQ(d.done[2].bytes, stream.substr(5 * kP, kP));
}

TEST_F(RecvFixture, CancelFailsPendingReadsWithWhatTheyHold) {
  const uint32_t s0 = b.nextRecvSeq;
  std::vector<uint8_t> out(1000);
  d.requestBuffer = out.data();
  b.Recv(out.data(), 1000, 1);
  b.OnRecvData(s0, 0, 100, reinterpret_cast<const uint8_t*>(stream.data()));
  EXPECT_TRUE(d.done.empty());
  b.Cancel();
  ASSERT_EQ(d.done.size(), 1u);
  EXPECT_EQ(d.done[0].result, 7);
  EXPECT_EQ(d.done[0].length, 100u);
  EXPECT_TRUE(b.requestList.empty());
}

TEST_F(RecvFixture, PacketWindowCoversTheByteWindowInFullSegments) {
  static_assert(UdtSocketRecvBuffer::kWindowPackets * 1427ull >= UdtSocketRecvBuffer::kWindowBytes);
  b.nextPacketSeq = 0xFFFFFFF0u;
  EXPECT_TRUE(b.IsPacketSeqInRecvWindow(0xFFFFFFF0u));
  EXPECT_TRUE(b.IsPacketSeqInRecvWindow(0xFFFFFFF0u + UdtSocketRecvBuffer::kWindowPackets - 1));
  EXPECT_FALSE(b.IsPacketSeqInRecvWindow(0xFFFFFFF0u + UdtSocketRecvBuffer::kWindowPackets));
  EXPECT_FALSE(b.IsPacketSeqInRecvWindow(0xFFFFFFEFu));
}

// Payloads that arrive still scrambled are unscrambled as they are copied
// out: whether they fill reads (one read across two packets), wait as
// held packets behind a hole, queue unread, or are pushed. What comes out
// is the plain stream, under every version.
TEST_F(RecvFixture, ScrambledPayloadsComeOutPlainWhereverTheyGo) {
  for (int version : {1, 2, 3, 41, 42, 43}) {
    SCOPED_TRACE("version " + std::to_string(version));
    RecordingRecvDelegate rd;
    UdtSocketRecvBuffer rb(&rd);
    rb.OnRecvSyn(100);
    const uint32_t s0 = rb.nextRecvSeq;
    const auto* plain = reinterpret_cast<const uint8_t*>(stream.data());
    std::unique_ptr<ObscureAlgorithm::Algorithm> sender(ObscureAlgorithm::CreateAlgorithm(version));
    std::unique_ptr<ObscureAlgorithm::Algorithm> receiver(
        ObscureAlgorithm::CreateAlgorithm(version));
    // Packet n scrambled under a fresh key, as each datagram is; the
    // receiver's algorithm is set to that key as the transport sets it.
    auto arrive = [&](uint32_t n) {
      uint8_t prefix[ObscureAlgorithm::kMaxKeyLength];
      unsigned length = 0;
      ASSERT_TRUE(sender->CreateKeyOfLength(ObscureAlgorithm::kMaxKeyLength, prefix, length));
      std::vector<uint8_t> wire(kP);
      sender->Encrypt(plain + n * kP, wire.data(), kP);
      ASSERT_TRUE(receiver->CreateKey(prefix, length, nullptr, length));
      PtlCmdAdvancedData cmd;
      cmd.data = wire.data();
      cmd.m_dataSize = kP;
      cmd.scrambledBy = receiver.get();
      rb.OnRecvData(s0 + n * kP, n, kP, PayloadSource(cmd));
    };
    std::vector<uint8_t> out(3 * kP / 2);
    rd.requestBuffer = out.data();
    rb.Recv(out.data(), static_cast<uint32_t>(out.size()), 1);
    arrive(1);  // held behind the hole
    arrive(0);  // the read takes it and half of the held one
    ASSERT_EQ(rd.done.size(), 1u);
    EXPECT_EQ(rd.done[0].bytes, stream.substr(0, 3 * kP / 2));
    arrive(2);  // queued unread with the rest of 1
    rb.Recv(out.data(), kP, 0);
    ASSERT_EQ(rd.done.size(), 2u);
    EXPECT_EQ(rd.done[1].bytes, stream.substr(3 * kP / 2, kP));
    rb.Recv(nullptr, 0, 0);  // the rest pushed, then each new packet
    arrive(3);
    std::string pushed;
    for (size_t i = 2; i < rd.done.size(); ++i) pushed += rd.done[i].bytes;
    EXPECT_EQ(pushed, stream.substr(5 * kP / 2, 3 * kP / 2));
  }
}

}  // namespace
}  // namespace PTL
