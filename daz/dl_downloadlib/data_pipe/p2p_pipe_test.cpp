#include "data_pipe/p2p_pipe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data_pipe/p2p_pipe_test_fixture.h"
#include "resource/p2p_resource.h"
#include "utility/permission_control.h"

namespace p2p_pipe_test {

const std::string kGcid = "GCID0123456789abcdef";

// Fetches `wanted` ranges one after another into `file`.
struct Downloader : P2pPipeDownloadEvent {
  std::deque<range> wanted;
  std::string file;
  std::vector<int32_t> failures;
  int idle = 0;
  int refuseNext = 0;  // refuse this many blocks (no memory)
  int refused = 0;
  // Reads the transport holds while a block is handed over, at least (not
  // counting a block offered again: the reads wait while it is held).
  const MemConn* conn = nullptr;
  size_t fewestReadsPosted = SIZE_MAX;
  bool offeredAgain = false;
  void OnP2pPipeDownloadIdle(P2pPipe* pipe) override {
    ++idle;
    if (wanted.empty()) return;
    range r = wanted.front();
    wanted.pop_front();
    EXPECT_EQ(pipe->DownloadRange(r), 0);
  }
  void OnP2pPipeDownloadFailed(P2pPipe*, int32_t code) override { failures.push_back(code); }
  bool OnP2pPipeDownloadRange(P2pPipe*, range& r, char* data) override {
    if (refuseNext > 0) {
      --refuseNext;
      ++refused;
      offeredAgain = true;
      return false;
    }
    if (file.size() < r.end()) file.resize(r.end());
    std::memcpy(&file[r.pos], data, r.len);
    if (conn != nullptr && !offeredAgain)
      fewestReadsPosted = std::min(fewestReadsPosted, conn->ReadsPosted());
    offeredAgain = false;
    return true;
  }
};

// Serves `content` to whoever shakes hands.
struct Seeder : P2pPipeUploadEvent {
  std::string content;
  int rejectWith = 0;
  int fins = 0;
  int handshakes = 0;
  bool gather = false;           // answers a request in one upload batch
  uint32_t expect = 0;           // the size the batch is told to expect
  size_t chokeAfter = SIZE_MAX;  // chokes inside the batch after this many
  uint64_t unit = 0;             // response size; 0: the most the remote takes
  bool hog = false;              // takes a batch's worth of heap before each answer
  std::vector<std::unique_ptr<char[]>> hogged;
  std::vector<range> completed;
  void OnP2pPipeRecvHandshake(P2pPipe* pipe, const P2pCmdHandShake&) override {
    ++handshakes;
    if (rejectWith != 0) {
      pipe->Reject(static_cast<uint8_t>(rejectWith));
    } else {
      pipe->Accept();
    }
  }
  void OnP2pPipeRecvInterested(P2pPipe* pipe) override {
    pipe->Unchoke();
    pipe->SetLocalRangeList(RangeQueue(range(0, content.size())));
  }
  void OnP2pPipeRecvRequest(P2pPipe* pipe, const P2pCmdRequest& req) override {
    const uint64_t unit = this->unit != 0 ? this->unit : pipe->GetLocalRequestRespMaxSize();
    // A buffer the pipe freed would be the heap's first choice for this.
    if (hog) hogged.emplace_back(new char[P2pPipe::kUploadBatchBytes]);
    if (gather) pipe->BeginUploadBatch(expect);
    size_t n = 0;
    for (uint64_t pos = req.m_filePos; pos < req.m_filePos + req.m_fileLength; pos += unit) {
      const uint64_t len = std::min(unit, req.m_filePos + req.m_fileLength - pos);
      EXPECT_EQ(pipe->UploadRange(0, content.data() + pos, range(pos, len)), 0);
      if (++n == chokeAfter) {
        pipe->Choke();
        break;
      }
    }
    if (gather) pipe->EndUploadBatch();
  }
  void OnP2pPipeUploadRange(P2pPipe*, int32_t error, const range& r, const char* data) override {
    EXPECT_EQ(error, 0);
    EXPECT_EQ(data, content.data() + r.pos);
    completed.push_back(r);
  }
  void OnP2pPipeRecvFin(P2pPipe*) override { ++fins; }
};

// A REQUEST_RESP head (version 68) with a chosen header length.
std::string RespHead(uint32_t headerLength, uint8_t result, uint64_t pos, uint32_t dataLen) {
  std::string out = Header(68, headerLength, P2P_CMD_REQUEST_RESP);
  out.push_back(static_cast<char>(result));
  out.append(reinterpret_cast<const char*>(&pos), 8);
  out.append(reinterpret_cast<const char*>(&dataLen), 4);
  return out;
}

class P2pPipeTest : public P2pPipeFixture {
 protected:
  void SetUp() override {
    SetUpRemoteOnLoopback(kGcid, 300000);
    m_seeder.content = RandomContent(m_resource.fileSize, 7);
    // Connecting makes an in-memory pair; the far end is a passive pipe
    // served by m_seeder unless the test drives the bytes itself.
    P2pPipe::SetConnector([this](const tagPtlPeerInfo& peer, const TAG_SocketNativeMProp*) {
      EXPECT_EQ(std::string(peer.peerId, peer.peerIdLength), kRemoteId);
      auto* near = new MemConn(&m_loop, false);
      m_near = near;
      if (m_raw) return static_cast<PTLConnection*>(near);
      auto* far = new MemConn(&m_loop, true);
      near->peer = far;
      far->peer = near;
      near->chunk = m_chunk;
      far->chunk = m_chunk;
      m_far = far;
      m_server = new P2pPipe(far, &m_owner);
      m_server->SetLocalPeerId(kRemoteId);
      m_server->SetSizes(m_package, 65536);
      EXPECT_EQ(m_server->OpenUpload(&m_seeder), 0);
      return static_cast<PTLConnection*>(near);
    });
  }
  void TearDown() override {
    P2pPipe::SetConnector(nullptr);
    CloseLeftOpen({m_client, m_server});
  }

  P2pPipe* NewClient() {
    m_client = new P2pPipe(&m_resource, &m_owner);
    m_client->SetLocalPeerId(kLocalId);
    m_client->SetSizes(m_package, 65536);
    return m_client;
  }

  // A client driven by raw bytes up to download state Idle.
  P2pPipe* RawClientIdle(uint32_t version = 68) {
    m_raw = true;
    P2pPipe* pipe = NewClient();
    EXPECT_EQ(pipe->OpenDownload(1, &m_down, 9), 0);
    m_loop.Run();
    EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::HandsShaking);
    m_near->Feed(HandshakeToIdle(m_resource.fileSize, version));
    m_loop.Run();
    EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::Idle);
    return pipe;
  }

  Seeder m_seeder;
  Downloader m_down;
  P2pPipe* m_client = nullptr;
  P2pPipe* m_server = nullptr;
  MemConn* m_near = nullptr;
  MemConn* m_far = nullptr;
  bool m_raw = false;
  size_t m_chunk = SIZE_MAX;
  uint32_t m_package = 32768;
};

TEST_F(P2pPipeTest, DownloadsWholeFileAcrossChunkingsAndBothRolesReachIdle) {
  for (size_t chunk : {size_t{1}, size_t{5}, size_t{7}, size_t{4096}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    m_chunk = chunk;
    m_owner.destroyed.clear();
    m_down = Downloader();
    m_down.wanted = {range(0, 100000), range(100000, 100000), range(200000, 100000)};
    m_down.refuseNext = 2;  // no memory twice: the same block comes again
    P2pPipe* client = NewClient();
    ASSERT_EQ(client->OpenDownload(1, &m_down, 9), 0);
    ASSERT_NE(m_near, nullptr);
    m_down.conn = m_near;
    EXPECT_EQ(client->OpenDownload(1, &m_down, 9), P2pPipe::kErrState);
    // A refused block is offered again when memory is back.
    for (int i = 0; i < 10; ++i) {
      m_loop.Run();
      client->NotifyDownloadRange();
    }
    m_loop.Run();
    EXPECT_TRUE(client->IsDownloadIdle());
    EXPECT_EQ(m_down.refused, 2);
    EXPECT_EQ(m_down.file, m_seeder.content);
    // While one buffer's bytes are framed, the other's read is with the
    // transport: it is never left without a read to fill; idle, it holds
    // one read per buffer.
    EXPECT_GE(m_down.fewestReadsPosted, 1u);
    EXPECT_EQ(m_near->ReadsPosted(), 2u);
    EXPECT_TRUE(m_down.failures.empty());
    EXPECT_EQ(m_server->GetUploadState(), P2pPipe::Transferring);
    EXPECT_EQ(m_server->GetPeerId(), kLocalId);
    EXPECT_EQ(m_server->GetGcid(), kGcid);
    // Closing the download side of a pipe nobody uploads on closes the
    // connection; both pipes go once the transport reports it.
    client->CloseDownload();
    m_loop.Run();
    EXPECT_EQ(m_owner.destroyed.count(client), 1u);
    // The far end sees the break; its upload owner closes it.
    EXPECT_EQ(m_server->GetUploadState(), P2pPipe::Failed);
    EXPECT_EQ(m_server->FirstUploadError(), 0);
    m_server->CloseUpload();
    m_loop.Run();
    EXPECT_EQ(m_owner.destroyed.count(m_server), 1u);
    m_client = m_server = nullptr;
  }
}

TEST_F(P2pPipeTest, GatheredResponsesLeaveTogetherAndComeBackOneByOne) {
  // 100000 bytes in 16384-byte responses: six whole and a short one. A
  // batch of unknown size gathers them all; one told to expect three whole
  // ones sends them when they fill it and gathers the rest afresh. A choke
  // sent inside the batch goes after what was gathered before it.
  constexpr uint32_t w =
      P2pCmdRequestResponse::kHeadLength + 16384 + P2pCmdRequestResponse::kTailLength;
  constexpr uint32_t shortOne =
      P2pCmdRequestResponse::kHeadLength + 1696 + P2pCmdRequestResponse::kTailLength;
  const struct {
    const char* name;
    bool gather;
    uint32_t expect;
    size_t chokeAfter;
    std::vector<uint32_t> dataSends;
  } cases[] = {
      {"one send per response", false, 0, SIZE_MAX, {w, w, w, w, w, w, shortOne}},
      {"gathered", true, 0, SIZE_MAX, {6 * w + shortOne}},
      {"gathered into what was expected", true, 3 * w, SIZE_MAX, {3 * w, 3 * w + shortOne}},
      {"a choke inside", true, 0, 2, {2 * w}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_owner.destroyed.clear();
    m_down = Downloader();
    m_down.wanted = {range(0, 100000)};
    m_seeder.gather = c.gather;
    m_seeder.expect = c.expect;
    m_seeder.chokeAfter = c.chokeAfter;
    m_seeder.completed.clear();
    m_seeder.unit = 16384;  // as the upload pipe answers
    P2pPipe* client = NewClient();
    ASSERT_EQ(client->OpenDownload(1, &m_down, 9), 0);
    m_loop.Run();
    std::vector<uint32_t> dataSends;
    for (uint32_t length : m_far->sends)
      if (length >= shortOne) dataSends.push_back(length);
    EXPECT_EQ(dataSends, c.dataSends);
    const size_t responses = c.chokeAfter == SIZE_MAX ? 7 : c.chokeAfter;
    ASSERT_EQ(m_seeder.completed.size(), responses);
    for (size_t i = 0; i < responses; ++i) EXPECT_EQ(m_seeder.completed[i].pos, i * 16384);
    const size_t got = std::min<size_t>(responses * 16384, 100000);
    ASSERT_GE(m_down.file.size(), got);
    EXPECT_EQ(m_down.file.substr(0, got), m_seeder.content.substr(0, got));
    if (c.chokeAfter != SIZE_MAX) {
      // The send right after the gathered data is the choke.
      size_t at = 0, i = 0;
      while (i < m_far->sends.size() && m_far->sends[i] != 2 * w) at += m_far->sends[i++];
      ASSERT_LT(i + 1, m_far->sends.size());
      at += m_far->sends[i];
      ASSERT_GT(m_far->sent.size(), at + 8);
      EXPECT_EQ(static_cast<uint8_t>(m_far->sent[at + 8]), P2P_CMD_CHOKE);
    } else {
      EXPECT_TRUE(client->IsDownloadIdle());
    }
    client->CloseDownload();
    m_loop.Run();
    m_server->CloseUpload();
    m_loop.Run();
    m_client = m_server = nullptr;
  }
}

TEST_F(P2pPipeTest, AnUploadBatchTakesTheBufferOfOneWhoseSendCompleted) {
  // Three requests one after another, each answered in one batch: the
  // batches after the first reuse its buffer (though the heap is asked for
  // one of that size before each answer), and the bytes stay right.
  constexpr uint32_t shortest =
      P2pCmdRequestResponse::kHeadLength + 1 + P2pCmdRequestResponse::kTailLength;
  m_down = Downloader();
  m_down.wanted = {range(0, 40000), range(40000, 40000), range(80000, 20000)};
  m_seeder.gather = true;
  m_seeder.hog = true;
  m_seeder.unit = 16384;
  P2pPipe* client = NewClient();
  ASSERT_EQ(client->OpenDownload(1, &m_down, 9), 0);
  m_loop.Run();
  std::vector<const char*> batches;
  for (size_t i = 0; i < m_far->sends.size(); ++i)
    if (m_far->sends[i] >= shortest + 16384) batches.push_back(m_far->sendBuffers[i]);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[1], batches[0]);
  EXPECT_EQ(batches[2], batches[0]);
  ASSERT_EQ(m_down.file.size(), 100000u);
  EXPECT_EQ(m_down.file, m_seeder.content.substr(0, 100000));
  client->CloseDownload();
  m_loop.Run();
  m_server->CloseUpload();
  m_loop.Run();
  m_client = m_server = nullptr;
}

TEST_F(P2pPipeTest, HandshakeRefusalsFailOnceWithTheirCodes) {
  const struct {
    int result;
    int32_t code;
  } cases[] = {{106, P2pPipe::kErrBusy}, {102, P2pPipe::kErrNoFile}, {7, P2pPipe::kErrHandshake}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    m_owner.destroyed.clear();
    m_down = Downloader();
    m_seeder.rejectWith = c.result;
    P2pPipe* client = NewClient();
    ASSERT_EQ(client->OpenDownload(1, &m_down, 9), 0);
    m_loop.Run();
    EXPECT_EQ(client->GetDownloadState(), P2pPipe::Failed);
    EXPECT_EQ(m_down.failures, std::vector<int32_t>{c.code});
    EXPECT_EQ(client->FirstDownloadError(), c.result);
    EXPECT_EQ(m_server->GetUploadState(), P2pPipe::Rejected);
    client->CloseDownload();
    EXPECT_EQ(client->FirstDownloadError(), c.result);  // the first error stays
    m_loop.Run();
    EXPECT_EQ(m_owner.destroyed.count(client), 1u);
    m_client = nullptr;
    if (m_owner.destroyed.count(m_server) == 0) m_server->CloseUpload();
    m_loop.Run();
    m_server = nullptr;
  }
}

TEST_F(P2pPipeTest, StateTablesRefuseAndKeepTheState) {
  P2pPipe* client = NewClient();
  EXPECT_EQ(client->OpenDownload(1, nullptr, 9), P2pPipe::kErrNullListener);
  EXPECT_FALSE(client->ChangeDownloadState(P2pPipe::Idle, 0));
  EXPECT_EQ(client->GetDownloadState(), P2pPipe::Init);
  EXPECT_FALSE(P2pPipe::DownloadChangeAllowed(P2pPipe::Closed, P2pPipe::Init));
  EXPECT_FALSE(P2pPipe::DownloadChangeAllowed(P2pPipe::Failed, P2pPipe::Idle));
  EXPECT_TRUE(P2pPipe::DownloadChangeAllowed(P2pPipe::Failed, P2pPipe::Closed));
  EXPECT_TRUE(P2pPipe::DownloadChangeAllowed(P2pPipe::Rejected, P2pPipe::Failed));
  EXPECT_FALSE(P2pPipe::DownloadChangeAllowed(P2pPipe::Idle, P2pPipe::Idle));
  EXPECT_FALSE(P2pPipe::UploadChangeAllowed(P2pPipe::Init, P2pPipe::Connecting));
  EXPECT_TRUE(P2pPipe::UploadChangeAllowed(P2pPipe::Subscribing, P2pPipe::Rejected));
  EXPECT_FALSE(P2pPipe::DownloadChangeAllowed(P2pPipe::Subscribing, P2pPipe::Rejected));
  EXPECT_STREQ(P2pPipe::StateName(14), "unknown");
  // A pipe that never connected goes at once.
  client->CloseDownload();
  EXPECT_EQ(m_owner.destroyed.count(client), 1u);
  m_client = nullptr;
}

TEST_F(P2pPipeTest, SecondHandshakeFailsThePassivePipe) {
  auto* conn = new MemConn(&m_loop, true);
  m_server = new P2pPipe(conn, &m_owner);
  ASSERT_EQ(m_server->OpenUpload(&m_seeder), 0);
  m_seeder.rejectWith = 0;
  P2pCmdHandShake hs;
  hs.m_gcid = kGcid;
  hs.m_peerId = kLocalId;
  hs.m_fileSize = 300000;
  // A seeder that answers later: the second handshake finds HandsShaking.
  struct Silent : Seeder {
    void OnP2pPipeRecvHandshake(P2pPipe*, const P2pCmdHandShake&) override { ++handshakes; }
  } silent;
  m_server->SetUploadEvenListener(&silent);
  conn->Feed(Encode(hs) + Encode(hs));
  m_loop.Run();
  EXPECT_EQ(silent.handshakes, 1);
  EXPECT_EQ(m_server->GetUploadState(), P2pPipe::Failed);
  EXPECT_EQ(m_server->FirstUploadError(), P2pPipe::kErrState);
  EXPECT_TRUE(conn->sent.empty());
  m_server->SetUploadEvenListener(nullptr);
}

TEST_F(P2pPipeTest, HeaderInPiecesIsFramedAndEveryReadTakesWhatIsThere) {
  m_raw = true;
  P2pPipe* pipe = NewClient();
  ASSERT_EQ(pipe->OpenDownload(1, &m_down, 9), 0);
  m_loop.Run();
  P2pCmdHandShakeResponse hs;
  hs.m_peerId = kRemoteId;
  const std::string bytes = Encode(hs);
  m_near->Feed(bytes.substr(0, 5));
  m_loop.Run();
  EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::HandsShaking);
  m_near->Feed(bytes.substr(5, 3));
  m_loop.Run();
  EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::HandsShaking);
  m_near->Feed(bytes.substr(8));
  m_loop.Run();
  EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::Subscribing);
  // No read waits for an exact count: each takes whatever has arrived.
  EXPECT_EQ(std::count(m_near->reads.begin(), m_near->reads.end(), -1),
            static_cast<long>(m_near->reads.size()));
}

// The range after everything requested may be asked while the first is
// still answered: a second REQUEST goes out at once, the responses of both
// are taken in turn, also one that spans the two (a remote may serve two
// adjacent requests as one), and the pipe is idle once both are in. Any
// other range is refused while transferring.
TEST_F(P2pPipeTest, TheRangeAfterTheRequestIsAskedAheadWhileTransferring) {
  P2pPipe* pipe = RawClientIdle();
  ASSERT_EQ(pipe->DownloadRange(range(0, 2000)), 0);
  m_loop.Run();
  m_near->sent.clear();
  EXPECT_EQ(pipe->DownloadRange(range(3000, 1000)), P2pPipe::kErrRange);  // a gap
  EXPECT_EQ(pipe->DownloadRange(range(1000, 2000)), P2pPipe::kErrRange);  // overlaps
  EXPECT_EQ(pipe->DownloadRange(range(2000, 0)), P2pPipe::kErrRange);
  m_loop.Run();
  EXPECT_TRUE(m_near->sent.empty());
  ASSERT_EQ(pipe->DownloadRange(range(2000, 3000)), 0);
  m_loop.Run();
  P2pCmdRequest req;
  ASSERT_EQ(req.Decode(m_near->sent.data(), static_cast<int32_t>(m_near->sent.size())), 0);
  EXPECT_EQ(req.m_filePos, 2000u);
  EXPECT_EQ(req.m_fileLength, 3000u);
  EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::Transferring);
  std::string content(5000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  // 0-1500, then 1500-3500 across the two requests, then the rest.
  m_near->Feed(Resp(0, content.substr(0, 1500)));
  m_loop.Run();
  EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::Transferring);
  m_near->Feed(Resp(1500, content.substr(1500, 2000)) + Resp(3500, content.substr(3500)));
  m_loop.Run();
  EXPECT_TRUE(m_down.failures.empty());
  EXPECT_EQ(m_down.file, content);
  EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::Idle);
  EXPECT_EQ(m_down.idle, 2);  // after the handshake, and once both were in
  // Idle again: a range anywhere starts afresh; a response beyond what was
  // asked still fails the pipe.
  ASSERT_EQ(pipe->DownloadRange(range(10000, 1000)), 0);
  m_loop.Run();
  m_near->Feed(Resp(11000, std::string(500, 'z')));
  m_loop.Run();
  EXPECT_EQ(m_down.failures, (std::vector<int32_t>{P2pPipe::kErrRange}));
  pipe->CloseDownload();
  m_loop.Run();
}

// A fast peer's stream is framed many blocks per read, and a block the
// listener refuses keeps everything after it until it is taken.
TEST_F(P2pPipeTest, BlocksAfterARefusedOneWaitInTheBufferAndAreFramedOnNotify) {
  const struct {
    const char* name;
    int refuse;           // blocks refused in a row before memory is back
    size_t blocks;        // 1000-byte responses sent in one read
    bool chokeWhileHeld;  // the command behind them comes in a later read
  } cases[] = {{"all taken", 0, 8, false},
               {"first refused", 1, 8, false},
               {"first refused twice", 2, 5, false},
               {"first refused, the choke read while it is held", 1, 8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_owner.destroyed.clear();
    m_down = Downloader();
    P2pPipe* pipe = RawClientIdle();
    const uint64_t len = 1000 * c.blocks;
    ASSERT_EQ(pipe->DownloadRange(range(0, len)), 0);
    m_loop.Run();
    std::string stream;
    for (size_t i = 0; i < c.blocks; ++i)
      stream += Resp(i * 1000, std::string(1000, static_cast<char>('a' + i)));
    P2pCmd choke(P2P_CMD_CHOKE);
    if (!c.chokeWhileHeld) stream += Encode(choke);  // a command behind the blocks
    const size_t readsBefore = m_near->reads.size();
    m_down.refuseNext = c.refuse;
    m_near->Feed(stream);
    m_loop.Run();
    if (c.refuse > 0) {
      // Held: the reads posted before the frames were handled (one per
      // buffer) stay the only ones; nothing more is asked for while the
      // block waits, and what they bring waits behind the block.
      if (c.chokeWhileHeld) {
        m_near->Feed(Encode(choke));
        m_loop.Run();
      }
      EXPECT_EQ(m_down.file.size(), 0u);
      EXPECT_EQ(m_near->reads.size(), readsBefore);
      EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::Transferring);
      for (int i = 0; i < c.refuse; ++i) {
        EXPECT_EQ(pipe->NotifyDownloadRange(), 0);
        m_loop.Run();
      }
    }
    EXPECT_EQ(pipe->NotifyDownloadRange(), P2pPipe::kErrState);  // nothing held
    EXPECT_EQ(m_down.refused, c.refuse);
    ASSERT_EQ(m_down.file.size(), len);
    for (size_t i = 0; i < c.blocks; ++i)
      EXPECT_EQ(m_down.file[i * 1000 + 999], static_cast<char>('a' + i));
    // Every block was taken; the range complete, the choke that followed is
    // framed from the same read.
    EXPECT_EQ(pipe->GetDownloadState(), P2pPipe::Waiting);
    EXPECT_EQ(m_near->reads.size(), readsBefore + (c.chokeWhileHeld ? 2 : 1));
    EXPECT_TRUE(m_down.failures.empty());
    pipe->CloseDownload();
    m_loop.Run();
    m_client = nullptr;
  }
}

TEST_F(P2pPipeTest, ReceiveFramingCasesAndHostileStreams) {
  const std::string block(1000, 'x');
  struct Case {
    const char* name;
    std::function<std::string()> bytes;  // sent after REQUEST (0, 2000)
    P2pPipe::State state;
    int32_t error;  // first download error when failed
    size_t delivered;
  };
  const std::vector<Case> cases = {
      {"two responses in one read then the next header",
       [&] {
         return Resp(0, block) + Resp(1000, block) +
                Encode(*std::make_unique<P2pCmd>(P2P_CMD_CHOKE));
       },
       P2pPipe::Waiting, 0, 2000},
      {"choke in the middle of a response",
       [&] {
         const std::string r = Resp(1000, block);
         P2pCmd choke(P2P_CMD_CHOKE);
         return Resp(0, block) + Encode(choke) + r;
       },
       P2pPipe::Waiting, 0, 1000},
      {"data length 0", [&] { return RespHead(1 + 38 + 8, 0, 0, 0); }, P2pPipe::Failed,
       P2pPipe::kErrBlockSize, 0},
      {"data beyond the request", [&] { return Resp(0, std::string(2001, 'y')); }, P2pPipe::Failed,
       P2pPipe::kErrBlockSize, 0},
      {"range outside the request", [&] { return Resp(5000, block); }, P2pPipe::Failed,
       P2pPipe::kErrRange, 0},
      {"result 104", [&] { return RespHead(1 + 38, 104, 0, 0); }, P2pPipe::Failed, 104, 0},
      {"header length below head plus data", [&] { return RespHead(20, 0, 0, 1000) + block; },
       P2pPipe::Failed, P2pPipe::kErrBlockSize, 0},
      {"tail beyond the buffer",
       [&] { return RespHead(1 + 12 + 1000 + 100000, 0, 0, 1000) + block; }, P2pPipe::Failed,
       P2pPipe::kErrBlockSize, 0},
      {"length 0", [&] { return Header(68, 0, P2P_CMD_KEEP_ALIVE); }, P2pPipe::Failed,
       P2pPipe::kErrCommand, 0},
      {"length near 2^32", [&] { return Header(68, 0xFFFFFFF8u, P2P_CMD_KEEP_ALIVE) + "abcd"; },
       P2pPipe::Failed, P2pPipe::kErrCommand, 0},
      {"unknown command answered by the remote",
       [&] {
         P2pCmd unknown(P2P_CMD_UNKNOWN);
         return Encode(unknown);
       },
       P2pPipe::Failed, P2pPipe::kErrUnknownCmd, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_owner.destroyed.clear();
    m_down = Downloader();
    P2pPipe* pipe = RawClientIdle();
    ASSERT_EQ(pipe->DownloadRange(range(0, 2000)), 0);
    m_loop.Run();
    m_near->Feed(c.bytes());
    m_loop.Run();
    EXPECT_EQ(pipe->GetDownloadState(), c.state);
    if (c.state == P2pPipe::Failed) {
      ASSERT_EQ(m_down.failures.size(), 1u);
      EXPECT_EQ(pipe->FirstDownloadError(), c.error);
    } else {
      EXPECT_TRUE(m_down.failures.empty());
    }
    EXPECT_EQ(m_down.file.size(), c.delivered);
    if (c.delivered > 0) {
      EXPECT_EQ(m_down.file, std::string(c.delivered, 'x'));
    }
    pipe->CloseDownload();
    m_loop.Run();
    EXPECT_EQ(m_owner.destroyed.count(pipe), 1u);
    m_client = nullptr;
  }
}

TEST_F(P2pPipeTest, InterestedAnswerFollowsVersionAndBlockCount) {
  const struct {
    uint32_t version;
    uint32_t maxBlocks;
    uint32_t expected;
  } cases[] = {{57, 0xFFFFFFFFu, 0}, {68, 2, 3}, {68, 0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version * 100 + c.maxBlocks);
    auto* conn = new MemConn(&m_loop, true);
    auto* server = new P2pPipe(conn, &m_owner);
    server->SetLocalPeerId(kRemoteId);
    struct Holder : Seeder {
      void OnP2pPipeRecvInterested(P2pPipe*) override {}
    } holder;
    ASSERT_EQ(server->OpenUpload(&holder), 0);
    P2pCmdHandShake hs;
    hs.m_gcid = kGcid;
    hs.m_peerId = kLocalId;
    hs.m_fileSize = 300000;
    P2pCmdInterested in;
    in.m_version = c.version;
    in.m_maxBlockCount = c.maxBlocks;
    conn->Feed(Encode(hs));
    m_loop.Run();
    conn->Feed(Encode(in));
    m_loop.Run();
    ASSERT_EQ(server->GetUploadState(), P2pPipe::Subscribing);
    conn->sent.clear();
    RangeQueue local;
    for (uint64_t i = 0; i < 4; ++i) local += range(i * 10000, 1000);
    server->SetLocalRangeList(local);
    m_loop.Run();
    P2pCmdInterestedResponse resp;
    ASSERT_EQ(resp.Decode(conn->sent.data(), static_cast<int32_t>(conn->sent.size())), 0);
    EXPECT_EQ(resp.m_ranges.RangeQueueSize(), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(resp.m_downloadRatio, 0);
    }
    server->CloseUpload();
    m_loop.Run();
    EXPECT_EQ(m_owner.destroyed.count(server), 1u);
  }
}

TEST_F(P2pPipeTest, ClosingTheDownloadOfAnUploadingPipeSendsFinAndKeepsTheConnection) {
  m_down.wanted = {range(0, 1000)};
  P2pPipe* client = NewClient();
  ASSERT_EQ(client->OpenDownload(1, &m_down, 9), 0);
  m_loop.Run();
  ASSERT_TRUE(client->IsDownloadIdle());
  // The remote also downloads from us: our upload side opens.
  Seeder ourSeeder;
  ourSeeder.content = m_seeder.content;
  P2pCmdInterested in;
  const std::string interested = Encode(in);
  m_near->Feed(interested);
  m_loop.Run();
  ASSERT_EQ(client->OpenUpload(&ourSeeder), 0);
  EXPECT_EQ(client->GetUploadState(), P2pPipe::Subscribing);
  // Our peer announces the FIN bit in its handshake answer.
  ASSERT_NE(P2pCapability_is_support_fin(client->GetRemoteCapability()), 0u);
  client->CloseDownload();
  m_loop.Run();
  EXPECT_EQ(client->GetDownloadState(), P2pPipe::Closed);
  EXPECT_EQ(m_seeder.fins, 1);
  EXPECT_FALSE(m_near->closed);
  EXPECT_EQ(m_owner.destroyed.count(client), 0u);
}

}  // namespace p2p_pipe_test
