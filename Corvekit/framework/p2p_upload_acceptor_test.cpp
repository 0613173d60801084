// The framework's upload acceptor with in-memory connections on a manual
// clock.
#include "Corvekit/framework/p2p_upload_acceptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "upload/acceptor_test_base.h"
#include "upload/p2p_upload_pipe.h"

namespace corvekit {
namespace {

using p2p_pipe_test::Encode;
using p2p_pipe_test::Loop;
using p2p_pipe_test::MemConn;

struct Owner : P2PUploadAcceptorEvent {
  std::vector<int> inits;
  int uninits = 0;
  int answer = 0;
  std::vector<std::unique_ptr<P2pUploadPipe>> accepted;
  void OnP2PUploadAcceptorInit(int r) override { inits.push_back(r); }
  void OnP2PUploadAcceptorUninit() override { ++uninits; }
  int OnP2PUploadAcceptorAccept(P2pUploadPipe* p) override {
    accepted.emplace_back(p);
    return answer;
  }
};

P2pCmdHandShake Handshake() {
  P2pCmdHandShake hs;
  hs.m_gcid = "GCID0123456789abcdef";
  hs.m_peerId = "REMOTEPEER000002";
  hs.m_fileSize = 1000;
  return hs;
}

class P2PUploadAcceptorTest : public p2p_pipe_test::AcceptorTestBase<P2PUploadAcceptor> {
 protected:
  void SetUp() override {
    AcceptorTestBase::SetUp();
    acceptor_ = std::make_unique<P2PUploadAcceptor>(&owner_, manager_);
    // Listening as after a started transport.
    manager_->SetEventListener(acceptor_.get());
  }
  void TearDown() override { TearDownWith(owner_.accepted); }

  Owner owner_;
};

TEST_F(P2PUploadAcceptorTest, SilentConnectionClosesThirtyToThirtyOneSecondsLater) {
  acceptor_->StartTimer();
  clock_.AdvanceMs(400);
  MemConn* conn = Connect();
  EXPECT_EQ(acceptor_->PendingPipes(), 1u);
  driver_.Advance(29999);
  loop_.Run();
  EXPECT_FALSE(conn->closed);
  driver_.Advance(1001);
  loop_.Run();
  EXPECT_EQ(acceptor_->PendingPipes(), 0u);
  EXPECT_EQ(Pipes(), 0u);
}

TEST_F(P2PUploadAcceptorTest, HandshakeHandsOverTheUploadPipeThatExtraDataMade) {
  MemConn* conn = Connect();
  P2pPipe* pipe = acceptor_->GetPendingPipes().at(0);
  P2pCmdExtraData extra;
  extra.m_extraDataId = 1;
  extra.m_data = "x";
  acceptor_->OnP2pPipeRecvExtraData(pipe, extra);
  EXPECT_TRUE(acceptor_->HasPendingUploadPipe(pipe));
  // Nothing waits for a pipe the acceptor does not hold.
  EXPECT_EQ(acceptor_->OnP2pPipeRecvExtraData(nullptr, extra), 255);
  P2pCmdHandShake hs = Handshake();
  conn->Feed(Encode(hs));
  loop_.Run();
  EXPECT_EQ(acceptor_->PendingPipes(), 0u);
  ASSERT_EQ(owner_.accepted.size(), 1u);
  EXPECT_EQ(owner_.accepted[0]->GetGcid(), hs.m_gcid);
  EXPECT_EQ(owner_.accepted[0]->GetP2pPipe(), pipe);
  driver_.Advance(40000);
  loop_.Run();
  EXPECT_FALSE(conn->closed);
}

// A peer declares more GCID or peer-id bytes than the fields hold: the
// command is refused, the pipe closed, nothing handed over.
TEST_F(P2PUploadAcceptorTest, HandshakeWithOversizedIdentityFieldsIsRefused) {
  struct Case {
    const char* name;
    std::string gcid, peerId;
    bool ok;
    std::string readPeerId;
  };
  const std::vector<Case> cases = {
      {"long gcid", std::string(21, 'g'), "REMOTEPEER000002", false, ""},
      {"long peer id", std::string(20, 'g'), std::string(17, 'p'), false, ""},
      {"unterminated peer id", std::string(20, 'g'), std::string(16, 'p'), true,
       std::string(16, 'p')},
      {"short peer id", std::string(20, 'g'), std::string("PEER\0junkjunkjun", 16), true, "PEER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    P2pCmdHandShake hs;
    hs.m_gcid = c.gcid;
    hs.m_peerId = c.peerId;
    std::string gcid, peerId;
    EXPECT_EQ(P2PUploadAcceptor::ReadHandshakeIdentity(hs, gcid, peerId), c.ok);
    if (c.ok) {
      EXPECT_EQ(peerId, c.readPeerId);
    }
  }
  Connect();
  P2pPipe* pipe = acceptor_->GetPendingPipes().at(0);
  P2pCmdHandShake hs = Handshake();
  hs.m_gcid = std::string(64, 'g');
  acceptor_->OnP2pPipeRecvHandshake(pipe, hs);
  loop_.Run();
  EXPECT_TRUE(owner_.accepted.empty());
  EXPECT_EQ(acceptor_->PendingPipes(), 0u);
  EXPECT_EQ(Pipes(), 0u);
}

// The owner refuses the pipe and closes the upload pipe it now owns: the
// peer pipe goes, and nothing is left pending.
TEST_F(P2PUploadAcceptorTest, RefusedPipeIsTheOwnersToClose) {
  owner_.answer = 106;
  MemConn* conn = Connect();
  P2pCmdHandShake hs = Handshake();
  conn->Feed(Encode(hs));
  loop_.Run();
  ASSERT_EQ(owner_.accepted.size(), 1u);
  EXPECT_EQ(acceptor_->PendingPipes(), 0u);
  owner_.accepted[0]->Close();
  loop_.Run();
  EXPECT_EQ(Pipes(), 0u);
}

// An early end before the peer named its file closes the pipe.
TEST_F(P2PUploadAcceptorTest, FinBeforeIdentificationClosesThePipe) {
  Connect();
  Connect();
  std::vector<P2pPipe*> pipes = acceptor_->GetPendingPipes();
  ASSERT_EQ(pipes.size(), 2u);
  P2pCmdExtraData extra;
  acceptor_->OnP2pPipeRecvExtraData(pipes[1], extra);
  acceptor_->OnP2pPipeRecvFin(pipes[0]);
  acceptor_->OnP2pPipeRecvCancel(pipes[1]);
  loop_.Run();
  EXPECT_EQ(acceptor_->PendingPipes(), 0u);
  EXPECT_EQ(Pipes(), 0u);
  EXPECT_TRUE(owner_.accepted.empty());
}

// The connection breaks while its pipe waits with an upload pipe made by
// EXTRA_DATA: the entry and the upload pipe go with it (no dangling entry
// under ASan).
TEST_F(P2PUploadAcceptorTest, PipeDestroyedWhilePendingLeavesNoEntry) {
  MemConn* conn = Connect();
  P2pPipe* pipe = acceptor_->GetPendingPipes().at(0);
  P2pCmdExtraData extra;
  acceptor_->OnP2pPipeRecvExtraData(pipe, extra);
  ASSERT_TRUE(acceptor_->HasPendingUploadPipe(pipe));
  conn->GetListener()->OnConnectionBreak(conn, 150010);
  loop_.Run();
  EXPECT_EQ(acceptor_->PendingPipes(), 0u);
  EXPECT_EQ(acceptor_->ListenedPipes(), 0u);
  driver_.Advance(40000);
  loop_.Run();
  EXPECT_TRUE(owner_.accepted.empty());
}

TEST_F(P2PUploadAcceptorTest, StartStopRules) {
  // Stop before start only logs.
  acceptor_->Uninit();
  EXPECT_EQ(acceptor_->GetStatus(), P2PUploadAcceptor::kIdle);
  // Without a running transport the start fails at once and is reported.
  PTLInstance none;
  acceptor_->Init(&none);
  EXPECT_EQ(acceptor_->GetStatus(), P2PUploadAcceptor::kClosed);
  ASSERT_EQ(owner_.inits.size(), 1u);
  EXPECT_NE(owner_.inits[0], 0);
  acceptor_->Init(&none);  // only from idle
  EXPECT_EQ(owner_.inits.size(), 1u);
  const UploadAcceptorPorts& ports = acceptor_->GetListenPorts();
  EXPECT_EQ(ports.v4TCPPort + ports.v4UDTPort + ports.v6TCPPort + ports.v6UDTPort, 0);
  acceptor_->Uninit();
  EXPECT_EQ(owner_.uninits, 0);
}

}  // namespace
}  // namespace corvekit
