#include "data_pipe/p2p_pipe_manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

#include "data_pipe/p2p_pipe_test_util.h"
#include "resource/p2p_resource.h"

namespace p2p_pipe_manager_test {

using p2p_pipe_test::Encode;
using p2p_pipe_test::Loop;
using p2p_pipe_test::MemConn;

const std::string kGcid = "GCID0123456789abcdef";
const std::string kPeer = "REMOTEPEER000002";

struct Server : P2pPipeUploadEvent {
  void OnP2pPipeRecvHandshake(P2pPipe* pipe, const P2pCmdHandShake&) override { pipe->Accept(); }
  void OnP2pPipeRecvInterested(P2pPipe* pipe) override {
    pipe->Unchoke();
    pipe->SetLocalRangeList(RangeQueue(range(0, 1000)));
  }
  void OnP2pPipeRecvRequest(P2pPipe*, const P2pCmdRequest&) override {}
};

class P2pPipeManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_resource.peerId = kPeer;
    m_resource.contentId = kGcid;
    m_resource.fileSize = 1000;
    m_resource.ipv4 = PAL_IPADDR(htonl(0x7f000005));
  }

  // A pipe accepted from `remoteV4` (host order) whose remote, claiming
  // kPeer, shook hands and downloads from us.
  P2pPipe* Accepted(uint32_t remoteV4) {
    auto* conn = new MemConn(&m_loop, true);
    PtlConnectionInfo info{};
    info.family = kPtlFamilyIPv4;
    const uint32_t n = htonl(remoteV4);
    std::memcpy(info.remoteAddress, &n, 4);
    conn->SetConnectionInfo(info);
    P2pPipe* pipe = m_manager.CreateP2pPipe(conn);
    pipe->SetLocalPeerId("LOCALPEER0000001");
    EXPECT_EQ(pipe->OpenUpload(&m_server), 0);
    P2pCmdHandShake hs;
    hs.m_gcid = kGcid;
    hs.m_peerId = kPeer;
    hs.m_fileSize = 1000;
    hs.m_p2pCapability = 105;
    P2pCmdInterested in;
    conn->Feed(Encode(hs) + Encode(in));
    m_loop.Run();
    EXPECT_EQ(pipe->GetUploadState(), P2pPipe::Idle);
    return pipe;
  }

  Loop m_loop;
  P2pPipeManager m_manager;
  P2P_RESOURCE m_resource;
  Server m_server;
};

TEST_F(P2pPipeManagerTest, ReusesBoundPipesInOrderOnlyFromTheResourcesAddress) {
  P2pPipe* stranger = Accepted(0x7f000009);  // claims the peer id from elsewhere
  P2pPipe* first = Accepted(0x7f000005);
  P2pPipe* second = Accepted(0x7f000005);
  // Not offered before it is bound to the file.
  P2pPipe* fresh = m_manager.GetP2pPipeForDownload(&m_resource);
  EXPECT_TRUE(fresh->IsCreateByDownload());
  for (P2pPipe* pipe : {stranger, first, second}) {
    m_manager.SetP2pPipeForUpload(pipe, kGcid, 1000, kPeer);
  }
  // The fresh download pipe is indexed first but cannot open beside an
  // upload; the stranger is skipped; the first from the right address wins.
  EXPECT_EQ(m_manager.GetP2pPipeForDownload(&m_resource), first);
  EXPECT_EQ(m_manager.IndexedCount(P2pPipeManager::MakeP2pPipeKey(&m_resource)), 4u);
  // Destroying one pipe of a key unindexes all of them; the others stay.
  m_manager.DestroyP2pPipe(fresh);
  EXPECT_EQ(m_manager.IndexedCount(P2pPipeManager::MakeP2pPipeKey(&m_resource)), 0u);
  EXPECT_EQ(m_manager.PipeCount(), 3u);
  P2pPipe* again = m_manager.GetP2pPipeForDownload(&m_resource);
  EXPECT_NE(again, first);
  EXPECT_TRUE(again->IsCreateByDownload());
  EXPECT_EQ(P2pPipeManager::MakeP2pPipeKey(kGcid, 1000, std::string("PEER\0junk", 9)),
            kGcid + "|1000|PEER");
}

}  // namespace p2p_pipe_manager_test
