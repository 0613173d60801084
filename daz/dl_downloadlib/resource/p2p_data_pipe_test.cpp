#include "resource/p2p_data_pipe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <functional>

#include "resource/data_manager_write_data.h"
#include "data_pipe/p2p_pipe_manager.h"
#include "data_pipe/p2p_pipe_test_util.h"
#include "data_pipe/data_pipe_events.h"
#include "resource/pipe_memory_test_util.h"
#include "resource/relay_peer_manager.h"
#include "task_stat/task_stat_module.h"
#include "utility/setting.h"
#include "utility/data_memory_manager.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/singleton_ex.h"
#include "utility/task_data_memory.h"
#include "utility/thread_manager.h"
#include "utility/thread_test_util.h"

namespace p2p_data_pipe_test {

TEST(P2pDataPipeTest, TheConnectTimeoutIsTheOpenPipeSetting) {
  EXPECT_EQ(P2pDataPipe::OpenTimeoutMs(P2pDataPipe::kConnectTimeoutMs), 40000u) << "no settings";
  Setting* setting = SingletonEx<Setting>::CreateInstance();
  const Json::Value before = setting->GetDocument();
  const std::pair<Json::Value, uint32_t> cases[] = {{Json::Value(), 40000u},
                                                    {Json::Value(60000), 60000u},
                                                    {Json::Value(0), 40000u},
                                                    {Json::Value(-5), 40000u}};
  for (const auto& c : cases) {
    Json::Value doc;
    if (!c.first.isNull()) doc["content"]["P2P"]["p2p_open_pipe_timeout"] = c.first;
    setting->SetDocument(doc);
    EXPECT_EQ(P2pDataPipe::OpenTimeoutMs(P2pDataPipe::kConnectTimeoutMs), c.second)
        << c.first.toStyledString();
  }
  setting->SetDocument(before);
  SingletonEx<Setting>::DestroyInstance();
}

TEST(P2pDataPipeTest, RefusedDataIsOfferedAgainAfterTheResourceKindsDelay) {
  const struct {
    uint32_t random, comeFrom, ms;
  } cases[] = {{0, 16, 30},   {299, 16, 59},   {300, 16, 30},
               {0, 128, 150}, {299, 128, 299}, {599, 256, 299}};
  for (const auto& c : cases) {
    EXPECT_EQ(P2pDataPipe::RetryDelayMs(c.random, c.comeFrom), c.ms)
        << c.random << " " << c.comeFrom;
  }
}

P2P_RESOURCE Peer(bool v4, bool v6) {
  P2P_RESOURCE p;
  p.peerId = "REMOTEPEER000002";
  if (v4) p.ipv4 = PAL_IPADDR(htonl(0x7f000001));
  const uint8_t loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint8_t none[16] = {};
  p.ipv6 = PAL_IPADDR(v6 ? loop6 : none);
  return p;
}

TEST(P2pDataPipeTest, PeerFamiliesAlternateIPv6FirstUntilOneConnects) {
  P2pResource both(nullptr, nullptr, nullptr, nullptr, Peer(true, true), nullptr);
  EXPECT_EQ(both.SwitchIP(), 30);
  EXPECT_EQ(both.SwitchIP(), 2);
  EXPECT_EQ(both.SwitchIP(), 30);
  both.m_peer.connectedFamily = 2;  // a connection opened over IPv4
  EXPECT_EQ(both.SwitchIP(), 2);
  EXPECT_EQ(both.SwitchIP(), 2);
  P2pResource v4(nullptr, nullptr, nullptr, nullptr, Peer(true, false), nullptr);
  EXPECT_EQ(v4.SwitchIP(), 2);
  EXPECT_EQ(v4.SwitchIP(), 2);
  P2pResource v6(nullptr, nullptr, nullptr, nullptr, Peer(false, true), nullptr);
  EXPECT_EQ(v6.SwitchIP(), 30);
  EXPECT_EQ(v6.SwitchIP(), 30);
}

struct Listener : IP2pDataPipeEventListener {
  std::vector<int32_t> errors;
  int missing = 0;
  void OnRecvData(IDataPipe*, char*, const range&) override {}
  void OnResourceNotExist(IDataPipe*) override { ++missing; }
  void OnError(IDataPipe*, int32_t code) override { errors.push_back(code); }
  void OnOpen(IDataPipe*) override {}
  void OnAllDataRecved(IDataPipe*, const range&) override {}
  void OnDispatch(IDataPipe*) override {}
  void OnGetCanDownloadRanges(IDataPipe*, const RangeQueue&) override {}
  void OnChockWait(IDataPipe*) override {}
};

// The same peer found again: its record is taken, keeping the addresses
// only the known one had; the peer's ranges are unknown again.
TEST(P2pResourceUpdateTest, TheNewRecordIsTakenWithTheAddressesItLacked) {
  const struct {
    bool mine4, mine6, their4, their6, merge, took;
  } cases[] = {
      {true, false, false, true, true, true},  // it brings IPv6; it lacks IPv4: ours is kept
      {false, true, true, false, true, true},  // it brings IPv4
      {true, true, true, true, true, false},    {false, false, true, true, true, true},
      {true, false, false, true, false, false},  // no merge: its record as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mine4 << c.mine6 << c.their4 << c.their6 << c.merge);
    P2P_RESOURCE mine = Peer(c.mine4, c.mine6), theirs = Peer(c.their4, c.their6);
    mine.tcpPortV4 = 1000;
    theirs.tcpPortV6 = 2006;
    theirs.capabilityFlag = PeerCapability::kTcpMode;
    mine.capabilityFlag = PeerCapability::kSameNat;
    P2pResource known(nullptr, nullptr, nullptr, nullptr, mine, nullptr);
    P2pResource found(nullptr, nullptr, nullptr, nullptr, theirs, nullptr);
    known.OnGetCanDownloadRanges(nullptr, RangeQueue(range(0, 10)));
    ASSERT_TRUE(known.m_rangesKnown);
    EXPECT_EQ(known.Update(&found, c.merge), c.took);
    const bool keeps4 = c.their4 || (c.merge && c.mine4);
    EXPECT_EQ(known.m_peer.ipv4.value.v4 != 0 && !known.m_peer.ipv4.isIpV6(), keeps4);
    EXPECT_EQ(known.m_ipv4 != 0, keeps4);
    EXPECT_EQ(known.m_peer.tcpPortV4, (c.merge && c.mine4 && !c.their4) ? 1000u : 0u);
    EXPECT_EQ(known.m_peer.tcpPortV6, (c.merge && c.mine6 && !c.their6) ? 0u : 2006u);
    // The IPv4 half of the capability word goes with the IPv4 address.
    const bool ours4 = c.merge && c.mine4 && !c.their4;
    EXPECT_EQ((known.m_peer.capabilityFlag & PeerCapability::kSameNat) != 0, ours4);
    EXPECT_EQ((known.m_peer.capabilityFlag & PeerCapability::kTcpMode) != 0, !ours4);
    EXPECT_FALSE(known.m_rangesKnown);
  }
}

// Data pipes through one relay, none of which reaches it: the relay rests
// 30 s after each of seven failures and is given up at the eighth; a busy
// relay (11319) rests, an unavailable one is given up. The resource hears
// 11322 for each.
class RelayFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2pPipe::SetConnector([this](const tagPtlPeerInfo&, const TAG_SocketNativeMProp*) {
      return static_cast<PTLConnection*>(new p2p_pipe_test::MemConn(&m_loop, false));
    });
    m_peer = Peer(true, false);
    m_peer.contentId = std::string(20, 'g');
    m_peer.fileSize = 1000;
    RelayPeerInfo info;
    info.peerId = "RELAYPEER0000003";
    info.ipv4 = PAL_IPADDR(htonl(0x7f000002));
    info.tcpPort = 5000;
    m_relay = std::make_unique<RelayPeer>(&info);
  }
  void TearDown() override {
    m_loop.Run();
    P2pPipe::SetConnector(nullptr);
  }
  // One pipe through the relay that fails with `code` while connecting.
  void FailOnce(int32_t code) {
    P2pDataPipe pipe(&m_listener, &m_peer, &m_manager, nullptr, nullptr, nullptr);
    pipe.SetRelayPeer(m_relay.get());
    EXPECT_TRUE(m_relay->IsUsing());
    ASSERT_EQ(pipe.Open(), 0);
    ASSERT_EQ(pipe.GetPipeState(), DPS_CONNECTING);
    pipe.OnP2pPipeDownloadFailed(pipe.GetP2pPipe(), code);
    EXPECT_EQ(pipe.GetPipeState(), DPS_ERROR);
    EXPECT_FALSE(m_relay->IsUsing());
    m_loop.Run();
  }

  PalManualClock m_clock;
  ScopedPalClock m_scopedClock{&m_clock};
  p2p_pipe_test::Loop m_loop;
  P2pPipeManager m_manager;
  P2P_RESOURCE m_peer;
  Listener m_listener;
  std::unique_ptr<RelayPeer> m_relay;
};

TEST_F(RelayFailureTest, SevenFailuresRestTheRelayAndTheEighthGivesItUp) {
  for (int i = 1; i <= 8; ++i) {
    SCOPED_TRACE(i);
    FailOnce(150010);
    EXPECT_EQ(m_listener.errors.back(), P2pDataPipe::kErrRelayPath);
    EXPECT_EQ(m_relay->Failures(), static_cast<uint32_t>(i));
    if (i < 8) {
      EXPECT_FALSE(m_relay->IsAbandoned());
      EXPECT_TRUE(m_relay->IsCooling());
      m_clock.AdvanceMs(29999);
      EXPECT_TRUE(m_relay->IsCooling());
      m_clock.AdvanceMs(1);
      EXPECT_FALSE(m_relay->IsCooling());
    } else {
      EXPECT_TRUE(m_relay->IsAbandoned());
    }
  }
  EXPECT_EQ(m_listener.errors.size(), 8u);
  EXPECT_EQ(m_listener.missing, 0);
}

// A pipe has reached its peer only once a connection to the peer itself
// opened: reaching the relay is not enough.
TEST_F(RelayFailureTest, APipeReachedItsPeerOnlyOnceTheConnectionToItOpened) {
  for (bool relay : {false, true}) {
    SCOPED_TRACE(relay);
    P2pDataPipe pipe(&m_listener, &m_peer, &m_manager, nullptr, nullptr, nullptr);
    if (relay) pipe.SetRelayPeer(m_relay.get());
    ASSERT_EQ(pipe.Open(), 0);
    EXPECT_FALSE(pipe.ReachedSource());
    if (relay) {
      pipe.OnP2pPipeConnectedToRelayPeer(pipe.GetP2pPipe());
      EXPECT_FALSE(pipe.ReachedSource());
    }
    pipe.OnP2pPipeConnectedToRemotePeer(pipe.GetP2pPipe());
    EXPECT_TRUE(pipe.ReachedSource());
    pipe.Close();
    m_loop.Run();
  }
}

TEST_F(RelayFailureTest, RelayRefusalsRestOrGiveUpTheRelay) {
  const struct {
    int32_t code;
    bool abandoned, cooling;
  } cases[] = {{11319, false, true}, {11316, true, false}, {11317, true, false},
               {11318, true, false}, {11321, true, false}, {150208, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    m_relay->ResetAbandoned();
    m_clock.AdvanceMs(60000);
    FailOnce(c.code);
    EXPECT_EQ(m_listener.errors.back(), P2pDataPipe::kErrRelayPath);
    EXPECT_EQ(m_relay->IsAbandoned(), c.abandoned);
    EXPECT_EQ(m_relay->IsCooling(), c.cooling);
    EXPECT_EQ(m_relay->Failures(), 0u);  // refusals come from a relay that was reached
  }
}

// With the default thresholds the first failure of a pipe that never
// connected turns the relay on: the next IPv4 pipe goes through a relay.
// A relay-path failure (11322) counts nothing.
TEST_F(RelayFailureTest, AFailedConnectSendsTheNextPipeThroughARelay) {
  RelayPeerManager relays;
  RelayPeerInfo info;
  info.peerId = "RELAYPEER0000004";
  info.ipv4 = PAL_IPADDR(htonl(0x7f000003));
  std::vector<RelayPeer*> list{new RelayPeer(&info)};
  ASSERT_EQ(relays.InsertRelayPeers(list), 1u);
  P2pResource resource(nullptr, nullptr, nullptr, &relays, m_peer, nullptr);
  IDataPipe* first = nullptr;
  ASSERT_EQ(resource.CreateDataPipe(&first, DataPipeContext{}), 0);
  EXPECT_EQ(static_cast<P2pDataPipe*>(first)->GetRelayPeer(), nullptr);
  resource.OnError(first, P2pDataPipe::kErrRelayPath);
  EXPECT_EQ(resource.m_totalFailures, 0u);
  EXPECT_FALSE(resource.m_useRelay);
  resource.OnError(first, 150010);
  EXPECT_EQ(resource.m_totalFailures, 1u);
  EXPECT_EQ(resource.m_connectFailures, 1u);
  EXPECT_TRUE(resource.m_useRelay);
  IDataPipe* second = nullptr;
  ASSERT_EQ(resource.CreateDataPipe(&second, DataPipeContext{}), 0);
  RelayPeer* relay = static_cast<P2pDataPipe*>(second)->GetRelayPeer();
  ASSERT_NE(relay, nullptr);
  EXPECT_EQ(relay->PeerId(), "RELAYPEER0000004");
  EXPECT_TRUE(relay->IsUsing());
  resource.DeleteDataPipe(second);
  resource.DeleteDataPipe(first);
  EXPECT_FALSE(relay->IsUsing());
}

// The dispatcher's, the data writer's and the memory manager's side of a
// peer pipe: what reached them, and when.
struct Events : IDataPipeEvents {
  std::vector<std::string> seen;
  void OnOpen(IDataPipe*) override { seen.push_back("open"); }
  void OnFailed(IDataPipe*, int) override { seen.push_back("failed"); }
  void OnRecvData(IDataPipe*, const range&) override { seen.push_back("recv"); }
  void OnAllDataRecved(IDataPipe*, const range&) override { seen.push_back("all"); }
  void OnWantNextRange(IDataPipe*) override { seen.push_back("want"); }
};

// The memory, and the file its bytes are written into.
struct Memory : TestPipeMemory, IDataManagerWriteData {
  std::string file;
  void OutputDataAndReleaseBuffer(IResource*, char** buffer, uint64_t position,
                                  uint32_t length) override {
    if (file.size() < position + length) file.resize(position + length);
    std::memcpy(&file[position], *buffer, length);
    FreeDataBuffer(*buffer);
    *buffer = nullptr;
  }
};

// A peer resource's pipe over the in-memory connection, the far end driven
// by raw commands, on an engine thread with a manual clock: every event the
// resource posts runs after the call that posted it.
using P2pResourcePipeTest = EngineThreadTest;

// Opens the resource's pipe over an in-memory connection and plays the far
// end up to an unchoked pipe offered the whole 1000-byte file.
void OpenOfferedPipe(p2p_pipe_test::Loop& loop, Memory& memory, Events& events,
                     const P2P_RESOURCE& peer, std::unique_ptr<P2pResource>& resource,
                     IDataPipe*& pipe, p2p_pipe_test::MemConn*& near, uint64_t offered = 1000,
                     const std::function<void(IDataPipe*)>& beforeOpen = {},
                     const std::function<void()>& beforeHandshake = {}) {
  P2pPipe::SetConnector([&](const tagPtlPeerInfo&, const TAG_SocketNativeMProp*) {
    near = new p2p_pipe_test::MemConn(&loop, false);
    return static_cast<PTLConnection*>(near);
  });
  resource = std::make_unique<P2pResource>(&memory, &memory, nullptr, nullptr, peer, nullptr);
  DataPipeContext context;
  context.pipeEvents = &events;
  context.memoryManager = &memory;
  context.memoryFree = &memory;
  context.writeData = &memory;
  ASSERT_EQ(resource->CreateDataPipe(&pipe, context), 0);
  if (beforeOpen) beforeOpen(pipe);
  ASSERT_EQ(pipe->Open(), 0);
  loop.Run();
  ASSERT_NE(near, nullptr);
  if (beforeHandshake) beforeHandshake();
  near->Feed(p2p_pipe_test::HandshakeToIdle(offered));
  loop.Run();
}

// The far end of OpenOfferedPipe: a 1000-byte file on 127.0.0.1:4000, a
// peer whose retry waits half of 300-599 ms.
P2P_RESOURCE OfferedPeer() {
  P2P_RESOURCE peer = Peer(true, false);
  peer.contentId = std::string(20, 'g');
  peer.fileSize = 1000;
  peer.tcpPortV4 = 4000;
  peer.resComeFrom = 128;
  return peer;
}

// Asks for the whole file and answers with `data` while the memory refuses it.
void FeedRefusedBlock(p2p_pipe_test::Loop& loop, Memory& memory, IDataPipe* pipe,
                      p2p_pipe_test::MemConn* near, const std::string& data) {
  RangeQueue request(range(0, 1000));
  ASSERT_EQ(pipe->ChangeRanges(&request), 0);
  memory.refuse = true;
  P2pCmdRequestResponse resp;
  resp.m_position = 0;
  resp.m_dataLength = static_cast<uint32_t>(data.size());
  resp.m_data = data.data();
  near->Feed(p2p_pipe_test::Encode(resp));
  loop.Run();
}

// Refused by the memory, the block comes again as soon as a buffer goes
// back to the thread's pool, long before the retry timer's end.
TEST_F(P2pResourcePipeTest, DataRefusedByTheMemoryComesAgainWithTheNextFreedBuffer) {
  PalManualClock clock;
  ScopedPalClock scopedClock(&clock);
  QJManualTimerDriver driver(&clock);
  const pthread_t worker = StartWorker(
      [](void* d) {
        qj_init_thread_timer(static_cast<QJTimerDriver*>(d));
        qj_init_thread_task_memory_manager();
      },
      &driver);
  p2p_pipe_test::Loop loop;
  p2p_pipe_test::MemConn* near = nullptr;
  const P2P_RESOURCE peer = OfferedPeer();
  Memory memory;
  Events events;
  std::unique_ptr<P2pResource> resource;
  IDataPipe* pipe = nullptr;
  const std::string data(1000, 'q');
  RunOnAndSettle(worker, [&] {
    ASSERT_NO_FATAL_FAILURE(OpenOfferedPipe(loop, memory, events, peer, resource, pipe, near));
  });
  RunOnAndSettle(worker, [&] {
    ASSERT_NO_FATAL_FAILURE(FeedRefusedBlock(loop, memory, pipe, near, data));
    ASSERT_NE(static_cast<P2pDataPipe*>(pipe)->RetryTimerId(), 0u);
    EXPECT_EQ(qj_get_thread_task_memory_manager()->FreedBufferWaiters(), 1u);
    driver.Advance(10);
  });
  RunOnAndSettle(worker, [&] {
    EXPECT_TRUE(memory.file.empty());
    memory.refuse = false;
    // Another download gives a buffer back.
    TaskDataMemroy* pool = qj_get_thread_task_memory_manager();
    char* other = nullptr;
    ASSERT_EQ(pool->AllocMemory(7, &other, 100, 1, __FILE__, __LINE__), 0);
    pool->FreeMemory(other);
    EXPECT_EQ(pool->FreedBufferWaiters(), 0u);
    driver.Advance(1);  // 11 ms in all, the retry timer's end is 150 ms or more
    loop.Run();
  });
  RunOnAndSettle(worker, [&] {
    EXPECT_EQ(memory.file, data);
    EXPECT_EQ(static_cast<P2pDataPipe*>(pipe)->RetryTimerId(), 0u);
    resource->DeleteDataPipe(pipe);
    loop.Run();
    resource.reset();
    EXPECT_EQ(qj_get_thread_task_memory_manager()->FreedBufferWaiters(), 0u);
    P2pPipe::SetConnector(nullptr);
    qj_uninit_thread_task_memory_manager();
    qj_uninit_thread_timer();
  });
  EXPECT_EQ(memory.live, 0);
}

TEST_F(P2pResourcePipeTest, EventsRunLaterAndRefusedDataComesBackWhole) {
  PalManualClock clock;
  ScopedPalClock scopedClock(&clock);
  QJManualTimerDriver driver(&clock);
  const pthread_t worker =
      StartWorker([](void* d) { qj_init_thread_timer(static_cast<QJTimerDriver*>(d)); }, &driver);
  p2p_pipe_test::Loop loop;
  p2p_pipe_test::MemConn* near = nullptr;
  const P2P_RESOURCE peer = OfferedPeer();
  Memory memory;
  Events events;
  std::unique_ptr<P2pResource> resource;
  IDataPipe* pipe = nullptr;
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + 1);
  RunOnAndSettle(worker, [&] {
    ASSERT_NO_FATAL_FAILURE(OpenOfferedPipe(loop, memory, events, peer, resource, pipe, near));
    EXPECT_EQ(pipe->GetPipeState(), DPS_CONNECTED);
    EXPECT_TRUE(events.seen.empty());  // not inside the pipe's call
  });
  RunOnAndSettle(worker, [&] {
    EXPECT_EQ(events.seen, std::vector<std::string>{"open"});
    ASSERT_NO_FATAL_FAILURE(FeedRefusedBlock(loop, memory, pipe, near, data));
    EXPECT_NE(static_cast<P2pDataPipe*>(pipe)->RetryTimerId(), 0u);
    driver.Advance(149);
  });
  RunOnAndSettle(worker, [&] {
    EXPECT_TRUE(memory.file.empty());
    EXPECT_NE(static_cast<P2pDataPipe*>(pipe)->RetryTimerId(), 0u);
    memory.refuse = false;
    driver.Advance(150);  // 299 ms in all: the retry has run
    loop.Run();
    EXPECT_EQ(static_cast<P2pDataPipe*>(pipe)->RetryTimerId(), 0u);
    EXPECT_TRUE(memory.file.empty());  // written by a later event
  });
  RunOnAndSettle(worker, [&] {
    EXPECT_EQ(memory.file, data);
    EXPECT_EQ(events.seen, (std::vector<std::string>{"open", "recv", "all"}));
    resource->DeleteDataPipe(pipe);
    loop.Run();
    resource.reset();
    P2pPipe::SetConnector(nullptr);
    qj_uninit_thread_timer();
  });
  EXPECT_EQ(memory.live, 0);
}

// Near the end of its request the pipe asks its dispatcher, once, for the
// range after it; given, it goes out as a second REQUEST at once and the
// pipe reports all data received only when both are in. Only the range
// that continues the request is taken, and only one ahead.
TEST_F(P2pResourcePipeTest, NearTheEndOfARequestTheNextRangeIsAskedAhead) {
  PalManualClock clock;
  ScopedPalClock scopedClock(&clock);
  QJManualTimerDriver driver(&clock);
  const pthread_t worker =
      StartWorker([](void* d) { qj_init_thread_timer(static_cast<QJTimerDriver*>(d)); }, &driver);
  p2p_pipe_test::Loop loop;
  p2p_pipe_test::MemConn* near = nullptr;
  P2P_RESOURCE peer = OfferedPeer();
  peer.fileSize = 150000;
  Memory memory;
  Events events;
  std::unique_ptr<P2pResource> resource;
  IDataPipe* pipe = nullptr;
  std::string content(150000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  auto respond = [&](uint64_t pos, uint64_t len) {
    P2pCmdRequestResponse resp;
    resp.m_position = pos;
    resp.m_dataLength = static_cast<uint32_t>(len);
    resp.m_data = content.data() + pos;
    near->Feed(p2p_pipe_test::Encode(resp));
    loop.Run();
  };
  auto count = [&](const char* what) {
    return std::count(events.seen.begin(), events.seen.end(), std::string(what));
  };
  RunOnAndSettle(worker, [&] {
    ASSERT_NO_FATAL_FAILURE(
        OpenOfferedPipe(loop, memory, events, peer, resource, pipe, near, 150000));
  });
  RunOnAndSettle(worker, [&] {
    RangeQueue request(range(0, 100000));
    ASSERT_EQ(pipe->ChangeRanges(&request), 0);
    loop.Run();
    respond(0, 1000);
    respond(1000, 30000);  // 69000 left: more than the 64 KiB floor
  });
  RunOnAndSettle(worker, [&] {
    EXPECT_EQ(count("want"), 0);
    respond(31000, 30000);  // 39000 left
    respond(61000, 9000);   // asked once only
  });
  RunOnAndSettle(worker, [&] {
    EXPECT_EQ(count("want"), 1);
    EXPECT_EQ(pipe->TakeNextRange(range(110000, 40000)), -1);  // leaves a gap
    near->sent.clear();
    ASSERT_EQ(pipe->TakeNextRange(range(100000, 50000)), 0);
    EXPECT_EQ(pipe->TakeNextRange(range(150000, 1)), -1);  // one ahead at a time
    loop.Run();
    P2pCmdRequest req;
    ASSERT_EQ(req.Decode(near->sent.data(), static_cast<int32_t>(near->sent.size())), 0);
    EXPECT_EQ(req.m_filePos, 100000u);
    EXPECT_EQ(req.m_fileLength, 50000u);
    range left;
    pipe->UncompleteRanges(&left);
    EXPECT_EQ(left, range(70000, 80000));
    respond(70000, 30000);  // the first request done: not yet all
  });
  RunOnAndSettle(worker, [&] {
    EXPECT_EQ(count("all"), 0);
    EXPECT_EQ(pipe->GetPipeState(), DPS_READING);
    respond(100000, 30000);
    respond(130000, 20000);
  });
  RunOnAndSettle(worker, [&] {
    EXPECT_EQ(count("all"), 1);
    EXPECT_EQ(events.seen.back(), "all");
    // The range asked ahead became the one received; near its end the
    // pipe asked once more.
    EXPECT_EQ(count("want"), 2);
    EXPECT_EQ(pipe->GetPipeState(), DPS_IDLE);
    EXPECT_TRUE(memory.file == content);
    resource->DeleteDataPipe(pipe);
    loop.Run();
    resource.reset();
    P2pPipe::SetConnector(nullptr);
    qj_uninit_thread_timer();
  });
  EXPECT_EQ(memory.live, 0);
}

// A task's statistics report for the life of a test case: values read once
// it has ended ("<none>" for a key never written).
struct TaskReport {
  qjdownloadlib::TaskStatModule* stats =
      SingletonEx<qjdownloadlib::TaskStatModule>::CreateInstance();
  const uint32_t id = stats->GenerateReportId("P2spTaskStat");
  TaskReport() {
    stats->StartEvent(id);
    stats->InitTaskStatExt(id);
  }
  ~TaskReport() {
    stats->StopEvent(id);
    SingletonEx<qjdownloadlib::TaskStatModule>::DestroyInstance();
  }
  void End() { stats->UninitTaskStatExt(id); }
  std::string Value(const char* key) {
    std::string value = "<none>";
    stats->GetStatValue(id, key, value);
    return value;
  }
};

// A DCDN node's pipe marks its node as one that delivered on its first
// bytes and averages its life's speed into the task's report when its ranges
// are all in and again when it closes; another kind's pipe records neither.
TEST_F(P2pResourcePipeTest, DcdnPipesReportTheirNodeAndTheirSpeed) {
  struct Case {
    uint32_t comeFrom;
    const char* speed;     // "DcdnPipeDownloadSpeed" as "sum/count"
    const char* accepted;  // "DcdnAccPeerNum"
  };
  // 1000 bytes over the 100 ms since the pipe was made: 10000 bytes/s.
  const Case cases[] = {{128, "20000/2", "1"}, {6, "<none>", "0"}};
  for (const Case& c : cases) {
    PalManualClock clock;
    ScopedPalClock scopedClock(&clock);
    QJManualTimerDriver driver(&clock);
    const pthread_t worker =
        StartWorker([](void* d) { qj_init_thread_timer(static_cast<QJTimerDriver*>(d)); }, &driver);
    TaskReport report;
    const uint32_t id = report.id;
    p2p_pipe_test::Loop loop;
    p2p_pipe_test::MemConn* near = nullptr;
    P2P_RESOURCE peer = OfferedPeer();
    peer.resComeFrom = c.comeFrom;
    Memory memory;
    Events events;
    std::unique_ptr<P2pResource> resource;
    IDataPipe* pipe = nullptr;
    const std::string data(1000, 'd');
    RunOnAndSettle(worker, [&] {
      ASSERT_NO_FATAL_FAILURE(OpenOfferedPipe(loop, memory, events, peer, resource, pipe, near));
      pipe->m_reportId = id;
      pipe->m_resourceId = "node";
      RangeQueue request(range(0, 1000));
      ASSERT_EQ(pipe->ChangeRanges(&request), 0);
      clock.AdvanceMs(100);
      P2pCmdRequestResponse resp;
      resp.m_position = 0;
      resp.m_dataLength = static_cast<uint32_t>(data.size());
      resp.m_data = data.data();
      near->Feed(p2p_pipe_test::Encode(resp));
      loop.Run();
    });
    RunOnAndSettle(worker, [&] {
      EXPECT_EQ(memory.file, data);
      resource->DeleteDataPipe(pipe);
      loop.Run();
      resource.reset();
      P2pPipe::SetConnector(nullptr);
      qj_uninit_thread_timer();
    });
    report.End();
    EXPECT_EQ(report.Value("DcdnPipeDownloadSpeed"), c.speed) << c.comeFrom;
    EXPECT_EQ(report.Value("DcdnAccPeerNum"), c.accepted) << c.comeFrom;
    EXPECT_EQ(memory.live, 0);
  }
}

// A DCDN node's pipe records, once connected, how long its connect took as
// the task's average "DcdnPipeOpenSuccessCost"; another kind's records none.
TEST_F(P2pResourcePipeTest, ADcdnPipeRecordsHowLongItsConnectTook) {
  const std::pair<uint32_t, const char*> cases[] = {{128, "40/1"}, {6, "<none>"}};
  for (const auto& [comeFrom, cost] : cases) {
    PalManualClock clock;
    ScopedPalClock scopedClock(&clock);
    QJManualTimerDriver driver(&clock);
    const pthread_t worker =
        StartWorker([](void* d) { qj_init_thread_timer(static_cast<QJTimerDriver*>(d)); }, &driver);
    TaskReport report;
    const uint32_t id = report.id;
    p2p_pipe_test::Loop loop;
    p2p_pipe_test::MemConn* near = nullptr;
    P2P_RESOURCE peer = OfferedPeer();
    peer.resComeFrom = comeFrom;
    Memory memory;
    Events events;
    std::unique_ptr<P2pResource> resource;
    IDataPipe* pipe = nullptr;
    RunOnAndSettle(worker, [&] {
      ASSERT_NO_FATAL_FAILURE(OpenOfferedPipe(
          loop, memory, events, peer, resource, pipe, near, 1000,
          [&](IDataPipe* made) { made->m_reportId = id; }, [&] { clock.AdvanceMs(40); }));
      EXPECT_EQ(pipe->GetPipeState(), DPS_CONNECTED);
      resource->DeleteDataPipe(pipe);
      loop.Run();
      resource.reset();
      P2pPipe::SetConnector(nullptr);
      qj_uninit_thread_timer();
    });
    report.End();
    EXPECT_EQ(report.Value("DcdnPipeOpenSuccessCost"), cost) << comeFrom;
    EXPECT_EQ(memory.live, 0);
  }
}

}  // namespace p2p_data_pipe_test
