// A running environment and its NAT server: the super-node ping client
// started with the environment asks the NAT server for this peer's super
// nodes, and the answer becomes the environment's own list and the
// address its peer lookup asks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ptl/transport/core/thread_msger.h"
#include "ptl/transport/env/ptl_env.h"
#include "ptl/transport/env/ptl_env_test_util.h"
#include "ptl/transport/env/ptl_test_context.h"

namespace PTL {
namespace {

// The environment's NAT-server port is the NAT check's default until a
// check reports another: the fake server takes that port on a loopback
// address of its own.
std::string OwnLoopback(int last) {
  unsigned pid = static_cast<unsigned>(::getpid());
  return "127." + std::to_string(100 + pid % 100) + "." + std::to_string(1 + (pid / 100) % 250) +
         "." + std::to_string(last);
}

struct EnvSnapshot {
  std::vector<SNInfo> mySN;
  NetAddr lookupServer;
  bool lookup = false;
};

TEST(PtlEnvSuperNodeTest, TheNatServersAnswerFillsMySuperNodesAndTheLookupsServer) {
  const std::string natIP = OwnLoopback(1);
  PtlAsynFrame serverFrame;
  ASSERT_EQ(serverFrame.Init(), 0);
  std::vector<SNInfo> served(2);
  served[0].peerID = "SNPEER0000000001";
  served[0].addr = NetAddr(AF_INET, OwnLoopback(2).c_str(), 9001);
  served[1].peerID = "SNPEER0000000002";
  served[1].addr = NetAddr(AF_INET, OwnLoopback(3).c_str(), 9002);
  bool taken = false;
  {
    FakeServer nat(serverFrame, natIP.c_str(), 8000);
    taken = nat.addr.port() != 8000;
  }
  if (!taken) {
    FakeServer nat(serverFrame, natIP.c_str(), 8000);
    nat.onDatagram = [&](const FakeServer::Datagram& d) {
      if (d.type != kCmdGetMySN) return;
      PtlCmdGetMySNResp resp;
      resp.result = 1;
      resp.maxSN = 2;
      resp.snList = served;
      nat.Send(d.from, resp);
    };

    PtlEnvInitParam param;
    param.localPeerId = "PTLENVSNTEST0001";
    param.bindIPv4 = htonl(INADDR_LOOPBACK);
    param.flags = PtlEnv::kFlagNoUPnP;
    // Plain commands, so that the fake server reads them as they are.
    param.config =
        "Hub{IPv4NatServerHost=\"" + natIP + "\"}P2p{ObscureVersion=0|ObscureVersionFor4=0}";
    PtlEnv env(param);
    std::atomic<int> started{-1};
    std::atomic<bool> closed{false};
    std::thread loop([&] {
      env.Run([&](PtlEnv*, int rc) { started = rc; });
      closed = true;
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto pump = [&] {
      serverFrame.loop.RunOnce(UV_RUN_NOWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return std::chrono::steady_clock::now() < until;
    };
    while (started.load() < 0 && pump()) {
    }
    EXPECT_EQ(started.load(), 0);

    std::mutex m;
    EnvSnapshot seen;
    std::atomic<bool> asked{false}, answered{false};
    while (started.load() == 0 && pump()) {
      if (!asked.exchange(true)) {
        env.GetAsynFrame()->msger->Post([&] {
          std::lock_guard<std::mutex> lock(m);
          seen.mySN = env.GetMyIPv4SNInfo();
          seen.lookup = env.GetIPv4PeerSNQuerier() != nullptr;
          if (seen.lookup) seen.lookupServer = env.GetIPv4PeerSNQuerier()->GetNatServerAddr();
          answered = true;
        });
      }
      if (!answered.load()) continue;
      std::lock_guard<std::mutex> lock(m);
      if (seen.mySN.size() == served.size()) break;
      asked = answered = false;
    }
    {
      std::lock_guard<std::mutex> lock(m);
      EXPECT_EQ(seen.mySN.size(), served.size());
      for (size_t i = 0; i < served.size() && i < seen.mySN.size(); ++i) {
        EXPECT_EQ(seen.mySN[i].peerID, served[i].peerID);
        EXPECT_EQ(seen.mySN[i].addr, served[i].addr);
      }
      EXPECT_TRUE(seen.lookup);
      EXPECT_EQ(seen.lookupServer, NetAddr(AF_INET, natIP.c_str(), 8000));
    }
    EXPECT_GE(nat.Count(kCmdGetMySN), 1u);

    if (started.load() == 0) env.GetAsynFrame()->msger->Post([&] { env.Close([](PtlEnv*) {}); });
    while (!closed.load() && pump()) {
    }
    EXPECT_TRUE(closed.load());
    loop.join();
  }
  UninitAndDrain(serverFrame);
  if (taken) GTEST_SKIP() << natIP << ":8000 is taken";
}

struct LookupCalls : PeerSNQuerierCallback {
  std::atomic<int> calls{0};
  void OnQueryPeerSNCallback(PeerSNQuerier*, int, const std::vector<SNInfo>&) override { ++calls; }
};

TEST(PtlEnvSuperNodeTest, CloseWhileTheNatServersNameIsResolvingEndsTheLoopWithoutCallbacks) {
  PtlEnvInitParam param;
  param.localPeerId = "PTLENVSNTEST0002";
  param.bindIPv4 = htonl(INADDR_LOOPBACK);
  param.flags = PtlEnv::kFlagNoUPnP | PtlEnv::kFlagNoPingSN | PtlEnv::kFlagNoNatCheck;
  param.config =
      "Hub{IPv4NatServerHost=\"nat.never-resolves.invalid\"|"
      "IPv6NatServerHost=\"nat6.never-resolves.invalid\"}";
  PtlEnv env(param);
  LookupCalls calls;
  std::atomic<int> started{-1}, waiting{-1};
  std::atomic<bool> closeCalled{false}, resolvingAfter{true};
  ASSERT_NO_FATAL_FAILURE(RunEnvToEnd(
      env,
      [&](PtlEnv* e, int rc) {
        started = rc;
        if (rc != 0) return;
        PeerSNQuerier* q = e->GetIPv4PeerSNQuerier();
        waiting = q->Query("PEERWAITING00001", &calls).result;
        e->Close([&](PtlEnv*) { closeCalled = true; });
      },
      [&] {
        PeerSNQuerier* q = env.GetIPv4PeerSNQuerier();
        resolvingAfter = q != nullptr && q->IsResolving();
      }));
  EXPECT_EQ(started.load(), 0);
  EXPECT_EQ(waiting.load(), 2);
  EXPECT_TRUE(closeCalled.load());
  EXPECT_FALSE(resolvingAfter.load());
  EXPECT_EQ(calls.calls.load(), 0);
}

TEST(PtlEnvSuperNodeTest, TheNatCheckStartsWithTheEnvironmentUnlessItsFlagSaysNot) {
  const std::string checkIP = OwnLoopback(4);
  struct Case {
    uint64_t flags;
    uint32_t starts;
  } cases[] = {{PtlEnv::kFlagNoUPnP | PtlEnv::kFlagNoPingSN, 1},
               {PtlEnv::kFlagNoUPnP | PtlEnv::kFlagNoPingSN | PtlEnv::kFlagNoNatCheck, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    PtlAsynFrame serverFrame;
    ASSERT_EQ(serverFrame.Init(), 0);
    {
      FakeServer check(serverFrame, checkIP.c_str());
      PtlEnvInitParam param;
      param.localPeerId = "PTLENVSNTEST0003";
      param.bindIPv4 = htonl(INADDR_LOOPBACK);
      param.flags = c.flags;
      param.config = "Hub{NatCheckHost=\"" + checkIP + "\"|NatCheckPorts=\"" +
                     std::to_string(check.addr.port()) +
                     "\"}P2p{ObscureVersion=0|ObscureVersionFor4=0}";
      PtlEnv env(param);
      std::atomic<int> started{-1};
      std::atomic<uint32_t> starts{99};
      std::atomic<bool> finished{false};
      std::thread loop([&] {
        env.Run([&](PtlEnv* e, int rc) {
          starts = e->GetGlobalStat()->natCheck->starts;
          started = rc;
        });
        finished = true;
      });
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      auto pump = [&] {
        serverFrame.loop.RunOnce(UV_RUN_NOWAIT);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::chrono::steady_clock::now() < until;
      };
      while (started.load() < 0 && pump()) {
      }
      EXPECT_EQ(started.load(), 0);
      EXPECT_EQ(starts.load(), c.starts);
      if (c.starts != 0) {
        while (check.Count(kCmdBindingRequest) == 0 && pump()) {
        }
        EXPECT_GE(check.Count(kCmdBindingRequest), 1u);
      }
      if (started.load() == 0) env.GetAsynFrame()->msger->Post([&] { env.Close([](PtlEnv*) {}); });
      while (!finished.load() && pump()) {
      }
      ASSERT_TRUE(finished.load());
      loop.join();
    }
    UninitAndDrain(serverFrame);
  }
}

}  // namespace
}  // namespace PTL
