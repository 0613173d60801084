// The send buffer against a recording delegate and a hand-moved clock:
// cutting, completion in any ack order, duplicate-ack retransmits, the
// timeout scan, the zero window, the ack window across the 32-bit wrap and
// Cancel.
#include "ptl/transport/udt/udt_socket_send_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ptl/transport/udt/udt_test_fakes.h"

namespace PTL {
namespace {

constexpr uint32_t kM = 1427;

struct SendFixture : ::testing::Test {
  ManualUdtClock clock;
  RecordingSendDelegate d;
  std::vector<uint8_t> data = std::vector<uint8_t>(20000, 7);
  void SetUp() override { d.clock = &clock; }
  Bitmap Bits(std::initializer_list<int> set, size_t count) {
    Bitmap b(count);
    for (int i : set) b.Set(i, true);
    return b;
  }
};

TEST_F(SendFixture, ThreeThousandBytesGoAsThreeSegmentsAndCompleteOnceInAnyAckOrder) {
  // Each order of acknowledging the three segments through the bitmap, then
  // the cumulative ack past all of them.
  std::vector<int> order = {0, 1, 2};
  do {
    SCOPED_TRACE(::testing::PrintToString(order));
    RecordingSendDelegate dd;
    dd.clock = &clock;
    UdtSocketSendBuffer b(&clock, &dd, 100, kM);
    b.OnRecvSyn(327680);
    b.PushData(data.data(), 3000);
    ASSERT_EQ(dd.sent.size(), 3u);
    EXPECT_EQ(dd.sent[0].size, 1427u);
    EXPECT_EQ(dd.sent[1].size, 1427u);
    EXPECT_EQ(dd.sent[2].size, 146u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(dd.sent[i].packetSeq, i);
    EXPECT_EQ(dd.sent[0].seq, 101u);
    std::vector<int> got;
    for (int p : order) {
      got.push_back(p);
      // Every segment acknowledged so far is set in the bitmap; the
      // cumulative ack stays at the first byte.
      Bitmap bm(3);
      for (int g : got) bm.Set(g, true);
      b.OnRecvSAck(101, 0, 327680, 0, bm);
    }
    // Only the cumulative ack may finish a buffer whose first segment went
    // through the bitmap before the others.
    b.OnRecvAck(101 + 3000, 327680, false, 0);
    ASSERT_EQ(dd.acked.size(), 1u);
    EXPECT_EQ(dd.acked[0].first, 3000u);
    EXPECT_EQ(dd.acked[0].second, data.data());
    EXPECT_TRUE(b.sentList.empty());
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(SendFixture, BitmapAckOfTheLastSegmentWaitsForTheEarlierOne) {
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(327680);
  b.PushData(data.data(), 3000);
  b.OnRecvSAck(1, 0, 327680, 0, Bits({1, 2}, 3));
  EXPECT_TRUE(d.acked.empty());
  b.OnRecvAck(1 + 3000, 327680, false, 0);
  ASSERT_EQ(d.acked.size(), 1u);
  EXPECT_EQ(d.acked[0].first, 3000u);
}

TEST_F(SendFixture, EveryThirdDuplicateAckRetransmits) {
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(327680);
  b.PushData(data.data(), 2 * kM);
  ASSERT_EQ(d.sent.size(), 2u);
  // Six acks that all wait for the second segment; the first of them also
  // acknowledges the first segment.
  size_t base = d.sent.size();
  std::vector<size_t> after;
  for (int i = 1; i <= 6; ++i) {
    b.OnRecvAck(1 + kM, 327680, false, 0);
    after.push_back(d.sent.size() - base);
  }
  EXPECT_EQ(after, (std::vector<size_t>{0, 0, 1, 1, 1, 2}));
  EXPECT_EQ(d.sent.back().seq, 1 + kM);
  EXPECT_EQ(d.sent.back().resend, 2u);
}

TEST_F(SendFixture, AcksCarriedOnDataAdvanceButNeverCountAsDuplicates) {
  // In a two-way stream every data packet of the peer repeats its ack
  // number until our next segment arrives there: with nothing lost, none of
  // them may retransmit or cut the window. Acks of their own still count.
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(327680);
  b.PushData(data.data(), 2 * kM);
  ASSERT_EQ(d.sent.size(), 2u);
  for (int i = 0; i < 6; ++i) b.OnRecvDataAck(1 + kM, 327680);
  EXPECT_EQ(d.sent.size(), 2u);
  EXPECT_EQ(b.unackSendSeq, 1 + kM);
  EXPECT_EQ(b.sentList.size(), 1u);
  EXPECT_EQ(b.cc.cwnd, 2 * kM);
  EXPECT_EQ(b.cc.lossCount, 0u);
  std::vector<size_t> after;
  for (int i = 0; i < 3; ++i) {
    b.OnRecvAck(1 + kM, 327680, false, 0);
    after.push_back(d.sent.size() - 2);
  }
  EXPECT_EQ(after, (std::vector<size_t>{0, 0, 1}));
  // The data-carried ack past the end completes the buffer all the same.
  b.OnRecvDataAck(1 + 2 * kM, 327680);
  ASSERT_EQ(d.acked.size(), 1u);
  EXPECT_EQ(d.acked[0].first, 2 * kM);
}

TEST_F(SendFixture, TimeoutScanResendsAfterRtoTimesMultiplier) {
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(327680);
  b.PushData(data.data(), 100);
  clock.now += 6000;
  b.OnCCATimeout();
  EXPECT_EQ(d.sent.size(), 1u);
  clock.now += 1;
  b.OnCCATimeout();
  ASSERT_EQ(d.sent.size(), 2u);
  EXPECT_EQ(d.sent[1].resend, 1u);
  EXPECT_EQ(b.cc.lossCount, 1u);
}

TEST_F(SendFixture, ZeroWindowHoldsSegmentsUntilTheWindowOpens) {
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(0);
  b.PushData(data.data(), 3000);
  b.PushData(data.data() + 3000, 10);
  EXPECT_TRUE(d.sent.empty());
  EXPECT_EQ(b.waitList.size(), 2u);
  b.OnRecvAck(1, 327680, false, 0);
  // cwnd is one segment after the first ack: just the first segment goes.
  ASSERT_EQ(d.sent.size(), 1u);
  EXPECT_EQ(d.sent[0].seq, 1u);
  EXPECT_EQ(d.sent[0].size, kM);
  // Two segments of window now: the rest of the first buffer and the second.
  b.OnRecvAck(1 + kM, 327680, false, 0);
  ASSERT_EQ(d.sent.size(), 4u);
  EXPECT_EQ(d.sent[1].size, kM);
  EXPECT_EQ(d.sent[2].size, 146u);
  EXPECT_EQ(d.sent[3].size, 10u);
  EXPECT_TRUE(b.waitList.empty());
}

TEST_F(SendFixture, AckWindowAcrossTheWrap) {
  for (uint32_t init : {0u, 0xFFFFFF00u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    SCOPED_TRACE(init);
    RecordingSendDelegate dd;
    dd.clock = &clock;
    UdtSocketSendBuffer b(&clock, &dd, init, kM);
    b.OnRecvSyn(5000);
    b.PushData(data.data(), 3000);
    b.OnRecvAck(init + 1 + 1000, 5000, false, 0);  // unack moves to init+1001, right edge init+6001
    const uint32_t u = init + 1001;
    EXPECT_TRUE(b.IsAckInSendWindow(u, 5000));
    EXPECT_TRUE(b.IsAckInSendWindow(u + 1999, 3001));  // up to nextSendSeq
    EXPECT_FALSE(b.IsAckInSendWindow(u - 1, 5001));     // below unackSendSeq
    EXPECT_FALSE(b.IsAckInSendWindow(u + 2001, 5000));  // beyond what was sent
    EXPECT_FALSE(b.IsAckInSendWindow(u + 10, 4989));    // right edge moves back
    EXPECT_TRUE(b.IsAckInSendWindow(u + 10, 4990));
  }
}

TEST_F(SendFixture, CancelReturnsEachUnfinishedBufferWholeOnce) {
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(2 * kM + 500);
  const uint8_t* a = data.data();         // fully sent, unacknowledged
  const uint8_t* p = data.data() + 5000;  // partly sent
  const uint8_t* w = data.data() + 9000;  // waiting
  b.PushData(a, 500);
  b.PushData(p, 3000);
  b.PushData(w, 700);
  ASSERT_EQ(d.sent.size(), 3u);  // a, and two segments of p
  b.Cancel();
  ASSERT_EQ(d.cancelled.size(), 3u);
  EXPECT_EQ(d.cancelled[0], std::make_pair(500u, a));
  EXPECT_EQ(d.cancelled[1], std::make_pair(3000u, p));
  EXPECT_EQ(d.cancelled[2], std::make_pair(700u, w));
  EXPECT_TRUE(b.sentList.empty());
  EXPECT_TRUE(b.waitList.empty());
}

TEST_F(SendFixture, ZeroLengthBufferCompletesWithTheCumulativeAck) {
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(327680);
  b.PushData(data.data(), 0);
  ASSERT_EQ(d.sent.size(), 1u);
  EXPECT_EQ(d.sent[0].size, 0u);
  b.OnRecvAck(1, 327680, false, 0);
  ASSERT_EQ(d.acked.size(), 1u);
  EXPECT_EQ(d.acked[0].first, 0u);
}

TEST_F(SendFixture, RttSampleOnlyFromASegmentSentOnce) {
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(327680);
  b.PushData(data.data(), 100);
  clock.now += 200;
  b.OnRecvSAck(101, 1, 327680, 1, Bitmap());
  EXPECT_EQ(b.cc.rto, 200u);
  EXPECT_FALSE(b.cc.firstRttSample);
}

}  // namespace
}  // namespace PTL
