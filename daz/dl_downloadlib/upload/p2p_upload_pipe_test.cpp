// The upload pipe over a real passive P2pPipe on an in-memory connection:
// a remote's handshake and requests come in as wire bytes, the file is a
// reader the test answers, and the REQUEST_RESP answers are read back from
// the bytes sent.
#include "upload/p2p_upload_pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>

#include "data_pipe/p2p_pipe_test_util.h"
#include "upload/quota_controller.h"
#include "upload/upload_context.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/timer_thread_test_util.h"

namespace p2p_upload_pipe_test {

using p2p_pipe_test::Encode;
using p2p_pipe_test::Loop;
using p2p_pipe_test::MemConn;

const std::string kGcid = "GCID0123456789abcdef";
const std::string kPeer = "REMOTEPEER000002";

struct Owner : P2pPipeOwner {
  void DestroyP2pPipe(P2pPipe* pipe) override { delete pipe; }
};

struct Context : UploadContext {
  std::vector<uint64_t> bytes;
  int firsts = 0;
  bool allowed = true;
  void AddUploadBytes(uint64_t n, bool, bool p2p, bool first) override {
    EXPECT_TRUE(p2p);
    bytes.push_back(n);
    firsts += first ? 1 : 0;
  }
  void AddUploadTime() override {}
  void OnUploadPipeOpen(bool, bool) override {}
  bool CheckUploadControlInfo() override { return allowed; }
  uint64_t GetUploadSpeed() override { return 0; }
  QuotaController* GetUploadSpeedController() override { return nullptr; }
  uint64_t Total() const { return std::accumulate(bytes.begin(), bytes.end(), uint64_t{0}); }
};

// A file of `size` patterned bytes whose reads the test completes.
struct File : DataReader {
  RangeQueue have;
  std::vector<std::pair<DataReaderEvent*, range>> pending;
  std::vector<range> asked;
  int32_t refuse = 0;
  // Reads from this one on are refused (the file's pending reads are full).
  size_t refuseFrom = SIZE_MAX;
  std::set<char*> out;
  const RangeQueue& GetHaveRangeList() override { return have; }
  int32_t ReadRange(DataReaderEvent* e, const range& r) override {
    asked.push_back(r);
    if (refuse != 0) return refuse;
    if (asked.size() > refuseFrom) return 1;
    pending.emplace_back(e, r);
    return 0;
  }
  void CancelRequest(DataReaderEvent* e) override {
    pending.erase(
        std::remove_if(pending.begin(), pending.end(), [&](auto& p) { return p.first == e; }),
        pending.end());
  }
  void FreeBuffer(char* b) override {
    EXPECT_EQ(out.erase(b), 1u);
    delete[] b;
  }
  // The reads AnswerTogether is still to hand out.
  std::vector<std::pair<DataReaderEvent*, range>> together;
  bool MoreReadsReady(const DataReaderEvent* e) const override {
    for (const auto& p : together)
      if (p.first == e) return true;
    return false;
  }
  static char At(uint64_t pos) { return static_cast<char>(pos * 7 + 3); }
  static void Answer(DataReaderEvent* e, const range& r, std::set<char*>& out) {
    char* data = new char[r.len];
    for (uint64_t i = 0; i < r.len; ++i) data[i] = At(r.pos + i);
    out.insert(data);
    e->OnDataReaderRead(0, r, r, data);
  }
  // Completes the oldest pending read whole.
  bool AnswerOne() {
    if (pending.empty()) return false;
    auto [e, r] = pending.front();
    pending.erase(pending.begin());
    Answer(e, r, out);
    return true;
  }
  // Completes every pending read in one go, as a file answers the reads
  // that were ready in one turn.
  void AnswerTogether() {
    together.swap(pending);
    while (!together.empty()) {
      auto [e, r] = together.front();
      together.erase(together.begin());
      Answer(e, r, out);
    }
  }
};

struct Errors : UploadPipeEvent {
  std::vector<int32_t> codes;
  void OnUploadPipeError(UploadPipe*, int32_t code) override { codes.push_back(code); }
};

struct Resp {
  uint8_t result;
  uint64_t pos;
  uint32_t len;
  bool dataOk;
};

// The REQUEST_RESP commands among the bytes the pipe sent.
std::vector<Resp> Responses(const std::string& sent) {
  std::vector<Resp> out;
  size_t o = 0;
  while (o + 9 <= sent.size()) {
    uint32_t len = 0;
    std::memcpy(&len, &sent[o + 4], 4);
    if (static_cast<uint8_t>(sent[o + 8]) == P2P_CMD_REQUEST_RESP) {
      Resp r{};
      r.result = static_cast<uint8_t>(sent[o + 9]);
      std::memcpy(&r.pos, &sent[o + 10], 8);
      std::memcpy(&r.len, &sent[o + 18], 4);
      r.dataOk = true;
      const size_t data = o + 22;  // right after the data length
      for (uint32_t i = 0; i < r.len && r.result == 0; ++i) {
        if (sent[data + i] != File::At(r.pos + i)) r.dataOk = false;
      }
      out.push_back(r);
    }
    o += 8 + len;
  }
  return out;
}

class P2pUploadPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = new MemConn(&loop_, true);
    pipe_ = new P2pPipe(conn_, &owner_);
    up_ = std::make_unique<P2pUploadPipe>(pipe_, &ctx_);
    ASSERT_EQ(pipe_->OpenUpload(up_.get()), 0);
    up_->SetEventListener(&errors_);
    file_.have = RangeQueue(range(0, kSize));
  }
  void TearDown() override {
    if (up_ != nullptr) up_->Close();
    up_.reset();
    loop_.Run();
    for (char* b : file_.out) delete[] b;
  }
  void Handshake() {
    P2pCmdHandShake hs;
    hs.m_gcid = kGcid;
    hs.m_peerId = kPeer;
    hs.m_fileSize = kSize;
    conn_->Feed(Encode(hs));
    loop_.Run();
    ASSERT_EQ(up_->GetGcid(), kGcid);
  }
  void Accepted(QuotaController* quota) {
    Handshake();
    ASSERT_EQ(up_->Open(), 0);
    up_->SetUploadFile(&file_);
    up_->SetSpeedController(quota);
    ASSERT_EQ(up_->Accept(), 0);
    // The remote declares interest; the offered ranges take the pipe to Idle.
    P2pCmdInterested interested;
    conn_->Feed(Encode(interested));
    loop_.Run();
    ASSERT_EQ(pipe_->GetUploadState(), P2pPipe::Idle);
  }
  void Request(uint64_t pos, uint64_t len, uint32_t maxPackage = 32768) {
    P2pCmdRequest req;
    req.m_filePos = pos;
    req.m_fileLength = len;
    req.m_maxPackageSize = maxPackage;
    conn_->Feed(Encode(req));
    loop_.Run();
  }
  void AnswerAll() {
    while (file_.AnswerOne()) loop_.Run();
  }

  static constexpr uint64_t kSize = 8 * 1024 * 1024;
  Loop loop_;
  Owner owner_;
  Context ctx_;
  File file_;
  Errors errors_;
  MemConn* conn_ = nullptr;
  P2pPipe* pipe_ = nullptr;
  std::unique_ptr<P2pUploadPipe> up_;
};

TEST_F(P2pUploadPipeTest, AcceptOrRejectBeforeOpenIsRefused) {
  Handshake();
  EXPECT_EQ(up_->Accept(), 160001);
  EXPECT_EQ(up_->Reject(106), 160001);
  EXPECT_EQ(up_->GetState(), P2pUploadPipe::kInitial);
  EXPECT_EQ(conn_->sent.size(), 0u);
}

// Chunks are as large as the remote takes, at most a block; 16384 bytes
// for a remote that names no size.
TEST_F(P2pUploadPipeTest, RequestIsReadIn32KBlocksAndSentInChunks) {
  struct Case {
    uint32_t maxPackage;
    uint32_t chunk;
  } cases[] = {{32768, 32768}, {65536, 32768}, {10000, 10000}, {16384, 16384}, {0, 16384}};
  for (const Case& c : cases) {
    TearDown();
    ctx_ = Context();
    file_.asked.clear();
    SetUp();
    Accepted(nullptr);
    conn_->sent.clear();
    Request(1000, 100000, c.maxPackage);
    AnswerAll();
    EXPECT_EQ(file_.asked, (std::vector<range>{range(1000, 32768), range(33768, 32768),
                                               range(66536, 32768), range(99304, 1696)}))
        << c.maxPackage;
    EXPECT_EQ(ctx_.Total(), 100000u);
    EXPECT_EQ(ctx_.firsts, 1);
    std::vector<Resp> resp = Responses(conn_->sent);
    uint64_t next = 1000, largest = 0;
    for (const Resp& r : resp) {
      EXPECT_EQ(r.result, 0);
      EXPECT_LE(r.len, c.chunk);
      EXPECT_EQ(r.pos, next);
      EXPECT_TRUE(r.dataOk);
      next += r.len;
      largest = std::max<uint64_t>(largest, r.len);
    }
    EXPECT_EQ(next, 101000u);
    EXPECT_EQ(largest, c.chunk) << c.maxPackage;
    EXPECT_EQ(up_->GetState(), P2pUploadPipe::kIdle);
  }
}

// A remote naming a package size below the floor fails the pipe before
// anything is read: one byte per response made a request of a megabyte a
// million responses. At the floor the request is served in its chunks.
TEST_F(P2pUploadPipeTest, APackageSizeBelowTheFloorFailsThePipe) {
  struct Case {
    uint32_t maxPackage;
    bool served;
  } cases[] = {{1, false},
               {P2pPipe::kMinPackageSize - 1, false},
               {P2pPipe::kMinPackageSize, true},
               {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxPackage);
    TearDown();
    ctx_ = Context();
    file_.asked.clear();
    errors_.codes.clear();
    SetUp();
    Accepted(nullptr);
    conn_->sent.clear();
    Request(0, 1 << 20, c.maxPackage);
    AnswerAll();
    const std::vector<Resp> resp = Responses(conn_->sent);
    if (c.served) {
      EXPECT_TRUE(errors_.codes.empty());
      EXPECT_EQ(ctx_.Total(), uint64_t{1} << 20);
      const uint64_t chunk = c.maxPackage != 0 ? c.maxPackage : P2pUploadPipe::kChunk;
      EXPECT_EQ(resp.size(), (uint64_t{1} << 20) / chunk);
    } else {
      EXPECT_EQ(errors_.codes, std::vector<int32_t>{P2pPipe::kErrRange});
      EXPECT_TRUE(file_.asked.empty());
      EXPECT_TRUE(resp.empty());
    }
  }
}

// Reads run ahead of the sends, up to a window of blocks; requests queued
// behind a full window merge while they wait, and what a short read did
// not cover is read when the window has room again.
TEST_F(P2pUploadPipeTest, ReadsRunAheadInAWindowBehindWhichAdjacentRequestsMerge) {
  constexpr uint64_t kWindow = P2pUploadPipe::kReadAhead * 32768;
  Accepted(nullptr);
  conn_->sent.clear();
  Request(0, kWindow);
  ASSERT_EQ(file_.pending.size(), P2pUploadPipe::kReadAhead);
  EXPECT_EQ(up_->GetState(), P2pUploadPipe::kReadingData);
  Request(kWindow, 1000);
  Request(kWindow + 1000, 1000);
  Request(kWindow + 2000, 40000);
  EXPECT_EQ(file_.pending.size(), P2pUploadPipe::kReadAhead);
  EXPECT_EQ(up_->QueuedRanges(), 3u);
  // The first read delivers only half of what was asked.
  auto [e, r] = file_.pending.front();
  file_.pending.erase(file_.pending.begin());
  char* data = new char[16384];
  for (int i = 0; i < 16384; ++i) data[i] = File::At(i);
  file_.out.insert(data);
  e->OnDataReaderRead(0, r, range(0, 16384), data);
  loop_.Run();
  AnswerAll();
  std::vector<range> expected;
  for (uint64_t i = 0; i < P2pUploadPipe::kReadAhead; ++i) expected.emplace_back(i * 32768, 32768);
  expected.emplace_back(16384, 16384);
  expected.emplace_back(kWindow, 32768);
  expected.emplace_back(kWindow + 32768, 42000 - 32768);
  EXPECT_EQ(file_.asked, expected);
  EXPECT_EQ(ctx_.Total(), kWindow + 42000);
  // Every byte went out once, with the right data.
  RangeQueue covered;
  uint64_t sent = 0;
  for (const Resp& resp : Responses(conn_->sent)) {
    EXPECT_EQ(resp.result, 0);
    EXPECT_TRUE(resp.dataOk);
    covered += range(resp.pos, resp.len);
    sent += resp.len;
  }
  EXPECT_EQ(sent, kWindow + 42000);
  EXPECT_EQ(covered.AllRangeLength(), kWindow + 42000);
  EXPECT_EQ(up_->GetState(), P2pUploadPipe::kIdle);
  EXPECT_EQ(up_->BlocksUnderWay(), 0u);
}

// Blocks read out of order still go out in order; a CANCEL drops the
// window, and chunks already handed to the pipe still count as uploaded.
TEST_F(P2pUploadPipeTest, BlocksGoOutInOrderAndACancelDropsTheWindow) {
  Accepted(nullptr);
  conn_->sent.clear();
  Request(0, 3 * 32768, 16384);  // two chunks a block
  ASSERT_EQ(file_.pending.size(), 3u);
  // The second read completes first: nothing goes out before the first.
  std::swap(file_.pending[0], file_.pending[1]);
  file_.AnswerOne();
  loop_.Run();
  EXPECT_TRUE(Responses(conn_->sent).empty());
  file_.AnswerOne();
  loop_.Run();
  std::vector<Resp> resp = Responses(conn_->sent);
  ASSERT_EQ(resp.size(), 4u);
  for (size_t i = 0; i < resp.size(); ++i) EXPECT_EQ(resp[i].pos, i * 16384);
  EXPECT_EQ(ctx_.Total(), 65536u);
  // The third block's chunks are handed over; the remote cancels before
  // their completions run.
  file_.AnswerOne();
  P2pCmd cancel(P2P_CMD_CANCEL);
  conn_->Feed(Encode(cancel));
  loop_.Run();
  EXPECT_EQ(ctx_.Total(), 3u * 32768);
  EXPECT_EQ(up_->BlocksUnderWay(), 0u);
  EXPECT_EQ(up_->GetState(), P2pUploadPipe::kIdle);
  // Serving goes on after the CANCEL_RESP went out.
  Request(200000, 1000);
  AnswerAll();
  EXPECT_EQ(ctx_.Total(), 3u * 32768 + 1000);
}

TEST_F(P2pUploadPipeTest, BlocksAnsweredTogetherLeaveInOneSend) {
  constexpr uint32_t chunk =
      P2pCmdRequestResponse::kHeadLength + 16384 + P2pCmdRequestResponse::kTailLength;
  const struct {
    const char* name;
    bool together;
    std::vector<uint32_t> sends;
  } cases[] = {{"answered one by one", false, {2 * chunk, 2 * chunk, 2 * chunk}},
               {"answered together", true, {6 * chunk}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    ctx_ = Context();
    SetUp();
    Accepted(nullptr);
    conn_->sends.clear();
    conn_->sent.clear();
    Request(0, 3 * 32768, 16384);  // two chunks a block
    ASSERT_EQ(file_.pending.size(), 3u);
    const size_t before = conn_->sends.size();
    if (c.together) {
      file_.AnswerTogether();
      loop_.Run();
    } else {
      AnswerAll();
    }
    EXPECT_EQ(std::vector<uint32_t>(conn_->sends.begin() + before, conn_->sends.end()), c.sends);
    std::vector<Resp> resp = Responses(conn_->sent);
    ASSERT_EQ(resp.size(), 6u);
    for (size_t i = 0; i < resp.size(); ++i) {
      EXPECT_EQ(resp[i].pos, i * 16384);
      EXPECT_TRUE(resp[i].dataOk);
    }
    EXPECT_EQ(ctx_.Total(), 3u * 32768);
    EXPECT_EQ(up_->BlocksUnderWay(), 0u);
  }
}

TEST_F(P2pUploadPipeTest, QuotaOf1000SendsOne4096ChunkThenWaits) {
  QuotaController quota;
  quota.UpdateQuota(1000);
  Accepted(&quota);
  conn_->sent.clear();
  Request(0, 32768);
  AnswerAll();
  std::vector<Resp> resp = Responses(conn_->sent);
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(resp[0].len, 4096u);
  EXPECT_TRUE(up_->IsWatchingQuota());
  EXPECT_EQ(quota.Quota(), -3096);
  quota.UpdateQuota(100000);
  loop_.Run();
  EXPECT_EQ(ctx_.Total(), 32768u);
}

// A pipe whose peer takes nothing holds its slot for nothing: asking
// nothing, or asking and never reading what was sent, however often it asks
// again. A pipe that waits for the shared quota is not stalled: the wait is
// ours, and the peer's time starts only once the data is sent. After a read
// the file refused the pipe serves nothing more: it waits on nobody but its
// peer, whether that took what was sent before or not, and asking again
// does not count.
TEST_F(P2pUploadPipeTest, StalledOnlyWhileThePeerTakesNothing) {
  constexpr uint64_t kStall = 30000;
  enum Kind {
    kAsksNothing,
    kNeverReads,
    kWaitsForQuota,
    kKeepsAsking,
    kAsksAgainNeverReads,
    kQuotaLateNeverReads,
    kRefusedReadAllSent,
    kRefusedNeverReads,
    kRefusedAsksAgain
  };
  struct Case {
    Kind kind;
    int64_t stalledMs;  // at 60 s; -1: it waits on us
  } cases[] = {
      {kAsksNothing, 60000},        {kNeverReads, 60000},          {kWaitsForQuota, -1},
      {kKeepsAsking, 20000},        {kAsksAgainNeverReads, 60000}, {kQuotaLateNeverReads, 20000},
      {kRefusedReadAllSent, 60000}, {kRefusedNeverReads, 60000},   {kRefusedAsksAgain, 60000}};
  for (const Case& c : cases) {
    TearDown();
    ctx_ = Context();
    SetUp();
    PalManualClock clock;
    ScopedPalClock scoped(&clock);
    QuotaController quota;
    // 1000 bytes let one chunk out before the wait; none hold even that.
    quota.UpdateQuota(c.kind == kQuotaLateNeverReads ? 0 : 1000);
    Accepted(c.kind == kWaitsForQuota || c.kind == kQuotaLateNeverReads ? &quota : nullptr);
    const uint64_t start = static_cast<uint64_t>(pal_current_tick_ms());
    const bool refused = c.kind == kRefusedReadAllSent || c.kind == kRefusedNeverReads ||
                         c.kind == kRefusedAsksAgain;
    // Two blocks read and sent, the third refused.
    file_.asked.clear();
    file_.refuseFrom = refused ? 2 : SIZE_MAX;
    if (c.kind == kNeverReads || c.kind == kAsksAgainNeverReads || c.kind == kRefusedNeverReads)
      conn_->holdSends = true;
    if (c.kind != kAsksNothing) {
      Request(0, 100000);
      AnswerAll();
    }
    EXPECT_FALSE(up_->IsStalled(start + kStall - 1, kStall)) << c.kind;
    clock.AdvanceMs(40000);
    if (c.kind == kKeepsAsking || c.kind == kAsksAgainNeverReads || c.kind == kRefusedAsksAgain) {
      Request(100000, 1000);
      AnswerAll();
    } else if (c.kind == kQuotaLateNeverReads) {
      conn_->holdSends = true;
      quota.UpdateQuota(1000000);
      loop_.Run();
    }
    clock.AdvanceMs(20000);
    const uint64_t now = static_cast<uint64_t>(pal_current_tick_ms());
    EXPECT_EQ(up_->StalledMs(now), c.stalledMs) << c.kind;
    EXPECT_EQ(up_->IsStalled(now, kStall), c.stalledMs >= static_cast<int64_t>(kStall)) << c.kind;
    conn_->holdSends = false;
  }
}

// A pipe a peer opened has no download's id: each upload pipe over one has
// an id of its own, so that the lines logged of it tell the pipes apart.
TEST_F(P2pUploadPipeTest, AnUploadPipeAPeerOpenedHasAnIdOfItsOwn) {
  EXPECT_EQ(pipe_->GetPipeId(), 0u);
  EXPECT_NE(up_->GetPipeId(), 0u);
  P2pUploadPipe second(nullptr, &ctx_);
  EXPECT_NE(second.GetPipeId(), 0u);
  EXPECT_NE(second.GetPipeId(), up_->GetPipeId());
}

TEST_F(P2pUploadPipeTest, RefusedReadIsAnswered104) {
  Accepted(nullptr);
  file_.refuse = 1;
  conn_->sent.clear();
  Request(0, 5000);
  std::vector<Resp> resp = Responses(conn_->sent);
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(resp[0].result, 104);
  EXPECT_EQ(resp[0].pos, 0u);
}

TEST_F(P2pUploadPipeTest, CountersForTheTaskStatisticsFollowWhatThePipeDid) {
  // One handshake answered, one INTERESTED taken and answered, two
  // REQUESTs: 100000 bytes read in four blocks and sent in seven chunks
  // of 16384 bytes at most, then one whose block the file refuses to read
  // (answered 104).
  Accepted(nullptr);
  Request(0, 100000, 16384);
  AnswerAll();
  file_.refuse = 1;
  Request(200000, 5000);
  const UploadPipeStatCounters c = up_->GetUploadPipeStatCounters();
  EXPECT_EQ(c.sentHandshakeResps, 1u);
  EXPECT_EQ(c.recvInterested, 1u);
  EXPECT_GE(c.sentInterestedResps, 1u);
  EXPECT_EQ(c.requests, 2u);
  EXPECT_EQ(c.requestBlocks, up_->BlocksRead());
  EXPECT_EQ(c.requestBlocks, 5u);  // the refused read is a block asked for too
  EXPECT_EQ(c.sentResponses, up_->ChunksSent());
  EXPECT_EQ(c.sentResponses, 7u);
  EXPECT_EQ(c.readErrors, 1u);
}

TEST_F(P2pUploadPipeTest, PerPipeCapAndBudgetStopSendsWith160014) {
  Accepted(nullptr);
  Request(0, 2097152 + 32768);
  AnswerAll();
  EXPECT_EQ(ctx_.Total(), 2097152u);
  EXPECT_EQ(errors_.codes, std::vector<int32_t>{160014});

  TearDown();
  SetUp();
  errors_.codes.clear();
  ctx_ = Context();
  ctx_.allowed = false;
  Accepted(nullptr);
  Request(0, 100);
  AnswerAll();
  EXPECT_EQ(errors_.codes, std::vector<int32_t>{160014});
}

TEST_F(P2pUploadPipeTest, FinReports11302) {
  Accepted(nullptr);
  P2pCmd fin(P2P_CMD_FIN);
  conn_->Feed(Encode(fin));
  loop_.Run();
  EXPECT_EQ(errors_.codes, std::vector<int32_t>{11302});
}

TEST_F(P2pUploadPipeTest, RejectLingersTenSecondsThenReports304) {
  PalManualClock clock;
  ScopedPalClock scoped(&clock);
  QJManualTimerDriver driver(&clock);
  ScopedTimerThread thread(&driver);
  Handshake();
  ASSERT_EQ(up_->Open(), 0);
  conn_->sent.clear();
  EXPECT_EQ(up_->Reject(106), 0);
  loop_.Run();
  ASSERT_GE(conn_->sent.size(), 10u);
  EXPECT_EQ(static_cast<uint8_t>(conn_->sent[8]), P2P_CMD_HANDSHAKE_RESP);
  driver.Advance(9999);
  EXPECT_TRUE(errors_.codes.empty());
  driver.Advance(1);
  EXPECT_EQ(errors_.codes, std::vector<int32_t>{304});
  up_->Close();
  up_.reset();
  loop_.Run();
}

}  // namespace p2p_upload_pipe_test
