// A download pipe through a relay over the real direct TCP transport: the
// python3 fake seeder plays a relay that joins us to the target and then
// answers as the target on the same connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "TestPaths.h"
#include "data_pipe/p2p_pipe.h"
#include "data_pipe/p2p_ptl_module.h"
#include "net_reactor/net_test_util.h"
#include "resource/p2p_resource.h"
#include "utility/fs_test_util.h"
#include "utility/thread_test_util.h"

namespace p2p_pipe_relay_transport_test {

// The pipe opens as kLocalId, dials the relay as kRelayId and asks it for kTargetId. The seeder's
// log is searched at the end for the local and target ids, so a mix-up between relay and target
// would show there.
const std::string kLocalId = "LOCALPEER0000001";
const std::string kTargetId = "REMOTEPEER000002";
const std::string kRelayId = "RELAYPEER0000003";

// Carries an event from the worker's callbacks to the waiting test thread. open_ stays true once
// set, so a Wait that starts after Open returns at once.
class BoundedLatch {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool Wait(int seconds) {
    std::unique_lock<std::mutex> lock(m_);
    // The predicate guards against spurious wakeups, and its value is the result: false means the
    // time ran out with the latch still closed.
    return cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A log that can't be opened reads as an empty string, so this can be used in failure messages at
// any point.
std::string ReadLog(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Owner : P2pPipeOwner {
  BoundedLatch destroyed;
  // The pipe is gone before the latch opens. Whoever has waited on destroyed must not use the pipe
  // pointer again.
  void DestroyP2pPipe(P2pPipe* pipe) override {
    delete pipe;
    destroyed.Open();
  }
};

struct Down : P2pPipeDownloadEvent {
  BoundedLatch idle, data, failed;
  int toRelay = 0, toTarget = 0;
  std::string bytes;
  void OnP2pPipeConnectedToRelayPeer(P2pPipe*) override { ++toRelay; }
  void OnP2pPipeConnectedToRemotePeer(P2pPipe*) override { ++toTarget; }
  void OnP2pPipeDownloadIdle(P2pPipe*) override {
    // Idle is reported after the handshake and again once a requested range is in. Whether bytes
    // have arrived tells the two apart: empty opens idle, anything else opens data.
    if (bytes.empty()) {
      idle.Open();
    } else {
      data.Open();
    }
  }
  void OnP2pPipeDownloadFailed(P2pPipe*, int32_t) override { failed.Open(); }
  bool OnP2pPipeDownloadRange(P2pPipe*, range& r, char* d) override {
    // Appending ignores r.pos, so the final comparison also checks that the blocks come in file
    // order. Returning false would make the pipe hold the block and offer it again.
    bytes.append(d, r.len);
    return true;
  }
};

class P2pPipeRelayTransportTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    worker_ = StartWorker();
    RunOn(worker_, [&] {
      module_ = std::make_unique<P2PPTLModule>();
      ASSERT_EQ(module_->Init(kLocalId, {}, {}, ""), 0);
    });
  }
  void TearDown() override {
    if (module_) {
      BoundedLatch down;
      bool immediate = false;
      RunOn(worker_, [&] {
        // The connector captures the fixture and reads module_, so it is removed before the module
        // shuts down.
        P2pPipe::SetConnector(nullptr);
        // Uninit either finishes at once and returns true, or reports through the callback. The
        // module has to live until then, and the callback owns stat and destroys it.
        immediate = module_->Uninit(
            [](P2PPTLModule*, PtlGlobalStat* stat, void* user) {
              PtlGlobalStatDestroy(stat);
              static_cast<BoundedLatch*>(user)->Open();
            },
            &down);
      });
      if (!immediate) {
        EXPECT_TRUE(down.Wait(30));
      }
      RunOn(worker_, [&] { module_.reset(); });
    }
    EngineThreadTest::TearDown();
  }

  pthread_t worker_ = 0;
  std::unique_ptr<P2PPTLModule> module_;
};

TEST_F(P2pPipeRelayTransportTest, TheTargetsHandshakeSucceedsThroughThePythonRelay) {
  const fs_test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string file = dir.Sub("relay-source.bin"), log = dir.Sub("relay-seeder.log");
  std::string content(1 << 20, '\0');
  // i * 7 alone repeats every 256 bytes; i >> 10 adds one per KiB. Byte 0 is 0 and byte 1024 is 1,
  // so data shifted by whole KiBs within the requested range doesn't compare equal.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + (i >> 10));
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the seeder starts.
  std::ofstream(file, std::ios::binary) << content;
  nettest::ChildServer seeder(
      {"/usr/bin/python3",
       jv::testing::SourcePath("daz/dl_downloadlib/data_pipe") + "/p2p_peer_test_seeder.py", file,
       log, "--relay", "0"});
  ASSERT_NE(seeder.port(), 0);

  // The target has an address the relay alone can reach.
  P2P_RESOURCE target;
  target.peerId = kTargetId;
  target.contentId = std::string(20, 'g');
  target.fileSize = content.size();
  target.ipv4 = PAL_IPADDR(htonl(0x7f000009));
  target.tcpPortV4 = 9;
  target.family = 2;
  Owner owner;
  Down down;
  P2pPipe* pipe = nullptr;
  RunOn(worker_, [&] {
    P2pPipe::SetConnector([this](const tagPtlPeerInfo& peer, const TAG_SocketNativeMProp* props) {
      return module_->GetInstance()->CreateConnection(peer, 0, 0, props);
    });
    pipe = new P2pPipe(&target, &owner);
    pipe->SetLocalPeerId(kLocalId);
    P2pRelayEndpoint relay;
    relay.peerId = kRelayId;
    relay.ip = PAL_IPADDR(htonl(0x7f000001));
    relay.tcpPort = seeder.port();
    // The relay is set before OpenDownload, because opening is what calls the connector.
    pipe->SetRelayPeer(relay);
    ASSERT_EQ(pipe->OpenDownload(1, &down, 0), 0);
  });
  ASSERT_TRUE(down.idle.Wait(60)) << ReadLog(log);
  // The pipe and the counters in down belong to the worker's callbacks, so they are read there
  // too.
  RunOn(worker_, [&] {
    EXPECT_TRUE(pipe->IsRelayConnected());
    EXPECT_EQ(down.toRelay, 1);
    EXPECT_EQ(down.toTarget, 1);
    EXPECT_EQ(pipe->DownloadRange(range(0, 100000)), 0);
  });
  ASSERT_TRUE(down.data.Wait(60));
  RunOn(worker_, [&] {
    EXPECT_EQ(down.bytes, content.substr(0, 100000));
    pipe->CloseDownload();
  });
  // owner and down are locals that the pipe calls back into, so the test waits for the pipe's end
  // before they go out of scope.
  EXPECT_TRUE(owner.destroyed.Wait(30));
  const std::string seen = ReadLog(log);
  EXPECT_NE(seen.find("relay from=" + kLocalId + " target=" + kTargetId + " result=0"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("handshake gcid="), std::string::npos) << seen;
}

}  // namespace p2p_pipe_relay_transport_test
