// The framework form of the peer pipe: downloads opened without a strategy,
// commands received one whole command per read.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data_pipe/p2p_pipe.h"
#include "task_stat/p2p_pipe_stat_sink.h"
#include "data_pipe/p2p_pipe_test_fixture.h"
#include "resource/p2p_resource.h"

namespace p2p_pipe_one_command_test {

using p2p_pipe_test::Encode;
using p2p_pipe_test::HandshakeToIdle;
using p2p_pipe_test::Header;
using p2p_pipe_test::kLocalId;
using p2p_pipe_test::kRemoteId;
using p2p_pipe_test::Loop;
using p2p_pipe_test::MemConn;
using p2p_pipe_test::P2pPipeFixture;
using p2p_pipe_test::RandomContent;
using p2p_pipe_test::Resp;

struct Downloader : P2pPipeDownloadEvent {
  std::deque<range> wanted;
  std::string file;
  std::vector<int32_t> failures;
  int refuseNext = 0;
  void OnP2pPipeDownloadIdle(P2pPipe* pipe) override {
    if (wanted.empty()) return;
    const range r = wanted.front();
    wanted.pop_front();
    EXPECT_EQ(pipe->DownloadRange(r), 0);
  }
  void OnP2pPipeDownloadFailed(P2pPipe*, int32_t code) override { failures.push_back(code); }
  bool OnP2pPipeDownloadRange(P2pPipe*, range& r, char* data) override {
    if (refuseNext > 0) {
      --refuseNext;
      return false;
    }
    if (file.size() < r.end()) file.resize(r.end());
    std::memcpy(&file[r.pos], data, r.len);
    return true;
  }
};

// Answers INTERESTED with its answer and an UNCHOKE sent back to back, and
// each REQUEST with responses of 16384 bytes gathered into one send.
struct Seeder : P2pPipeUploadEvent {
  std::string content;
  void OnP2pPipeRecvHandshake(P2pPipe* pipe, const P2pCmdHandShake&) override { pipe->Accept(); }
  void OnP2pPipeRecvInterested(P2pPipe* pipe) override {
    pipe->Unchoke();
    pipe->SetLocalRangeList(RangeQueue(range(0, content.size())));
  }
  void OnP2pPipeRecvRequest(P2pPipe* pipe, const P2pCmdRequest& req) override {
    pipe->BeginUploadBatch();
    for (uint64_t pos = req.m_filePos; pos < req.m_filePos + req.m_fileLength; pos += 16384) {
      const uint64_t len = std::min<uint64_t>(16384, req.m_filePos + req.m_fileLength - pos);
      EXPECT_EQ(pipe->UploadRange(0, content.data() + pos, range(pos, len)), 0);
    }
    pipe->EndUploadBatch();
  }
};

// Counts the strategy statistics a pipe reports.
struct StrategyCounter : P2pPipeStatSink {
  int strategy = 0;
  void AddProtocolStat(const std::string&, int64_t, uint64_t) override {}
  void AddPipeCounter(uint64_t, const std::string&, bool, uint64_t) override {}
  void AddPipePeerTypeStat(uint64_t, uint8_t, bool) override {}
  void AddP2pHandShakeErrorStat(int32_t, uint64_t) override {}
  void AddStrategyPipeStat(int, uint64_t, uint32_t, uint64_t) override { ++strategy; }
  void AddStrategyPipePerfStat(int, int64_t, uint64_t, uint32_t, uint64_t) override { ++strategy; }
};

// A connection whose reads the test completes by hand, with as many bytes
// as it likes: a transport that brings more than it was asked for.
struct HandConn : MemConn {
  using MemConn::MemConn;
  int32_t Recv(char* buffer, uint32_t length, int32_t option) override {
    lastBuffer = buffer;
    lastLength = length;
    lastOption = option;
    return 0;
  }
  char* lastBuffer = nullptr;
  uint32_t lastLength = 0;
  int32_t lastOption = -1;
};

// An Open that the transport refuses with its own code.
struct RefusingConn : MemConn {
  using MemConn::MemConn;
  int32_t Open() override { return 150003; }
};

enum class Far { kPipe, kRaw, kHand, kRefusing };

class P2pPipeOneCommandTest : public P2pPipeFixture {
 protected:
  void SetUp() override {
    P2pPipe::SetForm(P2pPipe::Form::kFramework);
    P2pPipeStatSink::Current() = &m_stat;
    SetUpRemoteOnLoopback("GCID0123456789abcdef", 200000);
    m_seeder.content = RandomContent(m_resource.fileSize, 11);
    P2pPipe::SetConnector([this](const tagPtlPeerInfo&, const TAG_SocketNativeMProp*) {
      MemConn* near = nullptr;
      if (m_far == Far::kHand) {
        near = m_hand = new HandConn(&m_loop, false);
      } else if (m_far == Far::kRefusing) {
        near = new RefusingConn(&m_loop, false);
      } else {
        near = new MemConn(&m_loop, false);
      }
      m_near = near;
      near->chunk = m_chunk;
      if (m_far != Far::kPipe) return static_cast<PTLConnection*>(near);
      auto* far = new MemConn(&m_loop, true);
      near->peer = far;
      far->peer = near;
      far->chunk = m_chunk;
      m_server = new P2pPipe(far, &m_owner);
      m_server->SetLocalPeerId(kRemoteId);
      EXPECT_EQ(m_server->OpenUpload(&m_seeder), 0);
      return static_cast<PTLConnection*>(near);
    });
  }
  void TearDown() override {
    P2pPipe::SetConnector(nullptr);
    CloseLeftOpen({m_client, m_server});
    P2pPipeStatSink::Current() = nullptr;
    P2pPipe::SetForm(P2pPipe::Form::kEngine);
  }
  P2pPipe* NewClient() {
    m_client = new P2pPipe(&m_resource, &m_owner);
    m_client->SetLocalPeerId(kLocalId);
    return m_client;
  }
  // Closes the client (and the server) and forgets them.
  void Finish() {
    TearDownPipes();
    m_client = m_server = nullptr;
    m_near = nullptr;
    m_hand = nullptr;
    m_owner.destroyed.clear();
  }
  void TearDownPipes() {
    for (P2pPipe* pipe : {m_client, m_server}) {
      if (pipe == nullptr || m_owner.destroyed.count(pipe) != 0) continue;
      pipe->CloseDownload();
      m_loop.Run();
      if (m_owner.destroyed.count(pipe) == 0) pipe->CloseUpload();
      m_loop.Run();
    }
  }

  Seeder m_seeder;
  Downloader m_down;
  StrategyCounter m_stat;
  P2pPipe* m_client = nullptr;
  P2pPipe* m_server = nullptr;
  MemConn* m_near = nullptr;
  HandConn* m_hand = nullptr;
  Far m_far = Far::kPipe;
  size_t m_chunk = SIZE_MAX;
};

TEST_F(P2pPipeOneCommandTest, WholeFileArrivesOneCommandPerReadWhateverTheSegments) {
  // The seeder sends its INTERESTED answer and UNCHOKE back to back and
  // gathers its responses into one send: each read still holds one command
  // (or one block's data) and nothing of the next.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    m_chunk = chunk;
    m_down = Downloader();
    m_down.wanted = {range(0, 100000), range(100000, 100000)};
    m_down.refuseNext = 1;  // no memory once: the same block comes again
    m_stat.strategy = 0;
    P2pPipe* client = NewClient();
    ASSERT_EQ(client->OpenDownload(1, &m_down), 0);
    EXPECT_EQ(client->OpenDownload(1, &m_down), P2pPipe::kErrState);
    for (int i = 0; i < 4; ++i) {
      m_loop.Run();
      client->NotifyDownloadRange();
    }
    m_loop.Run();
    EXPECT_TRUE(client->IsDownloadIdle());
    EXPECT_TRUE(m_down.failures.empty());
    EXPECT_EQ(m_down.file, m_seeder.content);
    // Every read asked for a whole length; the first of a command for one
    // header.
    ASSERT_NE(m_near, nullptr);
    ASSERT_FALSE(m_near->reads.empty());
    EXPECT_EQ(m_near->reads.front(), 9);
    for (int64_t length : m_near->reads) EXPECT_GT(length, 0);
    // The framework's opening reports no strategy statistics.
    EXPECT_EQ(m_stat.strategy, 0);
    Finish();
  }
}

TEST_F(P2pPipeOneCommandTest, HostileAndOddStreamsFailBothSidesWith305OrTheirCode) {
  const std::string block(1000, 'x');
  struct Case {
    const char* name;
    std::string bytes;  // sent after REQUEST (0, 2000)
    P2pPipe::State state;
    int32_t error;
    size_t delivered;
  };
  P2pCmd choke(P2P_CMD_CHOKE);
  const Case cases[] = {
      {"two responses and a choke in one segment",
       Resp(0, block) + Resp(1000, block) + Encode(choke), P2pPipe::Waiting, 0, 2000},
      {"header length 0", Header(68, 0, P2P_CMD_KEEP_ALIVE), P2pPipe::Failed, P2pPipe::kErrCommand,
       0},
      {"a header-only keep-alive, then a block", Header(68, 1, P2P_CMD_KEEP_ALIVE) + Resp(0, block),
       P2pPipe::Transferring, 0, 1000},
      {"length beyond the buffer", Header(68, 65536, P2P_CMD_KEEP_ALIVE), P2pPipe::Failed,
       P2pPipe::kErrCommand, 0},
      {"length near 2^32", Header(68, 0xFFFFFFF8u, P2P_CMD_KEEP_ALIVE) + "abcd", P2pPipe::Failed,
       P2pPipe::kErrCommand, 0},
      {"range outside the request", Resp(5000, block), P2pPipe::Failed, P2pPipe::kErrRange, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_far = Far::kRaw;
    m_down = Downloader();
    P2pPipe* pipe = NewClient();
    ASSERT_EQ(pipe->OpenDownload(1, &m_down), 0);
    m_loop.Run();
    ASSERT_EQ(pipe->GetDownloadState(), P2pPipe::HandsShaking);
    // Three commands in one segment are taken one by one.
    m_near->Feed(HandshakeToIdle(m_resource.fileSize));
    m_loop.Run();
    ASSERT_EQ(pipe->GetDownloadState(), P2pPipe::Idle);
    ASSERT_EQ(pipe->DownloadRange(range(0, 2000)), 0);
    m_loop.Run();
    m_near->Feed(c.bytes);
    m_loop.Run();
    EXPECT_EQ(pipe->GetDownloadState(), c.state);
    if (c.state == P2pPipe::Failed) {
      ASSERT_EQ(m_down.failures.size(), 1u);
      EXPECT_EQ(m_down.failures[0], c.error);
    } else {
      EXPECT_TRUE(m_down.failures.empty());
    }
    EXPECT_EQ(m_down.file, std::string(c.delivered, 'x'));
    Finish();
  }
}

TEST_F(P2pPipeOneCommandTest, AReadHoldingTwoCommandsFailsThePipeWith305) {
  // A transport that hands over more than the header asked for: the read
  // holds a whole HANDSHAKE_RESP and the start of the next command.
  m_far = Far::kHand;
  P2pPipe* pipe = NewClient();
  ASSERT_EQ(pipe->OpenDownload(1, &m_down), 0);
  m_loop.Run();
  ASSERT_NE(m_hand, nullptr);
  ASSERT_EQ(pipe->GetDownloadState(), P2pPipe::HandsShaking);
  ASSERT_EQ(m_hand->lastLength, 9u);
  EXPECT_EQ(m_hand->lastOption, kPtlRecvAll);
  P2pCmdHandShakeResponse hs;
  hs.m_peerId = kRemoteId;
  hs.m_version = 68;
  P2pCmd unchoke(P2P_CMD_UNCHOKE);
  const std::string two = Encode(hs) + Encode(unchoke);
  // The first read's buffer is the pipe's whole command buffer.
  std::memcpy(m_hand->lastBuffer, two.data(), two.size());
  pipe->OnConnectionRecv(m_hand, 0, m_hand->lastBuffer, static_cast<uint32_t>(two.size()));
  EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::Failed);
  ASSERT_EQ(m_down.failures.size(), 1u);
  EXPECT_EQ(m_down.failures[0], P2pPipe::kErrCommand);
}

TEST_F(P2pPipeOneCommandTest, OpeningWithoutStrategyGivesTheConnectsOwnCode) {
  // Both forms refuse a second opening and a missing listener alike; a
  // refused connect gives the transport's code in this form, 1 in the other.
  struct Case {
    const char* name;
    P2pPipe::Form form;
    int32_t refused;
  };
  for (const Case& c : {Case{"framework", P2pPipe::Form::kFramework, 150003},
                        Case{"engine", P2pPipe::Form::kEngine, 1}}) {
    SCOPED_TRACE(c.name);
    P2pPipe::SetForm(c.form);
    auto open = [&](P2pPipe* pipe, P2pPipeDownloadEvent* listener) {
      return c.form == P2pPipe::Form::kFramework ? pipe->OpenDownload(7, listener)
                                                 : pipe->OpenDownload(7, listener, 3);
    };
    m_far = Far::kRefusing;
    P2pPipe* pipe = NewClient();
    EXPECT_EQ(open(pipe, nullptr), P2pPipe::kErrNullListener);
    EXPECT_EQ(open(pipe, &m_down), c.refused);
    EXPECT_EQ(pipe->GetPipeId(), 0u);
    EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::Init);
    pipe->CloseDownload();
    m_loop.Run();
    Finish();
  }
  P2pPipe::SetForm(P2pPipe::Form::kFramework);
}

}  // namespace p2p_pipe_one_command_test
