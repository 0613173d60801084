// How one loop turn's datagrams leave and arrive: the grouping into
// segmented runs, and the wire against python3's plain socket API, on
// 127.0.0.1 and ::1 with ports the system picks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ptl/transport/core/event_loop.h"
#include "ptl/transport/core/udp_send_batch.h"
#include "ptl/transport/core/udp_socket.h"

namespace PTL {
namespace {
namespace udp_batch {

const char* const kHosts[] = {"127.0.0.1", "::1"};
// Tells the families apart by the colon, which a dotted IPv4 literal cannot contain.
unsigned short FamilyOf(const char* host) { return std::strchr(host, ':') ? AF_INET6 : AF_INET; }
const char* kPeer = "core/testdata/udp_peer.py";

struct Loop {
  EventLoop loop;
  Loop() { EXPECT_EQ(loop.Init(), 0); }
  // The destructor body runs before the loop member is destroyed, so pending close callbacks still
  // have a loop to run on.
  ~Loop() { loop.Run(); }
  // Spins without blocking and checks `done` before each turn. The cap on turns makes a lost
  // datagram end in a failed assertion in the caller instead of a hang.
  void RunUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200000 && !done(); ++i) loop.RunOnce(UV_RUN_NOWAIT);
  }
};

// Called from the close callbacks below, so a socket is released only once its close has been
// reported.
void Release(UdpSocket* s) { s->Release(); }

TEST(PtlUdpBatchTest, RunsAreEqualLengthsToOneAddressWithinTheKernelsLimits) {
  const NetAddr a(AF_INET, "127.0.0.1", 1000);
  const NetAddr b(AF_INET, "127.0.0.1", 1001);
  // `runs` lists what successive RunLength calls return. Lengths 1400, 1400, 700, 1400 give {3,
  // 1}: the 700 joins the first run and closes it, and the last datagram starts over.
  struct Row {
    const char* name;
    std::vector<std::pair<uint32_t, bool>> items;  // length, to b
    bool segment;
    uint32_t limit;
    std::vector<size_t> runs;
  };
  // Seventy times 1000 bytes separates the two caps: the byte cap alone would let 65 through
  // (exactly 65000), so a first run of 64 shows the segment cap at work.
  const std::vector<std::pair<uint32_t, bool>> seventy(70, {1000, false});
  const Row rows[] = {
      {"equal lengths", {{1400, false}, {1400, false}, {1400, false}}, true, UINT32_MAX, {3}},
      {"a short one ends the run",
       {{1400, false}, {1400, false}, {700, false}, {1400, false}},
       true,
       UINT32_MAX,
       {3, 1}},
      {"a longer one starts a new run",
       {{700, false}, {1400, false}, {1400, false}},
       true,
       UINT32_MAX,
       {1, 2}},
      {"another address", {{1400, false}, {1400, true}, {1400, true}}, true, UINT32_MAX, {1, 2}},
      {"segmentation off", {{1400, false}, {1400, false}}, false, UINT32_MAX, {1, 1}},
      {"at or over the limit",
       {{1400, false}, {1400, false}, {900, false}, {900, false}},
       true,
       1400,
       {1, 1, 2}},
      {"zero length alone", {{0, false}, {0, false}, {10, false}}, true, UINT32_MAX, {1, 1, 1}},
      {"64 segments at most", seventy, true, UINT32_MAX, {64, 6}},
      {"65000 bytes at most",
       std::vector<std::pair<uint32_t, bool>>(50, {1472, false}),
       true,
       UINT32_MAX,
       {44, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<UdpPendingSend> items;
    std::vector<char> data(2000);
    for (auto [len, toB] : row.items) {
      // Each entry passes through Push and TakeAll of its own batch, so its length is summed by
      // the real code. All entries can share one data buffer because RunLength looks at lengths
      // and addresses, not at bytes.
      UdpSendBatch one;
      uv_buf_t buf = uv_buf_init(data.data(), len);
      ASSERT_TRUE(one.Push(toB ? b : a, &buf, 1, 0));
      std::vector<UdpPendingSend> got;
      one.TakeAll(got);
      items.push_back(got[0]);
    }
    std::vector<size_t> runs;
    // Walks the items as a sender would, starting each run where the last one ended. RunLength
    // returns at least 1, so the walk always advances.
    for (size_t at = 0; at < items.size();) {
      size_t n = UdpSendBatch::RunLength(items, at, row.segment, row.limit);
      runs.push_back(n);
      at += n;
    }
    EXPECT_EQ(runs, row.runs);
  }
  UdpSendBatch batch;
  uv_buf_t five[5] = {};
  EXPECT_FALSE(batch.Push(a, five, 5, 0));  // more pieces than an entry holds
  EXPECT_TRUE(batch.Empty());
}

// Datagram i of a turn: its number in the first four bytes, then `len - 4`
// bytes of i.
std::string Datagram(uint32_t i, size_t len) {
  std::string d(len, static_cast<char>(i & 0xff));
  // Writes the number big-endian: i = 70 gives 00 00 00 46, which the peer's output shows as
  // 00000046.
  for (int k = 0; k < 4; ++k) d[k] = static_cast<char>((i >> (24 - 8 * k)) & 0xff);
  return d;
}

// The peer prints its port first, then one line per datagram with the length and the leading
// number in hex. Order, sizes and boundaries can thus all be checked from its text.
TEST(PtlUdpBatchTest, OneTurnsDatagramsReachAPlainReceiverApartAndInOrder) {
  if (!std::ifstream(kPeer)) GTEST_SKIP() << "run from the module's folder";
  for (const char* host : kHosts) {
    SCOPED_TRACE(host);
    // 70 equal (more than one segmented message holds), one short, 8
    // equal, then a header and payload in two pieces: 80 datagrams sent in
    // one turn, few enough for the receiver's default socket buffer.
    std::vector<std::string> sent;
    for (uint32_t i = 0; i < 70; ++i) sent.push_back(Datagram(i, 600));
    sent.push_back(Datagram(70, 333));
    for (uint32_t i = 71; i < 79; ++i) sent.push_back(Datagram(i, 600));
    const std::string family = FamilyOf(host) == AF_INET6 ? "6" : "4";
    FILE* peer = popen(("python3 " + std::string(kPeer) + " recv 80 " + family).c_str(), "r");
    ASSERT_NE(peer, nullptr);
    char line[128];
    // Blocking here also waits until the peer has its port, so no datagram leaves before there is
    // a socket to take it.
    ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
    const NetAddr to(FamilyOf(host), host, static_cast<unsigned short>(std::stoi(line)));

    Loop l;
    bool inSend = false;
    bool earlyCallback = false;
    std::vector<unsigned long> done;
    int closed = 0;
    UdpSocket* tx = l.loop.CreateUdpSocket(
        [&](UdpSocket*, int status, unsigned long user) {
          // `inSend` is true only while Send is on the stack, so this catches a completion
          // reported from inside Send instead of from a later loop step.
          earlyCallback |= inSend;
          EXPECT_EQ(status, 0);
          done.push_back(user);
        },
        nullptr,
        [&](UdpSocket* s) {
          ++closed;
          Release(s);
        },
        0, 64);
    ASSERT_NE(tx, nullptr);
    ASSERT_EQ(tx->BindAddr(NetAddr(FamilyOf(host), host, 0), 0), 0);
    // The loop does not turn between these sends, so they gather in one batch. With segmentation
    // on and no lower segment limit, RunLength would cut the 80 into runs of 64, 7 and 9: the
    // 333-byte datagram closes the second run and the 504-byte one closes the third.
    for (size_t i = 0; i < sent.size(); ++i) {
      inSend = true;
      ASSERT_EQ(tx->Send(to, sent[i].data(), sent[i].size(), i), 0);
      inSend = false;
    }
    // Both pieces live in named strings that outlast the send, because a batch entry stores
    // pointers to the bytes, not the bytes.
    const std::string head = Datagram(79, 4);
    const std::string body(500, 'b');
    uv_buf_t pieces[2] = {uv_buf_init(const_cast<char*>(head.data()), 4),
                          uv_buf_init(const_cast<char*>(body.data()), 500)};
    ASSERT_EQ(tx->Send(to, pieces, 2, 79), 0);
    l.RunUntil([&] { return done.size() == 80; });
    EXPECT_FALSE(earlyCallback);
    ASSERT_EQ(done.size(), 80u);
    // Each send passed its own index as the user value, so this checks that completions come in
    // sending order, with none missing or repeated.
    for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], i);

    std::vector<std::string> lines;
    while (std::fgets(line, sizeof line, peer) != nullptr) lines.emplace_back(line);
    // The reads above ran to end of file, so the peer has finished its output. A zero status means
    // it also exited normally.
    EXPECT_EQ(pclose(peer), 0);
    ASSERT_EQ(lines.size(), 80u);
    for (uint32_t i = 0; i < 80; ++i) {
      char want[64];
      // Datagram 79 was sent in pieces and has no entry in `sent`, so its size is spelled out: 4 +
      // 500 = 504.
      std::snprintf(want, sizeof want, "%zu %08x\n", i == 79 ? size_t{504} : sent[i].size(), i);
      EXPECT_EQ(lines[i], want) << i;
    }
    tx->Close();
    l.loop.Run();
    EXPECT_EQ(closed, 1);
  }
}

// Twelve datagrams numbered 0 to 11 are expected: ten of 1000 bytes, one of 500 and one of 64. The
// receive callback must see each one separately, however the kernel joined them.
TEST(PtlUdpBatchTest, ASegmentedMessageArrivesAsItsDatagrams) {
  if (!std::ifstream(kPeer)) GTEST_SKIP() << "run from the module's folder";
  for (const char* host : kHosts) {
    SCOPED_TRACE(host);
    Loop l;
    std::vector<std::string> got;
    std::vector<int> flags;
    // Each callback's look at the next datagram, and where each lay.
    std::vector<const unsigned char*> at, peekedAt;
    std::vector<long> peekedCount;
    int closed = 0;
    UdpSocket* rx = l.loop.CreateUdpSocket(
        nullptr,
        [&](UdpSocket* s, long n, unsigned char* d, const NetAddr* from, int f) {
          if (n < 0 || from == nullptr) return;
          // The bytes are copied because the buffer belongs to the socket. The raw addresses kept
          // below are later compared, not read.
          got.emplace_back(reinterpret_cast<char*>(d), static_cast<size_t>(n));
          flags.push_back(f);
          at.push_back(d);
          const unsigned char* next = nullptr;
          long count = -1;
          // A null entry records that no further datagram was at hand during this callback.
          peekedAt.push_back(s->PeekNext(next, count) ? next : nullptr);
          peekedCount.push_back(count);
        },
        [&](UdpSocket* s) {
          ++closed;
          Release(s);
        },
        0, 1500);
    ASSERT_NE(rx, nullptr);
    ASSERT_EQ(rx->BindAddr(NetAddr(FamilyOf(host), host, 0), 0), 0);
    ASSERT_EQ(rx->StartRecv(), 0);
    NetAddr local;
    ASSERT_EQ(rx->GetSockName(local), 0);
    const std::string family = FamilyOf(host) == AF_INET6 ? "6" : "4";
    FILE* peer = popen(
        ("python3 " + std::string(kPeer) + " send " + std::to_string(local.port()) + " " + family)
            .c_str(),
        "r");
    ASSERT_NE(peer, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
    // The peer has exited before the loop first turns, so its datagrams are already waiting in the
    // socket's kernel buffer when RunUntil starts reading.
    EXPECT_EQ(pclose(peer), 0);
    if (std::string(line) == "unsupported\n") {
      rx->Close();
      GTEST_SKIP() << "this kernel cannot send segmented UDP";
    }
    l.RunUntil([&] { return got.size() >= 12; });
    ASSERT_EQ(got.size(), 12u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(got[i].size(), 1000u) << i;
    for (uint32_t i = 0; i < 12; ++i) {
      EXPECT_EQ(got[i].substr(0, 4), Datagram(i, 4)) << i;
      EXPECT_EQ(flags[i], 0) << i;
    }
    // The shorter tail of 4 + 496 = 500 bytes must keep its own length and not be padded or merged
    // with its neighbour.
    EXPECT_EQ(got[10], Datagram(10, 4) + std::string(496, 'z'));
    EXPECT_EQ(got[11].size(), 64u);
    // A look ahead finds the next datagram where and as it is handed on,
    // within a segmented message and across messages of one read; the
    // last one has none after it.
    size_t seen = 0;
    for (uint32_t i = 0; i + 1 < 12; ++i) {
      // Where one read ends and the next begins is up to the kernel, so a look that found nothing
      // is skipped. The minimum count below keeps the check from passing on skips alone.
      if (peekedAt[i] == nullptr) continue;
      ++seen;
      EXPECT_EQ(peekedAt[i], at[i + 1]) << i;
      EXPECT_EQ(peekedCount[i], static_cast<long>(got[i + 1].size())) << i;
    }
    EXPECT_GE(seen, 9u);
    EXPECT_EQ(peekedAt[11], nullptr);
    rx->Close();
    l.loop.Run();
    EXPECT_EQ(closed, 1);
  }
}

// Close is called before the loop has turned even once, so all three datagrams are still pending.
// The close must wait for them, and each must still get its callback.
TEST(PtlUdpBatchTest, WhatWasSentBeforeCloseStillLeaves) {
  if (!std::ifstream(kPeer)) GTEST_SKIP() << "run from the module's folder";
  FILE* peer = popen(("python3 " + std::string(kPeer) + " recv 3 4").c_str(), "r");
  ASSERT_NE(peer, nullptr);
  char line[128];
  ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
  const NetAddr to(AF_INET, "127.0.0.1", static_cast<unsigned short>(std::stoi(line)));
  Loop l;
  std::vector<std::string> sent = {Datagram(0, 800), Datagram(1, 800), Datagram(2, 20)};
  int callbacks = 0;
  int closed = 0;
  UdpSocket* tx = l.loop.CreateUdpSocket(
      [&](UdpSocket*, int status, unsigned long) { callbacks += status == 0; }, nullptr,
      [&](UdpSocket* s) {
        ++closed;
        Release(s);
      },
      0, 64);
  ASSERT_NE(tx, nullptr);
  ASSERT_EQ(tx->BindAddr(NetAddr(AF_INET, "127.0.0.1", 0), 0), 0);
  for (size_t i = 0; i < sent.size(); ++i)
    ASSERT_EQ(tx->Send(to, sent[i].data(), sent[i].size(), i), 0);
  EXPECT_EQ(tx->Close(), UdpSocket::kCloseLater);
  // Drives both the pending sends and the delayed close, so the counts are final when it returns.
  l.loop.Run();
  EXPECT_EQ(callbacks, 3);
  EXPECT_EQ(closed, 1);
  std::vector<std::string> lines;
  while (std::fgets(line, sizeof line, peer) != nullptr) lines.emplace_back(line);
  EXPECT_EQ(pclose(peer), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"800 00000000\n", "800 00000001\n", "20 00000002\n"}));
}

}  // namespace udp_batch
}  // namespace
}  // namespace PTL
