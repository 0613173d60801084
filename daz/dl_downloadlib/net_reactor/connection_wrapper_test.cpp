#include "net_reactor/connection_wrapper.h"

#include <gtest/gtest.h>

#include <set>

#include "net_reactor/net_test_util.h"
#include "utility/pal_timer.h"
#include "utility/qj_errno.h"
#include "utility/task_data_memory.h"
#include "utility/thread_test_util.h"

using nettest::Loopback;

namespace {

// Data memory on the heap that counts what it hands out and gets back.
struct FakeMemory : IDataMemoryManager, IDataMemoryFree {
  std::set<char*> out;
  int allocs = 0, frees = 0;
  bool refuse = false;
  bool CanAllocDataBuffer(unsigned) override { return !refuse; }
  int32_t AllocDataBuffer(char** buf, unsigned size, int, const char*, int) override {
    if (refuse) return QJ_ERR_OVER_QUOTA;
    *buf = new char[size ? size : 1];
    out.insert(*buf);
    allocs++;
    return 0;
  }
  void RegisterDataMemoryEvent(IDataMemoryEvent*) override {}
  void UnregisterDataMemoryEvent(IDataMemoryEvent*) override {}
  void FreeDataBuffer(char* b) override {
    EXPECT_EQ(out.erase(b), 1u) << "freed twice or never handed out";
    delete[] b;
    frees++;
  }
};

// The pipe's side: records results; the test thread waits for them.
struct Pipe : ConnectionListener, nettest::ResultLog {
  std::vector<IConnection*> accepted;
  std::string received;
  int64_t limit = 1 << 20;
  int limit_asks = 0;
  long long taken = 0;
  char* last_buffer = nullptr;
  std::vector<void*> recv_data;  // the data pointer of every receive result

  void HandleConnect(int r) override { Add("connect", r); }
  void HandleSend(int r, unsigned long, const void*) override { Add("send", r); }
  void HandleRecv(int r, unsigned long n, void* data) override {
    if (r == 0) {
      received.assign(static_cast<char*>(data), n);
      last_buffer = static_cast<char*>(data);
    }
    {
      std::lock_guard<std::mutex> lock(m);
      recv_data.push_back(data);
    }
    Add("recv", r);
  }
  void HandleListen(int r) override { Add("listen", r); }
  void HandleAccept(int r, IConnection* c) override {
    if (c != nullptr) accepted.push_back(c);
    Add("accept", r);
  }
  void OnConnectTimeOut() override { Add("connect-timeout", 0); }
  void OnSendTimeOut() override { Add("send-timeout", 0); }
  void OnRecvTimeOut() override { Add("recv-timeout", 0); }
  int64_t GetDownloadLimit() override {
    limit_asks++;
    return limit;
  }
  void UpdateDownloadLimit(long long delta) override { taken += delta; }
};

// The reactor and an owner thread whose timer set runs on a manual clock.
class ConnectionTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    ASSERT_EQ(qj_net_reactor_init(), 0);
    owner_ = StartWorker(
        [](void* self) {
          auto* t = static_cast<ConnectionTest*>(self);
          qj_init_thread_timer(&t->driver_);
        },
        this);
  }
  void TearDown() override {
    qj_net_reactor_uninit();
    RunOn(owner_, [] { qj_uninit_thread_timer(); });
    EngineThreadTest::TearDown();
    EXPECT_TRUE(memory_.out.empty()) << "data memory not given back";
  }
  void On(std::function<void()> fn) { RunOn(owner_, std::move(fn)); }
  size_t Timers() {
    size_t n = 0;
    On([&] { n = qj_get_thread_timer()->TimerCount(); });
    return n;
  }
  void Advance(int64_t ms) {
    On([&] { driver_.Advance(ms); });
  }

  // A listening connection, a client connected to it and the accepted one.
  void ConnectPair() {
    On([&] {
      server_ = new DOWNLOADLIB::TcpConnection(&server_pipe_, &memory_, &memory_, true);
      ASSERT_EQ(server_->Init(AF_INET, false, false, "", nullptr, nullptr), 0);
      ASSERT_EQ(server_->Bind(Loopback(AF_INET, 0)), 0);
      ASSERT_EQ(server_->Listen(4, 0), 0);
    });
    // The client may sit on another reactor than the listening socket: it
    // connects once the listen is reported, as a real peer would.
    ASSERT_EQ(server_pipe_.WaitFor("listen"), 0);
    On([&] {
      client_ = new DOWNLOADLIB::TcpConnection(&client_pipe_, &memory_, &memory_, true);
      ASSERT_EQ(client_->Init(AF_INET, false, false, "", nullptr, nullptr), 0);
      ASSERT_EQ(client_->Connect(server_->GetSockName(), 0), 0);
    });
    EXPECT_EQ(client_pipe_.WaitFor("connect"), 0);
    EXPECT_EQ(server_pipe_.WaitFor("accept"), 0);
    ASSERT_EQ(server_pipe_.accepted.size(), 1u);
    peer_ = server_pipe_.accepted[0];
  }
  void CloseAll() {
    On([&] {
      for (IConnection* c :
           {static_cast<IConnection*>(client_), peer_, static_cast<IConnection*>(server_)})
        if (c != nullptr) c->Close();
    });
    client_ = nullptr;
    peer_ = nullptr;
    server_ = nullptr;
  }

  PalManualClock clock_;
  QJManualTimerDriver driver_{&clock_};
  FakeMemory memory_;
  Pipe server_pipe_, client_pipe_;
  pthread_t owner_ = 0;
  DOWNLOADLIB::TcpConnection* server_ = nullptr;
  DOWNLOADLIB::TcpConnection* client_ = nullptr;
  IConnection* peer_ = nullptr;
};

TEST_F(ConnectionTest, ReceiveIntoDataMemoryAndDelegateIt) {
  ConnectPair();
  char* delegated = nullptr;
  On([&] {
    ASSERT_EQ(peer_->Recv(5, kRecvFillWholeBuffer, 0), 0);
    ASSERT_EQ(client_->Send("hello", 5, 0), 0);
  });
  EXPECT_EQ(server_pipe_.WaitFor("recv"), 0);
  EXPECT_EQ(client_pipe_.WaitFor("send"), 0);
  EXPECT_EQ(server_pipe_.received, "hello");
  EXPECT_EQ(server_pipe_.taken, -5);
  On([&] {
    // The pipe takes the buffer over; the next receive must not free it.
    delegated = server_pipe_.last_buffer;
    peer_->MemDelegated();
    ASSERT_EQ(peer_->Recv(8, 0, 0), 0);
  });
  EXPECT_EQ(memory_.frees, 0);
  memory_.FreeDataBuffer(delegated);
  // The peer's close ends the pending receive with 111175; the client's own
  // pending receive, cancelled by its close, reaches no listener.
  On([&] {
    ASSERT_EQ(client_->Recv(4, 0, 0), 0);
    client_->Close();
    client_ = nullptr;
  });
  EXPECT_EQ(server_pipe_.WaitFor("recv", 2), QJ_ERR_NET_NORMAL_CLOSE);
  EXPECT_EQ(server_pipe_.recv_data.back(), nullptr) << "its buffer was already given back";
  EXPECT_EQ(client_pipe_.Count("recv"), 0);
  CloseAll();
}

// Holds the reactor thread in a message handler until `release` opens, so
// that requests posted meanwhile reach the loop only afterwards.
void HoldReactor(TestLatch* entered, TestLatch* release) {
  struct Hold {
    TestLatch* entered;
    TestLatch* release;
  };
  TAG_MSG* msg = pal_msg_alloc();
  ASSERT_NE(msg, nullptr);
  msg->param = new Hold{entered, release};
  msg->handler = [](TAG_MSG* m) {
    auto* h = static_cast<Hold*>(m->param);
    pal_msg_free(m);
    h->entered->Open();
    h->release->Wait();
    delete h;
  };
  ASSERT_EQ(post_message(get_net_thread_id(), msg), 0);
  entered->Wait();
}

// Operations issued before the earlier one of the same kind was reported.
TEST_F(ConnectionTest, OverlappingOperationsKeepTheBuffersInFlight) {
  ConnectPair();
  TestLatch entered, release;
  HoldReactor(&entered, &release);
  On([&] {
    // Neither send has reached the loop yet: the first copy must outlive the
    // second Send.
    ASSERT_EQ(client_->Send("first", 5, 0), 0);
    ASSERT_EQ(client_->Send("second", 6, 0), 0);
    ASSERT_EQ(peer_->Recv(11, kRecvFillWholeBuffer, 0), 0);
    // The loop is still to fill that buffer: a second receive is refused and
    // leaves it alone.
    EXPECT_EQ(peer_->Recv(4, 0, 0), QJ_ERR_SOCKET_WRONG_STATE);
  });
  release.Open();
  EXPECT_EQ(client_pipe_.WaitFor("send", 2), 0);
  EXPECT_EQ(client_pipe_.WaitFor("send", 1), 0);
  EXPECT_EQ(server_pipe_.WaitFor("recv"), 0);
  EXPECT_EQ(server_pipe_.received, "firstsecond");
  EXPECT_EQ(memory_.allocs, 1);
  On([&] {
    // Reported: the next receive is welcome again.
    peer_->MemDelegated();
    memory_.FreeDataBuffer(server_pipe_.last_buffer);
    EXPECT_EQ(peer_->Recv(4, 0, 0), 0);
  });
  CloseAll();
}

TEST_F(ConnectionTest, NoAllowanceRetriesWithGrowingDelay) {
  server_pipe_.limit = 0;
  IConnection* c = nullptr;
  On([&] {
    c = new DOWNLOADLIB::TcpConnection(&server_pipe_, &memory_, &memory_, true);
    ASSERT_EQ(c->Init(AF_INET, false, false, "", nullptr, nullptr), 0);
    ASSERT_EQ(c->Recv(100, 0, 0), 0);
    EXPECT_FALSE(static_cast<DOWNLOADLIB::TcpConnection*>(c)->IsCanAlloc());
  });
  EXPECT_EQ(server_pipe_.limit_asks, 1);
  EXPECT_EQ(memory_.allocs, 0);
  int asks = 1;
  for (int delay : {20, 30, 40, 50, 60, 70, 80, 90, 100, 100, 100}) {
    Advance(delay - 1);
    EXPECT_EQ(server_pipe_.limit_asks, asks) << "too early at " << delay;
    Advance(1);
    EXPECT_EQ(server_pipe_.limit_asks, ++asks) << "no retry after " << delay;
  }
  // Allowance again: the retry takes memory and the receive goes out.
  server_pipe_.limit = 1000;
  Advance(100);
  EXPECT_EQ(memory_.allocs, 1);
  EXPECT_EQ(server_pipe_.taken, -100);
  On([&] {
    EXPECT_TRUE(static_cast<DOWNLOADLIB::TcpConnection*>(c)->IsCanAlloc());
    c->Close();  // whatever becomes of the receive, its memory goes back
  });
}

// Refused by the memory: the receive goes out as soon as a data buffer is
// given back, not when the growing retry delay runs out.
TEST_F(ConnectionTest, MemoryRefusalRetriesWhenABufferIsFreed) {
  IConnection* c = nullptr;
  TaskDataMemroy* pool = nullptr;
  char* other = nullptr;
  memory_.refuse = true;
  On([&] {
    ASSERT_EQ(qj_init_thread_task_memory_manager(), 0);
    pool = qj_get_thread_task_memory_manager();
    ASSERT_EQ(pool->AllocMemory(7, &other, 4096, 1, __FILE__, __LINE__), 0);
    c = new DOWNLOADLIB::TcpConnection(&server_pipe_, &memory_, &memory_, true);
    ASSERT_EQ(c->Init(AF_INET, false, false, "", nullptr, nullptr), 0);
    ASSERT_EQ(c->Recv(100, 0, 0), 0);
    EXPECT_EQ(pool->FreedBufferWaiters(), 1u);
  });
  Advance(20);  // the timed retry: refused again, next one in 30 ms
  Advance(30);
  EXPECT_EQ(memory_.allocs, 0);
  memory_.refuse = false;
  On([&] {
    // Another task's buffer comes back: the wait is over at the loop's next
    // pass, long before the 40 ms retry.
    EXPECT_EQ(pool->FreeMemory(other), 0u);
    EXPECT_EQ(pool->FreedBufferWaiters(), 0u);
  });
  Advance(0);
  EXPECT_EQ(memory_.allocs, 1);
  EXPECT_EQ(server_pipe_.taken, -100);
  On([&] { EXPECT_TRUE(static_cast<DOWNLOADLIB::TcpConnection*>(c)->IsCanAlloc()); });

  On([&] {
    c->Close();
    EXPECT_EQ(pool->FreedBufferWaiters(), 0u);
    qj_uninit_thread_task_memory_manager();
  });
}

TEST_F(ConnectionTest, TimeOutsAreReportedNotActedOn) {
  ConnectPair();
  On([&] { ASSERT_EQ(peer_->Recv(4, 0, 1000), 0); });
  EXPECT_EQ(Timers(), 1u);
  Advance(999);
  EXPECT_EQ(server_pipe_.Count("recv-timeout"), 0);
  Advance(1);
  EXPECT_EQ(server_pipe_.Count("recv-timeout"), 1);
  EXPECT_EQ(Timers(), 0u);
  // The receive is still pending: data still completes it.
  On([&] { ASSERT_EQ(client_->Send("late", 4, 0), 0); });
  EXPECT_EQ(server_pipe_.WaitFor("recv"), 0);
  EXPECT_EQ(server_pipe_.received, "late");

  On([&] {
    // Refused connects and a time-out of 0 start no timer.
    EXPECT_EQ(client_->Connect(server_->GetSockName(), 5000),
              0);  // answered later with UV_EALREADY
  });
  EXPECT_EQ(client_pipe_.WaitFor("connect", 2), UV_EALREADY);
  EXPECT_EQ(Timers(), 0u);
  CloseAll();
}

TEST_F(ConnectionTest, CloseWithoutSocketAndBufferTypes) {
  On([&] {
    auto* c = new DOWNLOADLIB::TcpConnection(&server_pipe_, &memory_, &memory_, true);
    EXPECT_EQ(c->Close(), 0);  // no socket: gone at once (the leak checker watches)

    BufferManager b(&server_pipe_, &memory_, &memory_);
    EXPECT_EQ(b.AllocBuffer(8, BUFFER_ALLOC_NONE, __FILE__, __LINE__), -1);
    EXPECT_EQ(b.AllocBuffer(8, static_cast<BufferAllocType__>(4), __FILE__, __LINE__), -1);
    EXPECT_EQ(b.buffer(), nullptr);
    server_pipe_.limit = 0;
    EXPECT_EQ(b.AllocBuffer(8, BUFFER_ALLOC_DATA_MEMORY, __FILE__, __LINE__), -1);
    EXPECT_EQ(b.AllocBuffer(8, BUFFER_ALLOC_DATA_MEMORY_FORCED, __FILE__, __LINE__), 0);
    EXPECT_EQ(b.type(), BUFFER_ALLOC_DATA_MEMORY_FORCED);
    EXPECT_EQ(b.AllocBuffer(8, BUFFER_ALLOC_HEAP, __FILE__, __LINE__), 0);
    EXPECT_EQ(memory_.frees, 1);  // the forced buffer went back to data memory
  });
}

}  // namespace
