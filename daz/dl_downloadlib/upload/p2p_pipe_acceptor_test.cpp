// The acceptor with in-memory connections on a manual clock: a silent
// connection is closed 10 to 11 seconds after it came, a flood of them
// holds no more than the cap, a handshake becomes
// an upload pipe for the listener, and a failed start leaves nothing.
#include "upload/p2p_pipe_acceptor.h"

#include <gtest/gtest.h>

#include <memory>

#include "upload/acceptor_test_base.h"
#include "upload/p2p_upload_pipe.h"

namespace p2p_pipe_acceptor_test {

using p2p_pipe_test::Encode;
using p2p_pipe_test::Loop;
using p2p_pipe_test::MemConn;

struct Listener : P2pPipeAcceptorEvent {
  std::vector<int32_t> inits;
  int uninits = 0;
  std::vector<std::unique_ptr<P2pUploadPipe>> accepted;
  void OnP2pPipeAcceptorInit(int32_t r) override { inits.push_back(r); }
  void OnP2pPipeAcceptorUninit() override { ++uninits; }
  void OnP2pPipeAcceptorAccept(P2pUploadPipe* p) override { accepted.emplace_back(p); }
};

class P2pPipeAcceptorTest : public p2p_pipe_test::AcceptorTestBase<P2pPipeAcceptor> {
 protected:
  void SetUp() override {
    AcceptorTestBase::SetUp();
    acceptor_ = std::make_unique<P2pPipeAcceptor>(&listener_, nullptr);
  }
  void TearDown() override { TearDownWith(listener_.accepted); }

  Listener listener_;
};

TEST_F(P2pPipeAcceptorTest, SilentConnectionClosesTenToElevenSecondsLater) {
  acceptor_->StartTimer();
  clock_.AdvanceMs(400);  // mid-second
  MemConn* conn = Connect();
  EXPECT_EQ(acceptor_->WaitingPipes(), 1u);
  driver_.Advance(9999);
  loop_.Run();
  EXPECT_EQ(acceptor_->WaitingPipes(), 1u);
  EXPECT_FALSE(conn->closed);
  driver_.Advance(1001);
  loop_.Run();
  EXPECT_EQ(acceptor_->WaitingPipes(), 0u);
  EXPECT_EQ(Pipes(), 0u);
}

TEST_F(P2pPipeAcceptorTest, HandshakeBecomesAnUploadPipeAndLeavesTheWaitingTable) {
  acceptor_->StartTimer();
  MemConn* conn = Connect();
  P2pCmdHandShake hs;
  hs.m_gcid = "GCID0123456789abcdef";
  hs.m_peerId = "REMOTEPEER000002";
  hs.m_fileSize = 1000;
  conn->Feed(Encode(hs));
  loop_.Run();
  EXPECT_EQ(acceptor_->WaitingPipes(), 0u);
  ASSERT_EQ(listener_.accepted.size(), 1u);
  EXPECT_EQ(listener_.accepted[0]->GetGcid(), hs.m_gcid);
  driver_.Advance(40000);
  loop_.Run();
  EXPECT_FALSE(conn->closed);  // no longer the acceptor's to time out
}

// A flood of silent connections never holds more than the cap: each new
// one pushes out the one that came first, and a real peer still gets in.
TEST_F(P2pPipeAcceptorTest, ANewConnectionBeyondTheCapPushesOutTheOldestSilentOne) {
  acceptor_->StartTimer();
  // A pushed-out connection is deleted by its pipe once closed: each is
  // looked at only while it still exists.
  std::vector<MemConn*> conns;
  std::vector<std::shared_ptr<const bool>> alive;
  auto connect = [&] {
    conns.push_back(Connect());
    alive.push_back(conns.back()->Alive());
    clock_.AdvanceMs(1);
  };
  for (uint32_t i = 0; i < P2pPipeAcceptor::kMaxWaiting; ++i) connect();
  EXPECT_EQ(acceptor_->WaitingPipes(), P2pPipeAcceptor::kMaxWaiting);
  for (int i = 0; i < 2; ++i) {
    connect();
    loop_.Run();
    EXPECT_EQ(acceptor_->WaitingPipes(), P2pPipeAcceptor::kMaxWaiting);
    EXPECT_TRUE(!*alive[i] || conns[i]->closed) << i;
    ASSERT_TRUE(*alive[2]) << i;
    EXPECT_FALSE(conns[2]->closed) << i;
  }
  EXPECT_EQ(Pipes(), P2pPipeAcceptor::kMaxWaiting);
  P2pCmdHandShake hs;
  hs.m_gcid = "GCID0123456789abcdef";
  hs.m_peerId = "REMOTEPEER000002";
  hs.m_fileSize = 1000;
  conns.back()->Feed(Encode(hs));
  loop_.Run();
  EXPECT_EQ(listener_.accepted.size(), 1u);
  EXPECT_EQ(acceptor_->WaitingPipes(), P2pPipeAcceptor::kMaxWaiting - 1);
}

TEST_F(P2pPipeAcceptorTest, FailedStartLeavesNoPortsAndNoPipes) {
  // Without a running transport the start is refused at once.
  PTLInstance none;
  EXPECT_NE(acceptor_->Init(&none), 2);
  EXPECT_EQ(acceptor_->GetStatus(), P2pPipeAcceptor::kStopped);
  EXPECT_EQ(acceptor_->Init(&none), 1);  // only from status 0

  // A failure reported later closes what came meanwhile.
  acceptor_ = std::make_unique<P2pPipeAcceptor>(&listener_, nullptr);
  EXPECT_EQ(acceptor_->Uninit(), 4294967295u);
  Connect();
  EXPECT_EQ(acceptor_->WaitingPipes(), 1u);
  acceptor_->OnAcceptorInit(nullptr, 150003);
  loop_.Run();
  EXPECT_EQ(listener_.inits, std::vector<int32_t>{150003});
  EXPECT_EQ(acceptor_->WaitingPipes(), 0u);
  EXPECT_EQ(Pipes(), 0u);
  UploadListenPorts ports = acceptor_->GetListenPorts();
  EXPECT_EQ(ports.v4TCPPort + ports.v4UDTPort + ports.v6TCPPort + ports.v6UDTPort, 0);
}

}  // namespace p2p_pipe_acceptor_test
