#include "Corvekit/framework/play_server_watch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

#include "vod_play/vod_client_session.h"
#include "vod_play/vod_play_test_util.h"
#include "utility/slog_capture.h"

namespace corvekit {
namespace {

using dm_test::Content;
using vod_test::Get;
using vod_test::PathOf;
using vod_test::Reply;
using vod_test::Req;
using vod_test::Talk;

// The play server with the framework's watch, on an engine thread of its
// own; players are python3's http.client.
class FrameworkPlayServerWatchTest : public vod_test::ServerTest {
 protected:
  void SetUp() override {
    VodPlayServer::SetWatchFactory(&MakePlayServerWatch);
    ServerTest::SetUp();
  }
  void TearDown() override {
    ServerTest::TearDown();
    VodPlayServer::SetWatchFactory(nullptr);
  }
  PlayServerWatch* WatchOf() { return static_cast<PlayServerWatch*>(server_->Watch()); }
  // Waits until the server listens and its watch reads on a connection
  // the server accepted; the server's port then.
  int WatchedPort() {
    int port = 0;
    EXPECT_TRUE(WaitUntil([&] {
      PlayServerWatch* w = server_->IsStarted() ? WatchOf() : nullptr;
      if (w == nullptr || !w->Reading() || w->AwaitsPeer()) return false;
      port = server_->GetPort();
      return true;
    }));
    return port;
  }
};

TEST_F(FrameworkPlayServerWatchTest, TheWatchConnectionIsNoPlayersSession) {
  ASSERT_EQ(WatchedPort(), port_);
  On([&] {
    EXPECT_EQ(server_->AcceptedCount(), 0u);
    EXPECT_EQ(server_->SessionCount(), 0u);
  });
  int peer = -1;
  On([&] { peer = WatchOf()->PeerFd(); });
  ASSERT_GE(peer, 0);
  // Longer than a request head and an idle connection may take: the
  // watch connection stays, and the server with it.
  On([&] { driver_.Advance(VodClientSession::kHeadTimeoutMs + VodClientSession::kIdleTimeoutMs); });
  for (int i = 0; i < 50; ++i) {
    On([&] {
      ASSERT_TRUE(server_->IsStarted());
      EXPECT_EQ(server_->GetPort(), port_);
      EXPECT_EQ(WatchOf()->PeerFd(), peer);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(FrameworkPlayServerWatchTest, AClosedWatchConnectionRestartsTheServerWhichServesAgain) {
  const std::string path = dir_.Sub("film.mp4");
  fs_test::WriteFile(path, Content(0, 5000));
  const std::string before = PathOf(Url(path));
  ASSERT_EQ(Get(port_, before).body, Content(0, 5000));
  ASSERT_EQ(WatchedPort(), port_);

  SLogCapture log;
  // The server's end of the watch connection goes, as when the system
  // takes the server's sockets.
  int peer = -1;
  On([&] { peer = WatchOf()->PeerFd(); });
  ASSERT_GE(peer, 0);
  ASSERT_EQ(::shutdown(peer, SHUT_RDWR), 0);
  int port = 0;
  ASSERT_TRUE(WaitUntil([&] {
    if (log.Count("watcher socket detect failure, restart VodPlayServer!") == 0) return false;
    PlayServerWatch* w = server_->IsStarted() ? WatchOf() : nullptr;
    if (w == nullptr || w->AwaitsPeer() || !w->Reading()) return false;
    port = server_->GetPort();
    return true;
  }));
  EXPECT_EQ(log.Count("watcher socket detect failure, restart VodPlayServer!"), 1);
  EXPECT_GE(log.Count("watcher socket connection result:0"), 1);

  // A new key: the earlier URL is refused; a new one serves the file.
  if (port == port_) {
    EXPECT_EQ(Get(port, before).status, 403);
  }
  const std::string again = PathOf(Url(path));
  EXPECT_NE(again, before);
  const Reply r = Get(port, again, "bytes=100-199");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, Content(100, 100));
}

TEST_F(FrameworkPlayServerWatchTest, TwoRequestsForOneFileShareItsProvider) {
  const std::string path = dir_.Sub("shared.mp4");
  fs_test::WriteFile(path, Content(3, 4096));
  const std::string p = PathOf(Url(path));
  EXPECT_EQ(Get(port_, p, "bytes=0-99").body, Content(3, 100));
  EXPECT_EQ(Get(port_, p, "bytes=100-199").body, Content(103, 100));
  EXPECT_EQ(Providers(), 1u);
}

}  // namespace
}  // namespace corvekit
