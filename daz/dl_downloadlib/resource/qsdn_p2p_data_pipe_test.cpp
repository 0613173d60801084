// The QSDN pipe over a fake QSDN layer (this system's layer makes no reader
// clients): a manual clock, a memory manager that can refuse, and a
// listener that records what the pipe reports.
#include "resource/qsdn_p2p_data_pipe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "resource/pipe_memory_test_util.h"
#include "utility/data_memory_manager.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/thread_manager.h"
#include "utility/timer_thread_test_util.h"

namespace qsdn_p2p_data_pipe_test {

// The layer: one reader client at most, its calls recorded.
struct FakeLayer {
  int handle = 0;
  bool makeClients = true;
  int32_t openResult = 0;
  std::string createdPeer, createdGcid;
  uint64_t createdSize = 0;
  std::vector<uint32_t> quotas;
  std::vector<std::pair<uint64_t, uint64_t>> reads;
  std::vector<uint64_t> queries;
  int closes = 0, destroys = 0;
  QSDNDataCallback data = nullptr;
  void* dataUser = nullptr;
  int32_t everConnected = 0;

  // The table's lambdas capture nothing, so they find the recording object through this one slot.
  // The fixture must fill it before the wrapper makes a call, because the lambdas use it without a
  // null check.
  static FakeLayer*& Current() {
    static FakeLayer* layer = nullptr;
    return layer;
  }
  static QsdnLayer Table() {
    QsdnLayer t;
    // The client handed out is just the address of handle, an opaque value that the fake never
    // reads through. A null return plays a layer that makes no client.
    t.create = [](const char* peer, const char* gcid, uint64_t size) -> void* {
      FakeLayer* f = Current();
      f->createdPeer = peer;
      f->createdGcid = gcid;
      f->createdSize = size;
      return f->makeClients ? &f->handle : nullptr;
    };
    t.destroy = [](void*) -> int32_t { return ++Current()->destroys, 0; };
    t.open = [](void*) { return Current()->openResult; };
    t.close = [](void*) -> int32_t { return ++Current()->closes, 0; };
    // A read is only recorded. The bytes come later, when a test calls OnRecvData or the stored
    // data callback itself, so each test decides size, order and moment.
    t.read = [](void*, uint64_t pos, uint64_t len) -> int32_t {
      Current()->reads.emplace_back(pos, len);
      return 0;
    };
    // Null means no ranges are given back here; tests supply the peer's ranges through
    // OnFileInfoResult.
    t.query = [](void*, uint64_t block) -> _tagQSDNRange* {
      Current()->queries.push_back(block);
      return nullptr;
    };
    t.setSpeedQuota = [](void*, uint32_t q) { Current()->quotas.push_back(q); };
    t.setStateCallback = [](void*, QSDNStateCallback, void*) {};
    t.setDataCallback = [](void*, QSDNDataCallback cb, void* user) {
      Current()->data = cb;
      Current()->dataUser = user;
    };
    t.setFileInfoCallback = [](void*, QSDNFileInfoCallback, void*) {};
    t.getDataInSpeed = [](void*) -> uint64_t { return 0; };
    t.channelEverConnected = [](void*) { return Current()->everConnected; };
    t.channelConnectionStatus = [](void*, int32_t* out) -> int32_t {
      if (out != nullptr) *out = 0;
      return 0;
    };
    return t;
  }
};

using Memory = TestPipeMemory;

struct Listener : IP2pDataPipeEventListener {
  Memory* memory = nullptr;
  std::string file;  // what arrived, in order
  std::vector<range> data, all;
  std::vector<int32_t> errors;
  std::vector<std::string> order;
  int opens = 0;
  RangeQueue peerRanges;
  // The buffer belongs to the listener once delivered. The bytes are copied into file before the
  // buffer is released, and a buffer not released would show in the live count that TearDown
  // checks.
  void OnRecvData(IDataPipe*, char* buffer, const range& r) override {
    data.push_back(r);
    file.append(buffer, r.len);
    memory->FreeDataBuffer(buffer);
  }
  // Both this and OnError write to order, since separate records could not show which of the two
  // came first.
  void OnResourceNotExist(IDataPipe*) override { order.push_back("notexist"); }
  void OnError(IDataPipe*, int32_t code) override {
    errors.push_back(code);
    order.push_back("error");
  }
  void OnOpen(IDataPipe*) override { ++opens; }
  void OnAllDataRecved(IDataPipe*, const range& r) override { all.push_back(r); }
  void OnDispatch(IDataPipe*) override {}
  void OnGetCanDownloadRanges(IDataPipe*, const RangeQueue& r) override { peerRanges = r; }
  void OnChockWait(IDataPipe*) override {}
};

class QsdnP2pDataPipeTest : public ::testing::Test {
 protected:
  // The slot and the table are ready before a pipe exists. SetLayer gets the address of table_,
  // which is why the table is a member and not a local.
  void SetUp() override {
    FakeLayer::Current() = &layer_;
    table_ = FakeLayer::Table();
    QSDNWrapper::SetLayer(&table_);
    listener_.memory = &memory_;
    peer_.peerId = "REMOTEPEER00000U";
    peer_.contentId = std::string(20, 'g');
    peer_.fileSize = 1000;
  }
  // The pipe goes first, while the layer and the memory manager it uses are still in place. The
  // live count is read last, so buffers released by the pipe's destruction are included.
  void TearDown() override {
    pipe_.reset();
    QSDNWrapper::QSDNUninit();
    QSDNWrapper::SetLayer(nullptr);
    FakeLayer::Current() = nullptr;
    EXPECT_EQ(memory_.live, 0);
  }
  // On a second call the new pipe is built before the old one is deleted, and pointers to the old
  // one are then invalid. Both report to the same listener.
  QsdnP2pDataPipe* Pipe() {
    pipe_ = std::make_unique<QsdnP2pDataPipe>(&listener_, &peer_, &memory_, &memory_, nullptr);
    return pipe_.get();
  }
  // Opened, connected and told the peer's ranges.
  QsdnP2pDataPipe* Connected() {
    QsdnP2pDataPipe* pipe = Pipe();
    EXPECT_EQ(pipe->Open(), 0);
    pipe->OnStateChange(QsdnP2pDataPipe::kLayerConnected, 0);
    pipe->OnFileInfoResult(1000, RangeQueue(range(0, 1000)));
    return pipe;
  }
  static std::string Bytes(char c, size_t n) { return std::string(n, c); }

  // Members are destroyed in reverse order: pipe_, declared last, goes before the listener, memory
  // and timer thread it depends on, and the clock outlives the driver that holds its address.
  PalManualClock clock_;
  ScopedPalClock scopedClock_{&clock_};
  QJManualTimerDriver driver_{&clock_};
  ScopedTimerThread thread_{&driver_};
  FakeLayer layer_;
  QsdnLayer table_;
  Memory memory_;
  Listener listener_;
  P2P_RESOURCE peer_;
  std::unique_ptr<QsdnP2pDataPipe> pipe_;
};

// Only the last character changes: U, P and V become A, while X and A become B. An empty id stays
// empty.
TEST(QsdnPeerIdTest, LastCharacterNamesTheQsdnPeer) {
  const struct {
    const char *in, *out;
  } cases[] = {{"REMOTEPEER00000U", "REMOTEPEER00000A"}, {"REMOTEPEER00000P", "REMOTEPEER00000A"},
               {"REMOTEPEER00000V", "REMOTEPEER00000A"}, {"REMOTEPEER00000X", "REMOTEPEER00000B"},
               {"REMOTEPEER00000A", "REMOTEPEER00000B"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(QsdnP2pDataPipe::GetQsdnPeerID(c.in), c.out) << c.in;
}

TEST_F(QsdnP2pDataPipeTest, OpenFailuresLeaveTheErrorStateAndReportNothing) {
  layer_.makeClients = false;
  EXPECT_EQ(Pipe()->Open(), 1);
  EXPECT_EQ(pipe_->GetPipeState(), DPS_ERROR);
  layer_.makeClients = true;
  // This time a client is made but refuses to open. The layer's code 5 still comes out of Open as
  // 1, the same as having no client.
  layer_.openResult = 5;
  EXPECT_EQ(Pipe()->Open(), 1);
  EXPECT_EQ(pipe_->GetPipeState(), DPS_ERROR);
  // The count is 1 over both attempts, because the first had no client to close.
  EXPECT_EQ(layer_.closes, 1);  // the refused client is closed again
  EXPECT_TRUE(listener_.errors.empty());
  EXPECT_EQ(listener_.opens, 0);
}

TEST_F(QsdnP2pDataPipeTest, OpensAsTheQsdnPeerAndAsksForTheFilesBlocks) {
  QsdnP2pDataPipe* pipe = Pipe();
  ASSERT_EQ(pipe->Open(), 0);
  EXPECT_EQ(layer_.createdPeer, "REMOTEPEER00000A");
  EXPECT_EQ(layer_.createdGcid, peer_.contentId);
  EXPECT_EQ(layer_.createdSize, 1000u);
  EXPECT_EQ(layer_.quotas, std::vector<uint32_t>{QSDNWrapper::kUnlimitedQuota});
  EXPECT_EQ(pipe->GetPipeState(), DPS_CONNECTING);
  EXPECT_NE(pipe->OpenTimerId(), 0u);
  pipe->OnStateChange(QsdnP2pDataPipe::kLayerConnected, 0);
  EXPECT_EQ(layer_.queries, std::vector<uint64_t>{262144});
  // The peer holds only 600 of the 1000 bytes, so the ranges checked below must come from this
  // answer and not from the file size.
  pipe->OnFileInfoResult(1000, RangeQueue(range(0, 600)));
  EXPECT_EQ(pipe->GetPipeState(), DPS_CONNECTED);
  // The open timer must be gone once the file information is in; left running, it could later fail
  // a connected pipe.
  EXPECT_EQ(pipe->OpenTimerId(), 0u);
  EXPECT_EQ(listener_.opens, 1);
  EXPECT_EQ(listener_.peerRanges.Ranges(), RangeQueue(range(0, 600)).Ranges());
  EXPECT_EQ(pipe->GetCanDownloadRange().Ranges(), RangeQueue(range(0, 600)).Ranges());
}

// Only the first range is read; completion is judged against the whole
// request.
TEST_F(QsdnP2pDataPipeTest, ATwoRangeRequestReadsTheFirstAndCompletesOnBoth) {
  QsdnP2pDataPipe* pipe = Connected();
  // A range is a position and a length, so this asks for bytes 0-99 and 200-299, 200 bytes in two
  // pieces.
  RangeQueue request(std::vector<range>{range(0, 100), range(200, 100)});
  ASSERT_EQ(pipe->ChangeRanges(&request), 0);
  EXPECT_EQ(layer_.reads, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 100}}));
  EXPECT_EQ(pipe->GetPipeState(), DPS_READING);
  pipe->OnRecvData(0, 100, Bytes('a', 100).data());
  // The one range that was read is complete here, yet nothing is reported, as bytes 200-299 are
  // still open.
  EXPECT_TRUE(listener_.all.empty());
  range missing;
  pipe->UncompleteRanges(&missing);
  EXPECT_EQ(missing.pos, 200u);
  pipe->OnRecvData(200, 100, Bytes('b', 100).data());
  // The range reported is the first one, (0, 100), even though it was the second block that ended
  // the request.
  EXPECT_EQ(listener_.all, std::vector<range>{range(0, 100)});
  EXPECT_EQ(pipe->GetPipeState(), DPS_IDLE);
  EXPECT_EQ(listener_.file, Bytes('a', 100) + Bytes('b', 100));
}

// Without memory the data waits, in order, and the client is paused; the
// blocks are offered every 300 ms and the client runs again once they are
// all placed.
TEST_F(QsdnP2pDataPipeTest, BackPressureKeepsOrderAndResumesWhenDrained) {
  QsdnP2pDataPipe* pipe = Connected();
  RangeQueue request(range(0, 300));
  ASSERT_EQ(pipe->ChangeRanges(&request), 0);
  // Opening already set the unlimited quota; dropping it leaves only the quotas that back-pressure
  // causes.
  layer_.quotas.clear();
  memory_.refuse = true;
  pipe->OnRecvData(0, 100, Bytes('a', 100).data());
  memory_.refuse = false;  // room again, but the earlier block goes first
  pipe->OnRecvData(100, 100, Bytes('b', 100).data());
  EXPECT_EQ(pipe->PendingBlocks(), 2u);
  EXPECT_TRUE(listener_.data.empty());
  // Each block that has to wait sets the quota to 0, so two blocks give two entries, the second
  // although memory was available by then.
  EXPECT_EQ(layer_.quotas, (std::vector<uint32_t>{0, 0}));
  const uint64_t timer = pipe->RetryTimerId();
  EXPECT_NE(timer, 0u);
  // Memory is refused again so that the first retry, 300 ms after the first block began to wait,
  // finds no room.
  memory_.refuse = true;
  driver_.Advance(299);
  // At 299 ms the same timer is still waiting; the next millisecond makes it fire.
  EXPECT_EQ(pipe->RetryTimerId(), timer);
  driver_.Advance(1);
  EXPECT_EQ(pipe->PendingBlocks(), 2u);  // still no room: tried again later
  EXPECT_NE(pipe->RetryTimerId(), 0u);
  memory_.refuse = false;
  // This is the second retry, at 600 ms. Both blocks are placed in one go, in order of arrival.
  driver_.Advance(300);
  EXPECT_EQ(pipe->PendingBlocks(), 0u);
  EXPECT_EQ(listener_.data, (std::vector<range>{range(0, 100), range(100, 100)}));
  EXPECT_EQ(layer_.quotas.back(), QSDNWrapper::kUnlimitedQuota);
  // With nothing waiting, this block is delivered at once and completes the request: 100 + 100 +
  // 100 of 300 bytes.
  pipe->OnRecvData(200, 100, Bytes('c', 100).data());
  EXPECT_EQ(listener_.file, Bytes('a', 100) + Bytes('b', 100) + Bytes('c', 100));
  EXPECT_EQ(listener_.all, std::vector<range>{range(0, 300)});
}

TEST_F(QsdnP2pDataPipeTest, CloseFreesPendingBlocksWithoutDelivering) {
  QsdnP2pDataPipe* pipe = Connected();
  RangeQueue request(range(0, 300));
  pipe->ChangeRanges(&request);
  memory_.refuse = true;
  pipe->OnRecvData(0, 100, Bytes('a', 100).data());
  pipe->OnRecvData(100, 100, Bytes('b', 100).data());
  ASSERT_EQ(pipe->PendingBlocks(), 2u);
  pipe->Close();
  EXPECT_EQ(pipe->GetPipeState(), DPS_CLOSED);
  EXPECT_EQ(pipe->PendingBlocks(), 0u);
  EXPECT_EQ(pipe->RetryTimerId(), 0u);
  EXPECT_EQ(layer_.closes, 1);
  EXPECT_EQ(layer_.destroys, 1);
  // Memory is available again and 1000 ms covers three retry periods, so a retry that survived
  // Close would deliver here and be seen.
  memory_.refuse = false;
  driver_.Advance(1000);
  EXPECT_TRUE(listener_.data.empty());
  pipe->Close();  // a second close does nothing
  EXPECT_EQ(layer_.closes, 1);
}

TEST_F(QsdnP2pDataPipeTest, FailuresReachTheListener) {
  // The layer's failure: a missing resource is told first.
  QsdnP2pDataPipe* pipe = Pipe();
  ASSERT_EQ(pipe->Open(), 0);
  pipe->OnStateChange(QsdnP2pDataPipe::kLayerFailed, QsdnP2pDataPipe::kErrLayerNoFile);
  EXPECT_EQ(listener_.order, (std::vector<std::string>{"notexist", "error"}));
  EXPECT_EQ(listener_.errors, std::vector<int32_t>{3018});
  EXPECT_EQ(pipe->GetPipeState(), DPS_ERROR);
  // No file information within the open time-out: 304.
  listener_ = Listener();
  listener_.memory = &memory_;
  pipe = Pipe();
  ASSERT_EQ(pipe->Open(), 0);
  // One millisecond short of the time-out nothing is reported; the next one brings the error, so
  // the limit itself already counts as too late.
  driver_.Advance(QsdnP2pDataPipe::kOpenTimeoutDefaultMs - 1);
  EXPECT_TRUE(listener_.errors.empty());
  driver_.Advance(1);
  EXPECT_EQ(listener_.errors, std::vector<int32_t>{304});
  EXPECT_EQ(pipe->GetPipeState(), DPS_ERROR);
}

// Runs the calling thread's queued messages until none is left, playing the engine thread's loop.
// Resetting msg to null keeps an old message from being run twice if a pop succeeds without giving
// one.
void Turn() {
  TAG_MSG* msg = nullptr;
  while (pop_message(&msg) == 0 && msg != nullptr) {
    msg->handler(msg);
    msg = nullptr;
  }
}

// The layer calls back on its own thread: the copy reaches the pipe on the
// engine thread, and a copy for a client closed meanwhile is dropped.
TEST_F(QsdnP2pDataPipeTest, LayerDataCrossesToTheEngineThreadUnlessTheClientClosed) {
  QsdnP2pDataPipe* pipe = Connected();
  RangeQueue request(range(0, 200));
  pipe->ChangeRanges(&request);
  ASSERT_NE(layer_.data, nullptr);
  const std::string bytes = Bytes('q', 100);
  // Joining at once makes the order certain: the layer's call has ended, and its message is
  // queued, before the next check runs.
  std::thread([&] { layer_.data(&layer_.handle, 0, 100, bytes.data(), layer_.dataUser); }).join();
  EXPECT_TRUE(listener_.data.empty());  // not inside the layer's call
  Turn();
  EXPECT_EQ(listener_.data, std::vector<range>{range(0, 100)});
  std::thread([&] { layer_.data(&layer_.handle, 100, 100, bytes.data(), layer_.dataUser); }).join();
  // The second block is already queued when the client closes, so its handler runs in the Turn
  // below and must notice the close itself. The count stays at 1.
  pipe->Close();
  Turn();
  EXPECT_EQ(listener_.data.size(), 1u);
}

}  // namespace qsdn_p2p_data_pipe_test
