// The send buffer against a recording delegate and a hand-moved clock:
// cutting, completion in any ack order, duplicate-ack retransmits, the
// timeout scan, the zero window, the ack window across the 32-bit wrap and
// Cancel.
#include "ptl/transport/udt/udt_socket_send_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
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

TEST_F(SendFixture, ThirdDuplicateAckRetransmitsOnceForTheLoss) {
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(327680);
  b.PushData(data.data(), 2 * kM);
  ASSERT_EQ(d.sent.size(), 2u);
  // Six acks that all wait for the second segment; the first of them also
  // acknowledges the first segment. The third sends it again; the rest
  // belong to the same loss and send nothing (the timeout scan answers if
  // that copy is lost too).
  size_t base = d.sent.size();
  std::vector<size_t> after;
  for (int i = 1; i <= 6; ++i) {
    b.OnRecvAck(1 + kM, 327680, false, 0);
    after.push_back(d.sent.size() - base);
  }
  EXPECT_EQ(after, (std::vector<size_t>{0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(d.sent.back().seq, 1 + kM);
  EXPECT_EQ(d.sent.back().resend, 1u);
  EXPECT_EQ(b.cc.lossCount, 1u);
}

// A window of full segments in flight, delivered in order but for the lost
// ones; the receiver answers every segment after a hole at once with the
// bitmap of what it holds (base = its first missing segment), as its
// buffer does. Returns how often each segment was sent again.
struct LossRun {
  std::map<uint32_t, int> resent;
  uint64_t cuts = 0;
};

LossRun DeliverWindow(UdtSocketSendBuffer& b, RecordingSendDelegate& d, uint32_t first,
                      uint32_t end, const std::set<uint32_t>& lost) {
  const size_t before = d.sent.size();
  const uint64_t cutsBefore = b.congestionCuts;
  auto seqOf = [](uint32_t p) { return 1 + p * kM; };
  uint32_t next = first;  // the receiver's first missing segment
  std::set<uint32_t> held;
  for (uint32_t p = first; p < end; ++p) {
    if (lost.count(p)) continue;
    if (p == next && held.empty()) {
      ++next;
      b.OnRecvSAck(seqOf(next), seqOf(p), 327680, next, Bitmap(0));
      continue;
    }
    held.insert(p);
    Bitmap bm(p - next + 1);
    for (uint32_t h : held) bm.Set(h - next, true);
    b.OnRecvSAck(seqOf(next), seqOf(p), 327680, next, bm);
  }
  LossRun run;
  for (size_t i = before; i < d.sent.size(); ++i)
    if (d.sent[i].resend > 0) run.resent[d.sent[i].packetSeq] += 1;
  run.cuts = b.congestionCuts - cutsBefore;
  // The copies arrive: everything up to `end` is acknowledged.
  b.OnRecvSAck(seqOf(end), seqOf(end - 1), 327680, end, Bitmap(0));
  return run;
}

TEST_F(SendFixture, LossesAreSentAgainOnceAndOnlyABurstCutsTheWindowOncePerEvent) {
  struct Row {
    const char* name;
    std::set<uint32_t> lost;
    uint64_t cuts;
  } rows[] = {
      // One segment lost between delivered neighbours, at the head and
      // deep in the window: sent again once each, the window keeps growing.
      {"one isolated loss", {5}, 0},
      {"three isolated losses", {5, 60, 150}, 0},
      {"two neighbours", {5, 6}, 0},
      // A run of three or more lost together: the path's queue overflowed.
      // One cut for the whole window, however many losses it holds.
      {"a burst", {5, 6, 7}, 1},
      {"a burst deep in the window", {40, 41, 42, 43}, 1},
      {"two bursts in one window", {5, 6, 7, 90, 91, 92}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ManualUdtClock c;
    RecordingSendDelegate dd;
    dd.clock = &c;
    std::vector<uint8_t> big(2000 * kM, 1);
    UdtSocketSendBuffer b(&c, &dd, 0, kM);
    b.OnRecvSyn(327680);
    // The first window goes at the peer's initial window; the cumulative
    // acks then open the congestion window in slow start.
    b.PushData(big.data(), static_cast<uint32_t>(big.size()));
    const uint32_t inFlight = static_cast<uint32_t>(dd.sent.size());
    ASSERT_EQ(inFlight, 327680 / kM);
    c.now += 20;
    const uint32_t cwndBefore = b.cc.cwnd;
    LossRun run = DeliverWindow(b, dd, 0, inFlight, row.lost);
    std::map<uint32_t, int> once;
    for (uint32_t p : row.lost) once[p] = 1;
    EXPECT_EQ(run.resent, once);
    EXPECT_EQ(run.cuts, row.cuts);
    if (row.cuts == 0) {
      EXPECT_GT(b.cc.cwnd, cwndBefore + 100 * kM);
      EXPECT_EQ(b.cc.ssthresh, UdtSocketRenoCC(kM).ssthresh);
    }
    // Never down to the floor for one event.
    EXPECT_GT(b.cc.cwnd, b.cc.minSsthresh);
    // The next window, sent after the cut, is a new event: a burst in it
    // cuts once more.
    const uint64_t cutsBefore = b.congestionCuts;
    uint32_t end = inFlight;
    for (const auto& s : dd.sent) end = std::max(end, s.packetSeq + 1);
    ASSERT_GT(end, inFlight + 10);
    {
      LossRun second =
          DeliverWindow(b, dd, inFlight, end, {inFlight + 3, inFlight + 4, inFlight + 5});
      EXPECT_EQ(second.cuts, 1u);
      EXPECT_EQ(b.congestionCuts, cutsBefore + 1);
    }
  }
}

// The congestion window counts what is still on the path, the peer's
// window everything from the first unacknowledged byte: behind a hole the
// bitmap's acknowledgements let new segments go (up to the peer's edge),
// and the hole's filling sends no more than the congestion window.
TEST_F(SendFixture, BitmapAcknowledgedSegmentsFreeTheCongestionWindowNotThePeers) {
  std::vector<uint8_t> big(100 * kM, 1);
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(40 * kM);
  auto newest = [&] {
    uint32_t n = 0;
    for (const auto& s : d.sent) n = std::max(n, s.packetSeq + 1);
    return n;
  };
  auto seqOf = [](uint32_t packet) { return 1 + packet * kM; };
  b.PushData(big.data(), kM);
  b.OnRecvAck(seqOf(1), 40 * kM, false, 0);
  b.cc.cwnd = b.cc.maxCwnd = 20 * kM;
  b.PushData(big.data() + kM, static_cast<uint32_t>(big.size() - kM));
  ASSERT_EQ(newest(), 21u);  // packets 1-20: the congestion window
  EXPECT_EQ(b.PathBytes(), 20u * kM);

  // Packet 1 lost, 2-20 acknowledged in the bitmap: 19 leave the path and
  // 19 new ones go, though nothing was acknowledged cumulatively.
  Bitmap bm(20);
  for (int i = 1; i < 20; ++i) bm.Set(i, true);
  b.OnRecvSAck(seqOf(1), 0, 40 * kM, 1, bm);
  EXPECT_EQ(newest(), 40u);
  EXPECT_EQ(b.PathBytes(), 20u * kM);

  // 21-39 acknowledged too: the path has room for 19 more, the peer's
  // window (40 from packet 1) for one.
  Bitmap more(39);
  for (int i = 1; i < 39; ++i) more.Set(i, true);
  b.OnRecvSAck(seqOf(1), 0, 40 * kM, 1, more);
  EXPECT_EQ(newest(), 41u);
  EXPECT_EQ(b.PathBytes(), 2u * kM);

  // The hole fills and the cumulative ack moves 40 packets: the peer's
  // window opens by 40, but no more than the congestion window goes out.
  b.OnRecvAck(seqOf(41), 40 * kM, false, 0);
  EXPECT_EQ(newest(), 61u);
  EXPECT_EQ(b.PathBytes(), 20u * kM);
  EXPECT_EQ(b.congestionCuts, 0u);
}

TEST_F(SendFixture, LostCopiesOfALoneLossGoByTimeoutWithoutACut) {
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(327680);
  std::vector<uint8_t> big(10 * kM, 1);
  b.PushData(big.data(), static_cast<uint32_t>(big.size()));
  ASSERT_EQ(d.sent.size(), 10u);
  // Segment 0 lost alone: the bitmap of 1, 2, 3 sends it again, no cut.
  for (uint32_t p = 1; p <= 3; ++p) {
    Bitmap bm(p + 1);
    for (uint32_t h = 1; h <= p; ++h) bm.Set(h, true);
    b.OnRecvSAck(1, 1 + p * kM, 327680, 0, bm);
  }
  ASSERT_EQ(d.sent.size(), 11u);
  EXPECT_EQ(b.congestionCuts, 0u);
  // Its copy is lost too, while later segments keep arriving: the scan
  // sends it again after rto x multiplier, still without a cut.
  clock.now += 10;
  Bitmap bm(10);
  for (uint32_t h = 1; h < 10; ++h) bm.Set(h, true);
  b.OnRecvSAck(1, 1 + 9 * kM, 327680, 0, bm);
  clock.now += b.cc.rto * b.cc.rtoMultiplier + 1;
  b.OnCCATimeout();
  ASSERT_EQ(d.sent.size(), 12u);
  EXPECT_EQ(d.sent.back().packetSeq, 0u);
  EXPECT_EQ(b.congestionCuts, 0u);
  // That one is lost as well, with the window held at the hole and nothing
  // more in flight: the loss is still that lone segment's.
  clock.now += b.cc.rto * b.cc.rtoMultiplier + 1;
  b.OnCCATimeout();
  ASSERT_EQ(d.sent.size(), 13u);
  EXPECT_EQ(b.congestionCuts, 0u);
}

// A copy sent for a loss and lost as well is known lost once a segment
// sent after it arrives: it goes again with that acknowledgement, not a
// retransmission timeout later, and the window keeps its size. Segments
// sent before the copy say nothing of it.
TEST_F(SendFixture, ALostCopyGoesAgainOnceASegmentSentAfterItArrives) {
  const uint64_t t0 = clock.now;
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(327680);
  b.cc.cwnd = 100 * kM;  // room for new segments while the hole holds the window
  std::vector<uint8_t> big(40 * kM, 1);
  b.PushData(big.data(), static_cast<uint32_t>(20 * kM));
  ASSERT_EQ(d.sent.size(), 20u);
  auto bitmapOf = [](uint32_t last) {
    Bitmap bm(last + 1);
    for (uint32_t h = 1; h <= last; ++h) bm.Set(h, true);
    return bm;
  };
  // Segment 0 lost: the bitmap of 1, 2, 3 sends it again at 5 ms.
  clock.now = t0 + 5;
  for (uint32_t p = 1; p <= 3; ++p) b.OnRecvSAck(1, 1 + p * kM, 327680, 0, bitmapOf(p));
  ASSERT_EQ(d.sent.size(), 21u);
  // More of the first window arrives (sent at 0, before the copy): no word
  // on the copy.
  clock.now = t0 + 8;
  b.OnRecvSAck(1, 1 + 19 * kM, 327680, 0, bitmapOf(19));
  EXPECT_EQ(d.sent.size(), 21u);
  // New segments go out at 9 ms, after the copy; the first of them arrives
  // while segment 0 is still missing: its copy was lost.
  clock.now = t0 + 9;
  b.PushData(big.data() + 20 * kM, static_cast<uint32_t>(kM));
  ASSERT_EQ(d.sent.size(), 22u);
  const uint64_t rto = b.cc.rto * b.cc.rtoMultiplier;
  clock.now = t0 + 30;
  ASSERT_LT(clock.now, t0 + 5 + rto);
  b.OnRecvSAck(1, 1 + 20 * kM, 327680, 0, bitmapOf(20));
  ASSERT_EQ(d.sent.size(), 23u);
  EXPECT_EQ(d.sent.back().packetSeq, 0u);
  EXPECT_EQ(d.sent.back().resend, 2u);
  EXPECT_EQ(b.congestionCuts, 0u);
  // The same acknowledgement again: the new copy went out after it.
  b.OnRecvSAck(1, 1 + 20 * kM, 327680, 0, bitmapOf(20));
  EXPECT_EQ(d.sent.size(), 23u);
}

TEST_F(SendFixture, TimeoutWithNothingDeliveredCutsEachTime) {
  UdtSocketSendBuffer b(&clock, &d, 0, kM);
  b.OnRecvSyn(327680);
  std::vector<uint8_t> big(4 * kM, 1);
  b.PushData(big.data(), static_cast<uint32_t>(big.size()));
  for (uint64_t cut = 1; cut <= 2; ++cut) {
    clock.now += b.cc.rto * b.cc.rtoMultiplier + 1;
    b.OnCCATimeout();
    EXPECT_EQ(b.congestionCuts, cut);
  }
  EXPECT_EQ(d.sent.size(), 4u + 2 * 4u);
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
    EXPECT_TRUE(b.IsAckInSendWindow(u + 1999, 3001));   // up to nextSendSeq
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
