// The scrambled TCP stream: how the send side cuts and queues the callers'
// buffers, and how the receive side learns the peer's version from the
// first bytes, against a plain socket the test drives by hand.
#include "ptl/transport/tcp/tcp_obscure_socket.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ptl/transport/tcp/stream_send_obscure.h"
#include "ptl/transport/tcp/tcp_obscure_test_rig.h"
#include "utility/slog.h"

namespace PTL {
namespace {

using Alg = std::unique_ptr<ObscureAlgorithm::Algorithm>;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

// Unscrambles a whole received direction the way a peer would.
std::vector<uint8_t> Unscramble(const std::vector<uint8_t>& wire, int* version = nullptr) {
  ObscureAlgorithm::Recognition r = ObscureAlgorithm::CreateAlgorithm(wire.data(), wire.size());
  Alg alg(r.algorithm);
  if (version) *version = alg ? alg->GetObscureVersion() : 0;
  if (!alg) return wire;
  std::vector<uint8_t> out(wire.begin() + r.length, wire.end());
  alg->Decrypt(out.data(), out.data(), static_cast<unsigned>(out.size()));
  return out;
}

// A prefix and scrambled bytes as a peer of the given version writes them.
std::vector<uint8_t> Scramble(int version, const std::vector<uint8_t>& plain) {
  Alg alg(ObscureAlgorithm::CreateAlgorithm(version));
  std::vector<uint8_t> out(12 + plain.size());
  unsigned k = 0;
  alg->CreateKey(nullptr, 0, out.data(), k);
  alg->Encrypt(plain.data(), out.data() + k, static_cast<unsigned>(plain.size()));
  out.resize(k + plain.size());
  return out;
}

// Records each staging piece and the pieces of each write, and finishes a
// write when the test says.
struct FakeWriter : StreamSendObscure::Writer {
  std::vector<std::vector<uint8_t>> writes;  // the pieces, one after another
  std::vector<size_t> gathered;              // pieces per write
  int failNext = 0;
  int WriteStaging(const StreamSendObscure::Piece* pieces, size_t count) override {
    if (failNext != 0) return failNext;
    for (size_t i = 0; i < count; ++i)
      writes.emplace_back(pieces[i].data, pieces[i].data + pieces[i].len);
    gathered.push_back(count);
    return 0;
  }
  std::vector<uint8_t> Wire() const {
    std::vector<uint8_t> all;
    for (const auto& w : writes) all.insert(all.end(), w.begin(), w.end());
    return all;
  }
};

struct Completion {
  int status;
  const void* data;
  size_t len;
};
std::vector<Completion> g_done;
void Record(int status, const void* data, size_t len, uintptr_t) {
  g_done.push_back({status, data, len});
}

TEST(PtlStreamSendObscureTest, LongFirstSendGoesOutInStagingPieces) {
  for (int version : {1, 2, 3, 41, 42, 43}) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> data = Pattern(40000);
    g_done.clear();
    auto wp = std::make_unique<FakeWriter>();
    auto sp = std::make_unique<StreamSendObscure>(static_cast<uint32_t>(version), &Record, 0);
    ASSERT_EQ(sp->Send(wp.get(), data.data(), data.size()), 0);
    // Every version's stream opens with the longest prefix.
    ObscureAlgorithm::Recognition r =
        ObscureAlgorithm::CreateAlgorithm(wp->writes[0].data(), wp->writes[0].size());
    Alg keep(r.algorithm);
    ASSERT_TRUE(r.decided);
    ASSERT_NE(r.algorithm, nullptr);
    EXPECT_EQ(r.length, 12);
    FakeWriter& w = *wp;
    StreamSendObscure& s = *sp;
    for (int i = 0; i < 5 && g_done.empty(); ++i) s.OnSend(&w, 0);
    ASSERT_EQ(w.writes.size(), 3u);
    EXPECT_EQ(w.writes[0].size(), 12u + 16500u);
    EXPECT_EQ(w.writes[1].size(), 16512u);
    EXPECT_EQ(w.writes[2].size(), 6988u);
    ASSERT_EQ(g_done.size(), 1u);
    EXPECT_EQ(g_done[0].status, 0);
    EXPECT_EQ(g_done[0].data, data.data());
    EXPECT_EQ(g_done[0].len, data.size());
    EXPECT_EQ(s.Capacity(), StreamSendObscure::kMaxStaging);
    int seen = 0;
    EXPECT_EQ(Unscramble(w.Wire(), &seen), data);
    EXPECT_EQ(seen, version);
  }
}

TEST(PtlStreamSendObscureTest, BackToBackSendsQueueAndKeepTheirOrder) {
  g_done.clear();
  FakeWriter w;
  StreamSendObscure s(3, &Record, 0);
  std::vector<uint8_t> a = Pattern(100, 1), b = Pattern(300, 9);
  ASSERT_EQ(s.Send(&w, a.data(), a.size()), 0);
  ASSERT_EQ(s.Send(&w, b.data(), b.size()), 0);
  EXPECT_EQ(w.writes.size(), 1u);  // the second waits for the first write
  s.OnSend(&w, 0);
  ASSERT_EQ(g_done.size(), 1u);
  EXPECT_EQ(g_done[0].data, a.data());
  ASSERT_EQ(w.writes.size(), 2u);
  s.OnSend(&w, 0);
  ASSERT_EQ(g_done.size(), 2u);
  EXPECT_EQ(g_done[1].data, b.data());
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_EQ(Unscramble(w.Wire()), both);
}

TEST(PtlStreamSendObscureTest, WhatQueuedDuringAWriteGoesOutAsOneGatheredWrite) {
  g_done.clear();
  FakeWriter w;
  StreamSendObscure s(41, &Record, 0);
  std::vector<uint8_t> first = Pattern(100, 2);
  ASSERT_EQ(s.Send(&w, first.data(), first.size()), 0);
  // Ten commands of a data block's size, and a small one between them.
  std::vector<std::vector<uint8_t>> queued;
  for (int i = 0; i < 10; ++i)
    queued.push_back(Pattern(i == 4 ? 25 : 16431, static_cast<uint8_t>(i + 3)));
  for (const auto& q : queued) ASSERT_EQ(s.Send(&w, q.data(), q.size()), 0);
  ASSERT_EQ(w.gathered, std::vector<size_t>({1}));
  s.OnSend(&w, 0);
  ASSERT_EQ(g_done.size(), 1u);
  ASSERT_EQ(w.gathered.size(), 2u);
  EXPECT_EQ(w.gathered[1], StreamSendObscure::kMaxPieces);
  size_t inWrite = 0;
  for (size_t i = 1; i < w.writes.size(); ++i) {
    EXPECT_EQ(w.writes[i].size(), StreamSendObscure::kMaxStaging) << i;
    inWrite += w.writes[i].size();
  }
  // The buffers whose last byte went out are reported when the write ends,
  // in order; the rest with the next write.
  s.OnSend(&w, 0);
  size_t whole = 0, sum = 0;
  for (const auto& q : queued) {
    sum += q.size();
    if (sum <= inWrite) ++whole;
  }
  ASSERT_EQ(g_done.size(), 1u + whole);
  ASSERT_EQ(w.gathered.size(), 3u);
  s.OnSend(&w, 0);
  ASSERT_EQ(g_done.size(), 11u);
  std::vector<uint8_t> all = first;
  for (size_t i = 0; i < queued.size(); ++i) {
    EXPECT_EQ(g_done[i + 1].data, queued[i].data()) << i;
    EXPECT_EQ(g_done[i + 1].status, 0) << i;
    all.insert(all.end(), queued[i].begin(), queued[i].end());
  }
  EXPECT_EQ(Unscramble(w.Wire()), all);
  EXPECT_EQ(s.Queued(), 0u);
}

TEST(PtlStreamSendObscureTest, ClosingOrFailingWriteFailsWhatIsQueued) {
  struct Row {
    const char* name;
    size_t firstLen;
    int writeStatus;
    std::vector<int> expect;  // statuses of the three buffers, in order
  } rows[] = {
      {"first done, rest closed", 100, 0, {0, 7, 7}},
      {"first unfinished, all closed", 40000, 0, {7, 7, 7}},
      {"write failed, all with its status",
       100,
       UV_ECANCELED,
       {UV_ECANCELED, UV_ECANCELED, UV_ECANCELED}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_done.clear();
    FakeWriter w;
    StreamSendObscure s(41, &Record, 0);
    std::vector<uint8_t> a = Pattern(row.firstLen), b = Pattern(10), c = Pattern(20);
    ASSERT_EQ(s.Send(&w, a.data(), a.size()), 0);
    ASSERT_EQ(s.Send(&w, b.data(), b.size()), 0);
    ASSERT_EQ(s.Send(&w, c.data(), c.size()), 0);
    s.SetClosing();
    s.OnSend(&w, row.writeStatus);
    ASSERT_EQ(g_done.size(), 3u);
    EXPECT_EQ(w.writes.size(), 1u);
    const void* order[] = {a.data(), b.data(), c.data()};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(g_done[i].status, row.expect[i]) << i;
      EXPECT_EQ(g_done[i].data, order[i]) << i;
    }
  }
}

TEST(PtlStreamSendObscureTest, RefusedWriteIsReturnedWithoutCallback) {
  g_done.clear();
  FakeWriter w;
  w.failNext = UV_EPIPE;
  StreamSendObscure s(2, &Record, 0);
  std::vector<uint8_t> a = Pattern(50);
  EXPECT_EQ(s.Send(&w, a.data(), a.size()), UV_EPIPE);
  EXPECT_EQ(s.Queued(), 0u);
  EXPECT_TRUE(g_done.empty());
}

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void Watch(const char* text, int length) {
  std::lock_guard<std::mutex> lock(g_linesMutex);
  g_lines.emplace_back(text, static_cast<size_t>(length));
}
bool Logged(const std::string& needle) {
  std::lock_guard<std::mutex> lock(g_linesMutex);
  for (const auto& l : g_lines)
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

TEST(PtlTcpObscureSocketTest, FollowsThePeersVersionOrSendsPlain) {
  slog_set_watcher(&Watch);
  std::vector<uint8_t> reply = Pattern(64, 5);
  {
    SCOPED_TRACE("after a version-41 prefix");
    ObscureRig rig(TcpObscureSocket::kFollowPeer);
    ASSERT_TRUE(rig.ok);
    rig.StartOwnerRecv();
    std::vector<uint8_t> hello = Pattern(30, 3);
    rig.Feed(Scramble(41, hello));
    EXPECT_EQ(rig.got, hello);
    EXPECT_EQ(rig.sock->ReceiveVersion(), 41);
    {
      std::lock_guard<std::mutex> lock(g_linesMutex);
      g_lines.clear();
    }
    ASSERT_EQ(rig.sock->Send(reply.data(), reply.size()), 0);
    EXPECT_TRUE(Logged("Opposite obscure version: 41"));
    std::vector<uint8_t> wire = rig.ReadPeer(12 + reply.size());
    int seen = 0;
    EXPECT_EQ(Unscramble(wire, &seen), reply);
    EXPECT_EQ(seen, 41);
  }
  {
    SCOPED_TRACE("before anything arrived");
    ObscureRig rig(TcpObscureSocket::kFollowPeer);
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.sock->Send(reply.data(), reply.size()), 0);
    EXPECT_EQ(rig.ReadPeer(reply.size()), reply);
  }
  slog_set_watcher(nullptr);
}

TEST(PtlTcpObscureSocketTest, PrefixOneBytePerReadIsHeldUntilDecided) {
  for (int version : {1, 2, 3, 41, 42, 43}) {
    SCOPED_TRACE(version);
    ObscureRig rig(0);
    ASSERT_TRUE(rig.ok);
    rig.StartOwnerRecv();
    std::vector<uint8_t> plain = Pattern(200, static_cast<uint8_t>(version));
    std::vector<uint8_t> wire = Scramble(version, plain);
    size_t prefix = wire.size() - plain.size();
    for (size_t i = 0; i < prefix; ++i) {
      rig.Feed(&wire[i], 1);
      if (i + 1 < 4) {
        EXPECT_TRUE(rig.got.empty()) << i;
      }
    }
    EXPECT_TRUE(rig.got.empty());
    rig.Feed(wire.data() + prefix, wire.size() - prefix);
    EXPECT_EQ(rig.got, plain);
    EXPECT_EQ(rig.sock->ReceiveVersion(), version);
  }
}

TEST(PtlTcpObscureSocketTest, StopInsideCallbackThenStartDeliversCachedBytesFirst) {
  ObscureRig rig(0);
  ASSERT_TRUE(rig.ok);
  rig.allocSize = 8;  // the cached bytes come out in pieces of 8
  rig.stopInCallback = true;
  rig.StartOwnerRecv();
  std::vector<uint8_t> first = Pattern(40, 1), later = Pattern(16, 77);
  std::vector<uint8_t> all = first;
  all.insert(all.end(), later.begin(), later.end());
  std::vector<uint8_t> wire = Scramble(42, all);
  size_t firstWire = wire.size() - later.size();
  rig.Feed(wire.data(), firstWire);
  ASSERT_EQ(rig.got.size(), 8u);  // stopped after the first piece
  ASSERT_TRUE(rig.sock->HasCache());
  // New bytes from the peer wait in the kernel while reading is stopped.
  ASSERT_EQ(::write(rig.peerFd, wire.data() + firstWire, later.size()),
            static_cast<ssize_t>(later.size()));
  rig.stopInCallback = false;
  ASSERT_EQ(rig.sock->StartRecv([](TcpObscureSocket* s, int status, uint8_t* data, size_t len) {
    auto* r = reinterpret_cast<ObscureRig*>(s->GetBindData());
    if (status == 0 && len > 0) r->got.insert(r->got.end(), data, data + len);
  }),
            0);
  EXPECT_EQ(rig.got.size(), 8u);  // not inside StartRecv: on a later turn
  for (int i = 0; i < 2000 && rig.got.size() < all.size(); ++i)
    rig.loop.RunOnce(UV_RUN_NOWAIT), ::usleep(200);
  EXPECT_EQ(rig.got, all);
  EXPECT_FALSE(rig.sock->HasCache());
}

TEST(PtlTcpObscureSocketTest, CloseWhileDeliveryIsDeferredDeliversNothing) {
  ObscureRig rig(0);
  ASSERT_TRUE(rig.ok);
  rig.allocSize = 8;
  rig.stopInCallback = true;
  rig.StartOwnerRecv();
  rig.Feed(Scramble(1, Pattern(40)));
  ASSERT_EQ(rig.got.size(), 8u);
  rig.stopInCallback = false;
  ASSERT_EQ(rig.sock->StartRecv([](TcpObscureSocket* s, int, uint8_t*, size_t) {
    reinterpret_cast<ObscureRig*>(s->GetBindData())->reads.push_back(999);
  }),
            0);
  size_t before = rig.reads.size();
  rig.CloseSocket();  // the queued delivery finds no owner and frees the cache
  rig.Spin();
  EXPECT_TRUE(rig.closed);
  EXPECT_EQ(rig.reads.size(), before);
}

TEST(PtlTcpObscureSocketTest, EndOfStreamWhileUndecidedPassesNoBuffer) {
  ObscureRig rig(0);
  ASSERT_TRUE(rig.ok);
  rig.StartOwnerRecv();
  std::vector<uint8_t> wire = Scramble(41, Pattern(10));
  rig.Feed(wire.data(), 2);
  ::shutdown(rig.peerFd, SHUT_WR);
  for (int i = 0; i < 2000 && rig.errors.empty(); ++i)
    rig.loop.RunOnce(UV_RUN_NOWAIT), ::usleep(500);
  ASSERT_EQ(rig.errors.size(), 1u);
  EXPECT_EQ(rig.errors[0], UV_EOF);
  EXPECT_EQ(rig.errorBuffers[0], nullptr);
  EXPECT_TRUE(rig.got.empty());
}

TEST(PtlTcpObscureSocketTest, PlainStreamBothWays) {
  ObscureRig rig(0);
  ASSERT_TRUE(rig.ok);
  rig.StartOwnerRecv();
  std::vector<uint8_t> in = Pattern(3000, 4), out = Pattern(5000, 6);
  rig.Feed(in);
  EXPECT_EQ(rig.got, in);
  EXPECT_EQ(rig.sock->ReceiveVersion(), 0);
  static const void* sentData;
  static int sentStatus;
  sentData = nullptr;
  sentStatus = -1;
  rig.sock->SetSendCallback([](TcpObscureSocket*, int status, const void* data, size_t) {
    sentData = data;
    sentStatus = status;
  });
  ASSERT_EQ(rig.sock->Send(out.data(), out.size()), 0);
  EXPECT_EQ(rig.ReadPeer(out.size()), out);
  rig.Spin();
  EXPECT_EQ(sentStatus, 0);
  EXPECT_EQ(sentData, out.data());
}

// Plain sends made while a write is under way go out behind it where they
// lie, more than one gathered write's worth, each reported once and in
// order; a send from inside a report keeps its place.
TEST(PtlTcpObscureSocketTest, PlainSendsQueuedBehindAWriteKeepOrderAndAreEachReported) {
  ObscureRig rig(0);
  ASSERT_TRUE(rig.ok);
  static std::vector<const void*> reported;
  static std::vector<int> statuses;
  static std::vector<uint8_t> extra;
  reported.clear();
  statuses.clear();
  extra = Pattern(77, 11);
  rig.sock->SetSendCallback([](TcpObscureSocket* s, int status, const void* data, size_t) {
    if (reported.size() == 3) s->Send(extra.data(), extra.size());
    reported.push_back(data);
    statuses.push_back(status);
  });
  std::vector<std::vector<uint8_t>> parts;
  const size_t count = TcpObscureSocket::kMaxNakedGather + 30;
  for (size_t i = 0; i < count; ++i)
    parts.push_back(Pattern(i % 3 == 1 ? 16384 : 22 + i % 5, static_cast<uint8_t>(i)));
  std::vector<uint8_t> expect;
  for (const auto& p : parts) {
    ASSERT_EQ(rig.sock->Send(p.data(), p.size()), 0);
    expect.insert(expect.end(), p.begin(), p.end());
  }
  expect.insert(expect.end(), extra.begin(), extra.end());
  EXPECT_EQ(rig.ReadPeer(expect.size()), expect);
  for (int i = 0; i < 200 && reported.size() < count + 1; ++i) rig.Spin();
  ASSERT_EQ(reported.size(), count + 1);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(reported[i], parts[i].data()) << i;
  EXPECT_EQ(reported[count], extra.data());
  EXPECT_EQ(statuses, std::vector<int>(count + 1, 0));
}

}  // namespace
}  // namespace PTL
