// P2P pipes through a relay, their statistics and round-trip-time samples,
// over the in-memory connection with the far end driven by raw commands.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "data_pipe/p2p_pipe.h"
#include "task_stat/p2p_pipe_stat_sink.h"
#include "data_pipe/p2p_pipe_test_fixture.h"
#include "resource/p2p_resource.h"

namespace p2p_pipe_relay_stat_test {

using p2p_pipe_test::Encode;
using p2p_pipe_test::HandshakeToIdle;
using p2p_pipe_test::kLocalId;
using p2p_pipe_test::kRemoteId;
using p2p_pipe_test::MemConn;
using p2p_pipe_test::P2pPipeFixture;

const std::string kRelayId = "RELAYPEER0000003";

// Counts the callbacks of a download. The failure codes are kept in a list, so a test can check
// that a pipe failed exactly once and with which code.
struct Down : P2pPipeDownloadEvent {
  int toRelay = 0, toRemote = 0, idle = 0;
  std::vector<int32_t> failures;
  void OnP2pPipeConnectedToRelayPeer(P2pPipe*) override { ++toRelay; }
  void OnP2pPipeConnectedToRemotePeer(P2pPipe*) override { ++toRemote; }
  void OnP2pPipeDownloadIdle(P2pPipe*) override { ++idle; }
  void OnP2pPipeDownloadFailed(P2pPipe*, int32_t code) override { failures.push_back(code); }
  // Takes every block without storing it; these tests look at states and counters, not at content.
  bool OnP2pPipeDownloadRange(P2pPipe*, range&, char*) override { return true; }
};

// The upload side's listener. Its handshake and request handlers do nothing, so whatever a pipe
// sends under it was not asked for by the listener.
struct Up : P2pPipeUploadEvent {
  int relays = 0;
  std::string requester;
  void OnP2pPipeRecvRelay(P2pPipe*, const P2pCmdRelay& cmd) override {
    ++relays;
    requester = cmd.m_localPeerID;
  }
  void OnP2pPipeRecvHandshake(P2pPipe*, const P2pCmdHandShake&) override {}
  void OnP2pPipeRecvRequest(P2pPipe*, const P2pCmdRequest&) override {}
};

// Records what the pipes count.
struct Recorder : P2pPipeStatSink {
  // stats adds up the reported values, marks holds 1 however often a key is reported, and counts
  // grows with each report.
  std::map<std::string, int> stats, marks, counts;
  std::vector<int32_t> handshakeErrors;
  std::vector<int> states;
  // Keeps the last value reported for an entry, so an earlier one is overwritten.
  std::map<int, int64_t> perf;
  void AddProtocolStat(const std::string& key, int64_t value, uint64_t) override {
    stats[key] += value;
  }
  void AddPipeCounter(uint64_t, const std::string& key, bool once, uint64_t) override {
    // The once flag decides the map: a key reported twice with it still reads 1 in marks, while
    // without it the key reads 2 in counts.
    if (once) {
      marks[key] = 1;
    } else {
      ++counts[key];
    }
  }
  void AddPipePeerTypeStat(uint64_t, uint8_t, bool) override {}
  void AddP2pHandShakeErrorStat(int32_t code, uint64_t) override {
    handshakeErrors.push_back(code);
  }
  void AddStrategyPipeStat(int state, uint64_t, uint32_t, uint64_t) override {
    states.push_back(state);
  }
  void AddStrategyPipePerfStat(int entry, int64_t value, uint64_t, uint32_t, uint64_t) override {
    perf[entry] = value;
  }
};

// Runs real pipes over a MemConn that has no pipe at its far end. The test plays the remote by
// feeding encoded commands into m_near and reads the pipe's answers from m_near->sent. m_near,
// m_peer and m_peerId describe the latest connect, so a test with several pipes has to use them
// before it opens the next one.
class P2pPipeRelayStatTest : public P2pPipeFixture {
 protected:
  void SetUp() override {
    // Installed before any pipe exists, so the reports of its opening are recorded too.
    P2pPipeStatSink::Current() = &m_sink;
    SetUpRemoteOnLoopback(std::string(20, 'g'), 100000);
    m_resource.udpPortV4 = 4001;
    // Stands in for the transport's connect: it notes whom the pipe wanted to reach, then hands
    // over an in-memory connection. This is how a test tells a connect to the relay from one to
    // the target.
    P2pPipe::SetConnector([this](const tagPtlPeerInfo& peer, const TAG_SocketNativeMProp*) {
      m_peer = peer;
      m_peerId.assign(peer.peerId, peer.peerIdLength);
      m_near = new MemConn(&m_loop, false);
      return static_cast<PTLConnection*>(m_near);
    });
  }
  void TearDown() override {
    // The connector captures this fixture, so it is removed before the fixture goes away.
    P2pPipe::SetConnector(nullptr);
    // Closing a pipe can still report statistics, so the sink is detached only afterwards.
    CloseLeftOpen(m_pipes);
    P2pPipeStatSink::Current() = nullptr;
  }
  P2pPipe* Client(bool relay) {
    auto* pipe = new P2pPipe(&m_resource, &m_owner);
    pipe->SetLocalPeerId(kLocalId);
    // The relay is set before OpenDownload, which is when the pipe picks the peer to connect to.
    if (relay) {
      P2pRelayEndpoint r;
      r.peerId = kRelayId;
      r.ip = PAL_IPADDR(htonl(0x7f000002));
      r.tcpPort = 5000;
      r.udpPort = 5001;
      pipe->SetRelayPeer(r);
    }
    m_pipes.push_back(pipe);
    return pipe;
  }
  // The commands the client sent since the last call, by type.
  std::vector<uint8_t> SentTypes() {
    // Walks the sent bytes frame by frame. The length field at offset 4 counts from the type byte
    // at offset 8, so a frame takes 8 + length bytes: a command of only a type has length 1 and
    // takes 9. m_sentSeen is not reset for a new connection, so this serves one connection per
    // test.
    std::vector<uint8_t> types;
    const std::string& s = m_near->sent;
    size_t at = m_sentSeen;
    // Nine bytes are needed to read a frame's length and type; with fewer left the walk stops.
    while (at + 9 <= s.size()) {
      uint32_t length = 0;
      std::memcpy(&length, &s[at + 4], 4);
      types.push_back(static_cast<uint8_t>(s[at + 8]));
      at += 8 + length;
    }
    // Remembers the end of the last frame, so the next call lists only newer commands.
    m_sentSeen = at;
    return types;
  }
  static std::string RelayResp(uint8_t result, uint32_t reason) {
    P2pCmdRelayResponse cmd;
    cmd.m_relayByte = 7;
    cmd.m_result = result;
    cmd.m_reason = reason;
    return Encode(cmd);
  }

  Recorder m_sink;
  Down m_down;
  MemConn* m_near = nullptr;
  tagPtlPeerInfo m_peer{};
  std::string m_peerId;
  std::vector<P2pPipe*> m_pipes;
  size_t m_sentSeen = 0;
};

// The pipe connects to the relay, names the target in RELAY and shakes
// hands with the target once the relay says yes.
TEST_F(P2pPipeRelayStatTest, ThroughARelayTheTargetsHandshakeFollows) {
  P2pPipe* pipe = Client(true);
  ASSERT_EQ(pipe->OpenDownload(1, &m_down, 9), 0);
  m_loop.Run();
  // The connect goes to the relay's id and address, not to those of the resource.
  EXPECT_EQ(m_peerId, kRelayId);
  EXPECT_EQ(m_peer.tcpPort, 5000);
  uint32_t address = 0;
  // The first four bytes of the address field hold the IPv4 address in network order.
  std::memcpy(&address, m_peer.address, 4);
  EXPECT_EQ(address, htonl(0x7f000002));
  // One run of the loop completes the connect and sends RELAY; the pipe now waits for the relay's
  // answer, and the target does not count as reached yet.
  EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::RelayConnecting);
  EXPECT_EQ(m_down.toRelay, 1);
  EXPECT_EQ(m_down.toRemote, 0);
  P2pCmdRelay relay;
  // Decoding from the start of the sent bytes works because RELAY is the first command on the
  // connection.
  ASSERT_EQ(relay.Decode(m_near->sent.data(), static_cast<int32_t>(m_near->sent.size())), 0);
  EXPECT_EQ(relay.m_localPeerID, kLocalId);
  EXPECT_EQ(relay.m_targetPeerID, kRemoteId);
  EXPECT_EQ(relay.m_targetIP, std::string("\x7f\x00\x00\x01", 4));
  EXPECT_EQ(relay.m_targetTcpPort, 4000);
  EXPECT_EQ(relay.m_targetUdpPort, 4001);
  // This call also moves past RELAY, so the next one shows what the relay's answer set off.
  EXPECT_EQ(SentTypes(), std::vector<uint8_t>{P2P_CMD_RELAY});
  // Result 0 is the relay's yes; the same connection then carries the handshake meant for the
  // target.
  m_near->Feed(RelayResp(0, 0));
  m_loop.Run();
  EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::HandsShaking);
  EXPECT_TRUE(pipe->IsRelayConnected());
  EXPECT_EQ(m_down.toRemote, 1);
  EXPECT_EQ(SentTypes(), std::vector<uint8_t>{P2P_CMD_HANDSHAKE});
  EXPECT_EQ(pipe->DownloadStep(), P2pPipe::kStepHandshake);
  // The relay is invisible from here on: the target answers.
  m_near->Feed(HandshakeToIdle(m_resource.fileSize));
  m_loop.Run();
  EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::Idle);
  EXPECT_TRUE(m_down.failures.empty());
}

// Result 1 is split by reason: 1, 2 and 3 give 11317, 11318 and 11319, and the other reasons tried
// give 11316. For result 2 the reason does not matter (11320), and 3 and 200 both give 11321. Each
// pair is checked on the function and on a live pipe, which must fail once with that code.
TEST_F(P2pPipeRelayStatTest, RelayAnswersMapToTheirCodes) {
  const struct {
    uint8_t result;
    uint32_t reason;
    int32_t code;
  } cases[] = {{1, 1, 11317}, {1, 2, 11318}, {1, 3, 11319}, {1, 0, 11316},  {1, 7, 11316},
               {2, 0, 11320}, {2, 3, 11320}, {3, 0, 11321}, {200, 1, 11321}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.result) << "/" << c.reason);
    EXPECT_EQ(P2pPipe::RelayRespCode(c.result, c.reason), c.code);
    // A fresh listener state per round, so failures holds this pipe's code alone.
    m_down = Down();
    P2pPipe* pipe = Client(true);
    ASSERT_EQ(pipe->OpenDownload(1, &m_down, 9), 0);
    m_loop.Run();
    m_near->Feed(RelayResp(c.result, c.reason));
    m_loop.Run();
    EXPECT_EQ(m_down.failures, std::vector<int32_t>{c.code});
    EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::Failed);
  }
  // With result 0 the reason is ignored and there is no error.
  EXPECT_EQ(P2pPipe::RelayRespCode(0, 9), 0);
}

// A RELAY_RESP once the handshake is under way, or on a pipe with no relay,
// is ignored.
TEST_F(P2pPipeRelayStatTest, ALateRelayAnswerIsIgnored) {
  P2pPipe* pipe = Client(false);
  ASSERT_EQ(pipe->OpenDownload(1, &m_down, 9), 0);
  m_loop.Run();
  ASSERT_EQ(pipe->GetDownloadState(), P2pPipe::HandsShaking);
  // The answer that fails a relaying pipe with 11319 must leave this one, already shaking hands,
  // as it was.
  m_near->Feed(RelayResp(1, 3));
  m_loop.Run();
  EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::HandsShaking);
  EXPECT_TRUE(m_down.failures.empty());
}

// This peer relays for nobody: a RELAY moves the upload side on and is
// left unanswered.
TEST_F(P2pPipeRelayStatTest, ARelayRequestOnAPassivePipeIsKeptAndUnanswered) {
  // A pipe built from an existing connection is the passive kind; it does not go through the
  // connector.
  auto* conn = new MemConn(&m_loop, true);
  auto* pipe = new P2pPipe(conn, &m_owner);
  m_pipes.push_back(pipe);
  Up up;
  ASSERT_EQ(pipe->OpenUpload(&up), 0);
  P2pCmdRelay relay;
  relay.m_localPeerID = kLocalId;
  relay.m_targetPeerID = kRemoteId;
  relay.m_targetIP = std::string("\x7f\x00\x00\x01", 4);
  relay.m_targetTcpPort = 4000;
  conn->Feed(Encode(relay));
  m_loop.Run();
  EXPECT_EQ(pipe->GetUploadState(), P2pPipe::RelayConnecting);
  EXPECT_EQ(up.relays, 1);
  // The pipe takes its remote's id from the RELAY, since no handshake has arrived.
  EXPECT_EQ(pipe->GetPeerId(), kLocalId);
  // The whole request stays readable on the pipe after the callback.
  EXPECT_EQ(pipe->GetRelayRequest().m_targetPeerID, kRemoteId);
  EXPECT_TRUE(conn->sent.empty());
}

// The samples form a window of 300: a further one pushes out the oldest.
TEST_F(P2pPipeRelayStatTest, RoundTripSamplesKeepTheLatest300) {
  P2pPipe* pipe = Client(false);
  // Set before opening, so polling is already on once the connect completes.
  pipe->SetGetTcpInfoSwitch(true);
  ASSERT_EQ(pipe->OpenDownload(1, &m_down, 9), 0);
  m_loop.Run();
  ASSERT_TRUE(pipe->IsPollingTcpInfo());
  tagPtlTcpInfo info{};
  info.rtt = 10;
  // Reports are delivered by hand, which fills the window exactly without waiting for any timer.
  for (int i = 0; i < 300; ++i) pipe->OnConnectionGetTcpInfo(m_near, &info);
  info.rtt = 20;
  pipe->OnConnectionGetTcpInfo(m_near, &info);
  ASSERT_EQ(pipe->RttSamples().size(), 300u);
  // Of 301 reports the first 10 is gone, leaving 299 of them and one 20.
  EXPECT_EQ(std::count(pipe->RttSamples().begin(), pipe->RttSamples().end(), 10), 299);
  EXPECT_EQ(pipe->RttSamples().back(), 20);
  // The sum is 299 * 10 + 20 = 3010, and 3010 / 300 is 10 in whole numbers.
  EXPECT_EQ(pipe->GetAvgRTT(), 10);
  // A report without information ends the polling.
  P2pPipe* other = Client(false);
  other->SetGetTcpInfoSwitch(true);
  ASSERT_EQ(other->OpenDownload(2, &m_down, 9), 0);
  m_loop.Run();
  // The null report is stored as a sample of -1, which also becomes the average.
  other->OnConnectionGetTcpInfo(m_near, nullptr);
  EXPECT_EQ(other->RttSamples(), std::deque<int64_t>{-1});
  EXPECT_FALSE(other->IsPollingTcpInfo());
  EXPECT_EQ(other->GetAvgRTT(), -1);
  // Once polling has ended, a valid report is no longer added.
  other->OnConnectionGetTcpInfo(m_near, &info);
  EXPECT_EQ(other->RttSamples().size(), 1u);
}

// How far the download side got and how it ended, counted when it closes.
TEST_F(P2pPipeRelayStatTest, ProtocolStepsAreCountedWhenTheDownloadSideCloses) {
  P2pPipe* pipe = Client(false);
  ASSERT_EQ(pipe->OpenDownload(1, &m_down, 9), 0);
  m_loop.Run();
  m_near->Feed(HandshakeToIdle(m_resource.fileSize));
  m_loop.Run();
  ASSERT_EQ(pipe->DownloadRange(range(0, 100)), 0);
  P2pCmdRequestResponse resp;
  const std::string data(100, 'd');
  resp.m_position = 0;
  resp.m_dataLength = 100;
  resp.m_data = data.data();
  // One response covers all 100 bytes asked for, so the request is complete and the pipe is Idle
  // again.
  m_near->Feed(Encode(resp));
  m_loop.Run();
  ASSERT_EQ(pipe->GetDownloadState(), P2pPipe::Idle);
  // The step is the furthest point reached and stays at the request although the state is back to
  // Idle.
  EXPECT_EQ(pipe->DownloadStep(), P2pPipe::kStepRequest);
  // The loop does not run before the checks, so the counts must come from CloseDownload itself.
  pipe->CloseDownload();
  for (const char* key : {"P2pTotalRequestNum", "P2pTotalXchokeNum", "P2pTotalInterestedNum",
                          "P2pTotalHandShakeNum", "P2pHandshakeSuccessNum", "P2pInterestSuccessNum",
                          "P2pUnchokedSuccessNum", "P2pRequestSuccessNum"}) {
    EXPECT_EQ(m_sink.stats[key], 1) << key;
  }
  // All eight keys were found above, so a size of 8 shows that nothing else was counted.
  EXPECT_EQ(m_sink.stats.size(), 8u);
  EXPECT_EQ(pipe->DownloadStep(), P2pPipe::kStepNone);
  // Compared in order and with repeats: the last report returns to 3 after 4 and 5.
  EXPECT_EQ(m_sink.states, (std::vector<int>{0, 1, 2, 3, 4, 5, 3}));
  // Uses count, because the index operator would create the missing entry.
  EXPECT_EQ(m_sink.perf.count(0), 1u);
  EXPECT_EQ(m_sink.perf[5], -1);  // no round-trip samples
}

// Results 106 and 102 have counters of their own. Another value, here 7, falls under the general
// key, and it alone is also passed on as a handshake error code.
TEST_F(P2pPipeRelayStatTest, AHandshakeRefusalCountsUnderItsStep) {
  const struct {
    uint8_t result;
    const char* key;
  } cases[] = {{106, "P2pHandShakeErrUpLoadOverMaxNum"},
               {102, "P2pHandShakeErrFileNotExistNum"},
               {7, "P2pHandshakeOtherErrNum"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A new recorder per round keeps the counts of the previous pipe out of the exact checks.
    m_sink = Recorder();
    P2pPipe* pipe = Client(false);
    ASSERT_EQ(pipe->OpenDownload(1, &m_down, 9), 0);
    m_loop.Run();
    P2pCmdHandShakeResponse hs;
    hs.m_peerId = kRemoteId;
    hs.m_result = c.result;
    m_near->Feed(Encode(hs));
    m_loop.Run();
    pipe->CloseDownload();
    EXPECT_EQ(m_sink.stats["P2pTotalHandShakeNum"], 1);
    EXPECT_EQ(m_sink.stats[c.key], 1);
    // A refused handshake ends the exchange before INTERESTED, so that step must not appear at
    // all.
    EXPECT_EQ(m_sink.stats.count("P2pTotalInterestedNum"), 0u);
    EXPECT_EQ(m_sink.handshakeErrors.size(), c.result == 7 ? 1u : 0u);
    m_loop.Run();
  }
}

// The transport's closing record of a download connection.
TEST_F(P2pPipeRelayStatTest, ConnectionRecordsCountByTransportMethodAndResult) {
  // Each row is one closing record and the full set of keys it must produce. Result 8 counts as a
  // success, 6 as a failure, and 0 as a local close that is neither. Transport and method together
  // pick the family of keys: 1/1 TcpDirect, 1/2 TcpBroker, 2/3 PunchHole. The flags add the relay
  // and peer lookup keys, and the IPv6 row repeats its punch hole keys with an IPv6 prefix.
  const struct {
    uint32_t transport, method, result;
    uint64_t flags;
    bool ipv6;
    // marks are the keys reported with the once flag, counts those reported without it.
    std::vector<std::string> marks, counts;
  } cases[] = {
      {1,
       1,
       8,
       0,
       false,
       {"TotalConnectPeerNum", "TotalPtlConnectPeerNum", "TotalSuccessConnectPeerNum",
        "TotalSuccessPtlConnectPeerNum", "TcpDirectPeerResNumForOnce",
        "TcpDirectSuccessConnectNumForOnce", "TotalIPv4ConnPeerNum", "TotalSuccPtlIPv4ConnPeerNum"},
       {"P2pConnectTotalNum", "P2pConnectSuccessNum", "TcpDirectPeerResNum",
        "TcpDirectSuccessConnectNum", "P2pIPv4ConnTotalNum", "P2pIPv4ConnSuccNum"}},
      {1,
       2,
       6,
       1 | 16,
       false,
       {"TotalConnectPeerNum", "TotalPtlConnectPeerNum", "TcpBrokerNumForOnce",
        "TotalIPv4ConnPeerNum"},
       {"P2pConnectTotalNum", "TcpBrokerNum", "TcpBrokerOfflineNum", "TcpBrokerGetPeerSnTotalNum",
        "TcpBroker2ReqCmdRelayNum", "P2pIPv4ConnTotalNum", "P2pIPv4ConnFailNum"}},
      {2,
       3,
       0,
       16 | 32,
       true,
       {"TotalConnectPeerNum", "TotalPtlConnectPeerNum", "PunchHoleNumForOnce",
        "IPv6PunchHolePeerNum", "TotalIPv6ConnPeerNum"},
       {"P2pConnectTotalNum", "P2pConnectLocalCloesNum", "PunchHoleNum", "PunchHoleLocalCloesNum",
        "ICallSomeOneRelayNum", "ICallSomeOneRelaySuccessNum", "IPv6PunchHoleNum",
        "IPv6PunchHoleLocalCloesNum", "IPv6ICallSomeOneRelayNum", "IPv6ICallSomeOneRelaySuccessNum",
        "P2pIPv6ConnTotalNum"}},
  };
  const uint8_t loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.transport << "/" << c.method << "/" << c.result);
    m_sink = Recorder();
    // The family is set before the pipe is made; it decides whether the IPv4 or the IPv6 keys are
    // expected.
    m_resource.family = c.ipv6 ? 30 : 2;
    m_resource.ipv6 = PAL_IPADDR(loop6);
    P2pPipe* pipe = Client(false);
    ASSERT_EQ(pipe->OpenDownload(1, &m_down, 9), 0);
    m_loop.Run();
    PtlConnectionStat stat;
    stat.transport = c.transport;
    stat.method = c.method;
    stat.result = c.result;
    stat.flags = c.flags;
    // Kept in a local because the listener is cleared on it and it is then passed to the call that
    // frees it.
    MemConn* conn = m_near;
    // The close is delivered by hand below, so the connection must not call back into a pipe that
    // is already freed.
    conn->SetListener(nullptr);
    pipe->OnConnectionClose(conn, stat);  // frees the connection and the pipe
    // The pipe is gone here; its pointer serves only as a lookup key.
    ASSERT_EQ(m_owner.destroyed.count(pipe), 1u);
    std::vector<std::string> marks, counts;
    for (const auto& [k, v] : m_sink.marks) marks.push_back(k);
    for (const auto& [k, v] : m_sink.counts) counts.push_back(k);
    std::vector<std::string> wantMarks = c.marks, wantCounts = c.counts;
    // The recorder's maps give their keys in sorted order, so the expected lists are sorted to
    // match.
    std::sort(wantMarks.begin(), wantMarks.end());
    std::sort(wantCounts.begin(), wantCounts.end());
    // Whole lists are compared, so an extra key fails the test just as a missing one does.
    EXPECT_EQ(marks, wantMarks);
    EXPECT_EQ(counts, wantCounts);
    m_loop.Run();
  }
  // The last row leaves the resource on the IPv6 family; this puts the IPv4 one back.
  m_resource.family = 2;
}

}  // namespace p2p_pipe_relay_stat_test
