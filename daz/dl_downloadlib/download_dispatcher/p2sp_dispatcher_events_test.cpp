/*
 * Drives a P2spDownloadDispatcher over fake resources, pipes, data manager and task, and checks
 * how it reacts to pipe events. The usual course is to insert a resource, open a pipe on it
 * through the connect dispatcher, feed the dispatcher one event, and then read the resource's
 * weight and abandon fields, the pipe map, the statistics and what reached the task. Dispatches
 * that events ask for are only queued, so a test sees the state before they run. The plain TEST
 * cases at the end and in the middle check small helper functions without a dispatcher.
 */
#include <gtest/gtest.h>

#include <memory>

#include "data_manager/task_index_info.h"
#include "download_dispatcher/dcdn_code_stat.h"
#include "download_dispatcher/dispatcher_test_fakes.h"
#include "download_dispatcher/origin_response_code.h"
#include "download_dispatcher/p2sp_download_dispatcher.h"
#include "download_dispatcher/recv_data_form.h"
#include "resource/resource_test_util.h"

namespace {

constexpr uint64_t kMiB = 1ull << 20;

// Holds one dispatcher over fakes. The dispatcher keeps raw pointers to task_, dm_ and index_, so
// d_ is declared after them and is destroyed first.
class P2spEventsTest : public DispatcherThreadTest {
 protected:
  void SetUp() override {
    DispatcherThreadTest::SetUp();
    d_ = std::make_unique<P2spDownloadDispatcher>(&dm_, 21, 0, report_, &task_, &index_);
  }
  // The dispatcher goes first, while the fakes it points to still exist. What was posted runs
  // after that, before the base fixture is taken down.
  void TearDown() override {
    d_.reset();
    RunPosted();
    DispatcherThreadTest::TearDown();
  }
  // Returns the raw pointer so that a test can go on reading the abandon and weight fields after
  // the dispatcher has dropped the resource. The test never deletes it.
  FakeResource* AddRes(const std::string& key, uint32_t kind) {
    const int type = kind == RCF_ORIGIN || kind == RCF_MIRROR ? 2 : 4;
    auto* res = new FakeResource(key, type, kind);
    EXPECT_EQ(d_->InsertResource(res), ResourceManager::kInserted);
    return res;
  }
  // Sets the pipe type before opening, so that the fake resource already has it when the pipe is
  // made, and forces the state afterwards. Returns null if no pipe was opened.
  FakeDataPipe* Open(FakeResource* res, DATA_PIPE_TYPE type = DPT_HTTP,
                     DATA_PIPE_STATE state = DPS_READING) {
    res->m_pipeType = type;
    IDataPipe* pipe = nullptr;
    EXPECT_TRUE(d_->GetConnectDispatcher()->OpenPipe(res, &pipe));
    auto* fake = static_cast<FakeDataPipe*>(pipe);
    if (fake != nullptr) fake->m_state = state;
    return fake;
  }
  // Looks the pointer up as a key without dereferencing it, so it can be asked about a pipe that
  // has already been closed.
  bool IsOpen(IDataPipe* pipe) { return d_->GetDispatchInfo().m_mapPipeInfo.count(pipe) != 0; }

  FakeP2spTask task_;
  FakeDispatcherDataManager dm_;
  TaskIndexInfo index_;
  std::unique_ptr<P2spDownloadDispatcher> d_;
};

// The same code can count or not depending on the pipe type: 111175 is harmless on FTP but lowers
// the weight from 40 to 39 on HTTP. Closing the pipe and asking for a dispatch happen in both
// cases.
TEST_F(P2spEventsTest, FailuresLowerTheWeightExceptTheHarmlessOnes) {
  struct Case {
    int code;
    DATA_PIPE_TYPE type;
    bool counted;
  } cases[] = {{500, DPT_HTTP, true},
               {11322, DPT_HTTP, false},
               {111175, DPT_FTP, false},
               {111175, DPT_HTTP, true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // A new resource per case keeps the weight and the fail count of one case out of the next.
    FakeResource* res = AddRes("m" + std::to_string(n++), RCF_MIRROR);
    res->m_weight = 40;
    FakeDataPipe* pipe = Open(res, c.type);
    d_->OnFailed(pipe, c.code);
    EXPECT_FALSE(IsOpen(pipe)) << "a failed pipe is always closed";
    EXPECT_EQ(res->m_weight, c.counted ? 39 : 40);
    EXPECT_EQ(d_->GetDispatchInfo().GetResInfo(res).failCount, c.counted ? 1u : 0u);
    EXPECT_NE(d_->PendingAsynDispatchId(), 0u) << "a dispatch follows";
  }
}

// An offline code removes the resource at its first failure with abandon reason 1. DCDN and PHUB
// sources also have a counter of their own, while the mirror appears in the total alone.
TEST_F(P2spEventsTest, OfflineResourcesAreRemovedAndCounted) {
  struct Case {
    int code;
    uint32_t kind;
    const char* kindKey;
  } cases[] = {{150208, RCF_DCDN, "DcdnOfflineResCount"},
               {112500, RCF_PHUB, "PhubOfflineResCount"},
               {150208, RCF_MIRROR, nullptr}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    FakeResource* res = AddRes("p" + std::to_string(n++), c.kind);
    d_->OnFailed(Open(res, c.kind == RCF_MIRROR ? DPT_HTTP : DPT_P2P), c.code);
    EXPECT_TRUE(res->m_abandoned);
    EXPECT_EQ(res->m_abandonReason, 1);
    if (c.kindKey != nullptr) {
      EXPECT_EQ(Stat(c.kindKey), 1);
    }
    // n was raised when the resource was added, so it equals the number of cases run so far, and
    // the total must grow by one per case.
    EXPECT_EQ(Stat("OfflineResCount"), n);
  }
  // Among the three cases only the first used a DCDN source, so the DCDN pipe counter stays at 1
  // and keeps that case's code.
  EXPECT_EQ(Stat("DcdnPipeOpenFailCount"), 1);
  EXPECT_EQ(Stat("DcdnPipeLastFaileCode"), 150208);
}

// A peer that no pipe ever reached is given up at its third failure; one
// that answered (a refusal, say) or once opened is kept, and so is any
// other kind of source.
TEST_F(P2spEventsTest, APeerNeverReachedIsGivenUpAtItsThirdFailure) {
  struct Case {
    const char* name;
    uint32_t kind;
    DATA_PIPE_TYPE type;
    bool reached, everOpened, givenUp;
  } cases[] = {{"never reached", RCF_PHUB, DPT_P2P, false, false, true},
               {"answered and refused", RCF_PHUB, DPT_P2P, true, false, false},
               {"opened once", RCF_PHUB, DPT_P2P, false, true, false},
               {"a mirror", RCF_MIRROR, DPT_HTTP, false, false, false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeResource* res = AddRes("u" + std::to_string(n++), c.kind);
    res->m_everOpened = c.everOpened;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      FakeDataPipe* pipe = Open(res, c.type, DPS_CONNECTING);
      ASSERT_NE(pipe, nullptr);
      pipe->m_reached = c.reached;
      d_->OnFailed(pipe, 150010);
      // True at the third attempt of the first case and at no other point. The loop then stops,
      // because an abandoned resource gets no further pipe.
      EXPECT_EQ(res->m_abandoned, c.givenUp && attempt == 3) << attempt;
      if (res->m_abandoned) break;
    }
    // Reason 4 marks a peer given up as never reached; 0 means the resource was kept.
    EXPECT_EQ(res->m_abandonReason, c.givenUp ? 4 : 0);
  }
}

// Beside a source that may serve, a peer never reached keeps its turns;
// among peers none of which was ever reached, each goes once the others
// have had as many tries.
TEST_F(P2spEventsTest, APeerNeverReachedIsKeptWhileAnotherSourceMayServe) {
  for (const bool beside_a_mirror : {true, false}) {
    SCOPED_TRACE(beside_a_mirror ? "beside a mirror" : "among peers alone");
    // A new dispatcher per round, so that the mirror of the first round is not there to protect
    // the peers of the second.
    d_ = std::make_unique<P2spDownloadDispatcher>(&dm_, 21, 0, report_, &task_, &index_);
    const auto fail = [&](FakeResource* res) {
      FakeDataPipe* pipe = Open(res, DPT_P2P, DPS_CONNECTING);
      // Inside the lambda a failed ASSERT leaves the lambda, not the test.
      ASSERT_NE(pipe, nullptr);
      pipe->m_reached = false;
      d_->OnFailed(pipe, 150104);
    };
    if (beside_a_mirror) {
      FakeResource* mirror = AddRes("mirror", RCF_MIRROR);
      FakeResource* slow = AddRes("slow", RCF_PHUB);
      // Five failures go well past the limit of three, which shows that the mirror suspends the
      // limit instead of delaying it by one.
      for (int attempt = 1; attempt <= 5; ++attempt) fail(slow);
      EXPECT_FALSE(slow->m_abandoned);
      EXPECT_FALSE(mirror->m_abandoned);
      continue;
    }
    FakeResource* first = AddRes("first", RCF_PHUB);
    FakeResource* second = AddRes("second", RCF_PHUB);
    // Traced: first fails three times while second has no try, so it stays. Second then fails
    // three times and first has as many, so second goes. First is not looked at again until its
    // own next failure, the fourth, and then it goes too.
    for (int attempt = 1; attempt <= 3; ++attempt) fail(first);
    EXPECT_FALSE(first->m_abandoned) << "the other had had no try yet";
    for (int attempt = 1; attempt <= 3; ++attempt) fail(second);
    EXPECT_TRUE(second->m_abandoned);
    EXPECT_FALSE(first->m_abandoned);
    fail(first);
    EXPECT_TRUE(first->m_abandoned);
    EXPECT_EQ(first->m_abandonReason, 4);
  }
}

// An origin without range support that closes three times has two outcomes. If the index is all
// ready, the origin is dropped with reason 3 and the task goes on; if not, the origin stays and
// the task ends with 111187.
TEST_F(P2spEventsTest, UnrangedOriginClosingThreeTimes) {
  for (bool ready : {false, true}) {
    SCOPED_TRACE(ready);
    TaskIndexInfo index;
    if (ready) index.SetAllReady();
    FakeP2spTask task;
    // Declared after the index and the task of this round, so it is destroyed before the objects
    // it points to.
    P2spDownloadDispatcher d(&dm_, 22, 0, report_, &task, &index);
    auto* origin = new FakeResource("o", 2, RCF_ORIGIN);
    ASSERT_EQ(d.InsertResource(origin), ResourceManager::kInserted);
    origin->m_supportRange = false;
    for (int i = 0; i < 3; ++i) {
      IDataPipe* pipe = nullptr;
      ASSERT_TRUE(d.GetConnectDispatcher()->OpenPipe(origin, &pipe));
      d.OnFailed(pipe, 111175);
      EXPECT_EQ(origin->m_abandoned, ready && i == 2) << i;
    }
    if (ready) {
      EXPECT_TRUE(task.finished.empty());
      EXPECT_EQ(origin->m_abandonReason, 3);
    } else {
      EXPECT_EQ(task.finished, std::vector<int>{111187});
    }
    EXPECT_EQ(d.m_nOriginNotStableCount, 3u);
  }
  // Both dispatchers report under the same report id, so their three closings each add up to 6.
  EXPECT_EQ(Stat("OriginNotStable"), 6);

  FakeResource* mirror = AddRes("m", RCF_MIRROR);
  mirror->m_supportRange = false;
  // The mirror is dropped at its first such failure, where the origin had three.
  d_->OnFailed(Open(mirror), 111175);
  EXPECT_TRUE(mirror->m_abandoned) << "a server without ranges goes at once";
  EXPECT_EQ(mirror->m_abandonReason, 3);
}

TEST_F(P2spEventsTest, CertificateFailureEndsTheTaskOnlyWhenVerifying) {
  // The value does not fit a positive 32-bit int: 0x8B000001 becomes -1962934271, so the failure
  // arrives as a negative code.
  const int certError = static_cast<int32_t>(0x8B000001u);  // a verify error of the TLS library
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  FakeDataPipe* pipe = Open(origin);
  d_->OnFailed(pipe, certError);
  // Without verification the certificate error is handled like an ordinary failure: the pipe is
  // closed and the task is not told.
  EXPECT_TRUE(task_.finished.empty());
  EXPECT_FALSE(IsOpen(pipe));

  task_.verifyPeer = true;
  pipe = Open(origin);
  d_->OnFailed(pipe, certError);
  EXPECT_EQ(task_.finished, std::vector<int>{119238});
  EXPECT_TRUE(IsOpen(pipe)) << "nothing else is done";
}

// The mirror's answer is compared with the known size of 1000, and 999 gets it removed. The
// origin's size is handed to the task instead of being judged here, even though 5 differs from
// 1000 as well.
TEST_F(P2spEventsTest, WrongSizeRemovesTheResourceAndItsData) {
  index_.SetOriginFileSize(1000);
  FakeResource* mirror = AddRes("m", RCF_MIRROR);
  d_->OnFirstPipeGetResInfo(mirror, true, 1000, false);
  EXPECT_FALSE(mirror->m_abandoned) << "the right size";
  d_->OnFirstPipeGetResInfo(mirror, true, 999, false);
  EXPECT_TRUE(mirror->m_abandoned);
  EXPECT_NE(mirror->m_removeCause & (1u << 1), 0u);
  // The data manager must be told exactly once, so that what the mirror sent is dropped too.
  EXPECT_EQ(dm_.abandoned, std::vector<IResource*>{mirror});

  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  d_->OnFirstPipeGetResInfo(origin, true, 5, false);
  EXPECT_EQ(task_.firstResponses, std::vector<uint64_t>{5})
      << "the origin's answer goes to the task";
  EXPECT_FALSE(origin->m_abandoned);
}

// A missing file costs a mirror its place, with bit 4 set in the removal cause. In the origin-only
// mode there is nothing to fall back on, so the task ends with 111149 and the origin is left in
// place.
TEST_F(P2spEventsTest, FileNotExist) {
  FakeResource* mirror = AddRes("m", RCF_MIRROR);
  d_->OnFileNotExist(Open(mirror));
  EXPECT_TRUE(mirror->m_abandoned);
  EXPECT_NE(mirror->m_removeCause & (1u << 4), 0u);
  EXPECT_TRUE(task_.finished.empty());

  d_->SetStrategyType(DS_ORIGIN_ONLY);
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  d_->OnFileNotExist(Open(origin));
  EXPECT_EQ(task_.finished, std::vector<int>{111149});
  EXPECT_FALSE(origin->m_abandoned);
}

// The assigned range has to be given up so that another pipe can fetch it, while the connection is
// kept for later work.
TEST_F(P2spEventsTest, ChokedPipeLosesItsAssignmentNotItsConnection) {
  FakeResource* mirror = AddRes("m", RCF_MIRROR);
  FakeDataPipe* pipe = Open(mirror);
  d_->GetDispatchInfo().GetPipeInfo(pipe)->assignRanges = RangeQueue(range(0, 4096));
  d_->OnChockWait(pipe);
  EXPECT_TRUE(IsOpen(pipe));
  EXPECT_EQ(pipe->m_closeCount, 0);
  EXPECT_EQ(d_->GetDispatchInfo().GetPipeInfo(pipe)->assignRanges.RangeQueueSize(), 0u);
}

// The gain depends on where the weight stands: 30 jumps to 50, 50 rises by one to 51, and 60
// stays.
TEST_F(P2spEventsTest, FinishedAssignmentRaisesTheWeight) {
  struct Case {
    int32_t before;
    int32_t after;
  } cases[] = {{30, 50}, {50, 51}, {60, 60}};
  for (const auto& c : cases) {
    FakeResource* mirror = AddRes("m" + std::to_string(c.before), RCF_MIRROR);
    mirror->m_weight = c.before;
    FakeDataPipe* pipe = Open(mirror);
    d_->GetDispatchInfo().GetPipeInfo(pipe)->assignRanges = RangeQueue(range(0, 10));
    // The received range equals the assigned one, so nothing of the assignment is left afterwards.
    d_->OnAllDataRecved(pipe, range(0, 10));
    EXPECT_EQ(mirror->m_weight, c.after) << c.before;
    EXPECT_EQ(d_->GetDispatchInfo().GetPipeInfo(pipe)->assignRanges.RangeQueueSize(), 0u);
  }
}

TEST_F(P2spEventsTest, OriginBlocksDispatchThenCloseTheFirstPipe) {
  index_.SetOriginFileSize(100 * kMiB);
  dm_.size = 100 * kMiB;
  dm_.uncomplete = RangeQueue(range(0, 100 * kMiB));
  d_->SetOriginStrategy(2);
  FakeResource* origin = AddRes("o", RCF_ORIGIN);
  origin->m_recvBytes = 20 * kMiB;  // the other pipe has overtaken the first
  FakeDataPipe* first = Open(origin);
  FakeDataPipe* other = Open(origin);
  // The test names the first pipe itself, since opening one through the helper does not go through
  // the usual origin start.
  d_->GetDispatchInfo().m_pOriginFirstPipe = first;
  // Needed before DoDispatch, which returns at once while the dispatcher is stopped.
  d_->StartDispatcher(1000);
  d_->DoDispatch(true);  // the connect dispatcher learns its origin
  first->m_totalRecvBytes = 4 * kMiB;
  for (int i = 0; i < 2; ++i) {
    d_->OnRecvData(other, range(50 * kMiB + i * 1000, 1000));
    // Still 1 after the second block: a dispatch that is already queued is shared, not queued
    // again.
    EXPECT_EQ(d_->AsynEventManager().EventCount(), 1u) << "the first two blocks dispatch";
    EXPECT_TRUE(IsOpen(first));
  }
  d_->OnRecvData(other, range(50 * kMiB + 2000, 1000));
  EXPECT_FALSE(IsOpen(first)) << "the third block asks to close the origin-first pipe";
  EXPECT_EQ(d_->GetDispatchInfo().m_pOriginFirstPipe, nullptr);
  // Three blocks of 1000 bytes must show up equally in the task, in both statistics and in the
  // dispatcher's own total.
  EXPECT_EQ(task_.recvBytes, 3000u);
  EXPECT_EQ(Stat("OriginBytes"), 3000);
  EXPECT_EQ(Stat("RecvBytes"), 3000);
  EXPECT_EQ(d_->GetRecvBytes(), 3000u);
}

// Data at its request position is fresh even past the size, as 100 is against a size of 50.
// Elsewhere the request must start below the size and end after 0: -9 + 10 = 1 passes, -10 + 10 =
// 0 does not.
TEST(RecvDataFormTest, FreshDataByRequestPosition) {
  struct Row {
    range r;
    int64_t requestPos;
    bool hasSize;
    uint64_t size;
    bool fresh;
  } rows[] = {
      {range(100, 10), 100, true, 50, true},       // at the request position
      {range(120, 10), 100, false, 0, true},       // no size yet
      {range(120, 10), 100, true, 1000, true},     // a request within the file
      {range(2000, 10), 1500, true, 1000, false},  // a request beyond the file's size
      {range(2000, 10), 1000, true, 1000, false},  // starting at its end
      {range(5, 10), -9, true, 1000, true},        // ends after 0
      {range(5, 10), -10, true, 1000, false},      // ends at 0
      {range(5, 0), 0, true, 1000, false},         // nothing, at 0
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.fresh, RefreshesLastDataTime(row.r, row.requestPos, row.hasSize, row.size))
        << row.r.pos << " " << row.requestPos;
}

// Both forms over one origin: the third receipt asks to close the origin's
// first pipe in the engine's form only; data of a request beyond the file
// leaves the silence clock only in the request-position form.
TEST_F(P2spEventsTest, ReceiveFormsDecideTheOriginClosingAndTheSilenceClock) {
  struct Case {
    RecvDataForm form;
    bool firstStaysOpen;
    bool beyondIsFresh;
  } cases[] = {{RecvDataForm{}, false, true}, {RecvDataForm{false, false, true}, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstStaysOpen);
    SetRecvDataForm(c.form);
    // Built after the form is set, so that the whole life of this dispatcher falls under one form.
    d_ = std::make_unique<P2spDownloadDispatcher>(&dm_, 21, 0, report_, &task_, &index_);
    index_.SetOriginFileSize(100 * kMiB);
    dm_.size = 100 * kMiB;
    dm_.uncomplete = RangeQueue(range(0, 100 * kMiB));
    d_->SetOriginStrategy(2);
    FakeResource* origin = AddRes("o", RCF_ORIGIN);
    origin->m_recvBytes = 20 * kMiB;
    FakeDataPipe* first = Open(origin);
    FakeDataPipe* other = Open(origin);
    d_->GetDispatchInfo().m_pOriginFirstPipe = first;
    d_->StartDispatcher(1000);
    d_->DoDispatch(true);
    first->m_totalRecvBytes = 4 * kMiB;
    for (int i = 0; i < 3; ++i) d_->OnRecvData(other, range(50 * kMiB + i * 1000, 1000));
    EXPECT_EQ(c.firstStaysOpen, IsOpen(first));
    const uint32_t before = d_->GetDispatchInfo().m_nLastRecvTime;
    // The receive time is kept in whole seconds, so the clock has to move on for a refresh to be
    // visible as a different value.
    clock_.AdvanceMs(5000);
    // The block itself lies inside the 100 MiB file, but its request position of 200 MiB does not.
    // Only the form decides whether it counts as a sign of life.
    d_->OnRecvData(other, range(60 * kMiB, 1000), int64_t(200 * kMiB));
    EXPECT_EQ(c.beyondIsFresh, d_->GetDispatchInfo().m_nLastRecvTime != before);
    clock_.AdvanceMs(5000);
    const uint32_t mid = d_->GetDispatchInfo().m_nLastRecvTime;
    // A block at its own request position refreshes the time in both forms.
    d_->OnRecvData(other, range(60 * kMiB + 1000, 1000), int64_t(60 * kMiB + 1000));
    EXPECT_NE(mid, d_->GetDispatchInfo().m_nLastRecvTime);
    d_.reset();
    RunPosted();
  }
  // The form is a global setting that outlives the test, so the default is put back for the tests
  // that follow.
  SetRecvDataForm({});
  d_ = std::make_unique<P2spDownloadDispatcher>(&dm_, 21, 0, report_, &task_, &index_);
}

TEST_F(P2spEventsTest, EventsOfClosedPipesAreIgnored) {
  FakeResource* mirror = AddRes("m", RCF_MIRROR);
  FakeDataPipe* pipe = Open(mirror);
  d_->DeletePipe(pipe);
  // A pipe on the stack that the dispatcher never opened. It is missing from the pipe map just as
  // a closed pipe is, and it can be passed in without touching the closed one.
  FakeDataPipe stray(DPT_HTTP, DataPipeContext());
  d_->OnRecvData(&stray, range(0, 10));
  d_->OnAllDataRecved(&stray, range(0, 10));
  d_->OnChockWait(&stray);
  EXPECT_EQ(d_->GetRecvBytes(), 0u);
  EXPECT_EQ(task_.recvBytes, 0u);
}

// The limit of ten holds for new ids only: "zz" is dropped, while "p3" can still change from 3 to
// 42 when the list is full.
TEST(DcdnCodeStatTest, KeepsTenPeersAndUpdatesKnownOnes) {
  DcdnCodeStat codes;
  EXPECT_EQ(codes.Context(), "");
  for (int i = 0; i < 10; ++i) codes.Set("p" + std::to_string(i), i);
  codes.Set("zz", 99);
  EXPECT_EQ(codes.Size(), 10u) << "an 11th id is ignored";
  codes.Set("p3", 42);
  EXPECT_EQ(codes.Context(), "p0:0|p1:1|p2:2|p3:42|p4:4|p5:5|p6:6|p7:7|p8:8|p9:9");
}

// A number in the description takes the place of the status: 404 with "12345" gives 12345, and 105
// is turned into 205. A number that is too large stops at 2147483647, and text that is no number
// leaves the status to decide. The storage word matches with a leading space but not with a
// capital letter.
TEST(OriginResponseCodeTest, StatusAndServerCodes) {
  struct Case {
    int status;
    const char* desc;
    const char* storage;
    int code;
  } cases[] = {{200, "", "", 0},
               {206, "", "", 0},
               {302, "", "", 0},
               {403, "", "", 104},
               {404, "", "", 102},
               {416, "", "", 3},
               {429, "", "", 206},
               {503, "", "", 207},
               {500, "", "", 95},
               {301, "", "", 93},
               {101, "", "", 99},
               {404, "12345", "", 12345},
               {404, "105", "", 205},
               {200, "", "archive", 205},
               {200, "", " archive", 205},
               {200, "", "Archive", 0},
               {200, "99999999999999", "", 2147483647},
               {200, "-7", "", -7},
               {200, "x", "", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(OriginResponseCode(c.status, c.desc, c.storage), c.code)
        << c.status << " " << c.desc << " " << c.storage;
  }
}

}  // namespace
